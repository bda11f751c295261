// How many processors this process may run on: its affinity mask, so that
// a run confined to some processors (taskset, a cgroup's cpuset) counts
// those only.
#pragma once

namespace platform {

// At least 1.
int UsableProcessors();

}  // namespace platform
