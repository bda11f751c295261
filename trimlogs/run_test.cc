// Runs of the built program under a fixed clock: what the sysop sees and
// what the log holds afterwards, also when the run is cut short.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/log_grammar.h"
#include "platform/run_lock.h"
#include "testing/trimlogs_support.h"

namespace ctv {
namespace {

using testing::Dos;
using testing::ReadScreenDump;
using testing::Repeat;
using testing::RunBinary;
using testing::ScreenDump;

// The box as the screen dump shows it: code page 437 as UTF-8.
const std::string kH = "\u2500", kV = "\u2502";
std::string BoxRow(int row) {
  switch (row) {
    case 0:
      return "\u250C" + Repeat(kH, 30) + "\u252C" + Repeat(kH, 22) + "\u2510";
    case 1:
      return kV + " ConferenceTallyView TrimLogs " + kV + " Hubrelay Version 1-B " + kV;
    case 2:
      return "\u251C" + Repeat(kH, 30) + "\u2534" + Repeat(kH, 22) + "\u2524";
    default:
      return "\u2514" + Repeat(kH, 53) + "\u2518";
  }
}

TEST(TrimLogsProgram, ExampleLogWithTheChangeReport) {
  platform::TestDir dir;
  const std::string log = testing::ExampleLog();
  ASSERT_EQ(log.size(), 221u);
  ASSERT_EQ(testing::ExampleTrimmed().size(), 458u);
  dir.WriteFile("hubrelay.log", log);
  EXPECT_EQ(RunBinary(dir.path(), {"hubrelay.log"}), 0);
  EXPECT_EQ(dir.ReadFile("hubrelay.log"), testing::ExampleTrimmed());
  EXPECT_FALSE(dir.Exists("LOG.$$$"));

  // Started on the bottom row of a 25-row screen in memory; the report and
  // the exit handler's line end scrolled everything up.
  const ScreenDump screen = ReadScreenDump(dir.Path("screen.dump"));
  ASSERT_EQ(screen.rows.size(), 25u);
  EXPECT_EQ(screen.Row(11), "  All finished working on HUBRELAY.LOG");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(screen.Row(12 + i), BoxRow(i)) << i;
  const std::vector<std::string> report = {"  Start Size: 221",
                                           "    End Size: 458",
                                           std::string(14, ' ') + Repeat("\u2550", 3),
                                           "              237 bytes larger",
                                           "",
                                           "  Start Size:   8",
                                           "    End Size:  12",
                                           std::string(14, ' ') + Repeat("\u2550", 2),
                                           "               4 lines longer"};
  for (std::size_t i = 0; i < report.size(); ++i) EXPECT_EQ(screen.Row(16 + static_cast<int>(i)), report[i]) << i;
  EXPECT_EQ(screen.Row(25), "");
  EXPECT_EQ(screen.cursorRow, 25);
  EXPECT_EQ(screen.cursorColumn, 1);
  EXPECT_EQ(screen.Foreground(3, 11), 15);
  EXPECT_EQ(screen.Foreground(27, 11), 12);
  EXPECT_EQ(screen.Foreground(15, 19), 11);
}

// The relay as a program that keeps its log open on descriptor 3 (here
// `sleep`): the trim stops and names it, and the relay still writes into
// the log; once it lets go, the next trim goes on as always.
TEST(TrimLogsProgram, ALogHeldOpenIsTrimmedOnlyOnceItIsLetGo) {
  platform::TestDir dir;
  const std::string log = dir.WriteFile("HUBRELAY.LOG", testing::ExampleLog());
  int execDone[2];
  ASSERT_EQ(pipe2(execDone, O_CLOEXEC), 0);
  const pid_t relay = fork();
  if (relay == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
    const int null = ::open("/dev/null", O_RDWR);
    if (fd < 0 || null < 0 || dup2(fd, 3) != 3 || dup2(null, 1) != 1 || dup2(null, 2) != 2) _exit(126);
    execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{relay};
  ::close(execDone[1]);
  char byte;
  ASSERT_EQ(::read(execDone[0], &byte, 1), 0);  // the pipe closed at the exec
  ::close(execDone[0]);

  EXPECT_EQ(RunBinary(dir.path(), {"HUBRELAY.LOG"}), 1);
  const std::string entry = dir.Exists("TRIMLOGS.ERR") ? dir.ReadFile("TRIMLOGS.ERR") : "(none)";
  EXPECT_NE(entry.find("HUBRELAY.LOG is held open by sleep (pid " + std::to_string(relay) +
                       "), not trimmed: 01-16-95 - 09:05a\r\n"),
            std::string::npos)
      << entry;
  EXPECT_EQ(dir.ReadFile("HUBRELAY.LOG"), testing::ExampleLog());
  EXPECT_FALSE(dir.Exists("LOG.$$$"));
  // What the relay writes now reaches the log.
  const std::string late = Dos({"      7 imported in LATE."});
  {
    std::ofstream through("/proc/" + std::to_string(relay) + "/fd/3", std::ios::binary | std::ios::app);
    through << late;
  }
  EXPECT_EQ(dir.ReadFile("HUBRELAY.LOG"), testing::ExampleLog() + late);

  kill(relay, SIGKILL);
  ASSERT_EQ(waitpid(relay, nullptr, 0), relay);
  reaper.pid = 0;
  EXPECT_EQ(RunBinary(dir.path(), {"HUBRELAY.LOG"}), 0);
  EXPECT_EQ(dir.ReadFile("HUBRELAY.LOG"), testing::ExampleTrimmed() + late);
}

TEST(TrimLogsProgram, NoArgumentShowsTheSyntaxScreen) {
  platform::TestDir dir;
  EXPECT_EQ(RunBinary(dir.path(), {}), 1);
  const ScreenDump screen = ReadScreenDump(dir.Path("screen.dump"));
  EXPECT_EQ(screen.Row(2), std::string(20, ' ') + "TrimLogs (Hubrelay) Program Load Error");
  EXPECT_EQ(screen.Row(4), std::string(16, ' ') + "Syntax: TRIMLOGS [path]HUBRELAY.LOG");
  EXPECT_EQ(screen.Row(13), std::string(12, ' ') + BoxRow(0));
  EXPECT_EQ(screen.Row(16), std::string(12, ' ') + BoxRow(3));
  EXPECT_NE(dir.ReadFile("TRIMLOGS.ERR").find("No command line option entered"), std::string::npos);
}

// A write that fails (here past a file-size limit, as on a full disk)
// ends the run with 101 through the exit handler; the log is untouched.
TEST(TrimLogsProgram, FailedWriteEndsWith101) {
  platform::TestDir dir;
  std::string log = testing::ExampleLog();
  for (int i = 0; i < 1000; ++i) log += Dos({"      1 imported in SYSOPS. and some more words"});
  dir.WriteFile("HUBRELAY.LOG", log);
  testing::BinaryOptions options;
  options.fileSizeLimit = 16384;  // room for the exit report and the screen dump
  EXPECT_EQ(RunBinary(dir.path(), {"HUBRELAY.LOG"}, options), 101);
  EXPECT_EQ(dir.ReadFile("HUBRELAY.LOG"), log);
  const ScreenDump screen = ReadScreenDump(dir.Path("screen.dump"));
  int row = 1;
  while (row < 25 && screen.Row(row) != "Abnormal Exit") ++row;
  EXPECT_EQ(screen.Row(row + 1), "Error: 101");
  EXPECT_EQ(screen.Row(row + 2), "Please make note of this error and report it!");
  EXPECT_NE(dir.ReadFile("TRIMLOGS.ERR").find("Program Error: 101\r\n"), std::string::npos);
}

// A conference whose sum passes 2,147,483,647 (22 lines of 99,999,999)
// ends the run with 201; the exit report names the log and the line.
TEST(TrimLogsProgram, OverflowNamesTheLogAndTheLine) {
  platform::TestDir dir;
  std::string log = Dos({"01-14-95 (22:10) IMPORT Hub mail"});
  for (int i = 0; i < 22; ++i) log += Dos({"      99999999 exported in GENERAL."});
  log += Dos({"01-16-95 (07:30) IMPORT Hub mail", "      2 imported in SYSOPS."});
  dir.WriteFile("HUBRELAY.LOG", log);
  EXPECT_EQ(RunBinary(dir.path(), {"HUBRELAY.LOG"}), 201);
  EXPECT_EQ(dir.ReadFile("HUBRELAY.LOG"), log);
  EXPECT_NE(dir.ReadFile("TRIMLOGS.ERR").find("Program Error: 201\r\nAt line 23 of HUBRELAY.LOG\r\n"),
            std::string::npos)
      << dir.ReadFile("TRIMLOGS.ERR");
}

// ---- What a log accounts for ----

// Per conference and direction, the sum of the counts before today's first
// dated line (a trimmed log's summary, or the runs themselves), sums of 0
// left out; and the lines from today's first dated line on, kept as they
// are. Trimming must keep both.
struct Account {
  std::map<std::string, long long> totals;  // "exported in GENERAL" -> sum
  std::string today;
  bool operator==(const Account&) const = default;
};

Account AccountOf(const std::string& log) {
  Account a;
  bool inToday = false;
  for (std::size_t pos = 0; pos < log.size();) {
    const std::size_t end = std::min(log.find("\r\n", pos), log.size());
    const std::size_t next = std::min(end + 2, log.size());
    const std::string_view line(log.data() + pos, end - pos);
    if (!inToday && IsDateLine(line) && DateOf(line) == "01-16-95") inToday = true;
    if (inToday) {
      a.today.append(log, pos, next - pos);
    } else {
      for (std::string_view phrase : {"exported in", "imported in"}) {
        const ConferenceField f = ExtractConference(line, phrase);
        if (!f.name.empty()) a.totals[std::string(phrase) + " " + std::string(f.name)] += ParseCount(f.countText);
      }
    }
    pos = next;
  }
  std::erase_if(a.totals, [](const auto& e) { return e.second == 0; });
  return a;
}

void AppendTo(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

// The relay's next run, added to the log after a trim.
const std::string kRelayRun =
    Dos({"01-16-95 (10:00) IMPORT Hub mail", "      4 imported in GENERAL.", "      1 exported in CONF3."});

// A log of a few megabytes: two weeks of runs before today, and a long day.
std::string LargeLog() {
  std::string log;
  for (int day = 1; day <= 15; ++day) {
    const std::string date = std::string("01-") + (day < 10 ? "0" : "") + std::to_string(day) + "-95";
    for (int run = 0; run < 40; ++run) {
      log += Dos({date + " (0" + std::to_string(run % 10) + ":00) IMPORT Hub mail"});
      for (int c = 0; c < 50; ++c)
        log += Dos({"      " + std::to_string((day * run + c) % 97) + " exported in CONF" + std::to_string(c) + "."});
    }
  }
  log += Dos({"01-16-95 (07:30) IMPORT Hub mail"});
  for (int i = 0; i < 60000; ++i)
    log += Dos({"      " + std::to_string(i) + " imported in TODAY" + std::to_string(i % 50) + "."});
  return log;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Killed at any moment, the run leaves the log as it was or trimmed, never
// anything between; the relay then adds its next run, and the next trim
// keeps every count and line, or stops with both files as they are. The
// totals are checked conference by conference.
TEST(TrimLogsProgram, KilledAtRandomMomentsLosesNoLine) {
  platform::TestDir dir;
  const std::string original = LargeLog();
  ASSERT_GT(original.size(), 2'000'000u);
  const Account before = AccountOf(original);
  Account withRelayRun = before;
  withRelayRun.today += kRelayRun;

  dir.WriteFile("HUBRELAY.LOG", original);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(RunBinary(dir.path(), {"HUBRELAY.LOG"}), 0);
  const auto took = std::chrono::steady_clock::now() - begin;
  const std::string trimmed = dir.ReadFile("HUBRELAY.LOG");
  ASSERT_TRUE(StartsWith(trimmed, std::string(63, '*') + "\r\n01-01-95 (09:05) HUBRELAY Run\r\n"));
  ASSERT_LT(trimmed.size(), original.size());
  ASSERT_EQ(AccountOf(trimmed), before);

  std::mt19937 random(20260116);
  std::uniform_int_distribution<long long> moment(0,
                                                  std::chrono::duration_cast<std::chrono::microseconds>(took).count());
  int untouched = 0, done = 0, leftovers = 0, stopped = 0;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    dir.WriteFile("HUBRELAY.LOG", original);
    unlink(dir.Path("LOG.$$$").c_str());
    const pid_t pid = testing::StartBinary(dir.path(), {"HUBRELAY.LOG"});
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    testing::KillBinary(pid);
    testing::WaitForBinary(pid);

    const std::string now = dir.ReadFile("HUBRELAY.LOG");
    EXPECT_TRUE(now == original || now == trimmed) << now.size();
    (now == original ? untouched : done) += 1;
    EXPECT_EQ(AccountOf(now), before);

    AppendTo(dir.Path("HUBRELAY.LOG"), kRelayRun);
    const bool leftover = dir.Exists("LOG.$$$");
    leftovers += leftover;
    const std::string temp = leftover ? dir.ReadFile("LOG.$$$") : "";
    const int code = RunBinary(dir.path(), {"HUBRELAY.LOG"});
    const std::string next = dir.ReadFile("HUBRELAY.LOG");
    if (code == 0) {
      EXPECT_EQ(AccountOf(next), withRelayRun);
      EXPECT_FALSE(dir.Exists("LOG.$$$"));
    } else {
      // Only a LOG.$$$ that looks like a whole trimmed log stops it.
      ++stopped;
      EXPECT_EQ(code, 1);
      EXPECT_TRUE(leftover);
      EXPECT_EQ(next, now + kRelayRun);
      EXPECT_EQ(dir.ReadFile("LOG.$$$"), temp);
      EXPECT_NE(dir.ReadFile("TRIMLOGS.ERR").find("LOG.$$$ holds the unfinished rewrite of HUBRELAY.LOG"),
                std::string::npos);
    }
  }
  std::printf("untouched %d, trimmed %d, LOG.$$$ left %d, next run stopped %d\n", untouched, done, leftovers, stopped);
}

// A busy relay appends all the while, each line in two writes, while the
// log is trimmed again and again: every trim completes, the counts before
// today are kept, and so are today's lines, the relay's behind them. (The
// relay's lines are not compared one by one: a write through a descriptor
// opened just before a rename and made after the last look goes to the
// old file, however short that moment; the tests above place the relay's
// writes exactly.)
TEST(TrimLogsProgram, ABusyRelayNeverStopsATrim) {
  platform::TestDir dir;
  const std::string original = LargeLog();
  const Account before = AccountOf(original);
  dir.WriteFile("HUBRELAY.LOG", original);
  std::atomic<bool> stop{false};
  std::thread relay([&] {
    // Opens the log for each write, as the relay does for each run.
    for (int n = 1; !stop; ++n) {
      const std::string line = Dos({"      " + std::to_string(n) + " imported in RELAY."});
      AppendTo(dir.Path("HUBRELAY.LOG"), line.substr(0, 10));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      AppendTo(dir.Path("HUBRELAY.LOG"), line.substr(10));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<int> codes;
  for (int i = 0; i < 5; ++i) codes.push_back(RunBinary(dir.path(), {"HUBRELAY.LOG"}));
  stop = true;
  relay.join();
  EXPECT_EQ(codes, std::vector<int>(5, 0));
  const Account after = AccountOf(dir.ReadFile("HUBRELAY.LOG"));
  EXPECT_TRUE(after.totals == before.totals);
  EXPECT_TRUE(after.today.starts_with(before.today));
  EXPECT_GT(after.today.size(), before.today.size());
  EXPECT_FALSE(dir.Exists("LOG.$$$"));
}

// A break key (here SIGTERM, as at a shutdown) at any moment ends the run
// with the log untouched, or is held off until the log is whole again.
TEST(TrimLogsProgram, BreakAtRandomMomentsNeverLeavesAShortLog) {
  platform::TestDir dir;
  const std::string original = LargeLog();
  dir.WriteFile("HUBRELAY.LOG", original);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(RunBinary(dir.path(), {"HUBRELAY.LOG"}), 0);
  const auto took = std::chrono::steady_clock::now() - begin;
  const std::string trimmed = dir.ReadFile("HUBRELAY.LOG");

  std::mt19937 random(19950116);
  std::uniform_int_distribution<long long> moment(0,
                                                  std::chrono::duration_cast<std::chrono::microseconds>(took).count());
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    dir.WriteFile("HUBRELAY.LOG", original);
    unlink(dir.Path("LOG.$$$").c_str());
    const pid_t pid = testing::StartBinary(dir.path(), {"HUBRELAY.LOG"});
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    if (kill(-pid, SIGTERM) != 0) kill(pid, SIGTERM);
    testing::WaitForBinary(pid);
    const std::string now = dir.ReadFile("HUBRELAY.LOG");
    EXPECT_TRUE(now == original || now == trimmed) << now.size();
    if (now == trimmed) {
      EXPECT_FALSE(dir.Exists("LOG.$$$"));
    }
  }
}

// ---- Two runs at once ----

// Two trims of one log started together (cron's and the one after a mail
// run): one waits for the other and then trims the trimmed log. Every count
// and every line of today is kept, and both end well.
TEST(TrimLogsProgram, TwoRunsAtOnceKeepEveryLine) {
  platform::TestDir dir;
  const std::string original = LargeLog();
  const Account before = AccountOf(original);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    dir.WriteFile("HUBRELAY.LOG", original);
    const pid_t first = testing::StartBinary(dir.path(), {"HUBRELAY.LOG"});
    const pid_t second = testing::StartBinary(dir.path(), {"HUBRELAY.LOG"});
    EXPECT_EQ(testing::WaitForBinary(first), 0);
    EXPECT_EQ(testing::WaitForBinary(second), 0);
    const std::string now = dir.ReadFile("HUBRELAY.LOG");
    EXPECT_LT(now.size(), original.size());
    EXPECT_EQ(AccountOf(now), before);
    EXPECT_FALSE(dir.Exists("LOG.$$$"));
  }
}

// Two trims at once, one of them killed at a random moment: the other goes
// on when the killed one's lock is gone and keeps every count and line.
TEST(TrimLogsProgram, KilledBesideASecondRunLosesNoLine) {
  platform::TestDir dir;
  const std::string original = LargeLog();
  const Account before = AccountOf(original);
  dir.WriteFile("HUBRELAY.LOG", original);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(RunBinary(dir.path(), {"HUBRELAY.LOG"}), 0);
  const auto took = std::chrono::steady_clock::now() - begin;

  std::mt19937 random(19951225);
  std::uniform_int_distribution<long long> moment(0,
                                                  std::chrono::duration_cast<std::chrono::microseconds>(took).count());
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    dir.WriteFile("HUBRELAY.LOG", original);
    unlink(dir.Path("LOG.$$$").c_str());
    const pid_t killed = testing::StartBinary(dir.path(), {"HUBRELAY.LOG"});
    const pid_t other = testing::StartBinary(dir.path(), {"HUBRELAY.LOG"});
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    testing::KillBinary(killed);
    testing::WaitForBinary(killed);
    EXPECT_EQ(testing::WaitForBinary(other), 0);
    EXPECT_EQ(AccountOf(dir.ReadFile("HUBRELAY.LOG")), before);
    // The killed run may have come second and left its LOG.$$$, which
    // the next run replaces.
    EXPECT_EQ(RunBinary(dir.path(), {"HUBRELAY.LOG"}), 0);
    EXPECT_EQ(AccountOf(dir.ReadFile("HUBRELAY.LOG")), before);
    EXPECT_FALSE(dir.Exists("LOG.$$$"));
  }
}

// The log locked by another run: with CTV_LOCK_WAIT=0 the run stops at
// once, with a break while it waits it ends as a break; the log stays as it
// is and nothing is made beside it.
TEST(TrimLogsProgram, ALogInUseByAnotherRunIsLeftAlone) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    int code;
    std::string entry;
  } cases[] = {
      {"no wait",
       {"CTV_LOCK_WAIT=0"},
       1,
       "Waited 0 seconds for HUBRELAY.LOG, in use by another run: 01-16-95 - 09:05a\r\n"
       "Command Line: TRIMLOGS HUBRELAY.LOG\r\n"
       "HUBRELAY.LOG was not altered in any way\r\n"},
      {"a break while waiting", {}, 255, "Termination Error: 01-16-95 - 09:05a\r\nUser Termination\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::TestDir dir;
    const std::string log = dir.WriteFile("HUBRELAY.LOG", testing::ExampleLog());
    platform::RunLock otherRun(platform::RealFiles());
    ASSERT_EQ(otherRun.Acquire({log}, 0), -1);
    testing::BinaryOptions options;
    options.env = c.env;
    const pid_t pid = testing::StartBinary(dir.path(), {"HUBRELAY.LOG"}, options);
    if (c.code == 255) {
      // Waiting: the program (not the child before its exec, which has the
      // test's lock) has the log open for its lock; ten seconds at most.
      const std::string proc = "/proc/" + std::to_string(pid);
      const std::filesystem::path program = std::filesystem::canonical(testing::BinaryPath());
      bool open = false;
      for (int round = 0; !open && round < 2000; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::error_code ec;
        if (std::filesystem::read_symlink(proc + "/exe", ec) != program) continue;
        for (const auto& e : std::filesystem::directory_iterator(proc + "/fd", ec))
          open = open || std::filesystem::read_symlink(e.path(), ec) == log;
      }
      EXPECT_TRUE(open) << "the run never opened the log";
      kill(pid, SIGTERM);
    }
    EXPECT_EQ(testing::WaitForBinary(pid), c.code);
    EXPECT_EQ(dir.ReadFile("HUBRELAY.LOG"), testing::ExampleLog());
    EXPECT_FALSE(dir.Exists("LOG.$$$"));
    const std::string frame = testing::kStars + "\r\n";
    EXPECT_EQ(dir.ReadFile("TRIMLOGS.ERR"), frame + c.entry + frame);
  }
}

// ---- Faults of the world around a run ----

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// The lines of a trace written by strace -o.
std::vector<std::string> TraceLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The index of the first line from `from` on that holds every one of
// `parts`, or -1.
int FindLine(const std::vector<std::string>& lines, std::initializer_list<std::string_view> parts, int from = 0) {
  for (int i = from; i < static_cast<int>(lines.size()); ++i) {
    bool all = true;
    for (std::string_view p : parts) all = all && lines[static_cast<std::size_t>(i)].find(p) != std::string::npos;
    if (all) return i;
  }
  return -1;
}

// The number after "= " at the end of a traced call.
int ResultOf(const std::string& line) {
  const std::size_t eq = line.rfind("= ");
  return eq == std::string::npos ? -1 : std::atoi(line.c_str() + eq + 2);
}

// The order of the durable steps of a real run, as its system calls show
// it: LOG.$$$ is made as a new file (never through a link) and synced
// before the rename that drops the old log, and the directory is synced
// after it; the log itself is never truncated or written to.
TEST(TrimLogsProgram, NewLogIsOnTheDiskBeforeTheOldOneGoes) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  platform::TestDir dir;
  dir.WriteFile("HUBRELAY.LOG", testing::ExampleLog());
  testing::BinaryOptions options;
  options.wrapper = {"strace", "-f", "-qq", "-o", dir.Path("trace"), "-e",
                     // One argument over two lines: NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
                     "trace=open,openat,creat,fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat,"
                     "truncate,ftruncate,close,write,pwrite64,writev"};
  const int code = RunBinary(dir.path(), {"HUBRELAY.LOG"}, options);
  const std::vector<std::string> trace = TraceLines(dir.Path("trace"));
  if (trace.empty()) GTEST_SKIP() << "strace could not trace here";
  ASSERT_EQ(code, 0);
  EXPECT_EQ(dir.ReadFile("HUBRELAY.LOG"), testing::ExampleTrimmed());

  const int created = FindLine(trace, {"LOG.$$$\"", "O_CREAT", "O_EXCL", "O_NOFOLLOW"});
  ASSERT_GE(created, 0);
  const int fd = ResultOf(trace[static_cast<std::size_t>(created)]);
  ASSERT_GE(fd, 0);
  const std::string call = "(" + std::to_string(fd) + ")";
  const std::string closed = "close(" + std::to_string(fd) + ")";
  const int renamed = FindLine(trace, {"rename", "LOG.$$$\"", "HUBRELAY.LOG\""}, created);
  ASSERT_GT(renamed, created);
  EXPECT_EQ(ResultOf(trace[static_cast<std::size_t>(renamed)]), 0);
  // Synced while still open, before the rename.
  const int synced = FindLine(trace, {"sync" + call}, created);
  const int closedAt = FindLine(trace, {closed}, created);
  ASSERT_GT(synced, created);
  EXPECT_LT(synced, renamed);
  EXPECT_LT(synced, closedAt);
  // The directory, opened after the rename, is synced.
  const int dirOpened = FindLine(trace, {"O_DIRECTORY"}, renamed);
  ASSERT_GT(dirOpened, renamed);
  const std::string dirCall = "fsync(" + std::to_string(ResultOf(trace[static_cast<std::size_t>(dirOpened)])) + ")";
  EXPECT_GT(FindLine(trace, {dirCall}, dirOpened), dirOpened);
  // The log is only ever read; it is opened for writing once, for the
  // run's lock, which never writes to it.
  int lockOpens = 0;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const std::string& line = trace[i];
    if (line.find("HUBRELAY.LOG\"") == std::string::npos || line.find("rename") != std::string::npos) continue;
    EXPECT_EQ(line.find("O_RDWR"), std::string::npos) << line;
    EXPECT_EQ(line.find("truncate"), std::string::npos) << line;
    if (line.find("O_WRONLY") == std::string::npos) continue;
    ++lockOpens;
    for (const char* flag : {"O_CREAT", "O_TRUNC", "O_APPEND"}) EXPECT_EQ(line.find(flag), std::string::npos) << line;
    const std::string lockFd = std::to_string(ResultOf(line));
    for (std::size_t k = i + 1; k < trace.size() && trace[k].find("close(" + lockFd + ")") == std::string::npos; ++k)
      for (const char* writeCall : {" write(", " pwrite64(", " writev(", " ftruncate("})
        EXPECT_EQ(trace[k].find(writeCall + lockFd + ","), std::string::npos) << trace[k];
  }
  EXPECT_EQ(lockOpens, 1);
}

// A run that starts right after a trim renamed its new log over the old
// one, while the trim still syncs (each sync after the first slowed down by
// strace), finds the new log locked by the trim.
TEST(TrimLogsProgram, TheNewLogIsLockedFromItsRename) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  platform::TestDir dir;
  const std::string log = dir.WriteFile("HUBRELAY.LOG", testing::ExampleLog());
  struct stat before {};
  ASSERT_EQ(stat(log.c_str(), &before), 0);
  testing::BinaryOptions slow;
  slow.wrapper = {"strace",
                  "-f",
                  "-qq",
                  "-o",
                  "/dev/null",
                  "-e",
                  "trace=fsync,fdatasync",
                  "-e",
                  "inject=fsync,fdatasync:delay_exit=4000000:when=2+"};
  const pid_t trim = testing::StartBinary(dir.path(), {"HUBRELAY.LOG"}, slow);
  bool renamed = false;
  for (int round = 0; !renamed && round < 2000; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    struct stat now {};
    renamed = stat(log.c_str(), &now) == 0 && now.st_ino != before.st_ino;
  }
  if (!renamed) {
    testing::KillBinary(trim);
    testing::WaitForBinary(trim);
    GTEST_SKIP() << "strace could not run the trim here";
  }
  testing::BinaryOptions noWait;
  noWait.env = {"CTV_LOCK_WAIT=0"};
  EXPECT_EQ(RunBinary(dir.path(), {"HUBRELAY.LOG"}, noWait), 1);
  testing::KillBinary(trim);
  testing::WaitForBinary(trim);
  EXPECT_EQ(dir.ReadFile("HUBRELAY.LOG"), testing::ExampleTrimmed());
  EXPECT_NE(dir.ReadFile("TRIMLOGS.ERR").find("Waited 0 seconds for HUBRELAY.LOG, in use by another run: "),
            std::string::npos);
}

