/*
 * Formats a clock reading into the texts of a run and gives the month lengths by which FullDay
 * checks a date.
 */
#include "common/date_texts.h"

#include <string>

namespace ctv {
namespace {

std::string TwoDigits(int n) {
  std::string s = std::to_string(n);
  if (s.size() == 1) s.insert(s.begin(), '0');
  return s;
}

const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

}  // namespace

DateTimeTexts MakeDateTimeTexts(const platform::LocalTime& now) {
  DateTimeTexts t;
  std::string year = std::to_string(now.year);
  t.TodayText = TwoDigits(now.month) + "-" + TwoDigits(now.day) + "-" +
                (year.size() >= 4 ? year.substr(2, 2) : TwoDigits(now.year % 100));
  // A weekday outside 0 to 6 gives an empty name instead of reading past the table.
  t.DayNameText = (now.weekday >= 0 && now.weekday <= 6) ? kDayNames[now.weekday] : "";
  int hour = now.hour;
  const char* suffix = "a";
  if (hour > 11) {
    suffix = "p";
    // 12 stays 12, so noon is 12:00p and 13:05 becomes 01:05p.
    if (hour > 12) hour -= 12;
  }
  t.TimeText = TwoDigits(hour) + ":" + TwoDigits(now.minute) + suffix;
  return t;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month indexes the table unchecked, so a caller must test it first.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace ctv
