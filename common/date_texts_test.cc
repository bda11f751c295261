/*
 * Compares the texts that MakeDateTimeTexts builds from hand-filled clock readings with literal
 * values.
 */
#include "common/date_texts.h"

#include <gtest/gtest.h>

namespace ctv {
namespace {

// The rows sit around the turns of the 12-hour form: after midnight, before and at noon, the first
// afternoon hour and the day's last minute. The years 2000 and 2001 check that a two-digit year
// keeps its zero.
TEST(DateTexts, ClockTable) {
  struct Case {
    int y, mo, d, h, mi;
    const char* today;
    const char* time;
  } cases[] = {
      {1995, 3, 7, 0, 5, "03-07-95", "00:05a"},     {1995, 3, 7, 9, 7, "03-07-95", "09:07a"},
      {1999, 12, 31, 11, 59, "12-31-99", "11:59a"}, {2000, 1, 1, 12, 0, "01-01-00", "12:00p"},
      {2000, 1, 1, 12, 30, "01-01-00", "12:30p"},   {2001, 12, 25, 13, 5, "12-25-01", "01:05p"},
      {2001, 12, 25, 23, 59, "12-25-01", "11:59p"},
  };
  for (const Case& c : cases) {
    platform::LocalTime now{c.y, c.mo, c.d, 2, c.h, c.mi};
    DateTimeTexts t = MakeDateTimeTexts(now);
    EXPECT_EQ(t.TodayText.str(), c.today);
    EXPECT_EQ(t.TimeText.str(), c.time);
  }
}

TEST(DateTexts, DayNames) {
  const char* names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  for (int wd = 0; wd < 7; ++wd) {
    platform::LocalTime now{1995, 3, 7, wd, 9, 7};
    EXPECT_EQ(MakeDateTimeTexts(now).DayNameText.str(), names[wd]);
  }
}

}  // namespace
}  // namespace ctv
