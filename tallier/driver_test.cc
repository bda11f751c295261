#include "tallier/driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "common/test_program.h"
#include "platform/test_dir.h"
#include "tallier/tallier.h"

namespace ctv {
namespace {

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
    EXPECT_EQ(p.DirectionWord.str(), k.word);
    EXPECT_EQ(p.DirectionPhrase.str(), k.phrase);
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
  const std::string dir = "C:\\" + std::string(70, 'D') + "\\";
  c.ExportLogPath = dir + "XFER.LOG";
  c.ExportLogDir = dir;
  c.ImportLogPath = "XFER.LOG";
  EXPECT_EQ(c.ExportLogDir.size(), 67u);
  EXPECT_EQ(MakePassContext(c, 1).LogDir.str(), dir);
  EXPECT_EQ(MakePassContext(c, 2).LogDir.str(), "");
}

// A bulletin generator run on the fixed clock of 03-07-95 09:07 in a fresh
// current directory that holds the executable, the configuration and the
// logs.
struct DriverRun {
  explicit DriverRun(std::vector<std::string> args = {"tallier.cfg"}) {
    dir.WriteFile("tallier", "");
    program = std::make_unique<TestProgram>(kTallierProfile, std::move(args));
    program->host.env["TERM"] = "xterm";
    t = std::make_unique<Tallier>(program->state);
  }
  void Configure(const std::string& exportLog, const std::string& importLog) {
    dir.WriteFile("TALLIER.CFG", DosLines({"My BBS", "", "Rime", exportLog, "BLT1", importLog, "BLT2",
                                           "BLT3", "ASCII", "BRIGHT"}));
  }
  int Run(void (*step)(Tallier&)) {
    try {
      step(*t);
      return 0;
    } catch (const RunError& e) {
      return e.number();
    }
  }
  std::string Row(int row) { return program->Row(row); }

  platform::TestDir dir{/*enter=*/true};
  std::unique_ptr<TestProgram> program;
  std::unique_ptr<Tallier> t;
};

const std::vector<std::string> kExportLog = {
    "03-06-95 (22:10) EXPORT run",
    "      4 exported in GENERAL.",
    "03-07-95 (08:15) EXPORT run",
    "      3 exported in GENERAL.",
    "      2 exported in SYSOPS.",
};
const std::vector<std::string> kImportLogToday = {
    "03-06-95 (22:15) IMPORT run",
    "      5 imported in GENERAL.",
    "03-07-95 (08:20) IMPORT run",
    "      6 imported in GENERAL.",
    "      1 imported in TECH.",
};
const std::vector<std::string> kImportLogYesterday = {
    "03-06-95 (22:15) IMPORT run",
    "      5 imported in GENERAL.",
};

TEST(StartUp, StatusLineAndTitleBox) {
  DriverRun run;
  run.Configure("xfer1.log", "xfer2.log");
  run.dir.WriteFile("xfer1.log", DosLines(kExportLog));
  run.dir.WriteFile("xfer2.log", DosLines(kImportLogToday));
  run.program->console.GotoXY(1, 5);
  ASSERT_EQ(run.Run(StartUp), 0);
  TestProgram& p = *run.program;
  EXPECT_EQ(run.Row(5), "");
  EXPECT_EQ(run.Row(6), "  Working! Please Wait! \xB3");
  EXPECT_EQ(run.Row(7), "\xDA" + std::string(23, '\xC4') + "\xC2" + std::string(24, '\xC4') + "\xBF");
  EXPECT_EQ(run.Row(10), "\xC0" + std::string(48, '\xC4') + "\xD9");
  EXPECT_EQ(p.state.StatusRow, 6);
  EXPECT_EQ(p.console.WhereY(), 10);
  EXPECT_EQ(p.ForegroundAt(3, 6), 15);
  EXPECT_EQ(p.ForegroundAt(25, 6), 10);
  EXPECT_FALSE(p.screen.CursorVisible());
  EXPECT_TRUE(p.console.ColourDisplay());
  EXPECT_EQ(p.state.texts.TodayText.str(), "03-07-95");
  EXPECT_EQ(p.state.texts.DayNameText.str(), "Tuesday");
  EXPECT_EQ(p.state.texts.TimeText.str(), "09:07a");
  EXPECT_FALSE(p.state.ProgramDir.empty());
  EXPECT_EQ(p.state.ProgramDir[p.state.ProgramDir.size() - 1], '\\');
  EXPECT_EQ(run.t->config.NetworkName.str(), "Rime");
  EXPECT_EQ(run.t->conferences.entryCount, 0);
  EXPECT_TRUE(run.t->period.currentDate.empty());
}

TEST(StartUp, MonochromeShowsOnlyTheStartAttribute) {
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
    for (int row = 5; row <= 10; ++row)
      for (int col = 1; col <= 80; ++col) ASSERT_EQ(run.program->screen.At(col, row).attr, 0x07);
  }
}

