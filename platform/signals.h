// The break keys: SIGINT and SIGQUIT, and SIGTERM and SIGHUP likewise. The
// handler only sets a flag; screen writes and line reads notice it and end
// the run with RunError(255). The flag test is inline: it runs for every
// line of a log.
#pragma once

#include <csignal>

namespace platform {

namespace detail {
// Set by the signal handler; the process's one global.
extern volatile std::sig_atomic_t breakFlag;
[[noreturn]] void ThrowUserBreak();
}  // namespace detail

// Also ignores SIGXFSZ, so that a write past a file-size limit fails with
// EFBIG (run-time error 101) instead of killing the process.
void InstallBreakHandlers();
void IgnoreBreaks();          // the exit handler: no second break
inline bool BreakRequested() { return detail::breakFlag != 0; }
void RequestBreak();          // for tests
void ClearBreak();            // for tests
inline void ThrowIfBreakRequested() {  // raises ctv::RunError(255)
  if (detail::breakFlag != 0) detail::ThrowUserBreak();
}

}  // namespace platform
