// Set-up and the syntax screen: the command line, the checks of the log
// and of the free space, the screen before the passes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/test_user.h"
#include "testing/trimlogs_support.h"

namespace ctv {
namespace {

using testing::Dos;
using testing::TrimRun;

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

std::string CentredBox(int row) {
  switch (row) {
    case 0:
      return Blanks(12) + "\xDA" + std::string(30, '\xC4') + "\xC2" + std::string(22, '\xC4') + "\xBF";
    case 1:
      return Blanks(12) + "\xB3 ConferenceTallyView TrimLogs \xB3 Hubrelay Version 1-B \xB3";
    case 2:
      return Blanks(12) + "\xC3" + std::string(30, '\xC4') + "\xC1" + std::string(22, '\xC4') + "\xB4";
    default:
      return Blanks(12) + "\xC0" + std::string(53, '\xC4') + "\xD9";
  }
}

TEST(TrimSyntaxScreen, NoArgument) {
  TrimRun run({});
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.Row(1), "");
  EXPECT_EQ(run.Row(2), Blanks(20) + "TrimLogs (Hubrelay) Program Load Error");
  EXPECT_EQ(run.Row(3), "");
  EXPECT_EQ(run.Row(4), Blanks(16) + "Syntax: TRIMLOGS [path]HUBRELAY.LOG");
  EXPECT_EQ(run.Row(5), "");
  EXPECT_EQ(run.Row(6), Blanks(17) + "Where HUBRELAY.LOG is your valid Hubrelay log");
  EXPECT_EQ(run.Row(7), "");
  EXPECT_EQ(run.Row(8), Blanks(14) + "Where path is optional full path to HUBRELAY.LOG if");
  EXPECT_EQ(run.Row(9), Blanks(27) + "not in current directory");
  EXPECT_EQ(run.Row(10), "");
  EXPECT_EQ(run.Row(11), Blanks(14) + "Errors written to TRIMLOGS.ERR in current directory");
  EXPECT_EQ(run.Row(12), "");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(run.Row(13 + i), CentredBox(i)) << i;
  EXPECT_EQ(run.Row(17), "");
  // The exit handler's line end after the box.
  EXPECT_EQ(run.program.screen.Row(), 17);
  EXPECT_TRUE(run.program.screen.CursorVisible());

  EXPECT_EQ(run.Colour(21, 2), 11);
  EXPECT_EQ(run.Colour(17, 4), 12);
  EXPECT_EQ(run.Colour(25, 4), 15);
  EXPECT_EQ(run.Colour(34, 4), 13);
  EXPECT_EQ(run.Colour(40, 4), 15);
  EXPECT_EQ(run.Colour(18, 6), 14);
  EXPECT_EQ(run.Colour(15, 11), 14);
  EXPECT_EQ(run.Colour(33, 11), 10);
  EXPECT_EQ(run.Colour(45, 11), 14);

  const std::string stars(63, '*');
  EXPECT_EQ(run.dir.ReadFile("TRIMLOGS.ERR"),
            testing::Dos({stars, "Command line error: 01-16-95 - 09:05a", "No command line option entered",
                          "Example: TRIMLOGS [path]logfile.ext", stars}));
}

TEST(TrimSyntaxScreen, LogThatCannotBeOpened) {
  struct Case {
    std::string arg;
    int column;
  };
  const Case cases[] = {
      {"nosuch.log", 22},                  // 40 - (27 + 10) div 2
      {std::string(56, 'a') + ".log", 1},  // 60 characters
      {"X:\\NOWHERE\\HUBRELAY.LOG", 15},   // a drive with no mapping: 40 - 50 div 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    TrimRun run({c.arg});
    EXPECT_EQ(run.Run(), 1);
    const std::string name = UpperCased(c.arg);
    const std::string line = Blanks(c.column - 1) + "File not found or invalid: " + name;
    EXPECT_EQ(run.Row(6), line.substr(0, 80));
    EXPECT_EQ(run.Row(7), line.size() > 80 ? line.substr(80) : "");  // a long name runs on
    EXPECT_EQ(run.Colour(c.column, 6), 12);
    EXPECT_EQ(run.Colour(c.column + 27, 6), 12);
    EXPECT_EQ(run.program.screen.At(c.column + 27, 6).attr & 0x80, 0x80);  // blinking
    EXPECT_EQ(run.Row(8), Blanks(17) + "Where HUBRELAY.LOG is your valid Hubrelay log");
    EXPECT_EQ(run.Row(10), Blanks(14) + "Where path is optional full path to HUBRELAY.LOG if");
    EXPECT_EQ(run.Row(11), Blanks(27) + "not in current directory");
    EXPECT_EQ(run.Row(13), Blanks(14) + "Errors written to TRIMLOGS.ERR in current directory");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(run.Row(15 + i), CentredBox(i)) << i;
    const std::string log = run.dir.ReadFile("TRIMLOGS.ERR");
    EXPECT_NE(log.find("\r\nCommand Line: TRIMLOGS " + name + "\r\nFile not found: " + name +
                       "\r\nIs this a valid [path]log file?\r\n"),
              std::string::npos);
  }
}

TEST(TrimSyntaxScreen, DirectoryIsNoLog) {
  TrimRun run({"logdir"});
  run.dir.MakeDir("LOGDIR");
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.Row(6).substr(run.Row(6).find('F')), "File not found or invalid: LOGDIR");
}

