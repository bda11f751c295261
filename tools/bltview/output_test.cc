#include "tools/bltview/output.h"

#include <gtest/gtest.h>

namespace bltview {
namespace {

Row Cells(std::string_view text, std::vector<uint8_t> attrs) {
  Row row;
  for (std::size_t i = 0; i < text.size(); ++i) row.push_back({static_cast<uint8_t>(text[i]), attrs[i]});
  return row;
}

TerminalStyle Style(bool colour, bool background) {
  TerminalStyle style;
  style.colour = colour;
  style.background = background;
  return style;
}

TEST(TerminalRowTest, ColoursAsTheScreenShowsThem) {
  // Light grey is the terminal's own colour; every other cell gets its
  // foreground and background (black too), as the screen sets them; the
  // row ends in the terminal's colours.
  Row row = Cells(
      "a\xCD\xCD"
      "b"
      "c"
      "d",
      {0x07, 0x0A, 0x0A, 0x8E, 0x1F, 0x07});
  EXPECT_EQ(TerminalRow(row, Style(true, true)), "a\x1b[0;92;40m\u2550\u2550\x1b[0;93;40;5mb\x1b[0;97;44mc\x1b[0md\n");
  EXPECT_EQ(TerminalRow(Cells("x", {0x70}), Style(true, true)), "\x1b[0;30;47mx\x1b[0m\n");
  // Without the background: only what differs from light grey on black.
  EXPECT_EQ(TerminalRow(row, Style(true, false)), "a\x1b[0;92m\u2550\u2550\x1b[0;93;5mb\x1b[0;97;44mc\x1b[0md\n");
  EXPECT_EQ(TerminalRow(row, Style(false, true)), "a\u2550\u2550bcd\n");
  EXPECT_EQ(TerminalRow(Cells("\x1b\x01", {0x07, 0x07}), Style(true, true)), "\u2190\u263A\n");
  EXPECT_EQ(TerminalRow(Row{}, Style(true, true)), "\n");
}

TEST(TerminalRowTest, GlyphsOfTheLocalesSet) {
  std::array<std::string, 256> glyphs;
  for (int b = 0; b < 256; ++b) glyphs[b] = "<" + std::to_string(b) + ">";
  TerminalStyle style = Style(false, true);
  style.glyphs = &glyphs;
  EXPECT_EQ(TerminalRow(Cells("A\xCD", {0x07, 0x0A}), style), "<65><205>\n");
}

// iCE colours: the blink bit is a bright background, on the terminal and
// on the page; without them it blinks.
TEST(TerminalRowTest, IceColoursMakeBlinkABrightBackground) {
  Row row = Cells("ab", {0x9E, 0xF7});  // yellow on light blue, light grey on white
  TerminalStyle ice = Style(true, true);
  ice.ice = true;
  EXPECT_EQ(TerminalRow(row, ice), "\x1b[0;93;104ma\x1b[0;37;107mb\x1b[0m\n");
  ice.background = false;
  EXPECT_EQ(TerminalRow(row, ice), "\x1b[0;93;104ma\x1b[0;107mb\x1b[0m\n");
  EXPECT_EQ(TerminalRow(row, Style(true, true)), "\x1b[0;93;44;5ma\x1b[0;37;47;5mb\x1b[0m\n");
  EXPECT_EQ(HtmlRow(row, true), "<span class=\"f14 b9\">a</span><span class=\"f7 b15\">b</span>\n");
  EXPECT_EQ(HtmlRow(row), "<span class=\"f14 b1 k\">a</span><span class=\"f7 b7 k\">b</span>\n");
  EXPECT_NE(HtmlBegin("x", true).find(".b15{background:#FFFFFF}"), std::string::npos);
  EXPECT_EQ(HtmlBegin("x").find(".b8{"), std::string::npos);
}

TEST(HtmlTest, RunsOfOneAttributeAreSpans) {
  Row row = Cells(
      "<a&b>"
      "xy"
      "z",
      {0x07, 0x07, 0x07, 0x07, 0x07, 0x1E, 0x1E, 0x8C});
  EXPECT_EQ(HtmlRow(row), "&lt;a&amp;b&gt;<span class=\"f14 b1\">xy</span><span class=\"f12 b0 k\">z</span>\n");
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
