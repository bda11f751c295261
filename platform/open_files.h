// Which other processes have a file open, from /proc: a relay that keeps
// its log open would go on writing into the old file after the log was
// replaced. Processes of other users are seen only when this one runs as
// root.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileHolder {
  pid_t pid = 0;
  std::string name;  // from /proc/PID/comm
};

// The processes other than this one that have the file of `device` and
// `inode` open now, in the order /proc lists them; with `writersOnly`,
// those that have it open for writing.
std::vector<FileHolder> ProcessesHolding(dev_t device, ino_t inode, bool writersOnly = false);

// Looks for a process that keeps a file open: one seen holding it at each
// of `looks` looks, with `pause` between them. A writer that opens the file
// for each append holds it only for a moment and is not one. A look that
// finds no holder of the earlier looks ends the watch at once.
struct HoldWatch {
  std::function<std::vector<FileHolder>()> look;
  std::function<void()> pause;
  int looks = 5;
};
std::optional<FileHolder> KeptOpenBy(const HoldWatch& watch);

// KeptOpenBy for the file at `hostPath` (a link followed), over about a
// second, of the processes that have it open for writing: a reader (a
// pager, `tail -f`) loses nothing when the file is replaced. nullopt at
// once when no other process has it open so, or it is not there.
std::optional<FileHolder> ProcessKeepingOpen(const std::string& hostPath);

}  // namespace platform
