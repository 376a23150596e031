#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/messages.h"
#include "support/test_support.h"

namespace vetrasc {
namespace {

using platform::WaitResult;

// Mailbox objects in memory: the mapping appears after a number of open
// tries, and every mutex wait is answered by `wait`.
class FakeMailbox final : public platform::MailboxClient {
 public:
  struct State {
    bool mutexOpens = true;
    int mappingAppearsAt = 1;  // try number; 0 = never
    std::vector<unsigned char> view = std::vector<unsigned char>(300, 0xAA);
    std::function<WaitResult(State&)> wait = [](State&) { return WaitResult::Acquired; };
    std::function<bool(State&)> alive = [](State&) { return true; };
    int tries = 0, waits = 0, acquired = 0, releases = 0, closes = 0, looks = 0;
  };
  explicit FakeMailbox(State& state) : s_(state) {}

  bool OpenMutex() override { return s_.mutexOpens; }
  bool TryOpenMapping() override { return ++s_.tries == s_.mappingAppearsAt; }
  unsigned char* MapView(size_t& size) override {
    size = s_.view.size();
    return s_.view.empty() ? nullptr : s_.view.data();
  }
  WaitResult WaitMutex(uint32_t timeout_ms) override {
    EXPECT_EQ(timeout_ms, 1u);
    ++s_.waits;
    WaitResult result = s_.wait(s_);
    if (result == WaitResult::Acquired) ++s_.acquired;
    return result;
  }
  void ReleaseMutex() override { ++s_.releases; }
  bool HostAlive() override {
    ++s_.looks;
    return s_.alive(s_);
  }
  void Close() override { ++s_.closes; }

 private:
  State& s_;
};

struct Fixture {
  MessageOptions options;
  std::string console;
  Messages messages{options, [this](std::string_view text) { console.append(text); }};
  FakeMailbox::State state;

