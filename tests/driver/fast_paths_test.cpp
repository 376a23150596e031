// The indexes, memos and buffered writes that make a large image fast must
// not change a single output byte. Each case of fixtures/speed/cases.txt is
// converted and its SYM, MEB, LIN, LXX and .mot files are compared with the
// files kept in fixtures/speed/golden/<case>/, written by the build that
// still took the linear searches (see make_golden.sh there).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/test_support.h"

namespace vetrasc::testing {
namespace {

namespace fs = std::filesystem;

struct GoldenCase {
  std::string name;
  std::string input;  // from the repository root
  std::vector<std::string> switches;
};

std::vector<GoldenCase> LoadCases() {
  std::vector<GoldenCase> cases;
  std::ifstream list(std::string(VETRASC_FIXTURE_DIR) + "/speed/cases.txt");
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find('|'), b = line.find('|', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    GoldenCase c{line.substr(0, a), line.substr(a + 1, b - a - 1), {}};
    std::istringstream words(line.substr(b + 1));
    for (std::string w; words >> w;) c.switches.push_back(w);
    cases.push_back(std::move(c));
  }
  return cases;
}

// Runs the converter inside `folder` as "vetrasc in.elf SWITCHES -o out".
void ConvertIn(const fs::path& folder, const std::vector<std::string>& switches) {
  std::error_code error;
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  std::vector<std::string> args{"in.elf"};
  args.insert(args.end(), switches.begin(), switches.end());
  args.push_back("-o");
  args.push_back("out");
  RunInProcess(args);
  fs::current_path(before, error);
}

std::vector<std::string> OutputNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("out.", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FastPathsTest, EveryCaseWritesTheGoldenFilesByteForByte) {
  const std::vector<GoldenCase> cases = LoadCases();
  ASSERT_GE(cases.size(), 10u);
  int compared = 0;
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = fs::path(VETRASC_SOURCE_DIR) / c.input;
    const fs::path golden = fs::path(VETRASC_FIXTURE_DIR) / "speed" / "golden" / c.name;
    ASSERT_TRUE(fs::exists(input)) << input;
    ASSERT_TRUE(fs::is_directory(golden));
    TempDir dir;
    fs::copy_file(input, dir.path() / "in.elf");
    ConvertIn(dir.path(), c.switches);
    std::vector<std::string> written = OutputNames(dir.path());
    EXPECT_EQ(written, OutputNames(golden));
    for (const std::string& name : written) {
      if (!fs::exists(golden / name)) continue;
      const std::string got = ReadFile((dir.path() / name).string());
      const std::string want = ReadFile((golden / name).string());
      if (got == want) continue;
      size_t at = 0;
      while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
      ADD_FAILURE() << name << " differs from byte " << at << " (" << got.size() << " bytes, golden "
                    << want.size() << ")";
    }
    ++compared;
  }
  EXPECT_GE(compared, 10);
}

}  // namespace
}  // namespace vetrasc::testing
