#include "platform/run_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/run_error.h"
#include "platform/signals.h"
#include "testing/test_dir.h"

namespace platform {
namespace {

// OFD locks of two descriptors conflict within one process too: a second
// RunLock stands for a second run.
TEST(RunLock, ASecondRunIsKeptOutUntilTheFirstEnds) {
  TestDir dir;
  const std::string log = dir.WriteFile("HUBRELAY.LOG", "x\r\n");
  RunLock first(RealFiles());
  ASSERT_EQ(first.Acquire({log}, 0), -1);
  EXPECT_EQ(first.Count(), 1u);
  EXPECT_TRUE(LockedByAnotherRun(RealFiles(), log));

  RunLock second(RealFiles());
  const std::string other = dir.WriteFile("OTHER.LOG", "");
  EXPECT_EQ(second.Acquire({other, log}, 0), 1) << "the index of the file held by the other run";
  EXPECT_EQ(second.Count(), 0u) << "nothing is held after a wait in vain";
  EXPECT_FALSE(LockedByAnotherRun(RealFiles(), other));
  EXPECT_EQ(second.Acquire({log}, 1), 0) << "the deadline ends the wait";

  // Released while the second one waits: it gets the lock.
  std::thread end([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * RunLock::kPollMilliseconds));
    first.Release();
  });
  EXPECT_EQ(second.Acquire({log}, 60), -1);
  end.join();
  EXPECT_EQ(second.Count(), 1u);
  second.Release();
  EXPECT_FALSE(LockedByAnotherRun(RealFiles(), log));
}

TEST(RunLock, WhatIsNoRegularFileIsNotLockedAndAFileNamedTwiceOnce) {
  TestDir dir;
  const std::string log = dir.WriteFile("XFER.LOG", "x\r\n");
  ASSERT_EQ(symlink(log.c_str(), dir.Path("LINK.LOG").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.Path("FIFO").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.Path("DIR").c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::size_t locked;
  } cases[] = {
      {"one log for both directions", {log, log}, 1},
      {"the log and a link to it", {dir.Path("LINK.LOG"), log}, 1},
      {"missing, a FIFO, a directory, a device",
       {dir.Path("NONE.LOG"), dir.Path("FIFO"), dir.Path("DIR"), "/dev/null"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunLock lock(RealFiles());
    EXPECT_EQ(lock.Acquire(c.paths, 0), -1);
    EXPECT_EQ(lock.Count(), c.locked);
  }
}

// A run that ends renames its new log over the one it locked; a run that
// waited on the old file must then wait for the new one, and hold it.
TEST(RunLock, AFileReplacedWhileWaitingIsLockedAnew) {
  TestDir dir;
  const std::string log = dir.WriteFile("HUBRELAY.LOG", "old\r\n");
  RunLock oldFile(RealFiles()), newFile(RealFiles());
  ASSERT_EQ(oldFile.Acquire({log}, 0), -1);

  std::atomic<bool> newFileReleased{false};
  int result = 0, third = 0;
  bool tooEarly = false;
  std::thread waiter([&] {
    RunLock waiting(RealFiles());
    result = waiting.Acquire({log}, 60);
    tooEarly = !newFileReleased;
    third = RunLock(RealFiles()).Acquire({log}, 0);
  });
  // The waiter has the old file open by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * RunLock::kPollMilliseconds));
  const std::string temp = dir.WriteFile("LOG.$$$", "new\r\n");
  ASSERT_EQ(newFile.Adopt(temp), 0);
  ASSERT_EQ(rename(temp.c_str(), log.c_str()), 0);
  oldFile.Release();
  // The waiter may take the old file now, and must let it go.
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * RunLock::kPollMilliseconds));
  newFileReleased = true;
  newFile.Release();
  waiter.join();
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(tooEarly) << "locked the replaced file while the new one was held";
  EXPECT_EQ(third, 0) << "the new file is not held by the waiter";
}

TEST(RunLock, ABreakEndsTheWait) {
  TestDir dir;
  const std::string log = dir.WriteFile("HUBRELAY.LOG", "x\r\n");
  RunLock first(RealFiles()), second(RealFiles());
  ASSERT_EQ(first.Acquire({log}, 0), -1);
  RequestBreak();
  int code = 0;
  try {
    second.Acquire({log}, 5);
  } catch (const ctv::RunError& e) {
    code = e.number();
  }
  ClearBreak();
  EXPECT_EQ(code, 255);
}

// Runs `body` in a child process as a user who may only read the files
// (nobody, when the tests run as root); its exit code.
int AsReader(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    _exit(body());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A user who may only read the log takes a shared lock: it waits for a run
// that may change the log, but not for another reader.
TEST(RunLock, AReaderTakesASharedLock) {
  TestDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string log = dir.WriteFile("HUBRELAY.LOG", "x\r\n");
  chmod(log.c_str(), 0644);
  if (AsReader([&] { return access(log.c_str(), W_OK) == 0 ? 1 : 0; }) != 0)
    GTEST_SKIP() << "no user here who may only read the log";
  {
    RunLock writer(RealFiles());
    ASSERT_EQ(writer.Acquire({log}, 0), -1);
    EXPECT_EQ(AsReader([&] { return RunLock(RealFiles()).Acquire({log}, 0) == 0 ? 0 : 1; }), 0)
        << "kept out by the writer";
  }
  EXPECT_EQ(AsReader([&] {
              RunLock reader(RealFiles()), other(RealFiles());
              if (reader.Acquire({log}, 0) != -1 || reader.Count() != 1) return 1;
              if (other.Acquire({log}, 0) != -1) return 2;  // readers share
              return LockedByAnotherRun(RealFiles(), log) ? 0 : 3;
            }),
            0);
  RunLock writer(RealFiles());
  EXPECT_EQ(writer.Acquire({log}, 0), -1) << "a reader's lock ends with its run";
}

TEST(LockWaitSeconds, Setting) {
  struct Case {
    std::optional<std::string> setting;
    long seconds;
  } cases[] = {
      {std::nullopt, 300}, {"", 300},   {"0", 0},    {"15", 15},
      {"-5", 300},         {"5s", 300}, {" 5", 300}, {"99999999999999999999", 86400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("(unset)"));
    EXPECT_EQ(LockWaitSeconds(c.setting), c.seconds);
  }
}

}  // namespace
}  // namespace platform
