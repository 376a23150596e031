// Every fixture image cut short at many lengths and with single bytes
// flipped, each converted with and without "-d": the run ends with one of
// the documented statuses, in time, and no output file claims more than it
// holds. Run under the sanitizers, this also proves that no read leaves the
// image.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace vetrasc::testing {
namespace {

namespace fs = std::filesystem;

// Aborts the test program when one conversion takes longer than the bound:
// a hang must fail the suite, not stall it.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds bound) : bound_(bound), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void Start(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    what_ = what;
    ++generation_;
    running_ = true;
    changed_.notify_all();
  }
  void Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    changed_.notify_all();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (!running_) {
        changed_.wait(lock);
        continue;
      }
      unsigned generation = generation_;
      if (!changed_.wait_for(lock, bound_, [&] { return stop_ || generation_ != generation || !running_; })) {
        std::fprintf(stderr, "conversion of %s did not end within %lld s\n", what_.c_str(),
                     static_cast<long long>(bound_.count()));
        std::abort();
      }
    }
  }

  std::chrono::seconds bound_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string what_;
  unsigned generation_ = 0;
  bool running_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// The fields of the image this suite needs, read independently of the
// converter: section extents and the unit boundaries of the units' sections.
struct ImageLayout {
  std::vector<size_t> cuts;   // offsets where a structure starts or ends
  std::vector<size_t> flips;  // header bytes worth damaging
};

uint32_t Read(const std::vector<uint8_t>& b, size_t at, int width, bool big) {
  uint32_t v = 0;
  if (at + width > b.size()) return 0;
  for (int i = 0; i < width; ++i) {
    uint32_t byte = b[at + (big ? i : width - 1 - i)];
    v = (v << 8) | byte;
  }
  return v;
}

ImageLayout LayoutOf(const std::vector<uint8_t>& b) {
  ImageLayout layout;
  if (b.size() < 52) return layout;
  bool big = b[5] == 2;
  uint32_t phoff = Read(b, 0x1C, 4, big), shoff = Read(b, 0x20, 4, big);
  uint32_t phentsize = Read(b, 0x2A, 2, big), phnum = Read(b, 0x2C, 2, big);
  uint32_t shentsize = Read(b, 0x2E, 2, big), shnum = Read(b, 0x30, 2, big), shstrndx = Read(b, 0x32, 2, big);
  layout.cuts = {4, 16, 52, phoff, phoff + phentsize * phnum, shoff, shoff + shentsize * shnum};
  layout.flips = {4, 5, 0x1C, 0x1F, 0x20, 0x23, 0x2A, 0x2C, 0x2E, 0x30, 0x32};
  uint32_t strtab = Read(b, shoff + shstrndx * shentsize + 0x10, 4, big);
  for (uint32_t i = 0; i < shnum; ++i) {
    size_t header = shoff + size_t{i} * shentsize;
    uint32_t name = Read(b, header, 4, big);
    uint32_t offset = Read(b, header + 0x10, 4, big), size = Read(b, header + 0x14, 4, big);
    layout.cuts.push_back(offset);
    layout.cuts.push_back(size_t{offset} + size);
    layout.flips.push_back(header + 0x10);  // sh_offset, low or high byte
    layout.flips.push_back(header + 0x17);  // sh_size
    std::string section;
    for (size_t at = size_t{strtab} + name; at < b.size() && b[at] != 0 && section.size() < 32; ++at)
      section += static_cast<char>(b[at]);
    if (section != ".debug_info" && section != ".debug_line") continue;
    // Unit headers: length, version, then the next unit.
    for (size_t unit = offset; unit + 4 <= size_t{offset} + size && unit + 4 <= b.size();) {
      layout.cuts.push_back(unit);
      for (size_t k : {0, 3, 4, 6, 9}) layout.flips.push_back(unit + k);
      uint32_t length = Read(b, unit, 4, big);
      if (length == 0 || length >= 0xFFFFFFF0u) break;
      unit += 4 + size_t{length};
      layout.cuts.push_back(unit);
    }
  }
  return layout;
}

// Checks one output file that holds record blocks (": index[...]", "+ ..."
// lines closed by "="): it never ends inside one.
void ExpectWholeRecordBlocks(const std::string& path) {
  std::string text = ReadFile(path);
  ASSERT_FALSE(text.empty()) << path;
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n") << path;
  bool inside = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    char lead = text[start];
    if (lead == ':' || lead == '+') inside = true;
    if (lead == '=' && end == start + 1) inside = false;
    start = end + 2;
  }
  EXPECT_FALSE(inside) << path << " ends inside a record block";
}

