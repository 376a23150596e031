// POSIX mailbox objects: the mapping is a shared-memory object (shm_open),
// the mutex a named semaphore of value 1 (sem_open). Both belong to the host:
// it creates them, readable and writable by the owner only, and the
// converter only opens them, so a run without a host leaves nothing behind.
//
// Named objects outlive the processes that use them, so the host also holds
// an exclusive lock (flock) on the mapping for as long as it runs. The lock
// tells a live host from objects left by one that was killed: a second host
// finds it taken and does not start; a starting host finds it free and
// replaces the semaphore, which a host killed while holding it left at 0;
// the converter treats a mapping nobody locks as no host at all.
#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"

namespace vetrasc::platform {

namespace {

constexpr mode_t kOwnerOnly = 0600;

// Opens the host's semaphore; never creates one.
sem_t* OpenExistingSemaphore(const std::string& name) {
  sem_t* semaphore = sem_open(name.c_str(), 0);
  return semaphore == SEM_FAILED ? nullptr : semaphore;
}

// Creates the semaphore afresh at value 1. One of the same name, perhaps
// left at 0 by a host that died holding it, is removed first; converters
// that still hold the old one keep it until they close it.
sem_t* CreateFreshSemaphore(const std::string& name) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    sem_unlink(name.c_str());
    sem_t* semaphore = sem_open(name.c_str(), O_CREAT | O_EXCL, kOwnerOnly, 1u);
    if (semaphore != SEM_FAILED) return semaphore;
    if (errno != EEXIST) break;
  }
  return nullptr;
}

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 30))
#define VETRASC_HAVE_SEM_CLOCKWAIT 1
constexpr clockid_t kWaitClock = CLOCK_MONOTONIC;
#else
constexpr clockid_t kWaitClock = CLOCK_REALTIME;
#endif

// One wait of at most `timeout_ms` milliseconds, measured on the monotonic
// clock where the C library allows, so that a clock change cannot stretch
// it. An interrupted wait is a failed one, like any other result that is
// not the semaphore.
WaitResult WaitSemaphore(sem_t* semaphore, uint32_t timeout_ms) {
  if (semaphore == nullptr) return WaitResult::Failed;
  timespec deadline{};
  if (clock_gettime(kWaitClock, &deadline) != 0) return WaitResult::Failed;
  deadline.tv_sec += static_cast<time_t>(timeout_ms / 1000);
  deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
#if defined(VETRASC_HAVE_SEM_CLOCKWAIT)
  int result = sem_clockwait(semaphore, kWaitClock, &deadline);
#else
  int result = sem_timedwait(semaphore, &deadline);
#endif
  if (result == 0) return WaitResult::Acquired;
  return errno == ETIMEDOUT ? WaitResult::TimedOut : WaitResult::Failed;
}

// True when a running host holds its lock on the mapping `fd`.
bool LockedByHost(int fd) {
  if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
    flock(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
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

  // The semaphore is the host's: it is opened together with the mapping.
  bool OpenMutex() override { return true; }

  // Succeeds once a live host has both objects in place: the mapping, its
  // lock and the semaphore.
  bool TryOpenMapping() override {
    if (mapping_.fd >= 0 && mutex_ != nullptr) return true;
    if (mapping_.fd < 0) mapping_.fd = shm_open(names_.mapping.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (mapping_.fd < 0) return false;
    if (!LockedByHost(mapping_.fd)) {
      // Left by a host that is gone (or one still starting): not yet usable.
      mapping_.Close();
      return false;
    }
    mutex_ = OpenExistingSemaphore(names_.mutex);
    return mutex_ != nullptr;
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

  // A lock that cannot be tested counts as held: only a host known to be
  // gone is given up on.
  bool HostAlive() override {
    if (mapping_.fd < 0) return false;
    if (flock(mapping_.fd, LOCK_SH | LOCK_NB) != 0) return true;
    flock(mapping_.fd, LOCK_UN);
    return false;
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

  // Fails with errno EEXIST when another live host serves these names; its
  // objects are left alone.
  bool Create(size_t size) override {
    if (size == 0 || mapping_.fd >= 0) return false;
    mapping_.fd = shm_open(names_.mapping.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kOwnerOnly);
    if (mapping_.fd < 0) return false;
    if (flock(mapping_.fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno == EWOULDBLOCK ? EEXIST : errno;
      mapping_.Close();
      errno = error;
      return false;
    }
    // From here on the names are this host's. An object left by an earlier
    // host is reused, at the size asked for; its semaphore is replaced.
    created_ = true;
    if (ftruncate(mapping_.fd, static_cast<off_t>(size)) != 0 || !mapping_.Map()) {
      Remove();
      mapping_.Close();
      return false;
    }
    std::memset(mapping_.view, 0, mapping_.size);
    mutex_ = CreateFreshSemaphore(names_.mutex);
    if (mutex_ == nullptr) {
      Remove();
      mapping_.Close();
      return false;
    }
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
