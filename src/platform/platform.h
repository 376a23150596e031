// Operating-system layer: the host mailbox objects (a named mutex and a named
// shared mapping), a monotonic millisecond tick counter, a short sleep, the
// processors the process may use,
// memory for large buffers and read-only views of whole files.
// POSIX and Win32 implementations sit behind this one interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace vetrasc::platform {

// Milliseconds from a monotonic clock; wraps like a 32-bit tick counter.
uint32_t TickCount();
// Sleeps about `milliseconds` (not interruptible by signals or APCs).
void SleepMilliseconds(uint32_t milliseconds);

// The processors this process may run on (its affinity, where the system
// has one: a process limited to two of many runs two threads at a time), at
// least 1.
unsigned UsableProcessors();

// Memory of `size` bytes for a large buffer, taken from the system in whole
// pages: zero-filled, and given physical memory only as it is first written,
// in large pages where the system offers them (a buffer of many megabytes
// then costs a few page faults instead of thousands) unless `large_pages` is
// false (a table written only in part). Null when the system has none.
// FreePages takes the same size back.
void* AllocatePages(size_t size, bool large_pages = true);
void FreePages(void* memory, size_t size);

// A whole regular file seen in place, read-only: the pages the system holds
// for the file are used as they are, where reading it would copy it into
// fresh memory that must first be cleared. While a view is open, a page it
// can no longer read (the file was cut short meanwhile) reads as zeros, and
// Changed() tells that it happened.
class FileView {
 public:
  virtual ~FileView() = default;
  virtual const uint8_t* Data() const = 0;
  virtual size_t Size() const = 0;
  virtual bool Changed() const = 0;
};
// The view of the open `file`, or null where none can be had (not a regular
// file, empty, larger than `limit`, too many views open, or a system that
// reads files instead): the caller reads the file then.
std::unique_ptr<FileView> ViewFile(std::FILE* file, size_t limit);

// Names of the mailbox objects the debugger host creates. On POSIX they are
// the shared-memory object "/DravixMapMessage" and the named semaphore
// "/DravixMapMutex"; on Windows "DravixMapMessage" and "DravixMapMutex".
struct MailboxNames {
  std::string mutex;
  std::string mapping;
};
MailboxNames DefaultMailboxNames();

// Abandoned: the mutex is acquired, but its last owner ended without
// releasing it (Windows only; it must be released like an acquired one).
enum class WaitResult { Acquired, Abandoned, TimedOut, Failed };

// The converter's side of the mailbox: it never creates the mapping.
class MailboxClient {
 public:
  virtual ~MailboxClient() = default;
  // Windows: creates or opens the named mutex, not owned (the name vanishes
  // with the last handle). POSIX: nothing yet; a named semaphore would
  // outlive the run, so the host's one is opened with the mapping.
  virtual bool OpenMutex() = 0;
  // One attempt to open the existing mapping with read and write access
  // (POSIX: and the semaphore of a host that is running).
  virtual bool TryOpenMapping() = 0;
  // Maps the whole mapping; returns its first byte and size, or nullptr.
  virtual unsigned char* MapView(size_t& size) = 0;
  virtual WaitResult WaitMutex(uint32_t timeout_ms) = 0;
  virtual void ReleaseMutex() = 0;
  // False once the host of the mapped mailbox is known to be gone, true while
  // it runs (or when it cannot be told). POSIX: nobody holds the host's lock
  // on the mapping any more. Windows: the mapping's name is gone, which
  // happens when the host's last handle to it is closed (the client keeps
  // only its view, no handle).
  virtual bool HostAlive() = 0;
  // Closes the mutex, unmaps the view and closes the mapping.
  virtual void Close() = 0;
};
std::unique_ptr<MailboxClient> CreateMailboxClient(const MailboxNames& names);

// The host's side (used by the stand-in host and by tests): creates both
// objects, and removes them again when destroyed.
class MailboxServer {
 public:
  virtual ~MailboxServer() = default;
  // Creates the mapping of `size` bytes (zeroed) and the mutex. Fails, with
  // errno EEXIST, while another host serves the same names.
  virtual bool Create(size_t size) = 0;
  virtual unsigned char* View() = 0;
  virtual WaitResult WaitMutex(uint32_t timeout_ms) = 0;
  virtual void ReleaseMutex() = 0;
  // Removes the names; open handles stay usable until closed.
  virtual void Remove() = 0;
};
std::unique_ptr<MailboxServer> CreateMailboxServer(const MailboxNames& names);

}  // namespace vetrasc::platform
