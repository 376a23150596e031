// The debugger host misbehaving: it is killed (holding the mutex or not),
// stops taking messages and removes the mailbox, or pauses for seconds. The
// run ends with its normal status and every message arrives once, through
// the mailbox or on the console.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace vetrasc::testing {
namespace {

std::string Join(const std::vector<std::string>& parts, size_t from = 0, size_t to = std::string::npos) {
  std::string joined;
  for (size_t i = from; i < parts.size() && i < to; ++i) joined += parts[i];
  return joined;
}

// A host in a thread of this process: takes each message from the slot.
// After `take` messages it pauses for `pause_ms` (then goes on) or, with
// `remove_after`, removes the mailbox and closes it, as a host that ends.
class ThreadHost {
 public:
  ThreadHost(const platform::MailboxNames& names, size_t take, uint32_t pause_ms, bool remove_after)
      : server_(platform::CreateMailboxServer(names)) {
    EXPECT_TRUE(server_->Create(kMailboxSlotSize));
    thread_ = std::thread([=, this] { Serve(take, pause_ms, remove_after); });
  }
  ~ThreadHost() {
    stop_ = true;
    thread_.join();
    if (server_) server_->Remove();
  }
  std::string Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  void Serve(size_t take, uint32_t pause_ms, bool remove_after) {
    size_t count = 0;
    while (!stop_) {
      if (count == take && (pause_ms > 0 || remove_after)) {
        if (remove_after) {
          server_.reset();  // removes the names and lets go of the lock
          return;
        }
        platform::SleepMilliseconds(pause_ms);
        ++count;
        continue;
      }
      if (server_->WaitMutex(1) != platform::WaitResult::Acquired) continue;
      unsigned char* slot = server_->View();
      if (slot[0] != 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(reinterpret_cast<const char*>(slot), strnlen(reinterpret_cast<const char*>(slot), kMailboxSlotSize));
        slot[0] = 0;
        ++count;
      }
      server_->ReleaseMutex();
      if (slot[0] == 0) platform::SleepMilliseconds(1);
    }
  }

  std::unique_ptr<platform::MailboxServer> server_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

class HostFault : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(Input(), MinimalElf()); }
  std::string Input() const { return dir_.File("prog.elf"); }
  std::vector<std::string> Args() const { return {Input(), "-adef", "-d", "-o", dir_.File("out")}; }
  RunResult Reference() {
    RunResult reference = RunInProcess(Args(), names_.names());
    EXPECT_GE(reference.messages.size(), 9u);
    return reference;
  }
  TempDir dir_;
  TestMailboxNames names_;
};

// Creates the host's objects in a child that is then killed, holding the
// mutex; the names stay behind.
void HostKilledHoldingTheMutex(const platform::MailboxNames& names) {
  pid_t pid = fork();
  if (pid == 0) {
    auto server = platform::CreateMailboxServer(names);
    if (!server->Create(kMailboxSlotSize)) _exit(1);
    if (server->WaitMutex(1000) != platform::WaitResult::Acquired) _exit(2);
    for (;;) pause();
  }
  platform::SleepMilliseconds(100);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
}

// The host was killed holding the mutex and nothing replaced it: its
// leftovers count as no host, and every message reaches the console at
// once, none lost and no mutex waited for.
TEST_F(HostFault, HostKilledHoldingTheMutex) {
  RunResult reference = Reference();
  ASSERT_NO_FATAL_FAILURE(HostKilledHoldingTheMutex(names_.names()));
  auto start = std::chrono::steady_clock::now();
  RunResult run = RunInProcess(Args(), names_.names());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_EQ(run.status, reference.status);
  EXPECT_EQ(run.console, reference.console);
}

// A new host started after the killed one serves every message.
TEST_F(HostFault, NewHostAfterOneKilledHoldingTheMutex) {
  RunResult reference = Reference();
  ASSERT_NO_FATAL_FAILURE(HostKilledHoldingTheMutex(names_.names()));
  ThreadHost host(names_.names(), 0, 0, /*remove_after=*/false);
  RunResult run = RunInProcess(Args(), names_.names());
  EXPECT_EQ(run.status, reference.status);
  EXPECT_EQ(run.console, "");
  for (int i = 0; i < 2000 && host.Received().size() < reference.console.size(); ++i) platform::SleepMilliseconds(1);
  EXPECT_EQ(host.Received(), reference.console);
}

// The host takes two messages, then removes the mailbox and goes away: the
// third stays in the slot no one reads; once the host's lock is gone the
// rest reaches the console and the run ends normally instead of waiting for
// ever.
TEST_F(HostFault, HostRemovedTheMailboxDuringTheRun) {
  RunResult reference = Reference();
  ThreadHost host(names_.names(), 2, 0, /*remove_after=*/true);
  auto start = std::chrono::steady_clock::now();
  RunResult run = RunInProcess(Args(), names_.names());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kMailboxSlowMilliseconds));
  EXPECT_EQ(run.status, reference.status);
  EXPECT_EQ(host.Received(), Join(reference.messages, 0, 2));
  EXPECT_EQ(run.console, Join(reference.messages, 3));  // the third sits in the removed slot
}

// The host pauses for three seconds after two messages, then goes on:
// nothing is lost and nothing reaches the console.
TEST_F(HostFault, HostPausesThenGoesOn) {
  RunResult reference = Reference();
  ThreadHost host(names_.names(), 2, 3000, /*remove_after=*/false);
  RunResult run = RunInProcess(Args(), names_.names());
  EXPECT_EQ(run.status, reference.status);
  EXPECT_EQ(run.console, "");
  for (int i = 0; i < 2000 && host.Received().size() < reference.console.size(); ++i) platform::SleepMilliseconds(1);
  EXPECT_EQ(host.Received(), reference.console);
}

}  // namespace
}  // namespace vetrasc::testing
