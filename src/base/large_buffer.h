// An allocator for the large buffers of a run (the input image, the member
// table, the line file's text and rows): blocks of a megabyte or more come
// from platform::AllocatePages, smaller ones from the heap. Elements added
// by resize are left uninitialized (default-initialized), for buffers that
// are read into at once. The sanitizer builds use the heap throughout,
// where reads past a block's end are caught.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/platform.h"

#if defined(__SANITIZE_ADDRESS__)
#define VETRASC_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define VETRASC_HEAP_ONLY 1
#endif
#endif

namespace vetrasc {

// Whether the blocks of a buffer that come from pages take large pages
// where the platform has them (fewer page faults), or small ones (a block
// is not rounded up to whole large pages as it is touched: for buffers of a
// few megabytes that many threads hold at once).
enum class Pages : bool { Small, Large };

template <typename T>
struct LargeBufferAllocator {
  using value_type = T;
  static constexpr size_t kPagesFrom = size_t{1} << 20;

  Pages pages = Pages::Large;

  LargeBufferAllocator() = default;
  explicit LargeBufferAllocator(Pages pages_taken) noexcept : pages(pages_taken) {}
  template <typename U>
  LargeBufferAllocator(const LargeBufferAllocator<U>& other) noexcept : pages(other.pages) {}

  static bool FromPages(size_t n) {
#ifdef VETRASC_HEAP_ONLY
    (void)n;
    return false;
#else
    return n >= kPagesFrom / sizeof(T);
#endif
  }
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    if (!FromPages(n)) return std::allocator<T>().allocate(n);
    void* memory = platform::AllocatePages(n * sizeof(T), pages == Pages::Large);
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (!FromPages(n)) std::allocator<T>().deallocate(p, n);
    else platform::FreePages(p, n * sizeof(T));
  }
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const LargeBufferAllocator<U>& other) const noexcept {
    return pages == other.pages;
  }
};

template <typename T>
using LargeBuffer = std::vector<T, LargeBufferAllocator<T>>;

}  // namespace vetrasc
