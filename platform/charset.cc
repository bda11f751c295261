#include "platform/charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cstdlib>

#include "platform/cp437.h"

namespace platform {
namespace {

// Lets spellings of one set compare equal: "utf8", "UTF-8" and "utf_8" all become "UTF8".
std::string Normalized(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != '-' && c != '_') out += c;
  }
  return out;
}

// The first of LC_ALL, LC_CTYPE and LANG that is set, as setlocale reads them.
std::string_view LocaleName() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

// The stand-in of a line-drawing or block character, or 0.
char StandIn(uint8_t byte) {
  switch (byte) {
    case 0xB3:
    case 0xBA:
      return '|';
    case 0xC4:
      return '-';
    case 0xCD:
      return '=';
    case 0xB0:
    case 0xB1:
    case 0xB2:
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
    case 0xFE:
      return '#';
    case 0xFF:
      return ' ';
    default:
      return byte >= 0xB4 && byte <= 0xDA ? '+' : 0;
  }
}

// `utf8` in the set of `cd`, or empty when the set has no such character.
std::string Converted(iconv_t cd, std::string_view utf8) {
  std::string in(utf8);
  char out[16];
  char* inp = in.data();
  char* outp = out;
  std::size_t inLeft = in.size(), outLeft = sizeof out;
  // Back to the initial shift state: the descriptor is shared by the whole table, and a failed
  // conversion must not colour the next.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return {};
  // Writes the closing shift sequence of a stateful set, if it has one, so that a glyph can stand
  // alone.
  if (iconv(cd, nullptr, nullptr, &outp, &outLeft) == static_cast<std::size_t>(-1)) return {};
  return std::string(out, static_cast<std::size_t>(outp - out));
}

}  // namespace

bool IsUtf8(std::string_view charset) { return Normalized(charset) == "UTF8"; }

std::string LocaleCharset() {
  if (std::setlocale(LC_CTYPE, "") != nullptr) return nl_langinfo(CODESET);
  std::string_view name = LocaleName();
  std::size_t dot = name.find('.');
  if (dot != std::string_view::npos) {
    std::string_view set = name.substr(dot + 1);
    // "de_DE.UTF-8@euro" leaves "UTF-8"; without an "@" the whole rest is kept.
    set = set.substr(0, set.find('@'));
    if (IsUtf8(set)) return "UTF-8";
  }
  return "ANSI_X3.4-1968";
}

std::array<std::string, 256> Cp437GlyphsIn(std::string_view charset) {
  std::array<std::string, 256> glyphs;
  const bool utf8 = IsUtf8(charset);
  // UTF-8 needs no conversion, so cd takes the value a failed iconv_open returns, and one test
  // covers both cases below.
  iconv_t cd = utf8 ? reinterpret_cast<iconv_t>(-1) : iconv_open(std::string(charset).c_str(), "UTF-8");
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    const std::string_view unicode = Cp437ToUtf8(byte);
    std::string& glyph = glyphs[byte];
    if (utf8) {
      glyph = unicode;
    } else if (unicode.size() == 1) {
      glyph = unicode;  // ASCII, in every set the C library knows
    } else if (cd != reinterpret_cast<iconv_t>(-1)) {
      glyph = Converted(cd, unicode);
    }
    if (glyph.empty()) glyph = StandIn(byte) ? std::string(1, StandIn(byte)) : "?";
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return glyphs;
}

}  // namespace platform
