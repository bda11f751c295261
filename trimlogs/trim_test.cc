// The passes over the log and its rewrite, through whole runs on a fake
// host with real files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "testing/test_holder.h"
#include "testing/trimlogs_support.h"

namespace ctv {
namespace {

using testing::Dos;
using testing::kStars;
using testing::TrimRun;

constexpr const char* kLog = "HUBRELAY.LOG";

// Trims `log` as HUBRELAY.LOG; expects exit code 0 and no TempLog left.
std::string Trimmed(TrimRun& run, const std::string& log) {
  run.dir.WriteFile(kLog, log);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_FALSE(run.dir.Exists("LOG.$$$"));
  return run.dir.ReadFile(kLog);
}

TEST(Trim, ExampleLogBecomesTheTwelveLines) {
  TrimRun run({"hubrelay.log"});
  EXPECT_EQ(Trimmed(run, testing::ExampleLog()), testing::ExampleTrimmed());
  EXPECT_EQ(run.t.StartLines, 8);  // one more than it has: it starts with a dated line
  EXPECT_EQ(run.t.EndLines, 12);
  // 1001, then 5 lines read, 1 copied and 12 written back.
  EXPECT_EQ(run.t.ProgressNumber, 1019);
  const int row = run.FindRow("  All finished working on HUBRELAY.LOG");
  ASSERT_GT(row, 0);
  EXPECT_EQ(run.Colour(3, row), 15);
  EXPECT_EQ(run.Colour(27, row), 12);
  EXPECT_EQ(run.Row(row + 1).substr(0, 1), "\xDA");  // the box right below
}

TEST(Trim, LogWithNothingOfTodayEndsWithTheEndOfFileMarker) {
  TrimRun run({kLog});
  const std::string log = Dos({"01-14-95 (22:10) IMPORT Hub mail", "      12 exported in GENERAL.",
                               "01-15-95 (08:00) IMPORT Hub mail", "      3 imported in GENERAL."});
  EXPECT_EQ(Trimmed(run, log), Dos({kStars, "01-14-95 (09:05) HUBRELAY Run", "      12 exported in GENERAL.",
                                    "      ***** End Of New Export Data *****", "      3 imported in GENERAL.",
                                    "      ***** End Of New Import Data *****", "01-15-95 (09:05) HUBRELAY Run",
                                    "****** Found End Of File before current date or rollover ******"}));
  EXPECT_EQ(run.t.StartLines, 5);
  EXPECT_EQ(run.t.EndLines, 8);
}

TEST(Trim, TodaysLineAsTheLastLine) {
  TrimRun run({kLog});
  const std::string log =
      Dos({"01-14-95 (22:10) IMPORT Hub mail", "      12 exported in GENERAL.", "01-16-95 (07:30) IMPORT Hub mail"});
  EXPECT_EQ(Trimmed(run, log), Dos({kStars, "01-14-95 (09:05) HUBRELAY Run", "      12 exported in GENERAL.",
                                    "      ***** End Of New Export Data *****", "      0 imported in GENERAL.",
                                    "      ***** End Of New Import Data *****", "01-14-95 (09:05) HUBRELAY Run", kStars,
                                    "01-16-95 (07:30) IMPORT Hub mail"}));
}

// Lines before the first dated line go; letter case makes two entries,
// next to each other in the order of the quicksort (which differs between
// the passes here); 12a counts 0, -5 lowers; a name without "." is no
// conference.
TEST(Trim, SummaryOfNamesCountsAndOrder) {
  TrimRun run({kLog});
  const std::string log =
      Dos({"some text before the log", "******", "01-10-95 (10:00) IMPORT Hub mail", "      7 exported in General.",
           "      12a exported in RIME.", "      4 exported in GENERAL.", "      -5 exported in RIME.",
           "      3 exported in NoDot", "      1 exported in Alpha.", "01-16-95 (07:30) IMPORT Hub mail"});
  EXPECT_EQ(
      Trimmed(run, log),
      Dos({kStars, "01-10-95 (09:05) HUBRELAY Run", "      1 exported in Alpha.", "      4 exported in GENERAL.",
           "      7 exported in General.", "      -5 exported in RIME.", "      ***** End Of New Export Data *****",
           "      0 imported in Alpha.", "      0 imported in General.", "      0 imported in GENERAL.",
           "      0 imported in RIME.", "      ***** End Of New Import Data *****", "01-10-95 (09:05) HUBRELAY Run",
           kStars, "01-16-95 (07:30) IMPORT Hub mail"}));
  EXPECT_EQ(run.t.StartLines, 9);  // the log's 10 lines less the one of two before its date
  EXPECT_EQ(run.t.EndLines, 15);
}

// An import line whose name lacks its "." names no conference, in the usual
// form and in the form found by searching the line.
TEST(Trim, ImportLineWithoutANameIsNoConference) {
  for (const char* line : {"      3 imported in NoDot", "   3 messages imported in NoDot"}) {
    SCOPED_TRACE(line);
    TrimRun run({kLog});
    const std::string log =
        Dos({"01-14-95 (22:10) IMPORT Hub mail", "      2 exported in A.", line, "01-16-95 (07:30) IMPORT Hub mail"});
    EXPECT_EQ(Trimmed(run, log), Dos({kStars, "01-14-95 (09:05) HUBRELAY Run", "      2 exported in A.",
                                      "      ***** End Of New Export Data *****", "      0 imported in A.",
                                      "      ***** End Of New Import Data *****", "01-14-95 (09:05) HUBRELAY Run",
                                      kStars, "01-16-95 (07:30) IMPORT Hub mail"}));
  }
}

// A conference seen only with the import phrase comes behind the export
// pass's names and is sorted in; a name ends before the last "." of its
// 24 characters and is not cut further.
TEST(Trim, ImportOnlyConferenceAndLongNames) {
  TrimRun run({kLog});
  const std::string log =
      Dos({"01-14-95 (22:10) IMPORT Hub mail", "      2 exported in ZETA.", "      9 imported in RIME.SYSOPS.",
           "      4 imported in ABCDEFGHIJKLMNOPQRSTUVW.Y.", "01-16-95 (07:30) IMPORT Hub mail"});
  EXPECT_EQ(Trimmed(run, log), Dos({kStars, "01-14-95 (09:05) HUBRELAY Run", "      2 exported in ZETA.",
                                    "      ***** End Of New Export Data *****",
                                    "      4 imported in ABCDEFGHIJKLMNOPQRSTUVW.", "      9 imported in RIME.SYSOPS.",
                                    "      0 imported in ZETA.", "      ***** End Of New Import Data *****",
                                    "01-14-95 (09:05) HUBRELAY Run", kStars, "01-16-95 (07:30) IMPORT Hub mail"}));
}

// Today's lines are kept byte for byte (binary bytes and NULs too), each
// cut to 200 characters; a last line without a line end stays without
// one, for the relay to finish.
TEST(Trim, TodaysLinesKeptAndCutTo200) {
  TrimRun run({kLog});
  const std::string binary("\x01\xFF\x1A\x00 end", 8);
  // Lines of 199, 200 and 201 characters: the CR of a line end that lies
  // beyond the 200 kept characters is no part of the line.
  const std::string log =
      Dos({"01-14-95 (22:10) IMPORT Hub mail", "01-16-95 (07:30) IMPORT Hub mail", std::string(250, 'x'), binary,
           std::string(199, 'a'), std::string(200, 'b'), std::string(201, 'c')}) +
      "no line end";
  EXPECT_EQ(Trimmed(run, log), Dos({kStars, "01-14-95 (09:05) HUBRELAY Run", "      ***** End Of New Export Data *****",
                                    "      ***** End Of New Import Data *****", "01-14-95 (09:05) HUBRELAY Run", kStars,
                                    "01-16-95 (07:30) IMPORT Hub mail", std::string(200, 'x'), binary,
                                    std::string(199, 'a'), std::string(200, 'b'), std::string(200, 'c')}) +
                                   "no line end");
}

// The trimmed log of the example, a day later with more lines: the old
// summary is read back and added to.
TEST(Trim, RetrimOnTheNextDay) {
  TrimRun run({kLog}, {1995, 1, 17, 2, 10, 30});
  const std::string log =
      testing::ExampleTrimmed() +
      Dos({"      4 exported in GENERAL.", "01-17-95 (06:00) IMPORT Hub mail", "      1 imported in GENERAL."});
  EXPECT_EQ(Trimmed(run, log), Dos({kStars, "01-14-95 (10:30) HUBRELAY Run", "      16 exported in GENERAL.",
                                    "      5 exported in SYSOPS.", "      ***** End Of New Export Data *****",
                                    "      3 imported in GENERAL.", "      2 imported in SYSOPS.",
                                    "      ***** End Of New Import Data *****", "01-16-95 (10:30) HUBRELAY Run", kStars,
                                    "01-17-95 (06:00) IMPORT Hub mail", "      1 imported in GENERAL."}));
  EXPECT_EQ(run.t.StartLines, 15);  // with the separator before its first date: its line count
  EXPECT_EQ(run.t.EndLines, 12);
}

TEST(Trim, FirstDatedLineTodayLeavesTheLogAlone) {
  TrimRun run({kLog});
  const std::string log = Dos({"******", "01-16-95 (07:30) IMPORT Hub mail", "      2 imported in SYSOPS."});
  EXPECT_EQ(Trimmed(run, log), log);
  EXPECT_TRUE(run.t.OnlyToday);
  const int row = run.FindRow("     Working! Please Wait!     \xB3 Only Today's data in log");
  ASSERT_GT(row, 0);
  EXPECT_EQ(run.Colour(34, row), 12);
}

struct RolloverCase {
  const char* first;
  const char* later;
  platform::LocalTime today;
  bool rollover;
};

TEST(Trim, RolloverOnlyIntoTodaysMonth) {
  const RolloverCase cases[] = {
      {"01-28-95", "02-01-95", {1995, 2, 2, 4, 9, 5}, true},
      {"01-30-95", "02-01-95", {1995, 2, 1, 3, 9, 5}, true},  // the later line is today's first
      {"12-28-94", "01-02-95", {1995, 1, 15, 0, 9, 5}, true},
      {"12-30-94", "01-02-95", {1995, 2, 1, 3, 9, 5}, false},  // not today's month
      {"02-10-94", "02-11-94", {1995, 2, 5, 0, 9, 5}, false},  // the year is not looked at
  };
  for (const RolloverCase& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.later);
    TrimRun run({kLog}, c.today);
    const std::string log = Dos({std::string(c.first) + " (22:10) IMPORT Hub mail", "      1 exported in A.",
                                 std::string(c.later) + " (08:00) IMPORT Hub mail", "      2 exported in A."});
    const std::string after = Trimmed(run, log);
    EXPECT_EQ(run.t.RolloverFound, c.rollover);
    if (c.rollover) {
      EXPECT_EQ(after, log);
      const int row = run.FindRow("  Log Rollover required: HUBRELAY.LOG");
      ASSERT_GT(row, 0);
      EXPECT_EQ(run.Colour(3, row), 12);
      EXPECT_EQ(run.Colour(26, row), 14);
    } else {
      EXPECT_EQ(after, Dos({kStars, std::string(c.first) + " (09:05) HUBRELAY Run", "      3 exported in A.",
                            "      ***** End Of New Export Data *****", "      0 imported in A.",
                            "      ***** End Of New Import Data *****", std::string(c.later) + " (09:05) HUBRELAY Run",
                            "****** Found End Of File before current date or rollover ******"}));
    }
  }
}

// Stops through Terminate: the log stays as it was and no TempLog remains.
void ExpectStop(TrimRun& run, const std::string& log, const std::string& message) {
  run.dir.WriteFile(kLog, log);
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.dir.ReadFile(kLog), log);
  EXPECT_FALSE(run.dir.Exists("LOG.$$$"));
  EXPECT_EQ(run.program.state.FailureMessage.str(), message);
  EXPECT_NE(run.dir.ReadFile("TRIMLOGS.ERR").find(message + ": 01-16-95 - 09:05a\r\n"), std::string::npos);
}

