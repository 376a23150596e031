// Helpers shared by the tests: scratch folders, file reading, and running
// the converter in-process with its console captured.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// The smallest input the run accepts as ELF: a 32-bit little-endian ARM
// executable header with no program or section table (so no debug data).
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

#if !defined(_WIN32)
// A child process whose standard output goes to a file. Destroying it stops
// the process (SIGTERM) if it still runs.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& stdout_path);
  // Sends SIGTERM and waits; returns the exit status (-1 when killed).
  int Stop();
  // Waits for the end; returns the exit status (0 to 255, -1 when killed).
  int Wait();
  bool Running() const { return pid_ > 0; }

 private:
  int pid_ = -1;
};

// Runs `program` to its end; returns its exit status (0 to 255).
int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& stdout_path);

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
  int fd_ = -1;
};
#endif

// Path of a file in the repository's test fixtures, and of the shared
// sample images (which may be absent).
std::string FixturePath(const std::string& name);
std::string SharedSamplePath(const std::string& name);

}  // namespace vetrasc::testing
