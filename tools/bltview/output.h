// The decoded rows as text for a terminal (UTF-8 with SGR colours, as the
// programs' screen shows them) or as a self-contained HTML page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/bltview/decoder.h"

namespace bltview {

// How rows are written for the terminal.
struct TerminalStyle {
  bool colour = true;
  // Every cell not in the start attribute gets its foreground and its
  // background, as the programs' screen sets them, so that bright text
  // stays readable on a light terminal theme; false: only what differs from
  // the start attribute, over the terminal's own background.
  bool background = true;
  // What each code page 437 byte is written as; null: UTF-8.
  const std::array<std::string, 256>* glyphs = nullptr;
  // iCE colours: the blink bit makes the background bright instead.
  bool ice = false;
};

// One row for the terminal: each change of attribute as an SGR sequence
// (the start attribute is the terminal's own colours), SGR 0 again before
// the line end. Without colour, the characters only.
std::string TerminalRow(const Row& row, const TerminalStyle& style);
// The same, appended to `out`.
void AppendTerminalRow(std::string& out, const Row& row, const TerminalStyle& style);

// The PC text colours 0-15 as RGB (0xRRGGBB): the palette of the DOS
// colour display.
extern const std::array<uint32_t, 16> kDosPalette;

// The HTML page: a <pre> per bulletin in a monospace font on black, each
// run of one attribute a <span> with its foreground and background class
// (and blink). Build it with Begin, then Row for each row (and Section
// between bulletins), then End. With iCE colours, the page has the bright
// backgrounds too, and a row's blink bit picks one of them.
std::string HtmlBegin(std::string_view title, bool ice = false);
std::string HtmlHeading(std::string_view heading);       // the page's own, above the bulletins
std::string HtmlSectionBegin(std::string_view heading);  // heading may be empty
std::string HtmlRow(const Row& row, bool ice = false);
void AppendHtmlRow(std::string& out, const Row& row, bool ice = false);
std::string HtmlSectionEnd();
std::string HtmlEnd();

}  // namespace bltview
