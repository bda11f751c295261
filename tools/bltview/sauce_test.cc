#include "tools/bltview/sauce.h"

#include <gtest/gtest.h>

#include <string>

namespace bltview {
namespace {

// A field padded with spaces to its size.
std::string Padded(std::string text, std::size_t size) {
  text.resize(size, ' ');
  return text;
}

// A record laid out by hand: ID and version, title, author, group, date,
// file size, data and file type, four numbers, comment lines, flags, font.
std::string Record(int comments, uint8_t flags) {
  return "SAUCE00" + Padded("Main menu", 35) + Padded("Sysop", 20) + Padded("Board", 20) + "19950115" +
         std::string("\x07\x00\x00\x00", 4) + "\x01\x01" + std::string(8, '\0') + static_cast<char>(comments) +
         static_cast<char>(flags) + "IBM VGA" + std::string(15, '\0');
}

TEST(SauceTest, TheRecordItsCommentsAndTheMarkAreNoPartOfThePicture) {
  ASSERT_EQ(Record(0, 0).size(), 128u);
  const std::string picture = "@X1Fmenu";
  const struct {
    std::string bytes;
    std::size_t dataSize;
    bool ice;
  } cases[] = {
      {picture + "\x1a" + Record(0, 0), picture.size(), false},
      {picture + Record(0, 1), picture.size(), true},
      {picture + "\x1a" + "COMNT" + Padded("a comment", 64) + Record(1, 0), picture.size(), false},
      // A count of comment lines without the block: the record alone goes.
      {picture + Record(2, 0), picture.size(), false},
  };
  for (const auto& c : cases) {
    Sauce s = ReadSauce(c.bytes);
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.dataSize, c.dataSize);
    EXPECT_EQ(s.title, "Main menu");
    EXPECT_EQ(s.author, "Sysop");
    EXPECT_EQ(s.group, "Board");
    EXPECT_EQ(s.font, "IBM VGA");
    EXPECT_EQ(s.iceColours, c.ice);
  }
  // No record: all of it is the picture.
  for (const std::string& bytes : {std::string(), picture, std::string(200, 'x'), Record(0, 0).substr(1)}) {
    Sauce s = ReadSauce(bytes);
    EXPECT_FALSE(s.present);
    EXPECT_EQ(s.dataSize, bytes.size());
  }
}

}  // namespace
}  // namespace bltview