  bool Open() {
    options.UseMailbox = messages.OpenHostMailbox(std::make_unique<FakeMailbox>(state));
    return options.UseMailbox;
  }
  std::string Slot() const { return std::string(state.view.begin(), state.view.begin() + kMailboxSlotSize); }
};

TEST(OpenHostMailbox, WaitsForTheMappingTwoHundredTries) {
  Fixture f;
  f.state.mappingAppearsAt = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(f.Open());
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(f.state.tries, 200);
  EXPECT_GE(elapsed, std::chrono::milliseconds(199));  // a 1 ms sleep after each of the first 199
  EXPECT_EQ(f.state.closes, 1);
  f.messages.PutMessage("to the console\n");
  EXPECT_EQ(f.console, "to the console\n");
  EXPECT_EQ(f.state.view[0], 0xAA);
}

TEST(OpenHostMailbox, OpensAndFreesTheSlot) {
  Fixture f;
  f.state.mappingAppearsAt = 5;
  EXPECT_TRUE(f.Open());
  EXPECT_EQ(f.state.tries, 5);
  EXPECT_EQ(f.state.view[0], 0);
  EXPECT_EQ(f.state.view[1], 0xAA);  // only byte 0 is cleared
  EXPECT_EQ(f.state.waits, 0);       // without the mutex
}

TEST(OpenHostMailbox, FailsWithoutMutexOrWithATooSmallMapping) {
  Fixture no_mutex;
  no_mutex.state.mutexOpens = false;
  EXPECT_FALSE(no_mutex.Open());
  EXPECT_EQ(no_mutex.state.tries, 0);

  Fixture small;
  small.state.view.assign(kMailboxSlotSize - 1, 0xAA);
  EXPECT_FALSE(small.Open());
  EXPECT_EQ(small.state.view[0], 0xAA);
  small.messages.PutMessage("x\n");
  EXPECT_EQ(small.console, "x\n");
}

TEST(PutMessage, FillsTheSlotAndZeroesTheRest) {
  Fixture f;
  ASSERT_TRUE(f.Open());
  f.messages.PutMessage("100%s done\n");
  EXPECT_EQ(f.Slot(), "100%s done\n" + std::string(kMailboxSlotSize - 11, '\0'));
  EXPECT_EQ(f.state.view[kMailboxSlotSize], 0xAA);  // nothing past the slot
  EXPECT_EQ(f.state.releases, f.state.acquired);
  EXPECT_EQ(f.console, "");
}

TEST(PutMessage, LongTextIsCutToTheSlot) {
  Fixture f;
  ASSERT_TRUE(f.Open());
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('A' + i % 26);
  f.messages.PutMessage(text);
  EXPECT_EQ(f.Slot(), text.substr(0, kMailboxSlotSize));
  EXPECT_EQ(f.state.view[kMailboxSlotSize], 0xAA);
}

// An occupied slot is retried without counting: the message gets through
// even after far more than 3000 rounds.
TEST(PutMessage, OccupiedSlotIsNotAFailure) {
  Fixture f;
  ASSERT_TRUE(f.Open());
  f.state.view[0] = 'x';
  f.state.wait = [](FakeMailbox::State& s) {
    if (s.acquired == 5000) s.view[0] = 0;  // the host takes the message
    return s.waits % 10 == 0 ? WaitResult::TimedOut : WaitResult::Acquired;  // 555 failures in all
  };
  f.messages.PutMessage("late\n");
  EXPECT_EQ(f.Slot().substr(0, 6), std::string("late\n\0", 6));
  EXPECT_TRUE(f.options.UseMailbox);
  EXPECT_EQ(f.state.releases, f.state.acquired);
}

// A host that is gone while its slot is occupied (the lock or the mapping
// name it held has gone), or that ended holding the mutex (abandoned), is
// given up on: that message and the rest go to the console. An abandoned
// mutex is released, and the slot is not written.
TEST(PutMessage, GivesUpOnAHostThatIsGone) {
  for (bool abandoned : {false, true}) {
    SCOPED_TRACE(abandoned ? "mutex abandoned" : "host gone");
    Fixture f;
    ASSERT_TRUE(f.Open());
    f.messages.PutMessage("taken\n");
    if (abandoned) {
      f.state.view[0] = 0;
      f.state.wait = [](FakeMailbox::State&) { return WaitResult::Abandoned; };
    } else {
      f.state.alive = [](FakeMailbox::State& s) { return s.looks < 3; };
    }
    auto start = std::chrono::steady_clock::now();
    f.messages.PutMessage("stranded\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kMailboxSlowMilliseconds));
    EXPECT_EQ(f.state.looks, abandoned ? 0 : 3);
    EXPECT_EQ(f.Slot().substr(1, 5), "aken\n");  // "stranded" was not written
    EXPECT_EQ(f.state.view[0], abandoned ? 0 : 't');
    EXPECT_EQ(f.state.releases, f.state.waits);
    EXPECT_EQ(f.state.closes, 1);
    EXPECT_FALSE(f.options.UseMailbox);
    f.messages.PutMessage("after\n");
    EXPECT_EQ(f.console, "stranded\nafter\n");
  }
}

// 3000 failed waits: the mailbox is closed, and that message and the rest
// go to the console; none is lost. Time-outs and other failures count
// alike, and the count starts again with each message.
TEST(PutMessage, GivesUpAfterThreeThousandFailedWaits) {
  Fixture f;
  ASSERT_TRUE(f.Open());
  int failures_left = 2999;
  f.state.wait = [&failures_left](FakeMailbox::State&) {
    if (failures_left > 0) return failures_left-- % 2 ? WaitResult::TimedOut : WaitResult::Failed;
    return WaitResult::Acquired;
  };
  f.messages.PutMessage("first\n");
  EXPECT_EQ(f.state.waits, 3000);
  EXPECT_EQ(f.Slot().substr(0, 6), "first\n");

  f.state.view[0] = 0;
  failures_left = 2999;
  f.messages.PutMessage("second\n");
  EXPECT_EQ(f.Slot().substr(0, 7), "second\n");
  EXPECT_TRUE(f.options.UseMailbox);

  f.state.view[0] = 0;
  f.state.waits = 0;
  failures_left = 1 << 30;
  f.messages.PutMessage("third\n");
  EXPECT_EQ(f.state.waits, 3000);
  EXPECT_EQ(f.state.closes, 1);
  EXPECT_FALSE(f.options.UseMailbox);
  EXPECT_EQ(f.state.view[0], 0);
  EXPECT_EQ(f.console, "third\n");

  f.messages.PutMessage("after\n");
  EXPECT_EQ(f.state.waits, 3000);
  EXPECT_EQ(f.console, "third\nafter\n");
}

TEST(Writers, TraceAndRecordDestinations) {
  struct Case {
    bool trace, echo;
    std::string file, console;
  };
  // Each case writes one trace line "T%s\n" and one record line "R%d\n".
  const Case cases[] = {
      {false, true, "R%d\r\n", ""},
      {false, false, "R%d\r\n", ""},
      {true, true, "T%s\r\nR%d\r\n", "T%s\nR%d\n"},  // -d
      {true, false, "T%s\r\nR%d\r\n", "R%d\n"},      // -d -p
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.trace) + std::to_string(c.echo));
    MessageOptions options;
    options.Trace = c.trace;
    options.TraceEcho = c.echo;
    std::string console;
    Messages messages(options, [&console](std::string_view text) { console.append(text); });
    OutputFile file;
    ASSERT_TRUE(file.Create(dir.File("w.SYM")));
    messages.TracePrintf(&file, "%s\n", "T%s");
    messages.RecordPrintf(&file, "%s\n", "R%d");
    messages.TracePrintf(nullptr, "%s\n", "no file");
    messages.RecordPrintf(nullptr, "%s", "");
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(testing::ReadFile(dir.File("w.SYM")), c.file);
    EXPECT_EQ(console, c.echo && c.trace ? c.console + "no file\n" : c.console);
  }
}

TEST(Writers, TheTraceAStepTurnsOnOrOffOutlastsTheSwitchAndQuietPartsAreNotTraced) {
  MessageOptions options;
  std::string console;
  Messages messages(options, [&console](std::string_view text) { console.append(text); });
  // As "-d" says, until a step turns the trace on (the unit "-?hex" names)
  // or off; from then on the switch no longer decides.
  messages.TracePrintf(nullptr, "off\n");
  options.Trace = true;
  messages.TracePrintf(nullptr, "by the switch\n");
  messages.SetTrace(false);
  messages.TracePrintf(nullptr, "turned off\n");
  options.Trace = false;
  messages.SetTrace(true);
  messages.TracePrintf(nullptr, "turned on\n");
  messages.RecordPrintf(nullptr, "record\n");
  {
    // A part read quietly, inside another: nothing until both end.
    QuietTrace outer(messages);
    {
      QuietTrace inner(messages);
      messages.TracePrintf(nullptr, "inner\n");
    }
    messages.TracePrintf(nullptr, "outer\n");
    messages.RecordPrintf(nullptr, "quiet record\n");
    EXPECT_FALSE(messages.TraceOn());
  }
  EXPECT_TRUE(messages.TraceOn());
  messages.TracePrintf(nullptr, "after\n");
  EXPECT_EQ(console, "by the switch\nturned on\nrecord\nafter\n");
}

TEST(Writers, LongFormattedTextsAreWrittenWhole) {
  MessageOptions options;
  options.Trace = true;
  std::string console;
  Messages messages(options, [&console](std::string_view text) { console.append(text); });
  std::string long_text(3000, 'q');
  messages.TracePrintf(nullptr, "/%s|\n", long_text.c_str());
  EXPECT_EQ(console, "/" + long_text + "|\n");
  EXPECT_EQ(FormatText("%s%d", long_text.c_str(), 7), long_text + "7");
}

#if defined(__linux__)
TEST(OutputFile, WriteErrorsAreReportedNotFatal) {
  OutputFile file;
  ASSERT_TRUE(file.Create("/dev/full"));
  std::string block(1 << 17, 'z');
  file.Write(block);
  file.Write("more\n");
  EXPECT_FALSE(file.Close());
  EXPECT_TRUE(file.Failed());
}
#endif

}  // namespace
}  // namespace vetrasc
