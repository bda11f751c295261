#include "tallier/rollover.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_size_limit.h"
#include "platform/run_error.h"
#include "tallier/driver.h"
#include "testing/fake_time.h"
#include "testing/tallier_support.h"
#include "testing/test_holder.h"
#include "testing/test_user.h"

namespace ctv {
namespace {

// 1 February 1995, a Wednesday, 10:30.
const platform::LocalTime kFeb1 = {1995, 2, 1, 3, 10, 30};
constexpr int kStatusRow = 5;
const std::string kSeparator(62, '*');

// A fake host that lets a test look at the screen while a program runs.
class SpyHost : public platform::FakeHost {
 public:
  std::function<void()> onStart;
  platform::ProcessResult Start(const platform::Command& command) override {
    if (onStart) onStart();
    return FakeHost::Start(command);
  }
};

// A rollover of C:\BBS\XFER1.LOG on 02-01-95, drive C: in a temporary
// directory that is also the current one (where the totals file goes). The
// archiver on PATH is a file that the fake host does not run.
struct Rollover {
  explicit Rollover(bool importPass = false) {
    state.texts = tp.state.texts;
    t.ProgramDir = "C:\\";
    state.StatusRow = kStatusRow;
    host.env["DOS_DRIVE_C"] = dir.path();
    dir.MakeDir("bbs");
    dir.MakeDir("bin");
    dir.WriteFile("bin/pkzip", "#!/bin/sh\nexit 0\n");
    chmod(dir.Path("bin/pkzip").c_str(), 0755);
    host.env["PATH"] = dir.Path("bin");
    InstallFakeArchiver(host);
    Configuration& c = t.config;
    c.SystemName = "Test BBS";
    c.NetworkName = "Rime";
    c.ExportLogPath = "C:\\BBS\\XFER1.LOG";
    c.ImportLogPath = "C:\\BBS\\XFER1.LOG";
    c.ExportBulletinPath = "C:\\BBS\\BLT1";
    c.ExportBulletinName = "BLT1";
    c.ImportBulletinPath = "C:\\BBS\\BLT2";
    c.ImportBulletinName = "BLT2";
    c.LastBulletinPath = "C:\\BBS\\BLT3";
    c.LastBulletinName = "BLT3";
    Format(BulletinFormat::kAscii);
    SetPass(importPass);
  }

  void Format(BulletinFormat format) {
    t.config.Format = format;
    SetupBulletinFormat(t);
  }
  void SetPass(bool importPass) {
    t.pass.direction = importPass ? Direction::kImport : Direction::kExport;
    t.pass.LogPath = importPass ? t.config.ImportLogPath : t.config.ExportLogPath;
    t.pass.LogDir = "C:\\BBS\\";
    t.pass.BulletinPath = importPass ? t.config.ImportBulletinPath : t.config.ExportBulletinPath;
    t.pass.LogDrive = 3;
  }
  // The host file of the log (its name in lower case, as a sysop's files
  // often are).
  std::string logFile = "bbs/xfer1.log";

  // Runs the scan over the log as it stands; the exit code when the run
  // ended, 0 when the scan returned.
  int Scan() {
    EXPECT_EQ(t.log.Open(dir.Path(logFile)), 0);
    try {
      ScanLog(t);
    } catch (const RunError& e) {
      return e.number();
    }
    return 0;
  }
  void Bulletins(const std::string& exportBytes, const std::string& importBytes) {
    dir.WriteFile("bbs/blt1", exportBytes);
    dir.WriteFile("bbs/blt2", importBytes);
  }
  std::pair<int, int> Counts(const std::string& name) const {
    for (int i = 0; i < t.conferences.entryCount; ++i) {
      const ConferenceEntry& e = t.conferences.entries[i];
      if (e.name == name) return {e.periodCount, e.todayCount};
    }
    return {-1, -1};
  }
  std::string Read(const std::string& name) const { return dir.Exists(name) ? dir.ReadFile(name) : "(none)"; }
  std::string ErrorLog() const { return Read("TALLIER.ERR"); }
  bool ErrorLogHasLine(const std::string& line) const {
    return ErrorLog().find("\r\n" + line + "\r\n") != std::string::npos;
  }
  std::string Status(int column, int length) const { return tp.screen.RowText(kStatusRow).substr(column - 1, length); }

