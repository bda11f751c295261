// The passes over the log: everything before today's first dated line is
// summed per conference into summary lines, today's lines are kept, and
// the new log collected in TempLog is put in the log's place.

#include "trimlogs/trim.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "common/log_grammar.h"
#include "common/name_sort.h"
#include "platform/open_files.h"
#include "platform/signals.h"
#include "platform/text_file.h"

namespace ctv {
namespace {

constexpr int kStatusColumn = 34;
// How many of the log's first and last bytes are looked at again to tell
// a log that was only appended to from one that was rewritten.
constexpr long long kSampleBytes = 4096;

[[noreturn]] void Fail(TrimLogs& t, std::string_view message) { Terminate(t.program, message); }

// Something else wrote to the log during the run; it is left as it is.
[[noreturn]] void FailAsChanged(TrimLogs& t) { Fail(t, t.TrimLogName + ", log changed while being trimmed"); }

void AppendNumber(std::string& to, long long n) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  to.append(digits, end);
}

// A number at column 34 of the status row, in the current colour, without
// clearing what stands behind it.
void ShowNumber(TrimLogs& t, long long n) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  t.console().GotoXY(kStatusColumn, t.program.StatusRow);
  t.console().Write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// The progress number reaches the screen when a refresh is due; each loop
// writes it once more when it ends or hands over to something that writes
// on the status row (ShowProgressNow).
void ShowProgress(TrimLogs& t) {
  if ((t.ProgressNumber.get() & 0xFF) == 0 && t.console().RefreshDue()) ShowNumber(t, t.ProgressNumber);
}
void ShowProgressNow(TrimLogs& t) { ShowNumber(t, t.ProgressNumber); }

void ShowStatus(TrimLogs& t, std::string_view text) {
  t.console().GotoXY(kStatusColumn, t.program.StatusRow);
  t.console().Write(text);
}

void WriteSeparator(TrimLogs& t) {
  t.out.assign(63, '*');
  WriteTempLine(t, t.out);
}

// date (HH:MM) HUBRELAY Run, the time being the run's start without its
// "a" or "p".
void WriteRunHeader(TrimLogs& t, std::string_view date) {
  t.out.assign(date);
  t.out += " (";
  t.out += t.program.texts.TimeText.view().substr(0, 5);
  t.out += ") HUBRELAY Run";
  WriteTempLine(t, t.out);
}

std::string_view SummaryName(const TrimLogs& t, int place) {
  return t.SummaryTable[static_cast<std::size_t>(place)].Name.view();
}

// The entry of SummaryTable at `place`, the table grown by one when
// `place` is just beyond it.
SummaryEntry& SummaryEntryAt(TrimLogs& t, int place) {
  if (static_cast<std::size_t>(place) == t.SummaryTable.size()) t.SummaryTable.emplace_back();
  return t.SummaryTable[static_cast<std::size_t>(place)];
}

// A name new to SummaryTable, in its next free entry.
[[gnu::noinline]] void AddSummary(TrimLogs& t, std::string_view name, int32_t count) {
  const int used = t.SummaryCount;
  SummaryEntry& entry = SummaryEntryAt(t, used);
  entry.Name = name;
  entry.Total = count;
  t.summaryIndex.Insert(NameKey::Of(entry.Name.view()), used);
  t.SummaryCount = used + 1;
}

// Adds a conference line's count to its entry; a name that is new takes
// the next free entry.
// `key`: NameKey::Of(name), or the same made by OfReadable. An index in
// step with its table answers alone. Inline: it runs for most lines.
[[gnu::always_inline]] inline void RecordSummary(TrimLogs& t, std::string_view name, const NameKey& key,
                                                 int32_t count) {
  const int used = t.SummaryCount;
  const int place = FindOwnName(t.summaryIndex, used, name, key, [&](int p) { return SummaryName(t, p); });
  if (place < 0) {
    AddSummary(t, name, count);
    return;
  }
  SummaryEntry& entry = t.SummaryTable[static_cast<std::size_t>(place)];
  entry.Total = CheckedAdd32(entry.Total, count);
}

// The first total beyond 32 bits of the import lines gathered: its round
// and line, nothing gathered after it.
[[gnu::noinline]] void TallyOverflow(TrimLogs& t, int32_t round) {
  t.importTally.overflowRound = round;
  t.importTally.overflowLine = t.log.LinesRead();
}

// A name new to the import lines gathered.
[[gnu::noinline]] void AddTallied(ImportTally& tally, std::string_view name, int32_t count) {
  const int used = static_cast<int>(tally.seen.size());
  tally.seen.push_back(SummaryEntry{name, count});
  tally.index.Insert(NameKey::Of(tally.seen.back().Name.view()), used);
}

// Gathers, in the export pass, a count of the import phrase for the import
// pass (round: of the read loop). The running total of each name is the
// one the import pass would reach at this line.
[[gnu::always_inline]] inline void TallyImport(TrimLogs& t, std::string_view name, const NameKey& key, int32_t count,
                                               int32_t round) {
  ImportTally& tally = t.importTally;
  if (tally.overflowRound != 0) return;
  const int used = static_cast<int>(tally.seen.size());
  const auto nameAt = [&](int p) { return tally.seen[static_cast<std::size_t>(p)].Name.view(); };
  const int place = FindOwnName(tally.index, used, name, key, nameAt);
  if (place < 0) {
    AddTallied(tally, name, count);
    return;
  }
  int32_t& total = tally.seen[static_cast<std::size_t>(place)].Total;
  const int64_t sum = int64_t{total} + count;
  if (sum != static_cast<int32_t>(sum)) {
    TallyOverflow(t, round);
    return;
  }
  total = static_cast<int32_t>(sum);
}

// The import pass's read loop, from what the export pass gathered: the
// export pass's names first (sorted, totals 0), then those found only with
// the import phrase, in the order of their first line; it ends where the
// loop would end, also with a total beyond 32 bits.
void TakeImportTally(TrimLogs& t) {
  const ImportTally& tally = t.importTally;
  const int32_t firstProgress = t.ProgressNumber;
  for (const SummaryEntry& seen : tally.seen) {
    const NameKey key = NameKey::Of(seen.Name.view());
    const int used = t.SummaryCount;
    const int place = FindName(t.summaryIndex, used, seen.Name.view(), key, [&](int p) { return SummaryName(t, p); });
    if (place >= 0) {
      t.SummaryTable[static_cast<std::size_t>(place)].Total = seen.Total;
      continue;
    }
    SummaryEntryAt(t, used) = seen;
    t.summaryIndex.Insert(key, used);
    t.SummaryCount = used + 1;
  }
  if (tally.overflowRound != 0) {
    t.ProgressNumber = firstProgress + tally.overflowRound;
    t.program.failurePlace = {t.TrimLogName.str(), tally.overflowLine};
    throw RunError(kRangeCheckError);
  }
  t.ProgressNumber = firstProgress + tally.rounds;
}

// Ends the pass at a month boundary: the log stays as it is.
void AbandonForRollover(TrimLogs& t) {
  t.RolloverFound = true;
  t.console().SetColour(kYellow);
  ShowStatus(t, "Whew! ");
  t.console().ClearToEndOfRow();
  t.log.Close();
  t.tempLog.Abandon();
  t.console().Wait(500);
}

// Copies the lines after today's first dated line into TempLog, as read
// (each cut to the line buffer's 200 characters). A last line without its
// line end is left to RewriteLog, which carries it over as it stands.
void CopyRestOfLog(TrimLogs& t) {
  while (!t.log.Eof()) {
    std::string_view line;
    t.log.ReadLineView(line, kLogLineBound);
    if (!t.log.LastLineUnended()) WriteTempLine(t, line);
    t.ProgressNumber += 1;
    ShowProgress(t);
    t.StartLines += 1;
  }
  ShowProgressNow(t);
}

// Whether the file the log's name gives is still the log the export pass
// found, appended to only: the same file, at least `atLeast` and startSize
// bytes long, its first and last bytes up to startSize as they were. The
// log is left open in `log` (opened when it is not yet).
bool IsGrownOnly(TrimLogs& t, platform::GrowingFile& log, long long atLeast) {
  platform::FileIdentity named, opened;
  if (!log.IsOpen() && log.Open(t.logPath) != 0) return false;
  if (!platform::GetFileIdentity(t.host().Files(), t.logPath, named) || !log.Identity(opened)) return false;
  const auto same = [&](const platform::FileIdentity& id) {
    return id.device == t.logIdentity.device && id.inode == t.logIdentity.inode;
  };
  if (!same(named) || !same(opened) || named.size < std::max(atLeast, t.startSize)) return false;
  const long long tailAt = t.startSize - static_cast<long long>(t.logTail.size());
  return log.ReadAt(0, t.logHead.size()) == t.logHead && log.ReadAt(tailAt, t.logTail.size()) == t.logTail;
}

// Notes the log as the export pass finds it: the file that set-up opened,
// at least as long as set-up measured it.
void NoteLogAtStart(TrimLogs& t) {
  platform::GrowingFile log(t.host().Files());
  platform::FileIdentity read;
  if (!t.log.Identity(read)) FailAsChanged(t);
  t.logIdentity = read;
  t.logHead.clear();
  t.logTail.clear();
  if (!IsGrownOnly(t, log, 0)) FailAsChanged(t);
  const long long sample = std::min(kSampleBytes, t.startSize);
  t.logHead = log.ReadAt(0, static_cast<std::size_t>(sample));
  t.logTail = log.ReadAt(t.startSize - sample, static_cast<std::size_t>(sample));
}

// Appends to the new log what was added to the old one, open as `oldLog`,
// past `end`.
void CarryOverAddedLines(TrimLogs& t, const platform::GrowingFile& oldLog, long long end) {
  platform::FileIdentity now;
  if (!oldLog.Identity(now)) throw RunError(kDiskReadError);
  if (now.size <= end) return;
  platform::TextWriter out(t.host().Files());
  if (int e = out.Append(t.logPath); e != 0) throw RunError(e);
  long long lineEnds = 0;
  oldLog.CopyTo(end, out, lineEnds);
  out.Sync();
  out.Close();
  t.EndLines += lineEnds;
}

}  // namespace

