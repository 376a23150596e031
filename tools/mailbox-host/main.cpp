// mailbox-host: a stand-in for the debugger host's side of the "-adef"
// mailbox. It creates the message mapping (zeroed) and the mutex, empties the
// slot whenever the converter fills it, and writes every message it takes to
// its standard output and, with --output, to a file. The options that change
// its pace let tests drive the converter through the slow paths.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>

#include <thread>
#endif

namespace {

using vetrasc::kMailboxSlotSize;
using vetrasc::platform::WaitResult;

// Set by SIGTERM / SIGINT, or on Windows by the stop event's thread; a
// lock-free atomic is safe in a signal handler too.
std::atomic<int> g_stop{0};

void OnStopSignal(int) { g_stop = 1; }

#if defined(_WIN32)
// Windows has no SIGTERM: whoever started the host stops it by setting the
// event "mailbox-host-stop-<process id>".
void WatchStopEvent() {
  std::string name = "mailbox-host-stop-" + std::to_string(GetCurrentProcessId());
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  if (stop == nullptr) return;
  std::thread([stop] {
    WaitForSingleObject(stop, INFINITE);
    g_stop = 1;
  }).detach();
}
#endif

constexpr char kUsage[] =
    "usage: mailbox-host [options]\n"
    "  --names MUTEX MAPPING  object names (default: the converter's own)\n"
    "  --output FILE          also append every message to FILE\n"
    "  --ready-file FILE      create FILE once the objects exist\n"
    "  --exit-after N         stop after N messages\n"
    "  --delay MS             wait MS milliseconds before emptying each message\n"
    "  --hold-mutex MS        keep the mutex for MS milliseconds ...\n"
    "  --hold-after N         ... once N messages were taken (default 0: at start)\n"
    "  --pause MS             stop taking messages for MS milliseconds, without the mutex, ...\n"
    "  --pause-after N        ... once N messages were taken (default 0: at start)\n"
    "  --size BYTES           size of the mapping (default 255)\n"
    "Stops cleanly on SIGTERM or SIGINT, taking a message still waiting first.\n";

struct HostOptions {
  vetrasc::platform::MailboxNames names = vetrasc::platform::DefaultMailboxNames();
  std::string output;
  std::string readyFile;
  unsigned long exitAfter = 0;  // 0: run until stopped
  unsigned long delayMs = 0;
  unsigned long holdMs = 0;
  unsigned long holdAfter = 0;
  unsigned long pauseMs = 0;
  unsigned long pauseAfter = 0;
  unsigned long size = kMailboxSlotSize;
};

bool ParseNumber(const char* text, unsigned long& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text, &end, 10);
  return errno == 0 && *end == '\0';
}

bool ParseArguments(int argc, char** argv, HostOptions& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    bool ok = true;
    if (arg == "--names") {
      const char* mutex = next();
      const char* mapping = next();
      ok = mutex != nullptr && mapping != nullptr;
      if (ok) options.names = {mutex, mapping};
    } else if (arg == "--output") {
      const char* file = next();
      ok = file != nullptr;
      if (ok) options.output = file;
    } else if (arg == "--ready-file") {
      const char* file = next();
      ok = file != nullptr;
      if (ok) options.readyFile = file;
    } else if (arg == "--exit-after") {
      ok = ParseNumber(next(), options.exitAfter);
    } else if (arg == "--delay") {
      ok = ParseNumber(next(), options.delayMs);
    } else if (arg == "--hold-mutex") {
      ok = ParseNumber(next(), options.holdMs);
    } else if (arg == "--hold-after") {
      ok = ParseNumber(next(), options.holdAfter);
    } else if (arg == "--pause") {
      ok = ParseNumber(next(), options.pauseMs);
    } else if (arg == "--pause-after") {
      ok = ParseNumber(next(), options.pauseAfter);
    } else if (arg == "--size") {
      ok = ParseNumber(next(), options.size) && options.size > 0;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "mailbox-host: bad argument '%s'\n%s", arg.c_str(), kUsage);
      return false;
    }
  }
  return true;
}

// Sleeps up to `ms` milliseconds in short steps, by the clock (a short
// sleep may last longer than asked); false when told to stop.
bool Pause(unsigned long ms) {
  const uint32_t start = vetrasc::platform::TickCount();
  while (vetrasc::platform::TickCount() - start < ms) {
    if (g_stop) return false;
    vetrasc::platform::SleepMilliseconds(1);
  }
  return !g_stop;
}

