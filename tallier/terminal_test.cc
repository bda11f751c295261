// The bulletin generator in a real terminal: a detached tmux session of
// 80 x 25 runs it, and the pane shows what the sysop would see.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e_support.h"

namespace ctv {
namespace {

using e2e::Board;

const char* const kTmux = "/usr/bin/tmux";

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A private tmux server for one test, ended with it.
struct TmuxSession {
  explicit TmuxSession(const Board& board) : b(board), sock(b.root.Path("tmux.sock")) {
    b.root.WriteFile("tmux.conf", "set -g status off\n");
  }
  // A server that cannot be asked to end goes with the test's directory
  // and its socket; a destructor must not throw.
  ~TmuxSession() {
    try {
      Tmux({"kill-server"});
    } catch (...) {
    }
  }

  std::vector<std::string> Env() const {
    return {"PATH=/usr/bin:/bin", "HOME=" + b.root.path(), "SHELL=/bin/sh",
            "LC_ALL=C.UTF-8",     "TERM=xterm-256color",   "CTV_SCREEN_DUMP=" + b.dump};
  }
  std::string Tmux(const std::vector<std::string>& args, int* exitCode = nullptr) const {
    std::vector<std::string> argv = {kTmux, "-S", sock, "-f", b.root.Path("tmux.conf")};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::Capture(argv, Env(), b.root.path(), b.root.Path("tmux.out"), exitCode);
  }
  // Runs the program in the work directory, its standard output and error
  // sent to files; the shell then shows its exit code and waits.
  // `env` holds NAME=value settings for the program alone.
  // With `stderrToTerminal`, standard error stays the terminal's.
  void Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             bool stderrToTerminal = false) const {
    // The shell outlives a Ctrl-C meant for the program: a trap with a
    // command keeps it, while the program gets the default disposition.
    std::string cmd = "trap 'true' INT; cd " + Quoted(b.work) + " && ";
    for (const std::string& e : env) {
      const std::size_t eq = e.find('=') + 1;
      cmd += e.substr(0, eq) + Quoted(e.substr(eq)) + " ";
    }
    cmd += Quoted(e2e::TallierBinary());
    for (const std::string& a : args) cmd += " " + Quoted(a);
    cmd += " >" + Quoted(b.root.Path("stdout.txt"));
    if (!stderrToTerminal) cmd += " 2>" + Quoted(b.root.Path("stderr.txt"));
    // The shell tells whether the program left the terminal's modes as it
    // found them.
    cmd = "modes=$(stty -g); " + cmd;
    cmd += "; rc=$?; [ \"$(stty -g)\" = \"$modes\" ] && echo modes=kept || echo modes=changed; ";
    cmd += "echo \"rc=$rc\"; sleep 60";
    int rc = -1;
    Tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "t", cmd}, &rc);
    ASSERT_EQ(rc, 0) << "tmux did not start";
  }
  std::string Pane(bool escapes = false) const {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "t"};
    if (escapes) args.insert(args.begin() + 1, "-e");
    return Tmux(args);
  }
  // Waits for the shell's "rc=" line and returns the exit code it shows.
  int WaitForEnd(int timeoutMs = 15000) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string pane = Pane();
      std::size_t at = pane.find("rc=");
      if (at != std::string::npos) return std::atoi(pane.c_str() + at + 3);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  bool CursorVisible() const { return Tmux({"display-message", "-p", "-t", "t", "#{cursor_flag}"}) == "1\n"; }

  const Board& b;
  std::string sock;
};

// The pane as `capture-pane -e` shows it, cell by cell with the colours
// its SGR sequences set (-1: the terminal's default).
struct PaneCell {
  std::string ch;
  int fg = -1;
  int bg = -1;
};
std::vector<std::vector<PaneCell>> ParsePane(const std::string& coloured) {
  std::vector<std::vector<PaneCell>> rows(1);
  int fg = -1, bg = -1;
  for (std::size_t i = 0; i < coloured.size();) {
    const unsigned char b = static_cast<unsigned char>(coloured[i]);
    if (b == 0x1B && i + 1 < coloured.size() && coloured[i + 1] == '[') {
      std::size_t end = coloured.find_first_of("ABCDEFGHJKSTfhlmnsu", i + 2);
      if (end == std::string::npos) break;
      if (coloured[end] == 'm') {
        std::vector<int> params;
        std::string p = coloured.substr(i + 2, end - i - 2);
        for (std::size_t at = 0; at <= p.size();) {
          std::size_t semi = p.find(';', at);
          if (semi == std::string::npos) semi = p.size();
          params.push_back(std::atoi(p.substr(at, semi - at).c_str()));
          at = semi + 1;
        }
        for (std::size_t k = 0; k < params.size(); ++k) {
          const int v = params[k];
          if (v == 0)
            fg = bg = -1;
          else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97))
            fg = v;
          else if (v == 39)
            fg = -1;
          else if (v >= 40 && v <= 47)
            bg = v;
          else if (v == 49)
            bg = -1;
          else if ((v == 38 || v == 48) && k + 2 < params.size())
            k += 2;
        }
      }
      i = end + 1;
    } else if (b == '\n') {
      rows.emplace_back();
      ++i;
    } else {
      const std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      rows.back().push_back({coloured.substr(i, n), fg, bg});
      i += n;
    }
  }
  return rows;
}

