// One pass's reading of its log: the current period, today's lines and the
// time of today's last import run, counted into the conference table; the
// month rollover is started from here.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bounded_text.h"
#include "common/ranged.h"
#include "tallier/conferences.h"

namespace ctv {

struct Tallier;

struct PeriodState {
  BoundedText<8> startDate;        // opens the period
  BoundedText<8> currentDate;      // the most recent date line
  BoundedText<8> lastImportDate;   // import pass: the date of today's counted lines
  BoundedText<12> lastImportTime;  // today's last import run, hh:mm + a/p
  Int32 lineCounter;               // progress counter of the current stretch
};

// When the export and the import log are one file, the export pass's scan
// also counts the import lines, into a table of their own, so that the
// import pass need not read the file again. `valid` holds only while
// nothing happened that could make the import pass's own reading differ:
// no rollover line, no count beyond 32 bits.
struct ImportAhead {
  bool wanted = false;  // set by the run driver for the export pass
  bool valid = false;
  ConferenceTable table;     // the import lines' names in order, with their counts
  bool todayImport = false;  // a line of today's imports was counted
  long long bytesRead = -1;  // of the log, when the scan met its end
  bool taken = false;        // the import pass took these counts
};

// How the lines are scanned; set otherwise by tests only.
struct LineScanTuning {
  bool portable = false;  // the build for every machine even where the processor has AVX2
};

// A rollover needs this many bytes free on the file system of the log.
constexpr int64_t kRolloverMinFree = 1000000;

// The log's first date line (after an optional separator) may carry only
// one of its two dashes.
bool HasStartingDate(std::string_view line);
// The first date line of today's month in a log whose period
// (t.period.startDate) began in another month.
bool IsRolloverLine(const Tallier& t, std::string_view line);

// Reads the log that t.log holds open to its end, and closes it.
void ScanLog(Tallier& t);

// The import pass from what the export pass counted ahead: the names
// joined to the table as the pass would join them, the counts, the screen
// as the scan leaves it. False (nothing done) when the import pass must
// read the log itself: nothing valid counted ahead.
bool TakeImportAhead(Tallier& t);

// Takes the time of a run line of today's import, as hh:mm + "a" / "p",
// into t.period.lastImportTime. A line without its parenthesised time
// gives the run's own time.
void CaptureImportTime(Tallier& t, std::string_view line);

// Writes lineCounter at column 28 of the status row, without building a
// string.
void ShowLineCounter(Tallier& t);

}  // namespace ctv
