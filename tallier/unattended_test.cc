// The bulletin generator as cron or systemd runs it: no terminal, no
// standard input, a minimal environment, standard error to a file. Every
// failure reaches standard error as the error log's or exit report's text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/e2e_support.h"

namespace ctv {
namespace {

using e2e::Board;

const std::string kFrame(62, '*');

TEST(Unattended, FailuresReachStandardError) {
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(const Board&)> setUp;
    int exitCode;
    std::vector<std::string> stderrHolds;  // "" alone: standard error stays empty
    bool fullDevice = false;               // the board's root gets a device "full" that refuses every write
  } cases[] = {
      {"complete run",
       {"tallier.cfg"},
       [](const Board& b) {
         b.LinkProgram();
         b.WriteWork("TALLIER.CFG", e2e::ConfigText("xfer1.log", "xfer2.log"));
         b.WriteWork("xfer1.log", e2e::ExportLogText("03-06-95", "03-07-95"));
         b.WriteWork("xfer2.log", e2e::ImportLogText("03-06-95", "03-07-95"));
       },
       0,
       {""}},
      {"no configuration",
       {},
       [](const Board& b) { b.LinkProgram(); },
       1,
       {"Error on: 03-07-95 - 09:07a\nNetwork Name Unknown!\nCommand line/configuration option error\n"
        "No configuration file used, example: TALLIER TALLIER.CFG\n" +
        kFrame + "\n"}},
      {"no program directory",
       {"tallier.cfg"},
       [](const Board&) {},
       1,
       {"TALLIER.EXE not in current DIR, PATH or Environment\n"}},
      {"missing log",
       {"tallier.cfg"},
       [](const Board& b) {
         b.LinkProgram();
         b.WriteWork("TALLIER.CFG", e2e::ConfigText("nope.log", "xfer2.log"));
       },
       1,
       {"Rime\nUnable to locate NOPE.LOG\nCommand Line: TALLIER TALLIER.CFG\n"}},
      // The program directory may not be written (a system-wide install):
      // the message is not lost and the run still ends as an orderly stop.
      {"unwritable error log",
       {"tallier.cfg"},
       [](const Board& b) {
         b.LinkProgram();
         b.root.MakeDir("work/TALLIER.ERR");
         b.WriteWork("TALLIER.CFG", e2e::ConfigText("nope.log", "xfer2.log"));
       },
       1,
       {"Rime\nUnable to locate NOPE.LOG\n",
        "tallier: could not write the error log " /* the program directory, in DOS form */}},
      // The example board's configuration, all on drive C:, with no
      // DOS_DRIVE_C in the environment.
      {"unmapped drive",
       {"tallier.cfg"},
       [](const Board& b) {
         b.LinkProgram();
         b.WriteWork("TALLIER.CFG",
                     e2e::DosLines({"Example Board BBS", "", "DemoNet", "C:\\MAIL\\EXPORT.LOG", "C:\\BLT\\BLT1",
                                    "C:\\MAIL\\IMPORT.LOG", "C:\\BLT\\BLT2", "C:\\BLT\\BLT3", "ANSI2", "BRIGHT"}));
       },
       1,
       {"DemoNet\nDrive C: has no mapping, set DOS_DRIVE_C for C:\\MAIL\\EXPORT.LOG\n"}},
      {"full disk",
       {"tallier.cfg"},
       [](const Board& b) {
         b.LinkProgram();
         b.WriteWork("TALLIER.CFG", e2e::DosLines({"Test Board", "not used", "Rime", "xfer1.log", b.root.Path("full"),
                                                   "xfer2.log", "blt2", "blt3", "ASCII", "BRIGHT"}));
         b.WriteWork("xfer1.log", e2e::ExportLogText("03-06-95", "03-07-95"));
         b.WriteWork("xfer2.log", e2e::ImportLogText("03-06-95", "03-07-95"));
       },
       101,
       {"Termination Error: 03-07-95 - 09:07a\nProgram Error: 101\n"},
       true},
  };
  std::string notRun;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    if (c.fullDevice && b.root.MakeFullDevice("full").empty()) {
      notRun += std::string(notRun.empty() ? "" : ", ") + c.name;
      continue;
    }
    c.setUp(b);
    e2e::ChildEnd end = b.Run(c.args, {"PATH=/usr/bin:/bin", "TZ=UTC", "ASAN_OPTIONS=verify_asan_link_order=0"});
    EXPECT_EQ(end.exitCode, c.exitCode);
    const std::string err = e2e::ReadFileOrEmpty(b.root.Path("stderr.txt"));
    for (const std::string& text : c.stderrHolds) {
      if (text.empty())
        EXPECT_EQ(err, "");
      else
        EXPECT_NE(err.find(text), std::string::npos) << "missing: " << text << "\nstderr:\n" << err;
    }
    EXPECT_EQ(b.Stdout(), "");
  }
  if (!notRun.empty()) GTEST_SKIP() << "not run: " << notRun << ": " << platform::kNoFullDevice;
}

}  // namespace
}  // namespace ctv