TEST(Trim, NoUsableDatedLine) {
  const std::string logs[] = {
      Dos({"******", "just text", "01-14-95 (22:10) IMPORT Hub mail"}),  // only at the end
      Dos({"no date", "01-5-95 has one dash"}),
      std::string(5000, '\0'),  // no line end at all
      Dos({kStars, "******", "****** Found End Of File before current date or rollover ******"}),
  };
  for (const std::string& log : logs) {
    TrimRun run({kLog});
    ExpectStop(run, log, "HUBRELAY.LOG, starting date not found");
  }
}

// What the status row shows, right of the bar, when a pass has ended:
// the last summary entry's number over the status text's blanks, or
// "Whew! " after a rollover and after the write-back.
TEST(Trim, StatusRowAfterEachPass) {
  struct Case {
    const char* name;
    std::string log;
    bool importPass;    // also run the import pass
    std::string shown;  // from column 33
    int colour34, colour41;
  };
  const std::string nothingOfToday = Dos({"01-14-95 (22:10) IMPORT Hub mail", "      12 exported in GENERAL.",
                                          "01-15-95 (08:00) IMPORT Hub mail", "      3 imported in GENERAL."});
  const std::string rollover =
      Dos({"12-30-94 (22:10) IMPORT Hub mail", "      1 exported in A.", "01-02-95 (08:00) IMPORT Hub mail"});
  const Case cases[] = {
      {"today found", testing::ExampleLog(), false, " 2      Found Date: 01-16-95", 13, 12},
      {"end of log", nothingOfToday, false, " 1      Found end of log", 11, 13},
      {"rollover", rollover, false, " Whew!", 14, 14},  // cleared behind it in that colour
      {"written back", testing::ExampleLog(), true, " Whew!", 14, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrimRun run({kLog});
    run.dir.WriteFile(kLog, c.log);
    std::string row;
    int colour34 = 0, colour41 = 0;
    EXPECT_EQ(run.Run([&] {
      TrimSetUp(run.t);
      RunExportPass(run.t);
      if (c.importPass) {
        PrepareImportPass(run.t);
        StartImportPass(run.t);
        ScanPass(run.t);
      }
      row = run.Row(run.StatusRow());
      colour34 = run.Colour(34, run.StatusRow());
      colour41 = run.Colour(41, run.StatusRow());
    }),
              0);
    EXPECT_EQ(row, "     Working! Please Wait!     \xB3" + c.shown);
    EXPECT_EQ(colour34, c.colour34);
    EXPECT_EQ(colour41, c.colour41);
  }
}

std::string DosLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "\r\n";
  return s;
}

