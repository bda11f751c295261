// The break keys: SIGINT and SIGQUIT, and SIGTERM and SIGHUP likewise. The
// handler only sets a flag; screen writes and line reads notice it and end
// the run with RunError(255), and the wait for a started program passes it
// on to that program (process.h). The flag test is inline: it runs for every
// line of a log.
#pragma once

#include <signal.h>

#include <csignal>

namespace platform {

namespace detail {
// Set by the signal handler to the signal's number; the process's one
// global.
extern volatile std::sig_atomic_t breakFlag;
[[noreturn]] void ThrowUserBreak();
}  // namespace detail

// Also ignores SIGXFSZ, so that a write past a file-size limit fails with
// EFBIG (run-time error 101) instead of killing the process.
void InstallBreakHandlers();
void IgnoreBreaks();  // the exit handler: no second break
inline bool BreakRequested() { return detail::breakFlag != 0; }
// The signal of the pending break (SIGINT for a requested one), 0 if none.
inline int PendingBreakSignal() { return detail::breakFlag; }
// SIGINT, SIGQUIT, SIGTERM and SIGHUP, for blocking them around a wait.
sigset_t BreakSignalSet();
void RequestBreak();                   // for tests: as if SIGINT had arrived
void ClearBreak();                     // for tests
inline void ThrowIfBreakRequested() {  // raises ctv::RunError(255)
  if (detail::breakFlag != 0) detail::ThrowUserBreak();
}

}  // namespace platform
