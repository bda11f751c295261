/*
 * Checks the conference table through its public calls: lines are recorded, the table is sorted or
 * cleared, and then names, counts, totals and texts are compared. Several tests also read or set
 * the entries directly, by 0-based place, while the two count formatters take 1-based entry
 * numbers. Expected failures go through ErrorOf, where 0 stands for a call that raised no run-time
 * error. The order of the recorded lines matters in many tests, because each line is checked
 * against the running sums left by those before it.
 */
#include "tallier/conferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/run_error.h"
#include "testing/tallier_support.h"

namespace ctv {
namespace {

// Reads just the entries in use, in table order, so one comparison checks the names, their order
// and their number.
std::vector<std::string> Names(const ConferenceTable& table) {
  std::vector<std::string> names;
  for (int i = 0; i < table.entryCount; ++i) names.push_back(table.entries[i].name.str());
  return names;
}

// The two largest positive cases and the smallest number pass 12 characters and lose their last
// digits. The smallest is written as a subtraction because 2147483648 does not fit an int.
TEST(FormatWithSeparatorsTest, GroupsOfThreeCutToTwelve) {
  struct Case {
    int32_t number;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {100000, "100,000"},
      {1234567, "1,234,567"},
      {1234567890, "1,234,567,89"},
      {2147483647, "2,147,483,64"},
      {-5, "-5"},
      {-123, "-123"},
      {-1234, "-1,234"},
      {-123456, "-123,456"},
      {-2147483647 - 1, "-2,147,483,6"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatWithSeparators(c.number), c.text) << c.number;
}

// The two spellings have equal sort keys but remain separate entries. "General" was recorded
// second and ends up first, so the sort does not keep the order of arrival among equal keys.
TEST(ConferenceTableTest, NamesDifferingInCaseAreTwoEntriesSortedSideBySide) {
  ConferenceTable table;
  RecordConference(table, "GENERAL", "4", false);
  RecordConference(table, "Zeta", "1", false);
  RecordConference(table, "General", "2", true);
  ASSERT_EQ(table.entryCount, 3);
  SortConferenceTable(table);
  // Equal keys end in the order that the table's quicksort gives.
  EXPECT_EQ(Names(table), (std::vector<std::string>{"General", "GENERAL", "Zeta"}));
  // Counts must travel with their names: the 2 of "General" was recorded at place 1 and is now at
  // place 0.
  EXPECT_EQ(table.entries[0].periodCount, 2);
  EXPECT_EQ(table.entries[0].todayCount, 2);
  EXPECT_EQ(table.entries[1].periodCount, 4);

  // After the sort a known name still finds its own entry.
  RecordConference(table, "GENERAL", "10", true);
  RecordConference(table, "Zeta", "1", false);
  EXPECT_EQ(table.entryCount, 3);
  // The period count is 4 + 10, while today holds just the 10, since the first line was not of
  // today.
  EXPECT_EQ(table.entries[1].periodCount, 14);
  EXPECT_EQ(table.entries[1].todayCount, 10);
  EXPECT_EQ(table.entries[2].periodCount, 2);
}

// A text that is no number, such as "12a", counts as 0 yet still makes an entry. Signs and leading
// spaces are accepted, and a count may fall below zero: 3 - 5 leaves GONE at -2.
TEST(ConferenceTableTest, CountTexts) {
  ConferenceTable table;
  RecordConference(table, "BAD", "12a", true);
  RecordConference(table, "DOWN", "7", true);
  RecordConference(table, "DOWN", "-5", true);
  RecordConference(table, "GONE", "3", true);
  RecordConference(table, "GONE", "-5", true);
  RecordConference(table, "SPACED", "  +4", false);
  ASSERT_EQ(table.entryCount, 4);
  EXPECT_EQ(table.entries[0].name, "BAD");
  EXPECT_EQ(table.entries[0].periodCount, 0);
  EXPECT_EQ(table.entries[0].todayCount, 0);
  EXPECT_EQ(table.entries[1].periodCount, 2);
  EXPECT_EQ(table.entries[2].todayCount, -2);
  EXPECT_EQ(table.entries[3].periodCount, 4);

  const TodayTotals today = ComputeTodayTotals(table);
  EXPECT_EQ(today.todayTotal, 2);  // GONE, at -2, does not count
  EXPECT_EQ(today.activeConferences, 1);
  const PeriodTotal period = ComputePeriodTotal(table);
  EXPECT_EQ(period.periodTotal, 4);  // 0 + 2 - 2 + 4
  EXPECT_EQ(period.text, "4");
}

// Letters compare without regard to case, a shorter name goes before a longer one that starts with
// it, and digits precede letters. "_X" after "Z-NET" fits folding to upper case: in ASCII "_" is
// 95, above "Z" at 90 but below "z" at 122.
TEST(ConferenceTableTest, SortOrder) {
  struct Case {
    std::vector<std::string> in, out;
  } cases[] = {
      {{"B", "a", "C"}, {"a", "B", "C"}},
      {{"AB", "A"}, {"A", "AB"}},
      {{"Z-NET", "GENERAL", "_X", "9"}, {"9", "GENERAL", "Z-NET", "_X"}},
  };
  for (const Case& c : cases) {
    ConferenceTable table;
    for (const std::string& n : c.in) RecordConference(table, n, "1", false);
    SortConferenceTable(table);
    EXPECT_EQ(Names(table), c.out);
  }
}

TEST(ConferenceTableTest, TotalsOfATableWithNothingToday) {
  ConferenceTable table;
  RecordConference(table, "A", "5", false);
  RecordConference(table, "B", "1500", false);
  const TodayTotals today = ComputeTodayTotals(table);
  EXPECT_EQ(today.todayTotal, 0);
  EXPECT_EQ(today.todayText, "0");
  EXPECT_EQ(today.activeConferences, 0);
  EXPECT_EQ(today.activeText, "0");
  const PeriodTotal period = ComputePeriodTotal(table);
  EXPECT_EQ(period.periodTotal, 1505);
  EXPECT_EQ(period.text, "1,505");
  // Entry 2 is "B", which stands at place 1 of the vector.
  EXPECT_EQ(FormatPeriodCount(table, 2), "1,500");
  EXPECT_EQ(FormatTodayCount(table, 2), "0");
}

// Clearing the counts between two passes keeps the sorted names, so "A" is found again at place 0
// and starts from 0, giving 1 and not 3. "B" stays listed with zero counts, and the new name "C"
// is appended behind the sorted ones.
TEST(ConferenceTableTest, ImportPassKeepsTheExportNames) {
  ConferenceTable table;
  RecordConference(table, "B", "3", true);
  RecordConference(table, "A", "2", true);
  SortConferenceTable(table);
  ClearConferenceCounts(table);
  RecordConference(table, "C", "4", true);
  RecordConference(table, "A", "1", false);
  EXPECT_EQ(Names(table), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(table.entries[0].periodCount, 1);
  EXPECT_EQ(table.entries[1].periodCount, 0);
  EXPECT_EQ(table.entries[1].todayCount, 0);
  EXPECT_EQ(table.entries[2].todayCount, 4);

  ClearConferenceTable(table);
  EXPECT_EQ(table.entryCount, 0);
  // Walks the whole vector, not just the entries in use, since a later name takes over a slot as
  // it stands.
  for (const ConferenceEntry& e : table.entries) {
    EXPECT_TRUE(e.name.empty());
    EXPECT_EQ(e.periodCount, 0);
    EXPECT_EQ(e.todayCount, 0);
  }
  // "C" stood at place 2 before the clearing; coming first now shows that no old place is still in
  // use.
  RecordConference(table, "C", "1", false);
  EXPECT_EQ(Names(table), (std::vector<std::string>{"C"}));
}

// The entries are filled by hand, so the index knows neither name. The lookup must still find "B"
// at place 1 instead of appending a second "B", and "C" must go behind both.
TEST(ConferenceTableTest, EntriesSetWithoutTheIndexAreStillFound) {
  ConferenceTable table;
  table.entries[0].name = "A";
  table.entries[1].name = "B";
  table.entryCount = 2;
  RecordConference(table, "B", "5", false);
  RecordConference(table, "C", "1", false);
  EXPECT_EQ(Names(table), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(table.entries[1].periodCount, 5);
}

// A table grows past the entries it starts with; every name keeps an
// entry of its own and its counts.
TEST(ConferenceTableTest, GrownTableKeepsEveryEntryApart) {
  ConferenceTable table;
  constexpr int kNames = 3 * ConferenceTable::kInitialEntries;
  // The first round adds 3003 names and the second must find each of them again. Only the second
  // is of today, hence a period count of 2 and a today count of 1.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kNames; ++i) RecordConference(table, "CONF" + std::to_string(i), "1", round == 1);
  ASSERT_EQ(table.entryCount, kNames);
  for (int i = 0; i < kNames; ++i) {
    EXPECT_EQ(table.entries[i].name.str(), "CONF" + std::to_string(i));
    EXPECT_EQ(table.entries[i].periodCount, 2);
    EXPECT_EQ(table.entries[i].todayCount, 1);
  }
  EXPECT_EQ(ErrorOf([&] { RecordConference(table, "ONE MORE", "1", false); }), 0);
  EXPECT_EQ(table.entryCount, kNames + 1);
  // 3003 names at 2 each and one more at 1 make 6007. The extra name was not recorded for today,
  // so it is not active.
  EXPECT_EQ(ComputePeriodTotal(table).periodTotal, 2 * kNames + 1);
  EXPECT_EQ(ComputeTodayTotals(table).activeConferences, kNames);
  EXPECT_EQ(FormatPeriodCount(table, kNames + 1), "1");
}

// The line whose count takes a total beyond 32 bits is the one that fails,
// while the log is read; a table that holds such totals all the same still
// fails when its totals are computed.
TEST(ConferenceTableTest, RangeErrors) {
  ConferenceTable table;
  RecordConference(table, "A", "2000000000", true);
  // The sum would be 4000000000. The entry for "B" is made before the count is checked, so it
  // stays in the table with zero counts, and the sums stay at 2000000000.
  EXPECT_EQ(ErrorOf([&] { RecordConference(table, "B", "2000000000", false); }), kRangeCheckError);
  // Lands exactly on 2147483647, the largest total allowed, so the next count of 1 must fail.
  EXPECT_EQ(ErrorOf([&] { RecordConference(table, "B", "147483647", true); }), 0);
  EXPECT_EQ(ErrorOf([&] { RecordConference(table, "C", "1", true); }), kRangeCheckError);
  EXPECT_EQ(ComputePeriodTotal(table).periodTotal, 2147483647);
  EXPECT_EQ(ComputeTodayTotals(table).todayTotal, 2147483647);
  // Set past the running sums, which still say 2147483647; the computed totals see 4000000000.
  table.entries[1].periodCount = table.entries[1].todayCount = 2000000000;
  EXPECT_EQ(ErrorOf([&] { ComputePeriodTotal(table); }), kRangeCheckError);
  EXPECT_EQ(ErrorOf([&] { ComputeTodayTotals(table); }), kRangeCheckError);
  EXPECT_EQ(ErrorOf([&] { RecordConference(table, "A", "200000000", false); }), kRangeCheckError);
  // The table still has its 1001 entries, of which three are in use. Numbers 0 and 1002 lie
  // outside it, while 1001 is an unused entry that can be read.
  EXPECT_EQ(ErrorOf([&] { FormatPeriodCount(table, 1002); }), kRangeCheckError);
  EXPECT_EQ(ErrorOf([&] { FormatTodayCount(table, 0); }), kRangeCheckError);
  EXPECT_EQ(FormatTodayCount(table, 1001), "0");
}

// Counts below zero bring a total back within bounds; only the total must
// fit, not each sum on the way through the sorted table. The today total
// leaves out the conferences at or below 0.
TEST(ConferenceTableTest, TotalsOfCountsOfEitherSign) {
  // In order of arrival the period sum runs 2000000000, 0, 2000000000, 2000000001. After the sort
  // "B" comes before "C", so adding in table order passes through 4000000000 on the way to the
  // same total.
  ConferenceTable table;
  RecordConference(table, "A", "2000000000", true);
  RecordConference(table, "C", "-2000000000", true);
  RecordConference(table, "B", "2000000000", false);
  RecordConference(table, "C", "1", true);
  SortConferenceTable(table);
  EXPECT_EQ(ComputePeriodTotal(table).periodTotal, 2000000001);
  EXPECT_EQ(ComputeTodayTotals(table).todayTotal, 2000000000);

  ConferenceTable today;
  // The -100 leaves room in the period sum, so that the failure further down comes from the today
  // sum alone.
  RecordConference(today, "Z", "-100", false);
  RecordConference(today, "X", "5", true);
  RecordConference(today, "X", "-10", true);
  RecordConference(today, "Y", "2147483647", true);
  EXPECT_EQ(ErrorOf([&] { RecordConference(today, "X", "5", true); }), 0);  // X at 0: no part of the total
  EXPECT_EQ(ComputeTodayTotals(today).todayTotal, 2147483647);
  // X rises from 0 to 1 and joins the today total, taking it to 2147483648; the period sum would
  // be just 2147483548.
  EXPECT_EQ(ErrorOf([&] { RecordConference(today, "X", "1", true); }), kRangeCheckError);
  ClearConferenceCounts(today);
  // Succeeds only if the clearing also reset the running sums and the count of "Y".
  EXPECT_EQ(ErrorOf([&] { RecordConference(today, "Y", "2147483647", true); }), 0);
}

}  // namespace
}  // namespace ctv