// Stops through Terminate before anything is read: the log as it was, no
// TempLog.
void ExpectStopInSetUp(TrimRun& run, const std::string& message) {
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.program.state.FailureMessage.str(), message);
  EXPECT_FALSE(run.dir.Exists("LOG.$$$"));
  const int row = run.FindRow("   " + message);
  ASSERT_GT(row, 0);
  EXPECT_EQ(run.Colour(4, row), 10);
  EXPECT_EQ(run.Row(row + 1), "   Program Terminated!");
}

TEST(TrimSetUp, EmptyLog) {
  TrimRun run({"HUBRELAY.LOG"});
  run.dir.WriteFile("HUBRELAY.LOG", "");
  ExpectStopInSetUp(run, "Could Not get log file size");
  EXPECT_EQ(run.dir.ReadFile("HUBRELAY.LOG"), "");
}

TEST(TrimSetUp, DeviceOrFifoIsNoLog) {
  {
    TrimRun run({"/dev/null"});
    ExpectStopInSetUp(run, "Could Not get log file size");
  }
  {
    TrimRun run({"PIPE.LOG"});
    ASSERT_EQ(mkfifo(run.dir.Path("PIPE.LOG").c_str(), 0600), 0);
    ExpectStopInSetUp(run, "Could Not get log file size");  // and does not wait for a writer
  }
}

TEST(TrimSetUp, FreeSpaceEqualToTheSizePasses) {
  const std::string log = testing::ExampleLog();
  const int64_t size = static_cast<int64_t>(log.size());
  {
    TrimRun run({"HUBRELAY.LOG"});
    run.dir.WriteFile("HUBRELAY.LOG", log);
    run.program.host.freeSpace[run.dir.path()] = size;
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.dir.ReadFile("HUBRELAY.LOG"), testing::ExampleTrimmed());
  }
  {
    TrimRun run({"HUBRELAY.LOG"});
    run.dir.WriteFile("HUBRELAY.LOG", log);
    run.program.host.freeSpace[run.dir.path()] = size - 1;
    ExpectStopInSetUp(run, "No 221 free Hard drive space for HUBRELAY.LOG");
    EXPECT_EQ(run.dir.ReadFile("HUBRELAY.LOG"), log);
  }
  {
    TrimRun run({"HUBRELAY.LOG"});
    run.dir.WriteFile("HUBRELAY.LOG", log);
    run.program.host.freeSpace[run.dir.path()] = -1;  // a file system that cannot be asked
    ExpectStopInSetUp(run, "No 221 free Hard drive space for HUBRELAY.LOG");
  }
}

