#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "platform/signals.h"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A descriptor that becomes readable when the process ends (close-on-exec
// by itself); -1 where the kernel has none, and the wait then polls.
int OpenProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) return static_cast<int>(fd);
#endif
  (void)pid;
  return -1;
}

// True once the process has ended. It is left unreaped, so that its
// number, which is also its group's, cannot be given to another process
// while the group may still be signalled.
bool HasEnded(pid_t pid) {
  for (;;) {
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
    if (errno != EINTR) return true;  // nothing left to wait for
  }
}

// Sleeps until the process may have ended, a signal arrives, or `timeoutMs`
// passes (-1: no time-out). The break signals are blocked outside this
// wait and let through only inside it (`waitMask`), so that a break that
// comes after the caller looked at the flag still ends the wait at once.
void WaitForChange(int processFd, int timeoutMs, const sigset_t& waitMask) {
  constexpr int kPollMs = 10;  // without a process descriptor
  if (processFd < 0 && (timeoutMs < 0 || timeoutMs > kPollMs)) timeoutMs = kPollMs;
  struct timespec ts = {};
  struct timespec* timeout = nullptr;
  if (timeoutMs >= 0) {
    ts.tv_sec = timeoutMs / 1000;
    ts.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
    timeout = &ts;
  }
  struct pollfd p = {processFd, POLLIN, 0};
  ppoll(processFd >= 0 ? &p : nullptr, processFd >= 0 ? 1 : 0, timeout, &waitMask);
}

}  // namespace

ProcessResult RunProcess(const Command& command, int graceMs) {
  ProcessResult result;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // Nothing to read: the program runs outside the terminal's foreground
  // group, where reading the terminal would stop it. With "> NUL" its
  // standard output and its error output go to /dev/null (on DOS the
  // archiver wrote both to standard output); otherwise they are ours.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (command.outputToNull) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // The child starts in a process group of its own, with the default
  // handling of the signals that this process catches or ignores, and with
  // nothing blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults = BreakSignalSet();
  for (int sig : {SIGXFSZ, SIGPIPE}) sigaddset(&defaults, sig);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  // The break signals stay blocked from here to the end of the wait, but
  // inside WaitForChange.
  const sigset_t breaks = BreakSignalSet();
  sigset_t oldMask;
  pthread_sigmask(SIG_BLOCK, &breaks, &oldMask);
  sigset_t waitMask = oldMask;
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigdelset(&waitMask, sig);

  // posix_spawn reports a failed exec (missing file, no permission, not an
  // executable) as its own result.
  pid_t pid = 0;
  int err = posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    return result;
  }
  result.started = true;

  // A break is passed on to the group (with SIGCONT, for a program that
  // was stopped); after the grace time the group is killed. Ctrl-\ is
  // passed on as SIGTERM: it would have the programs dump core.
  // The time limit is ended the same way, with SIGTERM.
  const int processFd = OpenProcessFd(pid);
  const bool limited = command.timeLimitMs > 0;
  const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(command.timeLimitMs);
  bool passedOn = false;
  bool killed = false;
  Clock::time_point deadline;
  auto endTheGroup = [&](int sig) {
    passedOn = true;
    kill(-pid, sig);
    kill(-pid, SIGCONT);
    deadline = Clock::now() + std::chrono::milliseconds(graceMs);
  };
  while (!HasEnded(pid)) {
    int timeoutMs = -1;
    if (!passedOn && BreakRequested()) {
      result.interrupted = true;
      const int sig = PendingBreakSignal();
      endTheGroup(sig == SIGQUIT ? SIGTERM : sig);
    }
    if (!passedOn && limited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count();
      if (left <= 0) {
        result.timedOut = true;
        endTheGroup(SIGTERM);
      } else {
        timeoutMs = static_cast<int>(left) + 1;
      }
    }
    if (passedOn && !killed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        kill(-pid, SIGKILL);
        killed = true;
      } else {
        timeoutMs = static_cast<int>(left) + 1;
      }
    }
    WaitForChange(processFd, timeoutMs, waitMask);
  }
  // After a break or the time limit, what the program left running in its
  // group (the archiver that an interpreter started) ends with it.
  if (result.interrupted || result.timedOut) kill(-pid, SIGKILL);

  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (processFd >= 0) close(processFd);
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  if (waited != pid) return result;
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitStatus = 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace platform