std::string ManyConferences(int n) {
  std::string log = Dos({"01-14-95 (22:10) IMPORT Hub mail"});
  for (int i = 0; i < n; ++i) log += Dos({"      1 exported in C" + std::to_string(10000 + i) + "."});
  return log + Dos({"01-16-95 (07:30) IMPORT Hub mail"});
}

TEST(Trim, ThousandConferencesFit) {
  TrimRun run({kLog});
  const std::string after = Trimmed(run, ManyConferences(1000));
  EXPECT_EQ(run.t.EndLines, 2 + 1000 + 1 + 1000 + 1 + 2 + 1);
  EXPECT_NE(after.find("      1 exported in C10999.\r\n      ***** End Of New Export"), std::string::npos);
  EXPECT_NE(after.find("      0 imported in C10000.\r\n"), std::string::npos);
}

// Past 1000 conferences the table grows: every conference keeps its
// summary lines.
TEST(Trim, EveryConferenceSummarisedWhateverTheirNumber) {
  for (int n : {999, 1000, 1001}) {
    SCOPED_TRACE(n);
    std::vector<std::string> expected = {kStars, "01-14-95 (09:05) HUBRELAY Run"};
    for (int i = 0; i < n; ++i) expected.push_back("      1 exported in C" + std::to_string(10000 + i) + ".");
    expected.push_back("      ***** End Of New Export Data *****");
    for (int i = 0; i < n; ++i) expected.push_back("      0 imported in C" + std::to_string(10000 + i) + ".");
    expected.insert(expected.end(), {"      ***** End Of New Import Data *****", "01-14-95 (09:05) HUBRELAY Run",
                                     kStars, "01-16-95 (07:30) IMPORT Hub mail"});
    TrimRun run({kLog});
    EXPECT_EQ(Trimmed(run, ManyConferences(n)), DosLines(expected));
    EXPECT_EQ(run.t.EndLines, static_cast<int>(expected.size()));
  }
}

