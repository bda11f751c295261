#include "tallier/rollover.h"

#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "common/log_grammar.h"
#include "platform/archive_check.h"
#include "platform/dos_path.h"
#include "platform/interpreter.h"
#include "platform/open_files.h"
#include "platform/replace_file.h"
#include "platform/signals.h"
#include "platform/text_file.h"
#include "tallier/tallier.h"

namespace ctv {
namespace {

constexpr std::size_t kBulletinLineBound = 255;  // a bulletin line read back
constexpr std::size_t kWorkBuffer = 10240;
constexpr std::size_t kLogBuffer = 5120;
constexpr int kStatusColumn = 28;
constexpr std::string_view kWorkFileName = "MAIL.$$$";
// The month's totals entry, waiting beside the totals file for the log's
// replacement: "NAME.TO$".
constexpr std::string_view kPendingExtension = ".TO$";
// Every rewritten log begins with it.
constexpr std::string_view kSeparator = "**************************************************************";
static_assert(kSeparator.size() == 62);

bool IsExportPass(const Tallier& t) { return t.pass.direction == Direction::kExport; }

std::string HostPathOrFail(const Tallier& t, std::string_view dosPath) {
  std::optional<std::string> path = t.HostPath(dosPath);
  if (!path) throw RunError(kPathNotFound);
  return *path;
}

void Check(int err) {
  if (err != 0) throw RunError(err);
}

// "/C PKZIP.EXE -a -ex ARCHIVE FILE > NUL", each path one word, within the
// time limit.
platform::ProcessResult RunArchiver(Tallier& t, const std::string& archive, std::string_view file) {
  const std::vector<std::string> words = {"/C", "PKZIP.EXE", "-a", "-ex", archive, std::string(file)};
  return platform::RunThroughInterpreter(t.host(), words, /*outputToNull=*/true,
                                         ArchiveTimeLimitOf(t.host()).seconds * 1000);
}

std::string TookTooLong(Tallier& t, std::string_view file) {
  const int seconds = ArchiveTimeLimitOf(t.host()).seconds;
  return "Archiver took longer than " + std::to_string(seconds) + (seconds == 1 ? " second on " : " seconds on ") +
         std::string(file);
}

// A bulletin's totals line: the line just before its last line, its
// leading blanks removed (a bulletin of fewer than two lines has no such
// line and gives an empty text); or the run-time error number of the
// failure to open or read it.
struct TotalsLine {
  std::string text;
  int error = 0;
};

TotalsLine TotalsLineOf(const Tallier& t, std::string_view dosPath) {
  std::optional<std::string> host = t.HostPath(dosPath);
  if (!host) return {"", kPathNotFound};
  platform::TextReader in(t.host().Files(), kLogBuffer);
  if (int err = in.Open(*host)) return {"", err};
  std::string before, last, line;  // both stay empty until there are lines
  try {
    while (in.ReadLine(line, kBulletinLineBound)) {
      before.swap(last);
      last.swap(line);
    }
  } catch (const RunError& e) {
    if (e.number() == kUserBreak) throw;
    return {"", e.number()};
  }
  in.Close();
  before.erase(0, std::min(before.find_first_not_of(' '), before.size()));
  return {before, 0};
}

// A bulletin that is not there, as opposed to one that cannot be read.
bool IsMissing(int error) { return error == kFileNotFound || error == kPathNotFound; }

std::string ErrorText(int error) {
  switch (error) {
    case kAccessDenied:
      return "access denied";
    case kDiskReadError:
      return "disk read error";
    case kTooManyOpenFiles:
      return "too many open files";
    default:
      return "run-time error " + std::to_string(error);
  }
}

void WriteTotalsHeader(Tallier& t, platform::TextWriter& out) {
  const ColorCodes& c = t.format.codes;
  const std::string& network = t.config.NetworkName.str();
  WriteCenteredNameLine(t, out);
  const int spaces = 39 - (static_cast<int>(network.size()) + 32) / 2;
  out.WriteLine(std::string(spaces > 0 ? static_cast<std::size_t>(spaces) : 0, ' ') + c.white.str() + network +
                c.magenta.str() + " Monthly " + c.cyan.str() + "Export" + c.magenta.str() + " and " + c.cyan.str() +
                "Import" + c.magenta.str() + " Totals");
  out.WriteLine(c.green + t.format.singleRule);
}

}  // namespace

ArchiveTimeLimit ArchiveTimeLimitOf(platform::Host& host) {
  constexpr long kMostSeconds = 2000000;  // in milliseconds still an int
  ArchiveTimeLimit limit;
  limit.setting = host.GetEnv("CTV_ARCHIVE_TIME_LIMIT");
  if (!limit.setting) return limit;
  const std::string& text = *limit.setting;
  long seconds = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9' || seconds > kMostSeconds) return limit;
    seconds = seconds * 10 + (ch - '0');
  }
  if (text.empty() || seconds < 1 || seconds > kMostSeconds) return limit;
  limit.seconds = static_cast<int>(seconds);
  limit.valid = true;
  return limit;
}

