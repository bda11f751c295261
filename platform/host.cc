/*
 * Answers the programs' questions about time, environment and disk space from the C library and
 * hands program starts to RunProcess. DriveDirectory takes any Host, so a fake environment can
 * supply the drive mappings too.
 */
#include "platform/host.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <time.h>

#include "platform/process.h"

namespace platform {

LocalTime RealHost::Now() {
  time_t now = time(nullptr);
  struct tm tm = {};
  localtime_r(&now, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.weekday = tm.tm_wday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  return t;
}

std::optional<std::string> RealHost::GetEnv(const std::string& name) {
  const char* value = getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> DriveDirectory(Host& host, int drive) {
  if (drive == 0) return std::string(".");
  if (drive < 1 || drive > 26) return std::nullopt;
  std::string name = "DOS_DRIVE_";
  name += static_cast<char>('A' + drive - 1);
  std::optional<std::string> dir = host.GetEnv(name);
  if (!dir || dir->empty()) return std::nullopt;  // an empty mapping maps nothing
  return dir;
}

int64_t RealHost::FreeSpaceAt(const std::string& hostPath) {
  struct statvfs vfs;
  if (statvfs(hostPath.c_str(), &vfs) != 0) return -1;
  constexpr unsigned long long kMax = INT64_MAX;
  unsigned long long blocks = vfs.f_bavail;
  unsigned long long size = vfs.f_frsize;
  // The product is tested by division before it is formed, so it cannot wrap: with 4096-byte
  // blocks, 2^51 of them or more give INT64_MAX. The zero test keeps the division defined.
  if (size != 0 && blocks > kMax / size) return INT64_MAX;
  return static_cast<int64_t>(blocks * size);
}

ProcessResult RealHost::Start(const Command& command) { return RunProcess(command); }

}  // namespace platform
