// One run at a time: exclusive locks on the files a run may change (its
// logs), held from before it reads them until the run ends. The locks are
// open file description locks on the files themselves, so that only a user
// who may write a log can hold its lock, and the kernel drops them when the
// process ends, however it ends. No lock file is needed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {

class RunLock {
 public:
  // How often a held lock is tried again while waiting for it.
  static constexpr int kPollMilliseconds = 50;

  explicit RunLock(FileSystem& files) : files_(files) {}
  ~RunLock();  // releases every lock
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Locks each regular file named by `hostPaths` (links followed): an
  // exclusive lock on a descriptor opened for writing, or a shared one on a
  // descriptor opened for reading when this process may not write the file.
  // A name that holds nothing or no regular file is not locked; a file
  // named twice is locked once; the files are locked in the order of their
  // device and inode. A lock held by another run is tried again every
  // kPollMilliseconds for up to `waitSeconds` (0: tried once); meanwhile
  // every lock of the round is dropped and the file waited for is open for
  // reading only, so that a waiting run never keeps a log open for
  // writing (which would look like a relay that holds it); a break
  // meanwhile raises RunError(255). After each lock the name is looked at
  // again: when it names another file by then (a finished run renamed a
  // new one over it), every lock is dropped and taken anew.
  // Returns the index in `hostPaths` of the file still held by another run
  // at the deadline (nothing is locked then), or -1 when all are locked.
  int Acquire(const std::vector<std::string>& hostPaths, long waitSeconds);

  // Locks a file this run has just made, which nobody else can hold yet:
  // once it is renamed over a log, a run that opens the log finds it
  // locked. An empty path is nothing to lock. 0, or the run-time error
  // number.
  int Adopt(const std::string& hostPath);

  void Release();
  // How many files are locked.
  std::size_t Count() const { return held_.size(); }

 private:
  struct Held {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
  };
  FileSystem& files_;
  std::vector<Held> held_;
};

// Whether a run holds a lock on the regular file `hostPath` now, as
// another descriptor sees it; false when the file cannot be opened.
bool LockedByAnotherRun(FileSystem& files, const std::string& hostPath);

// The wait for another run's lock, in seconds: CTV_LOCK_WAIT's value when it
// is a number of seconds (bounded to a day), 300 when it is unset or not a
// number.
constexpr long kDefaultLockWaitSeconds = 300;
long LockWaitSeconds(const std::optional<std::string>& setting);

}  // namespace platform
