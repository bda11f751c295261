// A trim stopped at each of its file operations in turn, as a crash of the
// machine would stop it, then the relay appends, then the next trim: the
// log ends as if no crash had happened, with no line lost or doubled.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "common/failure.h"
#include "testing/crash_files.h"
#include "testing/trimlogs_support.h"
#include "trimlogs/driver.h"

namespace ctv::testing {
namespace {

const std::string kAppended = "01-16-95 (09:30) IMPORT Hub mail\r\n      4 imported in LATE.\r\n";

// A log of a few days up to 16 January 1995, the day of the run, in
// C:\MAIL; the current directory (the error log's) is another one.
struct Board {
  Board() {
    dir.MakeDir("mail");
    dir.MakeDir("kept");
    std::string log;
    for (int day = 12; day <= 16; ++day) {
      log += "01-" + std::to_string(day) + "-95 (07:30) IMPORT Hub mail\r\n";
      for (int i = 0; i < 8; ++i) {
        log += "      " + std::to_string(i + day) + " exported in CONF" + std::to_string(i % 3) + ".\r\n";
        log += "      " + std::to_string(day - i) + " imported in CONF" + std::to_string(i % 4) + ".\r\n";
      }
    }
    dir.WriteFile("mail/XFER1.LOG", log);
  }

  void Run(platform::FileSystem& files) {
    TestProgram program(kTrimLogsProfile, {"C:\\MAIL\\XFER1.LOG"}, kJan16);
    program.host.files = &files;
    program.host.env["DOS_DRIVE_C"] = dir.path();
    TrimLogs t(program.state);
    RunWithExitHandler(program.state, [&] { RunTrimLogs(t); });
  }

  // What the relay adds after the run, synced.
  void RelayAppends(platform::FileSystem& files) {
    ASSERT_TRUE(platform::AppendSynced(files, dir.Path("mail/XFER1.LOG"), kAppended));
  }

  // In memory where the machine has it: the crash is the test's own, and
  // the real syncs of hundreds of runs would only make it slow.
  platform::TestDir dir{/*enter=*/true, access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"};
};

TEST(CrashTest, ATrimStoppedAtAnyFileOperationLosesAndDoublesNothing) {
  std::string expected, original, trimmed;
  {
    Board b;
    original = b.dir.ReadFile("mail/XFER1.LOG");
    b.Run(platform::RealFiles());
    trimmed = b.dir.ReadFile("mail/XFER1.LOG");
    ASSERT_NE(trimmed, original);
    b.RelayAppends(platform::RealFiles());
    b.Run(platform::RealFiles());
    expected = b.dir.ReadFile("mail/XFER1.LOG");
  }

  long long stops = 0;
  int endings = 0;
  std::set<std::string> steps;
  for (long long n = 1;; ++n) {
    Board b;
    platform::CrashFiles crash(b.dir.Path("kept"));
    crash.stopAt = n;
    b.Run(crash);
    // The run ended before its Nth operation: the last two stops come
    // after its end, when nothing more is synced; before the second, the
    // relay appends its lines to the log the run left, and syncs them.
    const bool ended = !crash.Crashed();
    const bool relayBeforeCrash = ended && endings == 1;
    if (ended) {
      crash.stopAt = 0;
      if (relayBeforeCrash) b.RelayAppends(crash);
      crash.CrashAfterTheEnd();
      ++endings;
    }
    ++stops;
    steps.insert(crash.StoppedInStep());
    SCOPED_TRACE("stopped at operation " + std::to_string(n) + ", " + crash.StoppedAt());

    // Right after the crash the log is the old one or the trimmed one, whole.
    const std::string log = b.dir.ReadFile("mail/XFER1.LOG");
    if (log != original) {
      ASSERT_EQ(log, trimmed + (relayBeforeCrash ? kAppended : ""))
          << "the log is neither the old one nor the trimmed one";
    }

    if (!relayBeforeCrash) b.RelayAppends(platform::RealFiles());
    b.Run(platform::RealFiles());
    EXPECT_EQ(b.dir.ReadFile("mail/XFER1.LOG"), expected);
    EXPECT_FALSE(b.dir.Exists("mail/LOG.$$$"));
    if (HasFailure() || endings == 2) break;
  }
  EXPECT_GT(stops, 5) << "the trim made fewer file operations than expected";
  std::printf("stopped a trim at each of %lld file operations, in %zu steps\n", stops, steps.size());
}

}  // namespace
}  // namespace ctv::testing