// A board whose run completes: the program, an ANSI2 configuration, and
// logs of yesterday and today.
void WriteCompleteBoard(const Board& b) {
  b.LinkProgram();
  b.WriteWork("TALLIER.CFG", e2e::ConfigText("xfer1.log", "xfer2.log", "ANSI2"));
  b.WriteWork("xfer1.log", e2e::ExportLogText(e2e::DateText(1), e2e::DateText()));
  b.WriteWork("xfer2.log", e2e::ImportLogText(e2e::DateText(1), e2e::DateText()));
}

// What every end leaves in the terminal: the title box in box characters,
// colours, the cursor shown again and the shell's next line in the plain
// attribute; nothing on standard output.
void ExpectCleanEnd(const TmuxSession& tmux, const Board& b) {
  const std::string pane = tmux.Pane();
  EXPECT_NE(pane.find("┌───────────────────────┬────────────────────────┐"), std::string::npos) << pane;
  EXPECT_NE(pane.find("│  ConferenceTallyView  │  Hubrelay Version 4-B  │"), std::string::npos) << pane;
  EXPECT_NE(pane.find("└────────────────────────────────────────────────┘"), std::string::npos) << pane;
  const std::string coloured = tmux.Pane(true);
  // The box in its colours, each on the black background of the screen, so
  // that it reads on a light terminal too.
  bool boxSeen = false;
  for (const std::vector<PaneCell>& row : ParsePane(coloured)) {
    if (row.empty() || row[0].ch != "┌") continue;
    boxSeen = true;
    ASSERT_GE(row.size(), 50u);
    for (std::size_t col = 0; col < 50; ++col) {
      EXPECT_EQ(row[col].fg, 92) << col << coloured;  // light green border
      EXPECT_EQ(row[col].bg, 40) << col << coloured;
    }
  }
  EXPECT_TRUE(boxSeen) << coloured;
  EXPECT_NE(coloured.find("\x1b[93m"), std::string::npos) << coloured;  // yellow title
  EXPECT_NE(pane.find("modes=kept"), std::string::npos) << pane;
  EXPECT_TRUE(tmux.CursorVisible());
  // The shell's line after the run carries no colour of the program's.
  std::size_t rc = coloured.find("rc=");
  ASSERT_NE(rc, std::string::npos);
  std::string before = coloured.substr(0, rc);
  before = before.substr(before.rfind('\n') + 1);
  for (const char* reset : {"\x1b[0m", "\x1b[39m", "\x1b[49m"})
    for (std::size_t at; (at = before.find(reset)) != std::string::npos;) before.erase(at, std::string(reset).size());
  EXPECT_EQ(before.find('\x1b'), std::string::npos) << coloured;
  EXPECT_EQ(b.Stdout(), "");
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kTmux, X_OK) != 0) GTEST_FAIL() << "tmux is not installed (Debian package tmux)";
  }
};

TEST_F(Terminal, CompleteRun) {
  Board b;
  WriteCompleteBoard(b);
  TmuxSession tmux(b);
  tmux.Start({"tallier.cfg"});
  ASSERT_EQ(tmux.WaitForEnd(), 0) << tmux.Pane();
  const std::string pane = tmux.Pane();
  EXPECT_NE(pane.find("   All finished with BLT1, BLT2 and BLT3"), std::string::npos) << pane;
  // The pane and the dump agree.
  e2e::ScreenDump d = b.Screen();
  const int row = d.Find("All finished with");
  ASSERT_NE(row, 0);
  EXPECT_EQ(d.Row(row + 1), "┌───────────────────────┬────────────────────────┐");
  ExpectCleanEnd(tmux, b);
}

