/*
 * Checks day and month steps over the awkward boundaries, and that malformed or impossible dates
 * are refused.
 */
#include "tallystat/dates.h"

#include <gtest/gtest.h>

namespace ctv {
namespace {

TEST(Dates, CountsAcrossMonthsYearsAndLeapDays) {
  EXPECT_EQ(DayText(AddDays(*ParseDay("2000-02-28"), 1)), "2000-02-29");
  // 1900 divides by 100 but not by 400, so unlike 2000 it has no 29 February.
  EXPECT_EQ(DayText(AddDays(*ParseDay("1900-02-28"), 1)), "1900-03-01");
  EXPECT_EQ(DayText(AddDays(*ParseDay("2000-01-01"), -1)), "1999-12-31");
  EXPECT_EQ(DayText(AddDays(*ParseDay("1995-03-07"), -89)), "1994-12-08");
  EXPECT_EQ(MonthText(AddMonths(*ParseDay("1995-03-07"), -11)), "1994-04");
  EXPECT_EQ(MonthText(AddMonths(*ParseDay("1999-12-31"), 1)), "2000-01");
  EXPECT_FALSE(ParseDay("1995-02-29"));
  EXPECT_FALSE(ParseDay("1995-2-28"));
  EXPECT_FALSE(ParseMonth("1995-13"));
}

}  // namespace
}  // namespace ctv
