/*
 * Turns decoded rows of character and attribute cells into terminal lines or into the pieces of an
 * HTML page. Both forms look up ready-made strings by a cell's byte and attribute, and write
 * colour markup only where the attribute changes along the row. The start attribute needs no
 * markup, because the terminal's own colours or the page's base style stand for it. The caller
 * joins the HTML pieces in order: page begin, section begin, rows, section end, page end. The ice
 * flag must be the same for the page begin and its rows, since it decides which background classes
 * the stylesheet defines.
 */
#include "tools/bltview/output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/sgr.h"

namespace bltview {
namespace {

std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Hex(uint32_t rgb) {
  // Holds '#', six digits and the terminating NUL, so a value above 0xFFFFFF would lose its last
  // digits.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(rgb));
  return buf;
}

// Bits 0-3 pick the f class and bits 4-6 the b class; bit 7 either joins the background number or
// adds k. So 0x9E gives "f14 b9" with ice and "f14 b1 k" without.
std::string SpanClasses(uint8_t attr, bool ice) {
  std::string c = "f" + std::to_string(attr & 0x0F) + " b" + std::to_string((attr >> 4) & (ice ? 15 : 7));
  if ((attr & 0x80) && !ice) c += " k";
  return c;
}

// The start attribute as the terminal's own colours; any other with its
// foreground, its background and its blink.
std::string FullSgr(uint8_t attr, bool ice) {
  if (attr == Decoder::kStartAttribute) return "\x1b[0m";
  const int fg = attr & 0x0F;
  const bool brightBg = ice && (attr & 0x80);
  // The leading 0 clears what the previous sequence set, blink included, so a sequence depends on
  // its own attribute alone and can be kept in a table. 0x1F gives 97;44, and 0x9E with ice gives
  // 93;104.
  std::string out = "\x1b[0;" + std::to_string((fg < 8 ? 30 : 90) + platform::AnsiColourOf(fg)) + ';' +
                    std::to_string((brightBg ? 100 : 40) + platform::AnsiColourOf(attr >> 4));
  if ((attr & 0x80) && !ice) out += ";5";
  return out + 'm';
}

// Only what differs from the start attribute; with iCE colours a bright
// background in place of blink.
std::string ChangedSgr(uint8_t attr, bool ice) {
  if (!ice || !(attr & 0x80)) return platform::AttributeSgr(attr, Decoder::kStartAttribute);
  std::string out = platform::AttributeSgr(attr & 0x0F, Decoder::kStartAttribute);
  // Goes in just before the closing 'm': 0xF7 turns the plain reset for light grey into 0;107.
  out.insert(out.size() - 1, ";" + std::to_string(100 + platform::AnsiColourOf(attr >> 4)));
  return out;
}

// The SGR sequence of each attribute in each of the four styles, made
// once: a row of dense codes changes the attribute at every cell.
const std::string& Sgr(uint8_t attr, bool background, bool ice) {
  static const auto kTables = [] {
    std::array<std::array<std::string, 256>, 4> t;
    for (int style = 0; style < 4; ++style)
      for (int a = 0; a < 256; ++a) {
        const auto attr8 = static_cast<uint8_t>(a);
        t[style][a] = (style & 1) ? FullSgr(attr8, style & 2) : ChangedSgr(attr8, style & 2);
      }
    return t;
  }();
  // The index must match the style bits used to fill the table: bit 0 for background, bit 1 for
  // ice.
  return kTables[(background ? 1 : 0) | (ice ? 2 : 0)][attr];
}

}  // namespace

// Indexed by the attribute's own colour number, where 1 is blue and 4 is red; SGR numbers those
// two the other way round, hence AnsiColourOf for the terminal.
const std::array<uint32_t, 16> kDosPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

void AppendTerminalRow(std::string& out, const Row& row, const TerminalStyle& style) {
  static const auto kUtf8 = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) t[b] = platform::Cp437ToUtf8(static_cast<uint8_t>(b));
    return t;
  }();
  const std::array<std::string, 256>& glyphs = style.glyphs ? *style.glyphs : kUtf8;
  // The row is put together in a buffer kept from row to row, which grows
  // once to the longest row and is never cleared.
  thread_local std::string scratch(4096, '\0');
  std::size_t used = 0;
  auto put = [&used](std::string_view text) {
    // At least doubling keeps regrowth rare, and resize preserves the bytes already placed. Only
    // the first `used` bytes belong to this row; whatever lies beyond is left from earlier rows.
    if (used + text.size() > scratch.size()) scratch.resize(std::max(2 * scratch.size(), used + text.size()));
    std::memcpy(scratch.data() + used, text.data(), text.size());
    used += text.size();
  };
  uint8_t shown = Decoder::kStartAttribute;
  for (const platform::Cell& cell : row) {
    if (style.colour && cell.attr != shown) {
      put(Sgr(cell.attr, style.background, style.ice));
      shown = cell.attr;
    }
    put(glyphs[cell.ch]);
  }
  // Stops the last colour from running into the next line. Without colour `shown` never changes,
  // so no reset is written either.
  if (shown != Decoder::kStartAttribute) put("\x1b[0m");
  put("\n");
  out.append(scratch.data(), used);
}