TEST_F(Terminal, OrderlyStop) {
  Board b;  // no executable anywhere: the program directory is not found
  TmuxSession tmux(b);
  tmux.Start({"tallier.cfg"});
  ASSERT_EQ(tmux.WaitForEnd(), 1) << tmux.Pane();
  const std::string pane = tmux.Pane();
  EXPECT_NE(pane.find("   TALLIER.EXE not in current DIR, PATH or Environment"), std::string::npos) << pane;
  EXPECT_NE(tmux.Pane(true).find("\x1b[5m"), std::string::npos);  // the blinking banner
  ExpectCleanEnd(tmux, b);
}

// Ctrl-C typed in the terminal while the program waits for the command
// interpreter of a rollover (which ignores the key).
TEST_F(Terminal, CtrlCEndsTheRun) {
  Board b;
  b.LinkProgram();
  e2e::WriteImportRolloverBoard(b);
  e2e::HeldInterpreter held(b);
  TmuxSession tmux(b);
  tmux.Start({"tallier.cfg"}, {"COMSPEC=" + held.comspec});
  ASSERT_TRUE(held.WaitUntilHeld(10000)) << tmux.Pane();
  // Keys typed meanwhile are not echoed, and the break key leaves no "^C".
  tmux.Tmux({"send-keys", "-t", "t", "-l", "typed"});
  tmux.Tmux({"send-keys", "-t", "t", "C-c"});
  // The terminal delivers the key's signal a moment later; the program
  // notices it at its next screen write, once the interpreter has ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string whileHeld = tmux.Pane();
  EXPECT_EQ(whileHeld.find("typed"), std::string::npos) << whileHeld;
  EXPECT_EQ(whileHeld.find("^C"), std::string::npos) << whileHeld;
  held.Release();
  const int rc = tmux.WaitForEnd();
  ASSERT_EQ(rc, 255) << tmux.Pane();
  const std::string pane = tmux.Pane();
  EXPECT_NE(pane.find("Abnormal Exit\nUser Termination\n"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("typed"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("^C"), std::string::npos) << pane;
  ExpectCleanEnd(tmux, b);
}

// Standard error that is the screen's terminal gets no entries (the screen
// shows the failure); only an error log that could not be written is told
// there, below the final screen.
TEST_F(Terminal, StandardErrorOnTheScreen) {
  for (bool logWritable : {true, false}) {
    SCOPED_TRACE(logWritable ? "error log written" : "error log not writable");
    Board b;
    b.LinkProgram();
    b.WriteWork("TALLIER.CFG", e2e::ConfigText("nope.log", "xfer2.log"));
    if (!logWritable) b.root.MakeDir("work/TALLIER.ERR");
    TmuxSession tmux(b);
    tmux.Start({"tallier.cfg"}, {}, /*stderrToTerminal=*/true);
    ASSERT_EQ(tmux.WaitForEnd(), 1) << tmux.Pane();
    const std::string pane = tmux.Pane();
    EXPECT_NE(pane.find("   Unable to locate NOPE.LOG\n   Program Terminated!"), std::string::npos) << pane;
    const std::size_t box = pane.find("└────────────────────────────────────────────────┘\n");
    ASSERT_NE(box, std::string::npos) << pane;
    const std::string below = pane.substr(box);
    if (logWritable) {
      EXPECT_EQ(pane.find("Error on:"), std::string::npos) << pane;
    } else {
      EXPECT_NE(below.find("\ntallier: could not write the error log "), std::string::npos) << pane;
      EXPECT_NE(below.find("\nError on: "), std::string::npos) << pane;
      EXPECT_NE(below.find("\nUnable to locate NOPE.LOG\n"), std::string::npos) << pane;
    }
    ExpectCleanEnd(tmux, b);
  }
}

// A run-time error (a bulletin on a full disk) ends as cleanly.
TEST_F(Terminal, RunTimeError) {
  Board b;
  const std::string full = b.root.MakeFullDevice("full");
  if (full.empty()) GTEST_SKIP() << platform::kNoFullDevice;
  b.LinkProgram();
  b.WriteWork("TALLIER.CFG", e2e::DosLines({"Test Board", "not used", "Rime", "xfer1.log", full, "xfer2.log", "blt2",
                                            "blt3", "ASCII", "BRIGHT"}));
  b.WriteWork("xfer1.log", e2e::ExportLogText(e2e::DateText(1), e2e::DateText()));
  b.WriteWork("xfer2.log", e2e::ImportLogText(e2e::DateText(1), e2e::DateText()));
  TmuxSession tmux(b);
  tmux.Start({"tallier.cfg"});
  ASSERT_EQ(tmux.WaitForEnd(), 101) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("Abnormal Exit\nError: 101\n"), std::string::npos) << tmux.Pane();
  ExpectCleanEnd(tmux, b);
}

// A terminal without cursor addressing in tmux: the final screen's rows as
// plain text below the command, and not one colour.
TEST_F(Terminal, DumbTerminalGetsPlainRows) {
  Board b;
  WriteCompleteBoard(b);
  TmuxSession tmux(b);
  tmux.Start({"tallier.cfg"}, {"TERM=dumb"});
  ASSERT_EQ(tmux.WaitForEnd(), 0) << tmux.Pane();
  const std::string pane = tmux.Pane();
  EXPECT_NE(pane.find("   All finished with BLT1, BLT2 and BLT3\n"
                      "┌───────────────────────┬────────────────────────┐\n"
                      "│  ConferenceTallyView  │  Hubrelay Version 4-B  │\n"),
            std::string::npos)
      << pane;
  EXPECT_NE(pane.find("modes=kept"), std::string::npos) << pane;
  EXPECT_EQ(tmux.Pane(true).find('\x1b'), std::string::npos) << tmux.Pane(true);
}

// A break while the program asks the terminal for its cursor row, before
// the run has begun (a pseudo-terminal that never answers): the program
// still ends through its exit handler, and the terminal keeps its line
// editing and echo.
TEST(TerminalStart, BreakDuringTheCursorQuery) {
  Board b;
  b.LinkProgram();
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const std::string program = e2e::TallierBinary();
  std::vector<std::string> env = b.Env();
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    // The first terminal that a session leader opens becomes its own.
    if (open(slave.c_str(), O_RDWR) < 0 || chdir(b.work.c_str()) != 0) _exit(126);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  std::string seen;
  bool signalled = false;
  int status = 0;
  bool ended = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !ended && std::chrono::steady_clock::now() < deadline;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
    }
    if (!signalled && seen.find("\x1b[6n") != std::string::npos) {
      ASSERT_EQ(kill(pid, SIGINT), 0);
      signalled = true;
    }
    ended = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  termios after{};
  ASSERT_EQ(tcgetattr(master, &after), 0);
  close(master);
  ASSERT_TRUE(signalled) << "no cursor query";
  ASSERT_TRUE(ended);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_TRUE((after.c_lflag & ICANON) && (after.c_lflag & ECHO));
  EXPECT_NE(b.Screen().Find("User Termination"), 0);
}

