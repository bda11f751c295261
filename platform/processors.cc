/*
 * Counts the processors in the affinity mask, else those online.
 */
#include "platform/processors.h"

#include <sched.h>
#include <unistd.h>

namespace platform {

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  // The mask call fails with EINVAL where the kernel's mask outgrows cpu_set_t's 1024 bits.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace platform
