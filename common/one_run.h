// One run at a time: a run that may change a log, a bulletin or a totals
// file takes the locks on its logs before it reads any of them, and holds
// them to its end (platform/run_lock.h).
#pragma once

#include <string>
#include <vector>

#include "common/program_state.h"

namespace ctv {

// A log a run locks: its host path, and its name as the sysop wrote it.
struct RunFile {
  std::string hostPath;
  std::string name;
};

// Takes the run's locks (state.runLock) on `files`, waiting for another run
// as long as CTV_LOCK_WAIT says (300 seconds unless set). When another run
// still holds one at the deadline, the run stops through Terminate with
// "Waited N seconds for NAME, in use by another run", nothing changed.
void LockRunFiles(ProgramState& state, const std::vector<RunFile>& files);

}  // namespace ctv