// The relay adds a run at the last moment: after the trimmer's last look
// at the log's size, right before the rename. The run is carried over into
// the new log, behind today's lines.
TEST(TrimLogsProgram, LinesAddedRightBeforeTheRenameAreCarriedOver) {
  platform::TestDir dir;
  dir.WriteFile("HUBRELAY.LOG", testing::ExampleLog());
  testing::BinaryOptions options;
  options.preload = CTV_APPEND_BEFORE_RENAME;
  options.env = {"CTV_APPEND_TO=HUBRELAY.LOG", "CTV_APPEND_TEXT=" + kRelayRun};
  EXPECT_EQ(RunBinary(dir.path(), {"HUBRELAY.LOG"}, options), 0);
  EXPECT_EQ(dir.ReadFile("HUBRELAY.LOG"), testing::ExampleTrimmed() + kRelayRun);
  EXPECT_FALSE(dir.Exists("LOG.$$$"));
  // The change report counts the lines carried over.
  const ScreenDump screen = ReadScreenDump(dir.Path("screen.dump"));
  int row = 1;
  while (row < 25 && screen.Row(row) != "  Start Size:   8") ++row;
  EXPECT_EQ(screen.Row(row + 1), "    End Size:  15");
}

// The relay appends at each step of the rewrite: when the copy meets the
// log's end (half a line), when the look before the sync meets it (the
// rest and half the next line), during the sync of LOG.$$$ (the rest), and
// then its next run right after the rename, to the new log. Every byte
// reaches the new log once, in its order, the lines whole: all that came
// before the rename is in LOG.$$$ when it is renamed. The change report
// counts the lines carried over.
TEST(TrimLogsProgram, LinesAddedAtEachStepOfTheRewriteAreKeptInOrder) {
  platform::TestDir dir;
  dir.WriteFile("HUBRELAY.LOG", testing::ExampleLog());
  testing::BinaryOptions options;
  options.preload = CTV_APPEND_BEFORE_RENAME;
  options.env = {"CTV_APPEND_TO=HUBRELAY.LOG", "CTV_APPEND_AT_READ_END=      1 impo",
                 "CTV_APPEND_AT_PREAD_END=rted in RELAY.\r\n      2 imp", "CTV_APPEND_AT_SYNC=orted in RELAY.\r\n",
                 "CTV_APPEND_AFTER_RENAME=" + kRelayRun};
  EXPECT_EQ(RunBinary(dir.path(), {"HUBRELAY.LOG"}, options), 0) << dir.ReadFile("TRIMLOGS.ERR");
  EXPECT_EQ(dir.ReadFile("HUBRELAY.LOG"),
            testing::ExampleTrimmed() + Dos({"      1 imported in RELAY.", "      2 imported in RELAY."}) + kRelayRun);
  EXPECT_FALSE(dir.Exists("LOG.$$$"));
  const ScreenDump screen = ReadScreenDump(dir.Path("screen.dump"));
  int row = 1;
  while (row < 25 && screen.Row(row) != "  Start Size:   8") ++row;
  EXPECT_EQ(screen.Row(row + 1), "    End Size:  14");
}

