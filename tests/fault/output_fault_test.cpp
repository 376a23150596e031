// Output files that cannot be created or written in full: the run names the
// file, deletes what it could not finish and ends with kStatusOutputFault.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "driver/run.h"
#include "support/test_support.h"

namespace vetrasc::testing {
namespace {

std::string Blinky() { return std::string(VETRASC_SOURCE_DIR) + "/examples/blinky/blinky.elf"; }

TEST(OutputFault, MissingOutputFolderIsReported) {
  TempDir dir;
  std::string base = dir.File("no-such-folder/b");
  RunResult r = RunInProcess({Blinky(), "-o", base});
  EXPECT_EQ(r.status, kStatusOutputFault);
  EXPECT_NE(r.console.find("cannot create file " + dir.File("no-such-folder/b.LXX")), std::string::npos)
      << r.console;
  EXPECT_FALSE(std::filesystem::exists(dir.File("no-such-folder")));
}

TEST(OutputFault, SymbolFileThatCannotBeCreatedIsReported) {
  TempDir dir;
  // A folder in the way of the symbol file: the line files can be made,
  // the symbol file cannot.
  std::filesystem::create_directory(dir.File("b.SYM"));
  RunResult r = RunInProcess({Blinky(), "-o", dir.File("b")});
  EXPECT_EQ(r.status, kStatusOutputFault);
  EXPECT_NE(r.console.find("cannot create file " + dir.File("b.SYM")), std::string::npos) << r.console;
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("b.SYM")));  // left alone
  EXPECT_FALSE(FileExists(dir.File("b.LXX")));
}

TEST(OutputFault, MemberAndImageFilesThatCannotBeCreatedAreReported) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("b.MEB"));
  std::filesystem::create_directory(dir.File("b.mot"));
  RunResult r = RunInProcess({Blinky(), "-a", "-o", dir.File("b")});
  EXPECT_EQ(r.status, kStatusOutputFault);
  EXPECT_NE(r.console.find("cannot create file " + dir.File("b.MEB")), std::string::npos) << r.console;
  EXPECT_NE(r.console.find("cannot create file " + dir.File("b.mot")), std::string::npos) << r.console;
  EXPECT_TRUE(FileExists(dir.File("b.SYM")));
  EXPECT_TRUE(FileExists(dir.File("b.LIN")));
}

// Runs the converter in a child process whose files may grow to at most
// `limit` bytes (a full disk as the program sees it: writes fail with
// EFBIG). Returns the status as the shell sees it; the console text goes
// through a pipe into `console`.
int RunWithFileSizeLimit(const std::vector<std::string>& args, rlim_t limit, std::string& console) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    RunResult r = RunInProcess(args);
    size_t done = 0;
    while (done < r.console.size()) {
      ssize_t n = write(fds[1], r.console.data() + done, r.console.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fds[1]);
    _exit(r.status & 0xFF);
  }
  close(fds[1]);
  char block[4096];
  ssize_t n;
  while ((n = read(fds[0], block, sizeof block)) > 0) console.append(block, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OutputFault, FullDiskIsReportedAndTheCutFileDeleted) {
  std::string image = FixturePath("walk/clang-arm/prog-dwarf2.elf");
  // With no limit every file is written and the run succeeds; each limit
  // below cuts the symbol file (the largest with "-d") at some point.
  TempDir dir;
  std::string console;
  ASSERT_EQ(RunWithFileSizeLimit({image, "-d", "-o", dir.File("full")}, RLIM_INFINITY, console), 0) << console;
  auto sym_size = std::filesystem::file_size(dir.File("full.SYM"));
  for (rlim_t limit : {rlim_t{100}, rlim_t{70000}, static_cast<rlim_t>(sym_size - 200)}) {
    SCOPED_TRACE(limit);
    TempDir cut;
    console.clear();
    int status = RunWithFileSizeLimit({image, "-d", "-o", cut.File("b")}, limit, console);
    EXPECT_EQ(status, kStatusOutputFault & 0xFF) << console;
    EXPECT_NE(console.find("cannot write file " + cut.File("b.SYM")), std::string::npos) << console;
    EXPECT_FALSE(FileExists(cut.File("b.SYM")));
    // Whatever is left was written in full.
    for (const auto& entry : std::filesystem::directory_iterator(cut.path()))
      EXPECT_LT(entry.file_size(), limit) << entry.path();
  }
}

}  // namespace
}  // namespace vetrasc::testing
