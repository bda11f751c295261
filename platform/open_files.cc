/*
 * Finds which other processes have a file open by walking /proc: the links in a process's fd
 * directory are compared with the file by device and inode, and fdinfo tells writers from readers.
 * One walk shows a single moment, so the watch repeats it with pauses and drops a holder as soon
 * as one look misses it. What is left at the end has been seen at every look, and the first of
 * these is reported.
 */
#include "platform/open_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace platform {
namespace {

constexpr int kLooks = 5;
constexpr long kPauseNs = 250L * 1000 * 1000;  // 4 pauses: about a second

// The number a /proc entry names, 0 when it is no process.
pid_t PidOf(const char* name) {
  char* end = nullptr;
  const long n = std::strtol(name, &end, 10);
  // The whole name must be digits: "12ab" stops at 'a' and gives 0, as "self" does.
  return *name != '\0' && *end == '\0' && n > 0 ? static_cast<pid_t>(n) : 0;
}

// Whether descriptor `fd` of process `pid` is open for writing, from the
// "flags:" line (octal) of its fdinfo.
bool OpenForWriting(pid_t pid, const char* fd) {
  std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("flags:", 0) != 0) continue;
    const long flags = std::strtol(line.c_str() + 6, nullptr, 8);
    // The access mode is a field, not single bits: octal 0100002 masks to O_RDWR, which counts as
    // writing too.
    return (flags & O_ACCMODE) != O_RDONLY;
  }
  return false;  // closed meanwhile
}

bool HasOpen(pid_t pid, dev_t device, ino_t inode, bool writersOnly) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (!dir) return false;  // gone, or of another user
  bool found = false;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    // stat follows the fd link to the open file itself, so it matches under whatever name the file
    // was opened. A read-only descriptor does not end the search for a writer: a later one of the
    // same process may be writing.
    if (stat((fds + "/" + e->d_name).c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode &&
        (!writersOnly || OpenForWriting(pid, e->d_name))) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

std::string NameOf(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

std::vector<FileHolder> ProcessesHolding(dev_t device, ino_t inode, bool writersOnly) {
  std::vector<FileHolder> holders;
  DIR* proc = opendir("/proc");
  if (!proc) return holders;
  const pid_t self = getpid();
  while (dirent* e = readdir(proc)) {
    const pid_t pid = PidOf(e->d_name);
    if (pid == 0 || pid == self || !HasOpen(pid, device, inode, writersOnly)) continue;
    holders.push_back({pid, NameOf(pid)});
  }
  closedir(proc);
  return holders;
}

std::optional<FileHolder> KeptOpenBy(const HoldWatch& watch) {
  std::vector<FileHolder> kept = watch.look();
  for (int i = 1; i < watch.looks && !kept.empty(); ++i) {
    watch.pause();
    const std::vector<FileHolder> now = watch.look();
    // Holders are matched by pid alone, and the entries kept are those of the first look.
    std::erase_if(kept, [&](const FileHolder& h) {
      return std::none_of(now.begin(), now.end(), [&](const FileHolder& n) { return n.pid == h.pid; });
    });
  }
  if (kept.empty()) return std::nullopt;
  return kept.front();
}

std::optional<FileHolder> ProcessKeepingOpen(const std::string& hostPath) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return std::nullopt;
  HoldWatch watch;
  // Device and inode are taken once, so all looks ask about the file that was there at the start,
  // even if the path is replaced meanwhile.
  watch.look = [&] { return ProcessesHolding(st.st_dev, st.st_ino, /*writersOnly=*/true); };
  watch.pause = [] {
    const timespec pause{0, kPauseNs};
    nanosleep(&pause, nullptr);
  };
  watch.looks = kLooks;
  return KeptOpenBy(watch);
}

}  // namespace platform
