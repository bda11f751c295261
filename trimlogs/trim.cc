// The passes over the log: everything before today's first dated line is
// summed per conference into summary lines, today's lines are kept, and
// the new log collected in TempLog is put in the log's place.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "common/log_grammar.h"
#include "common/name_sort.h"
#include "platform/open_files.h"
#include "platform/signals.h"
#include "platform/text_file.h"
#include "trimlogs/trimmer.h"

namespace ctv {
namespace {

constexpr std::size_t kLineLength = 200;
constexpr int kStatusColumn = 34;

[[noreturn]] void Fail(TrimLogs& t, std::string_view message) {
  t.program.FailureMessage = message;
  Terminate(t.program);
}

// Something else wrote to the log during the run; it is left as it is.
[[noreturn]] void FailAsChanged(TrimLogs& t) {
  Fail(t, t.program.TrimLogName + ", log changed while being trimmed");
}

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

// Adds a conference line's count to its entry; a name that is new takes
// the next free entry. A log with more conferences than the table holds
// is not trimmed at all: dropping a conference would lose its counts.
void RecordSummary(TrimLogs& t, std::string_view name, int32_t count) {
  const int used = t.SummaryCount;
  const int place = FindName(t.summaryIndex, used, name, NameKey::Of(name), [&](int p) { return SummaryName(t, p); });
  if (place >= 0) {
    SummaryEntry& entry = t.SummaryTable[static_cast<std::size_t>(place)];
    entry.Total = CheckedAdd32(entry.Total, count);
    return;
  }
  if (used >= TrimLogs::kSummaryEntries) {
    ShowProgressNow(t);
    Fail(t, t.program.TrimLogName + ", more than 1000 conferences");
  }
  SummaryEntry& entry = t.SummaryTable[static_cast<std::size_t>(used)];
  entry.Name = name;
  entry.Total = count;
  t.summaryIndex.Insert(NameKey::Of(entry.Name.view()), used);
  t.SummaryCount = used + 1;
}

// Gathers, in the export pass, a count of the import phrase for the import
// pass (round: of the read loop). The running total of each name is the
// one the import pass would reach at this line.
void TallyImport(TrimLogs& t, std::string_view name, int32_t count, int32_t round) {
  ImportTally& tally = t.importTally;
  if (tally.overflowRound != 0 || tally.full) return;
  const int used = static_cast<int>(tally.seen.size());
  const auto nameAt = [&](int p) { return tally.seen[static_cast<std::size_t>(p)].Name.view(); };
  const int place = FindName(tally.index, used, name, NameKey::Of(name), nameAt);
  if (place >= 0) {
    int32_t& total = tally.seen[static_cast<std::size_t>(place)].Total;
    const int64_t sum = int64_t{total} + count;
    if (sum != static_cast<int32_t>(sum)) {
      tally.overflowRound = round;
      tally.overflowLine = t.log.LinesRead();
      return;
    }
    total = static_cast<int32_t>(sum);
    return;
  }
  if (used >= ImportTally::kNames) {
    tally.full = true;
    return;
  }
  tally.seen.push_back(SummaryEntry{name, count});
  tally.firstRound.push_back(round);
  tally.index.Insert(NameKey::Of(tally.seen.back().Name.view()), used);
}

// The import pass's read loop, from what the export pass gathered: the
// export pass's names first (sorted, totals 0), then those found only with
// the import phrase, in the order of their first line; it ends where the
// loop would end, also with a full table or a total beyond 32 bits.
void TakeImportTally(TrimLogs& t) {
  const ImportTally& tally = t.importTally;
  const int32_t firstProgress = t.ProgressNumber;
  for (std::size_t i = 0; i < tally.seen.size(); ++i) {
    const SummaryEntry& seen = tally.seen[i];
    const NameKey key = NameKey::Of(seen.Name.view());
    const int used = t.SummaryCount;
    const int place = FindName(t.summaryIndex, used, seen.Name.view(), key, [&](int p) { return SummaryName(t, p); });
    if (place >= 0) {
      t.SummaryTable[static_cast<std::size_t>(place)].Total = seen.Total;
      continue;
    }
    if (used >= TrimLogs::kSummaryEntries) {
      if (tally.overflowRound != 0 && tally.overflowRound < tally.firstRound[i]) break;
      t.ProgressNumber = firstProgress + tally.firstRound[i];
      ShowProgressNow(t);
      Fail(t, t.program.TrimLogName + ", more than 1000 conferences");
    }
    SummaryEntry& entry = t.SummaryTable[static_cast<std::size_t>(used)];
    entry = seen;
    t.summaryIndex.Insert(key, used);
    t.SummaryCount = used + 1;
  }
  if (tally.overflowRound != 0) {
    t.ProgressNumber = firstProgress + tally.overflowRound;
    t.program.failurePlace = {t.program.TrimLogName.str(), tally.overflowLine};
    throw RunError(kRangeCheckError);
  }
  t.ProgressNumber = firstProgress + tally.rounds;
}

// Ends the pass at a month boundary: the log stays as it is.
void AbandonForRollover(TrimLogs& t) {
  t.RolloverFound = true;
  t.console().SetColour(14);
  ShowStatus(t, "Whew! ");
  t.console().ClearToEndOfRow();
  t.log.Close();
  if (t.program.discardTempLog) t.program.discardTempLog();
  t.console().Wait(500);
}

// Copies the lines after today's first dated line into TempLog, as read
// (each cut to the line buffer's 200 characters).
void CopyRestOfLog(TrimLogs& t) {
  while (!t.log.Eof()) {
    std::string_view line;
    t.log.ReadLineView(line, kLineLength);
    WriteTempLine(t, line);
    t.ProgressNumber += 1;
    ShowProgress(t);
    t.StartLines += 1;
  }
  ShowProgressNow(t);
}

// Appends to the new log what was added to the old one, open as `oldLog`,
// beyond the size that set-up measured; closes `oldLog`.
void CarryOverAddedLines(TrimLogs& t, int oldLog) {
  if (oldLog < 0) return;
  struct stat st;
  std::string added;
  int err = fstat(oldLog, &st) == 0 ? 0 : kDiskReadError;
  if (err == 0 && st.st_size > t.startSize) {
    added.resize(static_cast<std::size_t>(st.st_size - t.startSize));
    std::size_t done = 0;
    while (err == 0 && done < added.size()) {
      const ssize_t n = pread(oldLog, added.data() + done, added.size() - done,
                              static_cast<off_t>(t.startSize + static_cast<long long>(done)));
      if (n > 0)
        done += static_cast<std::size_t>(n);
      else if (!(n < 0 && errno == EINTR))
        err = kDiskReadError;
    }
  }
  ::close(oldLog);
  if (err != 0) throw RunError(err);
  if (added.empty()) return;
  platform::TextWriter out;
  if (int e = out.Append(t.logPath); e != 0) throw RunError(e);
  out.Write(added);
  out.Sync();
  out.Close();
  for (char c : added) t.EndLines += c == '\n' ? 1 : 0;
}

}  // namespace

void StopIfLogChanged(TrimLogs& t) {
  if (platform::FileSize(t.logPath) != t.startSize)
    FailAsChanged(t);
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
    t.out += t.DirectionPhrase.view();
    t.out += ' ';
    t.out += entry.Name.view();
    t.out += '.';
    WriteTempLine(t, t.out);
  }
}