void StopIfLogChanged(TrimLogs& t, long long atLeast) {
  platform::GrowingFile log(t.host().Files());
  if (!IsGrownOnly(t, log, atLeast)) FailAsChanged(t);
}

void SortSummaryTable(TrimLogs& t) {
  if (t.SummaryCount == 0) return;
  SortByNameKey(t.SummaryTable, 0, static_cast<std::ptrdiff_t>(t.SummaryCount) - 1,
                [](const SummaryEntry& e) { return e.Name.view(); });
  t.summaryIndex.Rebuild(t.SummaryCount, [&](int p) { return SummaryName(t, p); });
}

void WriteSummaryLines(TrimLogs& t) {
  for (int j = 1; j <= t.SummaryCount; ++j) {
    ShowNumber(t, j);
    const SummaryEntry& entry = t.SummaryTable[static_cast<std::size_t>(j - 1)];
    t.out.assign(6, ' ');
    AppendNumber(t.out, entry.Total);
    t.out += ' ';
    t.out += TextsOf(t.direction).phrase;
    t.out += ' ';
    t.out += entry.Name.view();
    t.out += '.';
    WriteTempLine(t, t.out);
  }
}

namespace {
void FinishPass(TrimLogs& t);
void ScanExportPass(TrimLogs& t);
void TakeImportPass(TrimLogs& t);
}  // namespace

