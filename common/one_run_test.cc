/*
 * Locks one free log through LockRunFiles, then probes it with a second lock object.
 */
#include "common/one_run.h"

#include <gtest/gtest.h>

#include <string>

#include "common/profile.h"
#include "platform/run_error.h"
#include "testing/test_dir.h"
#include "testing/test_program.h"

namespace ctv {
namespace {

TEST(LockRunFiles, AFreeLogIsLockedForTheRun) {
  platform::TestDir dir(/*enter=*/true);
  const std::string log = dir.WriteFile("HUBRELAY.LOG", "x\r\n");
  TestProgram tp(kTestProfile, {"hubrelay.log"});
  LockRunFiles(tp.state, {{log, "HUBRELAY.LOG"}});
  EXPECT_EQ(tp.state.runLock.Count(), 1u);
  // With no wait, the result 0 is the index of the log still held; a negative one would mean
  // success.
  EXPECT_EQ(platform::RunLock(platform::RealFiles()).Acquire({log}, 0), 0) << "another run is kept out";
  EXPECT_FALSE(dir.Exists("TESTPROG.ERR"));
}

}  // namespace
}  // namespace ctv
