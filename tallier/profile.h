// The bulletin generator's part of the shared console and failure layer:
// its profile (names, frame, title box) and the lines of its error log
// entries, which the run state's hooks give the failure layer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/profile.h"

namespace ctv {

struct Tallier;

extern const ProgramProfile kTallierProfile;

// An error log entry for FailureMessage, without its closing frame line:
// the moment, the network (once configured), the message, the detail line
// (which it clears), and what the command line named.
std::vector<std::string> TallierErrorEntry(Tallier& t, std::string_view stamp);

}  // namespace ctv
