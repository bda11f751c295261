#include "tallier/log_scan.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "common/failure.h"
#include "common/log_grammar.h"
#include "common/name_index.h"
#include "platform/signals.h"
#include "tallier/driver.h"
#include "tallier/history_run.h"
#include "tallier/parallel_scan.h"
#include "tallier/rollover.h"
#include "tallier/tallier.h"

namespace ctv {
namespace {

constexpr std::size_t kNameBound = 18;  // a conference name as counted
static_assert(platform::TextReader::kReadablePast >= kReadablePast && kReadablePast >= NameKey::kMaxSize);
constexpr int kCounterColumn = 28;

}  // namespace

void CaptureImportTime(Tallier& t, std::string_view line) {
  std::string_view time = line.substr(10, 5);
  const bool open = line.size() > 9 && line[9] == '(';
  const bool close = line.size() > 15 && line[15] == ')';
  if (!open && !close) time = t.program.texts.TimeText;
  if (time.size() != 5) {
    t.period.lastImportTime = time;
    return;
  }
  char out[6] = {time[0], time[1], time[2], time[3], time[4], 'a'};
  const int32_t hour = ParseCount(time.substr(0, 2));
  if (hour > 11) out[5] = 'p';
  if (hour > 12) {
    const int32_t h = hour - 12;  // at most 99 - 12
    out[0] = static_cast<char>('0' + h / 10);
    out[1] = static_cast<char>('0' + h % 10);
  }
  t.period.lastImportTime = std::string_view(out, sizeof out);
}

namespace {

// `today`: the line's date is today's.
[[gnu::always_inline]] inline void CountConferenceLine(Tallier& t, const ConferenceField& field, bool today) {
  std::string_view name = field.name.substr(0, kNameBound);
  if (name.empty()) return;
  const int place = RecordConference(t.conferences, name, field.count, today);
  t.history.live[HistorySide(t.pass.direction)].Count(place, field.count);
  if (today && t.pass.direction == Direction::kImport) t.period.lastImportDate = t.period.currentDate.view();
}

// The import lines of a log that is the import log too, counted during the
// export pass; a count that would fail here makes the import pass read
// the log itself, so that it fails there as it would have.
[[gnu::always_inline]] inline void CountImportAhead(Tallier& t, const ConferenceField& field, bool today) {
  std::string_view name = field.name.substr(0, kNameBound);
  if (name.empty()) return;
  try {
    t.history.live[1].Count(RecordConference(t.ahead.table, name, field.count, today), field.count);
  } catch (const RunError&) {
    t.ahead.valid = false;
  }
  if (today) t.ahead.todayImport = true;
}

// Opens the log again at its first line and passes over `lines` lines.
void ReopenLog(Tallier& t, const std::string& hostLog, long long lines) {
  if (int err = t.log.Open(hostLog)) throw RunError(err);
  std::string skipped;
  skipped.reserve(kLogLineBound + 1);
  for (long long i = 0; i < lines && t.log.ReadLine(skipped, kLogLineBound); ++i) {
  }
}

// The rollover line has been met (`linesRead` lines read, it included):
// the rollover, and the log open again for the scan. True when the log was
// replaced and the scan starts over at its first line; false when the
// counts go on into the new month after the rollover line.
bool FollowRollover(Tallier& t, const std::string& line, long long linesRead) {
  t.period.startDate = DateOf(line);
  t.period.currentDate = t.period.startDate.view();
  // The file system that holds the log, wherever its drive letter points.
  const std::optional<std::string> logPath = t.HostPath(t.pass.LogPath);
  const int64_t free = logPath ? t.host().FreeSpaceAt(*logPath) : -1;
  if (free < kRolloverMinFree) {
    const int32_t shown = free > INT32_MAX ? INT32_MAX : static_cast<int32_t>(free);
    AppendErrorEntry(t.program, "Drive space of " + std::to_string(t.pass.LogDrive.get()) + " = " +
                                    FormatWithSeparators(shown) + ", log not archived");
    return false;
  }
  // The rollover's copy of the new month moves the counter on.
  const int32_t counterBefore = t.period.lineCounter;
  switch (RollOverLog(t, line)) {
    case RolloverEnd::kReplaced:
      t.history.live[HistorySide(t.pass.direction)].NewLog();
      ReopenLog(t, *logPath, 0);
      ShowPassStatus(t);
      if (t.pass.direction == Direction::kExport) ClearConferenceTable(t.conferences);
      ClearConferenceCounts(t.conferences);
      t.period.lineCounter = 0;
      return true;
    case RolloverEnd::kLeftWhole:
      ReopenLog(t, *logPath, linesRead);
      t.period.lineCounter = counterBefore;
      break;
    case RolloverEnd::kNotStarted:
      break;
  }
  ShowPassStatus(t);
  return false;
}

// Places a failure that ends the run while the log's lines are read or
// counted (a read error, a count beyond 32 bits) in the exit report: the
// log and the line. A read error of the log also gets an error log entry
// of its own: the bulletins would tell only part of the log, so the run
// ends rather than go on with what was read. Failures of the rollover's
// own steps (its work file, the archive, the bulletins it reads) lie in no
// line of the log.
void PlaceFailure(Tallier& t, bool readError, bool rollingOver) {
  if (!t.log.IsOpen() || (rollingOver && !readError)) return;
  const long long line = t.log.LinesRead() + (readError ? 1 : 0);
  t.program.failurePlace = {t.pass.LogPath.str(), line};
  if (!readError) return;
  try {
    AppendErrorEntry(t.program, "Unable to read " + t.pass.LogPath + " at line " + std::to_string(line));
  } catch (const RunError&) {
    // The read error stays the reason the run ends.
  }
}

// Runs a step of the scan, placing a failure that ends the run there
// (PlaceFailure; `rollingOver`: the step is the rollover's).
template <typename Step>
auto PlacingFailures(Tallier& t, bool rollingOver, const Step& step) -> decltype(step()) {
  try {
    return step();
  } catch (const RunError& e) {
    if (e.number() != kOrderlyStop && e.number() != kUserBreak)
      PlaceFailure(t, e.number() == kDiskReadError, rollingOver);
    throw;
  } catch (...) {
    PlaceFailure(t, false, rollingOver);
    throw;
  }
}

// What ended ScanLines.
enum class ScanStop { kEndOfLog, kRolloverLine };

void BeginScan(Tallier& t);
ScanStop ScanLines(Tallier& t, std::string& rolloverLine);
void EndScan(Tallier& t);

}  // namespace

bool HasStartingDate(std::string_view line) {
  return (line.size() >= 3 && line[2] == '-') || (line.size() >= 6 && line[5] == '-');
}

bool IsRolloverLine(const Tallier& t, std::string_view line) {
  return IsDateLine(line) && MonthOf(line) != MonthOf(t.period.startDate) &&
         MonthOf(line) == MonthOf(t.program.texts.TodayText);
}

bool TakeImportAhead(Tallier& t) {
  ImportAhead& ahead = t.ahead;
  if (!ahead.valid) return false;
  ahead.valid = false;
  ConferenceTable& table = t.conferences;
  const ConferenceTable& lines = ahead.table;
  t.console().SetColour(kYellow);
  for (int i = 0; i < lines.entryCount; ++i) {
    const ConferenceEntry& e = lines.entries[static_cast<std::size_t>(i)];
    ConferenceEntry& to = table.entries[static_cast<std::size_t>(PlaceOfConference(table, e.name.view()))];
    to.periodCount = e.periodCount;
    to.todayCount = e.todayCount;
  }
  table.periodSum = lines.periodSum;
  table.todaySum = lines.todaySum;
  if (ahead.todayImport) t.period.lastImportDate = t.program.texts.TodayText.view();
  // The screen as the scan of the same lines leaves it.
  ShowLineCounter(t);
  t.console().GotoXY(kCounterColumn, t.program.StatusRow);
  t.console().Write("Whew! ");
  t.console().Wait(500);
  ahead.taken = true;
  return true;
}

void ShowLineCounter(Tallier& t) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, t.period.lineCounter.get());
  (void)ec;  // 16 bytes hold every 32-bit number
  t.console().GotoXY(kCounterColumn, t.program.StatusRow);
  t.console().Write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void ScanLog(Tallier& t) {
  PlacingFailures(t, false, [&] { BeginScan(t); });
  // A large log on several processors; on any doubt, in order.
  const bool counted = PlacingFailures(t, false, [&] { return ScanInParallel(t); });
  std::string rolloverLine;
  while (!counted && PlacingFailures(t, false, [&] { return ScanLines(t, rolloverLine); }) == ScanStop::kRolloverLine) {
    const long long linesRead = t.log.LinesRead();
    const bool rewritten = PlacingFailures(t, true, [&] { return FollowRollover(t, rolloverLine, linesRead); });
    if (!rewritten && t.log.Eof()) break;
  }
  PlacingFailures(t, false, [&] { EndScan(t); });
}