std::string ArchiveName(const Tallier& t) {
  const std::string_view today = t.program.texts.TodayText;
  BoundedText<200> name(t.pass.LogDir + "TL");
  name.Append(today.substr(0, 2));
  name.Append(today.substr(3, 2));
  name.Append(today.substr(6, 2));
  return name.str();
}

std::string MonthlyTotalsFileName(const Tallier& t) {
  std::string base;
  for (char ch : t.config.NetworkName.view()) {
    if (base.size() == 8) break;
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) base += ch;
  }
  UpperCase(base);
  // A name without a single letter is treated as no name at all.
  if (base.empty()) base = "NO_NAME";
  return base + ".TOT";
}

namespace {

// The error log entry of a failed archive step; `why`, when given, is its
// second line.
void ReportArchiveFailure(Tallier& t, const std::string& why = "") {
  t.FailureDetail = why;
  AppendErrorEntry(t.program, "Unable to perform archive procedure on " + t.pass.LogPath);
}

// The file name part of a DOS path.
std::string BaseNameOf(std::string_view dosPath) {
  const platform::DosPathParts parts = platform::SplitDosPath(dosPath);
  return parts.name + parts.ext;
}

// Why the archive, read back now, does not hold the log; empty when it
// does. It holds the log when its entry of the log's name holds the log as
// it was handed over (`logAsHanded`) and what the relay appended since: at
// least the handed size, with the CRC-32 of as many of the log's first
// bytes as they stand now, whose first handed bytes are still the same.
std::string ArchiveProblem(Tallier& t, const platform::FileSum& logAsHanded) {
  const std::string archive = BaseNameOf(ArchiveName(t) + ".ZIP");
  const std::string entry = BaseNameOf(t.pass.LogPath);
  std::optional<std::string> zip = t.HostPath(ArchiveName(t) + ".ZIP");
  if (!zip) return archive + " has no host path";
  std::string problem;
  const std::optional<platform::FileSum> held = platform::ArchiveEntrySum(t.host().Files(), *zip, entry, &problem);
  if (!held) return archive + " " + problem;
  // The log is read again only when the entry is not the log as handed.
  if (held != logAsHanded) {
    const std::string log = HostPathOrFail(t, t.pass.LogPath);
    if (platform::SumOfFirstBytes(t.host().Files(), log, logAsHanded.size) != logAsHanded)
      return entry + " changed while it was archived";
    if (held->size < logAsHanded.size)
      return archive + " holds " + std::to_string(held->size) + " of the " + std::to_string(logAsHanded.size) +
             " bytes of " + entry;
    if (held->size == logAsHanded.size || platform::SumOfFirstBytes(t.host().Files(), log, held->size) != held)
      return archive + " holds another " + entry;
  }
  if (platform::SyncFile(t.host().Files(), *zip) != 0 ||
      platform::SyncDirectory(t.host().Files(), platform::DirectoryOf(*zip)) != 0)
    return archive + " cannot be written to the disk";
  return "";
}

// The archive holds the log (ArchiveProblem) and is on the disk; otherwise
// the error log entry is written.
bool ArchiveHoldsLog(Tallier& t, const platform::FileSum& logAsHanded) {
  const std::string problem = ArchiveProblem(t, logAsHanded);
  if (problem.empty()) return true;
  ReportArchiveFailure(t, problem);
  return false;
}

}  // namespace

