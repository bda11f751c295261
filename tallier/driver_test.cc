/*
 * Checks the run driver from the settings of one pass up to whole runs, each in a fresh current
 * directory on a fixed clock. DriverRun writes the configuration and logs there, calls a driver
 * function and turns a RunError into an exit code; the tests then read the virtual screen, the
 * bulletin files and the Tallier state. The later tests centre on one log named for both
 * directions: the export pass counts the import lines ahead, and the import pass may take those
 * counts only while the log is unchanged. They compare such runs with runs on two copies, list
 * more than 1000 conferences, and append to the log in mid-run through hooks in the host and the
 * terminal.
 */
#include "tallier/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/run_error.h"
#include "platform/screen.h"
#include "tallier/profile.h"
#include "tallier/tallier.h"
#include "testing/test_dir.h"
#include "testing/test_program.h"

namespace ctv {
namespace {

// Ends each line with CR LF, the last one included, so no log or configuration written with it
// stops in mid-line.
std::string DosLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

TEST(PassContext, ComesFromTheConfiguration) {
  Configuration c;
  c.ExportLogPath = "C:\\MAIL\\XFER1.LOG";
  c.ExportLogDir = "C:\\MAIL\\";
  c.ExportBulletinPath = "C:\\PCB\\BLT1";
  c.ExportDrive = 3;
  c.ImportLogPath = "D:\\IN\\XFER2.LOG";
  c.ImportLogDir = "D:\\IN\\";
  c.ImportBulletinPath = "C:\\PCB\\BLT2";
  c.ImportDrive = 4;
  struct Case {
    int pass;
    const char* word;
    const char* phrase;
    const char* logPath;
    const char* logDir;
    const char* bulletinPath;
    int drive;
  } cases[] = {
      {1, "Export", "exported in", "C:\\MAIL\\XFER1.LOG", "C:\\MAIL\\", "C:\\PCB\\BLT1", 3},
      {2, "Import", "imported in", "D:\\IN\\XFER2.LOG", "D:\\IN\\", "C:\\PCB\\BLT2", 4},
  };
  for (const Case& k : cases) {
    PassContext p = MakePassContext(c, k.pass);
    EXPECT_EQ(TextsOf(p.direction).word, k.word);
    EXPECT_EQ(TextsOf(p.direction).phrase, k.phrase);
    EXPECT_EQ(p.LogPath.str(), k.logPath);
    EXPECT_EQ(p.LogDir.str(), k.logDir);
    EXPECT_EQ(p.BulletinPath.str(), k.bulletinPath);
    EXPECT_EQ(p.LogDrive.get(), k.drive);
  }
}

TEST(PassContext, ALongLogDirectoryIsNotCut) {
  // The configuration keeps 67 characters of a log's directory; the pass
  // must still build its archive in the log's own directory.
  Configuration c;
  // The directory has 3 + 70 + 1 = 74 characters, 7 more than ExportLogDir keeps.
  const std::string dir = "C:\\" + std::string(70, 'D') + "\\";
  c.ExportLogPath = dir + "XFER.LOG";
  c.ExportLogDir = dir;
  // A bare file name has no directory part, so the import pass must get an empty LogDir.
  c.ImportLogPath = "XFER.LOG";
  // Proves that the field really was cut; otherwise the next check would hold even if the pass
  // took its directory from ExportLogDir.
  EXPECT_EQ(c.ExportLogDir.size(), 67u);
  EXPECT_EQ(MakePassContext(c, 1).LogDir.str(), dir);
  EXPECT_EQ(MakePassContext(c, 2).LogDir.str(), "");
}

// A bulletin generator run on the fixed clock of 03-07-95 09:07 in a fresh
// current directory that holds the executable, the configuration and the
// logs.
struct DriverRun {
  // An empty argument list makes RunTallier end at the usage screen with exit code 1.
  explicit DriverRun(std::vector<std::string> args = {"tallier.cfg"}) {
    // An empty file is enough to stand for the program: StartUp looks for its directory and ends
    // the run when it finds none.
    dir.WriteFile("tallier", "");
    program = std::make_unique<TestProgram>(kTallierProfile, std::move(args));
    // Without TERM the display counts as monochrome, and the colour checks would fail.
    program->host.env["TERM"] = "xterm";
    t = std::make_unique<Tallier>(program->state);
  }
  void Configure(const std::string& exportLog, const std::string& importLog) {
    dir.WriteFile("TALLIER.CFG",
                  DosLines({"My BBS", "", "Rime", exportLog, "BLT1", importLog, "BLT2", "BLT3", "ASCII", "BRIGHT"}));
  }
  // Gives 0 when the step returns and the error number when it raises RunError. No exit handler is
  // installed here, so closeOpenFile is not called after an error; another kind of exception
  // passes through and fails the test.
  int Run(void (*step)(Tallier&)) {
    try {
      step(*t);
      return 0;
    } catch (const RunError& e) {
      return e.number();
    }
  }
  std::string Row(int row) { return program->Row(row); }

