#include "platform/host.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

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
  if (size != 0 && blocks > kMax / size) return INT64_MAX;
  return static_cast<int64_t>(blocks * size);
}

ProcessResult RealHost::Start(const Command& command) {
  ProcessResult result;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (command.outputToNull) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  // The child starts with the default handling of the signals that this
  // process catches or ignores, and with nothing blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE}) sigaddset(&defaults, sig);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // posix_spawn reports a failed exec (missing file, no permission, not an
  // executable) as its own result.
  pid_t pid = 0;
  int err = posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return result;

  result.started = true;
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != pid) return result;
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitStatus = 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace platform
