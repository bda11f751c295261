#include "tallier/log_scan.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/run_error.h"
#include "testing/e2e_support.h"
#include "testing/tallier_support.h"

namespace ctv {
namespace {

// 15 January 1995, a Sunday, 15:12: TodayText 01-15-95, TimeText 03:12p.
const platform::LocalTime kJan15 = {1995, 1, 15, 0, 15, 12};
constexpr int kStatusRow = 5;

// A scan of C:\XFER1.LOG with drive C: in a temporary directory; the
// archiver is a file on the fake PATH that the fake host never runs.
struct Scan : TallierInTempDir {
  explicit Scan(platform::LocalTime now = kJan15, bool importPass = false) : TallierInTempDir('C', now) {
    dir.MakeDir("bin");
    dir.WriteFile("bin/pkzip", "#!/bin/sh\n");
    chmod(dir.Path("bin/pkzip").c_str(), 0755);
    tp.host.env["PATH"] = dir.Path("bin");
    tp.state.StatusRow = kStatusRow;
    t.config.NetworkName = "Rime";
    t.config.ExportBulletinName = "BLT1";
    t.config.ImportBulletinName = "BLT2";
    t.config.Format = BulletinFormat::kAscii;
    t.config.ExportBulletinPath = "C:\\BLT1";
    t.config.ImportBulletinPath = "C:\\BLT2";
    t.config.LastBulletinPath = "C:\\BLT3";
    t.pass.direction = importPass ? Direction::kImport : Direction::kExport;
    t.pass.LogPath = "C:\\XFER1.LOG";
    t.pass.LogDir = "C:\\";
    t.pass.BulletinPath = importPass ? "C:\\BLT2" : "C:\\BLT1";
    t.pass.LogDrive = 3;
  }

  // Scans `bytes` as the log; the exit code when the run ended (0 when the
  // scan returned).
  int Run(const std::string& bytes) {
    dir.WriteFile("XFER1.LOG", bytes);
    EXPECT_EQ(t.log.Open(dir.Path("XFER1.LOG")), 0);
    try {
      ScanLog(t);
    } catch (const RunError& e) {
      return e.number();
    }
    return 0;
  }

