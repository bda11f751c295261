// The log trimmer's part of the shared console and failure layer: its
// profile (names, frame, title box) and the lines of its error log
// entries, which the run state's hooks give the failure layer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/profile.h"

namespace ctv {

struct TrimLogs;

extern const ProgramProfile kTrimLogsProfile;

// An error log entry for FailureMessage, without its closing frame line:
// the message and the moment, then what the command line named and the
// state the log is left in.
std::vector<std::string> TrimLogsErrorEntry(const TrimLogs& t, std::string_view stamp);

}  // namespace ctv
