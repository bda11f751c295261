// The log trimmer's error log entries, exit report, stop and title box, as
// the shared failure layer writes them with its profile and hooks.
#include "trimlogs/profile.h"

#include <gtest/gtest.h>

#include <string>

#include "common/failure.h"
#include "common/one_run.h"
#include "platform/run_error.h"
#include "platform/run_lock.h"
#include "testing/test_dir.h"
#include "testing/test_program.h"
#include "trimlogs/trimmer.h"

namespace ctv {
namespace {

// Runs the common console, error log, stop, exit and lock code for the log trimmer and compares
// exact screen cells and file bytes. The tests build a TestProgram with the trimmer's profile
// first and then a TrimLogs on its state, so that the calls under test find the trimmer through
// that state. No log is trimmed: arguments, TrimLogName and StatusRow are set by hand where a test
// needs them. The failure tests read the outcome back from TRIMLOGS.ERR in their own directory,
// where lines of 63 stars frame the entries.
const std::string kFrame63(63, '*');

TEST(Console, TrimmerTitleBoxCentred) {
  TestProgram tp(kTrimLogsProfile);
  TrimLogs t(tp.state);
  tp.console.GotoXY(1, 1);
  tp.console.DrawTitleBox(true);
  const std::string indent(12, ' ');
  EXPECT_EQ(tp.Row(1), indent + "\xDA" + std::string(30, '\xC4') + "\xC2" + std::string(22, '\xC4') + "\xBF");
  EXPECT_EQ(tp.Row(2), indent + "\xB3 ConferenceTallyView TrimLogs \xB3 Hubrelay Version 1-B \xB3");
  EXPECT_EQ(tp.Row(4), indent + "\xC0" + std::string(53, '\xC4') + "\xD9");
  // The box is 1 + 30 + 1 + 22 + 1 = 55 columns wide behind 12 blanks: it starts in column 13, its
  // divider stands in column 44 and its right edge in column 67.
  EXPECT_EQ(tp.screen.At(44, 1).ch, 0xC2);
  EXPECT_EQ(tp.screen.At(67, 4).ch, 0xD9);
  EXPECT_EQ(tp.ForegroundAt(35, 2), 15);  // "TrimLogs"
  EXPECT_EQ(tp.screen.Attribute() & 0x0F, 10);
}

TEST(ErrorLog, TrimmerEntries) {
  platform::TestDir dir(/*enter=*/true);
  dir.WriteFile("hubrelay.log", "x\r\n");
  TestProgram tp(kTrimLogsProfile);
  TrimLogs t(tp.state);
  // With no arguments set, the entry is to show the usage example instead of a command line.
  AppendErrorEntry(tp.state, "Command line error");
  tp.state.args = {"hubrelay.log"};
  t.TrimLogName = "HUBRELAY.LOG";
  AppendErrorEntry(tp.state, "Could not open temporary log file");
  tp.state.args = {"nosuch.log"};
  // Arguments with an empty TrimLogName, for a file that does not exist: this entry must say that
  // the file was not found, not that it was left unaltered.
  t.TrimLogName.Clear();
  AppendErrorEntry(tp.state, "Could not open temporary log file");
  // Three entries make four frame lines, not six: an entry's closing frame also opens the next
  // one. The names appear in capitals although the arguments were given in small letters.
  EXPECT_EQ(dir.ReadFile("TRIMLOGS.ERR"), kFrame63 +
                                              "\r\n"
                                              "Command line error: 03-07-95 - 09:07a\r\n"
                                              "No command line option entered\r\n"
                                              "Example: TRIMLOGS [path]logfile.ext\r\n" +
                                              kFrame63 +
                                              "\r\n"
                                              "Could not open temporary log file: 03-07-95 - 09:07a\r\n"
                                              "Command Line: TRIMLOGS HUBRELAY.LOG\r\n"
                                              "HUBRELAY.LOG was not altered in any way\r\n" +
                                              kFrame63 +
                                              "\r\n"
                                              "Could not open temporary log file: 03-07-95 - 09:07a\r\n"
                                              "Command Line: TRIMLOGS NOSUCH.LOG\r\n"
                                              "File not found: NOSUCH.LOG\r\n"
                                              "Is this a valid [path]log file?\r\n" +
                                              kFrame63 + "\r\n");
}

TEST(Terminate, TrimmerDiscardsTempLogAfterTheEntry) {
  platform::TestDir dir(/*enter=*/true);
  TestProgram tp(kTrimLogsProfile, {"x.log"});
  TrimLogs t(tp.state);
  tp.state.StatusRow = 10;
  bool logWritten = false;
  // The hook looks for the error log at the moment it is called, which proves the order: entry
  // first, discard second. As logWritten starts out false, a hook that is never called fails the
  // test too.
  tp.state.discardAtStop = [&] { logWritten = dir.Exists("TRIMLOGS.ERR"); };
  EXPECT_THROW(Terminate(tp.state, "Could Not get log file size"), RunError);
  EXPECT_TRUE(logWritten);
  // Column 4 is the first letter of the message, which stands on StatusRow behind three blanks.
  EXPECT_EQ(tp.ForegroundAt(4, 10), 10);
  EXPECT_EQ(tp.screen.At(1, 12).ch, 0xDA);  // the box from StatusRow + 2
}

TEST(ExitHandler, UserBreak) {
  platform::TestDir dir(/*enter=*/true);
  TestProgram tp(kTrimLogsProfile);
  TrimLogs t(tp.state);
  tp.state.StatusRow = 5;
  // The code passed in comes back unchanged, so a caller can end the process with it.
  EXPECT_EQ(ExitHandler(tp.state, 255), 255);
  // StatusRow + 1, while a message from Terminate goes on StatusRow itself.
  EXPECT_EQ(tp.Row(6), "User Termination");
  EXPECT_EQ(dir.ReadFile("TRIMLOGS.ERR"),
            kFrame63 + "\r\nTermination Error: 03-07-95 - 09:07a\r\nUser Termination\r\n" + kFrame63 + "\r\n");
}

// The wait in vain ends the run through the orderly stop: the entry names
// the file waited for and the time, and the log is as it was.
TEST(LockRunFiles, AWaitInVainStopsTheRun) {
  struct Case {
    const char* setting;
    const char* message;
  } cases[] = {
      {"0", "Waited 0 seconds for C:\\MAIL\\HUBRELAY.LOG, in use by another run"},
      {"1", "Waited 1 second for C:\\MAIL\\HUBRELAY.LOG, in use by another run"},
  };
  // Each round has its own directory, lock and program, so TRIMLOGS.ERR holds just that round's
  // entry. The two settings also check the wording, "0 seconds" against "1 second".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    platform::TestDir dir(/*enter=*/true);
    const std::string other = dir.WriteFile("OTHER.LOG", "");
    const std::string log = dir.WriteFile("HUBRELAY.LOG", "x\r\n");
    platform::RunLock otherRun(platform::RealFiles());
    // -1 means that every file was locked. This lock lasts to the end of the round, so the wait
    // below cannot succeed.
    ASSERT_EQ(otherRun.Acquire({log}, 0), -1);
    TestProgram tp(kTrimLogsProfile, {"HUBRELAY.LOG"});
    TrimLogs t(tp.state);
    tp.host.env["CTV_LOCK_WAIT"] = c.setting;
    t.TrimLogName = "HUBRELAY.LOG";
    tp.state.StatusRow = 10;
    // Stays 0 if LockRunFiles returns without throwing, and the check for 1 then fails.
    int code = 0;
    try {
      // Each pair is the real path to lock and the name to show in messages. OTHER.LOG is free and
      // only the second file is taken, so the message must name the file that was in the way, not
      // the first in the list.
      LockRunFiles(tp.state, {{other, "C:\\MAIL\\OTHER.LOG"}, {log, "C:\\MAIL\\HUBRELAY.LOG"}});
    } catch (const RunError& e) {
      code = e.number();
    }
    EXPECT_EQ(code, 1);
    // No lock may be left behind, not even one on the free OTHER.LOG.
    EXPECT_EQ(tp.state.runLock.Count(), 0u);
    EXPECT_EQ(tp.Row(10), std::string("   ") + c.message);
    EXPECT_EQ(dir.ReadFile("TRIMLOGS.ERR"), kFrame63 + "\r\n" + c.message +
                                                ": 03-07-95 - 09:07a\r\n"
                                                "Command Line: TRIMLOGS HUBRELAY.LOG\r\n"
                                                "HUBRELAY.LOG was not altered in any way\r\n" +
                                                kFrame63 + "\r\n");
    EXPECT_EQ(dir.ReadFile("HUBRELAY.LOG"), "x\r\n");
  }
}

}  // namespace
}  // namespace ctv
