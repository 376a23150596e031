// Fixture images cut short at and around every structure boundary and with
// single bytes of their headers and structures flipped, each converted with
// and without "-d -a": the run ends with one of the documented statuses, in
// time, and no output file claims more than it holds. Run under the
// sanitizers, this also proves that no read leaves the image. Every image is
// swept inside this one test process.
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

// How much of the sweep runs: in test_fault a quick subset (a few images of
// each kind, the structure boundaries only); in test_fault_sweep
// (VETRASC_FULL_FAULT_SWEEP) every image, with spread points as well.
constexpr bool FullSweep() {
#if defined(VETRASC_FULL_FAULT_SWEEP)
  return true;
#else
  return false;
#endif
}

// The places of the image this suite damages, read independently of the
// converter: the ELF header and tables, the sections the converter reads and
// the unit headers of their units. Cuts end the file at and just around
// each boundary; flips invert single bytes of the fields and structures
// there. Bytes the converter never reads (code, data, sections it has no use
// for) are not damaged: such a run would repeat the undamaged one.
struct ImageLayout {
  std::vector<size_t> cuts;
  std::vector<size_t> flips;
  std::vector<std::pair<size_t, size_t>> read;  // byte ranges the converter reads
  bool Read(size_t at) const {
    for (const auto& [from, to] : read)
      if (at >= from && at < to) return true;
    return false;
  }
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

bool ReadByConverter(const std::string& section) {
  static const char* const kNames[] = {".debug_info",        ".debug_abbrev", ".debug_line",     ".debug_loc",
                                       ".debug_str",         ".symtab",       ".strtab",         ".debug_types",
                                       ".debug_str_offsets", ".debug_addr",   ".debug_line_str", ".debug_loclists",
                                       ".debug_rnglists"};
  for (const char* name : kNames)
    if (section == name) return true;
  return false;
}

ImageLayout LayoutOf(const std::vector<uint8_t>& b) {
  ImageLayout layout;
  if (b.size() < 52) return layout;
  bool big = b[5] == 2;
  uint32_t phoff = Read(b, 0x1C, 4, big), shoff = Read(b, 0x20, 4, big);
  uint32_t phentsize = Read(b, 0x2A, 2, big), phnum = Read(b, 0x2C, 2, big);
  uint32_t shentsize = Read(b, 0x2E, 2, big), shnum = Read(b, 0x30, 2, big), shstrndx = Read(b, 0x32, 2, big);
  auto cut_around = [&](size_t at) {
    for (size_t k : {at - 1, at, at + 1})
      if (k <= at + 1) layout.cuts.push_back(k);  // at - 1 wraps for 0
  };
  for (size_t at : {size_t{1}, size_t{4}, size_t{16}, size_t{52}}) cut_around(at);
  layout.flips = {4, 5, 0x12, 0x1C, 0x1F, 0x20, 0x23, 0x2A, 0x2C, 0x2E, 0x30, 0x32};
  layout.read.push_back({0, 52});
  layout.read.push_back({phoff, size_t{phoff} + size_t{phentsize} * phnum});
  layout.read.push_back({shoff, size_t{shoff} + size_t{shentsize} * shnum});
  for (uint32_t i = 0; i <= phnum; ++i) layout.cuts.push_back(size_t{phoff} + size_t{i} * phentsize);
  for (uint32_t i = 0; i < phnum; ++i)
    for (size_t k : {4, 8, 12, 16}) layout.flips.push_back(size_t{phoff} + size_t{i} * phentsize + k);
  cut_around(shoff);
  cut_around(size_t{shoff} + size_t{shentsize} * shnum);
  uint32_t strtab = Read(b, shoff + shstrndx * shentsize + 0x10, 4, big);
  uint32_t strtab_size = Read(b, shoff + shstrndx * shentsize + 0x14, 4, big);
  layout.read.push_back({strtab, size_t{strtab} + strtab_size});
  for (uint32_t i = 0; i < shnum; ++i) {
    size_t header = shoff + size_t{i} * shentsize;
    layout.cuts.push_back(header);
    uint32_t name = Read(b, header, 4, big);
    uint32_t offset = Read(b, header + 0x10, 4, big), size = Read(b, header + 0x14, 4, big);
    std::string section;
    for (size_t at = size_t{strtab} + name; at < b.size() && b[at] != 0 && section.size() < 32; ++at)
      section += static_cast<char>(b[at]);
    const uint32_t flags = Read(b, header + 0x08, 4, big);
    if ((flags & 0x800) != 0 || section.rfind(".zdebug_", 0) == 0) {
      // A compressed section: its header's claimed size (low and high
      // byte) and the first bytes of its stream.
      const bool zdebug = (flags & 0x800) == 0;
      layout.flips.push_back(size_t{offset} + (zdebug ? 11 : 4));
      layout.flips.push_back(size_t{offset} + 7);
      layout.flips.push_back(size_t{offset} + 13);
      continue;
    }
    if (!ReadByConverter(section)) {
      // A loaded section is read for the S-records.
      if (Read(b, header + 8, 4, big) & 2) layout.flips.push_back(header + 0x13);  // SHF_ALLOC: sh_offset
      continue;
    }
    const size_t end = size_t{offset} + size;
    layout.read.push_back({offset, end});
    cut_around(offset);
    cut_around(end);
    cut_around(offset + size / 2);
    for (size_t k : {0, 0x10, 0x14, 0x17}) layout.flips.push_back(header + k);  // name, offset, size
    for (size_t at : {size_t{offset}, size_t{offset} + 1, size_t{offset} + size / 2, end - 1})
      layout.flips.push_back(at);
    if (section == ".symtab")
      for (size_t k : {0, 4, 8, 12, 14}) layout.flips.push_back(offset + 16 + k);  // symbol 1
    if (section == ".debug_loc")
      for (size_t k : {3, 4, 7, 8}) layout.flips.push_back(offset + k);  // the first entry
    if (section == ".debug_abbrev")
      for (size_t k : {2, 3, 4}) layout.flips.push_back(offset + k);  // tag, children, first spec
    if (section != ".debug_info" && section != ".debug_line" && section != ".debug_types") continue;
    // Units: the header fields, the first entry or the line header's
    // fields, a byte in the middle, the last byte. The quick sweep takes the
    // first two units of the section and its last.
    std::vector<std::pair<size_t, size_t>> units;
    for (size_t unit = offset; unit + 4 <= end && unit + 4 <= b.size();) {
      uint32_t length = Read(b, unit, 4, big);
      size_t next = length == 0 || length >= 0xFFFFFFF0u ? end : unit + 4 + size_t{length};
      units.push_back({unit, next});
      if (next <= unit) break;
      unit = next;
    }
    for (size_t i = 0; i < units.size(); ++i) {
      if (!FullSweep() && i >= 2 && i + 1 != units.size()) continue;
      const auto [unit, next] = units[i];
      cut_around(unit);
      cut_around(unit + 11);
      for (size_t k : {0, 3, 4, 6, 9, 10, 11, 12, 13, 14, 15, 16}) layout.flips.push_back(unit + k);
      if (section == ".debug_line") {
        // header_length: the program starts after it.
        size_t program = unit + 10 + Read(b, unit + 6, 4, big);
        cut_around(program);
        for (size_t at : {program - 1, program, program + 1}) layout.flips.push_back(at);
      }
      if (next > unit + 4) {
        layout.flips.push_back(unit + (next - unit) / 2);
        layout.flips.push_back(next - 1);
      }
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

// Of the twin images, those that hold every kind of their structures:
// DWARF 5 units of both producers, type units of both kinds, compressed
// sections of both kinds (the others repeat them, and the library images
// take minutes with the trace). Of the real firmware, the images of each
// target and byte order without newlib (those with it take minutes for
// each image; they differ in the library's units only).
bool InFullSweep(const fs::path& path) {
  static const char* const kTwins[] = {"clang-d5",      "gcc-d5-types",  "gcc-d5-types-zlib",
                                       "gcc-d4-types",  "gcc-d4-zdebug", "clang-d5-gz"};
  static const char* const kReal[] = {"gcc-cm3be-d4-O0", "gcc-cm3be-d3-O2", "gcc-sh4be-d4-O2", "gcc-sh4le-d2-O0"};
  // The C++ firmware: one image per compiler and version, with and without
  // type units and optimization (the other builds repeat their shapes).
  static const char* const kCxx[] = {"gcc-d4-O2-types", "gcc-d5-O0", "clang-d4-O2", "clang-d5-O0-types"};
  const fs::path folder = path.parent_path().filename();
  if (folder == "cxx") return std::find(std::begin(kCxx), std::end(kCxx), path.stem()) != std::end(kCxx);
  if (folder == "twins") return std::find(std::begin(kTwins), std::end(kTwins), path.stem()) != std::end(kTwins);
  if (folder == "real") return std::find(std::begin(kReal), std::end(kReal), path.stem()) != std::end(kReal);
  return true;
}

// The images of the sweep: every fixture image and the example; the quick
// sweep takes one or two of each producer and kind of line table.
std::vector<std::string> SweepImages() {
  static const char* const kQuick[] = {
      "iar-arm-v4/iar-arm-v4.elf",            // the target tool chain (DWARF 4, line tables version 2)
      "producers/gcc-arm-d2-O2-be.elf",       // GCC, big-endian, DWARF 2
      "producers/gcc-sh4-d4-O2.elf",          // GCC for SuperH, DWARF 4
      "producers/clang-arm-d4-O2.elf",        // clang, DWARF 4
      "lines/multi/multi-v3-O2.elf",          // clang, DWARF 3, several files per unit
      "elf/armdemo/demo-be.elf",              // program headers with load addresses
      "twins/clang-d5-gz.elf",                // clang, DWARF 5, compressed sections
      "twins/gcc-d5-types.elf",               // GCC, DWARF 5 type units
      "cxx/gcc-d4-O2-types.elf",              // GCC C++: scopes, classes declared in one unit, type units
  };
  std::vector<std::string> images;
  if (FullSweep()) {
    // Folders named "cache" hold images built on this machine only (the
    // large real image), not fixtures.
    for (auto it = fs::recursive_directory_iterator(VETRASC_FIXTURE_DIR); it != fs::recursive_directory_iterator();
         ++it) {
      if (it->is_directory() && it->path().filename() == "cache") it.disable_recursion_pending();
      else if (it->is_regular_file() && it->path().extension() == ".elf" && InFullSweep(it->path()))
        images.push_back(it->path().string());
    }
  } else {
    for (const char* name : kQuick) images.push_back(FixturePath(name));
  }
  std::sort(images.begin(), images.end());
  images.push_back(std::string(VETRASC_SOURCE_DIR) + "/examples/blinky/blinky.elf");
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
  std::set<size_t> flips;
  for (size_t at : layout.flips)
    if (at < image.size()) flips.insert(at);
  if (FullSweep()) {
    // Spread over the whole file as well; a flip only where it is read.
    for (size_t i = 0; i < 64; ++i) cuts.insert(i * image.size() / 64);
    for (size_t i = 0; i < 64; ++i) {
      size_t at = i * image.size() / 64 + 7 * i % 13;
      if (at < image.size() && layout.Read(at)) flips.insert(at);
    }
  }
  ASSERT_FALSE(cuts.empty());
  ASSERT_FALSE(flips.empty());

  struct Variant {
    std::string what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Variant> variants;
  for (size_t at : cuts) variants.push_back({"cut at " + std::to_string(at), {image.begin(), image.begin() + at}});
  for (size_t at : flips) {
    Variant v{"byte flipped at " + std::to_string(at), image};
    v.bytes[at] ^= 0xFF;
    variants.push_back(std::move(v));
  }

  Watchdog watchdog(std::chrono::seconds(20));
  TempDir dir;
  const std::string input = dir.File("image.elf");
  for (const Variant& v : variants) {
    WriteBytes(input, v.bytes);
    for (bool trace : {true, false}) {
      SCOPED_TRACE(v.what + (trace ? " with -d" : ""));
      const std::string out = (dir.path() / "out").string();
      fs::remove_all(out);
      fs::create_directory(out);
      std::vector<std::string> args = {input, "-o", out + "/b"};
      // "-p" keeps the trace out of the captured console; it still goes
      // through every trace path into the files. The S-record writer runs
      // with it.
      if (trace) args.insert(args.end(), {"-d", "-p", "-a"});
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

INSTANTIATE_TEST_SUITE_P(Fixtures, DamagedImage, ::testing::ValuesIn(SweepImages()), ImageTestName);

}  // namespace
}  // namespace vetrasc::testing
