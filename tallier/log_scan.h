// One pass's reading of its log: the current period, today's lines and the
// time of today's last import run, counted into the conference table; the
// month rollover is started from here.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bounded_text.h"
#include "common/ranged.h"

namespace ctv {

struct Tallier;

struct PeriodState {
  BoundedText<8> startDate;        // opens the period
  BoundedText<8> currentDate;      // the most recent date line
  BoundedText<8> lastImportDate;   // import pass: the date of today's counted lines
  BoundedText<12> lastImportTime;  // today's last import run, hh:mm + a/p
  Int32 lineCounter;               // progress counter of the current stretch
};

// A rollover needs this many bytes free on the file system of the log.
constexpr int64_t kRolloverMinFree = 1000000;

// The log's first date line (after an optional separator) may carry only
// one of its two dashes.
bool HasStartingDate(std::string_view line);
// The first date line of today's month in a log whose period
// (t.period.startDate) began in another month.
bool IsRolloverLine(const Tallier& t, std::string_view line);

// Reads the log that t.log holds open to its end (or the table's limit),
// and closes it.
void ScanLog(Tallier& t);

// Writes lineCounter at column 28 of the status row, without building a
// string.
void ShowLineCounter(Tallier& t);

}  // namespace ctv
