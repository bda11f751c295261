#include "platform/run_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/run_error.h"
#include "platform/signals.h"

namespace platform {

namespace {

struct Opened {
  int fd = -1;
  bool shared = false;  // opened for reading only: a shared lock
  dev_t device = 0;
  ino_t inode = 0;
  std::size_t index = 0;  // in the caller's list
};

// Opens a regular file for its lock: for writing when this process may,
// else for reading. nullopt when there is no regular file to lock.
std::optional<Opened> OpenForLock(FileSystem& files, const std::string& hostPath) {
  struct stat st;
  // A device or FIFO is never opened: opening one may wait or act.
  if (files.Stat(hostPath, st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Opened o;
  o.fd = files.Open(hostPath, O_WRONLY | O_NOCTTY | O_NONBLOCK);
  if (o.fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY)) {
    o.fd = files.Open(hostPath, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    o.shared = true;
  }
  if (o.fd < 0) return std::nullopt;
  if (files.StatOpen(o.fd, st) != 0 || !S_ISREG(st.st_mode)) {
    files.Close(o.fd);
    return std::nullopt;
  }
  o.device = st.st_dev;
  o.inode = st.st_ino;
  return o;
}

// 0 locked, EAGAIN held by another descriptor, else the error of a file
// that cannot be locked at all.
int TryLock(FileSystem& files, int fd, bool shared) {
  struct flock fl {};
  fl.l_type = static_cast<short>(shared ? F_RDLCK : F_WRLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file, also what is appended later
  for (;;) {
    if (files.Lock(fd, F_OFD_SETLK, fl) == 0) return 0;
    if (errno == EINTR) continue;
    return errno == EACCES ? EAGAIN : errno;
  }
}

// Waits until no other run holds a lock that stands in the way of this
// one's on `hostPath`: true then, false at the deadline. The file is open
// for reading only meanwhile, so that a run that waits never looks like a
// writer that keeps the log open to the run that holds it.
bool WaitWhileLocked(FileSystem& files, const std::string& hostPath, bool shared,
                     std::chrono::steady_clock::time_point deadline) {
  const int fd = files.Open(hostPath, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return true;  // gone or replaced: the next round finds out
  struct Closer {
    FileSystem& files;
    int fd;
    ~Closer() { files.Close(fd); }
  } closer{files, fd};
  for (;;) {
    struct flock fl {};
    fl.l_type = static_cast<short>(shared ? F_RDLCK : F_WRLCK);
    fl.l_whence = SEEK_SET;
    if (files.Lock(fd, F_OFD_GETLK, fl) != 0 && errno != EINTR) return true;
    if (fl.l_type == F_UNLCK) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ThrowIfBreakRequested();
    std::this_thread::sleep_for(std::chrono::milliseconds(RunLock::kPollMilliseconds));
  }
}

// Whether `hostPath` still names the file open as `o`.
bool StillNamed(FileSystem& files, const std::string& hostPath, const Opened& o) {
  struct stat st;
  return files.Stat(hostPath, st) == 0 && st.st_dev == o.device && st.st_ino == o.inode;
}

// The descriptors opened for one round, closed when the round ends
// without handing them on.
struct Round {
  FileSystem& fs;
  std::vector<Opened> files;
  ~Round() { Close(); }
  void Close() {
    for (Opened& o : files)
      if (o.fd >= 0) fs.Close(std::exchange(o.fd, -1));
  }
};

}  // namespace

RunLock::~RunLock() { Release(); }

void RunLock::Release() {
  for (const Held& h : held_) files_.Close(h.fd);  // closing drops the lock
  held_.clear();
}

int RunLock::Acquire(const std::vector<std::string>& hostPaths, long waitSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(0L, waitSeconds));
  for (;;) {
    Release();
    Round round{files_, {}};
    for (std::size_t i = 0; i < hostPaths.size(); ++i) {
      std::optional<Opened> o = OpenForLock(files_, hostPaths[i]);
      if (!o) continue;
      o->index = i;
      const bool twice = std::any_of(round.files.begin(), round.files.end(), [&](const Opened& seen) {
        return seen.device == o->device && seen.inode == o->inode;
      });
      if (twice)
        files_.Close(o->fd);
      else
        round.files.push_back(*o);
    }
    // One order for every run, so that two runs never wait for each other.
    std::sort(round.files.begin(), round.files.end(), [](const Opened& a, const Opened& b) {
      return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    });
    bool again = false;
    for (Opened& o : round.files) {
      const int result = TryLock(files_, o.fd, o.shared);
      if (result == EAGAIN) {
        // Held by another run: every lock and descriptor of the round goes
        // while this run waits, and it is tried again once the file is free.
        const std::size_t index = o.index;
        const bool shared = o.shared;
        Release();
        round.Close();
        if (!WaitWhileLocked(files_, hostPaths[index], shared, deadline)) return static_cast<int>(index);
        again = true;
        break;
      }
      if (result != 0) {
        // A file system without locks: nothing to hold.
        files_.Close(o.fd);
        o.fd = -1;
        continue;
      }
      if (!StillNamed(files_, hostPaths[o.index], o)) {
        again = true;
        break;
      }
      held_.push_back({o.fd, o.device, o.inode});
      o.fd = -1;
    }
    if (!again) return -1;
  }
}

int RunLock::Adopt(const std::string& hostPath) {
  if (hostPath.empty()) return 0;
  const int fd = files_.Open(hostPath, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return ctv::RunErrorFromErrno(errno, ctv::kAccessDenied);
  struct stat st;
  if (files_.StatOpen(fd, st) != 0) {
    const int err = errno;
    files_.Close(fd);
    return ctv::RunErrorFromErrno(err, ctv::kAccessDenied);
  }
  // Nobody else can hold a file just made; a file system without locks
  // gives nothing to hold.
  if (TryLock(files_, fd, false) != 0) {
    files_.Close(fd);
    return 0;
  }
  held_.push_back({fd, st.st_dev, st.st_ino});
  return 0;
}

bool LockedByAnotherRun(FileSystem& files, const std::string& hostPath) {
  struct stat st;
  if (files.Stat(hostPath, st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = files.Open(hostPath, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;  // any lock at all stands in its way
  fl.l_whence = SEEK_SET;
  const bool locked = files.Lock(fd, F_OFD_GETLK, fl) == 0 && fl.l_type != F_UNLCK;
  files.Close(fd);
  return locked;
}

long LockWaitSeconds(const std::optional<std::string>& setting) {
  if (!setting || setting->empty()) return kDefaultLockWaitSeconds;
  long seconds = 0;
  for (char c : *setting) {
    if (c < '0' || c > '9') return kDefaultLockWaitSeconds;
    seconds = std::min(86400L, seconds * 10 + (c - '0'));
  }
  return seconds;
}

}  // namespace platform
