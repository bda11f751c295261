/*
 * Constant profiles of two programs; ProgramState keeps only a reference to one.
 */
#include "common/profile.h"

#include "common/colours.h"

namespace ctv {

const ProgramProfile kTallierProfile = {
    ProgramKind::kTallier, "TALLIER", "TALLIER.ERR", true, "SWEEPLOG.ERR", 62, kYellow,
};

// Both .ERR names are the same here.
const ProgramProfile kTrimLogsProfile = {
    ProgramKind::kTrimLogs, "TRIMLOGS", "TRIMLOGS.ERR", false, "TRIMLOGS.ERR", 63, kLightGreen,
};

}  // namespace ctv