  // Period and today counts of a conference; {-1, -1} when it has no entry.
  std::pair<int, int> Counts(const std::string& name) const {
    for (int i = 0; i < t.conferences.entryCount; ++i) {
      const ConferenceEntry& e = t.conferences.entries[i];
      if (e.name == name) return {e.periodCount, e.todayCount};
    }
    return {-1, -1};
  }
  std::string ErrorLog() const { return dir.Exists("TALLIER.ERR") ? dir.ReadFile("TALLIER.ERR") : ""; }
  std::string StatusText(int column, int length) const {
    return tp.screen.RowText(kStatusRow).substr(column - 1, length);
  }
};

using Counts = std::pair<int, int>;

TEST(ScanLog, LeadingSeparatorIsSkipped) {
  Scan s;
  ASSERT_EQ(s.Run(Crlf({std::string(40, '*'), "01-10-95 (10:00) HUBRELAY Run", "      3 exported in GENERAL.",
                        "01-15-95 (11:00) HUBRELAY Run", "      4 exported in GENERAL."})),
            0);
  EXPECT_EQ(s.t.period.startDate, "01-10-95");
  EXPECT_EQ(s.t.period.currentDate, "01-15-95");
  EXPECT_EQ(s.Counts("GENERAL"), Counts(7, 4));
  EXPECT_EQ(s.t.period.lineCounter, 3);
  EXPECT_EQ(s.StatusText(28, 6), "Whew! ");
  EXPECT_EQ(s.tp.ForegroundAt(28, kStatusRow), 14);
  EXPECT_FALSE(s.t.log.IsOpen());
  EXPECT_TRUE(s.tp.host.started.empty());
}

TEST(ScanLog, FirstLineNeedsOnlyOneDash) {
  Scan s;
  ASSERT_EQ(s.Run(Crlf({"01-5-95 (10:00) HUBRELAY Run", "      3 exported in GENERAL."})), 0);
  EXPECT_EQ(s.t.period.startDate, "01-5-95 ");
  EXPECT_EQ(s.Counts("GENERAL"), Counts(3, 0));
}

TEST(ScanLog, LogOfLastMonthCountsForThePeriodOnly) {
  Scan s({1995, 2, 3, 5, 9, 0});  // 02-03-95
  const std::string log = Crlf({"01-10-95 (10:00) HUBRELAY Run", "      3 exported in GENERAL.",
                                "01-31-95 (10:00) HUBRELAY Run", "      2 exported in GENERAL."});
  ASSERT_EQ(s.Run(log), 0);
  EXPECT_EQ(s.Counts("GENERAL"), Counts(5, 0));
  EXPECT_TRUE(s.tp.host.started.empty());
  EXPECT_EQ(s.dir.ReadFile("XFER1.LOG"), log);
}

TEST(ScanLog, RolloverRewritesTheLogAndStartsOver) {
  Scan s;
  ASSERT_EQ(s.Run(Crlf({"12-28-94 (10:00) HUBRELAY Run", "      3 exported in GENERAL.", "      9 exported in OLDONLY.",
                        "01-02-95 (10:00) HUBRELAY Run", "      4 exported in GENERAL.", "      2 exported in SYSOPS.",
                        "01-15-95 (09:00) HUBRELAY Run", "      5 exported in GENERAL."})),
            0);
  EXPECT_EQ(s.tp.host.started.size(), 4u);  // the log, then three bulletins
  EXPECT_EQ(s.dir.ReadFile("XFER1.LOG"),
            Crlf({std::string(62, '*'), "01-02-95 (10:00) HUBRELAY Run", "      4 exported in GENERAL.",
                  "      2 exported in SYSOPS.", "01-15-95 (09:00) HUBRELAY Run", "      5 exported in GENERAL."}));
  EXPECT_EQ(s.t.period.startDate, "01-02-95");
  EXPECT_EQ(s.t.period.currentDate, "01-15-95");
  EXPECT_EQ(s.t.conferences.entryCount, 2);  // the export pass starts a new table
  EXPECT_EQ(s.Counts("GENERAL"), Counts(9, 5));
  EXPECT_EQ(s.Counts("SYSOPS"), Counts(2, 0));
  EXPECT_EQ(s.t.period.lineCounter, 6);  // the separator and five lines
  EXPECT_FALSE(s.dir.Exists("MAIL.$$$"));
}

TEST(ScanLog, ImportPassRolloverKeepsTheNames) {
  Scan s(kJan15, /*importPass=*/true);
  RecordConference(s.t.conferences, "FROMEXPORT", "0", false);
  ASSERT_EQ(s.Run(Crlf({"12-28-94 (10:00) HUBRELAY Run", "      3 imported in OLDONLY.",
                        "01-02-95 (10:00) HUBRELAY Run", "      4 imported in GENERAL."})),
            0);
  EXPECT_EQ(s.tp.host.started.size(), 1u);  // only the log
  EXPECT_EQ(s.Counts("FROMEXPORT"), Counts(0, 0));
  EXPECT_EQ(s.Counts("OLDONLY"), Counts(0, 0));
  EXPECT_EQ(s.Counts("GENERAL"), Counts(4, 0));
}

struct NoRolloverCase {
  const char* what;
  platform::LocalTime today;
  const char* first;
  const char* later;
};

TEST(ScanLog, RolloverNeedsTodaysMonthAndIgnoresTheYear) {
  const NoRolloverCase cases[] = {
      {"year not compared", kJan15, "01-10-94 (10:00) HUBRELAY Run", "01-03-95 (10:00) HUBRELAY Run"},
      {"new month is not today's", kJan15, "11-20-94 (10:00) HUBRELAY Run", "12-01-94 (10:00) HUBRELAY Run"},
  };
  for (const NoRolloverCase& c : cases) {
    SCOPED_TRACE(c.what);
    Scan s(c.today);
    const std::string log = Crlf({c.first, "      3 exported in GENERAL.", c.later, "      4 exported in GENERAL."});
    ASSERT_EQ(s.Run(log), 0);
    EXPECT_TRUE(s.tp.host.started.empty());
    EXPECT_EQ(s.dir.ReadFile("XFER1.LOG"), log);
    EXPECT_EQ(s.Counts("GENERAL"), Counts(7, 0));
    EXPECT_EQ(s.t.period.startDate, std::string(c.first).substr(0, 8));
  }
}

TEST(ScanLog, RolloverNeedsAMillionBytesFree) {
  const std::string log = Crlf({"12-28-94 (10:00) HUBRELAY Run", "      3 exported in GENERAL.",
                                "01-02-95 (10:00) HUBRELAY Run", "      4 exported in GENERAL."});
  {
    Scan s;
    s.tp.host.freeSpace[s.dir.path()] = 999999;
    ASSERT_EQ(s.Run(log), 0);
    EXPECT_TRUE(s.tp.host.started.empty());
    EXPECT_EQ(s.dir.ReadFile("XFER1.LOG"), log);
    EXPECT_NE(s.ErrorLog().find("\r\nDrive space of 3 = 999,999, log not archived\r\n"), std::string::npos)
        << s.ErrorLog();
    // Nothing cleared: the counts go on into the new month.
    EXPECT_EQ(s.Counts("GENERAL"), Counts(7, 0));
    EXPECT_EQ(s.t.period.startDate, "01-02-95");
  }
  {
    Scan s;
    s.tp.host.freeSpace[s.dir.path()] = 1000000;
    ASSERT_EQ(s.Run(log), 0);
    EXPECT_EQ(s.tp.host.started.size(), 4u);
    EXPECT_EQ(s.ErrorLog().find("Drive space"), std::string::npos);
    EXPECT_EQ(s.Counts("GENERAL"), Counts(4, 0));
  }
}

// The free space is that of the file system holding the log, also for a
// log named by an absolute path without a drive letter (drive 0).
TEST(ScanLog, RolloverAsksTheLogsFileSystem) {
  const std::string log = Crlf({"12-28-94 (10:00) HUBRELAY Run", "      3 exported in GENERAL.",
                                "01-02-95 (10:00) HUBRELAY Run", "      4 exported in GENERAL."});
  Scan s;
  std::string dosPath = s.dir.Path("XFER1.LOG");
  for (char& c : dosPath)
    if (c == '/') c = '\\';
  s.t.pass.LogPath = dosPath;
  s.t.pass.LogDir = dosPath.substr(0, dosPath.rfind('\\') + 1);
  s.t.pass.LogDrive = 0;
  s.tp.host.freeSpace[s.dir.path()] = 999999;
  ASSERT_EQ(s.Run(log), 0);
  EXPECT_TRUE(s.tp.host.started.empty());
  EXPECT_EQ(s.dir.ReadFile("XFER1.LOG"), log);
  EXPECT_NE(s.ErrorLog().find("\r\nDrive space of 0 = 999,999, log not archived\r\n"), std::string::npos)
      << s.ErrorLog();
  ASSERT_EQ(s.tp.host.freeSpaceAsked.size(), 1u);
  EXPECT_EQ(s.tp.host.freeSpaceAsked[0], s.dir.Path("XFER1.LOG"));
}

TEST(ScanLog, TimeOfTodaysImportRun) {
  const struct {
    const char* line;
    const char* time;
  } cases[] = {
      {"01-15-95 (09:05) IMPORT from HUB", "09:05a"},
      {"01-15-95 (11:59) IMPORT from HUB", "11:59a"},
      {"01-15-95 (12:00) IMPORT from HUB", "12:00p"},
      {"01-15-95 (13:45) IMPORT from HUB", "01:45p"},
      {"01-15-95 (00:30) IMPORT from HUB", "00:30a"},
      {"01-15-95 (23:59  IMPORT from HUB", "11:59p"},  // one parenthesis is enough
      {"01-15-95  09:05  IMPORT from HUB", "03:12p"},  // no parentheses: the run's own time
      {"01-15-95 (xx:05) IMPORT from HUB", "xx:05a"},  // no hour number: hour 0
      {"01-14-95 (09:05) IMPORT from HUB", ""},        // not today
      {"01-15-95 (09:05) import from HUB", ""},        // not an import run
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Scan s;
    ASSERT_EQ(s.Run(Crlf({"01-10-95 (10:00) HUBRELAY Run", c.line})), 0);
    EXPECT_EQ(s.t.period.lastImportTime, c.time);
  }
}

TEST(ScanLog, LastImportDateOnlyInTheImportPass) {
  const std::string log =
      Crlf({"01-14-95 (10:00) HUBRELAY Run", "      1 imported in GENERAL.", "      1 exported in GENERAL.",
            "01-15-95 (10:00) IMPORT Run", "      2 imported in GENERAL.", "      2 exported in GENERAL."});
  Scan exportPass;
  ASSERT_EQ(exportPass.Run(log), 0);
  EXPECT_EQ(exportPass.t.period.lastImportDate, "");
  EXPECT_EQ(exportPass.t.period.lastImportTime, "10:00a");
  EXPECT_EQ(exportPass.Counts("GENERAL"), Counts(3, 2));

  Scan importPass(kJan15, /*importPass=*/true);
  ASSERT_EQ(importPass.Run(log), 0);
  EXPECT_EQ(importPass.t.period.lastImportDate, "01-15-95");
  EXPECT_EQ(importPass.Counts("GENERAL"), Counts(3, 2));
}

TEST(ScanLog, ConferenceLines) {
  Scan s;
  ASSERT_EQ(s.Run(Crlf({"01-10-95 (10:00) HUBRELAY Run", "      3 exported in GENERAL.", "      4 exported in General.",
                        "      12a exported in COUNTA.", "      -5 exported in MINUS.",
                        "      1,234 exported in SEPARATED.", "      6 exported in ABCDEFGHIJKLMNOPQRST.",
                        "      7 exported in NODOT", "      8 Exported in CAPITAL."})),
            0);
  EXPECT_EQ(s.Counts("GENERAL"), Counts(3, 0));
  EXPECT_EQ(s.Counts("General"), Counts(4, 0));
  EXPECT_EQ(s.Counts("COUNTA"), Counts(0, 0));
  EXPECT_EQ(s.Counts("MINUS"), Counts(-5, 0));
  EXPECT_EQ(s.Counts("SEPARATED"), Counts(0, 0));
  EXPECT_EQ(s.Counts("ABCDEFGHIJKLMNOPQR"), Counts(6, 0));  // cut to 18
  EXPECT_EQ(s.t.conferences.entryCount, 6);
}

TEST(ScanLog, DateLineWithThePhraseCountsNothing) {
  Scan s;
  ASSERT_EQ(s.Run(Crlf({"01-10-95 (10:00) HUBRELAY Run", "01-15-95 exported in GENERAL."})), 0);
  EXPECT_EQ(s.Counts("GENERAL"), Counts(0, 0));
  EXPECT_EQ(s.t.period.currentDate, "01-15-95");
}

// However many names the log holds, every line is counted: the lines
// after the one that brings the table to 1000 names too.
TEST(ScanLog, EveryLineCountedWhateverTheNames) {
  for (int names : {999, 1000, 1001}) {
    SCOPED_TRACE(names);
    std::vector<std::string> lines = {"01-10-95 (10:00) HUBRELAY Run"};
    for (int i = 1; i <= names; ++i) lines.push_back("      1 exported in C" + std::to_string(i) + ".");
    lines.push_back("      1 exported in EXTRA.");
    lines.push_back("01-15-95 (11:00) HUBRELAY Run");
    lines.push_back("      2 exported in C1.");
    Scan s;
    ASSERT_EQ(s.Run(Crlf(lines)), 0);
    EXPECT_EQ(s.t.conferences.entryCount, names + 1);
    EXPECT_EQ(s.Counts("EXTRA"), Counts(1, 0));
    EXPECT_EQ(s.Counts("C1"), Counts(3, 2));
    EXPECT_EQ(s.Counts("C" + std::to_string(names)), Counts(1, 0));
    EXPECT_EQ(s.t.period.currentDate, "01-15-95");
    EXPECT_EQ(s.t.period.lineCounter, names + 3);
  }
}

// A pass that starts with the 1000 names of the export pass reads its
// whole log and adds the names it brings.
TEST(ScanLog, PassStartingWithAThousandNamesReadsEveryLine) {
  Scan s;
  for (int i = 1; i <= 1000; ++i) RecordConference(s.t.conferences, "C" + std::to_string(i), "0", false);
  ASSERT_EQ(s.Run(Crlf({"01-10-95 (10:00) HUBRELAY Run", "      1 exported in C1.", "      1 exported in C2.",
                        "      4 exported in NEW."})),
            0);
  EXPECT_EQ(s.t.period.lineCounter, 3);
  EXPECT_EQ(s.Counts("C1"), Counts(1, 0));
  EXPECT_EQ(s.Counts("C2"), Counts(1, 0));
  EXPECT_EQ(s.Counts("NEW"), Counts(4, 0));
  EXPECT_EQ(s.t.conferences.entryCount, 1001);
}

// A log longer than the reader's buffer, read for both directions at once
// (the export pass of a log that is the import log too), with LF and CR LF
// lines, today's date line halfway, a line past 200 bytes, one with both
// phrases and an unended last line before the end-of-file mark: every
// line counted in its direction, each on its side of today.
TEST(ScanLog, BothDirectionsOfALongLogAtOnce) {
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "both directions" : "the export direction");
    std::string log = "01-10-95 (10:00) HUBRELAY Run\r\n";
    for (int i = 0; i < 10000; ++i) {
      if (i == 5000) log += "01-15-95 (12:00) HUBRELAY Run\n";
      log += i % 2 == 0 ? "      3 exported in GENERAL." : "  4 imported in GENERAL.";
      log += i % 3 == 0 ? "\n" : "\r\n";
    }
    log += "      5 exported in LONG." + std::string(230, 'x') + "\r\n";
    log += "   8 imported in A. 4 exported in B.\r\n";
    log += "      7 exported in LAST.\x1A";
    ASSERT_GT(log.size(), 2u * 128 * 1024);
    Scan s;
    s.t.ahead.wanted = ahead;
    ASSERT_EQ(s.Run(log), 0);
    // 5000 export lines of 3 and 5000 import lines of 4, half of each today.
    EXPECT_EQ(s.Counts("GENERAL"), Counts(15000, 7500));
    EXPECT_EQ(s.Counts("LONG"), Counts(5, 5));
    EXPECT_EQ(s.Counts("B"), Counts(8, 8));
    EXPECT_EQ(s.Counts("LAST"), Counts(7, 7));
    EXPECT_EQ(s.t.conferences.entryCount, 4);
    EXPECT_EQ(s.t.period.lineCounter, 10004);
    EXPECT_EQ(s.t.ahead.valid, ahead);
    if (ahead) {
      const ConferenceTable& imported = s.t.ahead.table;
      ASSERT_EQ(imported.entryCount, 2);
      EXPECT_EQ(imported.entries[0].name, "GENERAL");
      EXPECT_EQ(imported.entries[0].periodCount, 20000);
      EXPECT_EQ(imported.entries[0].todayCount, 10000);
      EXPECT_EQ(imported.entries[1].name, "A. 4 exported in B");
      EXPECT_EQ(imported.entries[1].periodCount, 8);
      EXPECT_TRUE(s.t.ahead.todayImport);
    }
  }
}

