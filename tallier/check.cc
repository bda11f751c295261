/*
 * Builds a report on what a run would find, without doing the run's work. The checks share one
 * Checker: they add lines to its report text and put what would stop a run on its problems list as
 * well, and that list decides the verdict and the exit code. CheckBoard sets the date texts and
 * the program directory, loads the configuration and then goes through the configured lines in
 * order, returning early when the configuration cannot be used. The log checks must come before
 * the archiver check, because they find out whether a rollover is due. They also leave their start
 * date and pass context on the shared Tallier.
 */
#include "tallier/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_grammar.h"
#include "platform/dos_path.h"
#include "platform/interpreter.h"
#include "platform/run_error.h"
#include "platform/run_lock.h"
#include "platform/screen.h"
#include "platform/text_file.h"
#include "tallier/conferences.h"
#include "tallier/config.h"
#include "tallier/driver.h"
#include "tallier/history_run.h"
#include "tallier/log_scan.h"
#include "tallier/profile.h"
#include "tallier/program_dir.h"
#include "tallier/rollover.h"
#include "tallier/tallier.h"

namespace ctv {
namespace {

constexpr std::size_t kLogBuffer = 5120;

// Passed by reference through the checks, so that their lines land in one report in the order of
// the calls. The Tallier is held by reference and is changed on the way: its program directory,
// configuration, start date and pass are filled in as the checks go.
struct Checker {
  Tallier& t;
  CheckReport report;
  // Set by CheckLogLines and read by CheckArchiver once both logs are done. It turns a missing
  // archiver from a note into a problem.
  bool rolloverDue = false;