void ScanPass(TrimLogs& t) {
  t.RolloverFound = false;
  t.TodayFound = false;
  t.console().SetColour(kYellow);
  if (t.ExportPass)
    ScanExportPass(t);
  else
    TakeImportPass(t);
}

namespace {

// The export pass reads the log up to today's first dated line, summing
// the export lines and gathering the import lines for the import pass.
void ScanExportPass(TrimLogs& t) {
  const std::string_view today = t.program.texts.TodayText;
  NoteLogAtStart(t);
  t.importTally = ImportTally();
  t.importTally.index.Clear();  // in step with its names, none yet

  // The first dated line; what stands before it is dropped.
  bool dated = false;
  while (!dated && !t.log.Eof()) {
    t.line.clear();
    t.log.ReadLine(t.line, kLogLineBound);
    dated = IsDateLine(t.line);
  }
  if (t.log.Eof()) Fail(t, t.TrimLogName + ", starting date not found");

  t.FirstLogDate = DateOf(t.line);
  t.LatestDate = t.FirstLogDate;
  t.PreviousDate = t.FirstLogDate;

  if (t.FirstLogDate == today) {
    t.tempLog.Abandon();
    t.OnlyToday = true;
    return;
  }

  WriteSeparator(t);
  WriteRunHeader(t, t.FirstLogDate);
  t.ProgressNumber = 2;

  // The lines as views into the reader's buffer; t.line keeps the last
  // dated one (today's first when the loop stops there).
  std::string_view line;
  int32_t round = 0;
  do {
    t.ProgressNumber += 1;
    ShowProgress(t);
    t.log.ReadLineView(line, kLogLineBound);
    ++round;
    // A last line without its line end may be one the relay is still
    // writing: it is carried over as it stands, not read; only the month
    // of its date counts.
    const bool unended = t.log.LastLineUnended();
    const bool isDated = IsDateLine(line);
    if (isDated && !unended) {
      t.line.assign(line);
      t.PreviousDate = t.LatestDate;
      t.LatestDate = DateOf(line);
      if (SameDate(t.LatestDate, today))
        t.TodayFound = true;
      else
        t.PreviousDate = t.LatestDate;
    }
    if (isDated && MonthOf(line) != MonthOf(t.FirstLogDate) && MonthOf(line) == MonthOf(today)) {
      ShowProgressNow(t);
      AbandonForRollover(t);
      return;
    }
    if (unended) break;
    // The usual line in the reader's buffer is cut there, and its name's
    // key made by three loads; any other line by ExtractBothConferences.
    char which = 0;
    ConferenceField field;
    if (t.log.HoldsReadable(line) && CutUsualReadableLine(line, which, field)) {
      if (field.name.empty()) continue;
      const NameKey key = NameKey::OfReadable(field.name.data(), field.name.size());
      if (which == 'e')
        RecordSummary(t, field.name, key, field.count);
      else
        TallyImport(t, field.name, key, field.count, round);
      continue;
    }
    const ConferenceFields fields = ExtractBothConferences(line);
    if (!fields.exported.name.empty())
      RecordSummary(t, fields.exported.name, NameKey::Of(fields.exported.name), fields.exported.count);
    if (!fields.imported.name.empty())
      TallyImport(t, fields.imported.name, NameKey::Of(fields.imported.name), fields.imported.count, round);
  } while (!SameDate(t.LatestDate, today) && !t.log.Eof());

  t.exportTodayFound = t.TodayFound;
  t.importTally.rounds = round;
  t.importTally.complete = true;
  FinishPass(t);
}

// The import pass takes what the export pass gathered of the same lines;
// a log changed since is left as it is, one that was only appended to
// goes on.
void TakeImportPass(TrimLogs& t) {
  // Only a whole export pass leads to the import pass.
  if (!t.importTally.complete) throw RunError(kUnhandledException);
  StopIfLogChanged(t, t.log.BytesTaken());
  t.TodayFound = t.exportTodayFound;
  TakeImportTally(t);
  FinishPass(t);
}

}  // namespace

