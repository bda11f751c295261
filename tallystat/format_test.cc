/*
 * Checks the helpers that the report formats share: digit grouping, bar lengths, the conversion of
 * names to UTF-8, and the title. The tables pair an input with its expected result, and the title
 * cases start from fixture reports and alter a few fields.
 */
#include "tallystat/format.h"

#include <gtest/gtest.h>

#include "tallystat/format_fixtures.h"

namespace ctv {
namespace {

TEST(FormatTest, NumbersWithSeparators) {
  const struct {
    int64_t n;
    const char* text;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {123456, "123,456"}, {1234567, "1,234,567"}, {-4000, "-4,000"}};
  for (const auto& c : cases) EXPECT_EQ(WithSeparators(c.n), c.text) << c.n;
}

// A largest value of 0 must give 0 cells, so that a report whose counts are all zero never divides
// by it.
TEST(FormatTest, BarCellsRoundHalvesUpAndShowEveryMessage) {
  const struct {
    int64_t value, largest, cells, expected;
  } cases[] = {
      {10, 10, 30, 30}, {5, 10, 30, 15}, {1, 4, 6, 2},  // 1.5 rounds up
      {1, 1000, 30, 1},                                 // 0.03: still one cell
      {0, 10, 30, 0},   {3, 0, 30, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BarCells(c.value, c.largest, c.cells), c.expected) << c.value << "/" << c.largest << " of " << c.cells;
}

TEST(FormatTest, NamesInUtf8) {
  EXPECT_EQ(Utf8Text("GENERAL"), "GENERAL");
  EXPECT_EQ(Utf8Text("CAF\x90"), "CAFÉ");
  // 0x01 and 0x7F are expected as their DOS screen glyphs and not passed through as control codes.
  EXPECT_EQ(Utf8Text("\x01\xCD\x7F"), "☺═⌂");
}

TEST(FormatTest, TitleSaysWhatAndWhen) {
  Report top = fixtures::Top();
  EXPECT_EQ(TitleText(top), "Top conferences by messages in Rime, 2026-12-01 to 2026-12-24");
  top.direction = DirectionFilter::kExport;
  EXPECT_EQ(TitleText(top), "Top conferences by exports in Rime, 2026-12-01 to 2026-12-24");
  top.direction = DirectionFilter::kImport;
  top.network.clear();
  EXPECT_EQ(TitleText(top), "Top conferences by imports, 2026-12-01 to 2026-12-24");
  Report dead = fixtures::Dead();
  EXPECT_EQ(TitleText(dead), "Conferences without messages for 90 days in Rime, 2026-09-26 to 2026-12-24");
  // Only the wording follows the day count; the dates come from the report's own range and so stay
  // as they were.
  dead.days = 1;
  EXPECT_EQ(TitleText(dead), "Conferences without messages for 1 day in Rime, 2026-09-26 to 2026-12-24");
  EXPECT_EQ(TitleText(fixtures::Months()), "Messages per month, 2026-10-01 to 2026-12-31");
  EXPECT_EQ(TitleText(fixtures::Days()), "Messages per day in Rime, 2026-12-01 to 2026-12-02");
}

}  // namespace
}  // namespace ctv