std::string TerminalRow(const Row& row, const TerminalStyle& style) {
  std::string out;
  AppendTerminalRow(out, row, style);
  return out;
}

std::string HtmlBegin(std::string_view title, bool ice) {
  std::string css;
  for (int i = 0; i < 16; ++i) {
    css += ".f" + std::to_string(i) + "{color:" + Hex(kDosPalette[i]) + "}";
    // Backgrounds 8-15 are reachable only when bit 7 counts as brightness.
    if (i < 8 || ice) css += ".b" + std::to_string(i) + "{background:" + Hex(kDosPalette[i]) + "}";
    css += "\n";
  }
  // The base colours equal palette entries 7 and 0, which is what cells written without a span
  // rely on. The k class makes only the text transparent for half of each second, so the
  // background stays.
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + Escaped(title) +
         "</title>\n<style>\n"
         "body{margin:0;padding:8px;background:#000000;color:#AAAAAA}\n"
         "h2{font:bold 16px sans-serif;margin:8px 0}\n"
         "pre{margin:0 0 16px 0;font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",monospace;"
         "font-size:16px;line-height:1.2;color:#AAAAAA;background:#000000}\n" +
         css +
         ".k{animation:blink 1s step-end infinite}\n"
         "@keyframes blink{50%{color:transparent}}\n"
         "</style>\n</head>\n<body>\n";
}

std::string HtmlHeading(std::string_view heading) { return "<h2>" + Escaped(heading) + "</h2>\n"; }

std::string HtmlSectionBegin(std::string_view heading) {
  std::string out;
  if (!heading.empty()) out += "<h2>" + Escaped(heading) + "</h2>\n";
  return out + "<pre>";
}

void AppendHtmlRow(std::string& out, const Row& row, bool ice) {
  static const auto kGlyphs = [] {
    std::array<std::string, 256> t;
    // Escaping comes after the conversion, so that a cell holding '<' or '&' shows as that
    // character.
    for (int b = 0; b < 256; ++b) t[b] = Escaped(platform::Cp437ToUtf8(static_cast<uint8_t>(b)));
    return t;
  }();
  static const auto kSpans = [] {
    std::array<std::array<std::string, 256>, 2> t;
    for (int i = 0; i < 2; ++i)
      for (int a = 0; a < 256; ++a) t[i][a] = "<span class=\"" + SpanClasses(static_cast<uint8_t>(a), i == 1) + "\">";
    return t;
  }();
  std::size_t i = 0;
  while (i < row.size()) {
    const uint8_t attr = row[i].attr;
    const bool span = attr != Decoder::kStartAttribute;
    if (span) out += kSpans[ice ? 1 : 0][attr];
    // The first pass always matches, as `attr` came from this very cell, so the outer loop
    // advances each time.
    for (; i < row.size() && row[i].attr == attr; ++i) out += kGlyphs[row[i].ch];
    if (span) out += "</span>";
  }
  out += '\n';
}

std::string HtmlRow(const Row& row, bool ice) {
  std::string out;
  AppendHtmlRow(out, row, ice);
  return out;
}

std::string HtmlSectionEnd() { return "</pre>\n"; }

std::string HtmlEnd() { return "</body>\n</html>\n"; }

}  // namespace bltview