// 1200 exported and 1100 imported conferences, named in reverse order on
// two days before today: a summary line for every conference and
// direction, in name order, with the sum of both days.
TEST(Trim, ThousandsOfConferencesInBothDirections) {
  auto name = [](char first, int i) {
    const std::string digits = std::to_string(i);
    return first + std::string(4 - digits.size(), '0') + digits;
  };
  std::vector<std::string> log = {"01-14-95 (22:10) IMPORT Hub mail"};
  for (int i = 1200; i >= 1; --i) log.push_back("      " + std::to_string(i) + " exported in " + name('E', i) + ".");
  for (int i = 1100; i >= 1; --i) log.push_back("      1 imported in " + name('I', i) + ".");
  log.push_back("01-15-95 (08:00) IMPORT Hub mail");
  for (int i = 1; i <= 1200; ++i) log.push_back("      1 exported in " + name('E', i) + ".");
  for (int i = 1; i <= 1100; ++i) log.push_back("      2 imported in " + name('I', i) + ".");
  log.push_back("01-16-95 (07:30) IMPORT Hub mail");
  log.push_back("      5 exported in E0001.");

  std::vector<std::string> expected = {kStars, "01-14-95 (09:05) HUBRELAY Run"};
  for (int i = 1; i <= 1200; ++i)
    expected.push_back("      " + std::to_string(i + 1) + " exported in " + name('E', i) + ".");
  expected.push_back("      ***** End Of New Export Data *****");
  for (int i = 1; i <= 1200; ++i) expected.push_back("      0 imported in " + name('E', i) + ".");
  for (int i = 1; i <= 1100; ++i) expected.push_back("      3 imported in " + name('I', i) + ".");
  expected.insert(expected.end(), {"      ***** End Of New Import Data *****", "01-15-95 (09:05) HUBRELAY Run", kStars,
                                   "01-16-95 (07:30) IMPORT Hub mail", "      5 exported in E0001."});
  TrimRun run({kLog});
  EXPECT_EQ(Trimmed(run, DosLines(log)), DosLines(expected));
  EXPECT_EQ(run.t.EndLines, static_cast<int>(expected.size()));
}

