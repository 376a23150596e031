/*
 * Counts the processors in the calling thread's affinity mask, else those the library reports.
 */
#include <sched.h>

#include <thread>

#include "platform/platform.h"

namespace vetrasc::platform {

unsigned UsableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails when the kernel's mask outgrows cpu_set_t, hence the fallback.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

}  // namespace vetrasc::platform
