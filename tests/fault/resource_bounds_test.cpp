// Large or lying inputs finish in seconds with bounded memory. Each run is
// made in a forked child so its peak memory can be measured alone.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vetrasc::testing {
namespace {

struct ChildUsage {
  int status = -1;        // as the shell sees it; -1 when the child was killed
  long peakKilobytes = 0;
  double seconds = 0;
};

ChildUsage ConvertInChild(const std::vector<std::string>& args) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    alarm(60);  // a hang ends the child, and the test fails on its status
    RunResult r = RunInProcess(args);
    _exit(r.status & 0xFF);
  }
  ChildUsage usage;
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  usage.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  usage.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  usage.peakKilobytes = ru.ru_maxrss;
  return usage;
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr size_t kBig = 50u << 20;

// A valid 32-bit ARM header whose section table is given by `sections`
// (name offset, type, offset, size), followed by `size` bytes of noise.
std::vector<uint8_t> HeaderWithSections(size_t size, const std::vector<std::array<uint32_t, 4>>& sections) {
  std::vector<uint8_t> b(size);
  std::mt19937 random(7);
  for (auto& byte : b) byte = static_cast<uint8_t>(random());
  const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  std::copy(ident, ident + 16, b.begin());
  const uint32_t shoff = 0x100;
  b[0x10] = 2; b[0x11] = 0;     // ET_EXEC
  b[0x12] = 40; b[0x13] = 0;    // ARM
  Put32(b, 0x14, 1);
  Put32(b, 0x1C, 0);            // no program headers
  Put32(b, 0x20, shoff);
  b[0x28] = 52; b[0x29] = 0;
  b[0x2A] = 32; b[0x2B] = 0;
  b[0x2C] = 0; b[0x2D] = 0;
  b[0x2E] = 40; b[0x2F] = 0;
  b[0x30] = static_cast<uint8_t>(sections.size() + 2); b[0x31] = 0;
  b[0x32] = 1; b[0x33] = 0;     // names in section 1
  const char names[] = "\0.shstrtab\0.debug_info\0.debug_abbrev\0.debug_line\0.debug_str\0.debug_loc\0.symtab\0.strtab";
  const uint32_t strtab = 0x80;
  std::copy(names, names + sizeof names, b.begin() + strtab);
  std::fill(b.begin() + shoff, b.begin() + shoff + 40, 0);  // section 0
  size_t header = shoff + 40;
  std::array<uint32_t, 4> shstrtab = {1, 3, strtab, sizeof names};
  for (size_t i = 0; i < sections.size() + 1; ++i, header += 40) {
    const auto& s = i == 0 ? shstrtab : sections[i - 1];
    std::fill(b.begin() + header, b.begin() + header + 40, 0);
    Put32(b, header, s[0]);
    Put32(b, header + 4, s[1]);
    Put32(b, header + 0x10, s[2]);
    Put32(b, header + 0x14, s[3]);
  }
  return b;
}

TEST(ResourceBounds, LargeAndLyingInputsFinishQuicklyInBoundedMemory) {
  TempDir dir;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> noise(kBig);
    std::mt19937 random(1);
    for (auto& byte : noise) byte = static_cast<uint8_t>(random());
    cases.push_back({"random bytes", std::move(noise)});
  }
  // Name offsets in the string table above.
  const uint32_t info = 11, abbrev = 23, line = 37, str = 49, loc = 60, symtab = 71, strtab = 79;
  const uint32_t data = 0x1000, part = (kBig - data) / 7;
  std::vector<std::array<uint32_t, 4>> garbage;
  uint32_t names[] = {info, abbrev, line, str, loc, symtab, strtab};
  for (uint32_t i = 0; i < 7; ++i) garbage.push_back({names[i], i == 5 ? 2u : 1u, data + i * part, part});
  cases.push_back({"valid headers, garbage sections", HeaderWithSections(kBig, garbage)});
  std::vector<std::array<uint32_t, 4>> huge;
  for (uint32_t i = 0; i < 7; ++i) huge.push_back({names[i], i == 5 ? 2u : 1u, data, 0xFFFFFFF0u});
  cases.push_back({"sections claiming 4 GB", HeaderWithSections(0x10000, huge)});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string input = dir.File("big.elf");
    WriteBytes(input, c.bytes);
    ChildUsage usage = ConvertInChild({input, "-a", "-o", dir.File("out")});
    EXPECT_TRUE(usage.status >= 252 || usage.status == 0) << usage.status;
    EXPECT_LT(usage.seconds, 30.0);
    EXPECT_LT(usage.peakKilobytes, 1024 * 1024) << "peak memory in KiB";
  }
}

}  // namespace
}  // namespace vetrasc::testing