namespace {
void FinishPass(TrimLogs& t);
}  // namespace

void ScanPass(TrimLogs& t) {
  Console& con = t.console();
  const std::string_view today = t.program.texts.TodayText;
  t.RolloverFound = false;
  t.TodayFound = false;
  con.SetColour(14);

  if (!t.ExportPass && t.importTally.complete) {
    // The lines were read by the export pass; a log changed since is left
    // as it is.
    StopIfLogChanged(t);
    t.TodayFound = t.exportTodayFound;
    TakeImportTally(t);
    FinishPass(t);
    return;
  }
  if (t.ExportPass) t.importTally = ImportTally();

  // The first dated line; what stands before it is dropped.
  bool dated = false;
  while (!dated && !t.log.Eof()) {
    t.line.clear();
    t.log.ReadLine(t.line, kLineLength);
    dated = IsDateLine(t.line);
  }
  if (t.log.Eof()) Fail(t, t.program.TrimLogName + ", starting date not found");

  t.FirstLogDate = DateOf(t.line);
  t.LatestDate = t.FirstLogDate;
  t.PreviousDate = t.FirstLogDate;

  if (t.FirstLogDate == today) {
    // The import pass reads what the export pass read: if it finds
    // something else, the log was changed in between.
    if (!t.ExportPass) FailAsChanged(t);
    if (t.program.discardTempLog) t.program.discardTempLog();
    t.OnlyToday = true;
    return;
  }

  if (t.ExportPass) {
    WriteSeparator(t);
    WriteRunHeader(t, t.FirstLogDate);
    t.ProgressNumber = 2;
  }

  // The lines as views into the reader's buffer; t.line keeps the last
  // dated one (today's first when the loop stops there).
  std::string_view line;
  int32_t round = 0;
  do {
    t.ProgressNumber += 1;
    ShowProgress(t);
    t.log.ReadLineView(line, kLineLength);
    ++round;
    const bool isDated = IsDateLine(line);
    if (isDated) {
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
      if (!t.ExportPass) FailAsChanged(t);
      AbandonForRollover(t);
      return;
    }
    char which = 0;
    ConferenceField usual;
    const bool cut = CutUsualLine(line, which, usual);
    if (t.ExportPass && cut) {
      // A line of one direction.
      if (!usual.name.empty() && which == 'e') RecordSummary(t, usual.name, usual.count);
      if (!usual.name.empty() && which == 'i') TallyImport(t, usual.name, usual.count, round);
    } else if (t.ExportPass) {
      const ConferenceFields fields = ExtractBothConferencesBySearch(line);
      if (!fields.exported.name.empty()) RecordSummary(t, fields.exported.name, fields.exported.count);
      if (!fields.imported.name.empty()) TallyImport(t, fields.imported.name, fields.imported.count, round);
    } else {
      const std::string_view phrase = t.DirectionPhrase;
      const ConferenceField field =
          cut ? UsualFieldFor(line, phrase, which, usual) : ExtractConferenceBySearch(line, phrase);
      if (!field.name.empty()) RecordSummary(t, field.name, field.count);
    }
  } while (!SameDate(t.LatestDate, today) && !t.log.Eof());

  if (t.ExportPass) {
    t.exportTodayFound = t.TodayFound;
    t.importTally.rounds = round;
    t.importTally.complete = true;
  } else if (t.TodayFound != t.exportTodayFound) {
    ShowProgressNow(t);
    FailAsChanged(t);
  }
  FinishPass(t);
}

