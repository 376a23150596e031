// Win32 mailbox objects: a named mutex and a named file mapping backed by the
// paging file. The names vanish with the last handle, so nothing is unlinked.
#include <windows.h>

#include <cerrno>

#include "platform/platform.h"

namespace vetrasc::platform {

namespace {

WaitResult WaitFor(HANDLE mutex, uint32_t timeout_ms) {
  if (mutex == nullptr) return WaitResult::Failed;
  switch (WaitForSingleObject(mutex, timeout_ms)) {
    case WAIT_OBJECT_0:
      return WaitResult::Acquired;
    // The owner ended without releasing it; the mutex is ours all the same
    // and must be released like any other acquired one.
    case WAIT_ABANDONED:
      return WaitResult::Abandoned;
    case WAIT_TIMEOUT:
      return WaitResult::TimedOut;
    default:
      return WaitResult::Failed;
  }
}

void CloseIfOpen(HANDLE& handle) {
  if (handle != nullptr) CloseHandle(handle);
  handle = nullptr;
}

void UnmapIfMapped(unsigned char*& view) {
  if (view != nullptr) UnmapViewOfFile(view);
  view = nullptr;
}

// Size of the mapped region, rounded up to whole pages.
size_t ViewSize(const void* view) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(view, &info, sizeof info) == 0) return 0;
  return info.RegionSize;
}

class Win32MailboxClient final : public MailboxClient {
 public:
  explicit Win32MailboxClient(MailboxNames names) : names_(std::move(names)) {}
  ~Win32MailboxClient() override { Close(); }

  bool OpenMutex() override {
    CloseIfOpen(mutex_);
    mutex_ = CreateMutexA(nullptr, FALSE, names_.mutex.c_str());
    return mutex_ != nullptr;
  }

  bool TryOpenMapping() override {
    if (mapping_ == nullptr) mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, names_.mapping.c_str());
    return mapping_ != nullptr;
  }

  // Once mapped, the mapping's handle is closed (the view keeps the section):
  // its name then lives only as long as the host's handle, which HostAlive
  // looks for.
  unsigned char* MapView(size_t& size) override {
    size = 0;
    if (view_ == nullptr && mapping_ != nullptr) {
      view_ = static_cast<unsigned char*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
      if (view_ != nullptr) CloseIfOpen(mapping_);
    }
    if (view_ != nullptr) size = ViewSize(view_);
    return view_;
  }

  WaitResult WaitMutex(uint32_t timeout_ms) override { return WaitFor(mutex_, timeout_ms); }

  void ReleaseMutex() override {
    if (mutex_ != nullptr) ::ReleaseMutex(mutex_);
  }

  bool HostAlive() override {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, names_.mapping.c_str());
    if (mapping != nullptr) {
      CloseHandle(mapping);
      return true;
    }
    return GetLastError() != ERROR_FILE_NOT_FOUND;
  }

  void Close() override {
    CloseIfOpen(mutex_);
    UnmapIfMapped(view_);
    CloseIfOpen(mapping_);
  }

 private:
  MailboxNames names_;
  HANDLE mutex_ = nullptr;
  HANDLE mapping_ = nullptr;
  unsigned char* view_ = nullptr;
};

class Win32MailboxServer final : public MailboxServer {
 public:
  explicit Win32MailboxServer(MailboxNames names) : names_(std::move(names)) {}
  ~Win32MailboxServer() override { Close(); }

  bool Create(size_t size) override {
    Close();
    if (size == 0) return false;
    const uint64_t size64 = size;
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(size64 >> 32),
                                  static_cast<DWORD>(size64 & 0xFFFFFFFFu), names_.mapping.c_str());
    // Another host already serves this name: two hosts on one slot would
    // take each other's messages, so this one does not start.
    if (mapping_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseIfOpen(mapping_);
      errno = EEXIST;
      return false;
    }
    if (mapping_ == nullptr) return false;
    view_ = static_cast<unsigned char*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    mutex_ = CreateMutexA(nullptr, FALSE, names_.mutex.c_str());
    if (view_ == nullptr || mutex_ == nullptr) {
      Close();
      return false;
    }
    // Pages of a new section are zero already; the slot starts free.
    return true;
  }

  unsigned char* View() override { return view_; }

  WaitResult WaitMutex(uint32_t timeout_ms) override { return WaitFor(mutex_, timeout_ms); }

  void ReleaseMutex() override {
    if (mutex_ != nullptr) ::ReleaseMutex(mutex_);
  }

  // A Win32 name lives as long as some handle to the object is open; the
  // server's own handles stay usable until it is destroyed.
  void Remove() override {}

 private:
  void Close() {
    UnmapIfMapped(view_);
    CloseIfOpen(mapping_);
    CloseIfOpen(mutex_);
  }

  MailboxNames names_;
  HANDLE mutex_ = nullptr;
  HANDLE mapping_ = nullptr;
  unsigned char* view_ = nullptr;
};

}  // namespace

MailboxNames DefaultMailboxNames() { return {"DravixMapMutex", "DravixMapMessage"}; }

std::unique_ptr<MailboxClient> CreateMailboxClient(const MailboxNames& names) {
  return std::make_unique<Win32MailboxClient>(names);
}

std::unique_ptr<MailboxServer> CreateMailboxServer(const MailboxNames& names) {
  return std::make_unique<Win32MailboxServer>(names);
}

}  // namespace vetrasc::platform
