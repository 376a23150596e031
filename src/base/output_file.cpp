/*
 * Text gathers in a buffer, line ends converted, and goes to the C stream in blocks of 64 KiB or
 * more and at Close. The first failure is kept with its error number, and what follows is dropped,
 * so the result of Close covers every write since Create. Create closes a file still open and
 * starts with a clean state.
 */
#include "base/output_file.h"

#include <cerrno>
#include <cstring>

namespace vetrasc {

namespace {
constexpr size_t kFlushSize = 1 << 16;
}

void OutputFile::Fail() {
  // Later failures often only follow from the first, so they do not replace its number. Callers
  // zero errno before the library call, or a stale number could be kept as the cause.
  if (!failed_) error_ = errno;
  failed_ = true;
}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Create(const std::string& name) {
  Close();
  failed_ = false;
  error_ = 0;
  name_ = name;
  buffer_.clear();
  errno = 0;
  file_ = std::fopen(name.c_str(), "wb");
  if (file_ == nullptr) Fail();
  return file_ != nullptr;
}

void OutputFile::Write(std::string_view text) {
  if (file_ == nullptr) return;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const void* found = std::memchr(at, '\n', static_cast<size_t>(end - at));
    if (found == nullptr) {
      buffer_.append(at, static_cast<size_t>(end - at));
      break;
    }
    const char* newline = static_cast<const char*>(found);
    buffer_.append(at, static_cast<size_t>(newline - at));
    buffer_.append("\r\n", 2);
    at = newline + 1;
  }
  if (buffer_.size() >= kFlushSize) Flush();
}

void OutputFile::WriteRaw(std::string_view bytes) {
  if (file_ == nullptr) return;
  buffer_.append(bytes);
  if (buffer_.size() >= kFlushSize) Flush();
}

void OutputFile::Flush() {
  if (file_ == nullptr || buffer_.empty()) return;
  if (failed_) {
    // Nothing more is written after a failure: the rest would only leave a
    // file with a gap in it.
    buffer_.clear();
    return;
  }
  errno = 0;
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) Fail();
  buffer_.clear();
}

bool OutputFile::Close() {
  // A repeated Close gives the same result again, and so does Close after a failed Create.
  if (file_ == nullptr) return !failed_;
  Flush();
  errno = 0;
  if (std::fflush(file_) != 0) Fail();
  errno = 0;
  if (std::fclose(file_) != 0) Fail();
  file_ = nullptr;
  return !failed_;
}

}  // namespace vetrasc
