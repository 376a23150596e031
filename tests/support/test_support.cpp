/*
 * Gives tests scratch folders, whole-file access, converter runs with a captured console, child
 * processes and a lock shared between processes. ChildProcess and DefaultMailboxLock have separate
 * Windows and POSIX bodies, chosen at compile time. After a successful Start, the process handle
 * or pid marks the child as running until Wait or EndsWithin collects its end and clears it; from
 * then on Stop and Wait return -1 at once. RunProgram combines Start and Wait for programs that
 * end by themselves.
 */
#include "support/test_support.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it is passed to posix_spawn so the child gets this
// process's environment.
extern char** environ;
#endif

#include "driver/run.h"
#include "support/elf_builder.h"

namespace vetrasc::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // The counter separates folders made by one process, and the random number separates processes.
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (;;) {
    path_ = fs::temp_directory_path() /
            ("vetrasc-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    std::error_code ec;
    // Creation yields false for a folder that already exists, so another name is tried. The
    // destructor deletes the whole tree, so the folder must be one made here.
    if (fs::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened gives an empty string, the same as an empty file.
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

platform::MailboxNames NoHostMailboxNames() {
  return {"/vetrasc-test-no-such-mutex", "/vetrasc-test-no-such-mapping"};
}

RunResult RunInProcess(const std::vector<std::string>& args) { return RunInProcess(args, NoHostMailboxNames()); }

RunResult RunInProcess(const std::vector<std::string>& args, const platform::MailboxNames& mailbox) {
  RunEnvironment environment;
  environment.mailbox = mailbox;
  return RunInProcess(args, std::move(environment));
}

RunResult RunInProcess(const std::vector<std::string>& args, RunEnvironment environment) {
  RunResult result;
  std::vector<const char*> argv;
  argv.push_back("vetrasc");
  for (const std::string& a : args) argv.push_back(a.c_str());
  // Replaces any console the caller set. The callback refers to the local result, so it is valid
  // only during this call.
  environment.console = [&result](std::string_view text) {
    result.console.append(text);
    result.messages.emplace_back(text);
  };
  result.status = RunConverter(static_cast<int>(argv.size()), argv.data(), environment);
  return result;
}

std::string MinimalElf() {
  // With no symbols added, the image has just .text and .shstrtab after the null entry.
  ElfBuilder builder(/*big_endian=*/false, /*machine=*/40, /*flags=*/0x05000000);
  builder.AddSection(".text", {0x70, 0x47, 0x00, 0xBF}, kShtProgbits, kShfAlloc | kShfExecInstr, 0x100);
  std::vector<uint8_t> image = builder.Build();
  return std::string(image.begin(), image.end());
}

TestMailboxNames::TestMailboxNames() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  std::string stem = "/vetrasc-test-" + std::to_string(rd()) + "-" + std::to_string(counter++);
  names_ = {stem + "-mutex", stem + "-message"};
}

TestMailboxNames::~TestMailboxNames() {
  // Removal goes through a server object for the same names; a null result leaves nothing to do.
  if (auto server = platform::CreateMailboxServer(names_)) server->Remove();
}

ChildProcess::~ChildProcess() {
  // Stop waits for the process, so destruction blocks until the child has ended.
  if (Running()) Stop();
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& stdout_path) {
  ChildProcess child;
  // A result of -1 therefore means either that the program did not start or that it gave no exit
  // status.
  if (!child.Start(program, args, stdout_path)) return -1;
  return child.Wait();
}

std::string ReadConsoleFile(const std::string& path) {
  std::string text = ReadFile(path);
#if defined(_WIN32)
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a "\r" directly before "\n" is dropped: "\r\r\n" becomes "\r\n", and a lone "\r" stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  text = lines;
#endif
  return text;
}

bool WaitForFile(const std::string& path, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!FileExists(path)) {
    // The file is looked for before the clock, so an existing file counts even with a timeout of
    // 0. Existence does not mean its writer has finished.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

#if defined(_WIN32)

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::string QuoteArgument(const std::string& arg) {
  // An empty argument needs quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

}  // namespace

bool ChildProcess::Running() const { return process_ != nullptr; }

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdout_path) {
  std::string command = QuoteArgument(program);
  for (const std::string& a : args) {
    command += ' ';
    command += QuoteArgument(a);
  }
  // The output handle must be inheritable, and CreateProcessA must be told to inherit handles, for
  // the child to write to it.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(stdout_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  BOOL started = CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &info);
  CloseHandle(out);  // the child has its own handle
  if (!started) return false;
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  id_ = info.dwProcessId;
  return true;
}

int ChildProcess::Stop() {
  if (!Running()) return -1;
  std::string name = "mailbox-host-stop-" + std::to_string(id_);
  HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
  if (stop == nullptr) {
    TerminateProcess(process_, 1);
    // Still needed after termination, to close the process handle and mark the child as not
    // running.
    Wait();
    return -1;
  }
  SetEvent(stop);
  CloseHandle(stop);
  return Wait();
}

bool ChildProcess::EndsWithin(uint32_t milliseconds) {
  if (!Running()) return true;
  if (WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) return false;
  // The process has already ended, so this returns without delay and closes the handle.
  exitStatus_ = Wait();
  return true;
}

int ChildProcess::Wait() {
  if (!Running()) return -1;
  WaitForSingleObject(process_, INFINITE);
  DWORD code = 0;
  BOOL known = GetExitCodeProcess(process_, &code);
  CloseHandle(process_);
  process_ = nullptr;
  // Keeps the low byte: exit code 258 is reported as 2.
  return known ? static_cast<int>(code & 0xFF) : -1;
}

DefaultMailboxLock::DefaultMailboxLock() {
  // Initial ownership is not requested, since it has no effect on a mutex that already exists; the
  // wait below acquires it in both cases.
  mutex_ = CreateMutexA(nullptr, FALSE, "vetrasc-test-default-mailbox-lock");
  if (mutex_ != nullptr) WaitForSingleObject(mutex_, INFINITE);  // abandoned is fine too
}

DefaultMailboxLock::~DefaultMailboxLock() {
  if (mutex_ == nullptr) return;
  // A Windows mutex belongs to the thread that acquired it, so the lock must be destroyed on the
  // thread that created it.
  ReleaseMutex(mutex_);
  CloseHandle(mutex_);
}

#else

bool ChildProcess::Running() const { return pid_ > 0; }

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdout_path) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file is opened in the child, so this process's own standard output is untouched.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  // The path is used as given, without a PATH search, and errors come back as the return value
  // rather than in errno.
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  pid_ = pid;
  return true;
}

