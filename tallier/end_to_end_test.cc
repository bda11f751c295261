// The built bulletin generator run as a process: its screen (through
// CTV_SCREEN_DUMP), its files and its exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e_support.h"

namespace ctv {
namespace {

using e2e::Board;
using e2e::ChildEnd;
using e2e::ScreenDump;

const std::string kFrame(62, '*');
const std::string kTopBorder = "┌" + [] {
  std::string s;
  for (int i = 0; i < 23; ++i) s += "─";
  s += "┬";
  for (int i = 0; i < 24; ++i) s += "─";
  return s + "┐";
}();

// Counts the attribute's blink bit over `length` columns from `column`.
bool Blinks(const ScreenDump& d, int column, int row, int length) {
  for (int c = column; c < column + length; ++c)
    if (!(d.Attr(c, row) & 0x80)) return false;
  return true;
}

bool AllPlain(const ScreenDump& d) {
  for (int r = 1; r <= d.Rows(); ++r)
    for (int c = 1; c <= 80; ++c)
      if (d.Attr(c, r) != 0x07) return false;
  return true;
}

TEST(EndToEnd, NoArgumentShowsTheUsageScreen) {
  Board b;
  b.LinkProgram();
  ChildEnd end = b.Run({});
  ASSERT_EQ(end.exitCode, 1);
  ScreenDump d = b.Screen();
  EXPECT_EQ(d.Row(1), "Syntax: TALLIER TALLIER.CFG (any file name). Format as follows:");
  EXPECT_EQ(d.Attr(1, 1), 0x8E);   // blinking yellow
  EXPECT_EQ(d.Attr(9, 1), 0x0F);   // white
  EXPECT_EQ(d.Attr(29, 1), 0x0E);  // yellow "("
  EXPECT_EQ(d.Attr(30, 1), 0x0B);  // light cyan
  EXPECT_EQ(d.Attr(46, 1), 0x0A);  // light green
  EXPECT_EQ(d.Row(4), "(3) Network: Network name (Rime, etc.), case sensitive, 18 characters!");
  EXPECT_EQ(d.Attr(1, 4), 0x0E);
  EXPECT_EQ(d.Attr(2, 4), 0x0B);
  EXPECT_EQ(d.Attr(5, 4), 0x0F);
  EXPECT_EQ(d.Attr(14, 4), 0x0E);
  EXPECT_EQ(d.Row(18), "(10) Text Tone Bright or Normal. Default=BRIGHT");
  EXPECT_EQ(d.Attr(35, 18), 0x0C);
  EXPECT_EQ(d.Row(21), "Tallier v4-B | Hubrelay Version |");
  EXPECT_EQ(d.Attr(13, 21), 0x06);
  // The exit handler's line end leaves the cursor below the last row.
  EXPECT_EQ(d.cursorRow, 22);
  EXPECT_EQ(d.cursorCol, 1);
  EXPECT_EQ(b.Work("TALLIER.ERR"), kFrame +
                                       "\r\n"
                                       "Error on: 03-07-95 - 09:07a\r\n"
                                       "Network Name Unknown!\r\n"
                                       "Command line/configuration option error\r\n"
                                       "No configuration file used, example: TALLIER TALLIER.CFG\r\n" +
                                       kFrame + "\r\n");
  EXPECT_EQ(b.WorkFiles(), (std::vector<std::string>{"TALLIER.ERR", "tallier"}));
  EXPECT_EQ(b.Stdout(), "");
}

TEST(EndToEnd, NoColourSetsNoColour) {
  for (const char* env : {"NO_COLOR=1", "TERM=dumb"}) {
    SCOPED_TRACE(env);
    {
      Board b;
      b.LinkProgram();
      ASSERT_EQ(b.Run({}, b.Env({env})).exitCode, 1);
      ScreenDump d = b.Screen();
      EXPECT_EQ(d.Row(1).rfind("Syntax: ", 0), 0u);
      EXPECT_TRUE(AllPlain(d));
    }
    {
      Board b;
      ASSERT_EQ(b.Run({}, b.Env({env})).exitCode, 1);
      ScreenDump d = b.Screen();
      EXPECT_NE(d.Find("Program Terminated!"), 0);
      EXPECT_TRUE(AllPlain(d));
    }
  }
}

TEST(EndToEnd, ProgramDirectorySearch) {
  struct Case {
    const char* what;
    std::vector<std::string> links;  // directories (under the board) that get the program
    const char* linkName;
    std::string pathDirs;     // PATH entries under the board, ":" separated
    const char* tallierEnv;   // under the board, or nullptr
    const char* errorLogDir;  // where TALLIER.ERR must appear
  } cases[] = {
      {"current directory", {"work"}, "tallier", "", nullptr, "work"},
      {"PATH", {"bin"}, "TALLIER.EXE", "bin", nullptr, "bin"},
      {"first PATH hit", {"bin1", "bin2"}, "Tallier", "none:bin1:bin2", nullptr, "bin1"},
      {"current directory before PATH", {"work", "bin"}, "tallier", "bin", nullptr, "work"},
      {"environment", {}, "", "", "prog", "prog"},
      {"PATH before environment", {"bin"}, "tallier", "bin", "prog", "bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board b;
    for (const std::string& dir : c.links) {
      b.root.MakeDir(dir);
      b.LinkProgram(b.root.Path(dir), c.linkName);
    }
    b.root.MakeDir("prog");
    std::string path = "/usr/bin:/bin";
    std::size_t start = 0;
    while (!c.pathDirs.empty() && start <= c.pathDirs.size()) {
      std::size_t end = c.pathDirs.find(':', start);
      if (end == std::string::npos) end = c.pathDirs.size();
      path += ":" + b.root.Path(c.pathDirs.substr(start, end - start));
      start = end + 1;
    }
    std::vector<std::string> extra = {"PATH=" + path};
    if (c.tallierEnv) extra.push_back("TALLIER=" + b.root.Path(c.tallierEnv));
    ASSERT_EQ(b.Run({}, b.Env(extra)).exitCode, 1);
    const std::string log = e2e::ReadFileOrEmpty(b.root.Path(std::string(c.errorLogDir) + "/TALLIER.ERR"));
    EXPECT_NE(log.find("No configuration file used, example: TALLIER TALLIER.CFG"), std::string::npos);
    if (std::string(c.errorLogDir) != "work") {
      EXPECT_FALSE(b.root.Exists("work/TALLIER.ERR"));
    }
  }
}

TEST(EndToEnd, ProgramDirectoryNotFound) {
  Board b;
  ChildEnd end = b.Run({"tallier.cfg"});
  ASSERT_EQ(end.exitCode, 1);
  ScreenDump d = b.Screen();
  const int row = d.Find("TALLIER.EXE not in current DIR, PATH or Environment");
  ASSERT_NE(row, 0);
  EXPECT_EQ(d.Row(row), "   TALLIER.EXE not in current DIR, PATH or Environment");
  EXPECT_EQ(d.Attr(4, row), 0x0E);
  EXPECT_EQ(d.Row(row + 1), "   Program Terminated!");
  EXPECT_TRUE(Blinks(d, 4, row + 1, 19));
  EXPECT_EQ(d.Attr(4, row + 1) & 0x0F, 0x0C);
  EXPECT_EQ(d.Row(row + 2), kTopBorder);
  const std::string log = b.Work("TALLIER.ERR");
  EXPECT_EQ(log, kFrame +
                     "\r\n"
                     "Error on: 03-07-95 - 09:07a\r\n"
                     "Network Name Unknown!\r\n"
                     "TALLIER.EXE not in current DIR, PATH or Environment\r\n"
                     "Command Line: TALLIER TALLIER.CFG\r\n"
                     "File not found: TALLIER.CFG! Is this a valid configuration file?\r\n" +
                     kFrame + "\r\n");
  EXPECT_FALSE(b.root.Exists("work/SWEEPLOG.ERR"));
}

TEST(EndToEnd, MissingLogStopsTheRun) {
  Board b;
  b.LinkProgram();
  b.WriteWork("TALLIER.CFG", e2e::ConfigText("nope.log", "xfer2.log"));
  b.WriteWork("xfer2.log", e2e::ImportLogText("03-06-95", "03-07-95"));
  ChildEnd end = b.Run({"tallier.cfg"});
  ASSERT_EQ(end.exitCode, 1);
  ScreenDump d = b.Screen();
  const int row = d.Find("Unable to locate NOPE.LOG");
  ASSERT_NE(row, 0);
  EXPECT_EQ(d.Row(row), "   Unable to locate NOPE.LOG");
  EXPECT_EQ(d.Row(row + 1), "   Program Terminated!");
  EXPECT_TRUE(Blinks(d, 4, row + 1, 19));
  EXPECT_EQ(d.Row(row + 2), kTopBorder);
  EXPECT_NE(b.Work("TALLIER.ERR")
                .find("Rime\r\nUnable to locate NOPE.LOG\r\n"
                      "Command Line: TALLIER TALLIER.CFG\r\n"
                      "Vital! Check contents of TALLIER.CFG for valid entries!\r\n"),
            std::string::npos);
  // Placeholders stand in for both bulletins; the last-transfer one is not touched.
  EXPECT_EQ(b.WorkFiles(),
            (std::vector<std::string>{"BLT1", "BLT2", "TALLIER.CFG", "TALLIER.ERR", "tallier", "xfer2.log"}));
  EXPECT_EQ(b.Stdout(), "");
}

TEST(EndToEnd, CompleteRun) {
  Board b;
  b.LinkProgram();
  b.WriteWork("TALLIER.CFG", e2e::ConfigText("xfer1.log", "xfer2.log"));
  b.WriteWork("xfer1.log", e2e::ExportLogText("03-06-95", "03-07-95"));
  b.WriteWork("xfer2.log", e2e::ImportLogText("03-06-95", "03-07-95"));
  ChildEnd end = b.Run({"tallier.cfg"});
  ASSERT_EQ(end.exitCode, 0);
  ScreenDump d = b.Screen();
  const int row = d.Find("All finished with");
  ASSERT_NE(row, 0);
  EXPECT_EQ(d.Row(row), "   All finished with BLT1, BLT2 and BLT3");
  EXPECT_EQ(d.Row(row + 1), kTopBorder);
  EXPECT_EQ(d.cursorRow, row + 5);
  EXPECT_EQ(d.cursorCol, 1);
  EXPECT_EQ(d.Find("Abnormal Exit"), 0);
  EXPECT_EQ(b.WorkFiles(),
            (std::vector<std::string>{"BLT1", "BLT2", "BLT3", "TALLIER.CFG", "tallier", "xfer1.log", "xfer2.log"}));
  EXPECT_NE(b.Work("BLT1").find("Rime Network Mail Export Status: Tuesday, 03-07-95, 09:07a"), std::string::npos);
  EXPECT_NE(b.Work("BLT2").find("TECH"), std::string::npos);
  EXPECT_EQ(b.Stdout(), "");
}

TEST(EndToEnd, ShellCharactersArePlainNames) {
  const std::string exportLog = "a b;c&$(x)|d.log";
  const std::string importLog = "in `touch y` 'q'.log";
  {
    // Missing: the message names the file, and nothing else appears.
    Board b;
    b.LinkProgram();
    b.WriteWork("TALLIER.CFG", e2e::ConfigText(exportLog, importLog));
    ASSERT_EQ(b.Run({"tallier.cfg"}).exitCode, 1);
    EXPECT_NE(b.Screen().Find("   Unable to locate A B;C&$(X)|D.LOG"), 0);
    EXPECT_EQ(b.WorkFiles(), (std::vector<std::string>{"BLT1", "BLT2", "TALLIER.CFG", "TALLIER.ERR", "tallier"}));
  }
  {
    // Present, under a configuration name that holds such characters too.
    Board b;
    b.LinkProgram();
    const std::string config = "my cfg;$(x).cfg";
    b.WriteWork(config, e2e::ConfigText(exportLog, importLog));
    b.WriteWork(exportLog, e2e::ExportLogText("03-06-95", "03-07-95"));
    b.WriteWork(importLog, e2e::ImportLogText("03-06-95", "03-07-95"));
    ASSERT_EQ(b.Run({".\\" + config}).exitCode, 0);
    EXPECT_EQ(b.WorkFiles(),
              (std::vector<std::string>{"BLT1", "BLT2", "BLT3", exportLog, importLog, config, "tallier"}));
  }
}

// A configuration that cannot be read (a process's memory file fails with
// EIO at offset 0) is a run-time error: the exit handler reports it.
TEST(EndToEnd, ReadFailureIsAnAbnormalExit) {
  Board b;
  b.LinkProgram();
  ASSERT_EQ(b.Run({"/proc/self/mem"}).exitCode, 100);
  ScreenDump d = b.Screen();
  const int row = d.Find("Abnormal Exit");
  ASSERT_NE(row, 0);
  EXPECT_EQ(d.Row(row + 1), "Error: 100");
  EXPECT_EQ(d.Row(row + 2), "Please make note of this error and report it!");
  EXPECT_EQ(b.Work("SWEEPLOG.ERR"), kFrame +
                                        "\r\n"
                                        "Termination Error: 03-07-95 - 09:07a\r\n"
                                        "Program Error: 100\r\n"
                                        "This information should be reported to author\r\n"
                                        "with as much detail as is possible...\r\n" +
                                        kFrame + "\r\n");
  EXPECT_FALSE(b.root.Exists("work/TALLIER.ERR"));
}

// The example board of examples/tallier, with logs made from its day
// templates as examples/run.sh makes them.
TEST(EndToEnd, ExampleBoard) {
  const std::string examples = CTV_SOURCE_DIR "/examples/tallier/";
  Board b;
  b.LinkProgram();
  b.root.MakeDir("work/mail");
  b.root.MakeDir("work/blt");
  const std::string config = e2e::ReadFileOrEmpty(examples + "TALLIER.CFG");
  ASSERT_NE(config, "");
  b.WriteWork("TALLIER.CFG", config);
  for (std::string direction : {"export", "import"}) {
    std::string log;
    for (const char* date : {"03-04-95", "03-05-95", "03-06-95", "03-07-95"}) {
      std::string day = e2e::ReadFileOrEmpty(examples + direction + "-day.tpl");
      ASSERT_NE(day, "");
      for (std::size_t at; (at = day.find("@DATE@")) != std::string::npos;) day.replace(at, 6, date);
      for (std::size_t at = 0; (at = day.find('\n', at)) != std::string::npos; at += 2) day.insert(at, "\r");
      log += day;
    }
    b.WriteWork("mail/" + direction + ".log", log);
  }
  ASSERT_EQ(b.Run({"TALLIER.CFG"}, b.Env({"DOS_DRIVE_C=" + b.work})).exitCode, 0);
  EXPECT_NE(b.Screen().Find("   All finished with BLT1, BLT2 and BLT3"), 0);
  EXPECT_NE(b.Work("blt/BLT2").find("DemoNet Network Mail Import Status: "), std::string::npos);
  EXPECT_NE(b.Work("blt/BLT3"), "");
}

// A configuration or a log that is a FIFO or a device is no file: the run
// stops as for a missing one, at once, and does not wait for a writer nor
// read a device without end.
TEST(EndToEnd, AFifoOrADeviceIsNoFile) {
  struct Case {
    const char* fifo;       // the board file made a FIFO, or nullptr
    const char* exportLog;  // configuration line 4
    const char* config;     // the command line's argument
    const char* shown;      // the text the screen shows
  } cases[] = {
      {"TALLIER.CFG", "xfer1.log", "tallier.cfg", "Syntax: TALLIER TALLIER.CFG"},
      {"xfer1.log", "xfer1.log", "tallier.cfg", "   Unable to locate XFER1.LOG"},
      {"xfer2.log", "xfer1.log", "tallier.cfg", "   Unable to locate XFER2.LOG"},
      {nullptr, "xfer1.log", "/dev/zero", "Syntax: TALLIER TALLIER.CFG"},
      {nullptr, "\\DEV\\ZERO", "tallier.cfg", "   Unable to locate \\DEV\\ZERO"},
      {nullptr, "/dev/null", "tallier.cfg", "   Unable to locate /DEV/NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fifo ? c.fifo : "") + " " + c.exportLog + " " + c.config);
    Board b;
    b.LinkProgram();
    b.WriteWork("TALLIER.CFG", e2e::ConfigText(c.exportLog, "xfer2.log"));
    b.WriteWork("xfer1.log", e2e::ExportLogText("03-06-95", "03-07-95"));
    b.WriteWork("xfer2.log", e2e::ImportLogText("03-06-95", "03-07-95"));
    if (c.fifo) {
      const std::string fifo = b.work + "/" + c.fifo;
      ASSERT_EQ(unlink(fifo.c_str()), 0);
      ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    }
    ChildEnd end = e2e::Run(b.Command({c.config}, b.Env(), false), 5000);
    ASSERT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_NE(b.Screen().Find(c.shown), 0);
  }
}

// Where the open file `name` of process `pid` stands (its furthest
// descriptor), -1 while it has none.
long long FilePosition(pid_t pid, const std::string& name) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  long long furthest = -1;  // the file is also open for its lock, never read there
  for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(e.path(), ignored).filename() != name) continue;
    std::string info = e2e::ReadFileOrEmpty("/proc/" + std::to_string(pid) + "/fdinfo/" + e.path().filename().string());
    if (info.rfind("pos:", 0) == 0) furthest = std::max(furthest, std::stoll(info.substr(4)));
  }
  return furthest;
}

// A break while the scan reads one endless line (a sparse log of a
// terabyte of zero bytes) ends the run at once with 255.
TEST(EndToEnd, BreakDuringAnEndlessLine) {
  Board b;
  b.LinkProgram();
  b.WriteWork("TALLIER.CFG", e2e::ConfigText("xfer1.log", "xfer2.log"));
  b.WriteWork("xfer2.log", e2e::ImportLogText("03-06-95", "03-07-95"));
  b.WriteWork("xfer1.log", "");
  const std::string log = b.work + "/xfer1.log";
  ASSERT_EQ(truncate(log.c_str(), 1LL << 40), 0);
  pid_t pid = e2e::Start(b.Command({"tallier.cfg"}, b.Env(), false));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (FilePosition(pid, "xfer1.log") < (1 << 20) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(FilePosition(pid, "xfer1.log"), 1 << 20) << "the scan never read far into the line";
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ChildEnd end = e2e::Wait(pid, 3000);
  ASSERT_FALSE(end.timedOut);
  EXPECT_EQ(end.exitCode, 255);
  const ScreenDump d = b.Screen();
  const int row = d.Find("Abnormal Exit");
  ASSERT_NE(row, 0);
  EXPECT_EQ(d.Row(row + 1), "User Termination");
}

// A break while the program waits for the command interpreter of a
// rollover: the program notices it at its next screen write.
TEST(EndToEnd, BreakEndsTheRunWithUserTermination) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    Board b;
    b.LinkProgram();
    e2e::WriteImportRolloverBoard(b);
    e2e::HeldInterpreter held(b);
    // On the real clock: the held run's rollover needs today's month.
    pid_t pid = e2e::Start(b.Command({"tallier.cfg"}, b.Env({"COMSPEC=" + held.comspec}), false));
    if (!held.WaitUntilHeld(10000)) {
      kill(pid, SIGKILL);
      e2e::Wait(pid);
      FAIL() << "the run never reached the archiving";
    }
    ASSERT_EQ(kill(pid, sig), 0);
    held.Release();
    ChildEnd end = e2e::Wait(pid);
    ASSERT_EQ(end.exitCode, 255);
    ScreenDump d = b.Screen();
    const int row = d.Find("Abnormal Exit");
    ASSERT_NE(row, 0);
    EXPECT_EQ(d.Row(row), "Abnormal Exit");
    EXPECT_EQ(d.Row(row + 1), "User Termination");
    EXPECT_EQ(d.Attr(1, row + 1) & 0x0F, 0x0C);
    EXPECT_EQ(d.Row(row + 2), kTopBorder);
    const std::string report = b.Work("SWEEPLOG.ERR");
    const std::string stamp = "Termination Error: " + e2e::DateText() + " - ";
    ASSERT_EQ(report.size(), 2 * 64 + stamp.size() + 8 + 18) << report;
    EXPECT_EQ(report.substr(0, 64 + stamp.size()), kFrame + "\r\n" + stamp);
    EXPECT_EQ(report.substr(64 + stamp.size() + 8), "User Termination\r\n" + kFrame + "\r\n");
    EXPECT_FALSE(b.root.Exists("work/TALLIER.ERR"));
  }
}