namespace {

// What follows the read loop: the summary, and in the import pass the rest
// of the log and its rewrite.
void FinishPass(TrimLogs& t) {
  Console& con = t.console();
  const std::string_view today = t.program.texts.TodayText;
  ShowProgressNow(t);

  if (t.TodayFound) {
    t.TodayLine = t.line;
    con.SetColour(12);
    ShowStatus(t, "       Found Date: " + std::string(today));
    SortSummaryTable(t);
    if (t.ExportPass) con.Wait(500);
    con.SetColour(13);
    WriteSummaryLines(t);
    if (t.ExportPass) {
      WriteTempLine(t, kExportEndMarker);
      return;
    }
    WriteTempLine(t, kImportEndMarker);
    WriteRunHeader(t, t.PreviousDate);
    WriteSeparator(t);
    WriteTempLine(t, t.TodayLine);
    con.SetColour(11);
    CopyRestOfLog(t);
    RewriteLog(t);
    return;
  }

  // The log holds nothing of today.
  SortSummaryTable(t);
  con.SetColour(13);
  ShowStatus(t, "       Found end of log");
  if (t.ExportPass) con.Wait(500);
  con.SetColour(11);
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
  con.SetColour(11);
  ShowStatus(t, "       Rewriting Current Log");
  con.ClearToEndOfRow();

  // A break from here on is held off until the log is in place: the
  // outcome shown is then the one on the disk.
  platform::IgnoreBreaks();
  platform::ThrowIfBreakRequested();
  // TempLog on the disk, with the log's owner, group and mode, before the
  // rename that drops the old log.
  t.tempLog.Prepare();
  // A program that keeps the log open would go on writing into the old
  // file after the rename.
  if (const std::optional<platform::FileHolder> holder = platform::ProcessKeepingOpen(t.logPath))
    Fail(t, t.program.TrimLogName + " is held open by " + holder->name + " (pid " + std::to_string(holder->pid) +
                "), not trimmed");
  // Lines the relay added since set-up would go with the old log.
  StopIfLogChanged(t);
  // The old log stays open across the rename: what is added to it after
  // the look above, up to a last look after the rename, is carried over.
  const int oldLog = ::open(t.logPath.c_str(), O_RDONLY | O_CLOEXEC);
  t.log.Close();
  try {
    t.tempLog.Commit();
  } catch (...) {
    if (oldLog >= 0) ::close(oldLog);
    throw;
  }
  t.EndLines = t.tempLines;
  CarryOverAddedLines(t, oldLog);
  t.ProgressNumber += t.tempLines;
  con.SetColour(14);
  ShowStatus(t, "Whew! ");
  con.ClearToEndOfRow();
  platform::InstallBreakHandlers();
  con.Wait(500);
}

}  // namespace ctv
