#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace vetrasc::platform {
namespace {

// A mapped file that is cut short leaves the pages past its new end without
// contents: reading one raises SIGBUS. The handler below lays a page of
// zeros over such a page of an open view, notes the change and lets the
// read go on. It finds the views in this table of atomics (all that a
// signal handler may safely read); a fault anywhere else goes on to the
// handler that was there before.
constexpr int kMaxViews = 16;
struct ViewRange {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> changed{false};
};
ViewRange g_views[kMaxViews];
struct sigaction g_previous_action;
uintptr_t g_page_size = 4096;

void OnBusError(int, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (ViewRange& view : g_views) {
    const uintptr_t begin = view.begin.load();
    if (begin == 0 || address < begin || address >= view.end.load()) continue;
    void* page = reinterpret_cast<void*>(address & ~(g_page_size - 1));
    if (mmap(page, g_page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      view.changed.store(true);
      return;
    }
  }
  // Not a view's page (or a signal sent, not a fault): it is given again to
  // the handler, or the default action, that was there before.
  sigaction(SIGBUS, &g_previous_action, nullptr);
  raise(SIGBUS);
}

bool InstallHandler() {
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0) g_page_size = static_cast<uintptr_t>(page);
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGBUS, &action, &g_previous_action) == 0;
}

class PosixFileView final : public FileView {
 public:
  PosixFileView(ViewRange& range, const uint8_t* data, size_t size) : range_(range), data_(data), size_(size) {}
  ~PosixFileView() override {
    range_.begin.store(0);
    range_.end.store(0);
    range_.changed.store(false);
    munmap(const_cast<uint8_t*>(data_), size_);
  }
  const uint8_t* Data() const override { return data_; }
  size_t Size() const override { return size_; }
  bool Changed() const override { return range_.changed.load(); }

 private:
  ViewRange& range_;
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

std::unique_ptr<FileView> ViewFile(std::FILE* file, size_t limit) {
  static const bool handler_installed = InstallHandler();
  const int descriptor = fileno(file);
  struct stat status {};
  if (!handler_installed || descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size <= 0 || static_cast<uint64_t>(status.st_size) > limit)
    return nullptr;
  const auto size = static_cast<size_t>(status.st_size);
  ViewRange* range = nullptr;
  for (ViewRange& candidate : g_views) {
    uintptr_t free = 0;
    // Taken with a stand-in address until the mapping is known.
    if (candidate.begin.compare_exchange_strong(free, 1)) {
      range = &candidate;
      break;
    }
  }
  if (range == nullptr) return nullptr;
  int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;  // every page entered at once rather than fault by fault
#endif
  void* mapped = mmap(nullptr, size, PROT_READ, flags, descriptor, 0);
  if (mapped == MAP_FAILED) {
    range->begin.store(0);
    return nullptr;
  }
  const auto begin = reinterpret_cast<uintptr_t>(mapped);
  range->changed.store(false);
  range->end.store(begin + size);
  range->begin.store(begin);
  return std::make_unique<PosixFileView>(*range, static_cast<const uint8_t*>(mapped), size);
}

}  // namespace vetrasc::platform