  void Line(const std::string& text) { report.text += text + "\n"; }
  void Fact(const std::string& text) { Line("  " + text); }
  // The text goes to two places: the bare form to the list that is repeated at the end, and an
  // indented form with a prefix to the spot in the report where it was found. A finding that
  // should not change the exit code must go through Fact instead.
  void Problem(const std::string& text) {
    report.problems.push_back(text);
    Fact("PROBLEM: " + text);
  }
};

std::string ErrorText(int err) {
  switch (err) {
    case kFileNotFound:
      return "file not found";
    case kPathNotFound:
      return "path not found";
    case kTooManyOpenFiles:
      return "too many open files";
    case kAccessDenied:
      return "access denied";
    // An error without words of its own is still told, by its number.
    default:
      return "run-time error " + std::to_string(err);
  }
}

// The host directory that holds a host path.
std::string HostDirOf(const std::string& hostPath) {
  // The part before the last slash: "/a/mail/x.log" gives "/a/mail", and a bare "x.log" gives ".",
  // the current directory.
  std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/x.log" the part before the slash is empty, and an empty path would not name the root.
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

// A directory needs search permission besides write permission, because creating an entry in it
// takes both. A file needs write permission alone.
bool Writable(platform::FileSystem& files, const std::string& hostPath, bool directory) {
  return files.Access(hostPath, directory ? W_OK | X_OK : W_OK, /*effective=*/true) == 0;
}

bool IsDirectory(platform::FileSystem& files, const std::string& hostPath) {
  struct stat st;
  return files.Stat(hostPath, st) == 0 && S_ISDIR(st.st_mode);
}

// A failed stat counts as absent whatever the reason, so CheckBulletin then goes on to judge the
// directory instead.
bool Exists(platform::FileSystem& files, const std::string& hostPath) {
  struct stat st;
  return files.Stat(hostPath, st) == 0;
}

// The host path of a configured path, or nullopt with the problem told.
std::optional<std::string> Resolve(Checker& c, std::string_view dosPath, std::string_view what) {
  // The tests run from the most particular message to the most general, and the first that fails
  // is the one told. A caller that gets nullopt just returns, since the problem is already on the
  // list.
  if (dosPath.empty()) {
    c.Problem(std::string(what) + " is empty");
    return std::nullopt;
  }
  // The drive is tested before HostPath so that the message can name its letter. A zero character
  // means that there is nothing to tell.
  if (char drive = platform::UnmappedDrive(c.t.host(), dosPath)) {
    c.Problem(platform::UnmappedDriveText(drive) + " for " + std::string(dosPath));
    return std::nullopt;
  }
  std::optional<std::string> host = c.t.HostPath(dosPath);
  if (!host) {
    c.Problem("no host path for " + std::string(dosPath));
    return std::nullopt;
  }
  c.Fact("host path: " + *host);
  return host;
}

// The whole number with "," between groups of three digits; the
// bulletins' form is cut to 12 characters, this one never is.
std::string WithSeparators(int64_t n) {
  // Works on the decimal text, so the number is never negated and the lowest int64_t needs no
  // special case. The sign is copied first and takes no part in the grouping.
  const std::string plain = std::to_string(n);
  const std::size_t firstDigit = n < 0 ? 1 : 0;
  std::string text = plain.substr(0, firstDigit);
  for (std::size_t p = firstDigit; p < plain.size(); ++p) {
    // A comma goes in where the digits still to come are a multiple of three: 1234567 gets one
    // with six left and one with three left, giving 1,234,567. The first test keeps 999999 from
    // starting with a comma.
    if (p > firstDigit && (plain.size() - p) % 3 == 0) text += ',';
    text += plain[p];
  }
  return text;
}

// The program directory as a run finds it.
void CheckProgramDir(Checker& c) {
  ProgramDirSearch found = FindProgramDir(c.t.host());
  // Stored before the switch, so it is set on the not-found path too, and before CheckBoard loads
  // the configuration.
  c.t.ProgramDir = found.dir;
  switch (found.source) {
    case ProgramDirSource::kCurrentDirectory:
      c.Line("Program directory: " + found.dir + " (found in the current directory)");
      break;
    case ProgramDirSource::kPath:
      c.Line("Program directory: " + found.dir + " (found along PATH, in " + found.hostDir + ")");
      break;
    case ProgramDirSource::kEnvironment:
      c.Line("Program directory: " + found.dir + " (from the variable TALLIER)");
      break;
    case ProgramDirSource::kNotFound:
      c.Line("Program directory: not found");
      c.Problem("TALLIER.EXE not in current DIR, PATH or Environment");
      return;
  }
  if (std::optional<std::string> host = Resolve(c, found.dir, "the program directory")) {
    // Asked before the write test, because an ordinary file with write and execute permission
    // would pass that one.
    if (!IsDirectory(c.t.host().Files(), *host)) {
      c.Problem("the program directory " + found.dir + " is not a directory on this host");
    } else if (!Writable(c.t.host().Files(), *host, true)) {
      c.Problem("the program directory " + *host + " is not writable: TALLIER.ERR cannot be written there");
    } else {
      c.Fact("error log TALLIER.ERR can be written there");
    }
  }
}

// The conference names of a log that the counting changes: names longer
// than the bulletins' 18 characters (cut), names that agree in those 18
// (merged into one conference), and lines that hold the direction phrase
// but yield no name (dropped, their messages not counted). Only the first
// few of each kind are kept, with the first few lines of each; the rest
// are counted.
constexpr std::size_t kCountedName = 18;  // a conference name as counted
constexpr std::size_t kKeptNames = 10;    // cut or dropped names told
constexpr std::size_t kKeptMerged = 4;    // names told of one merged conference
constexpr std::size_t kKeptLines = 3;     // line numbers told of each name
constexpr std::size_t kKeptExact = 1000;  // names of just 18 characters kept to find merges

struct NameSeen {
  std::string name;
  std::vector<long long> lines;
  long long moreLines = 0;
  void Add(long long line) {
    if (lines.size() < kKeptLines) {
      lines.push_back(line);
    } else {
      ++moreLines;
    }
  }
};

// The names that count as one conference, the 18 characters `key`.
struct CountedAs {
  std::string key;
  std::vector<NameSeen> names;
  // Counts lines, not distinct names: the names past the limit are not stored, so a repeated one
  // cannot be recognised.
  long long otherNameLines = 0;  // lines of names beyond kKeptMerged
};

// Collects the notes for one phrase over one log. A key has its entry either in cut or in exact,
// not in both: when a longer name opens a group, the 18-character name moves out of exact into it,
// and from then on that name goes straight to the group.
struct PhraseNotes {
  // A view, so the text behind it must outlive the notes.
  std::string_view phrase;
  std::vector<CountedAs> cut;             // the first kKeptNames keys of long names
  std::vector<NameSeen> dropped;          // the first kKeptNames texts after the phrase
  std::map<std::string, NameSeen> exact;  // names of just 18 characters
  long long otherCutLines = 0;
  long long otherDroppedLines = 0;

  // A plain search is enough for lists of at most ten or four names. The pointer is good until the
  // list next grows.
  NameSeen* Find(std::vector<NameSeen>& seen, std::string_view name) {
    for (NameSeen& n : seen) {
      if (n.name == name) return &n;
    }
    return nullptr;
  }

  // One line's name as the grammar cut it for `phrase`.
  void Examine(std::string_view line, std::string_view name, long long number) {
    if (name.empty()) {
      // No name came out of the line. Without the phrase it is an ordinary line and needs no note;
      // with it, the line looks like a count but yields no conference.
      const std::size_t at = line.rfind(phrase);
      if (at == std::string_view::npos) return;
      // Skips the phrase and the space after it. In "      7 exported in GENERAL" the phrase
      // starts at 8 and the text at 20. The length test is needed because substr throws when its
      // start lies past the end, as with a line that stops right after "exported in".
      const std::string_view after = at + 12 <= line.size() ? line.substr(at + 12, 24) : std::string_view();
      if (NameSeen* n = Find(dropped, after)) {
        n->Add(number);
      } else if (dropped.size() < kKeptNames) {
        dropped.push_back({std::string(after), {}, 0});
        dropped.back().Add(number);
      } else {
        ++otherDroppedLines;
      }
      return;
    }
    // A shorter name is counted whole and cannot agree with another in 18 characters without being
    // the same name.
    if (name.size() < kCountedName) return;
    const std::string_view key = name.substr(0, kCountedName);
    CountedAs* group = nullptr;
    for (CountedAs& g : cut) {
      if (g.key == key) group = &g;
    }
    // A name of exactly 18 characters loses nothing, so by itself it earns no note. It is
    // remembered silently in case a longer name with the same beginning follows. Once the map is
    // full, new names are no longer remembered.
    if (!group && name.size() == kCountedName) {
      auto it = exact.find(std::string(name));
      if (it != exact.end()) {
        it->second.Add(number);
      } else if (exact.size() < kKeptExact) {
        exact[std::string(name)] = {std::string(name), {number}, 0};
      }
      return;
    }
    if (!group) {
      // With ten keys kept, a line with a further long name just raises the count. The test comes
      // before the push, so cut does not grow past the limit.
      if (cut.size() >= kKeptNames) {
        ++otherCutLines;
        return;
      }
      cut.push_back({std::string(key), {}, 0});
      group = &cut.back();
      // A name of just 18 characters seen before is this conference too.
      auto it = exact.find(group->key);
      if (it != exact.end()) {
        group->names.push_back(std::move(it->second));
        exact.erase(it);
      }
    }
    if (NameSeen* n = Find(group->names, name)) {
      n->Add(number);
    } else if (group->names.size() < kKeptMerged) {
      group->names.push_back({std::string(name), {}, 0});
      group->names.back().Add(number);
    } else {
      ++group->otherNameLines;
    }
  }
};

std::string LinesText(const NameSeen& n) {
  std::string text = n.lines.size() == 1 && n.moreLines == 0 ? "line " : "lines ";
  for (std::size_t i = 0; i < n.lines.size(); ++i) text += (i ? ", " : "") + std::to_string(n.lines[i]);
  if (n.moreLines) text += " and " + std::to_string(n.moreLines) + " more";
  return text;
}

// The quotes keep an empty text visible, as for a line that ends with the phrase.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

void TellNameNotes(Checker& c, const PhraseNotes& notes) {
  const std::string phrase(notes.phrase);
  for (const CountedAs& g : notes.cut) {
    // A group is opened by a name longer than 18 characters, so a single name in it is a cut name.
    // Two or more names mean a merge, told in one note.
    if (g.names.size() == 1) {
      c.Fact("NOTE: " + phrase + " " + Quoted(g.names[0].name) + " is cut to " + Quoted(g.key) + ": " +
             LinesText(g.names[0]));
      continue;
    }
    std::string text = "NOTE: " + phrase + " ";
    for (std::size_t i = 0; i < g.names.size(); ++i) {
      text += (i ? ", " : "") + Quoted(g.names[i].name) + " (" + LinesText(g.names[i]) + ")";
    }
    if (g.otherNameLines) text += " and other names (" + std::to_string(g.otherNameLines) + " more lines)";
    c.Fact(text + " count as one conference, " + Quoted(g.key));
  }
  if (notes.otherCutLines) {
    c.Fact("NOTE: " + phrase + ": " + std::to_string(notes.otherCutLines) +
           " more lines with other names longer than 18 characters");
  }
  for (const NameSeen& n : notes.dropped) {
    c.Fact("NOTE: " + phrase + " " + Quoted(n.name) +
           " is no conference (no \".\" in the 24 characters after the "
           "phrase), its messages are not counted: " +
           LinesText(n));
  }
  if (notes.otherDroppedLines) {
    c.Fact("NOTE: " + phrase + ": " + std::to_string(notes.otherDroppedLines) + " more lines that are no conference");
  }
}

// The name notes of every line after the log's first date line, as the
// scan counts them: the pass's phrase, or both phrases for the export log
// that is the import log too.
struct LogNames {
  std::vector<PhraseNotes> phrases;
  bool both = false;
  // The order of the calls matters when both is set: Examine then takes index 0 for the export
  // phrase and index 1 for the import phrase.
  void Want(std::string_view phrase) {
    phrases.emplace_back();
    phrases.back().phrase = phrase;
  }
  bool read = false;  // the log was read to its end
  void Examine(std::string_view line, long long number) {
    // No phrase wanted means that the log is read for its dates and lines alone.
    if (phrases.empty()) return;
    if (both) {
      const ConferenceFields fields = ExtractBothConferences(line);
      phrases[0].Examine(line, fields.exported.name, number);
      phrases[1].Examine(line, fields.imported.name, number);
    } else {
      phrases[0].Examine(line, ExtractConference(line, phrases[0].phrase).name, number);
    }
  }
};

// What a log holds as the scan reads it: its dates, its lines, and where
// the next run would roll it over.
void CheckLogLines(Checker& c, int pass, const std::string& dosPath, LogNames& names) {
  Tallier& t = c.t;
  std::optional<std::string> host = Resolve(c, dosPath, "the log path");
  if (!host) return;
  platform::TextReader log(t.host().Files(), kLogBuffer);
  if (int err = log.Open(*host)) {
    c.Problem("Unable to locate " + dosPath + " (" + ErrorText(err) + ")");
    return;
  }
  std::string line, first;
  long long lines = 0, rolloverAt = 0;
  std::string lastDate, rolloverDate;
  bool readError = false;
  // The start date is shared by both log checks. Without clearing it, an import log that has no
  // date would pass with the export log's.
  t.period.startDate.Clear();
  try {
    if (log.ReadLine(line, kLogLineBound)) ++lines;
    // A separator may stand ahead of the first date line, so the second line is then taken as the
    // first. An empty log leaves the text empty.
    if (IsSeparatorLine(line) && !log.Eof() && log.ReadLine(line, kLogLineBound)) ++lines;
    first = line;
    if (HasStartingDate(first)) {
      t.period.startDate = DateOf(first);
      lastDate = t.period.startDate.str();
    }
    while (log.ReadLine(line, kLogLineBound)) {
      ++lines;
      names.Examine(line, lines);
      if (!IsDateLine(line)) continue;
      lastDate = std::string(DateOf(line));
      // The first line that calls for a rollover is kept; later ones do not move it. The start
      // date must already be set on the Tallier, which is handed to IsRolloverLine.
      if (rolloverAt == 0 && !t.period.startDate.empty() && IsRolloverLine(t, line)) {
        rolloverAt = lines;
        rolloverDate = lastDate;
      }
    }
    names.read = true;
  } catch (const RunError& e) {
    // The return waits until the log is closed. names.read stays false, so CheckLog tells no name
    // notes from a log read in part.
    readError = true;
    c.Problem("reading " + dosPath + " failed after line " + std::to_string(lines) + ": " + ErrorText(e.number()));
  }
  log.Close();
  if (readError) return;
  c.Fact("readable, " + std::to_string(lines) + (lines == 1 ? " line" : " lines"));
  if (t.period.startDate.empty()) {
    c.Problem("Error in " + dosPath + ", starting date not found");
    return;
  }
  c.Fact("first date " + t.period.startDate.str() + ", last date " + lastDate);

  t.pass = MakePassContext(t.config, pass);
  // The export check has already judged this file, so returning here keeps the rollover from being
  // told twice. The paths are compared as configured, not as files.
  if (pass == 2 && t.config.ImportLogPath.view() == t.config.ExportLogPath.view()) {
    c.Fact("the same file as the export log: a rollover happens in the export pass");
    return;
  }
  if (rolloverAt == 0) {
    c.Fact("no rollover due");
    return;
  }
  const std::string archive = ArchiveName(t);
  c.Fact("rollover due at line " + std::to_string(rolloverAt) + " (" + rolloverDate + "): archive " + archive);
  std::optional<std::string> archiveHost = t.HostPath(archive + ".ZIP");
  if (archiveHost) c.Fact("archive on this host: " + *archiveHost);
  const int64_t free = t.host().FreeSpaceAt(*host);
  // The limit itself is enough: 1,000,000 bytes pass and 999,999 do not. A negative answer is told
  // as 0.
  if (free < kRolloverMinFree) {
    c.Problem("only " + WithSeparators(free < 0 ? 0 : free) + " bytes free beside " + dosPath +
              ": the rollover needs 1,000,000 and the log would not be archived");
  } else {
    c.Fact(WithSeparators(free) + " bytes free for the rollover");
  }
  if (!Writable(c.t.host().Files(), HostDirOf(*host), true)) {
    c.Problem("the log's directory " + HostDirOf(*host) + " is not writable: the rollover cannot rewrite the log");
  }
  if (pass == 1) {
    const std::string totals = MonthlyTotalsFileName(t);
    // The totals file is named without a directory, so the place to test is the process's current
    // directory.
    if (Writable(c.t.host().Files(), ".", true)) {
      c.Fact("the month's totals go to " + totals + " in the current directory");
    } else {
      c.Problem("the current directory is not writable: the month's totals cannot go to " + totals);
    }
    // The totals are taken from the bulletins of the month that ends.
    auto readable = [&](std::string_view bulletinPath) {
      std::optional<std::string> path = t.HostPath(bulletinPath);
      return path && platform::CanOpenForReading(t.host().Files(), *path);
    };
    if (!readable(t.config.ExportBulletinPath) || !readable(t.config.ImportBulletinPath)) {
      // A note, because missing bulletins cost the month's totals but do not stop the run.
      c.Fact("NOTE: " + t.config.ExportBulletinName.str() + " or " + t.config.ImportBulletinName.str() +
             " not found. No Monthly Total bulletin update");
    }
  }
  // Reached even when problems were told above, since the rollover is due all the same.
  c.rolloverDue = true;
}

// The log's lines as CheckLogLines tells them, then the names that the
// counting cuts, merges or drops.
void CheckLog(Checker& c, int pass, const std::string& dosPath) {
  const Configuration& cfg = c.t.config;
  const bool oneFile = cfg.ImportLogPath.view() == cfg.ExportLogPath.view();
  LogNames names;
  // When one file is both logs, the export pass looks for both phrases and the import pass asks
  // for none, so its names are told once.
  if (pass == 1) {
    names.Want(kExportPhrase);
    if (oneFile) names.Want(kImportPhrase);
    names.both = oneFile;
  } else if (!oneFile) {
    names.Want(kImportPhrase);
  }
  CheckLogLines(c, pass, dosPath, names);
  // A log that cannot be read or has no starting date is counted by no run.
  if (!names.read || c.t.period.startDate.empty()) return;
  for (const PhraseNotes& notes : names.phrases) TellNameNotes(c, notes);
}

void CheckBulletin(Checker& c, const std::string& dosPath) {
  std::optional<std::string> host = Resolve(c, dosPath, "the bulletin path");
  if (!host) return;
  const std::string dir = HostDirOf(*host);
  // The order of the tests matters: a directory also exists, so it must be ruled out first. An
  // existing bulletin needs write permission on itself; for a missing one its directory must exist
  // and be writable.
  if (IsDirectory(c.t.host().Files(), *host)) {
    c.Problem(dosPath + " is a directory on this host, not a bulletin");
  } else if (Exists(c.t.host().Files(), *host)) {
    if (Writable(c.t.host().Files(), *host, false)) {
      c.Fact("exists and can be rewritten");
    } else {
      c.Problem(*host + " cannot be rewritten (access denied)");
    }
  } else if (!IsDirectory(c.t.host().Files(), dir)) {
    c.Problem("the directory " + dir + " of " + dosPath + " does not exist");
  } else if (Writable(c.t.host().Files(), dir, true)) {
    c.Fact("directory " + dir + " is writable: the bulletin will be created");
  } else {
    c.Problem("the directory " + dir + " of " + dosPath + " is not writable");
  }
}

// How a rollover would start the archiver: through COMSPEC, or directly
// along PATH.
void CheckArchiver(Checker& c, bool rolloverDue) {
  platform::Host& host = c.t.host();
  std::optional<std::string> comspec = host.GetEnv("COMSPEC");
  std::string missing;
  // An empty COMSPEC is treated like an unset one.
  if (comspec && !comspec->empty()) {
    const std::string interpreter = platform::ResolveInterpreter(host, *comspec);
    if (!interpreter.empty() && host.Files().Access(interpreter, X_OK) == 0) {
      c.Line("Archiver: through COMSPEC=" + *comspec + ", the interpreter " + interpreter);
    } else {
      c.Line("Archiver: through COMSPEC=" + *comspec);
      missing = "the command interpreter " + *comspec + " (COMSPEC) is not found";
    }
  } else {
    c.Line("Archiver: COMSPEC is not set: PKZIP.EXE is started directly, found along PATH");
  }
  const std::string pkzip = platform::FindOnPath(host, "PKZIP.EXE");
  if (pkzip.empty()) {
    // The interpreter, when missing, is the one told, since it stands before the archiver in the
    // chain. PKZIP.EXE is looked up either way, so its path still appears in the report.
    if (missing.empty()) missing = "PKZIP.EXE is not found along PATH";
  } else {
    c.Fact("PKZIP.EXE along PATH: " + pkzip);
  }
  const ArchiveTimeLimit limit = ArchiveTimeLimitOf(host);
  std::string source = "CTV_ARCHIVE_TIME_LIMIT is not set";
  if (limit.setting) {
    source = "CTV_ARCHIVE_TIME_LIMIT=" + *limit.setting;
    // A bad setting is named together with the limit that holds in its place: "1m" is told as 600
    // seconds.
    if (!limit.valid) source += " is no whole number of seconds from 1 to 2000000";
  }
  c.Fact("time limit of each run: " + std::to_string(limit.seconds) + " seconds (" + source + ")");
  if (missing.empty()) return;
  // The same lack stops the archiving now or at some later rollover. Just the first case is a
  // problem and changes the exit code.
  if (rolloverDue) {
    c.Problem(missing + ": the rollover due would not archive the log");
  } else {
    c.Fact("NOTE: " + missing + ": the next rollover would not archive the log");
  }
}

// Line 11, when given: where the run records its days, and whether it can.
// A database that cannot be written keeps no run from working.
void CheckHistory(Checker& c) {
  Tallier& t = c.t;
  const std::string dosPath = t.config.HistoryPath.str();
  if (dosPath.empty()) return;
  c.Line("Line 11, history database: " + dosPath);
  const std::string cannot = "NOTE: the run's days cannot be recorded: ";
  // Resolve is not used here, because it would put an unmapped drive on the problems list.
  if (char drive = platform::UnmappedDrive(t.host(), dosPath)) {
    c.Fact(cannot + platform::UnmappedDriveText(drive));
    return;
  }
  std::optional<std::string> host = t.HostPath(dosPath);
  if (!host) {
    c.Fact(cannot + "no host path");
    return;
  }
  c.Fact("host path: " + *host);
  const HistoryCheck check = CheckHistoryDatabase(*host);
  if (!check.problem.empty()) {
    c.Fact(cannot + check.problem);
  } else if (!Writable(c.t.host().Files(), HostDirOf(*host), true) ||
             (!check.created && !Writable(c.t.host().Files(), *host, false))) {
    // The directory must be writable even when the database exists, because SQLite creates its
    // journal file beside it. The file itself is tested only when it is already there.
    c.Fact(cannot + "access denied");
  } else {
    c.Fact(check.created ? "the database will be created" : "the database can be written");
  }
}

const char* FormatText(BulletinFormat format) {
  if (format == BulletinFormat::kPcb) return "\"@X\" colour codes, IBM line characters";
  if (format == BulletinFormat::kPcb2) return "\"@X\" colour codes, rules of = and -";
  if (format == BulletinFormat::kAnsi) return "ANSI colour codes, rules of = and -";
  if (format == BulletinFormat::kAnsi2) return "ANSI colour codes, IBM line characters";
  if (format == BulletinFormat::kAscii) return "plain text, rules of = and -";
  return "plain text, IBM line characters";
}

// The faults left to the default have no text here: CheckBoard tells a NUL byte with the reading's
// own message and treats an unmapped drive as a complete configuration.
const char* FaultText(ConfigFault fault) {
  switch (fault) {
    case ConfigFault::kNoArgument:
      return "no configuration file named (tallier --check TALLIER.CFG)";
    case ConfigFault::kCannotOpen:
      return "the configuration file cannot be opened";
    case ConfigFault::kBadFormat:
      return "line 9 is not one of ANSI, ANSI2, ASCII, ASCII2, PCB, PCB2";
    case ConfigFault::kToneUnreadable:
      return "line 10 cannot be read";
    default:
      return "";
  }
}

// How long a run would wait for another run, and whether one holds a log
// now. Nothing is locked.
void CheckOtherRuns(Checker& c) {
  Tallier& t = c.t;
  const long wait = platform::LockWaitSeconds(t.host().GetEnv("CTV_LOCK_WAIT"));
  c.Line("Other runs: a run waits up to " + std::to_string(wait) + (wait == 1 ? " second" : " seconds") +
         " for one (CTV_LOCK_WAIT)");
  std::optional<platform::FileIdentity> exportLog;
  for (const BoundedText<128>* log : {&t.config.ExportLogPath, &t.config.ImportLogPath}) {
    std::optional<std::string> host = t.HostPath(*log);
    platform::FileIdentity id;
    // A log without a host path or file identity cannot be tested for a lock. CheckLog has already
    // told why it cannot be used.
    if (!host || !platform::GetFileIdentity(t.host().Files(), *host, id)) continue;
    // Device and inode tell whether two different paths lead to one file, which is then noted
    // once.
    const bool again = exportLog && exportLog->device == id.device && exportLog->inode == id.inode;
    if (!exportLog) exportLog = id;
    if (!again && platform::LockedByAnotherRun(t.host().Files(), *host))
      c.Fact("NOTE: " + log->str() + " is in use by another run now");
  }
}

}  // namespace

CheckReport CheckBoard(Tallier& t) {
  Checker c{t, {}};
  t.program.texts = MakeDateTimeTexts(t.host().Now());
  c.Line("Today: " + t.program.texts.DayNameText.str() + ", " + t.program.texts.TodayText.str());
  CheckProgramDir(c);

  ConfigReading read;
  try {
    read = LoadConfiguration(t);
  } catch (const RunError& e) {
    // A user break is no finding about the configuration, so it goes on to the caller.
    if (e.number() == kUserBreak) throw;
    c.Line("Configuration: " + read.fileName);
    c.Problem("reading the configuration failed: " + ErrorText(e.number()));
    return c.report;
  }
  const Configuration& cfg = t.config;
  if (!read.fileName.empty()) {
    c.Line("Configuration: " + read.fileName);
    if (char drive = platform::UnmappedDrive(t.host(), read.fileName)) {
      c.Problem(platform::UnmappedDriveText(drive) + " for " + read.fileName);
      return c.report;
    }
    if (read.fault == ConfigFault::kCannotOpen) {
      // Called for what it adds to the report, the host path or the reason there is none; the
      // result is not needed.
      Resolve(c, read.fileName, "the configuration file name");
      c.Problem(FaultText(read.fault));
      return c.report;
    }
    if (std::optional<std::string> host = t.HostPath(read.fileName)) c.Fact("host path: " + *host);
  }
  if (read.fault == ConfigFault::kNoArgument) {
    c.Problem(FaultText(read.fault));
    return c.report;
  }
  // With an unmapped drive the fields are still filled in, so the checks go on and Resolve names
  // each path that the drive spoils.
  const bool complete = read.fault == ConfigFault::kNone || read.fault == ConfigFault::kUnmappedDrive;

  c.Line("Line 1, system name: " + cfg.SystemName.str());
  c.Line("Line 2: not used");
  c.Line("Line 3, network name: " + cfg.NetworkName.str() + " (monthly totals file " + MonthlyTotalsFileName(t) + ")");
  if (read.fault == ConfigFault::kBadFormat || read.fault == ConfigFault::kNulByte) {
    c.Line("Line 9, bulletin format: " + cfg.BulletinFormatLine.str());
    c.Problem(read.fault == ConfigFault::kNulByte ? read.message : FaultText(read.fault));
    return c.report;
  }
  if (!complete) {
    c.Problem(FaultText(read.fault));
    return c.report;
  }

  c.Line("Line 4, export log: " + cfg.ExportLogPath.str());
  // The export log goes first, since the import check refers back to it when both are one file.
  CheckLog(c, 1, cfg.ExportLogPath.str());
  c.Line("Line 5, export bulletin: " + cfg.ExportBulletinPath.str());
  CheckBulletin(c, cfg.ExportBulletinPath.str());
  c.Line("Line 6, import log: " + cfg.ImportLogPath.str());
  CheckLog(c, 2, cfg.ImportLogPath.str());
  c.Line("Line 7, import bulletin: " + cfg.ImportBulletinPath.str());
  CheckBulletin(c, cfg.ImportBulletinPath.str());
  c.Line("Line 8, last-transfer bulletin: " + cfg.LastBulletinPath.str());
  CheckBulletin(c, cfg.LastBulletinPath.str());
  c.Line("Line 9, bulletin format: " + cfg.BulletinFormatLine.str() + " (" + FormatText(cfg.Format) + ")");
  c.Line(std::string("Line 10, text tone: ") + (cfg.BrightTone ? "bright" : "normal"));
  CheckHistory(c);
  CheckArchiver(c, c.rolloverDue);
  CheckOtherRuns(c);
  return c.report;
}

// Uses the real host, with a screen that exists because Console needs one. The verdict and the
// exit code both come from the problems list, so they agree.
int RunCheck(const std::vector<std::string>& args) {
  platform::RealHost host;
  platform::VirtualScreen screen(25, 25);  // never shown
  Console console(screen, kTallierProfile);
  ProgramState state(kTallierProfile, host, console, args);
  Tallier t(state);
  CheckReport report;
  try {
    report = CheckBoard(t);
  } catch (const RunError& e) {
    // The report is assigned when CheckBoard returns, so after an error there is nothing of it to
    // print.
    std::fprintf(stderr, "tallier --check: stopped (run-time error %d)\n", e.number());
    return 1;
  }
  std::string out = report.text + "\n";
  if (report.problems.empty()) {
    out += "A run would work.\n";
  } else {
    out += "A run would not work:\n";
    for (const std::string& p : report.problems) out += "  - " + p + "\n";
  }
  // The flush is checked as well, because a buffered write may fail only there, for example on a
  // full disk. A report that did not get out whole must not end with 0.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) return 1;
  return report.problems.empty() ? 0 : 1;
}

}  // namespace ctv