TEST(StartUp, WithoutTheProgramDirectoryTheRunStops) {
  DriverRun run;
  std::remove(run.dir.Path("tallier").c_str());
  ASSERT_EQ(run.Run(StartUp), 1);
  EXPECT_NE(run.dir.ReadFile("TALLIER.ERR").find("Network Name Unknown!\r\n"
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
  EXPECT_EQ(row, 21);
  EXPECT_EQ(run.Row(row), "   All finished with BLT1, BLT2 and BLT3");
  EXPECT_EQ(p.ForegroundAt(4, row), 15);
  EXPECT_EQ(p.ForegroundAt(22, row), 12);
  EXPECT_EQ(p.ForegroundAt(26, row), 15);
  EXPECT_EQ(p.ForegroundAt(37, row), 12);
  EXPECT_EQ(p.console.WhereY(), row + 4);
  EXPECT_EQ(p.console.WhereX(), 1);
  EXPECT_EQ(run.t->ImportTotal, 7);
  EXPECT_TRUE(run.dir.Exists("BLT1"));
  EXPECT_TRUE(run.dir.Exists("BLT2"));
  EXPECT_TRUE(run.dir.Exists("BLT3"));
  // The import pass keeps the conferences that only the export log named.
  EXPECT_NE(run.dir.ReadFile("BLT2").find("SYSOPS"), std::string::npos);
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
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(run.Row(row).find("Last Import"), std::string::npos);
}

TEST(RunTallier, ShortBulletinNamesLeaveNoStatusBehindTheSummary) {
  for (const std::vector<std::string>& importLog : {kImportLogToday, kImportLogYesterday}) {
    DriverRun run;
    run.dir.WriteFile("TALLIER.CFG", DosLines({"My BBS", "", "Rime", "xfer1.log", "a", "xfer2.log", "b", "c",
                                               "ASCII", "BRIGHT"}));
    run.dir.WriteFile("xfer1.log", DosLines(kExportLog));
    run.dir.WriteFile("xfer2.log", DosLines(importLog));
    ASSERT_EQ(run.Run(RunTallier), 0);
    EXPECT_EQ(run.Row(run.program->state.StatusRow), importLog == kImportLogToday
                                                         ? "   All finished with A, B and C"
                                                         : "   All finished with A, B and no C this run!");
  }
}

TEST(RunTallier, OneLogForBothDirections) {
  DriverRun run;
  run.Configure("xfer.log", "XFER.LOG");
  std::vector<std::string> log = kExportLog;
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logPath);
    DriverRun run;
    run.t->config.BulletinFormat = "ASCII";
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
  ASSERT_TRUE(run.program->state.closeOpenFile);
  const std::string log = run.dir.WriteFile("a.log", "x\r\n");
  ASSERT_EQ(run.t->log.Open(log), 0);
  run.dir.WriteFile("b.txt", "the previous bulletin");
  ASSERT_EQ(run.t->bulletin.Begin(run.dir.Path("b.txt")), 0);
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
// read again: a count beyond 32 bits, names that reach the table's limit.
TEST(RunTallier, OneLogReadOnceGivesWhatTwoReadsGive) {
  std::vector<std::string> mixed = {
      "******", "03-01-95 (07:00) EXPORT run", "      4 exported in GENERAL.", "      2 imported in General.",
      "03-06-95 (22:15) IMPORT run", "      5 imported in GENERAL.", "      12a imported in ODD.",
      "   3 messages imported in RIME.SYSOPS.", "03-07-95 (08:20) IMPORT run", "      6 imported in TECH.",
      "      -2 imported in GENERAL.", "      7 exported in GENERAL.", "03-07-95 (13:45) IMPORT run",
      "      1 imported in NEW ONE."};
  std::vector<std::string> nearLimit = {"03-06-95 (22:15) IMPORT run"};
  for (int i = 0; i < 995; ++i) nearLimit.push_back("      1 exported in E" + std::to_string(i) + ".");
  for (int i = 0; i < 10; ++i) nearLimit.push_back("      1 imported in I" + std::to_string(i) + ".");
  const std::vector<std::string> overflow = {"03-07-95 (08:20) IMPORT run", "      2147483647 imported in BIG.",
                                             "      1 imported in BIG."};
  struct Case {
    const char* what;
    std::vector<std::string> log;
    bool readOnce;
  } cases[] = {{"mixed", mixed, true}, {"near the limit", nearLimit, false}, {"overflow", overflow, false}};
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
      run.Configure("xfer1.log", "xfer2.log");
      run.dir.WriteFile("xfer1.log", DosLines(log));
      run.dir.WriteFile("xfer2.log", DosLines(log));
    }
    Outcome o;
    o.code = run.Run(RunTallier);
    o.taken = run.t->ahead.taken;
    o.screen = run.program->screen.Dump();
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
    EXPECT_EQ(once.taken, c.readOnce);
    EXPECT_FALSE(twice.taken);
    EXPECT_EQ(once.code, twice.code);
    EXPECT_EQ(once.screen, twice.screen);
    EXPECT_EQ(once.bulletins, twice.bulletins);
    EXPECT_EQ(once.lastImport, twice.lastImport);
    EXPECT_EQ(once.importTotal, twice.importTotal);
    if (c.readOnce) {
      EXPECT_EQ(once.code, 0);
    }
  }
}

}  // namespace
}  // namespace ctv