// The scan built for every machine and its build for AVX2 (where the
// processor has it; else both runs take the first) count alike: lines of
// every length from 16 to 38 bytes, each 7th one a count of both
// directions, LF and CR LF, so that the line ends fall at every place of
// the 64-byte blocks and of the buffer's refills; today's date line
// halfway.
TEST(ScanLog, BothBuildsOfTheLineScanCountAlike) {
  std::string log = "01-10-95 (10:00) HUBRELAY Run\r\n";
  for (int i = 0; i < 7000; ++i) {
    if (i == 3500) log += "01-15-95 (12:00) HUBRELAY Run\n";
    // 0 to 15 blanks, a count of 1 or 2 digits, a name of 1 to 7 bytes.
    const std::string count = i % 2 == 0 ? "1" : "10";
    log += std::string(i % 16, ' ') + count + (i % 7 == 6 ? " imported in " : " exported in ") +
           std::string(1 + i % 7, 'N') + "." + (i % 3 == 0 ? "\n" : "\r\n");
  }
  ASSERT_GT(log.size(), 128u * 1024);
  for (bool portable : {true, false}) {
    SCOPED_TRACE(portable ? "portable" : "AVX2 where the processor has it");
    Scan s;
    s.t.scan.portable = portable;
    s.t.ahead.wanted = true;
    ASSERT_EQ(s.Run(log), 0);
    // Name n (1 to 6 bytes) on the 1000 lines i with i % 7 == n - 1: 500
    // with 1 and 500 with 10 (i's parity changes with each 7), 250 and 250
    // of them today.
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(s.Counts(std::string(n, 'N')), Counts(5500, 2750)) << n;
    EXPECT_EQ(s.Counts("NNNNNNN"), Counts(-1, -1));
    EXPECT_EQ(s.t.conferences.entryCount, 6);
    ASSERT_EQ(s.t.ahead.table.entryCount, 1);
    EXPECT_EQ(s.t.ahead.table.entries[0].name, "NNNNNNN");
    EXPECT_EQ(s.t.ahead.table.entries[0].periodCount, 5500);
    EXPECT_EQ(s.t.ahead.table.entries[0].todayCount, 2750);
    EXPECT_EQ(s.t.period.lineCounter, 7001);
  }
}

