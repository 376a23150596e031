/*
 * Provides a wrapping millisecond count and a sleep that resumes with the remaining time after a
 * signal.
 */
#include <time.h>

#include "platform/platform.h"

namespace vetrasc::platform {

uint32_t TickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Summed in 64 bits, then cut to the low 32.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void SleepMilliseconds(uint32_t milliseconds) {
  timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  timespec rest{};
  while (nanosleep(&wait, &rest) != 0) wait = rest;
}

}  // namespace vetrasc::platform