TEST(Trim, TotalBeyondSigned32BitsIsARangeError) {
  TrimRun run({kLog});
  // A count text has at most 8 characters: 22 times 99,999,999 passes 2^31.
  std::string log = Dos({"01-14-95 (22:10) IMPORT Hub mail"});
  for (int i = 0; i < 22; ++i) log += Dos({"      99999999 exported in BIG."});
  log += Dos({"01-16-95 (07:30) IMPORT Hub mail"});
  run.dir.WriteFile(kLog, log);
  EXPECT_EQ(run.Run(), 201);
  EXPECT_EQ(run.dir.ReadFile(kLog), log);
}

// The import summary holds the export pass's names and those found only
// with the import phrase, in the order of their first line, beyond 1000
// entries too. Import lines stand before the export line of the same name
// here, and an import-only name comes between them.
TEST(Trim, ImportNamesPastTheThousandEntries) {
  auto log = [](int importOnly) {
    std::string text = Dos({"01-14-95 (22:10) IMPORT Hub mail", "      4 imported in C10001.",
                            "      5 imported in ZETA.", "      6 imported in C10001."});
    for (int i = 0; i < 997; ++i) text += Dos({"      1 exported in C" + std::to_string(10000 + i) + "."});
    for (int i = 0; i < importOnly; ++i) text += Dos({"      2 imported in I" + std::to_string(100 + i) + "."});
    return text + Dos({"01-16-95 (07:30) IMPORT Hub mail"});
  };
  for (int importOnly : {2, 3}) {  // 997 + ZETA + 2 = 1000, or 1001
    SCOPED_TRACE(importOnly);
    TrimRun run({kLog});
    const std::string after = Trimmed(run, log(importOnly));
    EXPECT_NE(after.find("      ***** End Of New Export Data *****\r\n      0 imported in C10000.\r\n"
                         "      10 imported in C10001.\r\n"),
              std::string::npos);
    std::string importOnlyLines;
    for (int i = 0; i < importOnly; ++i) importOnlyLines += "      2 imported in I" + std::to_string(100 + i) + ".\r\n";
    EXPECT_NE(after.find(importOnlyLines + "      5 imported in ZETA.\r\n      ***** End Of New Import Data *****"),
              std::string::npos);
    EXPECT_EQ(run.t.EndLines, 2 + 997 + 1 + 998 + importOnly + 1 + 2 + 1);
  }
}

