/*
 * Checks colours, title box and centring by writing through a TestProgram and reading rows,
 * attributes and cursor back from its screen. A last test covers UpperCased.
 */
#include "common/console.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "testing/test_program.h"

namespace ctv {
namespace {

TEST(Console, MarkedUpColours) {
  TestProgram tp(kTestProfile);
  tp.console.GotoXY(1, 1);
  tp.console.WriteMarkedUp("(3) Network: ");
  EXPECT_EQ(tp.Row(1), "(3) Network:");
  // The colours of "(3) N": yellow bracket, light cyan digit, yellow bracket, then white for the
  // blank and the letter.
  const int expected[] = {14, 11, 14, 15, 15};
  for (int col = 1; col <= 5; ++col) EXPECT_EQ(tp.ForegroundAt(col, 1), expected[col - 1]) << col;
  tp.console.GotoXY(1, 2);
  tp.console.WriteMarkedUp("plain");
  for (int col = 1; col <= 5; ++col) EXPECT_EQ(tp.ForegroundAt(col, 2), 15);
}

TEST(Console, ColourKeepsBackgroundAndSetsBlink) {
  TestProgram tp(kTestProfile);
  tp.screen.SetAttribute(0x17);  // light grey on blue
  tp.console.SetColour(140);
  EXPECT_EQ(tp.screen.Attribute(), 0x80 | 0x10 | 12);
  // 10 is below 16, so the blink that 140 set must go while the blue background stays.
  tp.console.SetColour(10);
  EXPECT_EQ(tp.screen.Attribute(), 0x10 | 10);
}

// The box is the program's: drawn after no indent, or after 12 blanks
// when centred; a program without one gets nothing.
TEST(Console, TitleBoxIsTheProgramsOwn) {
  ProgramProfile profile = kTestProfile;
  profile.drawTitleBox = [](Console& con, std::string_view indent) {
    con.Write(indent);
    con.Write("box");
  };
  TestProgram tp(profile);
  tp.console.GotoXY(1, 1);
  tp.console.DrawTitleBox();
  tp.console.GotoXY(1, 2);
  tp.console.DrawTitleBox(true);
  EXPECT_EQ(tp.Row(1), "box");
  EXPECT_EQ(tp.Row(2), std::string(12, ' ') + "box");

  TestProgram none(kTestProfile);
  none.console.GotoXY(1, 1);
  none.console.DrawTitleBox(true);
  EXPECT_EQ(none.Row(1), "");
  // The cursor has not moved, so not even the indent of 12 was written.
  EXPECT_EQ(none.console.WhereX(), 1);
}

TEST(Console, CentredLine) {
  TestProgram tp(kTestProfile);
  tp.console.GotoXY(1, 5);
  // Fills the row first, so that an x left over would show if the row were not cleared.
  tp.console.Write(std::string(80, 'x'));
  tp.console.WriteCentredLine(5, "Hello");
  EXPECT_EQ(tp.Row(5), std::string(37, ' ') + "Hello");
  // 79 / 2 is 39, which puts the text at column 1 without the clamp.
  tp.console.WriteCentredLine(7, std::string(79, 'y'));
  EXPECT_EQ(tp.screen.At(1, 7).ch, 'y');
}

// Bytes above 0x7F must come through unchanged.
TEST(Console, UpperCaseOnlyLetters) { EXPECT_EQ(UpperCased("abz\x82\x81 ~1"), "ABZ\x82\x81 ~1"); }

}  // namespace
}  // namespace ctv
