/*
 * Trace and record lines are formatted into a finished string first, then written to their file
 * and, depending on the switches, handed to PutMessage. PutMessage takes the console path unless
 * the mailbox switch is on and a slot is present. The console is the sink given at construction
 * or, without one, standard output.
 */
#include "driver/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vetrasc {

namespace {

std::string FormatV(const char* format, va_list args) {
  char local[1024];
  va_list copy;
  // The first vsnprintf uses up the list it is given; `args` must stay fresh for the second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(local, sizeof local, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // The result counts the characters without the terminator: 1023 still fit in `local`, 1024 need
  // the larger buffer.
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

Messages::Messages(ConversionOptions& options, ConsoleSink console)
    : options_(options), console_(std::move(console)) {}

Messages::~Messages() { CloseHostMailbox(); }

void Messages::WriteConsole(std::string_view text) {
  if (console_) {
    console_(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushed after each message, so progress shows at once even when the output goes to a pipe.
  std::fflush(stdout);
}

bool Messages::OpenHostMailbox(const platform::MailboxNames& names) {
  // Filled in with the mailbox protocol.
  (void)names;
  return false;
}

void Messages::CloseHostMailbox() {
  // Closed before the pointer is released; with no mailbox this does nothing, so the destructor
  // can call it at any time.
  if (mailbox_) mailbox_->Close();
  mailbox_.reset();
  slot_ = nullptr;
}

bool Messages::DeliverToMailbox(std::string_view text) {
  (void)text;
  return false;
}

void Messages::PutMessage(std::string_view text) {
  if (!options_.UseMailbox || slot_ == nullptr) {
    WriteConsole(text);
    return;
  }
  DeliverToMailbox(text);
}

void Messages::TraceWrite(OutputFile* file, std::string_view text) {
  if (!options_.Trace) return;
  if (file != nullptr) file->Write(text);
  if (options_.TraceEcho) PutMessage(text);
}

void Messages::TracePrintf(OutputFile* file, const char* format, ...) {
  // Checked before formatting too, which spares that work when the trace is off.
  if (!options_.Trace) return;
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
  // The file gets the line whether or not the trace is on; TraceEcho has no say here.
  if (options_.Trace) PutMessage(text);
}

}  // namespace vetrasc
