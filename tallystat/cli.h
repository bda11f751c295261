// The whole of a tallystat run but its command line's --help and
// --version: which report, its options, the database, and the output
// (standard output, or -o FILE through a temporary file and a rename).
#pragma once

#include <string>

#include "common/info_option.h"
#include "platform/file_system.h"
#include "platform/host.h"

namespace ctv {

extern const ProgramInfo kTallystatInfo;
extern const OptionRule kTallystatOptions;

// Exit codes: 0 done; 1 the command line is wrong; 2 the database (or -o
// FILE, or a file to import) could not be read or written.
inline constexpr int kTallystatUsage = 1;
inline constexpr int kTallystatFailed = 2;

struct TallystatRun {
  std::string out;  // for standard output (empty with -o FILE)
  std::string err;  // for standard error, one message a line
  int exitCode = 0;
};

// `now` is the run's own clock: "today" of the reports, the century of a
// log's two-digit years.
TallystatRun RunTallystat(const CommandLine& line, const platform::LocalTime& now, platform::FileSystem& files);

}  // namespace ctv
