#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <sys/stat.h>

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

#if defined(__linux__)
// The mutex the converter creates when no host made one is private to the
// user. Linux keeps named semaphores as "sem.<name>" files in /dev/shm.
TEST(PosixMailbox, MutexIsCreatedOwnerOnly) {
  TestMailboxNames names;
  auto client = CreateMailboxClient(names.names());
  ASSERT_TRUE(client->OpenMutex());
  struct stat info {};
  std::string path = "/dev/shm/sem." + names.names().mutex.substr(1);
  ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  client->Close();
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
