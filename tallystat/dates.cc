/*
 * Reads and writes calendar days and steps through them by turning a day into a count from
 * 1970-01-01 and back. AddDays goes through that count, so month ends and leap days need no cases
 * of their own, while AddMonths counts months and gives the first of one. ParseMonth relies on
 * ParseDay for its digit and range checks.
 */
#include "tallystat/dates.h"

#include <cstdio>

namespace ctv {
namespace {

bool Digits(std::string_view text, std::size_t at, std::size_t n, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Days since 1970-01-01 of a civil day, and back (the proleptic Gregorian
// calendar).
long DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day last: 1970-01-01 becomes day 306 of year
  // 1969.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDay CivilFromDays(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  CivilDay c;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
  return c;
}

}  // namespace

std::optional<CivilDay> ParseDay(std::string_view text) {
  CivilDay c;
  // The length is tested first, so that reading positions 4 and 7 stays inside the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text, 0, 4, c.year) ||
      !Digits(text, 5, 2, c.month) || !Digits(text, 8, 2, c.day))
    return std::nullopt;
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > DaysInMonth(c.year, c.month)) return std::nullopt;
  return c;
}

std::optional<CivilDay> ParseMonth(std::string_view text) {
  if (text.size() != 7) return std::nullopt;
  return ParseDay(std::string(text) + "-01");
}

std::string DayText(const CivilDay& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

std::string MonthText(const CivilDay& d) { return DayText(d).substr(0, 7); }

CivilDay AddDays(const CivilDay& d, long days) { return CivilFromDays(DaysFromCivil(d.year, d.month, d.day) + days); }

CivilDay AddMonths(const CivilDay& d, int months) {
  const int index = d.year * 12 + (d.month - 1) + months;
  // Months are numbered from 0 here: 1995-03 less 11 is 23942 - 11 = 23931, which gives year 1994,
  // remainder 3, so April.
  return {index / 12, index % 12 + 1, 1};
}

CivilDay LastDayOfMonth(const CivilDay& d) { return {d.year, d.month, DaysInMonth(d.year, d.month)}; }

}  // namespace ctv