// A command interpreter that hangs in the archiving (a script that sleeps),
// deaf to the break keys or not, or one whose archiver a Ctrl-C made fail:
// the break ends the run at once, or after the grace time, with 255 and
// "User Termination", never with an archiving failure; the log is as it was.
TEST(EndToEnd, ABreakWhileTheInterpreterRuns) {
  struct Case {
    const char* what;
    std::string script;  // after "#!/bin/sh"; STARTED is the file it leaves first
    int sig;             // the break the test sends, 0: the script sends it itself
  } cases[] = {
      {"hangs, SIGTERM", ": > STARTED\nexec sleep 30\n", SIGTERM},
      {"hangs, Ctrl-C", ": > STARTED\nexec sleep 30\n", SIGINT},
      {"hangs, SIGHUP", ": > STARTED\nexec sleep 30\n", SIGHUP},
      {"hangs, Ctrl-\\", ": > STARTED\nexec sleep 30\n", SIGQUIT},
      {"hangs deaf to the break keys", "trap '' INT QUIT TERM HUP\n: > STARTED\nsleep 30\n", SIGINT},
      {"Ctrl-C reaches the archiver too", "kill -INT $PPID\nexit 130\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board b;
    b.LinkProgram();
    e2e::WriteImportRolloverBoard(b);
    const std::string log = b.Work("xfer2.log");
    const std::string started = b.root.Path("started");
    std::string script = c.script;
    if (std::size_t at = script.find("STARTED"); at != std::string::npos) script.replace(at, 7, "'" + started + "'");
    b.root.WriteFile("interpreter.sh", "#!/bin/sh\n" + script);
    const std::string comspec = b.root.Path("interpreter.sh");
    ASSERT_EQ(chmod(comspec.c_str(), 0755), 0);
    // On the real clock: the rollover needs today's month.
    pid_t pid = e2e::Start(b.Command({"tallier.cfg"}, b.Env({"COMSPEC=" + comspec}), false));
    if (c.sig != 0) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!b.root.Exists("started") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ASSERT_TRUE(b.root.Exists("started")) << "the run never reached the archiving";
      ASSERT_EQ(kill(pid, c.sig), 0);
    }
    ChildEnd end = e2e::Wait(pid, 6000);
    ASSERT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitCode, 255);
    ScreenDump d = b.Screen();
    const int row = d.Find("Abnormal Exit");
    ASSERT_NE(row, 0);
    EXPECT_EQ(d.Row(row + 1), "User Termination");
    EXPECT_NE(b.Work("SWEEPLOG.ERR").find("\r\nUser Termination\r\n"), std::string::npos);
    EXPECT_EQ(b.Work("TALLIER.ERR"), "");  // no "Unable to perform archive procedure on ..."
    EXPECT_EQ(b.Work("xfer2.log"), log);
  }
}

}  // namespace
}  // namespace ctv

