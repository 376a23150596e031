// Helpers shared by the tests: scratch folders, file reading, and running
// the converter in-process with its console captured.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/platform.h"

namespace vetrasc::testing {

// A fresh folder removed again when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);

struct RunResult {
  int status = 0;
  std::string console;                // everything shown, in order
  std::vector<std::string> messages;  // the same, one text per message
};
// Runs the converter in this process with `args` (the program name
// "vetrasc" is added first); the console output is captured. "-adef" looks
// for mailbox objects no host ever creates (or for `mailbox` when given), so
// tests never touch the real host's objects.
RunResult RunInProcess(const std::vector<std::string>& args);
RunResult RunInProcess(const std::vector<std::string>& args, const platform::MailboxNames& mailbox);
// The same with the rest of `environment` (its console is the captured one).
RunResult RunInProcess(const std::vector<std::string>& args, RunEnvironment environment);
// Mailbox object names no host ever creates: "-adef" falls back to the
// console.
platform::MailboxNames NoHostMailboxNames();

// A small 32-bit little-endian ARM executable with one code section and no
// debug sections.
std::string MinimalElf();

// Mailbox object names of the form "/vetrasc-test-<pid>-<n>-...", unique to
// one test; the objects are removed when the test ends.
class TestMailboxNames {
 public:
  TestMailboxNames();
  ~TestMailboxNames();
  TestMailboxNames(const TestMailboxNames&) = delete;
  TestMailboxNames& operator=(const TestMailboxNames&) = delete;
  const platform::MailboxNames& names() const { return names_; }

 private:
  platform::MailboxNames names_;
};

// A child process whose standard output goes to a file. Destroying it stops
// the process if it still runs. On Windows, where there is no SIGTERM, Stop
// sets the event "mailbox-host-stop-<process id>" that the stand-in host
// watches, and ends any other program outright.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& stdout_path);
  // Asks the process to stop (SIGTERM) and waits; returns the exit status
  // (-1 when killed).
  int Stop();
  // Waits for the end; returns the exit status (0 to 255, -1 when killed).
  // On Windows that is the low byte of the exit code, as a shell shows it.
  int Wait();
  // Whether the process ended within `milliseconds`; its status is then
  // ExitStatus().
  bool EndsWithin(uint32_t milliseconds);
  int ExitStatus() const { return exitStatus_; }
  bool Running() const;

 private:
#if defined(_WIN32)
  void* process_ = nullptr;  // process handle
  unsigned long id_ = 0;
#else
  int pid_ = -1;
#endif
  int exitStatus_ = -1;
};

// Runs `program` to its end; returns its exit status (0 to 255).
int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& stdout_path);

// What a child program wrote to its standard output (a file given to
// ChildProcess or RunProgram). A Windows program's C runtime writes each
// "\n" as "\r\n"; those line ends are read back as "\n".
std::string ReadConsoleFile(const std::string& path);

// True once `path` exists; false after `timeout_ms` without it.
bool WaitForFile(const std::string& path, int timeout_ms);

// Serialises every test that uses the converter's default mailbox names
// (the real executable has no other), across test programs and worktrees on
// this machine.
class DefaultMailboxLock {
 public:
  DefaultMailboxLock();
  ~DefaultMailboxLock();
  DefaultMailboxLock(const DefaultMailboxLock&) = delete;
  DefaultMailboxLock& operator=(const DefaultMailboxLock&) = delete;

 private:
#if defined(_WIN32)
  void* mutex_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Runs `body`; when it has not returned after `seconds`, names `what` on
// the error stream and aborts the test program: a hang must fail the suite,
// not stall it.
void EndsWithin(int seconds, const std::string& what, const std::function<void()>& body);

// Path of a file in the repository's test fixtures, and of the ARM image of
// the target tool chain among them.
std::string FixturePath(const std::string& name);
std::string ArmSamplePath();

}  // namespace vetrasc::testing