// Faults injected into a real run's system calls: a read error on the
// log, a full disk while LOG.$$$ is written, a failed sync, a failed
// rename. Each ends the run through the exit handler with the log as it
// was and no LOG.$$$ left.
TEST(TrimLogsProgram, InjectedFaultsLeaveTheLogWhole) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* name;
    std::vector<std::string> strace;  // filter and fault
    int code;
  };
  const Case cases[] = {
      {"read error on the log", {"-P", "HUBRELAY.LOG", "-e", "trace=read", "-e", "inject=read:error=EIO:when=2"}, 100},
      {"full disk while LOG.$$$ is written",
       {"-P", "LOG.$$$", "-e", "trace=write", "-e", "inject=write:error=ENOSPC"},
       101},
      {"sync of LOG.$$$ fails", {"-P", "LOG.$$$", "-e", "trace=fsync", "-e", "inject=fsync:error=EIO"}, 101},
      {"rename fails",
       {"-e", "trace=rename,renameat,renameat2", "-e", "inject=rename,renameat,renameat2:error=EXDEV"},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TestDir dir;
    dir.WriteFile("HUBRELAY.LOG", testing::ExampleLog());
    testing::BinaryOptions options;
    options.wrapper = {"strace", "-f", "-qq", "-o", dir.Path("trace")};
    for (const std::string& word : c.strace)
      options.wrapper.push_back(word == "HUBRELAY.LOG" || word == "LOG.$$$" ? dir.Path(word) : word);
    const int code = RunBinary(dir.path(), {"HUBRELAY.LOG"}, options);
    if (TraceLines(dir.Path("trace")).empty()) GTEST_SKIP() << "strace could not trace here";
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(dir.ReadFile("HUBRELAY.LOG"), testing::ExampleLog());
    EXPECT_FALSE(dir.Exists("LOG.$$$"));
    const ScreenDump screen = ReadScreenDump(dir.Path("screen.dump"));
    int row = 1;
    while (row < 25 && screen.Row(row) != "Abnormal Exit") ++row;
    EXPECT_EQ(screen.Row(row + 1), "Error: " + std::to_string(c.code));
  }
}

