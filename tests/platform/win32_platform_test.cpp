// The Win32 platform layer: the mailbox objects (the converter's side against
// the host's side through the real named mutex and file mapping), the tick
// counter, and the child processes the end-to-end tests start.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/test_support.h"

namespace vetrasc::platform {
namespace {

// Names of this process only, so that test programs running side by side
// under one Wine server never meet.
MailboxNames TestNames(const char* what) {
  std::string tag = "vetrasc-test-" + std::to_string(GetCurrentProcessId()) + "-" + what;
  return {tag + "-mutex", tag + "-mapping"};
}

TEST(Win32Mailbox, DefaultNamesAreTheHostsWithoutSlash) {
  MailboxNames names = DefaultMailboxNames();
  EXPECT_EQ(names.mutex, "DravixMapMutex");
  EXPECT_EQ(names.mapping, "DravixMapMessage");
}

TEST(Win32Mailbox, ClientNeverCreatesTheMapping) {
  MailboxNames names = TestNames("absent");
  auto client = CreateMailboxClient(names);
  ASSERT_TRUE(client->OpenMutex());  // created when missing
  EXPECT_FALSE(client->TryOpenMapping());
  EXPECT_FALSE(client->TryOpenMapping());
  size_t size = 1;
  EXPECT_EQ(client->MapView(size), nullptr);
  EXPECT_EQ(size, 0u);
  client->Close();
  // Still absent: the failed opens left no object behind.
  HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, names.mapping.c_str());
  EXPECT_EQ(mapping, nullptr);
  if (mapping != nullptr) CloseHandle(mapping);
}

TEST(Win32Mailbox, ClientAndHostShareOneZeroedSlot) {
  MailboxNames names = TestNames("shared");
  auto server = CreateMailboxServer(names);
  ASSERT_TRUE(server->Create(255));
  unsigned char* host_view = server->View();
  ASSERT_NE(host_view, nullptr);

  auto client = CreateMailboxClient(names);
  ASSERT_TRUE(client->OpenMutex());
  ASSERT_TRUE(client->TryOpenMapping());
  size_t size = 0;
  unsigned char* view = client->MapView(size);
  ASSERT_NE(view, nullptr);
  EXPECT_GE(size, 255u);
  for (size_t i = 0; i < 255; ++i) ASSERT_EQ(view[i], 0) << "byte " << i;

  view[0] = 'A';
  view[254] = 'Z';
  EXPECT_EQ(host_view[0], 'A');
  EXPECT_EQ(host_view[254], 'Z');
  host_view[0] = 0;
  EXPECT_EQ(view[0], 0);

  // A second host on the same names would take this one's messages.
  EXPECT_FALSE(CreateMailboxServer(names)->Create(255));
  // The host counts as alive while its mapping has a name, which lasts as
  // long as the host holds a handle to it: the client keeps only its view.
  EXPECT_TRUE(client->HostAlive());
  server.reset();
  EXPECT_FALSE(client->HostAlive());
  EXPECT_EQ(view[254], 'Z');  // the view is still the client's
  client->Close();
  // The names go with the last handle.
  EXPECT_FALSE(CreateMailboxClient(names)->TryOpenMapping());
}

TEST(Win32Mailbox, MutexHeldByTheHostTimesOutThenIsAcquired) {
  MailboxNames names = TestNames("held");
  auto server = CreateMailboxServer(names);
  ASSERT_TRUE(server->Create(255));
  auto client = CreateMailboxClient(names);
  ASSERT_TRUE(client->OpenMutex());

  // A Win32 mutex belongs to a thread (and is recursive for it): the host's
  // hold must come from another thread to be seen here.
  HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread host([&] {
    ASSERT_EQ(server->WaitMutex(1000), WaitResult::Acquired);
    SetEvent(held);
    WaitForSingleObject(release, INFINITE);
    server->ReleaseMutex();
  });
  WaitForSingleObject(held, INFINITE);
  DWORD before = GetTickCount();
  EXPECT_EQ(client->WaitMutex(1), WaitResult::TimedOut);
  EXPECT_EQ(client->WaitMutex(20), WaitResult::TimedOut);
  EXPECT_LT(GetTickCount() - before, 2000u);
  SetEvent(release);
  host.join();
  EXPECT_EQ(client->WaitMutex(1000), WaitResult::Acquired);
  client->ReleaseMutex();
  CloseHandle(held);
  CloseHandle(release);
}

TEST(Win32Mailbox, AbandonedMutexIsReportedAndReleasedAgain) {
  MailboxNames names = TestNames("abandoned");
  auto client = CreateMailboxClient(names);
  ASSERT_TRUE(client->OpenMutex());
  // A "host" thread that ends while owning the mutex.
  std::thread dying([&] {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, names.mutex.c_str());
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, 1000), WAIT_OBJECT_0);
    CloseHandle(mutex);
  });
  dying.join();
  EXPECT_EQ(client->WaitMutex(1000), WaitResult::Abandoned);
  client->ReleaseMutex();
  // Released for real: another thread gets it at once.
  WaitResult other = WaitResult::Failed;
  std::thread next([&] {
    auto second = CreateMailboxClient(names);
    ASSERT_TRUE(second->OpenMutex());
    other = second->WaitMutex(100);
    if (other == WaitResult::Acquired) second->ReleaseMutex();
  });
  next.join();
  EXPECT_EQ(other, WaitResult::Acquired);
}

TEST(Win32Clock, TickCountFollowsSleep) {
  uint32_t before = TickCount();
  SleepMilliseconds(60);
  uint32_t elapsed = TickCount() - before;
  EXPECT_GE(elapsed, 40u);  // the tick counter's steps are up to 16 ms
  EXPECT_LT(elapsed, 5000u);
}

// The end-to-end tests start the converter and the host with arguments
// that must reach them unchanged, spaces, quotes and backslashes included.
TEST(Win32ChildProcess, ArgumentsArriveUnchanged) {
  testing::TempDir dir;
  std::vector<std::string> args{"in put.elf", "say \"hi\"", "C:\\dir with space\\", "a\\\\\"b", "-o", "x"};
  std::string stdout_path = dir.File("echo.txt");
  EXPECT_EQ(testing::RunProgram(VETRASC_BINARY, args, stdout_path), 255);  // no such input
  std::string echo = std::string("/usage: ") + VETRASC_BINARY;
  for (const std::string& a : args) echo += " " + a;
  std::string console = testing::ReadConsoleFile(stdout_path);
  EXPECT_EQ(console.substr(0, console.find('\n')), echo);
}

}  // namespace
}  // namespace vetrasc::platform

#endif  // _WIN32
