/*
 * Write and WriteRaw fill one buffer, which goes to the C stream once it holds 64 KiB and again at
 * Close. A short write sets a flag that lasts until the next Create.
 */
#include "driver/output_file.h"

#include <cstring>

namespace vetrasc {

namespace {
constexpr size_t kFlushSize = 1 << 16;
}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Create(const std::string& name) {
  // Must come first: it writes out the previous file's buffer while its stream is still open.
  Close();
  failed_ = false;
  name_ = name;
  file_ = std::fopen(name.c_str(), "wb");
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
    // Texts should carry a bare "\n", as a "\r" already before it is kept and would be doubled.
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
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
  buffer_.clear();
}

bool OutputFile::Close() {
  if (file_ == nullptr) return !failed_;
  // The buffer goes to the stream first, then fflush and fclose report errors the stream had held
  // back.
  Flush();
  if (std::fflush(file_) != 0) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

}  // namespace vetrasc
