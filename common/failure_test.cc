#include "common/failure.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/run_error.h"
#include "platform/signals.h"
#include "testing/test_dir.h"
#include "testing/test_program.h"

namespace ctv {
namespace {

const std::string kFrame40(40, '*');

// Without hooks an entry is the message and the moment, in the current
// directory; the program's hooks give its lines and the error log's
// directory.
TEST(ErrorLog, TheProgramsHooksMakeTheEntry) {
  platform::TestDir dir(/*enter=*/true);
  dir.MakeDir("prog");
  TestProgram tp(kTestProfile);
  AppendErrorEntry(tp.state, "Disk full");
  EXPECT_EQ(dir.ReadFile("TESTPROG.ERR"), kFrame40 + "\r\nDisk full: 03-07-95 - 09:07a\r\n" + kFrame40 + "\r\n");

  tp.state.errorLogDir = [] { return std::string("PROG\\"); };
  tp.state.errorEntry = [&](std::string_view stamp) {
    return std::vector<std::string>{"At " + std::string(stamp), tp.state.FailureMessage.str()};
  };
  AppendErrorEntry(tp.state, "Disk full");
  EXPECT_EQ(dir.ReadFile("prog/TESTPROG.ERR"),
            kFrame40 + "\r\nAt 03-07-95 - 09:07a\r\nDisk full\r\n" + kFrame40 + "\r\n");
}

// The orderly stop closes the open file before the entry and discards
// what the run left half made after it.
TEST(Terminate, ClosesBeforeTheEntryAndDiscardsAfterIt) {
  platform::TestDir dir(/*enter=*/true);
  TestProgram tp(kTestProfile);
  tp.state.StatusRow = 10;
  std::vector<std::string> steps;
  tp.state.closeOpenFile = [&] { steps.push_back(dir.Exists("TESTPROG.ERR") ? "close after" : "close before"); };
  tp.state.discardAtStop = [&] { steps.push_back(dir.Exists("TESTPROG.ERR") ? "discard after" : "discard before"); };
  try {
    Terminate(tp.state, "Disk full");
    FAIL();
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), kOrderlyStop);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"close before", "discard after"}));
  EXPECT_EQ(tp.Row(10), "   Disk full");
  EXPECT_EQ(tp.ForegroundAt(4, 10), kLightCyan);
}

TEST(ExitHandler, RunWithExitHandlerCatchesEveryEnd) {
  platform::TestDir dir(/*enter=*/true);
  TestProgram tp(kTestProfile);
  EXPECT_EQ(RunWithExitHandler(tp.state, [] {}), 0);
  EXPECT_EQ(RunWithExitHandler(tp.state, [] { throw RunError(kDiskWriteError); }), 101);
  EXPECT_EQ(RunWithExitHandler(tp.state,
                               [] {
                                 platform::RequestBreak();
                                 platform::ThrowIfBreakRequested();
                               }),
            255);
  EXPECT_FALSE(platform::BreakRequested());
  EXPECT_EQ(RunWithExitHandler(tp.state, [] { throw std::out_of_range("x"); }), 201);
}

}  // namespace
}  // namespace ctv
