#include "platform/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "common/run_error.h"
#include "platform/signals.h"

namespace platform {
namespace {

std::string Trimmed(const VirtualScreen& s, int row) {
  std::string t = s.RowText(row);
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

TEST(VirtualScreen, LineEndsScrollAtTheBottom) {
  VirtualScreen s(3, 1);
  s.Write("one\r\ntwo");
  s.WriteLineEnd();
  s.Write("three");
  EXPECT_EQ(s.Row(), 3);
  s.SetAttribute(0x1E);
  s.WriteLineEnd();  // scrolls: the new bottom row has the current attribute
  EXPECT_EQ(Trimmed(s, 1), "two");
  EXPECT_EQ(Trimmed(s, 2), "three");
  EXPECT_EQ(Trimmed(s, 3), "");
  EXPECT_EQ(s.At(1, 3).attr, 0x1E);
  EXPECT_EQ(s.Row(), 3);
  EXPECT_EQ(s.Column(), 1);
}

TEST(VirtualScreen, WrapBackspaceAndMoves) {
  VirtualScreen s(25, 1);
  s.Write(std::string(79, 'a') + "bc");
  EXPECT_EQ(s.At(80, 1).ch, 'b');
  EXPECT_EQ(s.At(1, 2).ch, 'c');
  s.Write("Searching!" + std::string(10, '\b'));
  EXPECT_EQ(s.Column(), 2);
  s.Write("Configuring!" + std::string(12, '\b') + "XY");
  EXPECT_EQ(Trimmed(s, 2), "cXYnfiguring!");
  s.Write(std::string(30, '\b'));
  EXPECT_EQ(s.Column(), 1);
  s.GotoXY(81, 1);
  s.GotoXY(5, 0);
  s.GotoXY(5, 26);
  EXPECT_EQ(s.Column(), 1);
  EXPECT_EQ(s.Row(), 2);
  s.GotoXY(80, 25);
  EXPECT_EQ(s.Column(), 80);
}

TEST(VirtualScreen, Clearing) {
  VirtualScreen s(25, 1);
  s.Write("abcdef");
  s.GotoXY(3, 1);
  s.SetAttribute(0x0C);
  s.ClearToEndOfRow();
  EXPECT_EQ(Trimmed(s, 1), "ab");
  EXPECT_EQ(s.At(3, 1).attr, 0x0C);
  EXPECT_EQ(s.At(80, 1).attr, 0x0C);
  EXPECT_EQ(s.At(2, 1).attr, 0x07);
  EXPECT_EQ(s.Column(), 3);
  s.ClearScreen();
  EXPECT_EQ(Trimmed(s, 1), "");
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Column(), 1);
}

TEST(VirtualScreen, DumpFormat) {
  VirtualScreen s(2, 1);
  s.SetAttribute(0x8C);
  s.Write("\xC4\xB3");
  std::string dump = s.Dump();
  std::string row1 = "─│" + std::string(78, ' ') + "\n";
  std::string row2 = std::string(80, ' ') + "\n";
  std::string attrs1 = "8C8C" + [] {
    std::string a;
    for (int i = 0; i < 78; ++i) a += "07";
    return a;
  }() + "\n";
  std::string attrs2;
  for (int i = 0; i < 80; ++i) attrs2 += "07";
  EXPECT_EQ(dump, row1 + row2 + "\n" + attrs1 + attrs2 + "\n" + "cursor 1 3\n");
}

TEST(VirtualScreen, Cp437) {
  EXPECT_EQ(Cp437ToUtf8(0xDA), "┌");
  EXPECT_EQ(Cp437ToUtf8(0xCD), "═");
  EXPECT_EQ(Cp437ToUtf8(0x82), "é");
  EXPECT_EQ(Cp437ToUtf8('A'), "A");
  EXPECT_EQ(Cp437ToUtf8(0x00), " ");
}

TEST(VirtualScreen, BreakIsNoticedAtTheNextWrite) {
  VirtualScreen s(25, 1);
  RequestBreak();
  try {
    s.Write("x");
    FAIL();
  } catch (const ctv::RunError& e) {
    EXPECT_EQ(e.number(), ctv::kUserBreak);
  }
  ClearBreak();
  s.Write("x");
}

// A terminal that records what it is shown.
class RecordingTerminal : public Terminal {
 public:
  int Rows() override { return 5; }
  int CursorRow() override { return 4; }
  void Show(VirtualScreen& screen) override {
    ++shows;
    scrolls += screen.TakeScrolls();
    for (int r = 1; r <= screen.Rows(); ++r)
      if (screen.TakeRowChanged(r)) ++rowsDrawn;
  }
  void Finish(VirtualScreen& screen) override {
    Show(screen);
    finished = true;
  }
  int shows = 0, scrolls = 0, rowsDrawn = 0;
  bool finished = false;
};

TEST(VirtualScreen, RefreshIsThrottled) {
  RecordingTerminal term;
  VirtualScreen s(&term);
  EXPECT_EQ(s.Rows(), 5);
  EXPECT_EQ(s.Row(), 4);
  for (int i = 0; i < 100000; ++i) {
    s.GotoXY(28, 4);
    s.Write(std::to_string(i));
  }
  EXPECT_LT(term.shows, 100);
  s.WriteLineEnd();
  s.WriteLineEnd();  // one scroll
  s.Finish();
  EXPECT_TRUE(term.finished);
  EXPECT_EQ(term.scrolls, 1);
}

}  // namespace
}  // namespace platform
