#include "common/profile.h"

namespace ctv {

const ProgramProfile kTallierProfile = {
    ProgramKind::kTallier, "TALLIER", "TALLIER.ERR", true, "SWEEPLOG.ERR", 62, 14,
};

const ProgramProfile kTrimLogsProfile = {
    ProgramKind::kTrimLogs, "TRIMLOGS", "TRIMLOGS.ERR", false, "TRIMLOGS.ERR", 63, 10,
};

}  // namespace ctv