// A count beyond 32 bits far into a log, both directions read at once: an
// export line ends the run at its line; an import line gives up the
// counting ahead there (the import pass reads the log itself) and the scan
// goes on.
TEST(ScanLog, OverflowFarIntoALogReadForBothDirections) {
  for (const char* phrase : {"exported", "imported"}) {
    SCOPED_TRACE(phrase);
    std::vector<std::string> lines = {"01-10-95 (10:00) HUBRELAY Run"};
    for (int i = 0; i < 9000; ++i) lines.push_back("      1 exported in FILLER" + std::to_string(i % 7) + ".");
    for (int i = 0; i < 22; ++i) lines.push_back("      99999999 " + std::string(phrase) + " in GENERAL.");
    lines.push_back("      1 exported in AFTER.");
    Scan s;
    s.t.ahead.wanted = true;
    if (phrase[0] == 'e') {
      EXPECT_EQ(s.Run(Crlf(lines)), kRangeCheckError);
      EXPECT_EQ(s.t.program.failurePlace.line, 9023);  // the first line, 9000 more, then the 22nd
    } else {
      EXPECT_EQ(s.Run(Crlf(lines)), 0);
      EXPECT_FALSE(s.t.ahead.valid);
      EXPECT_EQ(s.Counts("AFTER"), Counts(1, 0));
      EXPECT_EQ(s.t.period.lineCounter, 9023);
    }
  }
}

