// For tests: runs a piece of the test in a child process as a user without
// privileges, so that a directory's permissions bind it: as nobody when the
// tests run as root, else as the test's own user.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace platform {

inline constexpr uid_t kNobody = 65534;

// Gives `path` to nobody when running as root (a file that the child must
// own); otherwise the test's user owns it already.
inline bool GiveToTheUnprivileged(const char* path) { return geteuid() != 0 || chown(path, kNobody, kNobody) == 0; }

// The child's exit code: what `body` returns; 125 when the user could not
// be changed, 126 when it did not end normally.
inline int RunUnprivileged(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(125);
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 126;
  return WEXITSTATUS(status);
}

}  // namespace platform
