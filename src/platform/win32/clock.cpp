// Win32 tick counter and sleep.
#include <windows.h>

#include "platform/platform.h"

namespace vetrasc::platform {

uint32_t TickCount() { return static_cast<uint32_t>(GetTickCount()); }

void SleepMilliseconds(uint32_t milliseconds) { SleepEx(milliseconds, FALSE); }

}  // namespace vetrasc::platform