  platform::TestDir dir{/*enter=*/true};
  TestProgram tp{kTallierProfile, {}, kFeb1};
  SpyHost host;
  ProgramState state{kTallierProfile, host, tp.console, {}};
  Tallier t{state};
};

std::string BinaryDirOrEmpty() {
  const char* dir = std::getenv("CTV_BINARY_DIR");
  return dir ? dir : "";
}

using Counts = std::pair<int, int>;

const std::string kJanuaryLog = Crlf({"01-30-95 (10:00) HUBRELAY Run", "      3 exported in GENERAL.",
                                      "02-01-95 (08:00) HUBRELAY Run", "      4 exported in GENERAL."});

TEST(RollOverLog, ExportPassArchivesTheLogAndTheBulletins) {
  Rollover r;
  r.dir.WriteFile(r.logFile, kJanuaryLog);
  r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
  std::string statusAtFirstStart;
  r.host.onStart = [&] {
    if (statusAtFirstStart.empty()) statusAtFirstStart = r.Status(28, 27);
  };
  ASSERT_EQ(r.Scan(), 0);

  ASSERT_EQ(r.host.started.size(), 4u);
  const char* files[] = {"C:\\BBS\\XFER1.LOG", "C:\\BBS\\BLT1", "C:\\BBS\\BLT2", "C:\\BBS\\BLT3"};
  for (int i = 0; i < 4; ++i) {
    const platform::Command& c = r.host.started[i];
    EXPECT_EQ(c.program, r.dir.Path("bin/pkzip"));
    EXPECT_EQ(c.args, (std::vector<std::string>{"-a", "-ex", "C:\\BBS\\TL020195", files[i]}));
    EXPECT_TRUE(c.outputToNull);
  }
  EXPECT_EQ(statusAtFirstStart, "Archiving Log and Bulletins");
  EXPECT_EQ(r.Read(r.logFile), Crlf({kSeparator, "02-01-95 (08:00) HUBRELAY Run", "      4 exported in GENERAL."}));
  EXPECT_FALSE(r.dir.Exists("bbs/MAIL.$$$"));
  EXPECT_FALSE(r.dir.Exists("bbs/XFER1.LOG"));  // the log keeps its own name
  // The scan started over on the new log.
  EXPECT_EQ(r.Counts("GENERAL"), Counts(4, 4));
  EXPECT_EQ(r.t.period.startDate, "02-01-95");
  EXPECT_EQ(r.Status(35, 12), "Export: BLT1");
  EXPECT_NE(r.Read("RIME.TOT").find("Export: E\r\nImport: I\r\n\r\n"), std::string::npos);
}

TEST(RollOverLog, ImportPassArchivesOnlyItsLog) {
  Rollover r(/*importPass=*/true);
  r.dir.WriteFile(r.logFile, Crlf({"01-30-95 (10:00) HUBRELAY Run", "      3 imported in GENERAL.",
                                   "02-01-95 (08:00) HUBRELAY Run", "      4 imported in GENERAL."}));
  r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
  r.tp.console.GotoXY(1, kStatusRow);
  r.tp.console.Write(std::string(80, '#'));
  std::string status;
  r.host.onStart = [&] { status = r.Status(28, 26); };
  ASSERT_EQ(r.Scan(), 0);
  ASSERT_EQ(r.host.started.size(), 1u);
  EXPECT_EQ(r.host.started[0].args, (std::vector<std::string>{"-a", "-ex", "C:\\BBS\\TL020195", "C:\\BBS\\XFER1.LOG"}));
  EXPECT_EQ(status, "Archiving Log" + std::string(12, ' ') + "#");
  EXPECT_FALSE(r.dir.Exists("RIME.TOT"));
  EXPECT_EQ(r.Status(35, 12), "Import: BLT2");
  EXPECT_EQ(r.Counts("GENERAL"), Counts(4, 4));
}

TEST(RollOverLog, OneFileForBothPassesRollsOverOnce) {
  Rollover r;
  r.dir.WriteFile(r.logFile, Crlf({"01-30-95 (10:00) HUBRELAY Run", "      3 exported in GENERAL.",
                                   "      5 imported in GENERAL.", "02-01-95 (08:00) HUBRELAY Run",
                                   "      4 exported in GENERAL.", "      6 imported in GENERAL."}));
  ASSERT_EQ(r.Scan(), 0);
  const std::string rolled = r.Read(r.logFile);
  ClearConferenceCounts(r.t.conferences);
  r.SetPass(/*importPass=*/true);
  ASSERT_EQ(r.Scan(), 0);
  EXPECT_EQ(r.host.started.size(), 4u);
  EXPECT_EQ(r.Read(r.logFile), rolled);
  EXPECT_EQ(r.Counts("GENERAL"), Counts(6, 6));
}

TEST(RollOverLog, PassStatus) {
  for (bool importPass : {false, true}) {
    Rollover r(importPass);
    r.tp.console.GotoXY(1, kStatusRow);
    r.tp.console.SetColour(9);
    r.tp.console.Write(std::string(80, '#'));
    ShowPassStatus(r.t);
    const std::string text = importPass ? "Import: BLT2" : "Export: BLT1";
    EXPECT_EQ(r.tp.screen.RowText(kStatusRow), std::string(27, '#') + "       " + text + std::string(34, ' '));
    for (int column = 35; column < 43; ++column) EXPECT_EQ(r.tp.ForegroundAt(column, kStatusRow), 15);
    for (int column = 43; column < 47; ++column) EXPECT_EQ(r.tp.ForegroundAt(column, kStatusRow), 12);
    EXPECT_EQ(r.tp.ForegroundAt(30, kStatusRow), 9);  // cleared in the colour of the moment
    EXPECT_EQ(r.tp.console.Attribute() & 0x0F, 14);
  }
}

TEST(RollOverLog, ArchiveName) {
  Rollover r;
  EXPECT_EQ(ArchiveName(r.t), "C:\\BBS\\TL020195");
  r.t.pass.LogDir = "";
  EXPECT_EQ(ArchiveName(r.t), "TL020195");
}

TEST(RollOverLog, MonthlyTotalsFileName) {
  const struct {
    const char* network;
    const char* file;
  } cases[] = {
      {"Rime", "RIME.TOT"},   {"Net-Mail 1", "NETMAIL.TOT"},   {"", "NO_NAME.TOT"},
      {"1-2", "NO_NAME.TOT"}, {"abcdefghijk", "ABCDEFGH.TOT"}, {"a.b.c.d.e.f.g.h.i", "ABCDEFGH.TOT"},
  };
  Rollover r;
  for (const auto& c : cases) {
    r.t.config.NetworkName = c.network;
    EXPECT_EQ(MonthlyTotalsFileName(r.t), c.file) << c.network;
  }
}

TEST(RollOverLog, NewTotalsFileGetsItsHeader) {
  Rollover r;
  r.Format(BulletinFormat::kPcb);
  r.Bulletins(Crlf({"@X0A====", "  @X0FTotal Messages @X0E01-01-95", "@X0A(closing)"}),
              Crlf({"@X0A====", " @X0FTotal Messages @X0E01-02-95", "@X0A(closing)"}));
  ArchiveBulletinsAndTotals(r.t);
  AppendPendingTotals(r.t);
  const std::string entry =
      Crlf({"@X0DExport: @X0FTotal Messages @X0E01-01-95", "@X0BImport: @X0FTotal Messages @X0E01-02-95", ""});
  const std::string header = Crlf({
      "@X0A" + std::string(34, '\xCD') + "(@X0CTest BBS@X0A)" + std::string(35, '\xCD'),
      std::string(21, ' ') + "@X0FRime@X0D Monthly @X0BExport@X0D and @X0BImport@X0D Totals",
      "@X0A" + std::string(79, '\xC4'),
  });
  EXPECT_EQ(r.Read("RIME.TOT"), header + entry);
  EXPECT_EQ(r.host.started.size(), 3u);

  ArchiveBulletinsAndTotals(r.t);  // the file exists now: entry lines only
  AppendPendingTotals(r.t);
  EXPECT_EQ(r.Read("RIME.TOT"), header + entry + entry);
}

TEST(RollOverLog, TitleOfALongNetworkName) {
  Rollover r;
  r.t.config.NetworkName = "ABCDEFGHIJKLMNOPQR";  // 18: 39 - 25 = 14 blanks
  r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
  ArchiveBulletinsAndTotals(r.t);
  AppendPendingTotals(r.t);
  EXPECT_EQ(r.Read("ABCDEFGH.TOT"), Crlf({std::string(34, '=') + "(Test BBS)" + std::string(35, '='),
                                          std::string(14, ' ') + "ABCDEFGHIJKLMNOPQR Monthly Export and Import Totals",
                                          std::string(79, '-'), "Export: E", "Import: I", ""}));
}

TEST(RollOverLog, ResetEndsTheImportEntryOnlyInAnsiFormats) {
  const std::string esc = "\x1B";
  const struct {
    BulletinFormat format;
    std::string magenta, cyan, end;
  } cases[] = {
      {BulletinFormat::kAnsi, esc + "[0;35;1m", esc + "[0;36;1m", esc + "[0;m"},
      {BulletinFormat::kAnsi2, esc + "[0;35;1m", esc + "[0;36;1m", esc + "[0;m"},
      {BulletinFormat::kPcb, "@X0D", "@X0B", ""},
      {BulletinFormat::kPcb2, "@X0D", "@X0B", ""},
      {BulletinFormat::kAscii, "", "", ""},
      {BulletinFormat::kAscii2, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    Rollover r;
    r.Format(c.format);
    r.dir.WriteFile("RIME.TOT", "old\r\n");
    r.Bulletins(Crlf({"a", "   E", "z"}), Crlf({"a", "I  ", "z"}));
    ArchiveBulletinsAndTotals(r.t);
    AppendPendingTotals(r.t);
    EXPECT_EQ(r.Read("RIME.TOT"), "old\r\n" + Crlf({c.magenta + "Export: E", c.cyan + "Import: I  " + c.end, ""}));
  }
}

TEST(RollOverLog, BulletinOfFewerThanTwoLinesGivesAnEmptyTotal) {
  Rollover r;
  r.dir.WriteFile("RIME.TOT", "before\r\n");
  r.Bulletins(Crlf({"only"}), "");
  ArchiveBulletinsAndTotals(r.t);
  AppendPendingTotals(r.t);
  EXPECT_EQ(r.Read("RIME.TOT"), "before\r\n" + Crlf({"Export: ", "Import: ", ""}));
}

// A totals file left empty (created on a full disk) gets what a new one gets.
TEST(RollOverLog, AnEmptyTotalsFileGetsTheHeader) {
  Rollover r;
  r.dir.WriteFile("RIME.TOT", "");
  r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
  ASSERT_EQ(ArchiveBulletinsAndTotals(r.t), TotalsEntry::kPending);
  AppendPendingTotals(r.t);
  EXPECT_EQ(r.Read("RIME.TOT"), Crlf({std::string(34, '=') + "(Test BBS)" + std::string(35, '='),
                                      std::string(21, ' ') + "Rime Monthly Export and Import Totals",
                                      std::string(79, '-'), "Export: E", "Import: I", ""}));
}

TEST(RollOverLog, MissingBulletinLeavesTheTotalsAlone) {
  for (bool exportMissing : {false, true}) {
    SCOPED_TRACE(exportMissing ? "export missing" : "import missing");
    Rollover r;
    r.dir.WriteFile("RIME.TOT", "before\r\n");
    r.dir.WriteFile(exportMissing ? "bbs/blt2" : "bbs/blt1", Crlf({"a", "b", "c"}));
    ArchiveBulletinsAndTotals(r.t);
    AppendPendingTotals(r.t);
    EXPECT_EQ(r.Read("RIME.TOT"), "before\r\n");
    EXPECT_TRUE(r.ErrorLogHasLine("BLT1 or BLT2 not found. No Monthly Total bulletin update")) << r.ErrorLog();
  }
  Rollover r;
  r.dir.WriteFile("bbs/blt1", Crlf({"a", "b", "c"}));
  ArchiveBulletinsAndTotals(r.t);
  AppendPendingTotals(r.t);
  EXPECT_FALSE(r.dir.Exists("RIME.TOT"));
}

TEST(RollOverLog, BulletinArchiverThatCannotStartRecordsNoTotals) {
  Rollover r;
  r.host.startResult = {false, -1};
  r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
  ArchiveBulletinsAndTotals(r.t);
  AppendPendingTotals(r.t);
  EXPECT_TRUE(r.ErrorLogHasLine("Problem with archive procedure on Bulletins")) << r.ErrorLog();
  EXPECT_FALSE(r.dir.Exists("RIME.TOT"));
}

TEST(RollOverLog, FailedArchiveLeavesTheLogWhole) {
  const std::string log =
      Crlf({"******", "01-30-95 (10:00) HUBRELAY Run", "      3 exported in GENERAL.", "02-01-95 (08:00) HUBRELAY Run",
            "      4 exported in GENERAL.", "      5 exported in SYSOPS."});
  const struct {
    const char* what;
    platform::ProcessResult result;
    bool onPath;
    const char* why;
  } cases[] = {
      {"archiver fails", {true, 1}, true, "TL020195.ZIP does not exist"},
      {"interpreter cannot start", {false, -1}, true, "The archiver could not be started"},
      {"no archiver on PATH", {true, 0}, false, "The archiver could not be started"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rollover r;
    r.host.startResult = c.result;
    if (!c.onPath) r.host.env["PATH"] = r.dir.Path("nowhere");
    r.dir.WriteFile(r.logFile, log);
    r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
    ASSERT_EQ(r.Scan(), 0);
    EXPECT_EQ(r.Read(r.logFile), log);
    EXPECT_TRUE(r.ErrorLogHasLine("Unable to perform archive procedure on C:\\BBS\\XFER1.LOG")) << r.ErrorLog();
    EXPECT_TRUE(r.ErrorLogHasLine(c.why)) << r.ErrorLog();
    EXPECT_FALSE(r.dir.Exists("bbs/MAIL.$$$"));
    EXPECT_FALSE(r.dir.Exists("RIME.TOT"));
    EXPECT_EQ(r.host.started.size(), c.onPath ? 1u : 0u);  // no bulletin runs
    // The scan went on after the rollover line, every line once.
    EXPECT_EQ(r.Counts("GENERAL"), Counts(7, 4));
    EXPECT_EQ(r.Counts("SYSOPS"), Counts(5, 5));
    EXPECT_EQ(r.t.period.lineCounter, 4);
    EXPECT_EQ(r.Status(35, 12), "Export: BLT1");
  }
}

TEST(RollOverLog, EveryPathIsOneArgumentAndNoShellSeesIt) {
  Rollover r;
  const std::string odd = "my logs;x&y$(touch pwned)|z'q\"`touch pwned2`";
  r.dir.MakeDir(odd);
  const std::string dosDir = "C:\\" + UpperCased(odd) + "\\";
  r.t.config.ExportLogPath = dosDir + "XFER1.LOG";
  r.t.config.ExportBulletinPath = dosDir + "BLT1";
  r.t.config.ImportBulletinPath = dosDir + "BLT2";
  r.t.config.LastBulletinPath = dosDir + "BLT3";
  r.SetPass(false);
  r.t.pass.LogDir = dosDir;
  r.logFile = odd + "/xfer1.log";
  r.dir.WriteFile(r.logFile, kJanuaryLog);
  r.dir.WriteFile(odd + "/blt1", Crlf({"a", "E", "z"}));
  r.dir.WriteFile(odd + "/blt2", Crlf({"a", "I", "z"}));

  const std::string args = r.dir.Path("args.txt");
  // The recorder then runs the archiver, so that the archive holds the log.
  const std::string pkzip =
      std::getenv("CTV_BINARY_DIR") ? std::string(std::getenv("CTV_BINARY_DIR")) + "/tools/pkzip/pkzip" : "";
  if (pkzip.empty() || access(pkzip.c_str(), X_OK) != 0) GTEST_SKIP() << "no pkzip built";
  r.dir.WriteFile("record.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + args +
                                   "'; done\necho -- >> '" + args + "'\necho noise\nDOS_DRIVE_C='" + r.dir.path() +
                                   "' '" + pkzip + "' \"$3\" \"$4\" \"$5\" \"$6\"\n");
  chmod(r.dir.Path("record.sh").c_str(), 0755);
  r.host.env["COMSPEC"] = r.dir.Path("record.sh");
  r.host.useRealProcesses = true;
  ASSERT_EQ(r.Scan(), 0);

  std::string expected;
  for (const char* file : {"XFER1.LOG", "BLT1", "BLT2", "BLT3"})
    expected += Crlf({"/C", "PKZIP.EXE", "-a", "-ex", dosDir + "TL020195", dosDir + file, "--"});
  // Crlf() ends lines with CR LF; the recorder with LF.
  std::string lf;
  for (char ch : expected)
    if (ch != '\r') lf += ch;
  EXPECT_EQ(r.Read("args.txt"), lf);
  EXPECT_FALSE(r.dir.Exists("pwned"));
  EXPECT_FALSE(r.dir.Exists("pwned2"));
  EXPECT_FALSE(r.dir.Exists(odd + "/pwned"));
  EXPECT_EQ(r.Read(r.logFile), Crlf({kSeparator, "02-01-95 (08:00) HUBRELAY Run", "      4 exported in GENERAL."}));
}

// ---- A world that misbehaves ----------------------------------------------

const std::string kMarchLog = Crlf({"******", "01-30-95 (10:00) HUBRELAY Run", "      3 exported in GENERAL.",
                                    "02-01-95 (08:00) HUBRELAY Run", "      4 exported in GENERAL."});

// The log was left whole, the failed archive reported, nothing half done
// left behind, and the scan went on after the rollover line.
void ExpectLogLeftWhole(const Rollover& r, const std::string& log) {
  EXPECT_EQ(r.Read(r.logFile), log);
  EXPECT_TRUE(r.ErrorLogHasLine("Unable to perform archive procedure on C:\\BBS\\XFER1.LOG")) << r.ErrorLog();
  EXPECT_FALSE(r.dir.Exists("bbs/MAIL.$$$"));
  EXPECT_FALSE(r.dir.Exists("RIME.TOT"));
  EXPECT_FALSE(r.dir.Exists("RIME.TO$"));
  EXPECT_EQ(r.Counts("GENERAL"), Counts(7, 4));
}

// An interpreter or archiver that reports success without having archived
// the log as it stood: the log is not replaced.
TEST(RollOverLog, ASuccessThatArchivedNothingLeavesTheLogWhole) {
  const struct {
    const char* what;
    std::function<platform::ProcessResult(Rollover&, const platform::Command&)> archiver;
    std::string why;  // the entry's second line (the log of 130 bytes); empty: not looked at
  } cases[] = {
      {"nothing written",
       [](Rollover&, const platform::Command&) {
         return platform::ProcessResult{true, 0};
       },
       "TL020195.ZIP does not exist"},
      {"another file under the log's name",
       [](Rollover& r, const platform::Command& c) {
         r.dir.WriteFile("other/XFER1.LOG", "not the log\r\n");
         std::string error;
         pkzip::AddToArchive(platform::RealFiles(), r.dir.Path("bbs/TL020195.ZIP"), r.dir.Path("other/XFER1.LOG"),
                             "XFER1.LOG", error);
         (void)c;
         return platform::ProcessResult{true, 0};
       },
       "TL020195.ZIP holds 13 of the 130 bytes of XFER1.LOG"},
      {"another file of the log's size under its name",
       [](Rollover& r, const platform::Command&) {
         r.dir.WriteFile("other/XFER1.LOG", std::string(130, 'x'));
         std::string error;
         pkzip::AddToArchive(platform::RealFiles(), r.dir.Path("bbs/TL020195.ZIP"), r.dir.Path("other/XFER1.LOG"),
                             "XFER1.LOG", error);
         return platform::ProcessResult{true, 0};
       },
       "TL020195.ZIP holds another XFER1.LOG"},
      {"the log under another name",
       [](Rollover& r, const platform::Command&) {
         std::string error;
         pkzip::AddToArchive(platform::RealFiles(), r.dir.Path("bbs/TL020195.ZIP"), r.dir.Path(r.logFile), "XFER2.LOG",
                             error);
         return platform::ProcessResult{true, 0};
       },
       "TL020195.ZIP holds no XFER1.LOG"},
      {"the log cut short",
       [](Rollover& r, const platform::Command&) {
         r.dir.WriteFile("other/XFER1.LOG", kMarchLog.substr(0, kMarchLog.size() - 5));
         std::string error;
         pkzip::AddToArchive(platform::RealFiles(), r.dir.Path("bbs/TL020195.ZIP"), r.dir.Path("other/XFER1.LOG"),
                             "XFER1.LOG", error);
         return platform::ProcessResult{true, 0};
       },
       "TL020195.ZIP holds 125 of the 130 bytes of XFER1.LOG"},
      {"a damaged archive",
       [](Rollover& r, const platform::Command&) {
         std::string error;
         pkzip::AddToArchive(platform::RealFiles(), r.dir.Path("bbs/TL020195.ZIP"), r.dir.Path(r.logFile), "XFER1.LOG",
                             error);
         std::string zip = r.dir.ReadFile("bbs/TL020195.ZIP");
         zip[40] ^= 0x5A;
         r.dir.WriteFile("bbs/TL020195.ZIP", zip);
         return platform::ProcessResult{true, 0};
       },
       ""},
      // A damaged file under today's archive name, which the archiver
      // refuses with a message of its own that goes to NUL.
      {"no archive under today's archive name",
       [](Rollover& r, const platform::Command&) {
         r.dir.WriteFile("bbs/TL020195.ZIP", "PK\x03\x04 cut short by a crash\r\n");
         std::string error;
         return platform::ProcessResult{true, pkzip::AddToArchive(platform::RealFiles(), r.dir.Path("bbs/TL020195.ZIP"),
                                                                  r.dir.Path(r.logFile), "XFER1.LOG", error)};
       },
       "TL020195.ZIP is not a zip archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rollover r;
    r.dir.MakeDir("other");
    r.dir.WriteFile(r.logFile, kMarchLog);
    r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
    r.host.program = [&](const platform::Command& cmd) { return c.archiver(r, cmd); };
    ASSERT_EQ(r.Scan(), 0);
    ExpectLogLeftWhole(r, kMarchLog);
    if (!c.why.empty()) {
      EXPECT_TRUE(r.ErrorLogHasLine(c.why)) << r.ErrorLog();
    }
  }
}

// An interpreter that rewrites the archive while it adds the bulletins:
// the archive is read back after the last run, before the log may go.
TEST(RollOverLog, TheArchiveIsReadBackAfterTheLastRun) {
  const struct {
    const char* what;
    std::function<void(Rollover&, std::size_t)> beforeRun;  // before run 2, 3, 4 (the bulletins')
  } cases[] = {
      {"a new archive on each call",
       [](Rollover& r, std::size_t) { std::filesystem::remove(r.dir.Path("bbs/TL020195.ZIP")); }},
      {"the archive emptied before the last bulletin",
       [](Rollover& r, std::size_t run) {
         if (run == 4) r.dir.WriteFile("bbs/TL020195.ZIP", "");
       }},
      {"the log's entry taken out by a bulletin's run",
       [](Rollover& r, std::size_t run) {
         if (run != 3) return;
         int code = 0;
         zip_t* za = zip_open(r.dir.Path("bbs/TL020195.ZIP").c_str(), 0, &code);
         ASSERT_NE(za, nullptr);
         zip_delete(za, static_cast<zip_uint64_t>(zip_name_locate(za, "XFER1.LOG", 0)));
         ASSERT_EQ(zip_close(za), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rollover r;
    r.dir.WriteFile(r.logFile, kMarchLog);
    r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
    auto archiver = r.host.program;
    r.host.program = [&](const platform::Command& cmd) {
      if (r.host.started.size() > 1) c.beforeRun(r, r.host.started.size());
      return archiver(cmd);
    };
    ASSERT_EQ(r.Scan(), 0);
    EXPECT_EQ(r.host.started.size(), 4u);
    ExpectLogLeftWhole(r, kMarchLog);
  }
}

void ReplaceByDirectory(Rollover& r, const std::string& name) {
  std::filesystem::remove(r.dir.Path(name));
  r.dir.MakeDir(name);
}

// Only a bulletin that does not exist lets the rollover go on without the
// month's totals; any other failure there leaves the log whole, so that
// the next run makes the entry.
TEST(RollOverLog, ABulletinThatCannotBeReadStopsTheRollover) {
  const struct {
    const char* what;
    std::function<void(Rollover&)> setUp;
    std::string message;
  } cases[] = {
      {"the import bulletin is a directory", [](Rollover& r) { ReplaceByDirectory(r, "bbs/blt2"); },
       "Unable to read C:\\BBS\\BLT2 (access denied)"},
      {"the export bulletin is a directory", [](Rollover& r) { ReplaceByDirectory(r, "bbs/blt1"); },
       "Unable to read C:\\BBS\\BLT1 (access denied)"},
      {"the last bulletin's archiver cannot be started",
       [](Rollover& r) {
         auto archiver = r.host.program;
         r.host.program = [&r, archiver](const platform::Command& c) {
           return r.host.started.size() == 4 ? platform::ProcessResult{false, -1} : archiver(c);
         };
       },
       "Problem with archive procedure on Bulletins"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rollover r;
    r.dir.WriteFile(r.logFile, kMarchLog);
    r.dir.WriteFile("RIME.TOT", "old\r\n");
    for (const char* name : {"bbs/blt1", "bbs/blt2"}) r.dir.WriteFile(name, Crlf({"a", "T", "z"}));
    c.setUp(r);
    ASSERT_EQ(r.Scan(), 0);
    EXPECT_EQ(r.Read(r.logFile), kMarchLog);
    EXPECT_TRUE(r.ErrorLogHasLine(c.message)) << r.ErrorLog();
    EXPECT_EQ(r.ErrorLog().find("not found. No Monthly Total"), std::string::npos) << r.ErrorLog();
    EXPECT_EQ(r.Read("RIME.TOT"), "old\r\n");
    EXPECT_FALSE(r.dir.Exists("RIME.TO$"));
    EXPECT_FALSE(r.dir.Exists("bbs/MAIL.$$$"));
    EXPECT_EQ(r.Counts("GENERAL"), Counts(7, 4));
  }
}

// An archiver run past the time limit (a hanging interpreter under cron,
// where no break ever comes) leaves the log whole and says so.
TEST(RollOverLog, AnArchiverPastItsTimeLimitLeavesTheLogWhole) {
  const struct {
    const char* setting;  // CTV_ARCHIVE_TIME_LIMIT, nullptr: not set
    std::size_t hangingRun;
    int limitMs;
    const char* why;
  } cases[] = {
      {nullptr, 1, 600000, "Archiver took longer than 600 seconds on C:\\BBS\\XFER1.LOG"},
      {"30", 1, 30000, "Archiver took longer than 30 seconds on C:\\BBS\\XFER1.LOG"},
      {"30", 2, 30000, "Archiver took longer than 30 seconds on C:\\BBS\\BLT1"},
      {"30", 4, 30000, "Archiver took longer than 30 seconds on C:\\BBS\\BLT3"},
      {"0", 1, 600000, "Archiver took longer than 600 seconds on C:\\BBS\\XFER1.LOG"},
      {"99999999999", 1, 600000, "Archiver took longer than 600 seconds on C:\\BBS\\XFER1.LOG"},
      {"2000000", 1, 2000000000, "Archiver took longer than 2000000 seconds on C:\\BBS\\XFER1.LOG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "not set") + ", run " + std::to_string(c.hangingRun));
    Rollover r;
    if (c.setting) r.host.env["CTV_ARCHIVE_TIME_LIMIT"] = c.setting;
    r.dir.WriteFile(r.logFile, kMarchLog);
    r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
    auto archiver = r.host.program;
    r.host.program = [&](const platform::Command& cmd) {
      platform::ProcessResult result = archiver(cmd);  // it did its work, but did not end
      if (r.host.started.size() == c.hangingRun) result = {true, 128 + SIGKILL, false, true};
      return result;
    };
    ASSERT_EQ(r.Scan(), 0);
    ExpectLogLeftWhole(r, kMarchLog);
    EXPECT_TRUE(r.ErrorLogHasLine(c.why)) << r.ErrorLog();
    EXPECT_EQ(r.host.started.size(), c.hangingRun);
    for (const platform::Command& cmd : r.host.started) EXPECT_EQ(cmd.timeLimitMs, c.limitMs);
  }
  // A real interpreter that hangs.
  Rollover r;
  r.dir.WriteFile(r.logFile, kMarchLog);
  r.host.env["CTV_ARCHIVE_TIME_LIMIT"] = "1";
  r.host.env["COMSPEC"] = r.dir.WriteFile("hang.sh", "#!/bin/sh\nexec sleep 600\n");
  chmod(r.dir.Path("hang.sh").c_str(), 0755);
  r.host.useRealProcesses = true;
  ASSERT_EQ(r.Scan(), 0);
  ExpectLogLeftWhole(r, kMarchLog);
  EXPECT_TRUE(r.ErrorLogHasLine("Archiver took longer than 1 second on C:\\BBS\\XFER1.LOG")) << r.ErrorLog();
}

// The same with real programs: an interpreter that runs nothing, an
// archiver that writes nothing, a wrapper that drops the archiver's status.
TEST(RollOverLog, LyingInterpretersLeaveTheLogWhole) {
  const std::string pkzip = BinaryDirOrEmpty() + "/tools/pkzip/pkzip";
  if (BinaryDirOrEmpty().empty() || access(pkzip.c_str(), X_OK) != 0) GTEST_SKIP() << "no pkzip built";
  const struct {
    const char* what;
    std::string comspec;  // a script's text, or a program's path
    bool script;
  } cases[] = {
      {"COMSPEC=/bin/true", "/bin/true", false},
      {"an archiver that writes nothing", "#!/bin/sh\nexit 0\n", true},
      {"a wrapper that drops the status", "#!/bin/sh\n'" + pkzip + "' \"$3\" \"$4\" \"$5\" /nonexistent/file\nexit 0\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rollover r;
    r.dir.WriteFile(r.logFile, kMarchLog);
    r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
    std::string comspec = c.comspec;
    if (c.script) {
      comspec = r.dir.WriteFile("interp.sh", c.comspec);
      chmod(comspec.c_str(), 0755);
    }
    r.host.env["COMSPEC"] = comspec;
    r.host.useRealProcesses = true;
    ASSERT_EQ(r.Scan(), 0);
    ExpectLogLeftWhole(r, kMarchLog);
  }
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

TEST(RollOverLog, TheNewLogKeepsOwnerGroupAndModeAndALinkStaysALink) {
  const std::string newLog = Crlf({kSeparator, "02-01-95 (08:00) HUBRELAY Run", "      4 exported in GENERAL."});
  {
    SCOPED_TRACE("owner, group and mode");
    Rollover r;
    r.dir.WriteFile(r.logFile, kJanuaryLog);
    r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
    const std::string log = r.dir.Path(r.logFile);
    ASSERT_EQ(chmod(log.c_str(), 0664), 0);
    const bool root = geteuid() == 0;
    if (root) {
      ASSERT_EQ(chown(log.c_str(), 65534, 65534), 0);  // nobody:nogroup, the relay's user
    }
    ASSERT_EQ(r.Scan(), 0);
    EXPECT_EQ(r.Read(r.logFile), newLog);
    const struct stat st = StatOf(log);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    if (root) {
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(st.st_gid, 65534u);
    }
  }
  {
    SCOPED_TRACE("a log that is a link");
    Rollover r;
    r.dir.MakeDir("relay");
    r.dir.WriteFile("relay/hub.log", kJanuaryLog);
    r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
    ASSERT_EQ(symlink("../relay/hub.log", r.dir.Path(r.logFile).c_str()), 0);
    ASSERT_EQ(r.Scan(), 0);
    EXPECT_TRUE(S_ISLNK(StatOf(r.dir.Path(r.logFile)).st_mode));
    EXPECT_EQ(r.Read("relay/hub.log"), newLog);
    EXPECT_EQ(Unzipped(r.dir.Path("bbs/TL020195.ZIP"), "XFER1.LOG"), kJanuaryLog);
    EXPECT_FALSE(r.dir.Exists("relay/MAIL.$$$"));
    EXPECT_FALSE(r.dir.Exists("bbs/MAIL.$$$"));
    EXPECT_EQ(r.ErrorLog(), "(none)");
  }
}

// A run as a user who cannot give the new log the old one's owner leaves
// the log whole and says why, rather than take the log from its owner.
TEST(RollOverLog, ALogWhoseOwnerCannotBeKeptIsNotRolledOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  Rollover r;
  r.dir.WriteFile(r.logFile, kMarchLog);
  for (const std::string& path : {r.dir.path(), r.dir.Path("bbs")}) ASSERT_EQ(chmod(path.c_str(), 0777), 0);
  ASSERT_EQ(chmod(r.dir.Path(r.logFile).c_str(), 0666), 0);
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    _exit(r.Scan() == 0 && r.Counts("GENERAL") == Counts(7, 4) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(r.Read(r.logFile), kMarchLog);
  EXPECT_TRUE(r.ErrorLogHasLine("Log not rolled over, its owner cannot be kept: C:\\BBS\\XFER1.LOG")) << r.ErrorLog();
  EXPECT_FALSE(r.dir.Exists("bbs/MAIL.$$$"));
  EXPECT_FALSE(r.dir.Exists("bbs/TL020195.ZIP"));
}

// A fixed temporary of the rollover that cannot be made ends the run with
// the number as before, and the entry says where and why: MAIL.$$$ in a
// read-only log directory, the pending totals beside the totals file in a
// read-only current directory.
TEST(RollOverLog, AReadOnlyDirectoryIsNamedWithTheReason) {
  const struct {
    const char* what;
    const char* readOnly;    // the directory the run may not write to
    const char* programDir;  // where the error log goes
    const char* errorLog;
    const char* temp;
  } cases[] = {
      {"the log's directory", "bbs", "C:\\", "TALLIER.ERR", "MAIL.$$$"},
      {"the current directory", ".", "C:\\BBS\\", "bbs/TALLIER.ERR", "RIME.TO$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rollover r;
    r.t.ProgramDir = c.programDir;
    r.dir.WriteFile(r.logFile, kJanuaryLog);
    r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
    ASSERT_TRUE(platform::GiveToTheUnprivileged(r.dir.Path(r.logFile).c_str()));
    for (const std::string& path : {r.dir.path(), r.dir.Path("bbs")}) ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    const std::string readOnly = std::string(c.readOnly) == "." ? r.dir.path() : r.dir.Path(c.readOnly);
    ASSERT_EQ(chmod(readOnly.c_str(), 0555), 0);
    const int code = platform::RunUnprivileged([&] { return r.Scan(); });
    ASSERT_EQ(chmod(readOnly.c_str(), 0755), 0);
    if (code == 125) GTEST_SKIP() << "cannot change to another user here";
    EXPECT_EQ(code, kAccessDenied);
    const std::string entry = r.Read(c.errorLog);
    EXPECT_NE(entry.find("\r\nUnable to create " + std::string(c.temp) + " in " + readOnly + ": Permission denied\r\n"),
              std::string::npos)
        << entry;
    EXPECT_EQ(r.Read(r.logFile), kJanuaryLog);
    EXPECT_FALSE(r.dir.Exists("bbs/MAIL.$$$"));
    EXPECT_FALSE(r.dir.Exists("RIME.TOT"));
  }
}

// A log that is a link of another user in a shared directory (sticky,
// world-writable) is not replaced at the link's target.
TEST(RollOverLog, ALinkOfAnotherUserInASharedDirectoryIsNotRolledOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  Rollover r;
  const std::string target = r.dir.WriteFile("victim", kJanuaryLog);
  ASSERT_EQ(chmod(r.dir.Path("bbs").c_str(), 01777), 0);
  const std::string link = r.dir.Path(r.logFile);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
  ASSERT_EQ(r.Scan(), 0);
  EXPECT_TRUE(r.ErrorLogHasLine("Log not rolled over, another user's link in a shared dir: C:\\BBS\\XFER1.LOG"))
      << r.ErrorLog();
  EXPECT_EQ(r.Read("victim"), kJanuaryLog);
  EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode));
  EXPECT_TRUE(r.host.started.empty());
  EXPECT_FALSE(r.dir.Exists("MAIL.$$$"));
  EXPECT_FALSE(r.dir.Exists("bbs/MAIL.$$$"));
  EXPECT_EQ(r.Counts("GENERAL"), Counts(7, 4));
}

// A relay that keeps the log open would write into the old file after its
// replacement: the log is not rolled over, whether the relay held it from
// the start or opened it while the archiver ran, and what it writes then
// is still in the log.
TEST(RollOverLog, ALogHeldOpenIsNotRolledOver) {
  const std::string late = "      2 exported in LATE.\r\n";
  for (const bool duringTheArchiving : {false, true}) {
    SCOPED_TRACE(duringTheArchiving ? "held from the archiving on" : "held from the start");
    Rollover r;
    r.dir.WriteFile(r.logFile, kJanuaryLog);
    r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
    std::optional<platform::FileHolderProcess> relay;
    if (!duringTheArchiving) relay.emplace(r.dir.Path(r.logFile));
    auto archiver = r.host.program;
    r.host.program = [&](const platform::Command& c) {
      if (!relay) relay.emplace(r.dir.Path(r.logFile));
      return archiver(c);
    };
    ASSERT_EQ(r.Scan(), 0);
    ASSERT_TRUE(relay.has_value());
    EXPECT_TRUE(r.ErrorLogHasLine("Log not rolled over, held open by relay (pid " + std::to_string(relay->pid()) +
                                  "): C:\\BBS\\XFER1.LOG"))
        << r.ErrorLog();
    EXPECT_EQ(r.host.started.size(), duringTheArchiving ? 4u : 0u);
    relay->Write(late);
    EXPECT_EQ(r.Read(r.logFile), kJanuaryLog + late);
    EXPECT_FALSE(r.dir.Exists("bbs/MAIL.$$$"));
    EXPECT_FALSE(r.dir.Exists("RIME.TO$"));
    EXPECT_FALSE(r.dir.Exists("RIME.TOT"));
    // The scan went on after the rollover line, every line once.
    EXPECT_EQ(r.Counts("GENERAL"), Counts(7, 4));
    EXPECT_EQ(r.t.period.lineCounter, 3);
    EXPECT_EQ(r.Status(35, 12), "Export: BLT1");
  }
}

// A log of the runner's whose group is another of the runner's groups (the
// relay's, say) keeps that group after a rollover, and so does the new
// archive.
TEST(RollOverLog, ALogKeepsItsGroupWhenTheRunnerIsAMember) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the rollover as a user with a supplementary group";
  constexpr gid_t kRelayGroup = 1234;
  Rollover r;
  r.dir.WriteFile(r.logFile, kJanuaryLog);
  r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
  for (const std::string& path : {r.dir.path(), r.dir.Path("bbs")}) ASSERT_EQ(chmod(path.c_str(), 0777), 0);
  const std::string log = r.dir.Path(r.logFile);
  ASSERT_EQ(chown(log.c_str(), 65534, kRelayGroup), 0);
  ASSERT_EQ(chmod(log.c_str(), 0660), 0);
  pid_t pid = fork();
  if (pid == 0) {
    const gid_t groups[] = {kRelayGroup};
    if (setgroups(1, groups) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    _exit(r.Scan() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(r.ErrorLog(), "(none)");
  EXPECT_EQ(r.Read(r.logFile), Crlf({kSeparator, "02-01-95 (08:00) HUBRELAY Run", "      4 exported in GENERAL."}));
  for (const char* file : {"bbs/xfer1.log", "bbs/TL020195.ZIP"}) {
    SCOPED_TRACE(file);
    const struct stat st = StatOf(r.dir.Path(file));
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, kRelayGroup);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
  }
}

// A file planted at the archive's name in a shared log directory is
// neither written into nor over; a new archive takes the log's owner,
// group and mode.
TEST(RollOverLog, TheArchiveIsTheBoardsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files of other users";
  const struct {
    const char* what;
    bool asNobody;  // the program runs as nobody, the planter is user 1234
    bool link;      // a link to a file elsewhere, instead of a file
  } planted[] = {
      {"a file of another user, the program run as root", false, false},
      {"a link of another user, the program run as root", false, true},
      {"a file of another user, the program run as nobody", true, false},
  };
  for (const auto& c : planted) {
    SCOPED_TRACE(c.what);
    Rollover r;
    r.dir.WriteFile(r.logFile, kMarchLog);
    const uid_t planter = c.asNobody ? 1234 : 65534;
    const std::string zip = r.dir.Path("bbs/TL020195.ZIP");
    r.dir.WriteFile("victim", "precious\n");
    // A planted archive that would take an entry: a real one.
    r.dir.MakeDir("other");
    r.dir.WriteFile("other/README", "planted\r\n");
    std::string error;
    ASSERT_EQ(pkzip::AddToArchive(platform::RealFiles(), c.link ? r.dir.Path("victim.zip") : zip,
                                  r.dir.Path("other/README"), "README", error),
              pkzip::kOk);
    if (c.link) {
      ASSERT_EQ(symlink(r.dir.Path("victim.zip").c_str(), zip.c_str()), 0);
    }
    ASSERT_EQ(lchown(zip.c_str(), planter, planter), 0);
    if (!c.link) {
      ASSERT_EQ(chmod(zip.c_str(), 0666), 0);
    }
    const std::string before = r.dir.ReadFile("bbs/TL020195.ZIP");
    if (c.asNobody) {
      for (const std::string& path : {r.dir.path(), r.dir.Path("bbs")}) ASSERT_EQ(chmod(path.c_str(), 0777), 0);
      ASSERT_EQ(chown(r.dir.Path(r.logFile).c_str(), 65534, 65534), 0);
      pid_t pid = fork();
      if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        _exit(r.Scan() == 0 ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      ASSERT_EQ(r.Scan(), 0);
      EXPECT_TRUE(r.host.started.empty());
      EXPECT_EQ(r.Counts("GENERAL"), Counts(7, 4));
    }
    EXPECT_EQ(r.Read(r.logFile), kMarchLog);
    EXPECT_TRUE(r.ErrorLogHasLine("Unable to perform archive procedure on C:\\BBS\\XFER1.LOG")) << r.ErrorLog();
    EXPECT_TRUE(r.ErrorLogHasLine("TL020195.ZIP belongs to another user")) << r.ErrorLog();
    EXPECT_EQ(r.dir.ReadFile("bbs/TL020195.ZIP"), before);
    const struct stat st = StatOf(zip);
    EXPECT_EQ(st.st_uid, planter);
    if (!c.link) {
      EXPECT_EQ(st.st_mode & 07777, 0666u);
    }
    EXPECT_FALSE(r.dir.Exists("bbs/MAIL.$$$"));
  }
  {
    SCOPED_TRACE("a new archive");
    Rollover r;
    r.dir.WriteFile(r.logFile, kJanuaryLog);
    r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
    const std::string log = r.dir.Path(r.logFile);
    ASSERT_EQ(chown(log.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(log.c_str(), 0640), 0);
    ASSERT_EQ(r.Scan(), 0);
    EXPECT_EQ(r.ErrorLog(), "(none)");
    EXPECT_EQ(Unzipped(r.dir.Path("bbs/TL020195.ZIP"), "XFER1.LOG"), kJanuaryLog);
    const struct stat st = StatOf(r.dir.Path("bbs/TL020195.ZIP"));
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

// Lines the relay appends while the rollover runs end up in the new log or
// in the verified archive.
TEST(RollOverLog, LinesAppendedDuringTheRolloverAreKept) {
  const std::string late = Crlf({"02-01-95 (08:30) HUBRELAY Run", "      9 exported in LATE."});
  const std::string newLog = Crlf({kSeparator, "02-01-95 (08:00) HUBRELAY Run", "      4 exported in GENERAL."});
  auto append = [](Rollover& r, const std::string& bytes) {
    std::ofstream(r.dir.Path(r.logFile), std::ios::binary | std::ios::app) << bytes;
  };
  {
    SCOPED_TRACE("after the archiver read the log");
    Rollover r;
    r.dir.WriteFile(r.logFile, kJanuaryLog);
    r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
    auto archiver = r.host.program;
    int runs = 0;
    r.host.program = [&](const platform::Command& c) {
      platform::ProcessResult result = archiver(c);
      if (++runs == 1) append(r, late);                           // the log's own run
      if (runs == 4) append(r, "      1 exported in LAST.\r\n");  // the last bulletin's run
      return result;
    };
    ASSERT_EQ(r.Scan(), 0);
    EXPECT_EQ(r.Read(r.logFile), newLog + late + "      1 exported in LAST.\r\n");
    EXPECT_EQ(Unzipped(r.dir.Path("bbs/TL020195.ZIP"), "XFER1.LOG"), kJanuaryLog);
    EXPECT_EQ(r.Counts("LATE"), Counts(9, 9));
  }
  {
    SCOPED_TRACE("a line the relay was writing when the rollover began");
    Rollover r;
    const std::string log = kJanuaryLog + "      3 expor";
    r.dir.WriteFile(r.logFile, log);
    auto archiver = r.host.program;
    r.host.program = [&](const platform::Command& c) {
      platform::ProcessResult result = archiver(c);
      if (r.host.started.size() == 1) append(r, "ted in LATE.\r\n");  // after the log's archiving
      return result;
    };
    ASSERT_EQ(r.Scan(), 0);
    EXPECT_EQ(r.Read(r.logFile), newLog + "      3 exported in LATE.\r\n");
    EXPECT_EQ(Unzipped(r.dir.Path("bbs/TL020195.ZIP"), "XFER1.LOG"), log);
    EXPECT_EQ(r.Counts("LATE"), Counts(3, 3));
  }
  {
    SCOPED_TRACE("a log that ends without its line end, or with the end-of-file mark");
    const struct {
      std::string log, rolled;
    } cases[] = {
        {kJanuaryLog.substr(0, kJanuaryLog.size() - 2), newLog.substr(0, newLog.size() - 2)},
        {kJanuaryLog + "\x1A", newLog},
    };
    for (const auto& c : cases) {
      Rollover r;
      r.dir.WriteFile(r.logFile, c.log);
      ASSERT_EQ(r.Scan(), 0);
      EXPECT_EQ(r.Read(r.logFile), c.rolled);
      EXPECT_EQ(r.Counts("GENERAL"), Counts(4, 4));
    }
  }
  {
    SCOPED_TRACE("before each archiver run, the log's own too: a busy relay");
    Rollover r;
    r.dir.WriteFile(r.logFile, kJanuaryLog);
    r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
    auto archiver = r.host.program;
    r.host.program = [&](const platform::Command& c) {
      append(r, late);
      return archiver(c);
    };
    ASSERT_EQ(r.Scan(), 0);
    EXPECT_EQ(r.ErrorLog(), "(none)");
    EXPECT_EQ(r.Read(r.logFile), newLog + late + late + late + late);
    EXPECT_EQ(Unzipped(r.dir.Path("bbs/TL020195.ZIP"), "XFER1.LOG"), kJanuaryLog + late);
    EXPECT_EQ(r.Counts("LATE"), Counts(36, 36));
    EXPECT_NE(r.Read("RIME.TOT").find("Export: E\r\nImport: I\r\n"), std::string::npos);
  }
  {
    SCOPED_TRACE("the log replaced by other lines while it was archived");
    Rollover r;
    r.dir.WriteFile(r.logFile, kJanuaryLog);
    const std::string other = Crlf({"02-01-95 (08:40) HUBRELAY Run", "      5 exported in OTHER.", "x"});
    auto archiver = r.host.program;
    r.host.program = [&](const platform::Command& c) {
      r.dir.WriteFile(r.logFile, other + late);
      return archiver(c);
    };
    ASSERT_EQ(r.Scan(), 0);
    EXPECT_EQ(r.Read(r.logFile), other + late);
    EXPECT_TRUE(r.ErrorLogHasLine("Unable to perform archive procedure on C:\\BBS\\XFER1.LOG")) << r.ErrorLog();
    EXPECT_TRUE(r.ErrorLogHasLine("XFER1.LOG changed while it was archived")) << r.ErrorLog();
  }
}

// A link, a directory or a FIFO planted as MAIL.$$$ is never written
// through: the log stays whole and the sysop is told.
TEST(RollOverLog, APlantedWorkFileIsRefused) {
  const struct {
    const char* what;
    std::function<void(Rollover&)> plant;
  } cases[] = {
      {"a link to a file elsewhere",
       [](Rollover& r) { ASSERT_EQ(symlink(r.dir.Path("victim").c_str(), r.dir.Path("bbs/MAIL.$$$").c_str()), 0); }},
      {"a dangling link",
       [](Rollover& r) { ASSERT_EQ(symlink(r.dir.Path("made").c_str(), r.dir.Path("bbs/MAIL.$$$").c_str()), 0); }},
      {"a directory", [](Rollover& r) { r.dir.MakeDir("bbs/MAIL.$$$"); }},
      {"a FIFO", [](Rollover& r) { ASSERT_EQ(mkfifo(r.dir.Path("bbs/MAIL.$$$").c_str(), 0644), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rollover r;
    r.dir.WriteFile("victim", "precious\n");
    r.dir.WriteFile(r.logFile, kMarchLog);
    c.plant(r);
    const struct stat before = StatOf(r.dir.Path("bbs/MAIL.$$$"));
    ASSERT_EQ(r.Scan(), 0);
    EXPECT_EQ(r.Read(r.logFile), kMarchLog);
    EXPECT_EQ(r.Read("victim"), "precious\n");
    EXPECT_FALSE(r.dir.Exists("made"));
    EXPECT_EQ(StatOf(r.dir.Path("bbs/MAIL.$$$")).st_ino, before.st_ino);
    EXPECT_TRUE(r.ErrorLogHasLine("Not a regular file: " + r.dir.Path("bbs/MAIL.$$$"))) << r.ErrorLog();
    EXPECT_TRUE(r.host.started.empty());
    EXPECT_EQ(r.Counts("GENERAL"), Counts(7, 4));
  }
  // A regular file left by a run that was cut short is made anew.
  Rollover r;
  r.dir.WriteFile(r.logFile, kJanuaryLog);
  r.dir.WriteFile("bbs/MAIL.$$$", "leftover\r\n");
  ASSERT_EQ(r.Scan(), 0);
  EXPECT_EQ(r.Read(r.logFile), Crlf({kSeparator, "02-01-95 (08:00) HUBRELAY Run", "      4 exported in GENERAL."}));
  EXPECT_FALSE(r.dir.Exists("bbs/MAIL.$$$"));
}

// However the run fails between the totals entry and the log's
// replacement, the month reaches the totals file once.
TEST(RollOverLog, AMonthsTotalsAreAppendedOnce) {
  // A new month long enough that the work file is written out only at its
  // final flush, which fails.
  std::string february = "02-01-95 (08:00) HUBRELAY Run\r\n";
  for (int i = 0; i < 60; ++i) february += "      1 exported in GENERAL.\r\n";
  const std::string log = Crlf({"01-30-95 (10:00) HUBRELAY Run", "      3 exported in GENERAL."}) + february;
  Rollover r;
  r.dir.WriteFile(r.logFile, log);
  r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
  auto archiver = r.host.program;
  std::optional<platform::FileSizeLimit> full;
  r.host.program = [&](const platform::Command& c) {
    platform::ProcessResult result = archiver(c);
    // After the last bulletin: the pending entry fits, the new log does not.
    if (r.host.started.size() == 4) full.emplace(1000);
    return result;
  };
  EXPECT_EQ(r.Scan(), kDiskWriteError);
  full.reset();
  EXPECT_EQ(r.Read(r.logFile), log);
  EXPECT_FALSE(r.dir.Exists("bbs/MAIL.$$$"));
  const std::string entry = Crlf({"Export: E", "Import: I", ""});
  EXPECT_EQ(r.Read("RIME.TOT"), "(none)");

  // The next run: nothing pending is appended (its log was not replaced),
  // the rollover happens again and appends its entry once.
  r.host.program = archiver;
  r.t.log.Close();
  FinishPendingTotals(r.t);
  EXPECT_FALSE(r.dir.Exists("RIME.TO$"));
  ClearConferenceTable(r.t.conferences);
  r.t.period = PeriodState{};
  ASSERT_EQ(r.Scan(), 0);
  const std::string totals = r.Read("RIME.TOT");
  EXPECT_EQ(totals.substr(totals.size() - entry.size()), entry);
  EXPECT_EQ(totals.find(entry), totals.size() - entry.size());  // once
  EXPECT_FALSE(r.dir.Exists("RIME.TO$"));
}

TEST(RollOverLog, APendingEntryIsFinishedOnceWhenItsLogWasReplaced) {
  const std::string entry = Crlf({"Export: E", "Import: I", ""});
  const std::string rolled = Crlf({kSeparator, "02-01-95 (08:00) HUBRELAY Run", "      4 exported in GENERAL."});
  const struct {
    const char* what;
    std::string log;          // as the cut-short run left it
    std::string totalsAfter;  // what the totals file holds past "old"
    std::string expected;
  } cases[] = {
      {"log replaced, nothing appended", rolled, "", entry},
      {"log replaced, half appended", rolled, entry.substr(0, 7), entry},
      {"log replaced, all appended", rolled, entry, entry},
      {"log not replaced", kJanuaryLog, "", ""},
      // The nightly trim after the replacement: its own separator and a run
      // header with the log's first date, then the summary.
      {"log replaced, then trimmed",
       Crlf({std::string(63, '*'), "02-01-95 (10:30) HUBRELAY Run", "      4 exported in GENERAL.",
             "      ***** End Of New Export Data *****", "02-01-95 (10:30) HUBRELAY Run",
             "****** Found End Of File before current date or rollover ******"}),
       "", entry},
      {"log not replaced, begun with last month's separator and rollover line",
       Crlf({kSeparator, "01-01-95 (08:00) HUBRELAY Run", "      3 exported in GENERAL.",
             "02-01-95 (08:00) HUBRELAY Run", "      4 exported in GENERAL."}),
       "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rollover r;
    r.dir.WriteFile("RIME.TOT", "old\r\n");
    r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
    ASSERT_EQ(ArchiveBulletinsAndTotals(r.t, "02-01-95 (08:00) HUBRELAY Run"), TotalsEntry::kPending);
    r.dir.WriteFile(r.logFile, c.log);
    r.dir.WriteFile("RIME.TOT", "old\r\n" + c.totalsAfter);
    FinishPendingTotals(r.t);
    EXPECT_EQ(r.Read("RIME.TOT"), "old\r\n" + c.expected);
    EXPECT_FALSE(r.dir.Exists("RIME.TO$"));
    FinishPendingTotals(r.t);  // nothing left to do
    EXPECT_EQ(r.Read("RIME.TOT"), "old\r\n" + c.expected);
  }
}

// A run killed before its log was replaced, the log begun with last
// month's separator and rollover line: the pending entry is dropped, and
// the rollover that follows appends the month once.
TEST(RollOverLog, AnEntryPendingBeforeTheReplacementIsMadeAgainOnce) {
  const std::string log = Crlf({kSeparator, "01-01-95 (08:00) HUBRELAY Run", "      3 exported in GENERAL.",
                                "02-01-95 (08:00) HUBRELAY Run", "      4 exported in GENERAL."});
  Rollover r;
  r.dir.WriteFile("RIME.TOT", "old\r\n");
  r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
  ASSERT_EQ(ArchiveBulletinsAndTotals(r.t, "02-01-95 (08:00) HUBRELAY Run"), TotalsEntry::kPending);
  r.dir.WriteFile(r.logFile, log);
  r.host.started.clear();
  FinishPendingTotals(r.t);
  EXPECT_EQ(r.Read("RIME.TOT"), "old\r\n");
  EXPECT_FALSE(r.dir.Exists("RIME.TO$"));
  ASSERT_EQ(r.Scan(), 0);
  EXPECT_EQ(r.Read(r.logFile), Crlf({kSeparator, "02-01-95 (08:00) HUBRELAY Run", "      4 exported in GENERAL."}));
  EXPECT_EQ(r.Read("RIME.TOT"), "old\r\n" + Crlf({"Export: E", "Import: I", ""}));
  EXPECT_EQ(Unzipped(r.dir.Path("bbs/TL020195.ZIP"), "XFER1.LOG"), log);
}

// ---- With the project's own archiver --------------------------------------

std::string BinaryDir() {
  const char* dir = std::getenv("CTV_BINARY_DIR");
  return dir ? dir : "";
}

// Standard output of a shell command line made by the test itself (fixed
// words and temporary paths only); the exit status in `status`.
std::string Capture(const std::string& commandLine, int* status = nullptr) {
  std::string out;
  FILE* p = popen(commandLine.c_str(), "r");
  if (!p) return out;
  char chunk[65536];
  std::size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

TEST(RollOverLog, RealArchiveHoldsTheLogAndTheBulletins) {
  const std::string pkzip = BinaryDir() + "/tools/pkzip/pkzip";
  if (BinaryDir().empty() || access(pkzip.c_str(), X_OK) != 0) GTEST_SKIP() << "no pkzip built";
  Rollover r;
  r.t.config.ExportLogPath = "XFER1.LOG";
  r.t.config.ExportBulletinPath = "BLT1";
  r.t.config.ImportBulletinPath = "BLT2";
  r.t.config.LastBulletinPath = "BLT3";
  r.SetPass(false);
  r.t.pass.LogDir = "";
  r.t.pass.LogDrive = 0;
  r.logFile = "XFER1.LOG";
  r.dir.WriteFile("XFER1.LOG", kJanuaryLog);
  r.dir.WriteFile("BLT1", Crlf({"a", "E", "z"}));
  r.dir.WriteFile("BLT2", Crlf({"a", "I", "z"}));
  r.dir.WriteFile("BLT3", Crlf({"last"}));
  r.host.env["PATH"] = std::filesystem::path(pkzip).parent_path().string();
  r.host.useRealProcesses = true;
  ASSERT_EQ(r.Scan(), 0);
  EXPECT_EQ(r.ErrorLog(), "(none)");

  const std::string zip = r.dir.Path("TL020195.ZIP");
  ASSERT_TRUE(r.dir.Exists("TL020195.ZIP"));
  int status = -1;
  Capture("unzip -tq '" + zip + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Capture("unzip -Z1 '" + zip + "' | sort"), "BLT1\nBLT2\nBLT3\nXFER1.LOG\n");
  EXPECT_EQ(Capture("unzip -p '" + zip + "' XFER1.LOG"), kJanuaryLog);
  EXPECT_EQ(Capture("unzip -p '" + zip + "' BLT3"), Crlf({"last"}));
}

// ---- A crash during the rollover ------------------------------------------

// Starts `argv` in `dir` in a session (and process group) of its own, with
// no terminal and the given environment; returns its id.
pid_t Spawn(const std::string& dir, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> a, e;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    platform::ClearFakeTimeLeftovers();
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RollOverLog, KilledAtAnyMomentLosesNoLine) {
  const std::string tallier = BinaryDir() + "/tallier/tallier";
  const std::string pkzip = BinaryDir() + "/tools/pkzip/pkzip";
  if (BinaryDir().empty() || access(tallier.c_str(), X_OK) != 0 || access(pkzip.c_str(), X_OK) != 0)
    GTEST_SKIP() << "tallier or pkzip not built";

  platform::TestDir dir;
  // The program finds its own directory (and writes its error log there)
  // when it is started from the directory that holds it.
  std::filesystem::copy_file(tallier, dir.Path("tallier"));
  dir.WriteFile("TALLIER.CFG", Crlf({"Test BBS", "unused", "Rime", "XFER1.LOG", "BLT1", "XFER1.LOG", "BLT2", "BLT3",
                                     "ASCII", "BRIGHT"}));
  // About 1 MB of January, then the first day of February.
  std::string oldLog, february;
  for (int day = 2; day <= 16; ++day) {
    oldLog += "01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "-95 (10:00) HUBRELAY Run\r\n";
    for (int i = 0; i < 2000; ++i)
      oldLog += "      " + std::to_string(i % 97) + " exported in CONF" + std::to_string(i % 50) + ".\r\n";
  }
  february += "02-01-95 (08:00) HUBRELAY Run\r\n";
  for (int i = 0; i < 300; ++i)
    february += "      " + std::to_string(i % 7) + " exported in CONF" + std::to_string(i % 50) + ".\r\n";
  february += "02-01-95 (09:00) IMPORT Run\r\n      3 imported in GENERAL.\r\n";
  oldLog += february;
  const std::string newLog = kSeparator + "\r\n" + february;

  // The clock library of faketime, preloaded straight into the program (and
  // the archiver runs it starts), so that killing the group kills them all
  // and leaves no helper behind.
  const std::vector<std::string> argv = {"./tallier", "TALLIER.CFG"};
  std::vector<std::string> env = {"PATH=" + std::filesystem::path(pkzip).parent_path().string() + ":/usr/bin:/bin",
                                  "TZ=UTC", "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  for (const std::string& e : platform::FakeTimeEnvironment("1995-02-01 12:00:00")) env.push_back(e);
  auto reset = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "tallier" && name != "TALLIER.CFG") std::filesystem::remove_all(entry.path());
    }
    dir.WriteFile("XFER1.LOG", oldLog);
    // Last month's bulletins, whose totals lines go into the totals file.
    dir.WriteFile("BLT1", Crlf({"==", "Total Messages 01-01-95 through 01-31-95 export", "=="}));
    dir.WriteFile("BLT2", Crlf({"==", "Total Messages 01-01-95 through 01-31-95 import", "=="}));
  };
  // How often the month's entry is in the totals file.
  auto totalsEntries = [&] {
    if (!dir.Exists("RIME.TOT")) return 0;
    const std::string totals = dir.ReadFile("RIME.TOT");
    int n = 0;
    for (std::size_t at = 0; (at = totals.find("Export: Total Messages 01-01-95", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  // Every line of the old log is in the log or in the archive.
  auto everyLineKept = [&](const std::string& log, const std::string& archived) {
    std::set<std::string> kept;
    for (const std::string* text : {&log, &archived}) {
      std::size_t from = 0;
      for (std::size_t end; (end = text->find("\r\n", from)) != std::string::npos; from = end + 2)
        kept.insert(text->substr(from, end - from));
    }
    std::size_t from = 0, missing = 0;
    for (std::size_t end; (end = oldLog.find("\r\n", from)) != std::string::npos; from = end + 2)
      missing += kept.count(oldLog.substr(from, end - from)) == 0;
    return missing == 0;
  };
  auto archivedLog = [&] {
    if (!dir.Exists("TL020195.ZIP")) return std::string();
    return Capture("unzip -p '" + dir.Path("TL020195.ZIP") + "' XFER1.LOG 2>/dev/null");
  };

  // One whole run: how long a run takes, and what it leaves.
  reset();
  auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(WaitFor(Spawn(dir.path(), argv, env)), 0) << (dir.Exists("TALLIER.ERR") ? dir.ReadFile("TALLIER.ERR") : "");
  const auto runTime = std::chrono::steady_clock::now() - begin;
  ASSERT_EQ(dir.ReadFile("XFER1.LOG"), newLog);
  ASSERT_EQ(archivedLog(), oldLog);
  ASSERT_EQ(totalsEntries(), 1);

  std::mt19937 random(12345);
  const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(runTime).count();
  std::uniform_int_distribution<long long> moment(0, micros);
  int oldSeen = 0, newSeen = 0, midway = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    reset();
    pid_t pid = Spawn(dir.path(), argv, env);
    while (getpgid(pid) != pid) std::this_thread::yield();  // its own group now
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(-pid, SIGKILL);  // the whole group: the program and any archiver run
    WaitFor(pid);
    const std::string log = dir.ReadFile("XFER1.LOG");
    if (dir.Exists("MAIL.$$$")) ++midway;  // killed within the rollover
    if (log == oldLog) {
      ++oldSeen;
    } else {
      ASSERT_EQ(log, newLog) << "the log is neither the old one nor the new one";
      ++newSeen;
      ASSERT_EQ(archivedLog(), oldLog) << "the old month's lines are lost";
    }
    ASSERT_TRUE(everyLineKept(log, archivedLog()));
    ASSERT_LE(totalsEntries(), 1);
    // The next run, not killed, finishes what the killed one began.
    ASSERT_EQ(WaitFor(Spawn(dir.path(), argv, env)), 0)
        << (dir.Exists("TALLIER.ERR") ? dir.ReadFile("TALLIER.ERR") : "");
    ASSERT_EQ(dir.ReadFile("XFER1.LOG"), newLog);
    ASSERT_EQ(archivedLog(), oldLog);
    ASSERT_EQ(totalsEntries(), 1) << "the month's totals are not in the totals file exactly once";
    for (const char* leftover : {"MAIL.$$$", "RIME.TO$", "BLT1.$$$", "BLT2.$$$", "BLT3.$$$"})
      EXPECT_FALSE(dir.Exists(leftover)) << leftover;
  }
  std::printf("killed with the old log %d times (%d within the rollover), with the new log %d times\n", oldSeen, midway,
              newSeen);
}

// Killed after the log's replacement, then the nightly trim (the installed
// trimmer), then the next run: the pending entry is still appended.
TEST(RollOverLog, APendingEntrySurvivesTheNightlyTrim) {
  const std::string trimlogs = BinaryDirOrEmpty() + "/trimlogs/trimlogs";
  if (BinaryDirOrEmpty().empty() || access(trimlogs.c_str(), X_OK) != 0) GTEST_SKIP() << "trimlogs not built";
  Rollover r;
  r.dir.WriteFile("RIME.TOT", "old\r\n");
  r.Bulletins(Crlf({"a", "E", "z"}), Crlf({"a", "I", "z"}));
  ASSERT_EQ(ArchiveBulletinsAndTotals(r.t, "02-01-95 (08:00) HUBRELAY Run"), TotalsEntry::kPending);
  r.dir.WriteFile(r.logFile, Crlf({kSeparator, "02-01-95 (08:00) HUBRELAY Run", "      4 exported in GENERAL.",
                                   "02-02-95 (08:00) HUBRELAY Run", "      2 exported in GENERAL."}));
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TZ=UTC",
                                  "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  for (const std::string& e : platform::FakeTimeEnvironment("1995-02-02 12:00:00")) env.push_back(e);
  ASSERT_EQ(WaitFor(Spawn(r.dir.Path("bbs"), {trimlogs, "xfer1.log"}, env)), 0);
  ASSERT_EQ(r.Read(r.logFile).substr(0, 65), std::string(63, '*') + "\r\n") << "not trimmed";
  FinishPendingTotals(r.t);
  EXPECT_EQ(r.Read("RIME.TOT"), "old\r\n" + Crlf({"Export: E", "Import: I", ""}));
  EXPECT_FALSE(r.dir.Exists("RIME.TO$"));
}

// ---- The order of the durable steps --------------------------------------

// One traced system call: its process, name, the text of its arguments
// (a descriptor shown with its path, strace -y) and whether it succeeded.
struct TracedCall {
  int pid = 0;
  std::string name, args;
  bool ok = false;
};

// The calls of an strace -f -y output, unfinished ones joined with their end.
std::vector<TracedCall> ReadTrace(const std::string& text) {
  std::vector<TracedCall> calls;
  std::map<int, std::string> unfinished;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    std::string line = text.substr(from, end - from);
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const int pid = std::atoi(line.c_str());
    std::string rest = line.substr(line.find_first_not_of(' ', space));
    if (const std::size_t u = rest.find(" <unfinished ...>"); u != std::string::npos) {
      unfinished[pid] = rest.substr(0, u);
      continue;
    }
    if (rest.rfind("<... ", 0) == 0) {
      const std::size_t resumed = rest.find(" resumed>");
      if (resumed == std::string::npos) continue;
      rest = unfinished[pid] + rest.substr(resumed + 9);
    }
    // name(args) = result, the result column padded with blanks.
    const std::size_t paren = rest.find('(');
    const std::size_t eq = rest.rfind(" = ");
    const std::size_t close = eq == std::string::npos ? eq : rest.rfind(')', eq);
    if (paren == std::string::npos || close == std::string::npos || close < paren) continue;
    TracedCall c;
    c.pid = pid;
    c.name = rest.substr(0, paren);
    c.args = rest.substr(paren + 1, close - paren - 1);
    c.ok = rest.compare(eq + 3, 2, "-1") != 0;
    calls.push_back(c);
  }
  return calls;
}

// One of the call's path arguments names `name` (bare or at the end of a path).
bool PathArgument(const TracedCall& c, const std::string& name) {
  return c.args.find("\"" + name + "\"") != std::string::npos || c.args.find("/" + name + "\"") != std::string::npos;
}

bool IsSync(const TracedCall& c) { return c.ok && (c.name == "fsync" || c.name == "fdatasync"); }
bool IsRename(const TracedCall& c) { return c.ok && c.name.rfind("rename", 0) == 0; }
// A descriptor's path as strace -y shows it ends with `name`.
bool OnFile(const TracedCall& c, const std::string& name) { return c.args.find("/" + name + ">") != std::string::npos; }

// Each new copy is on the disk before the step that destroys the old one:
// the rollover's work file, the archive (by the archiver and again by the
// rollover), the pending totals entry before the log is replaced, the
// totals before the pending entry goes, each bulletin before its rename.
TEST(RollOverLog, EachNewCopyIsSyncedBeforeTheOldOneGoes) {
  const std::string tallier = BinaryDirOrEmpty() + "/tallier/tallier";
  const std::string pkzip = BinaryDirOrEmpty() + "/tools/pkzip/pkzip";
  if (BinaryDirOrEmpty().empty() || access(tallier.c_str(), X_OK) != 0 || access(pkzip.c_str(), X_OK) != 0)
    GTEST_SKIP() << "tallier or pkzip not built";
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";

  platform::TestDir dir;
  std::filesystem::copy_file(tallier, dir.Path("tallier"));
  dir.WriteFile("TALLIER.CFG", Crlf({"Test BBS", "unused", "Rime", "XFER1.LOG", "BLT1", "XFER1.LOG", "BLT2", "BLT3",
                                     "ASCII", "BRIGHT"}));
  dir.WriteFile("XFER1.LOG",
                Crlf({"01-30-95 (10:00) HUBRELAY Run", "      3 exported in GENERAL.", "02-01-95 (08:00) HUBRELAY Run",
                      "      4 exported in GENERAL.", "02-01-95 (09:00) IMPORT Run", "      3 imported in GENERAL."}));
  dir.WriteFile("BLT1", Crlf({"==", "Total export", "=="}));
  dir.WriteFile("BLT2", Crlf({"==", "Total import", "=="}));
  dir.WriteFile("BLT3", Crlf({"last"}));
  std::vector<std::string> env = {"PATH=" + std::filesystem::path(pkzip).parent_path().string() + ":/usr/bin:/bin",
                                  "TZ=UTC", "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  for (const std::string& e : platform::FakeTimeEnvironment("1995-02-01 12:00:00")) env.push_back(e);
  const std::string trace = dir.Path("trace.txt");
  const std::vector<std::string> argv = {"/usr/bin/strace",
                                         "-f",
                                         "-y",
                                         "-qq",
                                         "-o",
                                         trace,
                                         "-e",
                                         "trace=fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat,openat",
                                         "./tallier",
                                         "TALLIER.CFG"};
  ASSERT_EQ(WaitFor(Spawn(dir.path(), argv, env)), 0) << (dir.Exists("TALLIER.ERR") ? dir.ReadFile("TALLIER.ERR") : "");
  ASSERT_EQ(Unzipped(dir.Path("TL020195.ZIP"), "XFER1.LOG"),
            Crlf({"01-30-95 (10:00) HUBRELAY Run", "      3 exported in GENERAL.", "02-01-95 (08:00) HUBRELAY Run",
                  "      4 exported in GENERAL.", "02-01-95 (09:00) IMPORT Run", "      3 imported in GENERAL."}));
  const std::vector<TracedCall> calls = ReadTrace(dir.ReadFile("trace.txt"));
  ASSERT_FALSE(calls.empty());
  const int tallierPid = calls.front().pid;

  auto first = [&](const std::function<bool(const TracedCall&)>& match, std::size_t from = 0) {
    for (std::size_t i = from; i < calls.size(); ++i)
      if (match(calls[i])) return static_cast<long>(i);
    return -1L;
  };
  auto last = [&](const std::function<bool(const TracedCall&)>& match, long before) {
    long found = -1;
    for (long i = 0; i < before; ++i)
      if (match(calls[static_cast<std::size_t>(i)])) found = i;
    return found;
  };
  // The rename of `from` over `to`.
  auto renameOf = [&](const std::string& from, const std::string& to) {
    return first([&](const TracedCall& c) { return IsRename(c) && PathArgument(c, from) && PathArgument(c, to); });
  };

  const long logReplaced = renameOf("MAIL.$$$", "XFER1.LOG");
  ASSERT_GE(logReplaced, 0) << "the log was not replaced by a rename";
  EXPECT_GE(last([](const TracedCall& c) { return IsSync(c) && OnFile(c, "MAIL.$$$"); }, logReplaced), 0)
      << "the new log is not synced before it replaces the old one";
  EXPECT_GE(last(
                [&](const TracedCall& c) {
                  return IsSync(c) && c.pid != tallierPid && c.args.find("/TL020195.ZIP") != std::string::npos;
                },
                logReplaced),
            0)
      << "the archiver does not sync the archive";
  EXPECT_GE(last([&](const TracedCall& c) { return IsSync(c) && c.pid == tallierPid && OnFile(c, "TL020195.ZIP"); },
                 logReplaced),
            0)
      << "the rollover does not sync the archive before the log is replaced";
  // The archive as the last archiver run left it is the one read back and
  // synced: after that run's rename of its new archive.
  const long lastArchiverRename =
      last([&](const TracedCall& c) { return IsRename(c) && c.pid != tallierPid && PathArgument(c, "TL020195.ZIP"); },
           logReplaced);
  ASSERT_GE(lastArchiverRename, 0);
  EXPECT_GT(last([&](const TracedCall& c) { return IsSync(c) && c.pid == tallierPid && OnFile(c, "TL020195.ZIP"); },
                 logReplaced),
            lastArchiverRename)
      << "the archive is not synced after the last archiver run";
  EXPECT_GE(last([](const TracedCall& c) { return IsSync(c) && OnFile(c, "RIME.TO$"); }, logReplaced), 0)
      << "the pending totals entry is not synced before the log is replaced";
  // The directory, once a rename in it is done, before the next step.
  auto dirSync = [&](long after) {
    return first(
        [&](const TracedCall& c) {
          return IsSync(c) && c.pid == tallierPid && c.args.find("<" + dir.path() + ">") != std::string::npos;
        },
        static_cast<std::size_t>(after));
  };
  auto nextOpen = [&](long after) {
    // The next file the program opens (a directory is opened to be synced).
    const long i = first(
        [&](const TracedCall& c) {
          return c.pid == tallierPid && c.name == "openat" && c.args.find("O_DIRECTORY") == std::string::npos;
        },
        static_cast<std::size_t>(after + 1));
    return i < 0 ? static_cast<long>(calls.size()) : i;
  };
  EXPECT_GE(dirSync(logReplaced), 0);
  EXPECT_LT(dirSync(logReplaced), nextOpen(logReplaced)) << "the directory is not synced after the log's rename";

  const long pendingGone =
      first([](const TracedCall& c) { return c.ok && c.name.rfind("unlink", 0) == 0 && PathArgument(c, "RIME.TO$"); });
  ASSERT_GE(pendingGone, 0);
  EXPECT_GT(pendingGone, logReplaced);
  const long totalsSynced = last([](const TracedCall& c) { return IsSync(c) && OnFile(c, "RIME.TOT"); }, pendingGone);
  EXPECT_GT(totalsSynced, logReplaced) << "the totals are not synced before the pending entry is removed";

  for (const char* bulletin : {"BLT1", "BLT2", "BLT3"}) {
    SCOPED_TRACE(bulletin);
    const long replaced = renameOf(std::string(bulletin) + ".$$$", bulletin);
    ASSERT_GE(replaced, 0) << "the bulletin was not replaced by a rename";
    EXPECT_GT(replaced, logReplaced);  // rewritten after the rollover
    EXPECT_GE(
        last([&](const TracedCall& c) { return IsSync(c) && OnFile(c, std::string(bulletin) + ".$$$"); }, replaced), 0)
        << "the new bulletin is not synced before it replaces the old one";
    // The bulletins' directory is synced once, after the last of them: their
    // order on the disk does not matter.
    EXPECT_GE(dirSync(replaced), 0) << "the directory is not synced after the bulletin's rename";
  }
}

// A read error (EIO, injected by strace) on the import bulletin while the
// month's totals are taken from it: the log stays whole and the error log
// names the bulletin; the next run rolls over and records the month once.
TEST(RollOverLog, AReadErrorOnABulletinLeavesTheLogForTheNextRun) {
  const std::string tallier = BinaryDirOrEmpty() + "/tallier/tallier";
  const std::string pkzip = BinaryDirOrEmpty() + "/tools/pkzip/pkzip";
  if (BinaryDirOrEmpty().empty() || access(tallier.c_str(), X_OK) != 0 || access(pkzip.c_str(), X_OK) != 0)
    GTEST_SKIP() << "tallier or pkzip not built";
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";

  platform::TestDir dir;
  std::filesystem::copy_file(tallier, dir.Path("tallier"));
  dir.WriteFile("TALLIER.CFG", Crlf({"Test BBS", "unused", "Rime", "XFER1.LOG", "BLT1", "XFER1.LOG", "BLT2", "BLT3",
                                     "ASCII", "BRIGHT"}));
  const std::string log = Crlf({"01-30-95 (10:00) HUBRELAY Run", "      3 exported in GENERAL.",
                                "02-01-95 (08:00) HUBRELAY Run", "      4 exported in GENERAL."});
  dir.WriteFile("XFER1.LOG", log);
  dir.WriteFile("BLT1", Crlf({"==", "Total export", "=="}));
  dir.WriteFile("BLT2", Crlf({"==", "Total import", "=="}));
  std::vector<std::string> env = {"PATH=" + std::filesystem::path(pkzip).parent_path().string() + ":/usr/bin:/bin",
                                  "TZ=UTC", "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  for (const std::string& e : platform::FakeTimeEnvironment("1995-02-01 12:00:00")) env.push_back(e);
  // Every process's first read of BLT2 fails: the archiver's (which the
  // rollover does not look at) and the program's.
  const std::vector<std::string> traced = {"/usr/bin/strace",
                                           "-f",
                                           "-qq",
                                           "-o",
                                           "/dev/null",
                                           "-P",
                                           dir.Path("BLT2"),
                                           "-e",
                                           "trace=read",
                                           "-e",
                                           "inject=read:error=EIO:when=1",
                                           "./tallier",
                                           "TALLIER.CFG"};
  ASSERT_EQ(WaitFor(Spawn(dir.path(), traced, env)), 0);
  EXPECT_EQ(dir.ReadFile("XFER1.LOG"), log);
  const std::string errors = dir.Exists("TALLIER.ERR") ? dir.ReadFile("TALLIER.ERR") : "";
  EXPECT_NE(errors.find("\r\nUnable to read BLT2 (disk read error)\r\n"), std::string::npos) << errors;
  EXPECT_FALSE(dir.Exists("RIME.TOT"));
  EXPECT_FALSE(dir.Exists("RIME.TO$"));
  EXPECT_FALSE(dir.Exists("MAIL.$$$"));

  ASSERT_EQ(WaitFor(Spawn(dir.path(), {"./tallier", "TALLIER.CFG"}, env)), 0);
  EXPECT_EQ(dir.ReadFile("XFER1.LOG"),
            Crlf({kSeparator, "02-01-95 (08:00) HUBRELAY Run", "      4 exported in GENERAL."}));
  const std::string totals = dir.Exists("RIME.TOT") ? dir.ReadFile("RIME.TOT") : "";
  EXPECT_NE(totals.find("\r\nExport: "), std::string::npos) << totals;
  EXPECT_EQ(totals.find("\r\nExport: "), totals.rfind("\r\nExport: ")) << totals;
}

// ---- A full disk ----------------------------------------------------------

// A small tmpfs mounted on a directory for the life of the object (root
// only); ok() is false when it cannot be mounted.
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, const std::string& size) : dir_(dir) {
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool ok() const { return mounted_; }
  bool Resize(const std::string& size) {
    return mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) == 0;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// The program in a directory of its own, on PATH, and the board (log,
// bulletins, totals) on a small disk that fills up while it runs.
TEST(RollOverLog, AFullDiskLosesNothing) {
  const std::string tallier = BinaryDirOrEmpty() + "/tallier/tallier";
  const std::string pkzip = BinaryDirOrEmpty() + "/tools/pkzip/pkzip";
  if (BinaryDirOrEmpty().empty() || access(tallier.c_str(), X_OK) != 0 || access(pkzip.c_str(), X_OK) != 0)
    GTEST_SKIP() << "tallier or pkzip not built";
  platform::TestDir prog;
  std::filesystem::copy_file(tallier, prog.Path("tallier"));
  std::vector<std::string> env = {
      "PATH=" + prog.path() + ":" + std::filesystem::path(pkzip).parent_path().string() + ":/usr/bin:/bin", "TZ=UTC",
      "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  for (const std::string& e : platform::FakeTimeEnvironment("1995-02-01 12:00:00")) env.push_back(e);
  const std::vector<std::string> argv = {prog.Path("tallier"), "./TALLIER.CFG"};
  const std::string config =
      Crlf({"Test BBS", "unused", "Rime", "XFER1.LOG", "BLT1", "XFER1.LOG", "BLT2", "BLT3", "ASCII", "BRIGHT"});
  const std::string bulletin1 = Crlf({"==", "Total Messages 01-01-95 through 01-31-95 export", "=="});
  const std::string bulletin2 = Crlf({"==", "Total Messages 01-01-95 through 01-31-95 import", "=="});

  {
    SCOPED_TRACE("the rollover's new log does not fit");
    platform::TestDir board;
    SmallDisk disk(board.path(), "3m");
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
    // 0.3 MB of January and 1.5 MB of February: more than 999,999 bytes are
    // free when the rollover begins, fewer than the new log needs.
    std::string oldLog;
    for (int day = 2; day <= 4; ++day) {
      oldLog += "01-0" + std::to_string(day) + "-95 (10:00) HUBRELAY Run\r\n";
      for (int i = 0; i < 3300; ++i)
        oldLog += "      " + std::to_string(i % 97) + " exported in CONF" + std::to_string(i % 50) + ".\r\n";
    }
    std::string february = "02-01-95 (08:00) HUBRELAY Run\r\n";
    for (int i = 0; i < 50000; ++i)
      february += "      " + std::to_string(i % 7) + " exported in CONF" + std::to_string(i % 50) + ".\r\n";
    oldLog += february;
    board.WriteFile("TALLIER.CFG", config);
    board.WriteFile("XFER1.LOG", oldLog);
    board.WriteFile("BLT1", bulletin1);
    board.WriteFile("BLT2", bulletin2);
    EXPECT_EQ(WaitFor(Spawn(board.path(), argv, env)), kDiskWriteError);
    EXPECT_EQ(board.ReadFile("XFER1.LOG"), oldLog);
    EXPECT_EQ(board.ReadFile("BLT1"), bulletin1);
    EXPECT_FALSE(board.Exists("MAIL.$$$"));
    EXPECT_FALSE(board.Exists("RIME.TOT"));
    EXPECT_FALSE(board.Exists("RIME.TO$"));

    // With room again the next run rolls over, once.
    ASSERT_TRUE(disk.Resize("16m"));
    ASSERT_EQ(WaitFor(Spawn(board.path(), argv, env)), 0) << prog.ReadFile("TALLIER.ERR");
    EXPECT_EQ(board.ReadFile("XFER1.LOG"), kSeparator + "\r\n" + february);
    EXPECT_EQ(Unzipped(board.Path("TL020195.ZIP"), "XFER1.LOG"), oldLog);
    const std::string totals = board.ReadFile("RIME.TOT");
    const std::string entry = "Export: Total Messages 01-01-95";
    EXPECT_NE(totals.find(entry), std::string::npos);
    EXPECT_EQ(totals.find(entry), totals.rfind(entry));
  }
  {
    SCOPED_TRACE("a bulletin does not fit");
    platform::TestDir board;
    SmallDisk disk(board.path(), "64k");
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
    // This month's log only (no rollover), of 1,000 conferences: the
    // bulletin needs about 40 kB, far more than is left.
    std::string log = "02-01-95 (08:00) HUBRELAY Run\r\n";
    for (int i = 0; i < 1000; ++i) log += "      1 exported in C" + std::to_string(i) + ".\r\n";
    board.WriteFile("TALLIER.CFG", config);
    board.WriteFile("XFER1.LOG", log);
    board.WriteFile("BLT1", bulletin1);
    board.WriteFile("BLT2", bulletin2);
    board.WriteFile("filler", std::string(16 * 1024, 'x'));
    EXPECT_EQ(WaitFor(Spawn(board.path(), argv, env)), kDiskWriteError);
    EXPECT_EQ(board.ReadFile("BLT1"), bulletin1);
    EXPECT_EQ(board.ReadFile("BLT2"), bulletin2);
    EXPECT_FALSE(board.Exists("BLT1.$$$"));
    EXPECT_EQ(board.ReadFile("XFER1.LOG"), log);
  }
}

}  // namespace
}  // namespace ctv
