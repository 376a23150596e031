// Every text the program shows goes through PutMessage: to standard output,
// or with "-adef" into the host mailbox. TracePrintf writes diagnostic trace
// lines (only with "-d"); RecordPrintf writes symbol record lines. Finished
// texts are written unchanged: a '%' inside them is an ordinary character.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/output_file.h"
#include "platform/platform.h"

#if defined(__MINGW32__)
// The C++ runtime of mingw-w64 formats with its own ISO printf (%zu works).
#define VETRASC_PRINTF(fmt_index, first_arg) __attribute__((format(gnu_printf, fmt_index, first_arg)))
#elif defined(__GNUC__) || defined(__clang__)
#define VETRASC_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define VETRASC_PRINTF(fmt_index, first_arg)
#endif

namespace vetrasc {

// Size of the host mailbox's message slot.
constexpr size_t kMailboxSlotSize = 255;
// Open attempts for the host's mapping, failed mutex waits before giving up.
constexpr int kMailboxOpenTries = 200;
constexpr int kMailboxWaitFailures = 3000;
// A message waits as long as the host lives to empty the slot. From this
// long on the waiting looks every so often whether the host is gone, and
// sleeps between looks at the slot instead of spinning.
constexpr uint32_t kMailboxBusyMilliseconds = 50;
constexpr uint32_t kMailboxLivenessMilliseconds = 100;
// After this long the console says once that the host is slow.
constexpr uint32_t kMailboxSlowMilliseconds = 10000;
// What it says.
constexpr std::string_view kMailboxSlowText =
    "the debugger host has not taken a message for 10 seconds; waiting for it\n";

// The switches the messages read.
struct MessageOptions {
  bool Trace = false;       // -d
  bool TraceEcho = true;    // -p turns it off
  bool UseMailbox = false;  // -adef; cleared when the host is gone or keeps the mutex

  bool operator==(const MessageOptions&) const = default;
};

class Messages {
 public:
  using ConsoleSink = std::function<void(std::string_view)>;

  // Messages go to `console` (standard output unless a test gives a sink).
  explicit Messages(MessageOptions& options, ConsoleSink console = {});
  ~Messages();
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  // Opens the host mailbox (the objects named by `names`); true when usable.
  bool OpenHostMailbox(const platform::MailboxNames& names);
  // The same with the mailbox objects already chosen (tests give their own).
  bool OpenHostMailbox(std::unique_ptr<platform::MailboxClient> client);
  void CloseHostMailbox();

  void PutMessage(std::string_view text);
  // Trace output: only while the trace is on (TraceOn). Goes to `file` (when
  // given) and, unless "-p", also to PutMessage.
  void TraceWrite(OutputFile* file, std::string_view text);
  void TracePrintf(OutputFile* file, const char* format, ...) VETRASC_PRINTF(3, 4);
  // A record line: to `file` (when given), and to PutMessage while the trace
  // is on.
  void RecordPrintf(OutputFile* file, const char* format, ...) VETRASC_PRINTF(3, 4);

  // Whether the trace is on: as "-d" says until a step turns it on or off
  // for the rest of the run (SetTrace: the walk for the unit or entry that
  // "-?hex" names), and never while a QuietTrace lives.
  bool TraceOn() const { return *trace_; }
  void SetTrace(bool on) {
    traceSet_ = on;
    source_ = &traceSet_;
    Follow();
  }
  // Messages put so far.
  uint64_t PutCount() const { return putCount_; }

 private:
  void WriteConsole(std::string_view text);
  bool DeliverToMailbox(std::string_view text);
  void AbandonMailbox(std::string_view text);

  friend class QuietTrace;
  static constexpr bool kQuiet = false;
  void Follow() { trace_ = quiet_ > 0 ? &kQuiet : source_; }

  MessageOptions& options_;
  // The trace switch: "-d" (options_.Trace) or, once a step set it,
  // traceSet_. TraceOn reads `trace_`: the switch, or while a QuietTrace
  // lives (`quiet_` of them) a constant false.
  const bool* source_;
  const bool* trace_;
  bool traceSet_ = false;
  int quiet_ = 0;
  ConsoleSink console_;
  std::unique_ptr<platform::MailboxClient> mailbox_;
  unsigned char* slot_ = nullptr;
  uint64_t putCount_ = 0;
  bool slowSaid_ = false;
};

// While it lives no trace line is written: a step reads something for
// itself, which the trace does not show. Then the trace is on or off as
// before.
class QuietTrace {
 public:
  explicit QuietTrace(Messages& messages) : messages_(messages) {
    ++messages_.quiet_;
    messages_.Follow();
  }
  ~QuietTrace() {
    --messages_.quiet_;
    messages_.Follow();
  }
  QuietTrace(const QuietTrace&) = delete;
  QuietTrace& operator=(const QuietTrace&) = delete;

 private:
  Messages& messages_;
};

// Formats like vsnprintf into a std::string of any length.
std::string FormatText(const char* format, ...) VETRASC_PRINTF(1, 2);

}  // namespace vetrasc