// A log of 100,000,000 bytes or more: the test uses its whole size, and
// the message shows it.
TEST(TrimSetUp, SizeOfAHugeLog) {
  struct Case {
    off_t size;
    int64_t free;
    std::string message;  // empty: the free-space test passes
  };
  const Case cases[] = {
      {123456789, 123456788, "No 123456789 free Hard drive space for BIG.LOG"},
      {209744090, 20974409, "No 209744090 free Hard drive space for BIG.LOG"},  // a tenth is not enough
      {3000000000, 2999999999, "No 3000000000 free Hard drive space for BIG.LOG"},
      {123456789, 123456789, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TrimRun run({"big.log"});
    run.dir.WriteFile("BIG.LOG", "");
    ASSERT_EQ(truncate(run.dir.Path("BIG.LOG").c_str(), c.size), 0);
    run.program.host.freeSpace[run.dir.path()] = c.free;
    if (c.message.empty()) {
      EXPECT_EQ(run.Run([&] { TrimSetUp(run.t); }), 0);
    } else {
      ExpectStopInSetUp(run, c.message);
    }
    EXPECT_EQ(run.t.StartSizeText.str(), std::to_string(c.size));
  }
}

// Where TempLog goes and which drive's free space is asked.
TEST(TrimSetUp, TempLogInTheLogsDirectory) {
  struct Case {
    std::string arg;
    std::string logDir;   // created, holding the log
    std::string tempLog;  // expected, relative to the test directory
    int drive;
  };
  const Case cases[] = {
      {"hubrelay.log", "", "LOG.$$$", 0},
      {"logs\\hubrelay.log", "logs", "logs/LOG.$$$", 0},
      {"c:\\bbs\\hubrelay.log", "c/bbs", "c/bbs/LOG.$$$", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    TrimRun run({c.arg, "extra"});
    run.program.host.env["DOS_DRIVE_C"] = run.dir.Path("c");
    if (!c.logDir.empty()) run.dir.MakeDir(c.logDir);
    run.dir.WriteFile(c.logDir.empty() ? "hubrelay.log" : c.logDir + "/hubrelay.log", testing::ExampleLog());
    bool tempLogThere = false;
    EXPECT_EQ(run.Run([&] {
      TrimSetUp(run.t);
      tempLogThere = run.dir.Exists(c.tempLog);
    }),
              0);
    EXPECT_TRUE(tempLogThere);
    EXPECT_EQ(run.t.TrimDrive, c.drive);
    EXPECT_EQ(run.t.TrimLogName.str(), UpperCased(c.arg));
  }
}

TEST(TrimSetUp, FreeSpaceOfTheLogsDrive) {
  TrimRun run({"C:\\BBS\\HUBRELAY.LOG"});
  run.program.host.env["DOS_DRIVE_C"] = run.dir.Path("c");
  run.dir.MakeDir("c/BBS");
  run.dir.WriteFile("c/BBS/HUBRELAY.LOG", testing::ExampleLog());
  run.program.host.freeSpace[run.dir.Path("c/BBS")] = 220;
  ExpectStopInSetUp(run, "No 221 free Hard drive space for C:\\BBS\\HUBRELAY.LOG");
}

// A log named by an absolute path without a drive letter lies on the file
// system of its directory, not on that of the current directory.
TEST(TrimSetUp, FreeSpaceOfAnAbsolutePathWithoutDrive) {
  platform::TestDir elsewhere;
  elsewhere.WriteFile("HUBRELAY.LOG", testing::ExampleLog());
  TrimRun run({elsewhere.Path("HUBRELAY.LOG")});
  run.program.host.freeSpace[elsewhere.path()] = 220;
  ExpectStopInSetUp(run, "No 221 free Hard drive space for " + UpperCased(elsewhere.Path("HUBRELAY.LOG")));
  EXPECT_EQ(elsewhere.ReadFile("HUBRELAY.LOG"), testing::ExampleLog());
  EXPECT_FALSE(elsewhere.Exists("LOG.$$$"));
}

TEST(TrimSetUp, LogNamedLikeTheTemporaryFile) {
  TrimRun run({"log.$$$"});
  run.dir.WriteFile("LOG.$$$", testing::ExampleLog());
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.program.state.FailureMessage.str(), "Could not open temporary log file");
  EXPECT_EQ(run.dir.ReadFile("LOG.$$$"), testing::ExampleLog());
}

// Anything but a regular file at LOG.$$$ (a planted link above all) is
// refused before anything is read or written: never followed, never
// replaced.
TEST(TrimSetUp, TempLogThatIsNoRegularFile) {
  enum Kind { kLinkToAFile, kDanglingLink, kDirectory, kFifo };
  for (Kind kind : {kLinkToAFile, kDanglingLink, kDirectory, kFifo}) {
    SCOPED_TRACE(kind);
    TrimRun run({"HUBRELAY.LOG"});
    platform::TestDir elsewhere;
    elsewhere.WriteFile("passwd", "root:x:0:0\n");
    run.dir.WriteFile("HUBRELAY.LOG", testing::ExampleLog());
    const std::string temp = run.dir.Path("LOG.$$$");
    switch (kind) {
      case kLinkToAFile:
        ASSERT_EQ(symlink(elsewhere.Path("passwd").c_str(), temp.c_str()), 0);
        break;
      case kDanglingLink:
        ASSERT_EQ(symlink(elsewhere.Path("new").c_str(), temp.c_str()), 0);
        break;
      case kDirectory:
        run.dir.MakeDir("LOG.$$$");
        break;
      case kFifo:
        ASSERT_EQ(mkfifo(temp.c_str(), 0600), 0);
        break;
    }
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.program.state.FailureMessage.str(), "LOG.$$$ is not a regular file: remove it to trim HUBRELAY.LOG");
    EXPECT_EQ(run.dir.ReadFile("HUBRELAY.LOG"), testing::ExampleLog());
    EXPECT_EQ(elsewhere.ReadFile("passwd"), "root:x:0:0\n");
    EXPECT_FALSE(elsewhere.Exists("new"));
    EXPECT_TRUE(run.dir.Exists("LOG.$$$"));
    EXPECT_EQ(platform::KindAt(platform::RealFiles(), temp), platform::NameKind::kOther);
    EXPECT_NE(run.dir.ReadFile("TRIMLOGS.ERR").find("\r\nHUBRELAY.LOG was not altered in any way\r\n"),
              std::string::npos);
  }
}

