#include "platform/charset.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The glyphs of a few bytes in each set: ASCII as it is, a letter the set
// has in its own encoding, the rules and corners as stand-ins where the
// set has none.
TEST(Charset, Cp437InTheLocalesSet) {
  struct Case {
    const char* charset;
    uint8_t byte;
    std::string glyph;
  } cases[] = {
      {"UTF-8", 'A', "A"},           {"UTF-8", 0xCD, "\u2550"},     {"utf8", 0xC9, "\u2554"},
      {"UTF-8", 0x82, "\u00E9"},     {"ANSI_X3.4-1968", 'A', "A"},  {"ANSI_X3.4-1968", 0xCD, "="},
      {"ANSI_X3.4-1968", 0xC4, "-"}, {"ANSI_X3.4-1968", 0xB3, "|"}, {"ANSI_X3.4-1968", 0xBA, "|"},
      {"ANSI_X3.4-1968", 0xC9, "+"}, {"ANSI_X3.4-1968", 0xC5, "+"}, {"ANSI_X3.4-1968", 0xDA, "+"},
      {"ANSI_X3.4-1968", 0xB1, "#"}, {"ANSI_X3.4-1968", 0xDB, "#"}, {"ANSI_X3.4-1968", 0x82, "?"},
      {"ANSI_X3.4-1968", 0x01, "?"}, {"ANSI_X3.4-1968", 0xFF, " "}, {"ANSI_X3.4-1968", 0x00, " "},
      {"ISO-8859-1", 0x82, "\xE9"},  {"ISO-8859-1", 0xCD, "="},     {"ISO-8859-1", 0xFF, "\xA0"},
      {"NO-SUCH-SET", 0xCD, "="},    {"NO-SUCH-SET", 0x82, "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437GlyphsIn(c.charset)[c.byte], c.glyph) << c.charset << " " << int{c.byte};
  }
}

}  // namespace
}  // namespace platform
