// Starting a program and waiting for its end, without a shell. The program
// runs in a process group of its own, with standard input from /dev/null;
// a break key that arrives meanwhile is passed on to that group, which then
// has a grace time to end before it is killed. The same happens, with
// SIGTERM, when the command's time limit has passed. So a program that
// hangs, or ignores the keys, never holds the run for ever.
#pragma once

#include "platform/host.h"

namespace platform {

// How long a program may take to end after a break was passed on to it
// (or its time limit passed).
constexpr int kBreakGraceMs = 2000;

// What RealHost::Start does; `graceMs` is the grace time after a break.
ProcessResult RunProcess(const Command& command, int graceMs = kBreakGraceMs);

}  // namespace platform
