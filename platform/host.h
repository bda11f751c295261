// The host layer: what the DOS platform gave the programs (clock,
// environment, free disk space, starting a program, files), behind one
// interface so that tests can pass a fake host. Files are reached through
// Files() (file_system.h); see also dos_path.h and text_file.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/listing_cache.h"

namespace platform {

struct LocalTime {
  int year = 1995;  // four digits
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to 31
  int weekday = 0;  // 0 Sunday to 6 Saturday
  int hour = 0;     // 0 to 23
  int minute = 0;
};

// The outcome of starting a program and waiting for its end.
struct ProcessResult {
  bool started = false;      // false: the program could not be started
  int exitStatus = -1;       // its exit status when it started and ended normally
  bool interrupted = false;  // a break arrived meanwhile and was passed on to it
  bool timedOut = false;     // it ran past the command's time limit and was ended
};

// A command to start: the program and its words, each word one argument.
struct Command {
  std::string program;
  std::vector<std::string> args;
  bool outputToNull = false;  // a trailing "> NUL": standard output and error to /dev/null
  // Milliseconds it may run; after them its process group is ended as after
  // a break. 0: no limit.
  int timeLimitMs = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  virtual LocalTime Now() = 0;
  virtual std::optional<std::string> GetEnv(const std::string& name) = 0;
  // Free bytes on the file system that holds `hostPath` (a file or a
  // directory); -1 when it cannot be asked.
  virtual int64_t FreeSpaceAt(const std::string& hostPath) = 0;
  // Starts a program and waits for its end. Never runs a shell. A break
  // during the wait, or the end of the command's time limit, ends it and
  // does not wait for ever (see process.h).
  virtual ProcessResult Start(const Command& command) = 0;
  // Every file the programs open, read, write, rename or list.
  virtual FileSystem& Files() = 0;
};

// The real host: local time, the process environment, statvfs, RunProcess,
// the real files.
class RealHost : public Host {
 public:
  LocalTime Now() override;
  std::optional<std::string> GetEnv(const std::string& name) override;
  int64_t FreeSpaceAt(const std::string& hostPath) override;
  ProcessResult Start(const Command& command) override;
  FileSystem& Files() override { return files_; }

 private:
  ListingCache files_{RealFiles()};  // each directory listed once per run
};

// The host directory that a DOS drive maps to: drive 0 is ".", a lettered
// drive is the value of DOS_DRIVE_<letter>; nullopt when it has no mapping.
std::optional<std::string> DriveDirectory(Host& host, int drive);

}  // namespace platform
