#include "tools/bltview/output.h"

#include <gtest/gtest.h>

namespace bltview {
namespace {

Row Cells(std::string_view text, std::vector<uint8_t> attrs) {
  Row row;
  for (std::size_t i = 0; i < text.size(); ++i) row.push_back({static_cast<uint8_t>(text[i]), attrs[i]});
  return row;
}

TEST(TerminalRowTest, ColoursAsTheScreenShowsThem) {
  // Light grey is the terminal's own colour; every change is the screen's
  // SGR over it; the row ends in the terminal's colours.
  Row row = Cells("a\xCD\xCD" "b" "c", {0x07, 0x0A, 0x0A, 0x8E, 0x1F});
  EXPECT_EQ(TerminalRow(row, true), "a\x1b[0;92m\u2550\u2550\x1b[0;93;5mb\x1b[0;97;44mc\x1b[0m\n");
  EXPECT_EQ(TerminalRow(row, false), "a\u2550\u2550bc\n");
  EXPECT_EQ(TerminalRow(Cells("\x1b\x01", {0x07, 0x07}), true), "\u2190\u263A\n");
  EXPECT_EQ(TerminalRow(Row{}, true), "\n");
}

TEST(HtmlTest, RunsOfOneAttributeAreSpans) {
  Row row = Cells("<a&b>" "xy" "z", {0x07, 0x07, 0x07, 0x07, 0x07, 0x1E, 0x1E, 0x8C});
  EXPECT_EQ(HtmlRow(row),
            "&lt;a&amp;b&gt;<span class=\"f14 b1\">xy</span><span class=\"f12 b0 k\">z</span>\n");
  std::string page = HtmlBegin("BLT1 <x>") + HtmlSectionBegin("") + HtmlRow(row) + HtmlSectionEnd() + HtmlEnd();
  EXPECT_NE(page.find("<title>BLT1 &lt;x&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find(".f14{color:#FFFF55}"), std::string::npos);
  EXPECT_NE(page.find(".b1{background:#0000AA}"), std::string::npos);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);  // self-contained
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

}  // namespace
}  // namespace bltview