// The line file, when it holds a bracket, ends with its last one closed.
// (Rows of a unit without a source file among its files have no marker and
// are dropped by the finalizer, so a line file may hold only its header.)
void ExpectClosedLineFile(const std::string& path) {
  std::string text = ReadFile(path);
  static const std::string kEnd = "$LNE_end_sequence=\r\n";
  if (text.find("#LNE_start_sequence#") == std::string::npos) return;
  EXPECT_TRUE(text.size() >= kEnd.size() && text.compare(text.size() - kEnd.size(), kEnd.size(), kEnd) == 0)
      << path << " does not end with its last bracket closed";
}

std::vector<std::string> FixtureImages() {
  std::vector<std::string> images;
  // Folders named "cache" hold images built on this machine only (the large
  // real image), not fixtures.
  for (auto it = fs::recursive_directory_iterator(VETRASC_FIXTURE_DIR); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_directory() && it->path().filename() == "cache") it.disable_recursion_pending();
    else if (it->is_regular_file() && it->path().extension() == ".elf") images.push_back(it->path().string());
  }
  std::sort(images.begin(), images.end());
  images.push_back(std::string(VETRASC_SOURCE_DIR) + "/examples/blinky/blinky.elf");
  std::string sample = SharedSamplePath("iar-arm-v4.elf");
  if (fs::exists(sample)) images.push_back(sample);
  return images;
}

class DamagedImage : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedImage, EndsCleanlyWithHonestOutput) {
  const std::vector<uint8_t> image = ReadBytes(GetParam());
  ASSERT_GT(image.size(), 64u);
  ImageLayout layout = LayoutOf(image);

  std::set<size_t> cuts;
  for (size_t at : layout.cuts)
    if (at < image.size()) cuts.insert(at);
  for (size_t i = 0; i < 64; ++i) cuts.insert(i * image.size() / 64);
  cuts.insert(1);
  std::set<size_t> flips;
  for (size_t at : layout.flips)
    if (at < image.size()) flips.insert(at);
  for (size_t i = 0; i < 24; ++i) flips.insert(i * image.size() / 24 + 7 * i % 13);

  struct Variant {
    std::string what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Variant> variants;
  for (size_t at : cuts) variants.push_back({"cut at " + std::to_string(at), {image.begin(), image.begin() + at}});
  for (size_t at : flips) {
    if (at >= image.size()) continue;
    Variant v{"byte flipped at " + std::to_string(at), image};
    v.bytes[at] ^= 0xFF;
    variants.push_back(std::move(v));
  }

  Watchdog watchdog(std::chrono::seconds(20));
  TempDir dir;
  const std::string input = dir.File("image.elf");
  for (const Variant& v : variants) {
    WriteBytes(input, v.bytes);
    for (bool trace : {false, true}) {
      SCOPED_TRACE(v.what + (trace ? " with -d" : ""));
      const std::string out = (dir.path() / "out").string();
      fs::remove_all(out);
      fs::create_directory(out);
      std::vector<std::string> args = {input, "-o", out + "/b"};
      // "-p" keeps the trace out of the captured console; it still goes
      // through every trace path into the files.
      if (trace) args.insert(args.end(), {"-d", "-p"});
      watchdog.Start(GetParam() + ", " + v.what);
      RunResult r = RunInProcess(args);
      watchdog.Done();

      // The documented statuses; writing into a fresh folder never fails.
      EXPECT_TRUE(r.status <= 0 && r.status >= -4) << r.status;
      bool sym = FileExists(out + "/b.SYM"), lin = FileExists(out + "/b.LIN");
      if (r.status == -1 || r.status == -2) {
        EXPECT_TRUE(fs::is_empty(out));
      }
      if (r.status == -3) {
        EXPECT_FALSE(sym);
      }
      if (r.status == -4) {
        EXPECT_FALSE(lin);
      }
      if (r.status == 0) {
        EXPECT_TRUE(sym && lin);
      }
      EXPECT_EQ(FileExists(out + "/b.LXX"), trace && r.status != -1 && r.status != -2);
      if (sym) ExpectWholeRecordBlocks(out + "/b.SYM");
      if (FileExists(out + "/b.MEB")) ExpectWholeRecordBlocks(out + "/b.MEB");
      if (lin) ExpectClosedLineFile(out + "/b.LIN");
      if (::testing::Test::HasFailure()) return;  // one broken variant is enough to look at
    }
  }
}

std::string ImageTestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = fs::path(info.param).parent_path().filename().string() + "_" +
                     fs::path(info.param).stem().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamagedImage, ::testing::ValuesIn(FixtureImages()), ImageTestName);

}  // namespace
}  // namespace vetrasc::testing
