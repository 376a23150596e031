// "-adef" end to end: the converter against the stand-in host process.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <string>
#include <vector>

#include "base/japanese_texts.h"
#include "base/messages.h"
#include "support/test_support.h"

namespace vetrasc {
namespace {

using namespace testing;

std::string Join(const std::vector<std::string>& parts, size_t from = 0, size_t to = std::string::npos) {
  std::string joined;
  for (size_t i = from; i < parts.size() && i < to; ++i) joined += parts[i];
  return joined;
}

class HostMailbox : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(Input(), MinimalElf()); }

  std::string Input() const { return dir_.File("prog.elf"); }
  std::vector<std::string> Args() const { return {Input(), "-adef", "-d", "-o", dir_.File("out")}; }

  // Starts the host on this test's names (or the default ones).
  void StartHost(std::vector<std::string> extra, bool default_names = false) {
    std::vector<std::string> args{"--output", dir_.File("host.txt"), "--ready-file", dir_.File("ready")};
    if (!default_names) args.insert(args.end(), {"--names", names_.names().mutex, names_.names().mapping});
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(host_.Start(VETRASC_MAILBOX_HOST, args, dir_.File("host.stdout")));
    ASSERT_TRUE(WaitForFile(dir_.File("ready"), 10000));
  }
  // Stops the host; returns what it received.
  std::string StopHost() {
    EXPECT_EQ(host_.Stop(), 0);
    std::string received = ReadFile(dir_.File("host.txt"));
    EXPECT_EQ(ReadConsoleFile(dir_.File("host.stdout")), received);
    return received;
  }

  // The run with no host: "-adef" falls back to the console, which then
  // shows every message the host should have received.
  RunResult Reference() {
    auto start = std::chrono::steady_clock::now();
    RunResult reference = RunInProcess(Args(), names_.names());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(199));  // 200 open tries
    EXPECT_EQ(reference.status, -3);
    EXPECT_GE(reference.messages.size(), 9u);
    return reference;
  }

  TempDir dir_;
  TestMailboxNames names_;
  ChildProcess host_;
};

TEST_F(HostMailbox, MessagesArriveInOrderAndWhole) {
  RunResult reference = Reference();
  StartHost({});
  RunResult run = RunInProcess(Args(), names_.names());
  EXPECT_EQ(run.status, reference.status);
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(StopHost(), reference.console);
}

// A host slow to empty the slot: the converter waits for it, losing nothing.
TEST_F(HostMailbox, SlowHostLosesNothing) {
  RunResult reference = Reference();
  StartHost({"--delay", "20"});
  RunResult run = RunInProcess(Args(), names_.names());
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(StopHost(), reference.console);
}

TEST_F(HostMailbox, LongMessagesArriveCutToTheSlot) {
  // An echo of 254 characters; the missing-file message is longer than the
  // slot.
  std::vector<std::string> args{std::string(232, 'n'), "-adef"};
  RunResult reference = RunInProcess(args, names_.names());
  ASSERT_EQ(reference.status, -1);
  ASSERT_EQ(reference.messages.size(), 3u);
  ASSERT_GT(reference.messages[2].size(), kMailboxSlotSize);

  StartHost({});
  RunResult run = RunInProcess(args, names_.names());
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.console, "");
  // Opening the mailbox frees the slot, so the host must have taken the
  // last message before the next client comes.
  std::string first_run = reference.messages[0] + reference.messages[1] +
                          reference.messages[2].substr(0, kMailboxSlotSize);
  for (int i = 0; i < 5000 && ReadFile(dir_.File("host.txt")).size() < first_run.size(); ++i)
    platform::SleepMilliseconds(1);

  // A 300-byte text from the same mailbox, then a short one.
  MessageOptions options;
  Messages messages(options);
  options.UseMailbox = messages.OpenHostMailbox(names_.names());
  ASSERT_TRUE(options.UseMailbox);
  std::string text(300, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  messages.PutMessage(text);
  messages.PutMessage("next\n");
  messages.CloseHostMailbox();

  EXPECT_EQ(StopHost(), first_run + text.substr(0, kMailboxSlotSize) + "next\n");
}