class Host {
 public:
  Host(const HostOptions& options, vetrasc::platform::MailboxServer& server, std::FILE* output)
      : options_(options),
        server_(server),
        slot_(server.View()),
        slotSize_(options.size < kMailboxSlotSize ? options.size : kMailboxSlotSize),
        output_(output) {}

  // With --hold-mutex and no --hold-after: takes the mutex before anyone is
  // told that the host is ready.
  bool TakeMutexForHold() {
    if (options_.holdMs == 0 || options_.holdAfter != 0) return true;
    while (!g_stop) {
      if (server_.WaitMutex(50) == WaitResult::Acquired) {
        holdingAtStart_ = true;
        return true;
      }
    }
    return false;
  }

  // Serves the slot until stopped or until the message count is reached.
  void Run() {
    if (holdingAtStart_) HoldMutex();
    bool delayed = false;
    bool paused = false;
    while (!g_stop && !Done()) {
      // A host paused on a breakpoint: alive, but not taking messages.
      if (options_.pauseMs > 0 && !paused && count_ == options_.pauseAfter) {
        paused = true;
        Pause(options_.pauseMs);
        continue;
      }
      if (server_.WaitMutex(50) != WaitResult::Acquired) continue;
      if (slot_[0] == 0) {
        server_.ReleaseMutex();
        vetrasc::platform::SleepMilliseconds(1);
        continue;
      }
      if (options_.delayMs > 0 && !delayed) {
        server_.ReleaseMutex();
        delayed = true;
        Pause(options_.delayMs);
        continue;
      }
      delayed = false;
      TakeMessage();
      if (options_.holdMs > 0 && options_.holdAfter != 0 && count_ == options_.holdAfter) {
        HoldMutex();
      } else {
        server_.ReleaseMutex();
      }
    }
    // A message the converter left just before stopping is still taken.
    if (g_stop && !Done() && server_.WaitMutex(100) == WaitResult::Acquired) {
      if (slot_[0] != 0) TakeMessage();
      server_.ReleaseMutex();
    }
  }

 private:
  bool Done() const { return options_.exitAfter != 0 && count_ >= options_.exitAfter; }

  // With the mutex held: copies the message out, frees the slot, shows it.
  void TakeMessage() {
    char text[kMailboxSlotSize];
    std::memcpy(text, slot_, slotSize_);
    slot_[0] = 0;
    size_t length = strnlen(text, slotSize_);
    ++count_;
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
    if (output_ != nullptr) {
      std::fwrite(text, 1, length, output_);
      std::fflush(output_);
    }
  }

  // The mutex is held: keeps it for --hold-mutex milliseconds (or until
  // stopped), then lets it go.
  void HoldMutex() {
    Pause(options_.holdMs);
    server_.ReleaseMutex();
  }

  const HostOptions& options_;
  vetrasc::platform::MailboxServer& server_;
  unsigned char* slot_;
  size_t slotSize_;
  std::FILE* output_;
  unsigned long count_ = 0;
  bool holdingAtStart_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  HostOptions options;
  if (!ParseArguments(argc, argv, options)) return 2;

  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
#if defined(_WIN32)
  WatchStopEvent();
#endif

  std::FILE* output = nullptr;
  if (!options.output.empty()) {
    output = std::fopen(options.output.c_str(), "ab");
    if (output == nullptr) {
      std::fprintf(stderr, "mailbox-host: cannot open %s: %s\n", options.output.c_str(), std::strerror(errno));
      return 1;
    }
  }

  auto server = vetrasc::platform::CreateMailboxServer(options.names);
  errno = 0;
  if (server == nullptr || !server->Create(options.size)) {
    if (errno == EEXIST) {
      std::fprintf(stderr, "mailbox-host: another host already serves %s / %s\n", options.names.mutex.c_str(),
                   options.names.mapping.c_str());
    } else {
      std::fprintf(stderr, "mailbox-host: cannot create the mailbox %s / %s: %s\n", options.names.mutex.c_str(),
                   options.names.mapping.c_str(), std::strerror(errno));
    }
    if (output != nullptr) std::fclose(output);
    return 1;
  }

  Host host(options, *server, output);
  if (host.TakeMutexForHold()) {
    if (!options.readyFile.empty()) {
      std::FILE* ready = std::fopen(options.readyFile.c_str(), "wb");
      if (ready != nullptr) std::fclose(ready);
    }
    host.Run();
  }

  server.reset();  // removes the names
  if (output != nullptr) std::fclose(output);
  return 0;
}
