// The processors of the process's affinity mask (in its processor group).
#include <windows.h>

#include <bit>
#include <thread>

#include "platform/platform.h"

namespace vetrasc::platform {

unsigned UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

}  // namespace vetrasc::platform