namespace {

// The first line, or the one after a leading separator, which must carry
// the period's starting date.
void BeginScan(Tallier& t) {
  platform::TextReader& log = t.log;
  t.console().SetColour(kYellow);
  std::string line;
  line.reserve(kLogLineBound + 1);
  log.ReadLine(line, kLogLineBound);
  if (IsSeparatorLine(line) && !log.Eof()) log.ReadLine(line, kLogLineBound);
  if (!HasStartingDate(line)) {
    log.Close();
    Terminate(t.program, "Error in " + t.pass.LogPath + ", starting date not found");
  }
  t.period.startDate = DateOf(line);
  t.period.currentDate = t.period.startDate.view();

  t.ahead.valid = t.ahead.wanted;
  if (t.ahead.valid) {
    ClearConferenceTable(t.ahead.table);
    t.ahead.todayImport = false;
  }
  HistoryScanStarts(t, line);
  t.period.lineCounter = 0;
}

// The LFs among the 64 bytes at `p`, as bits.
inline uint64_t LineEnds(const char* p) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const auto ends = [&](int at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))));
  };
  return ends(0) | ends(16) << 16 | ends(32) << 32 | ends(48) << 48;
#else
  uint64_t found = 0;
  for (int i = 0; i < 64; ++i) found |= static_cast<uint64_t>(p[i] == '\n') << i;
  return found;
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
#define CTV_SCAN_AVX2 1
// LineEnds for a processor with AVX2: two 32-byte tests.
[[gnu::target("avx2")]] inline uint64_t LineEndsAvx2(const char* p) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const auto lowEnds = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf)));
  const auto highEnds = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)));
  return lowEnds | static_cast<uint64_t>(highEnds) << 32;
}
#endif

