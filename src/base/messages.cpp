#include "base/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vetrasc {

namespace {

std::string FormatV(const char* format, va_list args) {
  char local[1024];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(local, sizeof local, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof local) return std::string(local, static_cast<size_t>(n));
  // Longer than the usual line: written whole, never cut.
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, args);
  return std::string(big.data(), static_cast<size_t>(n));
}

}  // namespace

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return text;
}

Messages::Messages(MessageOptions& options, ConsoleSink console)
    : options_(options), source_(&options.Trace), trace_(source_), console_(std::move(console)) {}

Messages::~Messages() {
  CloseHostMailbox();
  if (!console_) std::fflush(stdout);
}

void Messages::WriteConsole(std::string_view text) {
  if (console_) {
    console_(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

bool Messages::OpenHostMailbox(const platform::MailboxNames& names) {
  return OpenHostMailbox(platform::CreateMailboxClient(names));
}

bool Messages::OpenHostMailbox(std::unique_ptr<platform::MailboxClient> client) {
  CloseHostMailbox();
  if (client == nullptr || !client->OpenMutex()) {
    if (client) client->Close();
    return false;
  }
  // The host creates the mapping; give it a moment to appear.
  bool opened = false;
  for (int attempt = 1; attempt <= kMailboxOpenTries; ++attempt) {
    if (client->TryOpenMapping()) {
      opened = true;
      break;
    }
    if (attempt < kMailboxOpenTries) platform::SleepMilliseconds(1);
  }
  size_t size = 0;
  unsigned char* view = opened ? client->MapView(size) : nullptr;
  // A mapping too small for the slot cannot be written safely.
  if (view == nullptr || size < kMailboxSlotSize) {
    client->Close();
    return false;
  }
  // The slot starts free; the host is not expected to be using it yet.
  view[0] = 0;
  mailbox_ = std::move(client);
  slot_ = view;
  return true;
}

void Messages::CloseHostMailbox() {
  if (mailbox_) mailbox_->Close();
  mailbox_.reset();
  slot_ = nullptr;
}

// The host is given up on: the mailbox is closed and this message and every
// later one go to the console.
void Messages::AbandonMailbox(std::string_view text) {
  CloseHostMailbox();
  options_.UseMailbox = false;
  WriteConsole(text);
}

bool Messages::DeliverToMailbox(std::string_view text) {
  int failed_waits = 0;
  const uint32_t start = platform::TickCount();
  uint32_t last_look = start;
  for (;;) {
    const platform::WaitResult result = mailbox_->WaitMutex(1);
    if (result == platform::WaitResult::Acquired || result == platform::WaitResult::Abandoned) {
      // An abandoned mutex: the host ended while holding it. Its slot is
      // left alone; the message goes to the console with every later one.
      bool free = result == platform::WaitResult::Acquired && slot_[0] == 0;
      if (free) {
        size_t length = text.size() < kMailboxSlotSize ? text.size() : kMailboxSlotSize;
        std::memcpy(slot_, text.data(), length);
        std::memset(slot_ + length, 0, kMailboxSlotSize - length);
      }
      mailbox_->ReleaseMutex();
      if (free) return true;
      if (result == platform::WaitResult::Abandoned) {
        AbandonMailbox(text);
        return false;
      }
      // An occupied slot is not a failure: a host that lives (paused on a
      // breakpoint, or on a slow machine) is waited for as long as it takes.
      const uint32_t now = platform::TickCount();
      const uint32_t waited = now - start;
      if (waited < kMailboxBusyMilliseconds) continue;
      if (now - last_look >= kMailboxLivenessMilliseconds) {
        last_look = now;
        if (!mailbox_->HostAlive()) {
          AbandonMailbox(text);
          return false;
        }
      }
      if (waited >= kMailboxSlowMilliseconds && !slowSaid_) {
        slowSaid_ = true;
        WriteConsole(kMailboxSlowText);
      }
      platform::SleepMilliseconds(1);
      continue;
    }
    // The host keeps the mutex.
    if (++failed_waits >= kMailboxWaitFailures) {
      AbandonMailbox(text);
      return false;
    }
  }
}

void Messages::PutMessage(std::string_view text) {
  ++putCount_;
  if (!options_.UseMailbox || slot_ == nullptr) {
    WriteConsole(text);
    return;
  }
  DeliverToMailbox(text);
}

void Messages::TraceWrite(OutputFile* file, std::string_view text) {
  if (!TraceOn()) return;
  if (file != nullptr) file->Write(text);
  if (options_.TraceEcho) PutMessage(text);
}

void Messages::TracePrintf(OutputFile* file, const char* format, ...) {
  if (!TraceOn()) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  TraceWrite(file, text);
}

void Messages::RecordPrintf(OutputFile* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  if (file != nullptr) file->Write(text);
  if (TraceOn()) PutMessage(text);
}

}  // namespace vetrasc
