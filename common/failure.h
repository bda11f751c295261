// Failure reporting: the error log entry, the orderly stop, and the exit
// handler that every end of a program passes through.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/program_state.h"

namespace ctv {

// Stores `message` as FailureMessage, appends a framed entry for it to the
// program's error log, and echoes it to standard error when that is not
// the screen. An error log that cannot be written ends nothing: the entry
// and the reason go to standard error (after the final screen when that is
// the screen), and the run goes on as it would have.
void AppendErrorEntry(ProgramState& state, std::string_view message);

// The orderly stop after a fatal failure: `message` (stored as
// FailureMessage), banner, title box, error log entry; ends the run with
// exit code 1 (raises RunError(1)).
[[noreturn]] void Terminate(ProgramState& state, std::string_view message);

// Runs at every end of the program: reports an abnormal end on the screen
// and in the exit report, restores attribute and cursor, and returns the
// exit code the process ends with.
int ExitHandler(ProgramState& state, int exitCode);

// The file that CTV_SCREEN_DUMP names, where a run's last screen is written
// for tests and bug reports; empty for none.
std::string ScreenDumpPath(platform::Host& host);

// Runs `body` with the break keys caught; whatever way it ends (returning
// normally is exit code 0, a RunError carries its code, any other exception
// is a run-time failure), the exit handler runs. Returns the exit code.
int RunWithExitHandler(ProgramState& state, const std::function<void()>& body);

// For the program's error log entries: whether the DOS name can be opened
// for reading as written, and the command line's first argument in upper
// case, cut to 79 characters.
bool CanOpenAsWritten(ProgramState& state, std::string_view dosName);
std::string FirstArgumentUpperCased(const ProgramState& state);

// The frame line of the program's error log and exit report.
std::string FrameLine(const ProgramProfile& profile);

}  // namespace ctv
