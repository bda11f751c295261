// Runs of the built program under a fixed clock: what the sysop sees and
// what the log holds afterwards, also when the run is cut short.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "trimlogs/test_support.h"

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
    case 0: return "\u250C" + Repeat(kH, 30) + "\u252C" + Repeat(kH, 22) + "\u2510";
    case 1: return kV + " ConferenceTallyView TrimLogs " + kV + " Hubrelay Version 1-B " + kV;
    case 2: return "\u251C" + Repeat(kH, 30) + "\u2534" + Repeat(kH, 22) + "\u2524";
    default: return "\u2514" + Repeat(kH, 53) + "\u2518";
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
  const std::vector<std::string> report = {
      "  Start Size: 221", "    End Size: 458", std::string(14, ' ') + Repeat("\u2550", 3),
      "              237 bytes larger", "",
      "  Start Size:   8", "    End Size:  12", std::string(14, ' ') + Repeat("\u2550", 2),
      "               4 lines longer"};
  for (std::size_t i = 0; i < report.size(); ++i) EXPECT_EQ(screen.Row(16 + static_cast<int>(i)), report[i]) << i;
  EXPECT_EQ(screen.Row(25), "");
  EXPECT_EQ(screen.cursorRow, 25);
  EXPECT_EQ(screen.cursorColumn, 1);
  EXPECT_EQ(screen.Foreground(3, 11), 15);
  EXPECT_EQ(screen.Foreground(27, 11), 12);
  EXPECT_EQ(screen.Foreground(15, 19), 11);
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
  for (int i = 0; i < 60000; ++i) log += Dos({"      " + std::to_string(i) + " imported in TODAY" + std::to_string(i % 50) + "."});
  return log;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Killed at any moment, the run leaves the log untouched, or the whole
// trimmed log in LOG.$$$, or the log trimmed: no line is ever lost.
TEST(TrimLogsProgram, KilledAtRandomMomentsLosesNoLine) {
  platform::TestDir dir;
  const std::string original = LargeLog();
  ASSERT_GT(original.size(), 2'000'000u);

  dir.WriteFile("HUBRELAY.LOG", original);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(RunBinary(dir.path(), {"HUBRELAY.LOG"}), 0);
  const auto took = std::chrono::steady_clock::now() - begin;
  const std::string trimmed = dir.ReadFile("HUBRELAY.LOG");
  ASSERT_TRUE(StartsWith(trimmed, std::string(63, '*') + "\r\n01-01-95 (09:05) HUBRELAY Run\r\n"));
  ASSERT_LT(trimmed.size(), original.size());

  std::mt19937 random(20260116);
  std::uniform_int_distribution<long long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(took).count());
  int untouched = 0, inTempLog = 0, done = 0;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    dir.WriteFile("HUBRELAY.LOG", original);
    unlink(dir.Path("LOG.$$$").c_str());
    const pid_t pid = testing::StartBinary(dir.path(), {"HUBRELAY.LOG"});
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    testing::KillBinary(pid);
    testing::WaitForBinary(pid);

    const std::string now = dir.ReadFile("HUBRELAY.LOG");
    if (now == original) {
      ++untouched;
    } else if (dir.Exists("LOG.$$$") && dir.ReadFile("LOG.$$$") == trimmed) {
      ++inTempLog;
      EXPECT_TRUE(StartsWith(trimmed, now));  // the rewrite got this far
      if (now != trimmed) {
        // A second run must not replace the only whole copy.
        EXPECT_EQ(RunBinary(dir.path(), {"HUBRELAY.LOG"}), 1);
        EXPECT_EQ(dir.ReadFile("LOG.$$$"), trimmed);
        EXPECT_EQ(dir.ReadFile("HUBRELAY.LOG"), now);
      }
    } else {
      ++done;
      EXPECT_EQ(now, trimmed);
    }
  }
  std::printf("untouched %d, complete in LOG.$$$ %d, trimmed %d\n", untouched, inTempLog, done);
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
  std::uniform_int_distribution<long long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(took).count());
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

}  // namespace
}  // namespace ctv
