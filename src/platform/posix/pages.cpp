#include <sys/mman.h>

#include <cstdint>

#include "platform/platform.h"

namespace vetrasc::platform {
namespace {

// The large page size of the common processors; where pages of this size
// are not offered, the alignment costs only address space.
constexpr size_t kLargePage = size_t{2} << 20;

size_t WholeLargePages(size_t size) { return (size + kLargePage - 1) & ~(kLargePage - 1); }

}  // namespace

void* AllocatePages(size_t size, bool large_pages) {
  if (size == 0 || size > SIZE_MAX / 2 - kLargePage) return nullptr;
  const size_t length = WholeLargePages(size);
  // Mapped one large page longer, then trimmed to a start on a large-page
  // boundary, so that the system can back every part with large pages.
  void* mapped = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto first = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t start = (first + kLargePage - 1) & ~static_cast<uintptr_t>(kLargePage - 1);
  if (start > first) munmap(mapped, start - first);
  const uintptr_t end = first + length + kLargePage;
  if (end > start + length) munmap(reinterpret_cast<void*>(start + length), end - (start + length));
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
  // Advice only: failure changes nothing.
  madvise(reinterpret_cast<void*>(start), length, large_pages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#endif
  return reinterpret_cast<void*>(start);
}

void FreePages(void* memory, size_t size) {
  if (memory != nullptr) munmap(memory, WholeLargePages(size));
}

}  // namespace vetrasc::platform
