#include "tools/bltview/output.h"

#include <cstdio>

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
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(rgb));
  return buf;
}

std::string SpanClasses(uint8_t attr) {
  std::string c = "f" + std::to_string(attr & 0x0F) + " b" + std::to_string((attr >> 4) & 7);
  if (attr & 0x80) c += " k";
  return c;
}

// The start attribute as the terminal's own colours; any other with its
// foreground, its background and its blink.
std::string FullSgr(uint8_t attr) {
  if (attr == Decoder::kStartAttribute) return "\x1b[0m";
  const int fg = attr & 0x0F;
  std::string out = "\x1b[0;" + std::to_string((fg < 8 ? 30 : 90) + platform::AnsiColourOf(fg)) + ';' +
                    std::to_string(40 + platform::AnsiColourOf(attr >> 4));
  if (attr & 0x80) out += ";5";
  return out + 'm';
}

}  // namespace

const std::array<uint32_t, 16> kDosPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

std::string TerminalRow(const Row& row, const TerminalStyle& style) {
  std::string out;
  uint8_t shown = Decoder::kStartAttribute;
  for (const platform::Cell& cell : row) {
    if (style.colour && cell.attr != shown) {
      out += style.background ? FullSgr(cell.attr) : platform::AttributeSgr(cell.attr, Decoder::kStartAttribute);
      shown = cell.attr;
    }
    if (style.glyphs) {
      out += (*style.glyphs)[cell.ch];
    } else {
      out += platform::Cp437ToUtf8(cell.ch);
    }
  }
  if (shown != Decoder::kStartAttribute) out += "\x1b[0m";
  out += '\n';
  return out;
}

std::string HtmlBegin(std::string_view title) {
  std::string css;
  for (int i = 0; i < 16; ++i) {
    css += ".f" + std::to_string(i) + "{color:" + Hex(kDosPalette[i]) + "}";
    if (i < 8) css += ".b" + std::to_string(i) + "{background:" + Hex(kDosPalette[i]) + "}";
    css += "\n";
  }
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

std::string HtmlRow(const Row& row) {
  std::string out;
  std::size_t i = 0;
  while (i < row.size()) {
    const uint8_t attr = row[i].attr;
    std::string text;
    for (; i < row.size() && row[i].attr == attr; ++i) text += platform::Cp437ToUtf8(row[i].ch);
    if (attr == Decoder::kStartAttribute) {
      out += Escaped(text);
    } else {
      out += "<span class=\"" + SpanClasses(attr) + "\">" + Escaped(text) + "</span>";
    }
  }
  return out + "\n";
}

std::string HtmlSectionEnd() { return "</pre>\n"; }

std::string HtmlEnd() { return "</body>\n</html>\n"; }

}  // namespace bltview
