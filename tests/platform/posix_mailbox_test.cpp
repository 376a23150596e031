#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace vetrasc::platform {
namespace {

using testing::TestMailboxNames;

TEST(PosixMailbox, ClientNeverCreatesTheMapping) {
  TestMailboxNames names;
  auto client = CreateMailboxClient(names.names());
  ASSERT_TRUE(client->OpenMutex());
  EXPECT_FALSE(client->TryOpenMapping());
  EXPECT_FALSE(client->TryOpenMapping());
  size_t size = 99;
  EXPECT_EQ(client->MapView(size), nullptr);
  EXPECT_EQ(size, 0u);
  client->Close();
}

TEST(PosixMailbox, ClientAndServerShareSlotAndMutex) {
  TestMailboxNames names;
  auto server = CreateMailboxServer(names.names());
  ASSERT_TRUE(server->Create(255));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(server->View()), 255), std::string(255, '\0'));

  auto client = CreateMailboxClient(names.names());
  ASSERT_TRUE(client->OpenMutex());
  ASSERT_TRUE(client->TryOpenMapping());
  size_t size = 0;
  unsigned char* view = client->MapView(size);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(size, 255u);
  std::memcpy(view, "hello", 6);
  EXPECT_STREQ(reinterpret_cast<char*>(server->View()), "hello");

  // One side holding the mutex makes the other's 1 ms wait time out.
  ASSERT_EQ(server->WaitMutex(1), WaitResult::Acquired);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client->WaitMutex(1), WaitResult::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1));
  server->ReleaseMutex();
  EXPECT_EQ(client->WaitMutex(1), WaitResult::Acquired);
  EXPECT_EQ(server->WaitMutex(1), WaitResult::TimedOut);
  client->ReleaseMutex();
  client->Close();

  // Once the names are removed a new client finds no mapping.
  server->Remove();
  auto late = CreateMailboxClient(names.names());
  EXPECT_FALSE(late->TryOpenMapping());
}

// The host counts as alive while it holds its lock on the mapping, and as
// gone once it has let go of it (ended), though the client keeps its view.
TEST(PosixMailbox, HostAliveWhileItHoldsTheLock) {
  TestMailboxNames names;
  auto server = CreateMailboxServer(names.names());
  ASSERT_TRUE(server->Create(255));
  auto client = CreateMailboxClient(names.names());
  ASSERT_TRUE(client->OpenMutex());
  ASSERT_TRUE(client->TryOpenMapping());
  size_t size = 0;
  ASSERT_NE(client->MapView(size), nullptr);
  EXPECT_TRUE(client->HostAlive());
  EXPECT_TRUE(client->HostAlive());  // looking does not take the lock
  server.reset();
  EXPECT_FALSE(client->HostAlive());
}

// Dies at once after creating the host's objects, holding the mutex when
// `hold` is set; the names stay behind as a killed host leaves them.
void HostDiesIn(const MailboxNames& names, bool hold) {
  pid_t pid = fork();
  if (pid == 0) {
    auto server = CreateMailboxServer(names);
    if (!server->Create(255)) _exit(1);
    if (hold && server->WaitMutex(1000) != WaitResult::Acquired) _exit(2);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A host killed while holding the mutex: the next host starts on the same
// names and the mutex works again for its converters.
TEST(PosixMailbox, HostKilledHoldingTheMutexLeavesItUsableForTheNext) {
  TestMailboxNames names;
  HostDiesIn(names.names(), /*hold=*/true);
  auto server = CreateMailboxServer(names.names());
  ASSERT_TRUE(server->Create(255));
  auto client = CreateMailboxClient(names.names());
  ASSERT_TRUE(client->OpenMutex());
  ASSERT_TRUE(client->TryOpenMapping());
  EXPECT_EQ(client->WaitMutex(1), WaitResult::Acquired);
  client->ReleaseMutex();
  EXPECT_EQ(server->WaitMutex(1), WaitResult::Acquired);
  server->ReleaseMutex();
}

// What a killed host left is not a host: the converter does not take it for
// one (it would wait on a mutex nobody releases).
TEST(PosixMailbox, ClientIgnoresTheObjectsOfAKilledHost) {
  for (bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "killed holding the mutex" : "killed");
    TestMailboxNames names;
    HostDiesIn(names.names(), hold);
    auto client = CreateMailboxClient(names.names());
    ASSERT_TRUE(client->OpenMutex());
    EXPECT_FALSE(client->TryOpenMapping());
    client->Close();
  }
}

// A second host on the same names does not start, and leaves the first
// one's objects in place.
TEST(PosixMailbox, SecondHostRefusesToStart) {
  TestMailboxNames names;
  auto first = CreateMailboxServer(names.names());
  ASSERT_TRUE(first->Create(255));
  {
    auto second = CreateMailboxServer(names.names());
    errno = 0;
    EXPECT_FALSE(second->Create(255));
    EXPECT_EQ(errno, EEXIST);
  }
  auto client = CreateMailboxClient(names.names());
  ASSERT_TRUE(client->OpenMutex());
  ASSERT_TRUE(client->TryOpenMapping());
  size_t size = 0;
  unsigned char* view = client->MapView(size);
  ASSERT_NE(view, nullptr);
  std::memcpy(view, "hi", 3);
  EXPECT_STREQ(reinterpret_cast<char*>(first->View()), "hi");
  EXPECT_EQ(client->WaitMutex(1), WaitResult::Acquired);
  client->ReleaseMutex();
}

#if defined(__linux__)
// Linux keeps named semaphores as "sem.<name>" files in /dev/shm.
std::string SemaphoreFile(const MailboxNames& names) { return "/dev/shm/sem." + names.mutex.substr(1); }

// The host's mutex is private to the user.
TEST(PosixMailbox, MutexIsCreatedOwnerOnly) {
  TestMailboxNames names;
  auto server = CreateMailboxServer(names.names());
  ASSERT_TRUE(server->Create(255));
  struct stat info {};
  ASSERT_EQ(stat(SemaphoreFile(names.names()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// With no host, the converter's attempts leave no semaphore behind.
TEST(PosixMailbox, ClientWithoutHostLeavesNoSemaphore) {
  TestMailboxNames names;
  auto client = CreateMailboxClient(names.names());
  client->OpenMutex();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(client->TryOpenMapping());
  client->Close();
  struct stat info {};
  EXPECT_NE(stat(SemaphoreFile(names.names()).c_str(), &info), 0);
}
#endif

TEST(PosixClock, SleepAndTickCount) {
  uint32_t before = TickCount();
  auto start = std::chrono::steady_clock::now();
  SleepMilliseconds(5);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
  uint32_t ticks = TickCount() - before;
  EXPECT_GE(ticks, 4u);
  EXPECT_LT(ticks, 1000u);
}

}  // namespace
}  // namespace vetrasc::platform

#endif
