#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/terminfo.h"
#include "testing/fake_host.h"

namespace platform {
namespace {

// Just enough of a terminal to replay what the renderer sends: CUP, SGR,
// cursor on/off, erase display, CR, LF (scrolling at the bottom) and UTF-8
// characters. Anything else fails the test.
struct FakeTty {
  explicit FakeTty(int height)
      : rows(height), text(height, std::vector<std::string>(80, " ")), sgr(height, std::vector<std::string>(80, "0")) {}

  int rows;
  std::vector<std::vector<std::string>> text;  // [row-1][col-1]
  std::vector<std::vector<std::string>> sgr;   // the SGR parameters each cell was drawn with
  int row = 1;
  int col = 1;
  std::string current = "0";
  bool cursorVisible = true;

  std::string Row(int r) const {
    std::string s;
    for (const std::string& c : text[r - 1]) s += c;
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B && i + 2 < bytes.size() && bytes[i + 1] == '(' && bytes[i + 2] == 'B') {
        i += 3;  // the ASCII character set, part of xterm's sgr0
      } else if (b == 0x0F) {
        i += 1;  // shift in, part of screen's sgr0
      } else if (b == 0x1B) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        std::size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
        ASSERT_LT(j, bytes.size());
        Control(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
      } else if (b == '\n') {
        if (row == rows) {
          text.erase(text.begin());
          text.emplace_back(80, " ");
          sgr.erase(sgr.begin());
          sgr.emplace_back(80, "0");
        } else {
          ++row;
        }
        i += 1;
      } else if (b == '\r') {
        col = 1;
        i += 1;
      } else {
        ASSERT_GE(b, 0x20) << "control byte sent";
        std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        ASSERT_LE(col, 80);
        text[row - 1][col - 1] = bytes.substr(i, n);
        sgr[row - 1][col - 1] = current;
        ++col;
        i += n;
      }
    }
  }

  void Control(const std::string& params, char final) {
    if (final == 'H') {
      ASSERT_EQ(sscanf(params.c_str(), "%d;%d", &row, &col), 2) << params;
      ASSERT_TRUE(row >= 1 && row <= rows && col >= 1 && col <= 80) << params;
    } else if (final == 'm') {
      // Kept as one list: "0" after a reset, then what was set since.
      if (params.empty() || params == "0")
        current = "0";
      else if (params.rfind("0;", 0) == 0)
        current = params;
      else
        current += ";" + params;
    } else if (params == "?12" && final == 'l') {
      // xterm's cnorm: a steady cursor
    } else if (params == "?25" && (final == 'l' || final == 'h')) {
      cursorVisible = final == 'h';
    } else if (params == "2" && final == 'J') {
      for (auto& r : text) r.assign(80, " ");
    } else {
      FAIL() << "unexpected sequence " << params << final;
    }
  }
};

class TerminalTest : public ::testing::Test {
 protected:
  static constexpr int kRows = 4;

  void SetUp() override {
    ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(fds_[0], F_SETFL, O_NONBLOCK), 0);
    terminal_ = MakeTerminalOnFd(fds_[1], kRows, LookUpTerminal("xterm-256color"));
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }

  // What was sent since the last call.
  std::string Sent() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

  // Shows `screen` now and replays the output on `tty`.
  void Show(VirtualScreen& screen, FakeTty& tty) {
    screen.Refresh(true);
    tty.Feed(Sent());
  }

  int fds_[2] = {-1, -1};
  std::unique_ptr<Terminal> terminal_;
};

TEST_F(TerminalTest, ScreenTakesSizeAndBottomRowWithoutCursorReport) {
  VirtualScreen screen(terminal_.get());
  EXPECT_EQ(screen.Rows(), kRows);
  EXPECT_EQ(screen.Row(), kRows);  // a pipe answers no cursor report
  EXPECT_EQ(Sent(), "");
}

TEST_F(TerminalTest, DrawsCellsAsUtf8AndPlacesCursor) {
  VirtualScreen screen(terminal_.get());
  FakeTty tty(kRows);
  screen.GotoXY(1, 2);
  screen.Write("Hi \xDA\xC4\xBF");
  Show(screen, tty);
  EXPECT_EQ(tty.Row(2), "Hi \u250C\u2500\u2510");
  EXPECT_EQ(tty.row, 2);
  EXPECT_EQ(tty.col, 7);
  EXPECT_EQ(tty.sgr[1][0], "0");  // the start attribute in the terminal's own colours
}