// A small file system of its own: a tmpfs mounted on a fresh directory,
// where this process may mount one.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& size) {
    char pattern[] = "/tmp/ctv-disk-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    path_ = pattern;
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) rmdir(path_.c_str());
  }
  bool mounted() const { return mounted_; }
  std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }
  long long Free() const {
    struct statvfs vfs;
    return statvfs(path_.c_str(), &vfs) == 0 ? static_cast<long long>(vfs.f_bavail * vfs.f_frsize) : -1;
  }
  // Fills the disk until `left` bytes (or a little less) are free.
  void FillUpTo(long long left) const {
    std::ofstream out(Path("filler"), std::ios::binary);
    const std::string block(4096, 'x');
    while (Free() - 4096 >= left && out.write(block.data(), block.size()) && out.flush()) {
    }
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A full disk. The log is named by an absolute path without a drive
// letter and lies on a full disk of its own: the free-space test asks that
// disk, not the current directory's, and stops before anything is made.
// With room for the log but not for the bigger trimmed log, the write of
// LOG.$$$ fails: 101, the log whole, no LOG.$$$ left.
TEST(TrimLogsProgram, FullDisk) {
  SmallDisk disk("256k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  platform::TestDir work;  // the current directory, on another file system
  {
    SCOPED_TRACE("no room for the log's size");
    const std::string log = testing::ExampleLog();
    std::ofstream(disk.Path("HUBRELAY.LOG"), std::ios::binary) << log;
    disk.FillUpTo(0);
    ASSERT_LT(disk.Free(), static_cast<long long>(log.size()));
    const std::string name = UpperCased(disk.Path("HUBRELAY.LOG"));
    EXPECT_EQ(RunBinary(work.path(), {disk.Path("HUBRELAY.LOG")}), 1);
    EXPECT_EQ(Read(disk.Path("HUBRELAY.LOG")), log);
    EXPECT_FALSE(std::filesystem::exists(disk.Path("LOG.$$$")));
    const ScreenDump screen = ReadScreenDump(work.Path("screen.dump"));
    EXPECT_GT(
        0 +
            [&] {
              for (int r = 1; r <= 25; ++r)
                if (screen.Row(r) == "   No 221 free Hard drive space for " + name) return r;
              return 0;
            }(),
        0);
    unlink(disk.Path("filler").c_str());
  }
  {
    SCOPED_TRACE("no room for the trimmed log");
    // Conferences of one direction: the import summary doubles the log.
    std::string log = Dos({"01-14-95 (22:10) IMPORT Hub mail"});
    for (int i = 0; i < 900; ++i) log += Dos({"      1 exported in CONFERENCE" + std::to_string(10000 + i) + "."});
    log += Dos({"01-16-95 (07:30) IMPORT Hub mail"});
    std::ofstream(disk.Path("HUBRELAY.LOG"), std::ios::binary | std::ios::trunc) << log;
    disk.FillUpTo(static_cast<long long>(log.size()) + 8192);
    ASSERT_GE(disk.Free(), static_cast<long long>(log.size()));
    ASSERT_LT(disk.Free(), 2 * static_cast<long long>(log.size()));
    EXPECT_EQ(RunBinary(work.path(), {disk.Path("HUBRELAY.LOG")}), 101);
    EXPECT_EQ(Read(disk.Path("HUBRELAY.LOG")), log);
    EXPECT_FALSE(std::filesystem::exists(disk.Path("LOG.$$$")));
  }
}

// A log that this run could not give back as it found it is left before
// any work: a read-only log, and one whose owner the new log could not
// keep. Run as an unprivileged user (root may write anything).
TEST(TrimLogsProgram, LogThatCannotBeWrittenIsLeftBeforeAnyWork) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
    std::string message;
  };
  const Case cases[] = {
      {"read-only", 0444, 65534, "HUBRELAY.LOG, log is read-only"},
      {"another user's", 0666, 0, "HUBRELAY.LOG, log belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TestDir dir;
    chmod(dir.path().c_str(), 0777);
    // A copy of the program that the other user may run wherever the build is.
    dir.MakeDir("bin");
    std::filesystem::copy_file(testing::BinaryPath(), dir.Path("bin/trimlogs"));
    chmod(dir.Path("bin").c_str(), 0755);
    const std::string path = dir.WriteFile("HUBRELAY.LOG", testing::ExampleLog());
    ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    testing::BinaryOptions options;
    options.user = 65534;
    options.binary = dir.Path("bin/trimlogs");
    const int code = RunBinary(dir.path(), {"HUBRELAY.LOG"}, options);
    if (code == 125) GTEST_SKIP() << "cannot change to another user here";
    EXPECT_EQ(code, 1);
    EXPECT_EQ(dir.ReadFile("HUBRELAY.LOG"), testing::ExampleLog());
    EXPECT_FALSE(dir.Exists("LOG.$$$"));
    const std::string entry = dir.ReadFile("TRIMLOGS.ERR");
    EXPECT_NE(entry.find(c.message + ": 01-16-95 - 09:05a\r\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\r\nHUBRELAY.LOG was not altered in any way\r\n"), std::string::npos) << entry;
  }
}

// The owner rule of both programs: run as a user of a supplementary group,
// the trimmer gives the new log the owner, group and mode of a log in that
// group; a log in a group the user is not in is left before any work.
TEST(TrimLogsProgram, ALogInASupplementaryGroupKeepsItsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user of other groups (setpriv)";
  if (system("setpriv --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv is not installed";
  constexpr uid_t kUser = 65534;
  struct Case {
    const char* name;
    gid_t group;
    int code;
  };
  const Case cases[] = {
      {"a supplementary group", 20, 0},
      {"a group the user is not in", 24, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TestDir dir;
    chmod(dir.path().c_str(), 0777);
    // A copy of the program that the other user may run wherever the build is.
    dir.MakeDir("bin");
    std::filesystem::copy_file(testing::BinaryPath(), dir.Path("bin/trimlogs"));
    chmod(dir.Path("bin").c_str(), 0755);
    const std::string path = dir.WriteFile("HUBRELAY.LOG", testing::ExampleLog());
    ASSERT_EQ(chown(path.c_str(), kUser, c.group), 0);
    ASSERT_EQ(chmod(path.c_str(), 0664), 0);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    testing::BinaryOptions options;
    // The clock library goes into the trimmer only: what it shares when
    // preloaded into a process of root's, the other user may not open.
    options.wrapper = {
        "env",         "-u", "LD_PRELOAD", "setpriv", "--reuid=65534",   "--regid=65534",
        "--groups=20", "--", "env",        "-u",      "FAKETIME_SHARED", "LD_PRELOAD=" + platform::FakeTimeLibrary()};
    options.binary = dir.Path("bin/trimlogs");
    EXPECT_EQ(RunBinary(dir.path(), {"HUBRELAY.LOG"}, options), c.code);
    EXPECT_EQ(dir.ReadFile("HUBRELAY.LOG"), c.code == 0 ? testing::ExampleTrimmed() : testing::ExampleLog());
    EXPECT_FALSE(dir.Exists("LOG.$$$"));
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, kUser);
    EXPECT_EQ(after.st_gid, c.group);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_EQ(after.st_ino != before.st_ino, c.code == 0);  // a new file, renamed over the log
    if (c.code != 0) {
      EXPECT_NE(dir.ReadFile("TRIMLOGS.ERR").find("HUBRELAY.LOG, log belongs to another user"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace ctv