// A total beyond 32 bits is a range error that names its line in the
// exit report, the export pass's first: it fails before the import pass
// starts, even where an import total overflows earlier in the log; 1000
// import names before it change nothing.
TEST(Trim, TotalBeyondSigned32BitsNamesItsLine) {
  const std::string header = Dos({"01-14-95 (22:10) IMPORT Hub mail"});
  const std::string today = Dos({"01-16-95 (07:30) IMPORT Hub mail"});
  std::string big, bigExport, manyNames;
  for (int i = 0; i < 22; ++i) big += Dos({"      99999999 imported in BIG."});
  for (int i = 0; i < 22; ++i) bigExport += Dos({"      99999999 exported in BIG."});
  for (int i = 0; i < 1000; ++i) manyNames += Dos({"      1 imported in C" + std::to_string(10000 + i) + "."});
  struct Case {
    const char* name;
    std::string log;
    int exitCode;
    long long line;  // named in the exit report (0: none)
  };
  const Case cases[] = {
      {"import total", header + Dos({"      1 exported in A."}) + big + today, 201, 2 + 22},
      {"export total after an import total", header + big + bigExport + today, 201, 1 + 22 + 22},
      {"import total after 1000 names", header + manyNames + big + today, 201, 1 + 1000 + 22},
      {"1000 names after an import total", header + big + manyNames + today, 201, 1 + 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrimRun run({kLog});
    run.dir.WriteFile(kLog, c.log);
    EXPECT_EQ(run.Run(), c.exitCode);
    EXPECT_EQ(run.dir.ReadFile(kLog), c.log);
    EXPECT_EQ(run.program.state.failurePlace.line, c.line);
    if (c.line != 0) {
      EXPECT_EQ(run.program.state.failurePlace.file, "HUBRELAY.LOG");
    }
  }
}

// The example board's log: one day of runs from its template, for
// 03-04-95 to 03-07-95, trimmed on 03-07-95 at 09:07a.
TEST(Trim, ExampleBoardLog) {
  std::ifstream in(CTV_SOURCE_DIR "/examples/trimlogs/hubrelay-day.tpl", std::ios::binary);
  std::vector<std::string> day;
  for (std::string line; std::getline(in, line);) day.push_back(line);
  ASSERT_EQ(day.size(), 12u);
  std::string log, today;
  for (const char* date : {"03-04-95", "03-05-95", "03-06-95", "03-07-95"}) {
    today.clear();
    for (std::string line : day) {
      if (line.rfind("@DATE@", 0) == 0) line.replace(0, 6, date);
      today += line + "\r\n";
    }
    log += today;
  }
  TrimRun run({kLog}, {1995, 3, 7, 2, 9, 7});
  EXPECT_EQ(Trimmed(run, log),
            Dos({kStars, "03-04-95 (09:07) HUBRELAY Run", "      15 exported in General Chat.",
                 "      3 exported in Programming.", "      ***** End Of New Export Data *****",
                 "      54 imported in General Chat.", "      9 imported in Ham Radio.",
                 "      21 imported in Programming.", "      6 imported in Sysop Corner.",
                 "      ***** End Of New Import Data *****", "03-06-95 (09:07) HUBRELAY Run", kStars}) +
                today);
  EXPECT_EQ(run.t.StartLines, 49);  // 48 lines, starting with a dated one
  EXPECT_EQ(run.t.EndLines, 24);
}

// The run up to the import pass, then `between`, then the import pass.
int RunWithImportPassAfter(TrimRun& run, const std::function<void()>& between) {
  return run.Run([&] {
    TrimSetUp(run.t);
    RunExportPass(run.t);
    PrepareImportPass(run.t);
    StartImportPass(run.t);
    between();
    ScanPass(run.t);
  });
}

void AppendTo(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// The relay appends to the log while it is trimmed: its lines are carried
// over behind the trimmed log. A log that was replaced, cut or rewritten
// in between is left alone.
TEST(Trim, LogChangedBetweenThePasses) {
  const std::string run7 = Dos({"      7 imported in NEW."});
  std::string otherHead = testing::ExampleLog();
  otherHead[1] = '2';  // 01-14-95 becomes 02-14-95: the same size
  struct Case {
    const char* name;
    std::function<void(TrimRun&)> change;
    std::string after;  // the log after the run; empty: left as changed
  };
  const Case cases[] = {
      {"appended", [&](TrimRun& r) { AppendTo(r.dir.Path(kLog), run7); }, testing::ExampleTrimmed() + run7},
      {"rewritten in place, the same size", [&](TrimRun& r) { r.dir.WriteFile(kLog, otherHead); }, ""},
      {"rewritten in place, larger", [&](TrimRun& r) { r.dir.WriteFile(kLog, otherHead + run7); }, ""},
      {"cut short", [&](TrimRun& r) { r.dir.WriteFile(kLog, testing::ExampleLog().substr(0, 100)); }, ""},
      {"replaced by another file",
       [&](TrimRun& r) {
         r.dir.WriteFile("NEW.LOG", testing::ExampleLog() + run7);
         std::rename(r.dir.Path("NEW.LOG").c_str(), r.dir.Path(kLog).c_str());
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrimRun run({kLog});
    run.dir.WriteFile(kLog, testing::ExampleLog());
    std::string changed;
    const int code = RunWithImportPassAfter(run, [&] {
      c.change(run);
      changed = run.dir.ReadFile(kLog);
    });
    EXPECT_FALSE(run.dir.Exists("LOG.$$$"));
    if (!c.after.empty()) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(run.dir.ReadFile(kLog), c.after);
      EXPECT_EQ(run.t.EndLines, 13);
      continue;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(run.dir.ReadFile(kLog), changed);
    EXPECT_EQ(run.program.state.FailureMessage.str(), "HUBRELAY.LOG, log changed while being trimmed");
  }
  // A log read to its end by the first pass: the relay's run follows the
  // end-of-file marker.
  TrimRun run({kLog});
  const std::string relayRun = Dos({"01-16-95 (10:00) IMPORT Hub mail", "      7 imported in NEW."});
  run.dir.WriteFile(kLog, Dos({"01-14-95 (22:10) IMPORT Hub mail", "      12 exported in GENERAL.",
                               "01-15-95 (08:00) IMPORT Hub mail", "      3 imported in GENERAL."}));
  EXPECT_EQ(RunWithImportPassAfter(run, [&] { AppendTo(run.dir.Path(kLog), relayRun); }), 0);
  EXPECT_EQ(run.dir.ReadFile(kLog), Dos({kStars, "01-14-95 (09:05) HUBRELAY Run", "      12 exported in GENERAL.",
                                         "      ***** End Of New Export Data *****", "      3 imported in GENERAL.",
                                         "      ***** End Of New Import Data *****", "01-15-95 (09:05) HUBRELAY Run",
                                         "****** Found End Of File before current date or rollover ******"}) +
                                        relayRun);
  EXPECT_FALSE(run.dir.Exists("LOG.$$$"));
}

// A last line without its line end may be one the relay is still writing:
// it is carried over as it stands, never given a line end, and never read
// as a line; the relay's next bytes finish it. An end-of-file mark after
// the last line end is no such line.
TEST(Trim, AnUnfinishedLastLineIsCarriedOverAsItStands) {
  const std::string example = testing::ExampleLog();
  const std::string trimmed = testing::ExampleTrimmed();
  const std::string tillJan15 =
      Dos({"01-14-95 (22:10) IMPORT Hub mail", "      12 exported in GENERAL.", "01-15-95 (08:00) IMPORT Hub mail"});
  // The summary of tillJan15 and what follows it when nothing of today is read.
  const std::string tillJan15Trimmed = Dos({kStars, "01-14-95 (09:05) HUBRELAY Run", "      12 exported in GENERAL.",
                                            "      ***** End Of New Export Data *****", "      0 imported in GENERAL.",
                                            "      ***** End Of New Import Data *****", "01-15-95 (09:05) HUBRELAY Run",
                                            "****** Found End Of File before current date or rollover ******"});
  struct Case {
    const char* name;
    std::string log, trimmed;
  };
  const Case cases[] = {
      {"one of today's lines", example.substr(0, example.size() - 6), trimmed.substr(0, trimmed.size() - 6)},
      {"a lone CR", example.substr(0, example.size() - 1), trimmed.substr(0, trimmed.size() - 1)},
      {"a conference line before today", tillJan15 + "      5 exported in SYS",
       tillJan15Trimmed + "      5 exported in SYS"},
      {"today's first dated line", tillJan15 + "01-16-95 (07:3", tillJan15Trimmed + "01-16-95 (07:3"},
      {"an end-of-file mark after the line end", example + "\x1A", trimmed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrimRun run({kLog});
    EXPECT_EQ(Trimmed(run, c.log), c.trimmed);
  }
  // The first line of today's month, half written, still asks for a rollover.
  TrimRun run({kLog}, {1995, 2, 2, 4, 9, 5});
  const std::string log = Dos({"01-28-95 (22:10) IMPORT Hub mail", "      1 exported in A."}) + "02-01-95 (08:0";
  EXPECT_EQ(Trimmed(run, log), log);
  EXPECT_TRUE(run.t.RolloverFound);
}

TEST(Trim, LogReplacedByTodaysDataBetweenThePasses) {
  TrimRun run({kLog});
  const std::string todays = Dos({"01-16-95 (07:30) IMPORT Hub mail", "      2 imported in SYSOPS."});
  run.dir.WriteFile(kLog, testing::ExampleLog());
  EXPECT_EQ(RunWithImportPassAfter(run,
                                   [&] {
                                     run.dir.WriteFile(kLog, todays);
                                     run.t.log.Close();
                                     run.t.log.Open(run.t.logPath);
                                   }),
            1);
  EXPECT_EQ(run.dir.ReadFile(kLog), todays);
  EXPECT_FALSE(run.dir.Exists("LOG.$$$"));
}

// A relay that keeps the log open would write into the old file after the
// rename: the run stops before it, and what the relay writes then is
// still in the log.
TEST(Trim, LogHeldOpenIsNotTrimmed) {
  TrimRun run({kLog});
  run.dir.WriteFile(kLog, testing::ExampleLog());
  platform::FileHolderProcess relay(run.dir.Path(kLog));
  EXPECT_EQ(run.Run(), 1);
  const std::string message =
      "HUBRELAY.LOG is held open by relay (pid " + std::to_string(relay.pid()) + "), not trimmed";
  EXPECT_EQ(run.program.state.FailureMessage.str(), message);
  const std::string entry = run.dir.ReadFile("TRIMLOGS.ERR");
  EXPECT_NE(entry.find(message + ": 01-16-95 - 09:05a\r\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\r\nHUBRELAY.LOG was not altered in any way\r\n"), std::string::npos) << entry;
  EXPECT_FALSE(run.dir.Exists("LOG.$$$"));
  relay.Write("      7 imported in LATE.\r\n");
  EXPECT_EQ(run.dir.ReadFile(kLog), testing::ExampleLog() + "      7 imported in LATE.\r\n");
}

}  // namespace
}  // namespace ctv