// A usual conference line (CutUsualReadableLine) that lies in the reader's
// buffer, kReadablePast more bytes readable past it, counted as CountLine
// counts it: true. False, nothing done, for any other line.
[[gnu::always_inline]] inline bool CountUsualLine(Tallier& t, std::string_view line, bool today) {
  if (IsDateLine(line)) return false;
  char which = 0;
  ConferenceField field;
  if (!CutUsualReadableLine(line, which, field)) return false;
  const std::size_t size = field.name.size() < kNameBound ? field.name.size() : kNameBound;
  if (size == 0) return true;  // an empty name counts nothing
  const std::string_view name = field.name.substr(0, size);
  const NameKey key = NameKey::OfReadable(name.data(), size);
  // Ahead, the line's export phrase counts in the pass's table, as its
  // import phrase does ahead; else the phrase of the pass's direction.
  const char mine = t.ahead.valid || t.pass.direction == Direction::kExport ? 'e' : 'i';
  if (which == mine) {
    // As CountConferenceLine counts it.
    const int place = RecordConference(t.conferences, name, key, field.count, today);
    t.history.live[HistorySide(t.pass.direction)].Count(place, field.count);
    if (today && t.pass.direction == Direction::kImport) t.period.lastImportDate = t.period.currentDate.view();
  } else if (t.ahead.valid && which == 'i') {
    // As CountImportAhead counts it.
    try {
      t.history.live[1].Count(RecordConference(t.ahead.table, name, key, field.count, today), field.count);
    } catch (const RunError&) {
      t.ahead.valid = false;
    }
    if (today) t.ahead.todayImport = true;
  }
  return true;
}

// A line of any shape. True when it is the rollover line, which it leaves
// in `rolloverLine`; `today` follows the line's date.
bool CountLine(Tallier& t, std::string_view view, bool& today, std::string& rolloverLine) {
  // Only a date line can be the rollover line or a run of today.
  const bool dated = IsDateLine(view);
  if (dated) {
    t.period.currentDate = DateOf(view);
    t.history.live[0].DateLine(view);
    t.history.live[1].DateLine(view);
  }

  if (dated && IsRolloverLine(t, view)) {
    HistoryAtRollover(t);
    t.ahead.valid = false;
    ShowLineCounter(t);
    rolloverLine.assign(view);
    return true;
  }
  if (dated && IsTodaysImportRun(view, t.program.texts.TodayText)) CaptureImportTime(t, view);
  today = SameDate(t.period.currentDate, t.program.texts.TodayText);
  if (t.ahead.valid) {
    // The export pass of a log that is the import log too: both
    // directions of the line at once.
    const ConferenceFields fields = ExtractBothConferences(view);
    CountConferenceLine(t, fields.exported, today);
    if (t.ahead.valid) CountImportAhead(t, fields.imported, today);
  } else {
    CountConferenceLine(t, ExtractConference(view, TextsOf(t.pass.direction).phrase), today);
  }
  return false;
}

