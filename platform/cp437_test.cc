/*
 * Checks chosen bytes, many at the edges of the table ranges, against their expected characters,
 * then walks the bytes from 1 up for duplicates and for strings longer or shorter than one UTF-8
 * character.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace platform {
namespace {

TEST(Cp437Test, ShowsBytesAsTheirUnicodeCharacters) {
  const struct {
    uint8_t byte;
    const char* utf8;
  } cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x1F, "\u25BC"}, {0x20, " "},      {0x41, "A"},
      {0x7E, "~"},      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9E, "\u20A7"}, {0xB3, "\u2502"},
      {0xB4, "\u2524"}, {0xBF, "\u2510"}, {0xC0, "\u2514"}, {0xC1, "\u2534"}, {0xC2, "\u252C"},
      {0xC3, "\u251C"}, {0xC4, "\u2500"}, {0xCD, "\u2550"}, {0xD9, "\u2518"}, {0xDA, "\u250C"},
      {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xE6, "\u00B5"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUtf8(c.byte), c.utf8) << int(c.byte);

  // One character each, none twice: a slip in the table shows here.
  std::set<std::string_view> seen;
  // Byte 0 is left out because it shows a blank, as 0x20 does, and would count as a duplicate.
  for (int b = 1; b < 256; ++b) {
    std::string_view s = Cp437ToUtf8(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(s).second) << "byte " << b;
    ASSERT_FALSE(s.empty());
    unsigned char lead = static_cast<unsigned char>(s[0]);
    // The lead byte tells the length: 0xE2, which starts U+2550, means three bytes.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    EXPECT_EQ(s.size(), length) << "byte " << b;
  }
}

}  // namespace
}  // namespace platform
