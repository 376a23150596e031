// POSIX mailbox objects: the mapping is a shared-memory object (shm_open),
// the mutex a named semaphore of value 1 (sem_open). The converter opens the
// mapping that the host created and never creates it; the semaphore is
// created by whichever side comes first, readable and writable by the owner
// only.
#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"

namespace vetrasc::platform {

namespace {

constexpr mode_t kOwnerOnly = 0600;

sem_t* OpenSemaphore(const std::string& name) {
  sem_t* semaphore = sem_open(name.c_str(), O_CREAT, kOwnerOnly, 1u);
  return semaphore == SEM_FAILED ? nullptr : semaphore;
}

// One wait of at most `timeout_ms` milliseconds. An interrupted wait is a
// failed one, like any other result that is not the semaphore.
WaitResult WaitSemaphore(sem_t* semaphore, uint32_t timeout_ms) {
  if (semaphore == nullptr) return WaitResult::Failed;
  timespec deadline{};
  if (clock_gettime(CLOCK_REALTIME, &deadline) != 0) return WaitResult::Failed;
  deadline.tv_sec += static_cast<time_t>(timeout_ms / 1000);
  deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  if (sem_timedwait(semaphore, &deadline) == 0) return WaitResult::Acquired;
  return errno == ETIMEDOUT ? WaitResult::TimedOut : WaitResult::Failed;
}

// A mapped shared-memory object and its descriptor.
struct SharedView {
  int fd = -1;
  unsigned char* view = nullptr;
  size_t size = 0;

  bool Map() {
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_size <= 0) return false;
    void* address = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) return false;
    view = static_cast<unsigned char*>(address);
    size = static_cast<size_t>(info.st_size);
    return true;
  }
  void Close() {
    if (view != nullptr) munmap(view, size);
    view = nullptr;
    size = 0;
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

class PosixMailboxClient final : public MailboxClient {
 public:
  explicit PosixMailboxClient(const MailboxNames& names) : names_(names) {}
  ~PosixMailboxClient() override { Close(); }

  bool OpenMutex() override {
    if (mutex_ == nullptr) mutex_ = OpenSemaphore(names_.mutex);
    return mutex_ != nullptr;
  }

  bool TryOpenMapping() override {
    if (mapping_.fd >= 0) return true;
    mapping_.fd = shm_open(names_.mapping.c_str(), O_RDWR, 0);
    return mapping_.fd >= 0;
  }

  unsigned char* MapView(size_t& size) override {
    if (mapping_.view == nullptr && !mapping_.Map()) {
      size = 0;
      return nullptr;
    }
    size = mapping_.size;
    return mapping_.view;
  }

  WaitResult WaitMutex(uint32_t timeout_ms) override { return WaitSemaphore(mutex_, timeout_ms); }

  void ReleaseMutex() override {
    if (mutex_ != nullptr) sem_post(mutex_);
  }

  void Close() override {
    if (mutex_ != nullptr) sem_close(mutex_);
    mutex_ = nullptr;
    mapping_.Close();
  }

 private:
  MailboxNames names_;
  sem_t* mutex_ = nullptr;
  SharedView mapping_;
};

class PosixMailboxServer final : public MailboxServer {
 public:
  explicit PosixMailboxServer(const MailboxNames& names) : names_(names) {}
  ~PosixMailboxServer() override {
    if (created_) Remove();
    if (mutex_ != nullptr) sem_close(mutex_);
    mapping_.Close();
  }

  bool Create(size_t size) override {
    if (size == 0) return false;
    mapping_.fd = shm_open(names_.mapping.c_str(), O_RDWR | O_CREAT, kOwnerOnly);
    if (mapping_.fd < 0) return false;
    // An object left by an earlier host is reused, at the size asked for.
    if (ftruncate(mapping_.fd, static_cast<off_t>(size)) != 0 || !mapping_.Map()) {
      mapping_.Close();
      return false;
    }
    std::memset(mapping_.view, 0, mapping_.size);
    mutex_ = OpenSemaphore(names_.mutex);
    if (mutex_ == nullptr) {
      mapping_.Close();
      shm_unlink(names_.mapping.c_str());
      return false;
    }
    created_ = true;
    return true;
  }

  unsigned char* View() override { return mapping_.view; }
  WaitResult WaitMutex(uint32_t timeout_ms) override { return WaitSemaphore(mutex_, timeout_ms); }
  void ReleaseMutex() override {
    if (mutex_ != nullptr) sem_post(mutex_);
  }

  void Remove() override {
    shm_unlink(names_.mapping.c_str());
    sem_unlink(names_.mutex.c_str());
    created_ = false;
  }

 private:
  MailboxNames names_;
  sem_t* mutex_ = nullptr;
  SharedView mapping_;
  bool created_ = false;
};

}  // namespace

MailboxNames DefaultMailboxNames() { return {"/DravixMapMutex", "/DravixMapMessage"}; }

std::unique_ptr<MailboxClient> CreateMailboxClient(const MailboxNames& names) {
  return std::make_unique<PosixMailboxClient>(names);
}

std::unique_ptr<MailboxServer> CreateMailboxServer(const MailboxNames& names) {
  return std::make_unique<PosixMailboxServer>(names);
}

}  // namespace vetrasc::platform
