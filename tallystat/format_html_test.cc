/*
 * Checks the HTML page at two levels. The first three tests search its text for exact fragments:
 * that nothing is loaded from outside, that table text is escaped, and that the chart's rectangles
 * have the computed coordinates. The last one has headless Chromium draw the months page and
 * measures the bars in the screenshot by their colour, with Near and BarsOf as its helpers. It is
 * skipped where Chromium is not installed, so the text tests have to stand on their own.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "tallystat/format.h"
#include "tallystat/format_fixtures.h"
#include "testing/chromium.h"
#include "testing/e2e_support.h"
#include "testing/png_image.h"

namespace ctv {
namespace {

bool Has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

TEST(FormatHtmlTest, OnePageThatNeedsNothingElse) {
  for (const Report& r : {fixtures::Top(), fixtures::Dead(), fixtures::Months(), fixtures::Days()}) {
    const std::string page = FormatReport(r, ReportFormat::kHtml, {});
    SCOPED_TRACE(TitleText(r));
    // Searching backwards from position 0 can match at the very start and nowhere else, which
    // makes this a prefix test.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n", 0), 0u);
    EXPECT_TRUE(Has(page, "<title>" + TitleText(r) + "</title>"));
    EXPECT_TRUE(Has(page, "<style>"));
    // The search covers the whole page, names and style included, so a fixture text holding one of
    // these words would fail it too.
    for (const char* outside : {"<script", "src=", "href", "url(", "@import", "http", "<link", "<img", "<object"})
      EXPECT_FALSE(Has(page, outside)) << outside;
    EXPECT_EQ(page.substr(page.size() - 16), "</body>\n</html>\n");
  }
}

TEST(FormatHtmlTest, TableRowsEscaped) {
  const std::string top = FormatReport(fixtures::Top(), ReportFormat::kHtml, {});
  EXPECT_TRUE(Has(top,
                  "<thead><tr><th>Conference</th><th class=\"n\">Export</th><th class=\"n\">Import</th>"
                  "<th class=\"n\">Total</th></tr>\n</thead>"));
  EXPECT_TRUE(Has(top,
                  "<tr><td>GENERAL</td><td class=\"n\">3,100</td><td class=\"n\">1,234</td>"
                  "<td class=\"n\">4,334</td></tr>\n"));
  EXPECT_TRUE(Has(top, "<tr><td>SYSOPS, &quot;HQ&quot;</td>"));
  EXPECT_TRUE(Has(top, "<tr><td>CAFÉ</td>"));
  EXPECT_FALSE(Has(top, "<svg")) << "a chart only for months and days";

  // Markup characters go into the network as well as a conference, since the first reaches the
  // page through the title and the second through a table cell. The apostrophe is expected
  // unchanged.
  Report r = fixtures::Top();
  r.network = "A&B";
  r.top = {{"<B>&'", 1, 2, 3}};
  const std::string page = FormatReport(r, ReportFormat::kHtml, {});
  EXPECT_TRUE(Has(page, "<td>&lt;B&gt;&amp;'</td>"));
  EXPECT_TRUE(Has(page, "<h1>Top conferences by messages in A&amp;B, 2026-12-01 to 2026-12-24</h1>"));

  const std::string dead = FormatReport(fixtures::Dead(), ReportFormat::kHtml, {});
  EXPECT_TRUE(Has(dead, "<tr><td>OLDNET</td><td>2026-03-04</td><td>never</td></tr>\n"));

  Report none = fixtures::Days();
  none.periods.clear();
  const std::string empty = FormatReport(none, ReportFormat::kHtml, {});
  EXPECT_TRUE(Has(empty, "<p>No messages in this period.</p>"));
  EXPECT_FALSE(Has(empty, "<svg"));
  EXPECT_FALSE(Has(empty, "<table"));
}

// The largest count (2,500) is 200 pixels high; the base line is at y 230;
// months stand 56 pixels apart from x 68, the export bar (20 wide) first.
TEST(FormatHtmlTest, ChartBarsToScale) {
  const std::string page = FormatReport(fixtures::Months(), ReportFormat::kHtml, {});
  // 120 of 2,500 is 9.6 of 200 pixels, so the bar is 10 high and its top lies at 230 - 10 = 220;
  // 1,500 gives 120 and y 110.
  const char* bars[] = {
      "<rect x=\"68\" y=\"220\" width=\"20\" height=\"10\" fill=\"#2563eb\"><title>2026-10 export: 120</title></rect>",
      "<rect x=\"88\" y=\"224\" width=\"20\" height=\"6\" fill=\"#f59e0b\"><title>2026-10 import: 80</title></rect>",
      "<rect x=\"180\" y=\"110\" width=\"20\" height=\"120\" fill=\"#2563eb\"><title>2026-12 export: "
      "1,500</title></rect>",
      "<rect x=\"200\" y=\"30\" width=\"20\" height=\"200\" fill=\"#f59e0b\"><title>2026-12 import: "
      "2,500</title></rect>",
  };
  for (const char* bar : bars) EXPECT_TRUE(Has(page, bar)) << bar;
  std::size_t rects = 0;
  for (std::size_t at = page.find("<rect"); at != std::string::npos; at = page.find("<rect", at + 1)) ++rects;
  EXPECT_EQ(rects, 6u) << "two legend squares and four bars: November has none";
  EXPECT_TRUE(Has(page, ">2026-11</text>"));

  const std::string days = FormatReport(fixtures::Days(), ReportFormat::kHtml, {});
  EXPECT_TRUE(Has(days, "<title>2026-12-02 import: 2</title>"));
  EXPECT_TRUE(Has(days, ">02</text>")) << "days are labelled by their day of the month";
}

// Compares the three colour bytes one by one, each allowed to be 12 off, so that slight shifts in
// the drawn colour do not matter.
bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 12) return false;
  return true;
}

struct Bar {
  int left, width, height;
};

// The bars of one colour that stand on the lowest row of that colour, left
// to right: each a run of columns of the same height.
std::vector<Bar> BarsOf(const png::Image& img, uint32_t colour) {
  // Rows are scanned downwards, so the last match leaves the lowest row. The legend square of the
  // same colour lies higher up and is therefore not taken for a bar.
  int base = -1;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (Near(img.At(x, y), colour)) base = y;
  std::vector<Bar> bars;
  // A colour that is absent gives an empty list, which the caller's size check then reports.
  if (base < 0) return bars;
  for (int x = 0; x < img.width; ++x) {
    int h = 0;
    while (base - h >= 0 && Near(img.At(x, base - h), colour)) ++h;
    // A column without the colour on the base row belongs to no bar. The others join the bar
    // before them if they touch it and are equally high; a ragged edge would start another bar and
    // change the count.
    if (h == 0) continue;
    if (!bars.empty() && bars.back().left + bars.back().width == x && bars.back().height == h)
      ++bars.back().width;
    else
      bars.push_back({x, 1, h});
  }
  return bars;
}

// The months page as headless Chromium draws it: an export and an import
// bar for October and December, none for November, to the chart's scale.
TEST(FormatHtmlTest, ChartInChromium) {
  if (access("/usr/bin/chromium", X_OK) != 0) {
    GTEST_SKIP() << "chromium is not installed (Debian package chromium): the HTML page is not drawn";
  }
  platform::TestDir dir;
  dir.WriteFile("months.html", FormatReport(fixtures::Months(), ReportFormat::kHtml, {}));
  const png::Image img = ctv::testing::ChromiumScreenshot(dir, "months.html", 800, 600);

  const std::vector<Bar> exports = BarsOf(img, 0x2563eb), imports = BarsOf(img, 0xf59e0b);
  // A wrong count has to end the test here, because the loop below indexes both lists up to 1.
  ASSERT_EQ(exports.size(), 2u);
  ASSERT_EQ(imports.size(), 2u);
  const int heights[][2] = {{10, 6}, {120, 200}};  // October, December
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "October" : "December");
    EXPECT_EQ(exports[i].width, 20);
    EXPECT_EQ(imports[i].width, 20);
    EXPECT_EQ(imports[i].left, exports[i].left + 20) << "the import bar right beside the export bar";
    EXPECT_NEAR(exports[i].height, heights[i][0], 1);
    EXPECT_NEAR(imports[i].height, heights[i][1], 1);
  }
  // Two month steps of 56 pixels lie between October and December.
  EXPECT_EQ(exports[1].left - exports[0].left, 112) << "November's place stays empty";
}

}  // namespace
}  // namespace ctv
