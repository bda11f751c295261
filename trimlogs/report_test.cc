// The change report's rows below the title box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/trimlogs_support.h"

namespace ctv {
namespace {

using testing::TrimRun;

// Checks the text, colours and position of the change report without trimming a log: each test
// sets StatusRow, the two size texts and the two line counts, calls ShowChangeReport and reads the
// screen back. The report starts on row StatusRow + 5, because it goes to StatusRow + 4 and ends
// that line first; with StatusRow 5 that is row 10. A full report takes nine rows, an unchanged
// log just one. The rule built here begins after 14 blanks, the length of the "  Start Size: "
// label, and so lies under the figures.
std::string Rule(int n) { return std::string(14, ' ') + std::string(static_cast<std::size_t>(n), '\xCD'); }

// One report: the sizes as digit texts, as the trimmer holds them, the line counts as numbers, and
// the rows expected from them.
struct ReportCase {
  const char* name;
  const char* startSize;
  const char* endSize;
  int32_t startLines;
  int32_t endLines;
  std::vector<std::string> rows;  // from the first row below the box
};

TEST(TrimChangeReport, Rows) {
  // Both halves pad their figures to the longer size text, but the second rule is only as wide as
  // the longer line count. In the worked example 500 and 40 are padded to 5 places while the rule
  // is 3 long; 460 then ends in column 14 + 3 = 17, behind 14 blanks.
  const ReportCase cases[] = {
      {"worked example",
       "12345",
       "2345",
       500,
       40,
       {"  Start Size: 12345", "    End Size:  2345", Rule(5), "              10000 bytes smaller", "",
        "  Start Size:   500", "    End Size:    40", Rule(3), "              460 lines shorter"}},
      {"no change", "4000", "4000", 120, 120, {"  No change in LOG file"}},
      {"equal sizes",
       "4000",
       "4000",
       120,
       121,
       {"  Start Size: 4000", "    End Size: 4000", Rule(4), "                 0 byte change", "", "  Start Size:  120",
        "    End Size:  121", Rule(3), "                1 lines longer"}},
      {"grows",
       "999",
       "1005",
       10,
       10,
       {"  Start Size:  999", "    End Size: 1005", Rule(4), "                 6 bytes larger", "",
        "  Start Size:   10", "    End Size:   10", Rule(2), "               0 line change"}},
      {"line counts of different lengths",
       "50000",
       "700",
       1234,
       56,
       {"  Start Size: 50000", "    End Size:   700", Rule(5), "              49300 bytes smaller", "",
        "  Start Size:  1234", "    End Size:    56", Rule(4), "              1178 lines shorter"}},
      // From 100,000,000 bytes on the size column widens as far as the
      // figure needs; the line counts follow it.
      {"huge log",
       "209744090",
       "4000",
       5000000,
       120,
       {"  Start Size: 209744090", "    End Size:      4000", Rule(9), "              209740090 bytes smaller", "",
        "  Start Size:   5000000", "    End Size:       120", Rule(7), "              4999880 lines shorter"}},
      {"beyond 2 GB",
       "3000000000",
       "2999999999",
       10,
       10,
       {"  Start Size: 3000000000", "    End Size: 2999999999", Rule(10), "                       1 bytes smaller", "",
        "  Start Size:         10", "    End Size:         10", Rule(2), "               0 line change"}},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrimRun run({"HUBRELAY.LOG"});
    run.program.state.StatusRow = 5;  // the box on rows 6 to 9
    run.t.StartSizeText = c.startSize;
    run.t.EndSizeText = c.endSize;
    run.t.StartLines = c.startLines;
    run.t.EndLines = c.endLines;
    ShowChangeReport(run.t);
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(run.Row(10 + static_cast<int>(i)), c.rows[i]) << i;
    // The row after the report must be empty, which catches a row too many.
    EXPECT_EQ(run.Row(10 + static_cast<int>(c.rows.size())), "");
    // The cursor stays behind the last word.
    EXPECT_EQ(run.program.screen.Row(), 10 + static_cast<int>(c.rows.size()) - 1);
    // No line end follows the last words: "  No change in LOG file" has 23 characters and leaves
    // the cursor in column 24.
    EXPECT_EQ(run.program.screen.Column(), static_cast<int>(c.rows.back().size()) + 1);
  }
}

TEST(TrimChangeReport, Colours) {
  TrimRun run({"HUBRELAY.LOG"});
  run.program.state.StatusRow = 5;
  run.t.StartSizeText = "12345";
  run.t.EndSizeText = "2345";
  run.t.StartLines = 500;
  run.t.EndLines = 40;
  ShowChangeReport(run.t);
  EXPECT_EQ(run.Colour(3, 10), 15);   // label
  EXPECT_EQ(run.Colour(15, 10), 14);  // size
  EXPECT_EQ(run.Colour(15, 12), 15);  // rule
  EXPECT_EQ(run.Colour(15, 13), 11);  // difference
  // The five digits of 10000 fill columns 15 to 19, so column 20 is the blank in front of "bytes
  // smaller", already in the colour of the words.
  EXPECT_EQ(run.Colour(20, 13), 10);  // words
  // Row 14 is the empty row between the halves. In row 15 the count 500 is padded to 5 places, so
  // its first digit stands in column 17.
  EXPECT_EQ(run.Colour(17, 15), 14);
  EXPECT_EQ(run.Colour(15, 18), 11);
  EXPECT_EQ(run.Colour(18, 18), 10);
}

TEST(TrimChangeReport, NoChangeInColour13) {
  TrimRun run({"HUBRELAY.LOG"});
  run.program.state.StatusRow = 5;
  // Sizes and line counts must both be equal for the short message; equal sizes alone still give
  // the full report.
  run.t.StartSizeText = run.t.EndSizeText = "4000";
  run.t.StartLines = run.t.EndLines = 120;
  ShowChangeReport(run.t);
  EXPECT_EQ(run.Colour(3, 10), 13);
}

// A box on the last rows: the screen scrolls to make room below it.
TEST(TrimChangeReport, BoxOnTheLastRowScrolls) {
  TrimRun run({"HUBRELAY.LOG"});
  run.program.state.StatusRow = 21;  // the box on rows 22 to 25
  run.program.console.GotoXY(1, 25);
  run.program.console.Write("bottom border");
  run.t.StartSizeText = "12345";
  run.t.EndSizeText = "2345";
  run.t.StartLines = 500;
  run.t.EndLines = 40;
  ShowChangeReport(run.t);
  // The first line end scrolls the border from row 25 to 24, and the eight line ends within the
  // report take it on to 16. The ninth report row has no line end and stays on row 25.
  EXPECT_EQ(run.Row(16), "bottom border");
  EXPECT_EQ(run.Row(17), "  Start Size: 12345");
  EXPECT_EQ(run.Row(25), "              460 lines shorter");
}

}  // namespace
}  // namespace ctv
