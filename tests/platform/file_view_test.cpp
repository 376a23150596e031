// Views of whole files: what can be viewed, what is read through a view,
// and a file cut short under an open view.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vetrasc::platform {
namespace {

using vetrasc::testing::TempDir;
using vetrasc::testing::WriteFile;

#ifdef _WIN32

TEST(ViewFile, WindowsReadsFilesInstead) {
  TempDir dir;
  WriteFile(dir.File("a"), "abc");
  std::FILE* file = std::fopen(dir.File("a").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ViewFile(file, 100), nullptr);
  std::fclose(file);
}

#else

struct Opened {
  explicit Opened(const std::string& name) : file(std::fopen(name.c_str(), "rb")) {}
  ~Opened() {
    if (file != nullptr) std::fclose(file);
  }
  std::FILE* file;
};

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251 + 1);  // never zero
  return bytes;
}

TEST(ViewFile, SeesTheWholeRegularFileAndNothingElse) {
  TempDir dir;
  const std::string bytes = Pattern(3 * 4096 + 5);
  WriteFile(dir.File("image"), bytes);
  {
    Opened opened(dir.File("image"));
    auto view = ViewFile(opened.file, bytes.size());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Size(), bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view->Data()), view->Size()), bytes);
    EXPECT_FALSE(view->Changed());
    // The file can still be read from its start by the caller.
    char first = 0;
    EXPECT_EQ(std::fread(&first, 1, 1, opened.file), 1u);
    EXPECT_EQ(first, bytes[0]);
  }
  {
    Opened opened(dir.File("image"));
    EXPECT_EQ(ViewFile(opened.file, bytes.size() - 1), nullptr) << "larger than the limit";
  }
  WriteFile(dir.File("empty"), "");
  {
    Opened opened(dir.File("empty"));
    EXPECT_EQ(ViewFile(opened.file, 100), nullptr);
  }
  {
    Opened opened(dir.path().string());  // a folder
    if (opened.file != nullptr) {
      EXPECT_EQ(ViewFile(opened.file, 100), nullptr);
    }
  }
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE* reading = fdopen(ends[0], "rb");
  ASSERT_EQ(write(ends[1], "abc", 3), 3);
  EXPECT_EQ(ViewFile(reading, 100), nullptr);
  std::fclose(reading);
  close(ends[1]);
}

TEST(ViewFile, AFileCutShortReadsAsZerosPastItsNewEnd) {
  TempDir dir;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const std::string bytes = Pattern(6 * page);
  const size_t kept = 2 * page + page / 2;
  // Twice over: the second view takes the place the first one gave back.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    WriteFile(dir.File("image"), bytes);
    Opened opened(dir.File("image"));
    auto view = ViewFile(opened.file, bytes.size());
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->Changed());
    std::filesystem::resize_file(dir.File("image"), kept);
    const uint8_t* data = view->Data();
    size_t differ = 0, nonzero_past_end = 0;
    for (size_t i = 0; i < view->Size(); ++i) {
      if (i < kept && data[i] != static_cast<uint8_t>(bytes[i])) ++differ;
      if (i >= kept && data[i] != 0) ++nonzero_past_end;
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(nonzero_past_end, 0u);
    EXPECT_TRUE(view->Changed());
  }
  // A file viewed anew is whole again.
  WriteFile(dir.File("image"), bytes);
  Opened opened(dir.File("image"));
  auto view = ViewFile(opened.file, bytes.size());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Data()[bytes.size() - 1], static_cast<uint8_t>(bytes.back()));
  EXPECT_FALSE(view->Changed());
}

// Killed by SIGBUS, or ended by the handler that was there before ours
// (AddressSanitizer's, which reports the fault and exits with 1).
bool DiedOfBusError(int status) {
  return (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) || (WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

TEST(ViewFileDeathTest, OtherBusErrorsStillEndTheProcess) {
  TempDir dir;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  WriteFile(dir.File("image"), Pattern(4 * page));
  WriteFile(dir.File("other"), Pattern(4 * page));
  Opened opened(dir.File("image"));
  auto view = ViewFile(opened.file, 4 * page);
  ASSERT_NE(view, nullptr);
  // A mapping of another file, cut short: its fault is not the view's.
  EXPECT_EXIT(
      {
        Opened other(dir.File("other"));
        void* mapped = mmap(nullptr, 4 * page, PROT_READ, MAP_PRIVATE, fileno(other.file), 0);
        if (mapped == MAP_FAILED) std::_Exit(3);
        std::filesystem::resize_file(dir.File("other"), page);
        volatile uint8_t byte = static_cast<const uint8_t*>(mapped)[3 * page];
        (void)byte;
        std::_Exit(0);
      },
      DiedOfBusError, "");
  EXPECT_EXIT(
      {
        std::raise(SIGBUS);
        std::_Exit(0);
      },
      DiedOfBusError, "");
}

#endif

}  // namespace
}  // namespace vetrasc::platform
