// The bulletin generator's error log entries, exit report, stop and title
// box, as the shared failure layer writes them with its profile and hooks.
#include "tallier/profile.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/failure.h"
#include "platform/run_error.h"
#include "tallier/tallier.h"
#include "testing/echo_pipe.h"
#include "testing/test_dir.h"
#include "testing/test_program.h"

namespace ctv {
namespace {

const std::string kFrame62(62, '*');

TEST(Console, MonochromeSetsNoColour) {
  TestProgram tp(kTallierProfile);
  Tallier t(tp.state);
  // The display is set to monochrome before anything is drawn, because the attributes are read
  // back from the cells as they were written.
  tp.console.DetectDisplay(true);
  EXPECT_FALSE(tp.console.ColourDisplay());
  tp.console.GotoXY(1, 1);
  tp.console.DrawTitleBox();
  tp.console.WriteColoured(140, "Blink");
  // The box fills rows 1 to 4 and columns 1 to 50. Each of those cells must hold 0x07, light grey
  // on black, where a colour display gets foregrounds such as 10, 14 and 6.
  for (int row = 1; row <= 4; ++row)
    for (int col = 1; col <= 50; ++col) EXPECT_EQ(tp.screen.At(col, row).attr, 0x07);
}

TEST(Console, TallierTitleBox) {
  TestProgram tp(kTallierProfile);
  Tallier t(tp.state);
  tp.console.GotoXY(1, 1);
  tp.console.DrawTitleBox();
  // The box is 50 columns wide: 1 + 23 + 1 + 24 + 1. The divider therefore stands in column 25,
  // and the plain bottom rule needs 48 dashes between its corners. The bytes are code page 437
  // line characters.
  EXPECT_EQ(tp.Row(1), "\xDA" + std::string(23, '\xC4') + "\xC2" + std::string(24, '\xC4') + "\xBF");
  EXPECT_EQ(tp.Row(2), "\xB3  ConferenceTallyView  \xB3  Hubrelay Version 4-B  \xB3");
  EXPECT_EQ(tp.Row(3), "\xC3" + std::string(23, '\xC4') + "\xC1" + std::string(24, '\xC4') + "\xB4");
  EXPECT_EQ(tp.Row(4), "\xC0" + std::string(48, '\xC4') + "\xD9");
  EXPECT_EQ(tp.screen.At(25, 1).ch, 0xC2);
  EXPECT_EQ(tp.screen.At(25, 3).ch, 0xC1);
  EXPECT_EQ(tp.ForegroundAt(1, 2), 10);
  // The bar takes column 1 and two blanks follow, so column 4 holds the first letter of the name.
  EXPECT_EQ(tp.ForegroundAt(4, 2), 14);  // " ConferenceTallyView" from column 3
  EXPECT_EQ(tp.ForegroundAt(28, 2), 6);  // "Hubrelay Version 4-B" from column 28
  EXPECT_EQ(tp.ForegroundAt(50, 2), 10);
  EXPECT_EQ(tp.console.WhereY(), 4);
  // The cursor stays just past the bottom right corner, with no line end after the box, so a
  // caller that wants a new line must write it.
  EXPECT_EQ(tp.console.WhereX(), 51);
  // The mask keeps the foreground bits of the attribute: text written after the box comes out
  // white (15) unless a colour is set.
  EXPECT_EQ(tp.screen.Attribute() & 0x0F, 15);
}

TEST(ErrorLog, TallierEntriesAreFramedOnce) {
  platform::TestDir dir(/*enter=*/true);
  dir.WriteFile("TALLIER.CFG", "x\r\n");
  TestProgram tp(kTallierProfile, {"tallier.cfg"});
  Tallier t(tp.state);
  // No network name is set yet, so this entry must carry the "Network Name Unknown!" line in its
  // place.
  AppendErrorEntry(tp.state, "Unable to locate C:\\MAIL\\EXPORT.LOG");
  t.config.NetworkName = "Rime";
  // The argument now names a file that does not exist, which changes the last line of the entry
  // from the advice on contents to "File not found".
  tp.state.args = {"nosuch.cfg"};
  AppendErrorEntry(tp.state, "Unable to locate C:\\MAIL\\EXPORT.LOG");
  // Two entries share three frame lines: the first call writes an opening and a closing frame, the
  // second adds just its closing one, because the frame already at the end of the file serves as
  // its opening. The arguments were given in lower case and are logged in upper case.
  EXPECT_EQ(dir.ReadFile("TALLIER.ERR"), kFrame62 +
                                             "\r\n"
                                             "Error on: 03-07-95 - 09:07a\r\n"
                                             "Network Name Unknown!\r\n"
                                             "Unable to locate C:\\MAIL\\EXPORT.LOG\r\n"
                                             "Command Line: TALLIER TALLIER.CFG\r\n"
                                             "Vital! Check contents of TALLIER.CFG for valid entries!\r\n" +
                                             kFrame62 +
                                             "\r\n"
                                             "Error on: 03-07-95 - 09:07a\r\n"
                                             "Rime\r\n"
                                             "Unable to locate C:\\MAIL\\EXPORT.LOG\r\n"
                                             "Command Line: TALLIER NOSUCH.CFG\r\n"
                                             "File not found: NOSUCH.CFG! Is this a valid configuration file?\r\n" +
                                             kFrame62 + "\r\n");
}

// A reason line follows the message in the next entry only.
TEST(ErrorLog, ADetailLineFollowsTheMessageOnce) {
  platform::TestDir dir(/*enter=*/true);
  dir.WriteFile("TALLIER.CFG", "x\r\n");
  TestProgram tp(kTallierProfile, {"tallier.cfg"});
  Tallier t(tp.state);
  t.config.NetworkName = "Rime";
  // The detail is set once for two identical calls. The first call has to use it up, or the second
  // entry would repeat a reason that belongs to an earlier failure.
  t.FailureDetail = "TL030795.ZIP is not a zip archive";
  AppendErrorEntry(tp.state, "Unable to perform archive procedure on C:\\MAIL\\EXPORT.LOG");
  AppendErrorEntry(tp.state, "Unable to perform archive procedure on C:\\MAIL\\EXPORT.LOG");
  // The entry is split where the detail line goes, between the message and the command line, so
  // that both expected entries can be built from the same two parts.
  const std::string entry =
      "Error on: 03-07-95 - 09:07a\r\n"
      "Rime\r\n"
      "Unable to perform archive procedure on C:\\MAIL\\EXPORT.LOG\r\n";
  const std::string diagnosis =
      "Command Line: TALLIER TALLIER.CFG\r\n"
      "Vital! Check contents of TALLIER.CFG for valid entries!\r\n";
  EXPECT_EQ(dir.ReadFile("TALLIER.ERR"), kFrame62 + "\r\n" + entry + "TL030795.ZIP is not a zip archive\r\n" +
                                             diagnosis + kFrame62 + "\r\n" + entry + diagnosis + kFrame62 + "\r\n");
}

TEST(ErrorLog, TallierLogGoesToProgramDir) {
  platform::TestDir dir(/*enter=*/true);
  // The directory is made in lower case and named in upper case below, so the log reaches it only
  // if the DOS path is matched without regard to case.
  dir.MakeDir("prog");
  TestProgram tp(kTallierProfile);
  Tallier t(tp.state);
  t.ProgramDir = "PROG\\";
  AppendErrorEntry(tp.state, "Command line/configuration option error");
  EXPECT_FALSE(dir.Exists("TALLIER.ERR"));
  // With an empty argument list the entry ends in a usage example instead of a command line and a
  // remark on the file.
  EXPECT_NE(dir.ReadFile("prog/TALLIER.ERR").find("No configuration file used, example: TALLIER TALLIER.CFG\r\n"),
            std::string::npos);
}

TEST(ErrorLog, EntriesAreEchoedToStandardError) {
  platform::TestDir dir(/*enter=*/true);
  EchoPipe err;
  TestProgram tp(kTallierProfile);
  Tallier t(tp.state);
  tp.state.echo = err.Echo();
  AppendErrorEntry(tp.state, "Unable to locate C:\\XFER1.LOG");
  // The echo differs from the file in two ways: its lines end in a bare line feed, and it lacks
  // the opening frame even though this is the first entry of a new log.
  EXPECT_EQ(err.Read(),
            "Error on: 03-07-95 - 09:07a\nNetwork Name Unknown!\nUnable to locate C:\\XFER1.LOG\n"
            "No configuration file used, example: TALLIER TALLIER.CFG\n" +
                kFrame62 + "\n");
  // The exit report goes through the same echo. The next read expects the report alone, as the
  // read above has already drained the entry.
  EXPECT_EQ(ExitHandler(tp.state, 101), 101);
  EXPECT_EQ(err.Read(),
            "Termination Error: 03-07-95 - 09:07a\nProgram Error: 101\n"
            "This information should be reported to author\nwith as much detail as is possible...\n" +
                kFrame62 + "\n");

  // Standard error that is the screen's terminal gets no entries.
  TestProgram quiet(kTallierProfile);
  Tallier quietRun(quiet.state);
  quiet.state.echo = err.Echo(/*showsScreen=*/true);
  AppendErrorEntry(quiet.state, "Unable to locate C:\\XFER1.LOG");
  // The log could be written here, so even a flush must bring nothing out; the next test covers
  // the case where it does.
  quiet.state.echo.Flush();
  EXPECT_EQ(err.Read(), "");
}

// An error log that cannot be written loses nothing: the message stays on
// the screen, the run ends as it would have, and the entry and the reason
// reach standard error (after the final screen when that is the screen).
TEST(ErrorLog, AnUnwritableLogStillReachesScreenAndStandardError) {
  // This is the entry in its echoed form, with bare line feeds and a closing frame but no opening
  // one.
  const std::string entry =
      "Error on: 03-07-95 - 09:07a\nNetwork Name Unknown!\nUnable to locate C:\\XFER1.LOG\n"
      "No configuration file used, example: TALLIER TALLIER.CFG\n" +
      kFrame62 + "\n";
  const struct {
    const char* programDir;  // "": the current directory
    bool showsScreen;
    // The order depends on showsScreen: when false, the entry comes first and then the reason the
    // log could not be written; when true, the reason comes first and the entry last.
    std::string echoed;
  } cases[] = {
      {"", false, entry + "tallier: could not write the error log TALLIER.ERR: run-time error 5\n"},
      {"", true, "tallier: could not write the error log TALLIER.ERR: run-time error 5\n" + entry},
      {"C:\\BBS\\", false,
       entry +
           "tallier: could not write the error log C:\\BBS\\TALLIER.ERR: Drive C: has no mapping, set DOS_DRIVE_C\n"},
  };
  for (const auto& c : cases) {
    platform::TestDir dir(/*enter=*/true);
    // A directory with the log's name makes opening the log fail with error 5. The last case fails
    // earlier, since drive C: has no host directory, and so gives a text instead of a number.
    dir.MakeDir("TALLIER.ERR");
    EchoPipe err;
    TestProgram tp(kTallierProfile);
    Tallier t(tp.state);
    tp.state.echo = err.Echo(c.showsScreen);
    t.ProgramDir = c.programDir;
    tp.state.StatusRow = 10;
    try {
      Terminate(tp.state, "Unable to locate C:\\XFER1.LOG");
      // Terminate leaves by throwing, so this line is reached only if it wrongly returned.
      FAIL();
    } catch (const RunError& e) {
      // The failed log write must not replace the stop number: the caller still sees an orderly
      // stop, not error 5.
      EXPECT_EQ(e.number(), kOrderlyStop);
    }
    EXPECT_EQ(ExitHandler(tp.state, kOrderlyStop), kOrderlyStop);
    EXPECT_EQ(tp.Row(10), "   Unable to locate C:\\XFER1.LOG");
    // When standard error is the screen, the entry is due only after the final screen, so the echo
    // is flushed before the pipe is read.
    tp.state.echo.Flush();
    EXPECT_EQ(err.Read(), c.echoed) << c.programDir << c.showsScreen;
  }
}

TEST(Terminate, ShowsMessageBannerAndBox) {
  platform::TestDir dir(/*enter=*/true);
  TestProgram tp(kTallierProfile);
  Tallier t(tp.state);
  tp.state.StatusRow = 10;
  bool closed = false;
  // The hook stands in for an open file; Terminate must have called it by the time its exception
  // arrives here.
  tp.state.closeOpenFile = [&] { closed = true; };
  try {
    Terminate(tp.state, "Unable to locate C:\\XFER1.LOG");
    FAIL();
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), kOrderlyStop);
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(tp.Row(10), "   Unable to locate C:\\XFER1.LOG");
  EXPECT_EQ(tp.ForegroundAt(4, 10), 14);
  EXPECT_EQ(tp.Row(11), "   Program Terminated!");
  // Mask 0x8F keeps the blink bit and the foreground and drops the background, so the expected
  // 0x8C is blinking light red.
  EXPECT_EQ(tp.screen.At(4, 11).attr & 0x8F, 0x80 | 12);
  // The message is in row 10 and the banner in row 11, so row 12 is the top rule of the box, with
  // its divider in column 25.
  EXPECT_EQ(tp.screen.At(25, 12).ch, 0xC2);
  EXPECT_TRUE(dir.Exists("TALLIER.ERR"));
}

TEST(ExitHandler, AbnormalEndReportsNumber) {
  platform::TestDir dir(/*enter=*/true);
  TestProgram tp(kTallierProfile);
  Tallier t(tp.state);
  tp.state.StatusRow = 5;
  // The saved attribute, yellow on blue, and the hidden cursor give ExitHandler a state to undo;
  // both are checked after the call.
  tp.state.SavedAttribute = 0x1E;
  tp.console.HideCursor();
  EXPECT_EQ(ExitHandler(tp.state, 101), 101);
  EXPECT_EQ(tp.Row(5), "Abnormal Exit");
  EXPECT_EQ(tp.Row(6), "Error: 101");
  EXPECT_EQ(tp.ForegroundAt(1, 6), 12);
  EXPECT_EQ(tp.Row(7), "Please make note of this error and report it!");
  EXPECT_EQ(tp.screen.At(1, 8).ch, 0xDA);
  // From StatusRow 5 the text takes rows 5 to 7 and the box rows 8 to 11, and StatusRow is left on
  // the box's last row.
  EXPECT_EQ(tp.state.StatusRow, 11);
  EXPECT_TRUE(tp.screen.CursorVisible());
  EXPECT_EQ(tp.screen.Attribute(), 0x1E);
  // The exit report has a file of its own, apart from TALLIER.ERR, but follows the same framing: a
  // new file starts with a frame.
  EXPECT_EQ(dir.ReadFile("SWEEPLOG.ERR"), kFrame62 +
                                              "\r\nTermination Error: 03-07-95 - 09:07a\r\nProgram Error: 101\r\n"
                                              "This information should be reported to author\r\n"
                                              "with as much detail as is possible...\r\n" +
                                              kFrame62 + "\r\n");
}

// An error log or exit report left empty (created on a full disk) gets
// its first frame line, as a new one does.
TEST(ErrorLog, AnEmptyFileGetsItsFirstFrame) {
  platform::TestDir dir(/*enter=*/true);
  dir.WriteFile("TALLIER.ERR", "");
  dir.WriteFile("SWEEPLOG.ERR", "");
  TestProgram tp(kTallierProfile);
  Tallier t(tp.state);
  AppendErrorEntry(tp.state, "Conference count was zero");
  // A frame line is 62 asterisks and CR LF, 64 bytes, so offset 64 is where the entry must start,
  // with no second frame between.
  EXPECT_EQ(dir.ReadFile("TALLIER.ERR").substr(0, 64), kFrame62 + "\r\n");
  EXPECT_EQ(dir.ReadFile("TALLIER.ERR").substr(64, 10), "Error on: ");
  EXPECT_EQ(ExitHandler(tp.state, 101), 101);
  EXPECT_EQ(dir.ReadFile("SWEEPLOG.ERR").substr(0, 64 + 18), kFrame62 + "\r\nTermination Error:");
}

// A failure that lies in a file's lines is placed in the exit report, with
// its line or without one; a user break's report stays as it is.
TEST(ExitHandler, ExitReportNamesTheFailuresPlace) {
  platform::TestDir dir(/*enter=*/true);
  TestProgram tp(kTallierProfile);
  Tallier t(tp.state);
  tp.state.failurePlace = {"C:\\MAIL\\EXPORT.LOG", 1234};
  EXPECT_EQ(ExitHandler(tp.state, 201), 201);
  tp.state.failurePlace.line = 0;
  EXPECT_EQ(ExitHandler(tp.state, 100), 100);
  // The place is still set here, yet number 255 must give the short "User Termination" report,
  // without the place and without the request to report it.
  EXPECT_EQ(ExitHandler(tp.state, 255), 255);
  const std::string head = "Termination Error: 03-07-95 - 09:07a\r\n";
  const std::string tail =
      "This information should be reported to author\r\n"
      "with as much detail as is possible...\r\n" +
      kFrame62 + "\r\n";
  EXPECT_EQ(dir.ReadFile("SWEEPLOG.ERR"), kFrame62 + "\r\n" + head +
                                              "Program Error: 201\r\nAt line 1234 of C:\\MAIL\\EXPORT.LOG\r\n" + tail +
                                              head + "Program Error: 100\r\nIn C:\\MAIL\\EXPORT.LOG\r\n" + tail + head +
                                              "User Termination\r\n" + kFrame62 + "\r\n");
}

TEST(ExitHandler, NormalEnds) {
  platform::TestDir quiet(/*enter=*/true);
  TestProgram ok(kTallierProfile);
  Tallier okRun(ok.state);
  ok.state.StatusRow = 5;
  // Numbers 0 and 1 both count as normal ends: they are returned unchanged, nothing is shown and
  // no report is made.
  EXPECT_EQ(ExitHandler(ok.state, 0), 0);
  EXPECT_EQ(ExitHandler(ok.state, 1), 1);
  EXPECT_EQ(ok.Row(5), "");
  EXPECT_FALSE(quiet.Exists("SWEEPLOG.ERR"));
}

TEST(ExitHandler, UnwritableExitReportEndsWithItsNumber) {
  platform::TestDir dir(/*enter=*/true);
  dir.MakeDir("SWEEPLOG.ERR");
  TestProgram tp(kTallierProfile);
  Tallier t(tp.state);
  // The failure to write the report replaces the number passed in, so 101 comes back as
  // kAccessDenied. An unwritable error log, by contrast, leaves the stop number alone.
  EXPECT_EQ(ExitHandler(tp.state, 101), kAccessDenied);
  EXPECT_TRUE(tp.screen.CursorVisible());
}

}  // namespace
}  // namespace ctv