TEST(ScanLog, NoStartingDate) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty log", ""},
      {"only a separator", Crlf({std::string(62, '*')})},
      {"separator, then no date", Crlf({"******", "      3 exported in GENERAL."})},
      {"no dash in column 3 or 6", Crlf({"1995-01-10 HUBRELAY Run"})},
      {"several MB without a line end", std::string(3 << 20, 'x')},
      {"CR line ends only", "******\r01-10-95 (10:00) HUBRELAY Run\r      3 exported in GENERAL.\r"},
      {"NUL bytes", std::string("\0\0\0\0\0\0\0\0\r\n01-10-95\r\n", 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scan s;
    EXPECT_EQ(s.Run(c.bytes), kOrderlyStop);
    EXPECT_EQ(s.tp.state.FailureMessage, "Error in C:\\XFER1.LOG, starting date not found");
    EXPECT_NE(s.ErrorLog().find("\r\nError in C:\\XFER1.LOG, starting date not found\r\n"), std::string::npos);
    EXPECT_FALSE(s.t.log.IsOpen());
  }
}

TEST(ScanLog, OddBytesAreOrdinaryText) {
  std::string binary;
  for (int b = 0; b < 256; ++b)
    if (b != '\n') binary += static_cast<char>(b);
  const std::string big(5 << 20, 'x');
  const struct {
    const char* what;
    std::string bytes;
    int entries;
  } cases[] = {
      {"binary bytes", Crlf({"01-10-95 (10:00) HUBRELAY Run", binary, binary + binary, "      3 exported in GENERAL."}),
       1},
      {"NUL bytes in a name", Crlf({"01-10-95", std::string("      3 exported in GEN\0RAL.", 28)}), 1},
      {"a line of several MB", Crlf({"01-10-95", big, "      3 exported in GENERAL."}), 1},
      {"a long conference line", Crlf({"01-10-95", "      3 exported in GENERAL." + big}), 1},
      {"no line end after the date", "01-10-95 (10:00) HUBRELAY Run" + big, 0},
      {"CR line ends only", "01-10-95 (10:00) HUBRELAY Run\r      3 exported in GENERAL.\r", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scan s;
    ASSERT_EQ(s.Run(c.bytes), 0);
    EXPECT_EQ(s.t.conferences.entryCount, c.entries);
    EXPECT_EQ(s.t.period.startDate, "01-10-95");
  }
  Scan s;
  ASSERT_EQ(s.Run(Crlf({"01-10-95", std::string("      3 exported in GEN\0RAL.", 28)})), 0);
  EXPECT_EQ(s.Counts(std::string("GEN\0RAL", 7)), Counts(3, 0));
}

TEST(ScanLog, FailedReadOfTheFirstLineIsAnAbnormalEnd) {
  Scan s;
  // Reading this file from its start fails with EIO.
  ASSERT_EQ(s.t.log.Open("/proc/self/mem"), 0);
  try {
    ScanLog(s.t);
    ADD_FAILURE() << "the scan returned";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), kDiskReadError);
  }
}