bool ArchiveLog(Tallier& t, const platform::FileSum& logAsHanded) {
  // Never written into or over: a file that another user put there.
  std::optional<std::string> zip = t.HostPath(ArchiveName(t) + ".ZIP");
  if (zip && platform::BelongsToAnotherUser(t.host().Files(), *zip)) {
    ReportArchiveFailure(t, BaseNameOf(ArchiveName(t) + ".ZIP") + " belongs to another user");
    return false;
  }
  platform::ProcessResult r = RunArchiver(t, ArchiveName(t), t.pass.LogPath);
  platform::ThrowIfBreakRequested();  // a break during the run ends the program here
  if (r.timedOut) {
    ReportArchiveFailure(t, TookTooLong(t, t.pass.LogPath));
    return false;
  }
  // The exit status alone proves nothing: the archive must hold the log as
  // it was handed over, and be on the disk, before the log may go.
  if (r.started && r.exitStatus == 0) return ArchiveHoldsLog(t, logAsHanded);
  std::string why = "The archiver could not be started";
  if (r.started) {
    why = ArchiveProblem(t, logAsHanded);
    if (why.empty()) why = "The archiver ended with status " + std::to_string(r.exitStatus);
  }
  ReportArchiveFailure(t, why);
  return false;
}

std::string PendingTotalsFileName(const Tallier& t) {
  const std::string totals = MonthlyTotalsFileName(t);
  return totals.substr(0, totals.size() - 4) + std::string(kPendingExtension);
}

TotalsEntry ArchiveBulletinsAndTotals(Tallier& t, std::string_view rolloverLine) {
  const std::string archive = ArchiveName(t);
  platform::ProcessResult last;
  for (const auto* path : {&t.config.ExportBulletinPath, &t.config.ImportBulletinPath, &t.config.LastBulletinPath}) {
    last = RunArchiver(t, archive, *path);
    // An archiver ended at its time limit may have left anything behind.
    if (last.timedOut) {
      ReportArchiveFailure(t, TookTooLong(t, *path));
      return TotalsEntry::kStop;
    }
  }
  // Only whether the last of the three could be started decides.
  if (!last.started) {
    t.FailureDetail = "Not started for " + t.config.LastBulletinPath + ", log not rolled over";
    AppendErrorEntry(t.program, "Problem with archive procedure on Bulletins");
    return TotalsEntry::kStop;
  }

  TotalsLine exportLine = TotalsLineOf(t, t.config.ExportBulletinPath);
  TotalsLine importLine = exportLine.error == 0 ? TotalsLineOf(t, t.config.ImportBulletinPath) : TotalsLine{};
  // A bulletin that cannot be read stops the rollover, so that the next
  // run makes the month's entry; one that does not exist never will.
  for (const auto& [line, path] :
       {std::pair{&exportLine, &t.config.ExportBulletinPath}, std::pair{&importLine, &t.config.ImportBulletinPath}}) {
    if (line->error == 0 || IsMissing(line->error)) continue;
    t.FailureDetail = "Log not rolled over, no Monthly Total bulletin update";
    AppendErrorEntry(t.program, "Unable to read " + path->str() + " (" + ErrorText(line->error) + ")");
    return TotalsEntry::kStop;
  }
  if (exportLine.error != 0 || importLine.error != 0) {
    AppendErrorEntry(t.program, t.config.ExportBulletinName + " or " + t.config.ImportBulletinName.str() +
                                    " not found. No Monthly Total bulletin update");
    return TotalsEntry::kNone;
  }

  // The entry waits in the pending file, with the totals file's size and
  // the rollover line, until the log has been replaced (AppendPendingTotals).
  const std::string totals = HostPathOrFail(t, MonthlyTotalsFileName(t));
  const std::string pending = HostPathOrFail(t, PendingTotalsFileName(t));
  const long long size = std::max(platform::FileSize(t.host().Files(), totals), 0LL);
  platform::TextWriter out(t.host().Files());
  if (int err = platform::CreateFixedTemp(out, pending)) {
    const std::string why = platform::CannotCreateText(pending, errno);
    if (platform::KindAt(t.host().Files(), pending) != platform::NameKind::kOther) {
      if (!why.empty()) {
        AppendErrorEntry(t.program, why);
      }
      throw RunError(err);
    }
    t.FailureDetail = "Log not rolled over, no Monthly Total bulletin update";
    AppendErrorEntry(t.program, "Not a regular file: " + pending);
    return TotalsEntry::kStop;
  }
  out.WriteLine(std::to_string(size));
  out.WriteLine(rolloverLine);
  // A file that is missing or empty gets the header, as a new one.
  if (size == 0) WriteTotalsHeader(t, out);
  const ColorCodes& c = t.format.codes;
  const BulletinFormat format = t.config.Format;
  const bool ansi = format == BulletinFormat::kAnsi || format == BulletinFormat::kAnsi2;
  out.WriteLine(c.magenta + "Export: " + exportLine.text);
  std::string importEntry = c.cyan + "Import: " + importLine.text;
  if (ansi) importEntry += kAnsiReset;
  out.WriteLine(importEntry);
  out.WriteLine("");
  out.Sync();
  out.Close();
  Check(platform::SyncDirectory(t.host().Files(), platform::DirectoryOf(pending)));
  return TotalsEntry::kPending;
}

