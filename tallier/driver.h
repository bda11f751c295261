// One run of the bulletin generator: start-up, the export and the import
// pass, the last-transfer bulletin and the summary.
#pragma once

#include "tallier/tallier.h"

namespace ctv {

void StartUp(Tallier& t);
void RunPass(Tallier& t);
// The pass and its bulletin on the status row: at the start of a pass and
// after a rollover, whatever its outcome.
void ShowPassStatus(Tallier& t);
// The whole run after the exit handler is in place (it raises RunError to
// end early).
void RunTallier(Tallier& t);

// The settings of pass 1 (export) or pass 2 (import) from the
// configuration.
PassContext MakePassContext(const Configuration& config, int pass);

}  // namespace ctv
