// The bulletin generator in a real terminal: a detached tmux session of
// 80 x 25 runs it, and the pane shows what the sysop would see.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tallier/e2e_support.h"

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
  ~TmuxSession() { Tmux({"kill-server"}); }

  std::vector<std::string> Env() const {
    return {"PATH=/usr/bin:/bin", "HOME=" + b.root.path(), "SHELL=/bin/sh", "LC_ALL=C.UTF-8",
            "TERM=xterm-256color", "CTV_SCREEN_DUMP=" + b.dump};
  }
  std::string Tmux(const std::vector<std::string>& args, int* exitCode = nullptr) const {
    std::vector<std::string> argv = {kTmux, "-S", sock, "-f", b.root.Path("tmux.conf")};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::Capture(argv, Env(), b.root.path(), b.root.Path("tmux.out"), exitCode);
  }
  // Runs the program in the work directory, its standard output and error
  // sent to files; the shell then shows its exit code and waits.
  // `env` holds NAME=value settings for the program alone.
  void Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const {
    // The shell outlives a Ctrl-C meant for the program: a trap with a
    // command keeps it, while the program gets the default disposition.
    std::string cmd = "trap 'true' INT; cd " + Quoted(b.work) + " && ";
    for (const std::string& e : env) {
      const std::size_t eq = e.find('=') + 1;
      cmd += e.substr(0, eq) + Quoted(e.substr(eq)) + " ";
    }
    cmd += Quoted(e2e::TallierBinary());
    for (const std::string& a : args) cmd += " " + Quoted(a);
    cmd += " >" + Quoted(b.root.Path("stdout.txt")) + " 2>" + Quoted(b.root.Path("stderr.txt"));
    cmd += "; echo \"rc=$?\"; sleep 60";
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

// What every end leaves in the terminal: the title box in box characters,
// colours, the cursor shown again and the shell's next line in the plain
// attribute; nothing on standard output.
void ExpectCleanEnd(const TmuxSession& tmux, const Board& b) {
  const std::string pane = tmux.Pane();
  EXPECT_NE(pane.find("┌───────────────────────┬────────────────────────┐"), std::string::npos) << pane;
  EXPECT_NE(pane.find("│  ConferenceTallyView  │  Hubrelay Version 4-B  │"), std::string::npos) << pane;
  EXPECT_NE(pane.find("└────────────────────────────────────────────────┘"), std::string::npos) << pane;
  const std::string coloured = tmux.Pane(true);
  EXPECT_NE(coloured.find("\x1b[92m┌"), std::string::npos) << coloured;  // light green border
  EXPECT_NE(coloured.find("\x1b[93m"), std::string::npos) << coloured;   // yellow title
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
  b.LinkProgram();
  b.WriteWork("TALLIER.CFG", e2e::ConfigText("xfer1.log", "xfer2.log", "ANSI2"));
  b.WriteWork("xfer1.log", e2e::ExportLogText(e2e::DateText(1), e2e::DateText()));
  b.WriteWork("xfer2.log", e2e::ImportLogText(e2e::DateText(1), e2e::DateText()));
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
  tmux.Tmux({"send-keys", "-t", "t", "C-c"});
  // The terminal delivers the key's signal a moment later; the program
  // notices it at its next screen write, once the interpreter has ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  held.Release();
  const int rc = tmux.WaitForEnd();
  ASSERT_EQ(rc, 255) << tmux.Pane();
  const std::string pane = tmux.Pane();
  EXPECT_NE(pane.find("Abnormal Exit\nUser Termination\n"), std::string::npos) << pane;
  ExpectCleanEnd(tmux, b);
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

}  // namespace
}  // namespace ctv
