#include "common/console.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_program.h"

namespace ctv {
namespace {

TEST(Console, MarkedUpColours) {
  TestProgram tp(kTallierProfile);
  tp.console.GotoXY(1, 1);
  tp.console.WriteMarkedUp("(3) Network: ");
  EXPECT_EQ(tp.Row(1), "(3) Network:");
  const int expected[] = {14, 11, 14, 15, 15};
  for (int col = 1; col <= 5; ++col) EXPECT_EQ(tp.ForegroundAt(col, 1), expected[col - 1]) << col;
  tp.console.GotoXY(1, 2);
  tp.console.WriteMarkedUp("plain");
  for (int col = 1; col <= 5; ++col) EXPECT_EQ(tp.ForegroundAt(col, 2), 15);
}

TEST(Console, ColourKeepsBackgroundAndSetsBlink) {
  TestProgram tp(kTallierProfile);
  tp.screen.SetAttribute(0x17);  // light grey on blue
  tp.console.SetColour(140);
  EXPECT_EQ(tp.screen.Attribute(), 0x80 | 0x10 | 12);
  tp.console.SetColour(10);
  EXPECT_EQ(tp.screen.Attribute(), 0x10 | 10);
}

TEST(Console, MonochromeSetsNoColour) {
  TestProgram tp(kTallierProfile);
  tp.console.DetectDisplay(true);
  EXPECT_FALSE(tp.console.ColourDisplay());
  tp.console.GotoXY(1, 1);
  tp.console.DrawTitleBox();
  tp.console.WriteColoured(140, "Blink");
  for (int row = 1; row <= 4; ++row)
    for (int col = 1; col <= 50; ++col) EXPECT_EQ(tp.screen.At(col, row).attr, 0x07);
}

TEST(Console, TallierTitleBox) {
  TestProgram tp(kTallierProfile);
  tp.console.GotoXY(1, 1);
  tp.console.DrawTitleBox();
  EXPECT_EQ(tp.Row(1), "\xDA" + std::string(23, '\xC4') + "\xC2" + std::string(24, '\xC4') + "\xBF");
  EXPECT_EQ(tp.Row(2), "\xB3  ConferenceTallyView  \xB3  Hubrelay Version 4-B  \xB3");
  EXPECT_EQ(tp.Row(3), "\xC3" + std::string(23, '\xC4') + "\xC1" + std::string(24, '\xC4') + "\xB4");
  EXPECT_EQ(tp.Row(4), "\xC0" + std::string(48, '\xC4') + "\xD9");
  EXPECT_EQ(tp.screen.At(25, 1).ch, 0xC2);
  EXPECT_EQ(tp.screen.At(25, 3).ch, 0xC1);
  EXPECT_EQ(tp.ForegroundAt(1, 2), 10);
  EXPECT_EQ(tp.ForegroundAt(4, 2), 14);  // " ConferenceTallyView" from column 3
  EXPECT_EQ(tp.ForegroundAt(28, 2), 6);  // "Hubrelay Version 4-B" from column 28
  EXPECT_EQ(tp.ForegroundAt(50, 2), 10);
  EXPECT_EQ(tp.console.WhereY(), 4);
  EXPECT_EQ(tp.console.WhereX(), 51);
  EXPECT_EQ(tp.screen.Attribute() & 0x0F, 15);
}

TEST(Console, TrimmerTitleBoxCentred) {
  TestProgram tp(kTrimLogsProfile);
  tp.console.GotoXY(1, 1);
  tp.console.DrawTitleBox(true);
  const std::string indent(12, ' ');
  EXPECT_EQ(tp.Row(1), indent + "\xDA" + std::string(30, '\xC4') + "\xC2" + std::string(22, '\xC4') + "\xBF");
  EXPECT_EQ(tp.Row(2), indent + "\xB3 ConferenceTallyView TrimLogs \xB3 Hubrelay Version 1-B \xB3");
  EXPECT_EQ(tp.Row(4), indent + "\xC0" + std::string(53, '\xC4') + "\xD9");
  EXPECT_EQ(tp.screen.At(44, 1).ch, 0xC2);
  EXPECT_EQ(tp.screen.At(67, 4).ch, 0xD9);
  EXPECT_EQ(tp.ForegroundAt(35, 2), 15);  // "TrimLogs"
  EXPECT_EQ(tp.screen.Attribute() & 0x0F, 10);
}

TEST(Console, CentredLine) {
  TestProgram tp(kTrimLogsProfile);
  tp.console.GotoXY(1, 5);
  tp.console.Write(std::string(80, 'x'));
  tp.console.WriteCentredLine(5, "Hello");
  EXPECT_EQ(tp.Row(5), std::string(37, ' ') + "Hello");
  tp.console.WriteCentredLine(7, std::string(79, 'y'));
  EXPECT_EQ(tp.screen.At(1, 7).ch, 'y');
}

TEST(Console, UpperCaseOnlyLetters) { EXPECT_EQ(UpperCased("abz\x82\x81 ~1"), "ABZ\x82\x81 ~1"); }

}  // namespace
}  // namespace ctv