// A log whose reading fails with EIO right after `bytes`, for `reader`:
// the reader is turned to the process's memory file, at `bytes` laid out
// just before a page that is not mapped. Reading that page fails.
class LogFailingAfter {
 public:
  LogFailingAfter(platform::TextReader& reader, const std::string& bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    size_ = (bytes.size() / page + 2) * page;
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<char*>(p);
    munmap(base_ + size_ - page, page);
    size_ -= page;
    char* start = base_ + size_ - bytes.size();
    std::copy(bytes.begin(), bytes.end(), start);
    if (reader.Open("/proc/self/mem") != 0) throw std::runtime_error("cannot open /proc/self/mem");
    // The reader's descriptor is the one that names the memory file.
    const std::string mem = std::filesystem::canonical("/proc/self/mem").string();
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(fd.path(), ec).string() != mem) continue;
      lseek(std::stoi(fd.path().filename().string()), reinterpret_cast<off_t>(start), SEEK_SET);
    }
  }
  ~LogFailingAfter() { munmap(base_, size_); }

 private:
  char* base_ = nullptr;
  std::size_t size_ = 0;
};

// A read error in the middle of the log ends the run with 100; it names the
// log and the line in an error log entry and in the exit report, and no
// bulletin is written from what was read so far.
TEST(ScanLog, ReadErrorInTheMiddleEndsTheRun) {
  struct Case {
    std::string bytes;  // read before the error
    long long line;     // the line that could not be read
  };
  const std::string head = Crlf({"01-10-95 (10:00) HUBRELAY Run", "      3 exported in GENERAL."});
  for (const Case& c : {Case{head, 3}, Case{head + "01-15-95 (11:00) HUB", 3},
                        Case{head + Crlf({"01-15-95 (11:00) HUBRELAY Run", "      4 exported in GENERAL."}), 5}}) {
    Scan s;
    LogFailingAfter failing(s.t.log, c.bytes);
    int number = 0;
    try {
      ScanLog(s.t);
    } catch (const RunError& e) {
      number = e.number();
    }
    EXPECT_EQ(number, kDiskReadError) << c.line;
    EXPECT_EQ(s.t.program.failurePlace.file, "C:\\XFER1.LOG");
    EXPECT_EQ(s.t.program.failurePlace.line, c.line);
    EXPECT_NE(s.ErrorLog().find("\r\nUnable to read C:\\XFER1.LOG at line " + std::to_string(c.line) + "\r\n"),
              std::string::npos)
        << s.ErrorLog();
  }
}

