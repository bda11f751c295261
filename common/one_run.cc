/*
 * Gathers the host paths, asks the run lock for them and stops the run if one stays held.
 */
#include "common/one_run.h"

#include "common/failure.h"

namespace ctv {

void LockRunFiles(ProgramState& state, const std::vector<RunFile>& files) {
  std::vector<std::string> paths;
  for (const RunFile& f : files) paths.push_back(f.hostPath);
  const long wait = platform::LockWaitSeconds(state.host.GetEnv("CTV_LOCK_WAIT"));
  const int held = state.runLock.Acquire(paths, wait);
  // Otherwise held indexes files too, as paths keeps its order.
  if (held < 0) return;
  Terminate(state, "Waited " + std::to_string(wait) + (wait == 1 ? " second" : " seconds") + " for " +
                       files[static_cast<std::size_t>(held)].name + ", in use by another run");
}

}  // namespace ctv
