// The break keys: SIGINT and SIGQUIT, and SIGTERM and SIGHUP likewise. The
// handler only sets a flag; screen writes and line reads notice it and end
// the run with RunError(255).
#pragma once

namespace platform {

void InstallBreakHandlers();
void IgnoreBreaks();          // the exit handler: no second break
bool BreakRequested();
void RequestBreak();          // for tests
void ClearBreak();            // for tests
void ThrowIfBreakRequested();  // raises ctv::RunError(255)

}  // namespace platform