// A read error after the line that opens this month: the rollover stops
// while it copies the rest of the log, before the archiver runs; the log
// stays as it was.
TEST(ScanLog, ReadErrorDuringTheRolloverLeavesTheLog) {
  Scan s;
  const std::string log = Crlf({"12-28-94 (10:00) HUBRELAY Run", "      3 exported in GENERAL.",
                                "01-02-95 (11:00) HUBRELAY Run", "      4 exported in GENERAL."});
  s.dir.WriteFile("XFER1.LOG", log);
  int number = 0;
  {
    LogFailingAfter failing(s.t.log, log);
    try {
      ScanLog(s.t);
    } catch (const RunError& e) {
      number = e.number();
    }
  }
  EXPECT_EQ(number, kDiskReadError);
  EXPECT_EQ(s.t.program.failurePlace.line, 5);
  EXPECT_NE(s.ErrorLog().find("Unable to read C:\\XFER1.LOG at line 5\r\n"), std::string::npos) << s.ErrorLog();
  EXPECT_TRUE(s.tp.host.started.empty());
  EXPECT_EQ(s.dir.ReadFile("XFER1.LOG"), log);
}

// A count that takes a conference, or a total, beyond 2,147,483,647 ends
// the run with 201, placed at its line; a break or an orderly stop is
// placed nowhere. (A count has at most 8 digits: 21 lines of 99,999,999
// still fit.)
TEST(ScanLog, OverflowIsPlacedAtItsLine) {
  for (const char* last : {"GENERAL", "SYSOPS"}) {
    std::vector<std::string> lines = {"01-15-95 (10:00) HUBRELAY Run"};
    for (int i = 0; i < 21; ++i) lines.push_back("      99999999 exported in GENERAL.");
    lines.push_back("      99999999 exported in " + std::string(last) + ".");
    lines.push_back("      1 exported in GENERAL.");
    Scan s;
    EXPECT_EQ(s.Run(Crlf(lines)), kRangeCheckError) << last;
    EXPECT_EQ(s.t.program.failurePlace.file, "C:\\XFER1.LOG");
    EXPECT_EQ(s.t.program.failurePlace.line, 23);
    EXPECT_EQ(s.ErrorLog(), "");
  }
  Scan stop;
  EXPECT_EQ(stop.Run(Crlf({"no date"})), kOrderlyStop);
  EXPECT_EQ(stop.t.program.failurePlace.file, "");
}