namespace {

// What follows the read loop: the summary, and in the import pass the rest
// of the log and its rewrite.
void FinishPass(TrimLogs& t) {
  Console& con = t.console();
  const std::string_view today = t.program.texts.TodayText;
  ShowProgressNow(t);

  if (t.TodayFound) {
    t.TodayLine = t.line;
    con.SetColour(kLightRed);
    ShowStatus(t, "       Found Date: " + std::string(today));
    SortSummaryTable(t);
    if (t.ExportPass) con.Wait(500);
    con.SetColour(kLightMagenta);
    WriteSummaryLines(t);
    if (t.ExportPass) {
      WriteTempLine(t, kExportEndMarker);
      return;
    }
    WriteTempLine(t, kImportEndMarker);
    WriteRunHeader(t, t.PreviousDate);
    WriteSeparator(t);
    WriteTempLine(t, t.TodayLine);
    con.SetColour(kLightCyan);
    CopyRestOfLog(t);
    RewriteLog(t);
    return;
  }

  // The log holds nothing of today.
  SortSummaryTable(t);
  con.SetColour(kLightMagenta);
  ShowStatus(t, "       Found end of log");
  if (t.ExportPass) con.Wait(500);
  con.SetColour(kLightCyan);
  WriteSummaryLines(t);
  if (t.ExportPass) {
    WriteTempLine(t, kExportEndMarker);
    return;
  }
  WriteTempLine(t, kImportEndMarker);
  WriteRunHeader(t, t.PreviousDate);
  WriteTempLine(t, kEndOfFileMarker);
  RewriteLog(t);
}

}  // namespace