  // The order of these members matters: the directory must be entered before the program starts in
  // it, and t works on program->state. Destruction runs the other way, so t goes first and the
  // directory last.
  platform::TestDir dir{/*enter=*/true};
  std::unique_ptr<TestProgram> program;
  std::unique_ptr<Tallier> t;
};

// Today, 03-07-95, has 3 + 2 = 5 exported messages; the 4 of the day before count for the period
// only.
const std::vector<std::string> kExportLog = {
    "03-06-95 (22:10) EXPORT run",  "      4 exported in GENERAL.", "03-07-95 (08:15) EXPORT run",
    "      3 exported in GENERAL.", "      2 exported in SYSOPS.",
};
// Today's imports are 6 + 1 = 7, the ImportTotal that makes the run write the last transfer
// bulletin.
const std::vector<std::string> kImportLogToday = {
    "03-06-95 (22:15) IMPORT run",  "      5 imported in GENERAL.", "03-07-95 (08:20) IMPORT run",
    "      6 imported in GENERAL.", "      1 imported in TECH.",
};
// With nothing imported today ImportTotal is 0, and the run skips the last transfer bulletin.
const std::vector<std::string> kImportLogYesterday = {
    "03-06-95 (22:15) IMPORT run",
    "      5 imported in GENERAL.",
};

TEST(StartUp, StatusLineAndTitleBox) {
  DriverRun run;
  run.Configure("xfer1.log", "xfer2.log");
  run.dir.WriteFile("xfer1.log", DosLines(kExportLog));
  run.dir.WriteFile("xfer2.log", DosLines(kImportLogToday));
  // A start row away from the bottom leaves room for the status line and the box without
  // scrolling, so the rows below can be given as fixed numbers.
  run.program->console.GotoXY(1, 5);
  ASSERT_EQ(run.Run(StartUp), 0);
  TestProgram& p = *run.program;
  EXPECT_EQ(run.Row(5), "");
  EXPECT_EQ(run.Row(6), "  Working! Please Wait! \xB3");
  // The T piece is at column 25 (a corner and 23 dashes before it), right under the bar that
  // follows the 24 characters of the status text.
  EXPECT_EQ(run.Row(7), "\xDA" + std::string(23, '\xC4') + "\xC2" + std::string(24, '\xC4') + "\xBF");
  EXPECT_EQ(run.Row(10), "\xC0" + std::string(48, '\xC4') + "\xD9");
  // StartUp first notes the cursor row, then sets StatusRow again from the row where the box ends:
  // 10 - 4 = 6. The passes write to that row, so a box of another height would need another
  // offset.
  EXPECT_EQ(p.state.StatusRow, 6);
  EXPECT_EQ(p.console.WhereY(), 10);
  // Column 3 is the W of "Working!" in white (15); column 25 is the bar in light green (10).
  EXPECT_EQ(p.ForegroundAt(3, 6), 15);
  EXPECT_EQ(p.ForegroundAt(25, 6), 10);
  EXPECT_FALSE(p.screen.CursorVisible());
  EXPECT_TRUE(p.console.ColourDisplay());
  EXPECT_EQ(p.state.texts.TodayText.str(), "03-07-95");
  EXPECT_EQ(p.state.texts.DayNameText.str(), "Tuesday");
  EXPECT_EQ(p.state.texts.TimeText.str(), "09:07a");
  EXPECT_FALSE(run.t->ProgramDir.empty());
  EXPECT_EQ(run.t->ProgramDir[run.t->ProgramDir.size() - 1], '\\');
  EXPECT_EQ(run.t->config.NetworkName.str(), "Rime");
  EXPECT_EQ(run.t->conferences.entryCount, 0);
  EXPECT_TRUE(run.t->period.currentDate.empty());
}

TEST(StartUp, MonochromeShowsOnlyTheStartAttribute) {
  // Either condition alone must turn colour off: NO_COLOR being set, or TERM being absent.
  for (const char* env : {"NO_COLOR", "TERM"}) {
    SCOPED_TRACE(env);
    DriverRun run;
    if (std::string(env) == "NO_COLOR")
      run.program->host.env["NO_COLOR"] = "1";
    else
      run.program->host.env.erase("TERM");
    run.Configure("xfer1.log", "xfer2.log");
    run.dir.WriteFile("xfer1.log", DosLines(kExportLog));
    run.dir.WriteFile("xfer2.log", DosLines(kImportLogToday));
    run.program->console.GotoXY(1, 5);
    ASSERT_EQ(run.Run(StartUp), 0);
    EXPECT_FALSE(run.program->console.ColourDisplay());
    // Rows 5 to 10 hold the start row, the status line and the box. The assertion stops at the
    // first wrong cell instead of reporting up to 480 of them.
    for (int row = 5; row <= 10; ++row)
      for (int col = 1; col <= 80; ++col) ASSERT_EQ(run.program->screen.At(col, row).attr, 0x07);
  }
}

TEST(StartUp, WithoutTheProgramDirectoryTheRunStops) {
  DriverRun run;
  // The program directory is looked for before the configuration is read. That is why this test
  // writes no configuration, and why the error report has no network name to give.
  std::remove(run.dir.Path("tallier").c_str());
  ASSERT_EQ(run.Run(StartUp), 1);
  EXPECT_NE(run.dir.ReadFile("TALLIER.ERR")
                .find("Network Name Unknown!\r\n"
                      "TALLIER.EXE not in current DIR, PATH or Environment\r\n"),
            std::string::npos);
}

TEST(RunTallier, ImportsTodayWriteTheLastTransferBulletin) {
  DriverRun run;
  run.Configure("xfer1.log", "xfer2.log");
  run.dir.WriteFile("xfer1.log", DosLines(kExportLog));
  run.dir.WriteFile("xfer2.log", DosLines(kImportLogToday));
  ASSERT_EQ(run.Run(RunTallier), 0);
  TestProgram& p = *run.program;
  const int row = p.state.StatusRow;
  // The title box ends on row 25, the bottom of the screen, so StatusRow is 25 - 4 = 21; the
  // closing cursor move to row + 4 lands on row 25 again.
  EXPECT_EQ(row, 21);
  EXPECT_EQ(run.Row(row), "   All finished with BLT1, BLT2 and BLT3");
  // "   All finished with " takes columns 1 to 21, so the names start at 22, 28 and 37 in light
  // red (12), with the white (15) comma at 26 between the first two.
  EXPECT_EQ(p.ForegroundAt(4, row), 15);
  EXPECT_EQ(p.ForegroundAt(22, row), 12);
  EXPECT_EQ(p.ForegroundAt(26, row), 15);
  EXPECT_EQ(p.ForegroundAt(37, row), 12);
  EXPECT_EQ(p.console.WhereY(), row + 4);
  EXPECT_EQ(p.console.WhereX(), 1);
  // Only the 6 and the 1 dated today count; the 5 of 03-06-95 do not.
  EXPECT_EQ(run.t->ImportTotal, 7);
  EXPECT_TRUE(run.dir.Exists("BLT1"));
  EXPECT_TRUE(run.dir.Exists("BLT2"));
  EXPECT_TRUE(run.dir.Exists("BLT3"));
  // The import pass keeps the conferences that only the export log named.
  EXPECT_NE(run.dir.ReadFile("BLT2").find("SYSOPS"), std::string::npos);
  // TECH occurs in the import log alone, so the second pass must also add new names to the table
  // it took over from the first.
  EXPECT_NE(run.dir.ReadFile("BLT2").find("TECH"), std::string::npos);
  EXPECT_FALSE(run.dir.Exists("TALLIER.ERR"));
  EXPECT_FALSE(run.t->log.IsOpen());
  EXPECT_FALSE(run.t->bulletin.IsOpen());
}

TEST(RunTallier, NoImportsTodayLeaveTheLastTransferBulletinAlone) {
  DriverRun run;
  run.Configure("xfer1.log", "xfer2.log");
  run.dir.WriteFile("xfer1.log", DosLines(kExportLog));
  run.dir.WriteFile("xfer2.log", DosLines(kImportLogYesterday));
  ASSERT_EQ(run.Run(RunTallier), 0);
  EXPECT_EQ(run.Row(run.program->state.StatusRow), "   All finished with BLT1, BLT2 and no BLT3 this run!");
  EXPECT_EQ(run.t->ImportTotal, 0);
  EXPECT_TRUE(run.dir.Exists("BLT1"));
  EXPECT_TRUE(run.dir.Exists("BLT2"));
  EXPECT_FALSE(run.dir.Exists("BLT3"));
  // The label is written only when ImportTotal is above 0, so no row of the screen may hold it.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(run.Row(row).find("Last Import"), std::string::npos);
}

TEST(RunTallier, ShortBulletinNamesLeaveNoStatusBehindTheSummary) {
  // With one-letter names the longer summary ends at column 31, while "Last Import: " was written
  // from column 28 on. Unless the row is cleared first, its tail would show from column 32.
  for (const std::vector<std::string>& importLog : {kImportLogToday, kImportLogYesterday}) {
    DriverRun run;
    run.dir.WriteFile("TALLIER.CFG",
                      DosLines({"My BBS", "", "Rime", "xfer1.log", "a", "xfer2.log", "b", "c", "ASCII", "BRIGHT"}));
    run.dir.WriteFile("xfer1.log", DosLines(kExportLog));
    run.dir.WriteFile("xfer2.log", DosLines(importLog));
    ASSERT_EQ(run.Run(RunTallier), 0);
    // The list in the loop head holds copies of the two logs, so the case is told by comparing
    // contents, not addresses.
    EXPECT_EQ(run.Row(run.program->state.StatusRow), importLog == kImportLogToday
                                                         ? "   All finished with A, B and C"
                                                         : "   All finished with A, B and no C this run!");
  }
}

TEST(RunTallier, OneLogForBothDirections) {
  DriverRun run;
  // The two spellings lead to one file. The driver recognises that by device and inode, not by
  // comparing the names.
  run.Configure("xfer.log", "XFER.LOG");
  std::vector<std::string> log = kExportLog;
  // Joined like this, the dates step back from 03-07-95 to 03-06-95 in the middle of the log.
  log.insert(log.end(), kImportLogToday.begin(), kImportLogToday.end());
  run.dir.WriteFile("xfer.log", DosLines(log));
  ASSERT_EQ(run.Run(RunTallier), 0);
  EXPECT_EQ(run.Row(run.program->state.StatusRow), "   All finished with BLT1, BLT2 and BLT3");
  EXPECT_NE(run.dir.ReadFile("BLT1").find("SYSOPS"), std::string::npos);
  EXPECT_NE(run.dir.ReadFile("BLT2").find("TECH"), std::string::npos);
}

TEST(RunPass, ALogThatVanishedIsARunTimeError) {
  struct Case {
    const char* logPath;
    int error;
  } cases[] = {{"gone.log", kFileNotFound}, {"q:\\gone.log", kPathNotFound}};
  // A plain name gets a host path and fails when the log is opened; drive q: has no host path, so
  // the pass stops before opening anything. Either way the bulletin, written after the scan, must
  // not appear.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logPath);
    DriverRun run;
    // StartUp is skipped, so the test itself sets what the pass needs before it reaches the log:
    // the format and the bulletin name for the status row.
    run.t->config.Format = BulletinFormat::kAscii;
    run.t->config.ExportBulletinName = "BLT1";
    run.t->pass = MakePassContext(run.t->config, 1);
    run.t->pass.LogPath = c.logPath;
    EXPECT_EQ(run.Run(RunPass), c.error);
    EXPECT_FALSE(run.dir.Exists("BLT1"));
  }
}

TEST(RunTallier, TheExitPathsCloseTheSharedFile) {
  DriverRun run(std::vector<std::string>{});
  ASSERT_EQ(run.Run(RunTallier), 1);  // no argument: the usage screen
  // RunTallier installs closeOpenFile before StartUp, so even a run that ends at the usage screen
  // leaves it in place for the steps below.
  ASSERT_TRUE(run.program->state.closeOpenFile);
  const std::string log = run.dir.WriteFile("a.log", "x\r\n");
  ASSERT_EQ(run.t->log.Open(log), 0);
  run.dir.WriteFile("b.txt", "the previous bulletin");
  ASSERT_EQ(run.t->bulletin.Begin(run.dir.Path("b.txt")), 0);
  // This text is never committed, as in a run that ends while it writes a bulletin.
  run.t->bulletin.out().Write("partial");
  run.program->state.closeOpenFile();
  EXPECT_FALSE(run.t->log.IsOpen());
  EXPECT_FALSE(run.t->bulletin.IsOpen());
  // A bulletin cut short never takes the previous one's place.
  EXPECT_EQ(run.dir.ReadFile("b.txt"), "the previous bulletin");
  EXPECT_FALSE(run.dir.Exists("b.txt.$$$"));
  run.program->state.closeOpenFile();  // closing again is no failure
}

// One file for both logs is read once: the import pass takes what the
// export pass counted of its lines. Whatever it gives (bulletins, screen,
// exit code) is what two reads of two copies give, also where it has to
// read again: a count beyond 32 bits.
TEST(RunTallier, OneLogReadOnceGivesWhatTwoReadsGive) {
  // Ordinary counts stand among odd ones: General in other letter case, 12a and -2 as counts, a
  // word between count and phrase, a name with a space. The test doesn't say how they should be
  // read, only that one read and two reads agree.
  std::vector<std::string> mixed = {"******",
                                    "03-01-95 (07:00) EXPORT run",
                                    "      4 exported in GENERAL.",
                                    "      2 imported in General.",
                                    "03-06-95 (22:15) IMPORT run",
                                    "      5 imported in GENERAL.",
                                    "      12a imported in ODD.",
                                    "   3 messages imported in RIME.SYSOPS.",
                                    "03-07-95 (08:20) IMPORT run",
                                    "      6 imported in TECH.",
                                    "      -2 imported in GENERAL.",
                                    "      7 exported in GENERAL.",
                                    "03-07-95 (13:45) IMPORT run",
                                    "      1 imported in NEW ONE."};
  std::vector<std::string> manyNames = {"03-06-95 (22:15) IMPORT run"};
  // 1195 export names followed by 10 import names make 1205, so the import names all come after
  // the first 1000.
  for (int i = 0; i < 1195; ++i) manyNames.push_back("      1 exported in E" + std::to_string(i) + ".");
  for (int i = 0; i < 10; ++i) manyNames.push_back("      1 imported in I" + std::to_string(i) + ".");
  // A count text keeps 8 digits: 22 times 99,999,999 pass 2^31 in the
  // import direction only.
  std::vector<std::string> overflow = {"03-07-95 (08:20) IMPORT run", "      1 exported in E."};
  // 22 is the smallest number that overflows: 21 lines give 2,099,999,979, 22 give 2,199,999,978,
  // and the limit is 2,147,483,647. The export pass must still succeed and leave the error to the
  // import pass, as it would with two files.
  for (int i = 0; i < 22; ++i) overflow.push_back("      99999999 imported in BIG.");
  struct Case {
    const char* what;
    std::vector<std::string> log;
    bool readOnce;
    int code;
  } cases[] = {{"mixed", mixed, true, 0},
               {"more than 1000 names", manyNames, true, 0},
               {"overflow", overflow, false, kRangeCheckError}};
  // Holds copies of what a run leaves behind, because the run itself ends with the lambda that
  // makes it. The flag taken tells whether the import pass used the counts made ahead.
  struct Outcome {
    int code = 0;
    bool taken = false;
    std::string screen, bulletins, lastImport;
    int32_t importTotal = 0;
  };
  // One run at a time: each run works in a current directory of its own.
  auto runWith = [](const std::vector<std::string>& log, bool oneFile) {
    DriverRun run;
    if (oneFile) {
      run.Configure("xfer.log", "XFER.LOG");
      run.dir.WriteFile("xfer.log", DosLines(log));
    } else {
      // Two copies are two files with different inodes, so no counts are made ahead and each pass
      // reads its own log.
      run.Configure("xfer1.log", "xfer2.log");
      run.dir.WriteFile("xfer1.log", DosLines(log));
      run.dir.WriteFile("xfer2.log", DosLines(log));
    }
    Outcome o;
    o.code = run.Run(RunTallier);
    o.taken = run.t->ahead.taken;
    o.screen = run.program->screen.Dump();
    // A missing bulletin is recorded as "none", so the comparison also notices one that only one
    // of the two runs wrote.
    for (const char* blt : {"BLT1", "BLT2", "BLT3"})
      o.bulletins += std::string(blt) + ":" + (run.dir.Exists(blt) ? run.dir.ReadFile(blt) : "none") + "\n";
    o.lastImport = run.t->period.lastImportTime.str() + " " + run.t->period.lastImportDate.str();
    o.importTotal = run.t->ImportTotal;
    return o;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome once = runWith(c.log, true);
    const Outcome twice = runWith(c.log, false);
    // Without this check the test would still pass if the shortcut were never used, since both
    // runs would then read twice.
    EXPECT_EQ(once.taken, c.readOnce);
    EXPECT_FALSE(twice.taken);
    EXPECT_EQ(once.code, twice.code);
    EXPECT_EQ(once.screen, twice.screen);
    EXPECT_EQ(once.bulletins, twice.bulletins);
    EXPECT_EQ(once.lastImport, twice.lastImport);
    EXPECT_EQ(once.importTotal, twice.importTotal);
    EXPECT_EQ(once.code, c.code);
  }
}

// A conference as a bulletin row shows it: name, today field, period count.
struct ShownConference {
  std::string name, today;
  int period = 0;
  bool operator==(const ShownConference&) const = default;
};

// Splits at CR LF and keeps empty lines; text after the last CR LF is dropped.
std::vector<std::string> BulletinLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find("\r\n", from);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

// The cells of the rows (lines 6 on, up to the closing double rule) in
// list order: the left column down, then the right column down.
std::vector<ShownConference> ListedConferences(const std::vector<std::string>& lines, std::size_t& after) {
  std::vector<std::string> left, right;
  std::size_t i = 5;
  for (; i < lines.size() && !lines[i].empty() && lines[i][0] == ' '; ++i) {
    left.push_back(lines[i].substr(1, 39));
    // With an odd number of conferences the last row has no right cell, hence the length test.
    if (lines[i].size() > 40) right.push_back(lines[i].substr(40));
  }
  after = i;
  left.insert(left.end(), right.begin(), right.end());
  std::vector<ShownConference> shown;
  for (const std::string& cell : left) {
    std::istringstream words(cell);
    std::string name, today, period;
    words >> name >> today >> period;
    // Names are padded with dots up to the count, so the trailing dots go; a name that itself
    // ended in a dot would lose it. Reading by words also means the names may hold no blanks.
    name.erase(name.find_last_not_of('.') + 1);
    // std::stoi stops at a comma and would read "1,200" as 1.
    std::erase(period, ',');
    shown.push_back({name, today, std::stoi(period)});
  }
  return shown;
}

// 7 becomes "0007". The zeros make text order equal to number order, so expected lists can be
// built by counting up. The cap at 4 keeps the unsigned subtraction from wrapping for longer
// numbers.
std::string FourDigits(int i) {
  std::string digits = std::to_string(i);
  return std::string(4 - std::min<std::size_t>(digits.size(), 4), '0') + digits;
}

// Both bulletins of a log with more conferences than 1000 list them all,
// each with its counts, and total them all: yesterday E0001 to En with i
// messages each and I0001 to Im with 1 each; today 2 more for each of the
// first 100 E names and 3 for each of the first 50 I names. One log for
// both directions or two copies of it.
TEST(RunTallier, BulletinsListEveryConference) {
  // The first two cases have 2300 names; the others sit at the edge with 1000, 1001 and 1002, the
  // last with more than 1000 in the export direction alone.
  const struct Case {
    int exported, imported;
    bool oneFile;
  } cases[] = {{1200, 1100, true}, {1200, 1100, false}, {999, 1, true}, {1000, 1, true}, {1001, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.exported << " and " << c.imported << (c.oneFile ? ", one file" : ""));
    const int exportedToday = std::min(c.exported, 100), importedToday = std::min(c.imported, 50);
    std::vector<std::string> log = {"03-06-95 (22:15) IMPORT run"};
    for (int i = 1; i <= c.exported; ++i)
      log.push_back("      " + std::to_string(i) + " exported in E" + FourDigits(i) + ".");
    for (int i = 1; i <= c.imported; ++i) log.push_back("      1 imported in I" + FourDigits(i) + ".");
    log.push_back("03-07-95 (08:20) IMPORT run");
    for (int i = 1; i <= exportedToday; ++i) log.push_back("      2 exported in E" + FourDigits(i) + ".");
    for (int i = 1; i <= importedToday; ++i) log.push_back("      3 imported in I" + FourDigits(i) + ".");

    std::vector<ShownConference> exports, imports;
    for (int i = 1; i <= c.exported; ++i) {
      const bool today = i <= exportedToday;
      exports.push_back({"E" + FourDigits(i), today ? "2" : "0", i + (today ? 2 : 0)});
      // The export names stay in the table with their counts cleared, so the import bulletin lists
      // them with zeros. The import names must not show in the export bulletin, even when they
      // were counted ahead.
      imports.push_back({"E" + FourDigits(i), "0", 0});
    }
    for (int i = 1; i <= c.imported; ++i) {
      const bool today = i <= importedToday;
      imports.push_back({"I" + FourDigits(i), today ? "3" : "0", today ? 4 : 1});
    }
    // lineWidth 76: the adapted header (75) and 1; each total line centred in it.
    auto centred = [](const std::string& text) { return std::string((76 - text.size()) / 2, ' ') + text; };
    // Inserts from the right, so positions further left stay valid: 720800 gets a comma at 3, and
    // the loop ends at 0 without a leading one.
    auto withSeparators = [](long long n) {
      std::string digits = std::to_string(n);
      for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
      return digits;
    };
    // Yesterday's counts 1 to n add up to n(n + 1) / 2: for 1200 names 720,600, and with today's 2
    // x 100 the total is 720,800.
    const long long exportTotal = 1LL * c.exported * (c.exported + 1) / 2 + 2 * exportedToday;
    const long long importTotal = c.imported + 3 * importedToday;
    // The today line counts only conferences with messages today, the period line every listed
    // one, zeros included. In the first case the import bulletin says 50 conferences with 150 and
    // 2300 conferences with 1,250.
    const struct Bulletin {
      const char* file;
      const std::vector<ShownConference>& listed;
      std::string todayLine, periodLine;
    } bulletins[] = {
        {"BLT1", exports,
         centred("Total Messages Exported 03-07-95 in " + std::to_string(exportedToday) +
                 " conferences: " + withSeparators(2 * exportedToday)),
         centred("Total Messages 03-06-95 through 03-07-95 in " + std::to_string(c.exported) +
                 " conferences: " + withSeparators(exportTotal))},
        {"BLT2", imports,
         centred("Total Messages Imported 03-07-95 in " + std::to_string(importedToday) +
                 " conferences: " + withSeparators(3 * importedToday)),
         centred("Total Messages 03-06-95 through 03-07-95 in " + std::to_string(c.exported + c.imported) +
                 " conferences: " + withSeparators(importTotal))},
    };

    DriverRun run;
    run.Configure(c.oneFile ? "xfer.log" : "xfer1.log", c.oneFile ? "XFER.LOG" : "xfer2.log");
    // Writes either the one shared log or the two copies: a file is made when its being xfer.log
    // agrees with the case's oneFile.
    for (const char* file : {"xfer.log", "xfer1.log", "xfer2.log"})
      if (c.oneFile == (std::string(file) == "xfer.log")) run.dir.WriteFile(file, DosLines(log));
    ASSERT_EQ(run.Run(RunTallier), 0);
    EXPECT_EQ(run.t->ahead.taken, c.oneFile);
    for (const Bulletin& b : bulletins) {
      SCOPED_TRACE(b.file);
      const std::vector<std::string> lines = BulletinLines(run.dir.ReadFile(b.file));
      std::size_t after = 0;
      EXPECT_EQ(ListedConferences(lines, after), b.listed);
      // After the rows come the rule, the two total lines and one last line. This is an assertion
      // because the checks below index into those lines.
      ASSERT_EQ(after + 4, lines.size());
      EXPECT_EQ(lines[after], std::string(76, '='));
      EXPECT_EQ(lines[after + 1], b.todayLine);
      EXPECT_EQ(lines[after + 2], b.periodLine);
    }
  }
}

// A host whose environment look-ups, and a terminal whose waits, run a
// step of the test first: the points where a test acts during a run. The
// terminal shows nothing, so that the waits do not wait.
struct HookHost : platform::FakeHost {
  std::function<void(const std::string&)> onGetEnv;
  std::optional<std::string> GetEnv(const std::string& name) override {
    if (onGetEnv) onGetEnv(name);
    return FakeHost::GetEnv(name);
  }
};
struct HookTerminal : platform::Terminal {
  std::function<void()> onWait;
  int Rows() override { return 25; }
  int CursorRow() override { return 25; }
  void Show(platform::VirtualScreen&) override {}
  void Finish(platform::VirtualScreen&) override {}
  // The hook runs when the console asks whether progress is shown; the answer false then spares
  // the test the wait.
  bool ShowsProgress() const override {
    if (onWait) onWait();
    return false;
  }
};

// One log for both directions, read once by the export pass: lines that
// reach the log after that pass's last read, before or after it looks at
// the file, are counted in the import bulletin all the same.
TEST(RunTallier, LinesAppendedToTheOneLogAreCountedInTheImportBulletin) {
  enum class When { kNever, kAfterTheLastRead, kBetweenThePasses };
  // The blanks before the totals centre them in 76 columns: the first line has 52 characters, so
  // (76 - 52) / 2 = 12; with 11 in place of 6 it has 53 and gets 11.
  const struct Case {
    const char* what;
    When when;
    std::vector<ShownConference> imports;
    std::string todayLine, periodLine;
  } cases[] = {
      {"nothing appended",
       When::kNever,
       {{"GENERAL", "6", 6}},
       std::string(12, ' ') + "Total Messages Imported 03-07-95 in 1 conferences: 6",
       std::string(8, ' ') + "Total Messages 03-07-95 through 03-07-95 in 1 conferences: 6"},
      {"after the export scan's last read",
       When::kAfterTheLastRead,
       {{"GENERAL", "6", 6}, {"LATE", "5", 5}},
       std::string(11, ' ') + "Total Messages Imported 03-07-95 in 2 conferences: 11",
       std::string(7, ' ') + "Total Messages 03-07-95 through 03-07-95 in 2 conferences: 11"},
      {"between the passes",
       When::kBetweenThePasses,
       {{"GENERAL", "6", 6}, {"LATE", "5", 5}},
       std::string(11, ' ') + "Total Messages Imported 03-07-95 in 2 conferences: 11",
       std::string(7, ' ') + "Total Messages 03-07-95 through 03-07-95 in 2 conferences: 11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::TestDir dir{/*enter=*/true};
    dir.WriteFile("tallier", "");
    // The import log is the export log through drive E:.
    dir.WriteFile("TALLIER.CFG", DosLines({"My BBS", "", "Rime", "xfer.log", "BLT1", "E:\\XFER.LOG", "BLT2", "BLT3",
                                           "ASCII", "BRIGHT"}));
    dir.WriteFile("xfer.log", DosLines({"03-07-95 (08:20) IMPORT run", "      4 exported in GENERAL.",
                                        "      6 imported in GENERAL."}));
    HookHost host;
    host.now = {1995, 3, 7, 2, 9, 7};
    host.env["TERM"] = "xterm";
    // The import log thus has another host path but the same device and inode as the export log.
    // It also makes looking up this variable a sign that the import log's path is being resolved.
    host.env["DOS_DRIVE_E"] = dir.Path(".");
    HookTerminal terminal;
    platform::VirtualScreen screen(&terminal);
    Console console(screen, kTallierProfile);
    ProgramState state(kTallierProfile, host, console, {"tallier.cfg"});
    state.texts = MakeDateTimeTexts(host.now);
    console.DetectDisplay(false);
    Tallier t(state);

    bool appended = false;
    // The hooks fire many times in a run; the flag lets the line in once, at the first call that
    // matches the case.
    auto append = [&](When now) {
      if (appended || now != c.when) return;
      appended = true;
      // Written straight to the disk, past the program's own file access, as another process would
      // do it.
      std::FILE* f = std::fopen(dir.Path("xfer.log").c_str(), "ab");
      ASSERT_NE(f, nullptr);
      std::fputs("      5 imported in LATE.\r\n", f);
      std::fclose(f);
    };
    terminal.onWait = [&] {
      // In the export pass a closed log means the scan has done its last read. The file is then
      // longer than the bytes counted, so the counts made ahead must be dropped.
      if (t.pass.direction == Direction::kExport && !t.log.IsOpen()) append(When::kAfterTheLastRead);
    };
    // The import pass resolves its log's drive before it looks at the file.
    host.onGetEnv = [&](const std::string& name) {
      // The drive is also looked up before the import pass, for instance for the locks, so the
      // direction is checked too. Here the file's identity was already noted after the export pass
      // and no longer matches.
      if (name == "DOS_DRIVE_E" && t.pass.direction == Direction::kImport) append(When::kBetweenThePasses);
    };
    ASSERT_NO_THROW(RunTallier(t));
    // Guards the test itself: if a hook never fired at its point, the case would prove nothing
    // about appended lines.
    EXPECT_EQ(appended, c.when != When::kNever);
    // Only the untouched log may spare the second read.
    EXPECT_EQ(t.ahead.taken, c.when == When::kNever);
    const std::vector<std::string> lines = BulletinLines(dir.ReadFile("BLT2"));
    std::size_t after = 0;
    EXPECT_EQ(ListedConferences(lines, after), c.imports);
    ASSERT_EQ(after + 4, lines.size());
    EXPECT_EQ(lines[after + 1], c.todayLine);
    EXPECT_EQ(lines[after + 2], c.periodLine);
  }
}

}  // namespace
}  // namespace ctv