// The too-long command line is reported while parsing, before the mailbox
// is opened: on the console, though "-adef" came first and still counts.
TEST_F(HostMailbox, LongCommandLineMessageGoesToTheConsole) {
  std::vector<std::string> args{"-adef", "missing.elf", std::string(230, 'z'), "-d"};
  StartHost({});
  RunResult run = RunInProcess(args, names_.names());
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.console, texts::kCommandTooLong);
  std::string received = StopHost();
  EXPECT_EQ(received.rfind("/usage: vetrasc -adef missing.elf zzz", 0), 0u);
  EXPECT_NE(received.find("missing.elf" + std::string(texts::kInputMissingSuffix)), std::string::npos);
  EXPECT_EQ(received.find(" -d"), std::string::npos);
}

// A host paused for 15 s in the middle of the run (on a breakpoint, say) is
// alive: the converter waits for it, says once on the console that it is
// slow, and the host receives every message, in order.
TEST_F(HostMailbox, PausedHostReceivesEveryMessage) {
  RunResult reference = Reference();
  StartHost({"--pause-after", "3", "--pause", "15000"});
  auto start = std::chrono::steady_clock::now();
  RunResult run = RunInProcess(Args(), names_.names());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(14000));
  EXPECT_EQ(run.status, reference.status);
  EXPECT_EQ(run.console, kMailboxSlowText);
  EXPECT_EQ(StopHost(), reference.console);
}

// A host that ends in the middle of the run is gone: the message it left
// in the slot goes with it, every later one reaches the console at once.
TEST_F(HostMailbox, HostEndingMidRunLeavesTheRestToTheConsole) {
  RunResult reference = Reference();
  StartHost({"--exit-after", "2"});
  auto start = std::chrono::steady_clock::now();
  RunResult run = RunInProcess(Args(), names_.names());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kMailboxSlowMilliseconds));
  EXPECT_EQ(run.status, reference.status);
  EXPECT_EQ(run.console, Join(reference.messages, 3));
  ASSERT_TRUE(host_.EndsWithin(10000));
  EXPECT_EQ(host_.ExitStatus(), 0);
  EXPECT_EQ(ReadFile(dir_.File("host.txt")), Join(reference.messages, 0, 2));
}

// The host keeps the mutex after the second message: after 3000 failed
// waits the third and everything after it reach the console; none is lost.
TEST_F(HostMailbox, HostHoldingTheMutexLosesNothing) {
  RunResult reference = Reference();
  StartHost({"--hold-after", "2", "--hold-mutex", "120000"});
  auto start = std::chrono::steady_clock::now();
  RunResult run = RunInProcess(Args(), names_.names());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
  EXPECT_EQ(run.status, reference.status);
  EXPECT_EQ(run.console, Join(reference.messages, 2));
  EXPECT_EQ(StopHost(), Join(reference.messages, 0, 2));
}

// A second stand-in host on the same names does not start (status 1) and
// leaves the first one serving.
TEST_F(HostMailbox, SecondHostRefusesToStart) {
  RunResult reference = Reference();
  StartHost({});
  std::vector<std::string> args{"--names", names_.names().mutex, names_.names().mapping, "--output",
                                dir_.File("second.txt")};
  ChildProcess second;
  ASSERT_TRUE(second.Start(VETRASC_MAILBOX_HOST, args, dir_.File("second.stdout")));
  ASSERT_TRUE(second.EndsWithin(10000)) << "the second host started";
  EXPECT_EQ(second.ExitStatus(), 1);
  RunResult run = RunInProcess(Args(), names_.names());
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(StopHost(), reference.console);
  EXPECT_EQ(ReadFile(dir_.File("second.txt")), "");
}

// The real executable always uses the default names; the lock keeps other
// test programs on this machine off them meanwhile.
TEST_F(HostMailbox, ExecutableUsesTheDefaultMailbox) {
  RunResult reference = Reference();
  std::vector<std::string> args = Args();
  std::string echo = std::string("/usage: ") + VETRASC_BINARY;
  for (const std::string& a : args) echo += " " + a;
  std::string expected = echo + "\n" + Join(reference.messages, 1);

  DefaultMailboxLock lock;
  // No host: the executable prints everything itself.
  EXPECT_EQ(RunProgram(VETRASC_BINARY, args, dir_.File("alone.stdout")), 256 - 3);
  EXPECT_EQ(ReadConsoleFile(dir_.File("alone.stdout")), expected);

  StartHost({}, /*default_names=*/true);
  EXPECT_EQ(RunProgram(VETRASC_BINARY, args, dir_.File("vetrasc.stdout")), 256 - 3);
  EXPECT_EQ(ReadConsoleFile(dir_.File("vetrasc.stdout")), "");
  EXPECT_EQ(StopHost(), expected);
}

}  // namespace
}  // namespace vetrasc
