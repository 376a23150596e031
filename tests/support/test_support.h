// Helpers shared by the tests: scratch folders, file reading, and running
// the converter in-process with its console captured.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vetrasc::testing {

// A fresh folder removed again when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);

struct RunResult {
  int status = 0;
  std::string console;
};
// Runs the converter in this process with `args` (the program name is
// added first); the console output is captured. The mailbox names are
// those given, so tests never touch the real host's objects.
RunResult RunInProcess(const std::vector<std::string>& args);

// Path of a file in the repository's test fixtures, and of the shared
// sample images (which may be absent).
std::string FixturePath(const std::string& name);
std::string SharedSamplePath(const std::string& name);

}  // namespace vetrasc::testing