TEST_F(TerminalTest, PcColoursBecomeAnsiColours) {
  VirtualScreen screen(terminal_.get(), 0x07);
  FakeTty tty(kRows);
  screen.GotoXY(1, 1);
  for (int fg = 0; fg < 16; ++fg) {
    screen.SetAttribute(static_cast<uint8_t>(fg));
    screen.Write("f");
  }
  screen.GotoXY(1, 2);
  for (int bg = 0; bg < 8; ++bg) {
    screen.SetAttribute(static_cast<uint8_t>(bg << 4 | 0x07));
    screen.Write("b");
  }
  screen.GotoXY(1, 3);
  screen.SetAttribute(0x8E);  // blinking yellow
  screen.Write("!");
  screen.SetAttribute(0x1C);  // light red on blue
  screen.Write("?");
  Show(screen, tty);

  // Light grey on black is the start attribute: the terminal's own colours.
  // Every other attribute sets its background as well, black included, so
  // that bright text stays legible on a light terminal.
  const char* fgCodes[16] = {"0;30;40", "0;34;40", "0;32;40", "0;36;40", "0;31;40", "0;35;40", "0;33;40", "0",
                             "0;90;40", "0;94;40", "0;92;40", "0;96;40", "0;91;40", "0;95;40", "0;93;40", "0;97;40"};
  for (int fg = 0; fg < 16; ++fg) EXPECT_EQ(tty.sgr[0][fg], fgCodes[fg]) << "colour " << fg;
  const char* bgCodes[8] = {"0", "0;37;44", "0;37;42", "0;37;46", "0;37;41", "0;37;45", "0;37;43", "0;37;47"};
  for (int bg = 0; bg < 8; ++bg) EXPECT_EQ(tty.sgr[1][bg], bgCodes[bg]) << "background " << bg;
  EXPECT_EQ(tty.sgr[2][0], "0;93;40;5");
  EXPECT_EQ(tty.sgr[2][1], "0;91;44");
}

TEST_F(TerminalTest, SendsOnlyWhatChanged) {
  VirtualScreen screen(terminal_.get());
  FakeTty tty(kRows);
  screen.Write("Lines: 0");
  Show(screen, tty);

  screen.Refresh(true);
  EXPECT_EQ(Sent(), "");  // nothing changed, nothing sent

  screen.GotoXY(8, 4);
  screen.Write("7");
  screen.Refresh(true);
  std::string sent = Sent();
  EXPECT_EQ(sent.find("Lines"), std::string::npos) << sent;
  tty.Feed(sent);
  EXPECT_EQ(tty.Row(4), "Lines: 7");
}

TEST_F(TerminalTest, ProgressCounterCostsNoOutputPerLine) {
  VirtualScreen screen(terminal_.get());
  screen.Refresh(true);
  Sent();
  constexpr int kLines = 2000;
  for (int line = 1; line <= kLines; ++line) {
    screen.GotoXY(28, 2);
    screen.Write(std::to_string(line));
  }
  EXPECT_LT(Sent().size(), static_cast<std::size_t>(kLines));
}

TEST_F(TerminalTest, ScrollingMovesEarlierOutputUp) {
  VirtualScreen screen(terminal_.get());
  FakeTty tty(kRows);
  tty.Feed("$ one\r\n$ two\r\n$ three\r\n");  // the shell's output before the program

  screen.Write("Working");
  Show(screen, tty);
  EXPECT_EQ(tty.Row(1), "$ one");  // rows the program never touched are left alone
  EXPECT_EQ(tty.Row(3), "$ three");
  EXPECT_EQ(tty.Row(4), "Working");

  screen.WriteLineEnd();
  screen.Write("box");
  screen.WriteLineEnd();
  Show(screen, tty);
  EXPECT_EQ(tty.Row(1), "$ three");
  EXPECT_EQ(tty.Row(2), "Working");
  EXPECT_EQ(tty.Row(3), "box");
  EXPECT_EQ(tty.Row(4), "");
  EXPECT_EQ(tty.row, 4);
  EXPECT_EQ(tty.col, 1);

  // After a scroll, a row rewritten with what it held before the scroll
  // still has to be drawn: the terminal shows the row below's old text there.
  screen.WriteLineEnd();
  screen.GotoXY(1, 3);
  screen.Write("box");
  Show(screen, tty);
  EXPECT_EQ(tty.Row(2), "box");
  EXPECT_EQ(tty.Row(3), "box");

  // More scrolls than rows between two refreshes.
  screen.SetAttribute(0x1E);
  for (int i = 0; i < 10; ++i) {
    screen.Write("line " + std::to_string(i));
    screen.WriteLineEnd();
  }
  Show(screen, tty);
  for (int row = 1; row <= kRows; ++row) {
    std::string expected = screen.RowText(row);
    expected.erase(expected.find_last_not_of(' ') + 1);
    EXPECT_EQ(tty.Row(row), expected) << row;
  }
}

TEST_F(TerminalTest, ClearScreenWipesEarlierOutput) {
  VirtualScreen screen(terminal_.get());
  FakeTty tty(kRows);
  tty.Feed("$ one\r\n$ two\r\n$ three\r\n");
  screen.ClearScreen();
  screen.Write("X");
  Show(screen, tty);
  EXPECT_EQ(tty.Row(1), "X");
  for (int row = 2; row <= kRows; ++row) EXPECT_EQ(tty.Row(row), "") << row;
}

