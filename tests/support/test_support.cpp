#include "support/test_support.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "driver/run.h"

namespace vetrasc::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (;;) {
    path_ = fs::temp_directory_path() /
            ("vetrasc-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (fs::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::string s = ReadFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

bool FileExists(const std::string& path) { return fs::exists(path); }

RunResult RunInProcess(const std::vector<std::string>& args) {
  RunResult result;
  std::vector<const char*> argv;
  argv.push_back("vetrasc");
  for (const std::string& a : args) argv.push_back(a.c_str());
  RunEnvironment environment;
  environment.console = [&result](std::string_view text) { result.console.append(text); };
  // Names no host ever creates: "-adef" falls back to the console.
  environment.mailbox = {"/vetrasc-test-no-such-mutex", "/vetrasc-test-no-such-mapping"};
  result.status = RunConverter(static_cast<int>(argv.size()), argv.data(), environment);
  return result;
}

std::string FixturePath(const std::string& name) { return std::string(VETRASC_FIXTURE_DIR) + "/" + name; }

std::string SharedSamplePath(const std::string& name) {
  return std::string(VETRASC_SHARED_SAMPLES_DIR) + "/" + name;
}

}  // namespace vetrasc::testing