// A real run whose export log fails with EIO on its second read (strace
// injects it): the log of a month ago would roll over at its last line, but
// the run stops where the read failed. Exit 100, the log and the line in the
// error log and in the exit report, no bulletin, no archiving started, the
// log unchanged.
TEST(ScanLog, RealRunStopsAtAReadError) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  e2e::Board b;
  b.LinkProgram();
  std::vector<std::string> lines = {"02-07-95 (10:00) HUBRELAY Run"};
  for (int i = 0; i < 6000; ++i) lines.push_back("      1 exported in GENERAL.");
  lines.push_back("03-07-95 (08:00) HUBRELAY Run");
  lines.push_back("      1 exported in GENERAL.");
  const std::string log = Crlf(lines);
  b.WriteWork("TALLIER.CFG", e2e::ConfigText("xfer1.log", "xfer2.log"));
  b.WriteWork("xfer1.log", log);
  b.WriteWork("xfer2.log", e2e::ImportLogText("03-06-95", "03-07-95"));
  b.root.WriteFile("recorder.sh", "#!/bin/sh\necho \"$@\" >> '" + b.root.Path("started") + "'\n");
  chmod(b.root.Path("recorder.sh").c_str(), 0755);

  // (A sanitized build's leak check cannot work under a tracer.)
  e2e::Spawn run = b.Command(
      {"tallier.cfg"},
      b.Env({"COMSPEC=" + b.root.Path("recorder.sh"), "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"}), true);
  const std::string trace = b.root.Path("trace.txt");
  const std::string logPath = std::filesystem::canonical(b.work + "/xfer1.log").string();
  run.argv.insert(run.argv.begin(), {"/usr/bin/strace", "-f", "-o", trace, "-P", logPath, "-e", "trace=read", "-e",
                                     "inject=read:error=EIO:when=2"});
  ASSERT_EQ(e2e::Run(run).exitCode, 100);

  // The line in which the first read ended is the one that could not be read.
  const std::string traced = e2e::ReadFileOrEmpty(trace);
  const std::size_t result = traced.find(") = ");
  ASSERT_NE(result, std::string::npos) << traced;
  const std::size_t firstRead = std::stoul(traced.substr(result + 4));
  ASSERT_LT(firstRead, log.size());
  const long long line = 1 + std::count(log.begin(), log.begin() + static_cast<long>(firstRead), '\n');

  const std::string where = "XFER1.LOG at line " + std::to_string(line);
  EXPECT_NE(b.Work("TALLIER.ERR").find("\r\nUnable to read " + where + "\r\n"), std::string::npos)
      << b.Work("TALLIER.ERR");
  EXPECT_NE(
      b.Work("SWEEPLOG.ERR").find("\r\nProgram Error: 100\r\nAt line " + std::to_string(line) + " of XFER1.LOG\r\n"),
      std::string::npos)
      << b.Work("SWEEPLOG.ERR");
  EXPECT_NE(b.Screen().Find("Error: 100"), 0);
  EXPECT_EQ(b.WorkFiles(), (std::vector<std::string>{"SWEEPLOG.ERR", "TALLIER.CFG", "TALLIER.ERR", "tallier",
                                                     "xfer1.log", "xfer2.log"}));
  EXPECT_EQ(b.Work("xfer1.log"), log);
  EXPECT_FALSE(b.root.Exists("started"));
}

}  // namespace
}  // namespace ctv
