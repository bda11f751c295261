#include "common/one_run.h"

#include <gtest/gtest.h>

#include <string>

#include "common/profile.h"
#include "platform/run_error.h"
#include "testing/test_dir.h"
#include "testing/test_program.h"

namespace ctv {
namespace {

const std::string kStars(63, '*');

TEST(LockRunFiles, AFreeLogIsLockedForTheRun) {
  platform::TestDir dir(/*enter=*/true);
  const std::string log = dir.WriteFile("HUBRELAY.LOG", "x\r\n");
  TestProgram tp(kTrimLogsProfile, {"hubrelay.log"});
  LockRunFiles(tp.state, {{log, "HUBRELAY.LOG"}});
  EXPECT_EQ(tp.state.runLock.Count(), 1u);
  EXPECT_EQ(platform::RunLock(platform::RealFiles()).Acquire({log}, 0), 0) << "another run is kept out";
  EXPECT_FALSE(dir.Exists("TRIMLOGS.ERR"));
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    platform::TestDir dir(/*enter=*/true);
    const std::string other = dir.WriteFile("OTHER.LOG", "");
    const std::string log = dir.WriteFile("HUBRELAY.LOG", "x\r\n");
    platform::RunLock otherRun(platform::RealFiles());
    ASSERT_EQ(otherRun.Acquire({log}, 0), -1);
    TestProgram tp(kTrimLogsProfile, {"HUBRELAY.LOG"});
    tp.host.env["CTV_LOCK_WAIT"] = c.setting;
    tp.state.TrimLogName = "HUBRELAY.LOG";
    tp.state.StatusRow = 10;
    int code = 0;
    try {
      LockRunFiles(tp.state, {{other, "C:\\MAIL\\OTHER.LOG"}, {log, "C:\\MAIL\\HUBRELAY.LOG"}});
    } catch (const RunError& e) {
      code = e.number();
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(tp.state.runLock.Count(), 0u);
    EXPECT_EQ(tp.Row(10), std::string("   ") + c.message);
    EXPECT_EQ(dir.ReadFile("TRIMLOGS.ERR"), kStars + "\r\n" + c.message +
                                                ": 03-07-95 - 09:07a\r\n"
                                                "Command Line: TRIMLOGS HUBRELAY.LOG\r\n"
                                                "HUBRELAY.LOG was not altered in any way\r\n" +
                                                kStars + "\r\n");
    EXPECT_EQ(dir.ReadFile("HUBRELAY.LOG"), "x\r\n");
  }
}

}  // namespace
}  // namespace ctv
