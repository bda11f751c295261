// Calendar days as the history database writes them, "YYYY-MM-DD", and
// months, "YYYY-MM": reading, writing and counting days.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/date_texts.h"

namespace ctv {

struct CivilDay {
  int year = 1970, month = 1, day = 1;
};

// "YYYY-MM-DD" of a real calendar day; nullopt otherwise.
std::optional<CivilDay> ParseDay(std::string_view text);
// "YYYY-MM": the month's first day; nullopt when it is no month.
std::optional<CivilDay> ParseMonth(std::string_view text);
std::string DayText(const CivilDay& d);
std::string MonthText(const CivilDay& d);
// The day `days` later (earlier when negative).
CivilDay AddDays(const CivilDay& d, long days);
// The first day of the month `months` later (earlier when negative).
CivilDay AddMonths(const CivilDay& d, int months);
CivilDay LastDayOfMonth(const CivilDay& d);

}  // namespace ctv