// An earlier run cut short while it wrote the log back (in place, as
// earlier versions did) left the whole trimmed log in LOG.$$$ and the log
// cut, maybe with the relay's next runs added since. The run stops before
// anything else is checked, with both files as they are, and its error
// log entry does not claim that the log is unchanged.
// A log that is a link of another user in a shared directory (sticky,
// world-writable) is not trimmed: the new log would replace the link's
// target.
TEST(TrimSetUp, LinkOfAnotherUserInASharedDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  TrimRun run({"SHARED\\HUBRELAY.LOG"});
  const std::string target = run.dir.WriteFile("victim", testing::ExampleLog());
  const std::string shared = run.dir.MakeDir("SHARED");
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string link = run.dir.Path("SHARED/HUBRELAY.LOG");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.program.state.FailureMessage.str(),
            "SHARED\\HUBRELAY.LOG, log is a link of another user in a shared directory");
  EXPECT_EQ(run.dir.ReadFile("victim"), testing::ExampleLog());
  EXPECT_FALSE(run.dir.Exists("LOG.$$$"));
  EXPECT_FALSE(run.dir.Exists("SHARED/LOG.$$$"));
}

// LOG.$$$ cannot be made in a read-only log directory: the run stops before
// any work, and the entry says where and why.
TEST(TrimSetUp, ReadOnlyLogDirectoryIsNamedWithTheReason) {
  TrimRun run({"SUB\\HUBRELAY.LOG"});
  const std::string sub = run.dir.MakeDir("SUB");
  const std::string log = run.dir.WriteFile("SUB/HUBRELAY.LOG", testing::ExampleLog());
  ASSERT_TRUE(platform::GiveToTheUnprivileged(log.c_str()));
  ASSERT_EQ(chmod(run.dir.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(sub.c_str(), 0555), 0);
  const int code = platform::RunUnprivileged([&] { return run.Run(); });
  ASSERT_EQ(chmod(sub.c_str(), 0755), 0);
  if (code == 125) GTEST_SKIP() << "cannot change to another user here";
  EXPECT_EQ(code, 1);
  const std::string entry = run.dir.ReadFile("TRIMLOGS.ERR");
  EXPECT_NE(entry.find("Unable to create LOG.$$$ in " + sub + ": Permission denied: 01-16-95 - 09:05a\r\n"),
            std::string::npos)
      << entry;
  EXPECT_EQ(run.dir.ReadFile("SUB/HUBRELAY.LOG"), testing::ExampleLog());
  EXPECT_FALSE(run.dir.Exists("SUB/LOG.$$$"));
}

TEST(TrimSetUp, UnfinishedRewriteIsNeverReplaced) {
  const std::string whole = testing::ExampleTrimmed();
  const std::string added = Dos({"01-16-95 (10:00) IMPORT Hub mail", "      4 imported in GENERAL."});
  struct Case {
    const char* name;
    std::string log;
    int64_t free;
  };
  const Case cases[] = {
      {"cut after 300 bytes", whole.substr(0, 300), 2000000000},
      {"emptied", "", 2000000000},
      {"cut, then a run added", whole.substr(0, 300) + added, 2000000000},
      {"cut inside a line, then a run added", whole.substr(0, 77) + added, 2000000000},
      {"emptied, then a run added", added, 2000000000},
      {"cut, on a disk still full", whole.substr(0, 300), 0},
      {"cut inside today's lines, then a run added", whole.substr(0, 420) + added, 2000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrimRun run({"HUBRELAY.LOG"});
    run.dir.WriteFile("HUBRELAY.LOG", c.log);
    run.dir.WriteFile("LOG.$$$", whole);
    run.program.host.freeSpace[run.dir.path()] = c.free;
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.program.state.FailureMessage.str(), "LOG.$$$ holds the unfinished rewrite of HUBRELAY.LOG");
    EXPECT_EQ(run.dir.ReadFile("HUBRELAY.LOG"), c.log);
    EXPECT_EQ(run.dir.ReadFile("LOG.$$$"), whole);
    const std::string entry = run.dir.ReadFile("TRIMLOGS.ERR");
    EXPECT_EQ(entry.find("was not altered"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\r\nHUBRELAY.LOG left as found; LOG.$$$ may hold lines it lacks\r\n"), std::string::npos)
        << entry;
  }
}

// Any other LOG.$$$ is replaced: one that the log begins with (only its
// delete was missed, or the relay added to the log since), one cut short
// before its summary was whole, or one whose lines of today the log holds
// (a run that stopped before its rename).
TEST(TrimSetUp, OtherTempLogIsReplaced) {
  const std::string leftovers[] = {
      testing::ExampleLog(), testing::ExampleLog().substr(0, 100) + "x", testing::ExampleLog().substr(0, 150), "",
      testing::ExampleTrimmed().substr(0, 320),  // cut inside a line
      // whole, or cut short in today's lines, beside the whole log
      testing::ExampleTrimmed(), testing::ExampleTrimmed().substr(0, 380), testing::ExampleTrimmed().substr(0, 440),
      testing::ExampleTrimmed().substr(0, 429), std::string(63, '*') + "\r\n01-14-95 (09:05) HUB"};
  for (const std::string& leftover : leftovers) {
    TrimRun run({"HUBRELAY.LOG"});
    run.dir.WriteFile("HUBRELAY.LOG", testing::ExampleLog());
    run.dir.WriteFile("LOG.$$$", leftover);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.dir.ReadFile("HUBRELAY.LOG"), testing::ExampleTrimmed());
    EXPECT_FALSE(run.dir.Exists("LOG.$$$"));
  }
}

// The "Working!" line with the bar above the box's top tee, and the box.
TEST(TrimSetUp, WorkingLineAndTitleBox) {
  TrimRun run({"HUBRELAY.LOG"});
  run.dir.WriteFile("HUBRELAY.LOG", testing::ExampleLog());
  EXPECT_EQ(run.Run([&] { TrimSetUp(run.t); }), 0);
  // Started on row 25: five rows written there, scrolling up; then the
  // exit handler's line end scrolls once more.
  EXPECT_EQ(run.StatusRow(), 21);
  EXPECT_EQ(run.Row(20), "     Working! Please Wait!     \xB3");
  EXPECT_EQ(run.Colour(6, 20), 15);
  EXPECT_EQ(run.Colour(32, 20), 10);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(run.Row(21 + i), CentredBox(i).substr(12)) << i;
  EXPECT_EQ(run.Row(21)[31], '\xC2');
}

}  // namespace
}  // namespace ctv
