// An output text file as the debugger host reads it: opened in binary mode,
// every "\n" written as "\r\n" on every platform, buffered in large blocks,
// and every write error remembered so the run can report it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vetrasc {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates (truncates) the file; false (and Failed()) when it cannot be
  // created.
  bool Create(const std::string& name);
  bool IsOpen() const { return file_ != nullptr; }
  // Writes `text`, turning each "\n" into "\r\n".
  void Write(std::string_view text);
  // Writes bytes exactly as given.
  void WriteRaw(std::string_view bytes);
  // Flushes and closes; false when any write (or the close) failed.
  bool Close();
  bool Failed() const { return failed_; }
  // The system's error number of the first failure (0 when none was given).
  int Error() const { return error_; }
  const std::string& Name() const { return name_; }

 private:
  void Flush();
  void Fail();

  std::FILE* file_ = nullptr;
  std::string name_;
  std::string buffer_;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace vetrasc
