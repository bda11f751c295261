/*
 * Drives an 80-column character screen through its public calls and reads back cells, attributes,
 * cursor position and the text dump. Nearly all tests build the screen without a terminal, so only
 * the grid in memory is checked; the last one attaches a counting terminal to see when drawing is
 * due. Columns and rows are 1-based, with the column first. The break flag is shared by the whole
 * process, so the test that sets it must clear it again.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/run_error.h"
#include "platform/signals.h"

namespace platform {
namespace {

// The row's bytes with trailing blanks removed.
std::string Trimmed(const VirtualScreen& screen, int row) {
  std::string s = screen.RowText(row);
  // On an all-blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
  // string is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

void ExpectCursor(const VirtualScreen& screen, int column, int row) {
  EXPECT_EQ(screen.Column(), column);
  EXPECT_EQ(screen.Row(), row);
}

TEST(VirtualScreenTest, StartsBlankInStartAttributeAtColumnOneOfStartRow) {
  VirtualScreen screen(10, 7, 0x1E);
  EXPECT_EQ(screen.Rows(), 10);
  ExpectCursor(screen, 1, 7);
  EXPECT_EQ(screen.At(80, 10).ch, ' ');
  EXPECT_EQ(screen.At(80, 10).attr, 0x1E);
  EXPECT_EQ(screen.Attribute(), 0x1E);

  // A start row below the last one is clamped: 30 on a ten-row screen gives 10. A null terminal
  // gives 25 rows with the cursor on the bottom one.
  EXPECT_EQ(VirtualScreen(10, 30).Row(), 10);
  VirtualScreen noTerminal(static_cast<Terminal*>(nullptr));
  EXPECT_EQ(noTerminal.Rows(), 25);
  ExpectCursor(noTerminal, 1, 25);
}

TEST(VirtualScreenTest, LineEndAtBottomScrollsWholeScreenUp) {
  VirtualScreen screen(3, 1);
  screen.Write("one");
  screen.WriteLineEnd();
  screen.Write("two\r\n");  // CR LF is a line end too
  screen.Write("three");
  // Set before the line end, so only the row that the scroll brings in takes 0x4E; the rows that
  // move up keep 0x07.
  screen.SetAttribute(0x4E);
  screen.WriteLineEnd();

  EXPECT_EQ(Trimmed(screen, 1), "two");
  EXPECT_EQ(Trimmed(screen, 2), "three");
  EXPECT_EQ(Trimmed(screen, 3), "");
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(screen.At(col, 2).attr, 0x07) << col;
    EXPECT_EQ(screen.At(col, 3).attr, 0x4E) << col;  // new row in the current attribute
  }
  ExpectCursor(screen, 1, 3);
}

TEST(VirtualScreenTest, TextPastColumn80ContinuesOnNextRowAndScrollsAtBottom) {
  VirtualScreen screen(3, 1);
  screen.GotoXY(79, 1);
  screen.Write("xyz");
  EXPECT_EQ(screen.At(79, 1).ch, 'x');
  EXPECT_EQ(screen.At(80, 1).ch, 'y');
  EXPECT_EQ(screen.At(1, 2).ch, 'z');
  ExpectCursor(screen, 2, 2);

  screen.GotoXY(1, 3);
  // The 80 letters fill row 3 and the "b" needs a row below it, so the screen scrolls once: "z"
  // moves from row 2 to row 1 and the letters to row 2.
  screen.Write(std::string(80, 'a') + "b");
  EXPECT_EQ(Trimmed(screen, 1), "z");
  EXPECT_EQ(Trimmed(screen, 2), std::string(80, 'a'));
  EXPECT_EQ(Trimmed(screen, 3), "b");
  ExpectCursor(screen, 2, 3);
}

TEST(VirtualScreenTest, ControlBytes) {
  VirtualScreen screen(5, 1);
  // The cursor stands at column 4 after "abc", goes back to 2, and X replaces the "b", which
  // leaves it at 3.
  screen.Write("abc\b\bX");  // backspace moves left without erasing
  EXPECT_EQ(Trimmed(screen, 1), "aXc");
  ExpectCursor(screen, 3, 1);

  screen.Write("\r\b\bY");  // never left of column 1
  EXPECT_EQ(Trimmed(screen, 1), "YXc");
  ExpectCursor(screen, 2, 1);

  screen.Write("\a");  // bell: nothing
  EXPECT_EQ(Trimmed(screen, 1), "YXc");
  ExpectCursor(screen, 2, 1);

  screen.Write("\nZ");  // a lone LF keeps the column
  EXPECT_EQ(screen.At(2, 2).ch, 'Z');
  ExpectCursor(screen, 3, 2);

  screen.Write(std::string("\x01\xDB", 2));  // other bytes are characters
  EXPECT_EQ(screen.At(3, 2).ch, 0x01);
  EXPECT_EQ(screen.At(4, 2).ch, 0xDB);
}

TEST(VirtualScreenTest, ClearToEndOfRowUsesCurrentAttributeAndKeepsCursor) {
  VirtualScreen screen(3, 1);
  // Two characters spill onto row 2, to show that the clearing stops at the end of row 1.
  screen.Write(std::string(82, 'x'));
  screen.GotoXY(5, 1);
  screen.SetAttribute(0x1F);
  screen.ClearToEndOfRow();

  EXPECT_EQ(screen.RowText(1), "xxxx" + std::string(76, ' '));
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(screen.At(col, 1).attr, col < 5 ? 0x07 : 0x1F) << col;
  }
  EXPECT_EQ(Trimmed(screen, 2), "xx");
  ExpectCursor(screen, 5, 1);
}

TEST(VirtualScreenTest, ClearScreenFillsEverythingAndGoesHome) {
  VirtualScreen screen(4, 4);
  screen.Write("some text");
  screen.SetAttribute(0x30);
  screen.ClearScreen();
  for (int row = 1; row <= 4; ++row) {
    EXPECT_EQ(screen.RowText(row), std::string(80, ' '));
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(screen.At(col, row).attr, 0x30);
  }
  ExpectCursor(screen, 1, 1);
}

TEST(VirtualScreenTest, MovesOutsideTheScreenAreIgnored) {
  VirtualScreen screen(25, 1);
  screen.GotoXY(10, 5);
  // Each pair is out of range in its column, its row or both. Such a move is dropped whole, not
  // clamped as the start row is.
  const int outside[][2] = {{0, 5}, {81, 5}, {10, 0}, {10, 26}, {-1, -1}, {81, 26}};
  for (const auto& pos : outside) {
    screen.GotoXY(pos[0], pos[1]);
    ExpectCursor(screen, 10, 5);
  }
  screen.GotoXY(80, 25);
  ExpectCursor(screen, 80, 25);
}

TEST(VirtualScreenTest, WriteEndsTheRunOnAPendingBreak) {
  VirtualScreen screen(3, 1);
  RequestBreak();
  // Stays 0 if Write does not throw, so the check below fails in that case too.
  int number = 0;
  try {
    screen.Write("x");
  } catch (const ctv::RunError& e) {
    number = e.number();
  }
  // Left set, the flag would make the writes of later tests in this process throw.
  ClearBreak();
  EXPECT_EQ(number, 255);
  // The break is noticed before the character is stored.
  EXPECT_EQ(screen.At(1, 1).ch, ' ');
}

TEST(VirtualScreenTest, DumpFormat) {
  VirtualScreen screen(2, 1);
  screen.Write("Hi");
  screen.SetAttribute(0x1F);
  // The explicit length keeps the NUL, at which a plain C string would end.
  screen.Write(std::string("\xC4\0", 2));
  screen.WriteLineEnd();
  screen.SetAttribute(0x8C);
  screen.Write("\xB3");

  // Text rows come first, then an empty line, two hex digits of attribute per cell, and the
  // cursor. Row 1 is 2 letters, the line character and 77 blanks, the first of them the NUL: 80
  // cells.
  std::string expected = "Hi\u2500" + std::string(77, ' ') + "\n" +  // NUL as a blank
                         "\u2502" + std::string(79, ' ') + "\n" + "\n" + "07071F1F";
  // Four attributes are already there, so 76 more complete the row.
  for (int i = 0; i < 76; ++i) expected += "07";
  expected += "\n8C";
  for (int i = 0; i < 79; ++i) expected += "07";
  expected += "\ncursor 2 2\n";
  EXPECT_EQ(screen.Dump(), expected);
}

TEST(VirtualScreenTest, WaitWithoutTerminalReturnsAtOnce) {
  VirtualScreen screen(25, 25);
  auto start = std::chrono::steady_clock::now();
  screen.Wait(60000);
  // Far below the minute asked for, yet wide enough for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A terminal that counts how often it was shown the screen.
struct CountingTerminal : Terminal {
  int shown = 0;
  int Rows() override { return 25; }
  int CursorRow() override { return 25; }
  void Show(VirtualScreen&) override { ++shown; }
  void Finish(VirtualScreen&) override {}
};

// A value kept off the screen between refreshes is written when one is
// due: never without a terminal, at once on a fresh one, then again only
// after the refresh interval.
TEST(VirtualScreenTest, RefreshDueOnlyWithATerminalAndOncePerInterval) {
  EXPECT_FALSE(VirtualScreen(25, 25).RefreshDue());
  CountingTerminal terminal;
  VirtualScreen screen(&terminal);
  EXPECT_TRUE(screen.RefreshDue());
  screen.Refresh(true);
  EXPECT_EQ(terminal.shown, 1);
  EXPECT_FALSE(screen.RefreshDue());
  // Must stay longer than the screen's refresh interval, or the next check fails.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_TRUE(screen.RefreshDue());
}

}  // namespace
}  // namespace platform
