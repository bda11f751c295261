#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/signals.h"
#include "testing/test_dir.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

std::string MakeScript(const TestDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir.WriteFile(name, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

// True while process `pid` lives (a zombie counts as ended).
bool Alive(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return false;
  char buf[512] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  const std::string stat(buf, n);
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

struct BreakCase {
  const char* what;
  std::string body;       // the program; it sends the break to this process itself
  int exitStatus;         // what the program's end reports
  bool waitsForTheGrace;  // it ignores the break and is killed after the grace time
};

constexpr int kGraceMs = 300;

// Runs one case in a child process (the break handlers are process-wide);
// the child's exit code is 0 when everything held, else the number of the
// check that failed.
int RunBreakCase(const TestDir& dir, const BreakCase& c) {
  alarm(10);
  InstallBreakHandlers();
  const std::string program = MakeScript(dir, "program", c.body);
  const auto start = Clock::now();
  ProcessResult r = RunProcess({program, {}, true}, kGraceMs);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  if (!r.started) return 2;
  if (!r.interrupted) return 3;
  if (r.exitStatus != c.exitStatus) return 4;
  if (!BreakRequested()) return 5;
  // Whether it was killed shows in its status; a loaded machine may take
  // long to start the script, so only the grace time is checked.
  if (c.waitsForTheGrace && ms < kGraceMs) return 6;
  if (ms > kGraceMs + 5000) return 7;
  // A process that the program left behind in its group ends too (the
  // kill takes a moment to land).
  const std::string left = dir.Exists("left") ? dir.ReadFile("left") : "";
  for (int i = 0; !left.empty() && Alive(static_cast<pid_t>(std::stoi(left))); ++i) {
    if (i == 200) return 8;
    usleep(5000);
  }
  // What it wrote stays as it was once it has ended.
  if (dir.Exists("out")) {
    const std::string written = dir.ReadFile("out");
    usleep(100000);
    if (dir.ReadFile("out") != written) return 10;
  }
  return dir.Exists("core") ? 9 : 0;
}

// A break that arrives while a program runs is passed on to its process
// group; a program that does not end within the grace time is killed, and
// so is what it left running in its group.
TEST(RunProcess, ABreakReachesTheProgramsGroupAndNeverWaitsForEver) {
  const BreakCase cases[] = {
      {"ends on SIGTERM", "kill -TERM $PPID\nexec sleep 30\n", 128 + SIGTERM, false},
      {"ends on Ctrl-C", "kill -INT $PPID\nexec sleep 30\n", 128 + SIGINT, false},
      {"ends on SIGHUP", "kill -HUP $PPID\nexec sleep 30\n", 128 + SIGHUP, false},
      // Passed on as SIGTERM, so that no core file is left behind.
      {"ends on Ctrl-\\", "kill -QUIT $PPID\nexec sleep 30\n", 128 + SIGTERM, false},
      {"deaf to every break key", "trap '' INT QUIT TERM HUP\nkill -HUP $PPID\nsleep 30\nexit 0\n", 128 + SIGKILL,
       true},
      {"leaves a deaf archiver behind",
       "(trap '' INT QUIT TERM HUP; exec sleep 30) &\necho $! > left\nkill -TERM $PPID\nwait\n", 128 + SIGTERM, false},
      // Ends on Ctrl-C itself; its child ignores Ctrl-C and writes on.
      {"leaves a child deaf to Ctrl-C that writes",
       "(trap '' INT; while :; do echo x >> out; sleep 0.01; done) >/dev/null 2>&1 &\necho $! > left\n"
       "while [ ! -s out ]; do sleep 0.01; done\nkill -INT $PPID\nwait\n",
       128 + SIGINT, false},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir(/*enter=*/true);
    EXPECT_EXIT(_exit(RunBreakCase(dir, c)), ::testing::ExitedWithCode(0), "");
  }
}

// A program that runs past its time limit is ended with its group, as
// after a break but with SIGTERM, and the result says that it timed out.
TEST(RunProcess, TheTimeLimitEndsTheProgramsGroup) {
  const struct {
    const char* what;
    std::string body;  // writes the number of the process that must end to "left"
    int exitStatus;
  } cases[] = {
      {"ends on SIGTERM", "echo $$ > left\nexec sleep 30\n", 128 + SIGTERM},
      {"deaf to SIGTERM", "trap '' TERM\necho $$ > left\nsleep 30\nexit 0\n", 128 + SIGKILL},
      {"leaves a deaf child behind", "(trap '' TERM; exec sleep 30) &\necho $! > left\nwait\n", 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir(/*enter=*/true);
    Command command{MakeScript(dir, "program", c.body), {}, true};
    command.timeLimitMs = 1000;
    const ProcessResult r = RunProcess(command, kGraceMs);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.interrupted);
    EXPECT_EQ(r.exitStatus, c.exitStatus);
    EXPECT_FALSE(BreakRequested());
    ASSERT_TRUE(dir.Exists("left"));
    const pid_t left = static_cast<pid_t>(std::stoi(dir.ReadFile("left")));
    for (int i = 0; Alive(left); ++i) {
      ASSERT_LT(i, 2000) << "a process of the group outlived the time limit";
      usleep(5000);
    }
  }
  // Within its limit a program ends as it would without one.
  TestDir dir;
  Command command{MakeScript(dir, "quick", "exit 7\n"), {}, true};
  command.timeLimitMs = 60000;
  const ProcessResult r = RunProcess(command, kGraceMs);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 7);
}

}  // namespace
}  // namespace platform