void WriteTempLine(TrimLogs& t, std::string_view line) {
  t.tempLog.out().WriteLine(line);
  t.tempLines += 1;
}

// The new log replaces the log in one rename: at every moment one whole
// log is in place, the old one or the new one, and LOG.$$$ never holds
// the only copy of a line.
void RewriteLog(TrimLogs& t) {
  Console& con = t.console();
  t.EndLines = 0;
  con.SetColour(kLightCyan);
  ShowStatus(t, "       Rewriting Current Log");
  con.ClearToEndOfRow();

  // A break from here on is held off until the log is in place: the
  // outcome shown is then the one on the disk.
  platform::IgnoreBreaks();
  platform::ThrowIfBreakRequested();
  // Where the part of the log that was read ends: a last line without its
  // line end is carried over from its start, as raw bytes.
  const long long copied = t.log.LastLineUnended() ? t.log.UnendedLineStart() : t.log.BytesTaken();
  // The old log stays open across the rename. What the relay appended
  // past the part read goes into TempLog; what it appends after the last
  // look before the rename, up to a last look just after it, is carried
  // over behind the new log.
  platform::FileSystem& files = t.host().Files();
  files.Step("rewrite: take in what the relay appended");
  platform::GrowingFile oldLog(files);
  if (!IsGrownOnly(t, oldLog, copied)) FailAsChanged(t);
  long long carried = 0;
  const long long synced = oldLog.CopyTo(copied, t.tempLog.out(), carried);
  // TempLog on the disk, with the log's owner, group and mode, before the
  // rename that drops the old log.
  files.Step("rewrite: put the new log on the disk");
  t.tempLog.Prepare();
  // A program that keeps the log open would go on writing into the old
  // file after the rename.
  if (const std::optional<platform::FileHolder> holder = platform::ProcessKeepingOpen(t.logPath))
    Fail(t, t.TrimLogName + " is held open by " + holder->name + " (pid " + std::to_string(holder->pid) +
                "), not trimmed");
  if (!IsGrownOnly(t, oldLog, synced)) FailAsChanged(t);
  // What the relay appended during the sync is taken in right before the
  // rename, so that its lines stay in their order, and synced right after
  // it.
  const long long end = oldLog.CopyTo(synced, t.tempLog.out(), carried);
  t.log.Close();
  t.EndLines = t.tempLines;
  t.EndLines += carried;
  // The last look, at once: the relay's next lines go to the new log.
  files.Step("rewrite: rename the new log over the old one");
  t.tempLog.Commit([&] {
    files.Step("rewrite: carry over what the relay appended meanwhile");
    CarryOverAddedLines(t, oldLog, end);
    files.Step("rewrite: put the log's directory on the disk");
  });
  if (end > synced) {
    files.Step("rewrite: put the lines taken in before the rename on the disk");
    if (int err = platform::SyncFile(files, t.tempLog.TargetPath()); err != 0) throw RunError(err);
  }
  t.ProgressNumber += t.tempLines;
  con.SetColour(kYellow);
  ShowStatus(t, "Whew! ");
  con.ClearToEndOfRow();
  platform::InstallBreakHandlers();
  con.Wait(500);
}

}  // namespace ctv