TEST_F(TerminalTest, CursorVisibilityAndFinish) {
  VirtualScreen screen(terminal_.get());
  FakeTty tty(kRows);
  screen.SetCursorVisible(false);
  screen.SetAttribute(0x0A);
  screen.Write("done");
  Show(screen, tty);
  EXPECT_FALSE(tty.cursorVisible);
  EXPECT_EQ(tty.Row(4), "done");

  screen.GotoXY(3, 2);
  screen.Finish();
  tty.Feed(Sent());
  EXPECT_TRUE(tty.cursorVisible);
  EXPECT_EQ(tty.current, "0");
  EXPECT_EQ(tty.row, 2);
  EXPECT_EQ(tty.col, 3);
}

TEST_F(TerminalTest, WaitShowsTheScreen) {
  VirtualScreen screen(terminal_.get());
  FakeTty tty(kRows);
  screen.Write("Whew! ");
  screen.Wait(1);
  tty.Feed(Sent());
  EXPECT_EQ(tty.Row(4), "Whew!");
}

// Without cursor addressing nothing is sent while the program runs, and
// at the end the rows it wrote, from the first to the last that is not
// blank, as plain lines; no wait sleeps.
TEST_F(TerminalTest, WithoutCursorAddressingRowsComeAsPlainTextAtTheEnd) {
  std::unique_ptr<Terminal> dumb = MakeTerminalOnFd(fds_[1], kRows, LookUpTerminal("dumb"));
  VirtualScreen screen(dumb.get());
  EXPECT_EQ(screen.Row(), kRows);
  screen.SetCursorVisible(false);
  screen.WriteLineEnd();  // row 4 scrolls up, untouched
  screen.SetAttribute(0x0E);
  screen.Write("Whew! \xDA\xC4\xBF   ");
  screen.Wait(60000);
  screen.WriteLineEnd();
  screen.Write("done");
  screen.WriteLineEnd();
  screen.Refresh(true);
  EXPECT_EQ(Sent(), "");
  screen.Finish();
  EXPECT_EQ(Sent(), "Whew! \u250C\u2500\u2510\ndone\n");
}

// The cursor report, asked of a pseudo-terminal that a child process has
// as its controlling terminal. `reply` is what the terminal answers (empty:
// no answer). Returns the child's CursorRow(), or -1 when the terminal
// settings were not restored.
int CursorRowOnPty(const std::string& reply) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -2;
  std::string slaveName = ptsname(master);
  pid_t child = fork();
  if (child == 0) {
    setsid();
    int fd = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
    if (fd < 0) _exit(200);
    int row;
    {
      std::unique_ptr<Terminal> terminal = MakeTerminalOnFd(fd, 24, LookUpTerminal("xterm-256color"));
      row = terminal->CursorRow();
    }
    termios after{};
    tcgetattr(fd, &after);
    bool restored = (after.c_lflag & ICANON) && (after.c_lflag & ECHO);
    _exit(restored ? row : 255);
  }
  std::string seen;
  pollfd p{master, POLLIN, 0};
  while (seen.find("\x1b[6n") == std::string::npos && poll(&p, 1, 5000) > 0) {
    char buf[64];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  if (!reply.empty()) {
    EXPECT_EQ(write(master, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  EXPECT_NE(seen.find("\x1b[6n"), std::string::npos);
  if (!WIFEXITED(status)) return -3;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

TEST(CursorRowTest, AsksTheTerminalAndFallsBackToBottomRow) {
  EXPECT_EQ(CursorRowOnPty("x\x1b[7;12R"), 7);  // typed-ahead byte before the answer
  EXPECT_EQ(CursorRowOnPty("\x1b[99;1R"), 24);  // kept within the screen
  EXPECT_EQ(CursorRowOnPty(""), 24);            // no answer within the time-out
}

TEST(MonochromeDisplayTest, NoColourOrUnknownTerminal) {
  const struct {
    std::map<std::string, std::string> env;
    bool monochrome;
  } cases[] = {
      {{{"TERM", "xterm-256color"}}, false},
      {{{"TERM", "xterm"}, {"NO_COLOR", "1"}}, true},
      {{{"TERM", "xterm"}, {"NO_COLOR", ""}}, true},
      {{}, true},
      {{{"TERM", "dumb"}}, true},
      {{{"TERM", "vt100"}}, true},                  // cursor addressing, no colours
      {{{"TERM", "no-such-terminal-type"}}, true},  // no terminfo entry
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.env = c.env;
    EXPECT_EQ(MonochromeDisplay(host), c.monochrome) << testing::PrintToString(c.env);
  }
}

}  // namespace
}  // namespace platform