// The program on a pseudo-terminal that is its controlling terminal (and
// never answers a cursor report): everything it sent there, how it ended,
// and whether the terminal's line editing and echo were restored.
struct PtyRun {
  std::string output;
  int exitCode = -1;
  bool modesRestored = false;
};
PtyRun RunOnPty(const Board& b, const std::vector<std::string>& args, std::vector<std::string> env) {
  PtyRun run;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  const std::string slave = ptsname(master);
  std::vector<std::string> argv = {e2e::TallierBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp, envp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (open(slave.c_str(), O_RDWR) < 0 || chdir(b.work.c_str()) != 0) _exit(126);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  bool ended = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < deadline;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        run.output.append(buf, static_cast<std::size_t>(n));
        continue;
      }
    }
    if (ended) break;  // ended, and nothing more to read
    ended = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  termios after{};
  run.modesRestored = tcgetattr(master, &after) == 0 && (after.c_lflag & ICANON) && (after.c_lflag & ECHO);
  close(master);
  if (ended && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

// Terminals without cursor addressing get no control sequence at all, not
// even the cursor report; the final screen's rows come as plain text.
TEST(TerminalStart, NoCursorAddressingNoEscapeSequences) {
  const struct {
    std::vector<std::string> term;  // TERM and friends; none: TERM unset
    bool escapes;
  } cases[] = {
      {{"TERM=dumb"}, false},
      {{}, false},
      {{"TERM="}, false},
      {{"TERM=dumb", "INSIDE_EMACS=29.1,comint"}, false},  // Emacs' shell
      {{"TERM=no-such-terminal-type"}, false},
      {{"TERM=xterm-256color"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term.empty() ? "TERM unset" : c.term[0]);
    Board b;
    WriteCompleteBoard(b);
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "ASAN_OPTIONS=verify_asan_link_order=0"};
    env.insert(env.end(), c.term.begin(), c.term.end());
    PtyRun run = RunOnPty(b, {"tallier.cfg"}, env);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.modesRestored);
    EXPECT_EQ(run.output.find('\x1b') != std::string::npos, c.escapes) << run.output;
    if (!c.escapes) {
      EXPECT_NE(run.output.find("   All finished with BLT1, BLT2 and BLT3\r\n"
                                "┌───────────────────────┬────────────────────────┐\r\n"),
                std::string::npos)
          << run.output;
    }
  }
}

}  // namespace
}  // namespace ctv
