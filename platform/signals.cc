#include "platform/signals.h"

#include <signal.h>

#include "platform/run_error.h"

namespace platform {

namespace detail {

volatile std::sig_atomic_t breakFlag = 0;

void ThrowUserBreak() { throw ctv::RunError(ctv::kUserBreak); }

}  // namespace detail

namespace {

constexpr int kBreakSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

extern "C" void OnBreak(int sig) { detail::breakFlag = sig; }

void SetDisposition(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Restarted system calls: a break is noticed at the next line read or
  // screen write, not as a failed read.
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

}  // namespace

void InstallBreakHandlers() {
  for (int sig : kBreakSignals) SetDisposition(sig, OnBreak);
  SetDisposition(SIGXFSZ, SIG_IGN);
}

void IgnoreBreaks() {
  for (int sig : kBreakSignals) SetDisposition(sig, SIG_IGN);
}

sigset_t BreakSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kBreakSignals) sigaddset(&set, sig);
  return set;
}

void RequestBreak() { detail::breakFlag = SIGINT; }

void ClearBreak() { detail::breakFlag = 0; }

}  // namespace platform