namespace {

struct PendingTotals {
  long long size = 0;        // of the totals file before the entry
  std::string rolloverLine;  // the first line of the replaced log after its separator
  std::string entry;         // the bytes to append
};

std::string ReadWhole(platform::FileSystem& files, const std::string& hostPath) {
  platform::GrowingFile file(files);
  if (int err = file.Open(hostPath)) throw RunError(err);
  std::string bytes;
  for (std::string chunk; !(chunk = file.ReadAt(static_cast<long long>(bytes.size()), 16384)).empty();) bytes += chunk;
  return bytes;
}

// nullopt when the file is not one that ArchiveBulletinsAndTotals wrote
// whole (a run cut short while writing it).
std::optional<PendingTotals> ReadPending(platform::FileSystem& files, const std::string& hostPath) {
  const std::string bytes = ReadWhole(files, hostPath);
  const std::size_t first = bytes.find("\r\n");
  const std::size_t second = first == std::string::npos ? first : bytes.find("\r\n", first + 2);
  if (second == std::string::npos || first == 0 || bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n")
    return std::nullopt;
  PendingTotals p;
  for (std::size_t i = 0; i < first; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return std::nullopt;
    p.size = p.size * 10 + (bytes[i] - '0');
  }
  p.rolloverLine = bytes.substr(first + 2, second - first - 2);
  p.entry = bytes.substr(second + 2);
  return p;
}

}  // namespace

void AppendPendingTotals(Tallier& t) {
  const std::string pending = HostPathOrFail(t, PendingTotalsFileName(t));
  if (platform::KindAt(t.host().Files(), pending) != platform::NameKind::kRegularFile) return;
  std::optional<PendingTotals> p = ReadPending(t.host().Files(), pending);
  if (p) {
    const std::string totals = HostPathOrFail(t, MonthlyTotalsFileName(t));
    // What of the entry a run cut short already appended is not appended
    // again: the totals file past the recorded size is a beginning of it.
    std::string rest = p->entry;
    const long long size = platform::FileSize(t.host().Files(), totals);
    if (size > p->size) {
      const std::string tail = ReadWhole(t.host().Files(), totals).substr(static_cast<std::size_t>(p->size));
      if (tail.size() <= rest.size() && rest.compare(0, tail.size(), tail) == 0) rest.erase(0, tail.size());
    }
    if (!rest.empty()) {
      platform::TextWriter out(t.host().Files());
      Check(out.Append(totals));
      out.Write(rest);
      out.Sync();
      out.Close();
    }
  }
  Check(platform::DeleteFile(t.host().Files(), pending));
  Check(platform::SyncDirectory(t.host().Files(), platform::DirectoryOf(pending)));
}

void FinishPendingTotals(Tallier& t) {
  std::optional<std::string> pending = t.HostPath(PendingTotalsFileName(t));
  if (!pending || platform::KindAt(t.host().Files(), *pending) != platform::NameKind::kRegularFile) return;
  std::optional<PendingTotals> p = ReadPending(t.host().Files(), *pending);
  // Its log was replaced when the log's first dated line carries the
  // rollover line's date: a log that was not replaced still begins in the
  // old month, and a trim keeps the log's first date in its run header.
  // Otherwise the run stopped before the replacement and the next rollover
  // makes the entry anew.
  bool replaced = false;
  if (std::optional<std::string> log = t.HostPath(t.config.ExportLogPath); p && log && IsDateLine(p->rolloverLine)) {
    platform::TextReader in(t.host().Files(), kLogBuffer);
    std::string line;
    if (in.Open(*log) == 0) {
      while (in.ReadLine(line, kLogLineBound)) {
        if (!IsDateLine(line)) continue;
        replaced = DateOf(line) == DateOf(p->rolloverLine);
        break;
      }
    }
  }
  if (replaced) {
    AppendPendingTotals(t);
  } else {
    Check(platform::DeleteFile(t.host().Files(), *pending));
  }
}

namespace {

bool SameFile(platform::FileSystem& files, const std::string& a, const std::string& b) {
  platform::FileIdentity x, y;
  return platform::GetFileIdentity(files, a, x) && platform::GetFileIdentity(files, b, y) && x.device == y.device &&
         x.inode == y.inode;
}

// A program that keeps the log open would go on writing into the old file
// after the replacement: then the log is not rolled over. True (and the
// entry written) when one does.
bool HeldOpen(Tallier& t, const std::string& hostLogFile) {
  const std::optional<platform::FileHolder> holder = platform::ProcessKeepingOpen(hostLogFile);
  if (!holder) return false;
  AppendErrorEntry(t.program, "Log not rolled over, held open by " + holder->name + " (pid " +
                                  std::to_string(holder->pid) + "): " + t.pass.LogPath);
  return true;
}

}  // namespace

namespace {

// The steps of a rollover, in their order. Each durable step puts its file
// on the disk before the next one may drop another copy of the lines.

// Whether the log may be replaced at all: its own file (a link's target)
// found where the program may follow a link, and its owner one that a new
// file can be given (the relay may run as another user). False with the
// error log entry written.
bool MayReplaceLog(Tallier& t, const std::string& hostLog, std::string& logFile) {
  const std::optional<std::string> target = platform::FinalTarget(t.host().Files(), hostLog);
  if (!target || !platform::CanKeepOwner(t.host().Files(), *target)) {
    // Short words, so that the log's path fits the message.
    AppendErrorEntry(t.program, std::string("Log not rolled over, ") +
                                    (target ? "its owner cannot be kept" : "another user's link in a shared dir") +
                                    ": " + t.pass.LogPath);
    return false;
  }
  logFile = *target;
  return true;
}

// MAIL.$$$ made beside the log's own file and locked: renamed over the log,
// it carries this run's lock to the new log. False when something planted
// there is neither followed nor removed (the entry written); a work file
// that cannot be made ends the run with the number.
bool BeginWorkFile(Tallier& t, platform::FileReplacement& work, const std::string& hostLog,
                   const std::string& logFile) {
  if (int err = work.Begin(hostLog, std::string(kWorkFileName))) {
    const std::string temp = platform::DirectoryOf(logFile) + "/" + std::string(kWorkFileName);
    if (platform::KindAt(t.host().Files(), temp) != platform::NameKind::kOther) {
      // The entry says where and why.
      if (!work.CannotCreate().empty()) AppendErrorEntry(t.program, work.CannotCreate());
      throw RunError(err);
    }
    AppendErrorEntry(t.program, "Not a regular file: " + temp);
    return false;
  }
  Check(t.program.runLock.Adopt(work.TempPath()));
  return true;
}

// The new log's lines: a separator, the rollover line and the rest of the
// old log as read. Returns where the copy ends in the old log: a last line
// without its line end may be one the relay is writing, and is carried
// over later as it stands, to be finished in the new log.
long long CopyNewMonth(Tallier& t, platform::FileReplacement& work, const std::string& rolloverLine) {
  platform::TextWriter& out = work.out();
  out.WriteLine(kSeparator);
  out.WriteLine(rolloverLine);
  // The last line is held back until it is known to be whole.
  std::string line, last;
  line.reserve(kLogLineBound + 1);
  bool haveLast = false;
  while (!t.log.Eof()) {
    t.period.lineCounter += 1;
    ShowLineCounter(t);
    if (!t.log.ReadLine(line, kLogLineBound)) break;
    if (haveLast) out.WriteLine(last);
    last.swap(line);
    haveLast = true;
  }
  if (haveLast && t.log.LastLineUnended()) return t.log.UnendedLineStart();
  if (haveLast) out.WriteLine(last);
  return t.log.BytesTaken();
}

// The month into the archive: the log, in the export pass the bulletins
// and the month's totals entry (pending), the archive read back after the
// last archiver run, a new archive given the log's owner, group and mode.
// False when the log must stay whole (the entry written); `totals` says
// whether an entry is pending.
bool ArchiveMonth(Tallier& t, const std::string& logFile, const std::string& rolloverLine, TotalsEntry& totals) {
  // The log as it is handed to the archiver.
  std::optional<platform::FileSum> handed = platform::SumOfFile(t.host().Files(), logFile);
  if (!handed) throw RunError(kDiskReadError);
  const std::optional<std::string> zip = t.HostPath(ArchiveName(t) + ".ZIP");
  const bool newArchive = zip && platform::KindAt(t.host().Files(), *zip) == platform::NameKind::kNothing;
  if (!ArchiveLog(t, *handed)) return false;
  if (IsExportPass(t)) {
    t.host().Files().Step("rollover: archive the bulletins, keep the totals pending");
    totals = ArchiveBulletinsAndTotals(t, rolloverLine);
    if (totals == TotalsEntry::kStop) return false;
    // The bulletins' runs may have rewritten the archive: it is read back
    // (and synced) again after the last run, before the log may go.
    if (!ArchiveHoldsLog(t, *handed)) return false;
  }
  if (newArchive) {
    if (int err = platform::GiveOwnerAndModeOf(t.host().Files(), *zip, logFile)) {
      ReportArchiveFailure(t, BaseNameOf(ArchiveName(t) + ".ZIP") + " cannot take the log's mode: " + strerror(err));
      return false;
    }
  }
  return true;
}

// The new log in the log's place: what the relay appended past `copied`
// goes into it, it is put on the disk with the old one's owner, group and
// mode, and renamed over the old one (at every moment one of the two is
// the log); what a writer appended to the old file up to a last look just
// after the rename is appended to the new one.
void ReplaceLog(platform::FileReplacement& work, long long copied) {
  platform::FileSystem& files = work.out().files();
  platform::GrowingFile old(files);
  if (int err = old.Open(work.TargetPath())) throw RunError(err);
  long long lineEnds = 0;
  const long long end = old.CopyTo(copied, work.out(), lineEnds);
  work.Commit();
  if (!old.ReadAt(end, 1).empty()) {
    platform::TextWriter tail(files);
    Check(tail.Append(work.TargetPath()));
    old.CopyTo(end, tail, lineEnds);
    tail.Sync();
    tail.Close();
  }
}

}  // namespace

RolloverEnd RollOverLog(Tallier& t, const std::string& rolloverLine) {
  t.console().SetColour(kYellow);
  const std::string hostLog = HostPathOrFail(t, t.pass.LogPath);

  // One log for both passes is rolled over by the export pass, which also
  // records the month's totals: when that pass left it whole, the next
  // run's export pass rolls it over.
  if (!IsExportPass(t) && !t.exportLogLeftWhole.empty() && SameFile(t.host().Files(), t.exportLogLeftWhole, hostLog))
    return RolloverEnd::kNotStarted;

  platform::FileSystem& files = t.host().Files();
  files.Step("rollover: may the log be replaced");
  std::string logFile;
  if (!MayReplaceLog(t, hostLog, logFile)) return RolloverEnd::kNotStarted;
  files.Step("rollover: begin the work file");
  platform::FileReplacement work(files, kWorkBuffer);
  if (!BeginWorkFile(t, work, hostLog, logFile)) return RolloverEnd::kNotStarted;
  files.Step("rollover: copy the new month");
  const long long copied = CopyNewMonth(t, work, rolloverLine);

  Console& con = t.console();
  con.GotoXY(kStatusColumn, t.program.StatusRow);
  con.Write(std::string("Archiving Log") + (IsExportPass(t) ? " and Bulletins" : std::string(12, ' ')));
  t.log.Close();

  TotalsEntry totals = TotalsEntry::kNone;
  // The log stays as it is; a pending totals entry goes with it.
  const auto leaveLogWhole = [&] {
    files.Step("rollover: leave the log whole");
    work.Abandon();
    if (IsExportPass(t)) t.exportLogLeftWhole = hostLog;
    if (totals == TotalsEntry::kPending)
      Check(platform::DeleteFile(t.host().Files(), HostPathOrFail(t, PendingTotalsFileName(t))));
    return RolloverEnd::kLeftWhole;
  };
  // A program that keeps the log open would write into the old file after
  // the replacement: looked for before the archiving and after it.
  if (HeldOpen(t, work.TargetPath())) return leaveLogWhole();
  files.Step("rollover: archive the month");
  if (!ArchiveMonth(t, work.TargetPath(), rolloverLine, totals)) return leaveLogWhole();
  if (HeldOpen(t, work.TargetPath())) return leaveLogWhole();
  files.Step("rollover: replace the log");
  ReplaceLog(work, copied);
  // Only now may the month's totals reach the totals file.
  files.Step("rollover: append the month's totals");
  if (totals == TotalsEntry::kPending) AppendPendingTotals(t);
  return RolloverEnd::kReplaced;
}

}  // namespace ctv