// Counts the log's lines up to its end or up to a rollover line, which it
// leaves in `rolloverLine`. The lines that the reader's buffer holds whole
// are cut there, their LFs found 64 bytes at a time; a line that crosses a
// refill is read by ReadLineView.
template <uint64_t (*Ends)(const char*)>
[[gnu::always_inline]] inline ScanStop ScanLinesWith(Tallier& t, std::string& rolloverLine) {
  Console& con = t.console();
  platform::TextReader& log = t.log;
  bool today = SameDate(t.period.currentDate, t.program.texts.TodayText);
  const auto nextLine = [&] {
    t.period.lineCounter += 1;
    // The counter reaches the screen when a refresh is due, and whenever
    // the loop hands over to something that writes there.
    if ((t.period.lineCounter.get() & 0xFF) == 0 && con.RefreshDue()) ShowLineCounter(t);
  };
  for (;;) {
    const std::string_view lines = log.BufferedLines();
    if (lines.empty()) {
      // The lines as views into the reader's buffer (or its copy).
      std::string_view view;
      nextLine();
      log.ReadLineView(view, kLogLineBound);  // empty at the end
      if (CountLine(t, view, today, rolloverLine)) return ScanStop::kRolloverLine;
      if (log.Eof()) return ScanStop::kEndOfLog;
      continue;
    }
    const char* const base = lines.data();
    const std::size_t size = lines.size();
    std::size_t start = 0;
    for (std::size_t block = 0; block < size; block += 64) {
      uint64_t ends = Ends(base + block);
      if (size - block < 64) ends &= (uint64_t{1} << (size - block)) - 1;
      if (ends == 0) continue;
      // A break is noticed before the block's first line is read.
      platform::ThrowIfBreakRequested();
      for (; ends != 0; ends &= ends - 1) {
        const std::size_t lf = block + static_cast<std::size_t>(__builtin_ctzll(ends));
        nextLine();
        // As ReadLineView cuts it.
        const std::size_t length = lf - start;
        // A CR before the LF is left out of a line kept whole (length 1 to 200).
        const std::size_t kept =
            length - 1 < kLogLineBound ? length - (base[lf - 1] == '\r') : std::min(length, kLogLineBound);
        log.TakeLine(length + 1);
        const std::string_view view(base + start, kept);
        start = lf + 1;
        if (!CountUsualLine(t, view, today) && CountLine(t, view, today, rolloverLine)) return ScanStop::kRolloverLine;
      }
    }
    // The buffer's lines end with its last LF: the scan is past them all.
    if (log.Eof()) return ScanStop::kEndOfLog;
  }
}

[[gnu::noinline]] ScanStop ScanLinesPortable(Tallier& t, std::string& rolloverLine) {
  return ScanLinesWith<LineEnds>(t, rolloverLine);
}

#if defined(CTV_SCAN_AVX2)
[[gnu::noinline, gnu::target("avx2")]] ScanStop ScanLinesAvx2(Tallier& t, std::string& rolloverLine) {
  return ScanLinesWith<LineEndsAvx2>(t, rolloverLine);
}
#endif

// The scan built for every machine, or where the processor has AVX2 (and
// the run's tuning allows it) its build for AVX2.
ScanStop ScanLines(Tallier& t, std::string& rolloverLine) {
#if defined(CTV_SCAN_AVX2)
  if (!t.scan.portable && __builtin_cpu_supports("avx2")) return ScanLinesAvx2(t, rolloverLine);
#endif
  return ScanLinesPortable(t, rolloverLine);
}

void EndScan(Tallier& t) {
  Console& con = t.console();
  t.ahead.bytesRead = t.log.BytesTaken();
  HistoryScanEnds(t);
  ShowLineCounter(t);
  con.GotoXY(kCounterColumn, t.program.StatusRow);
  con.Write("Whew! ");
  t.log.Close();
  con.Wait(500);
}

}  // namespace
}  // namespace ctv
