#include <gtest/gtest.h>

#include "tallystat/format.h"
#include "tallystat/format_fixtures.h"

namespace ctv {
namespace {

std::string Blocks(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "█";
  return s;
}

// Columns two spaces apart, each as wide as its widest cell; the bar fills
// the line up to 79 columns (at least 10 cells), in eighths of a cell.
TEST(FormatTextTest, EachReport) {
  const struct {
    const char* name;
    Report report;
    std::string text;
  } cases[] = {
      // Conference 12 wide, Export 6, Import 6, Total 5: 35 columns, a bar of
      // 42 cells (336 eighths): 4,334 fills it, 1,000 gets 78 eighths, 7 one.
      {"top", fixtures::Top(),
       "Top conferences by messages in Rime, 2026-12-01 to 2026-12-24\n"
       "\n"
       "Conference    Export  Import  Total\n"
       "GENERAL        3,100   1,234  4,334  " +
           Blocks(42) +
           "\n"
           "SYSOPS, \"HQ\"       5     995  1,000  " +
           Blocks(9) +
           "▊\n"
           "CAFÉ               7       0      7  ▏\n"},
      {"dead", fixtures::Dead(),
       "Conferences without messages for 90 days in Rime, 2026-09-26 to 2026-12-24\n"
       "\n"
       "Conference  Last export  Last import\n"
       "OLDNET      2026-03-04   never\n"
       "Z           never        2026-09-25\n"},
      // 43 columns, a bar of 34 cells (272 eighths): 200 of 4,000 is 13.6.
      {"months", fixtures::Months(),
       "Messages per month, 2026-10-01 to 2026-12-31\n"
       "\n"
       "Month    Export  Import  Total  Conferences\n"
       "2026-10     120      80    200            5  █▊\n"
       "2026-11       0       0      0            0\n"
       "2026-12   1,500   2,500  4,000           12  " +
           Blocks(34) + "\n"},
      // 46 columns, a bar of 31 cells (248 eighths): 2 of 4 is 124.
      {"days", fixtures::Days(),
       "Messages per day in Rime, 2026-12-01 to 2026-12-02\n"
       "\n"
       "Day         Export  Import  Total  Conferences\n"
       "2026-12-01       3       1      4            2  " +
           Blocks(31) +
           "\n"
           "2026-12-02       0       2      2            1  " +
           Blocks(15) + "▌\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatReport(c.report, ReportFormat::kText, {}), c.text) << c.name;
}

TEST(FormatTextTest, NothingToShow) {
  Report top = fixtures::Top();
  top.top.clear();
  EXPECT_EQ(FormatReport(top, ReportFormat::kText, {}),
            "Top conferences by messages in Rime, 2026-12-01 to 2026-12-24\n\nNo messages in this period.\n");
  Report dead = fixtures::Dead();
  dead.dead.clear();
  EXPECT_EQ(FormatReport(dead, ReportFormat::kText, {}),
            "Conferences without messages for 90 days in Rime, 2026-09-26 to 2026-12-24\n\n"
            "No conference has been without messages that long.\n");
}

// Counts too wide for 79 columns: the bar keeps its 10 cells.
TEST(FormatTextTest, BarNeverBelowTenCells) {
  Report r = fixtures::Top();
  r.top = {{"ABCDEFGHIJKLMNOPQRSTUVWX", 1234567890, 1234567890, 2469135780}};
  EXPECT_EQ(FormatReport(r, ReportFormat::kText, {}),
            "Top conferences by messages in Rime, 2026-12-01 to 2026-12-24\n\n"
            "Conference                       Export         Import          Total\n"
            "ABCDEFGHIJKLMNOPQRSTUVWX  1,234,567,890  1,234,567,890  2,469,135,780  " +
                Blocks(10) + "\n");
}

}  // namespace
}  // namespace ctv
