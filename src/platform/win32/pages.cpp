/*
 * Serves large buffers straight from VirtualAlloc, ignoring the large-page hint.
 */
#include <windows.h>

#include "platform/platform.h"

namespace vetrasc::platform {

void* AllocatePages(size_t size, bool) {
  if (size == 0) return nullptr;
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreePages(void* memory, size_t) {
  // MEM_RELEASE demands size 0 and frees the whole reservation.
  if (memory != nullptr) VirtualFree(memory, 0, MEM_RELEASE);
}

}  // namespace vetrasc::platform