namespace ctv {
namespace {

// A bulletin that cannot be written (a full disk) is an abnormal end with the
// write error's number, on the screen and in the exit report.
TEST(EndToEnd, FullDiskWhileABulletinIsWrittenEndsWith101) {
  e2e::Board b;
  const std::string full = b.root.MakeFullDevice("full");
  if (full.empty()) GTEST_SKIP() << platform::kNoFullDevice;
  b.LinkProgram();
  b.WriteWork("TALLIER.CFG", e2e::DosLines({"Test Board", "not used", "Rime", "xfer1.log", full, "xfer2.log", "BLT2",
                                            "BLT3", "ASCII", "BRIGHT"}));
  b.WriteWork("xfer1.log", e2e::ExportLogText("03-06-95", "03-07-95"));
  b.WriteWork("xfer2.log", e2e::ImportLogText("03-06-95", "03-07-95"));
  e2e::ChildEnd end = b.Run({"tallier.cfg"});
  EXPECT_EQ(end.exitCode, 101);
  e2e::ScreenDump d = b.Screen();
  const int row = d.Find("Abnormal Exit");
  ASSERT_NE(row, 0);
  EXPECT_EQ(d.Row(row + 1), "Error: 101");
  EXPECT_EQ(d.Row(row + 2), "Please make note of this error and report it!");
  EXPECT_EQ(b.Work("SWEEPLOG.ERR"), std::string(62, '*') +
                                        "\r\n"
                                        "Termination Error: 03-07-95 - 09:07a\r\n"
                                        "Program Error: 101\r\n"
                                        "This information should be reported to author\r\n"
                                        "with as much detail as is possible...\r\n" +
                                        std::string(62, '*') + "\r\n");
  EXPECT_EQ(b.Work("BLT2"), "");  // the import pass never ran
}

}  // namespace
}  // namespace ctv
