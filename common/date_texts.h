// The date and time texts that stamp a run, made once at start-up.
#pragma once

#include "common/bounded_text.h"
#include "platform/host.h"

namespace ctv {

struct DateTimeTexts {
  BoundedText<10> TodayText;    // MM-DD-YY
  BoundedText<10> DayNameText;  // "Sunday" ... "Saturday"
  BoundedText<12> TimeText;     // hh:mm + "a" / "p", hours 00 to 11 and 12, 01 to 11
};

DateTimeTexts MakeDateTimeTexts(const platform::LocalTime& now);

// The days of a month (1 to 12) of the Gregorian calendar.
int DaysInMonth(int year, int month);

}  // namespace ctv