int ChildProcess::Stop() {
  if (!Running()) return -1;
  kill(pid_, SIGTERM);
  return Wait();
}

int ChildProcess::Wait() {
  if (!Running()) return -1;
  int status = 0;
  // A signal can interrupt the wait before the child ends, so it is repeated.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once collected, the pid may be reused by the system, so it must not be signalled or waited for
  // again.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProcess::EndsWithin(uint32_t milliseconds) {
  if (!Running()) return true;
  // Polls about once per millisecond, counting sleeps rather than reading a clock. A limit of 0
  // still polls once.
  for (uint32_t waited = 0;; ++waited) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    if (waited >= milliseconds) return false;
    usleep(1000);
  }
}

DefaultMailboxLock::DefaultMailboxLock() {
  std::string path = (fs::temp_directory_path() / "vetrasc-default-mailbox.lock").string();
  // An flock lock lasts while any copy of the descriptor is open. Close-on-exec keeps started
  // programs from inheriting one and holding the lock beyond this object.
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

DefaultMailboxLock::~DefaultMailboxLock() {
  if (fd_ >= 0) close(fd_);  // releases the lock
}

#endif

std::string FixturePath(const std::string& name) { return std::string(VETRASC_FIXTURE_DIR) + "/" + name; }

std::string ArmSamplePath() { return FixturePath("iar-arm-v4/iar-arm-v4.elf"); }

void EndsWithin(int seconds, const std::string& what, const std::function<void()>& body) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread watch([&] {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a body that finishes before the wait begins, when the notification
    // would be missed, and ignores spurious wakeups.
    if (!finished.wait_for(lock, std::chrono::seconds(seconds), [&] { return done; })) {
      std::fprintf(stderr, "%s did not end within %d s\n", what.c_str(), seconds);
      std::abort();
    }
  });
  body();
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  finished.notify_all();
  // The watcher uses the locals above by reference, so it must end before they go away.
  watch.join();
}

}  // namespace vetrasc::testing
