// Images of real compilers as the judge of the converter: the three-unit
// programs of tests/fixtures/producers and the console firmware of
// tests/fixtures/real (linked with newlib where the target has it; see the
// build.sh in each folder), each converted by the converter's executable
// under a watchdog and compared with what llvm-dwarfdump says about the same
// file (NAME.facts beside it, written by tests/fixtures/oracle.py):
//   globals    every variable with a DW_OP_addr location has a record (not
//              a declaration's) at that address with its base-type name,
//              size and dimensions;
//   functions  every function with an address is written at it;
//   addresses  no record takes an address that the image gives to another
//              name (its own DWARF location, or a label of its exact name);
//   members    the whole member list of every structure variable (members
//              of members by value included) is written with the DWARF
//              names, nests, offsets and sizes;
//   starts     no local of a function starts at one of its labels;
//   rows       every LIN row is a decoded row (address, line) of a unit
//              whose file table holds the file it is written under, or the
//              end of one of that unit's sequences;
//   locations  every location range of a LOCAL_F record lies inside the
//              function whose record it follows;
//   copies     with "-g", every "NAME@..." copy is a variable of that name at
//              its address, with the original's type and members.
// The faults known today are listed per image in
// tests/fixtures/known_faults.txt: those fail no test, any other does, and
// so does a listed one that is no longer seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dwarf/producer.h"
#include "dump_facts.h"
#include "walk_fixture.h"

namespace vetrasc {
namespace {

using namespace testing;

// A conversion must end within this time, however large the image.
constexpr int kWatchdogSeconds = 60;

using dump_facts::Failure;
using dump_facts::Fact;
using dump_facts::MembersOf;
using dump_facts::VariableMatches;

struct Range {
  uint32_t begin = 0, end = 0;  // end is the first address after
};

// What a .debug_line unit holds: its file names (without path, lower case),
// its decoded rows and the ends of its sequences.
struct LineUnit {
  std::set<std::string> files;
  std::set<std::pair<uint32_t, uint32_t>> rows;
  std::set<uint32_t> ends;
};

struct Facts {
  std::vector<Fact> symbols;  // variables, functions and members in file order
  size_t unread_units = 0;    // .debug_info units of a version outside 2 to 5
  std::vector<LineUnit> lines;
};

uint32_t Hex(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 16)); }

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

Facts ReadFacts(const std::string& path) {
  Facts facts;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what;
    words >> what;
    if (what == "unit") {
      std::string offset;
      int version = 0;
      words >> offset >> version;
      if (version < 2 || version > 5) ++facts.unread_units;
    } else if (what == "lines") {
      facts.lines.emplace_back();
    } else if (what == "file" && !facts.lines.empty()) {
      std::string name;
      words >> name;
      facts.lines.back().files.insert(Lower(name));
    } else if (what == "row" && !facts.lines.empty()) {
      std::string address;
      uint32_t number = 0;
      words >> address >> number;
      facts.lines.back().rows.insert({Hex(address), number});
    } else if (what == "end" && !facts.lines.empty()) {
      std::string address;
      words >> address;
      facts.lines.back().ends.insert(Hex(address));
    } else {
      Fact f;
      f.what = what;
      if (what == "variable") words >> f.name >> f.address >> f.typen >> f.size >> f.dims;
      else if (what == "function") words >> f.name >> f.address >> f.high >> f.ranges;
      else if (what == "member") dump_facts::ReadMember(words, f);
      else if (what == "label") words >> f.name >> f.address;
      else if (what == "codelabel") words >> f.owner >> f.address >> f.high;
      else continue;
      facts.symbols.push_back(f);
    }
  }
  return facts;
}

// The code ranges of a function fact.
std::vector<Range> RangesOf(const Fact& f) {
  std::vector<Range> ranges;
  if (f.ranges.empty() || f.ranges == "-") {
    ranges.push_back({Hex(f.address), Hex(f.high)});
    return ranges;
  }
  std::istringstream in(f.ranges);
  std::string one;
  while (std::getline(in, one, ',')) {
    const size_t dash = one.find('-');
    if (dash != std::string::npos) ranges.push_back({Hex(one.substr(0, dash)), Hex(one.substr(dash + 1))});
  }
  return ranges;
}

// The records of a SYM file by name and address.
class RecordIndex {
 public:
  // A record of a C++ unit, written under its qualified name, is found
  // under its last part too: the facts name it as DW_AT_name does (the
  // C++ facts check the whole name, tests/dwarf/cxx_test.cpp).
  explicit RecordIndex(const std::vector<Record>& records) {
    for (const Record& r : records) {
      const std::string name = r["name"];
      index_.emplace(std::make_pair(name, r["location"]), &r);
      const std::string plain = dump_facts::PlainName(name);
      if (plain != name) index_.emplace(std::make_pair(plain, r["location"]), &r);
    }
  }
  // The first record named `name` at `address` that `accept` takes, or
  // nullptr.
  template <typename Accept>
  const Record* At(const std::string& name, const std::string& address, Accept accept) const {
    auto [begin, end] = index_.equal_range(std::make_pair(name, address));
    for (auto it = begin; it != end; ++it)
      if (accept(*it->second)) return it->second;
    return nullptr;
  }

 private:
  std::multimap<std::pair<std::string, std::string>, const Record*> index_;
};

bool IsFunction(const Record& r) { return r["ident"] == "PROGRAM" || r["ident"] == "S_PROGRAM"; }
// A variable's own record: a declaration's (NON, placed by the ELF symbol
// of the same name) does not count.
bool IsDefinition(const Record& r) { return r["ident"] != "NON" && !IsFunction(r); }

std::string Describe(const Record& r) {
  std::string text = r["ident"] + " typen " + r["typen"] + " kind " + r["kind"] + " one_byte " + r["one_byte"];
  if (r.Has("struct_len")) text += " struct_len " + r["struct_len"];
  if (r.Has("ele")) text += " ele " + r["ele"];
  if (r.Has("mebtop")) text += " mebtop " + r["mebtop"] + " mebend " + r["mebend"];
  return text;
}

// One run of the converter's executable on an image.
struct ImageRun {
  bool ended = false;  // false: stopped by the watchdog
  int status = 0;      // exit status as a shell shows it
  double seconds = 0;
  Converted out;
  std::string lin;
};

ImageRun ConvertWithin(const std::string& image, const std::vector<std::string>& switches, int seconds) {
  TempDir dir;
  std::vector<std::string> args{image};
  args.insert(args.end(), switches.begin(), switches.end());
  args.push_back("-o");
  args.push_back(dir.File("out"));
  ImageRun run;
  ChildProcess child;
  const auto start = std::chrono::steady_clock::now();
  if (!child.Start(VETRASC_BINARY, args, dir.File("console.txt"))) return run;
  run.ended = child.EndsWithin(static_cast<uint32_t>(seconds) * 1000);
  if (run.ended) run.status = child.ExitStatus();
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!run.ended) {
    child.Stop();
    return run;
  }
  run.out.status = run.status;
  run.out.console = ReadConsoleFile(dir.File("console.txt"));
  if (FileExists(dir.File("out.SYM"))) run.out.sym = ReadFile(dir.File("out.SYM"));
  if (FileExists(dir.File("out.MEB"))) run.out.meb = ReadFile(dir.File("out.MEB"));
  if (FileExists(dir.File("out.LIN"))) run.lin = ReadFile(dir.File("out.LIN"));
  run.out.records = ParseRecords(run.out.sym);
  run.out.members = ParseRecords(run.out.meb);
  return run;
}

// The count of one kind of check and the failures found, each under the
// key that the list of known faults gives it ("KIND SUBJECT").
struct Tally {
  explicit Tally(std::string k) : kind(std::move(k)) {}
  std::string kind;
  size_t checked = 0;
  std::vector<Failure> failures;
  std::set<std::string> failed;  // the keys
  void Fail(const std::string& subject, const std::string& what) {
    failures.push_back({kind + " " + subject, what});
    failed.insert(kind + " " + subject);
  }
  std::string Figure() const { return std::to_string(checked) + " (" + std::to_string(failures.size()) + " fail)"; }
  // Checked subjects without a failure, "N/M".
  std::string Whole() const { return std::to_string(checked - failed.size()) + "/" + std::to_string(checked); }
};

void CheckMembers(const Converted& c, const Record& r, const Fact& f, const std::vector<Fact>& symbols,
                  Tally& members) {
  const std::string difference = dump_facts::MemberListDifference(
      dump_facts::MemberListOf(c, r), dump_facts::ExpectedMembers(symbols, static_cast<size_t>(&f - symbols.data())));
  ++members.checked;
  if (!difference.empty()) members.Fail(f.name + "@" + f.address, f.name + " at " + f.address + ": " + difference);
}

// Checks the records of a conversion of the image `label` (its fixture
// path without extension) against its facts; prints the figures.
void CheckImage(const std::string& label) {
  const std::string base = FixturePath(label);
  const Facts facts = ReadFacts(base + ".facts");
  ASSERT_FALSE(facts.symbols.empty()) << base << ".facts";
  const ImageRun run = ConvertWithin(base + ".elf", {}, kWatchdogSeconds);
  ASSERT_TRUE(run.ended) << label << ": no end within " << kWatchdogSeconds << " s (stopped)";
  const Converted& c = run.out;
  // Symbols written (lines too, unless the image has none the converter
  // reads).
  ASSERT_TRUE(run.status == 0 || run.status == 252) << run.status << "\n" << c.console;
  EXPECT_EQ(c.Count("self-destruct"), 0u) << c.console;
  EXPECT_EQ(c.Count(".debug_info offset"), facts.unread_units) << c.console;
  EXPECT_EQ(c.Count(".debug_info offset"), c.Count("is not supported; unit skipped")) << c.console;

  Tally globals("global"), functions("function"), members("members"), rows("row"), locations("location"),
      copies("copy");
  size_t structures = 0;
  const RecordIndex records(c.records);
  for (const Fact& f : facts.symbols) {
    if (f.what == "function") {
      ++functions.checked;
      if (!records.At(f.name, f.address, IsFunction)) functions.Fail(f.name + "@" + f.address, f.name + " at " + f.address + ": no record");
      continue;
    }
    if (f.what != "variable") continue;
    ++globals.checked;
    const Record* r = records.At(f.name, f.address, IsDefinition);
    if (r == nullptr) {
      const Record* any = records.At(f.name, f.address, [](const Record&) { return true; });
      globals.Fail(f.name + "@" + f.address,
                   f.name + " at " + f.address + ": no record" + (any ? " but a declaration's (" + Describe(*any) + ")" : ""));
      if (f.size.rfind("struct:", 0) == 0) {
        ++members.checked;
        members.Fail(f.name + "@" + f.address, f.name + " at " + f.address + ": no record, no members");
      }
      continue;
    }
    if (!VariableMatches(*r, f))
      globals.Fail(f.name + "@" + f.address, f.name + " at " + f.address + " (" + f.typen + " " + f.size + " dims " + f.dims +
                   "): written " + Describe(*r));
    if (f.size.rfind("struct:", 0) != 0) continue;
    ++structures;
    CheckMembers(c, *r, f, facts.symbols, members);
  }

  // Addresses: none taken from a label of another name.
  Tally addresses("address");
  addresses.failures = dump_facts::ForeignAddresses(c.records, facts.symbols, addresses.checked);
  // Locals: none starting at a label of its function.
  Tally starts("start");
  starts.failures = dump_facts::LocalsStartingAtLabels(c.records, facts.symbols, starts.checked);

  // Rows: the units whose file tables name each file.
  std::map<std::string, std::vector<const LineUnit*>> units_of_file;
  for (const LineUnit& u : facts.lines)
    for (const std::string& name : u.files) units_of_file[name].push_back(&u);
  std::string file;
  bool have_file = false;
  std::istringstream lin(run.lin);
  std::string line;
  while (std::getline(lin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 7 && std::string("+=>").find(line[0]) != std::string::npos && line.compare(1, 6, "****  ") == 0) {
      file = Lower(line.substr(7));
      have_file = true;
      continue;
    }
    if (line.size() < 4 || (line[0] != '+' && line[0] != '>') || line.compare(1, 2, "0x") != 0) continue;
    ++rows.checked;
    std::istringstream words(line.substr(1));
    std::string address;
    uint32_t number = 0;
    words >> address >> number;
    const uint32_t at = Hex(address);
    bool found = false;
    auto units = units_of_file.find(file);
    if (have_file && units != units_of_file.end())
      for (const LineUnit* u : units->second)
        if (u->rows.count({at, number}) || u->ends.count(at)) found = true;
    if (!found) rows.Fail(have_file ? file : "-", line + " under " + (have_file ? file : "no file") + ": no such row in a unit of that file");
  }

  // Locations of LOCAL_F records: inside the function they follow.
  std::map<std::pair<std::string, std::string>, const Fact*> function_facts;
  for (const Fact& f : facts.symbols)
    if (f.what == "function") function_facts.emplace(std::make_pair(f.name, f.address), &f);
  std::vector<Range> function;
  std::string function_name;
  for (const Record& r : c.records) {
    if (IsFunction(r)) {
      function_name = r["name"];
      function.clear();
      auto known = function_facts.find(std::make_pair(r["name"], r["location"]));
      if (known != function_facts.end()) function = RangesOf(*known->second);
      if (function.empty()) function.push_back({Hex(r["fstart"]), Hex(r["fend"])});
      continue;
    }
    if (r["ident"] != "LOCAL_F") continue;
    for (const std::string& floc : r.floc) {
      ++locations.checked;
      std::istringstream words(floc);
      std::string index, begin, end;
      words >> index >> begin >> end;
      const uint32_t b = Hex(begin), e = Hex(end);
      bool inside = false;
      for (const Range& range : function) inside = inside || (b >= range.begin && e <= range.end && b <= e);
      if (!inside) {
        char range[40];
        std::snprintf(range, sizeof range, "[0x%X-0x%X)", function.empty() ? 0u : function[0].begin,
                      function.empty() ? 0u : function[0].end);
        locations.Fail(r["name"] + "@" + function_name, r["name"] + " in " + (function_name.empty() ? "no function" : function_name) + " " + range +
                       ": floc[" + floc + "]");
      }
    }
  }

  // With "-g": every copy of a static variable ("NAME@FUNCTION" or
  // "NAME@FILE") repeats its original, the record of that name at that
  // address, with the original's final type fields and members; and, where
  // the variable has a plain address, with what the DWARF says.
  const ImageRun with_g = ConvertWithin(base + ".elf", {"-g"}, kWatchdogSeconds);
  ASSERT_TRUE(with_g.ended) << label << " -g: no end within " << kWatchdogSeconds << " s (stopped)";
  auto type_fields = [](const Record& r) {
    return r["typen"] + "|" + r["kind"] + "|" + r["ele"] + "|" + r["one_byte"] + "|" + r["total_byte"] + "|" +
           r["struct_len"];
  };
  const RecordIndex g_records(with_g.out.records);
  auto member_list = [&](const Record& r) {
    std::string text;
    for (const Record& m : dump_facts::MemberListOf(with_g.out, r))
      text += m["name"] + "+" + m["location"] + ":" + type_fields(m) + " ";
    return text;
  };
  for (const Record& r : with_g.out.records) {
    const std::string name = r["name"];
    const size_t at = name.find('@');
    if (at == std::string::npos || at == 0) continue;
    ++copies.checked;
    const std::string plain = name.substr(0, at);
    const Record* original = g_records.At(
        plain, r["location"], [](const Record& o) { return o["ident"] == "LOCAL_S" || o["ident"] == "VARIABLE"; });
    if (original == nullptr) {
      copies.Fail(name, name + " at " + r["location"] + ": no original " + plain + " there");
      continue;
    }
    if (type_fields(r) != type_fields(*original)) {
      copies.Fail(name, name + ": written " + Describe(r) + "; the original " + Describe(*original));
      continue;
    }
    if (member_list(r) != member_list(*original)) {
      copies.Fail(name, name + ": members " + member_list(r) + "; the original's " + member_list(*original) + " (" +
                  Describe(r) + ")");
      continue;
    }
    for (const Fact& f : facts.symbols)
      if (f.what == "variable" && f.name == plain && f.address == r["location"] && !VariableMatches(r, f)) {
        copies.Fail(name, name + " (" + f.typen + " " + f.size + " dims " + f.dims + "): written " + Describe(r));
        break;
      }
  }

  std::cout << "[ figures  ] " << label << ": globals written " << globals.Whole() << ", structure globals whole "
            << members.Whole() << ", functions " << functions.Figure() << ", addresses " << addresses.Figure()
            << ", local starts " << starts.Figure() << ", rows " << rows.Figure() << ", locations "
            << locations.Figure() << ", -g copies " << copies.Figure() << "; " << run.seconds << " s\n";
  for (const Tally* tally : {&globals, &functions, &members, &addresses, &starts, &rows, &locations, &copies})
    dump_facts::ExpectOnlyKnownFaults(label, tally->kind, tally->failures, tally->checked);
  EXPECT_GE(structures, 3u);
  EXPECT_GT(rows.checked, 0u);
}

class RealImageTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RealImageTest, RecordsMatchTheDwarfDump) { CheckImage(GetParam()); }

std::string TestName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  name = name.substr(name.find('/') + 1);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Producers, RealImageTest,
                         ::testing::Values("producers/gcc-arm-d2-O0-le", "producers/gcc-arm-d2-O2-be",
                                           "producers/gcc-arm-d3-O0-be", "producers/gcc-arm-d3-O2-le",
                                           "producers/gcc-arm-d4-O0-le", "producers/gcc-arm-d4-O2-be",
                                           "producers/gcc-sh4-d2-O0", "producers/gcc-sh4-d4-O2",
                                           "producers/clang-arm-d2-O0", "producers/clang-arm-d4-O2"),
                         TestName);

INSTANTIATE_TEST_SUITE_P(Firmware, RealImageTest,
                         ::testing::Values("real/gcc-cm3-d2-O0", "real/gcc-cm3-d2-O2", "real/gcc-cm4-d3-O2",
                                           "real/gcc-cm3-d3-Os", "real/gcc-cm3-d4-O0", "real/gcc-cm0-d4-Os",
                                           "real/gcc-cm3be-d3-O2", "real/gcc-cm3be-d4-O0", "real/gcc-sh4le-d2-O0",
                                           "real/gcc-sh4be-d4-O2", "real/clang-cm3-d4-O1", "real/clang-cm3-d2-Os",
                                           "real/rtos-gcc-d4-O1", "real/rtos-clang-d5-O1"),
                         TestName);

// The cached images, built by tests/fixtures/real/large.sh and not in the
// repository (scripts/test-large.sh and CI build them): the large image (C
// libraries with several MB of DWARF in some 800 units) and the SQLite
// amalgamation (one unit of about 78,000 entries). Their checks exist where
// they have been built.
class CachedImageTest : public ::testing::Test {
 public:
  explicit CachedImageTest(std::string image) : image_(std::move(image)) {}
  void TestBody() override { CheckImage(image_); }

 private:
  std::string image_;
};

const bool kCachedImagesRegistered = [] {
  const std::pair<const char*, const char*> images[] = {{"large", "LargeLibraryImage"},
                                                        {"amalgamation", "OneUnitOfTheSqliteAmalgamation"}};
  for (const auto& [file, test] : images) {
    const std::string image = std::string("real/cache/") + file;
    const std::string base = FixturePath(image);
    if (FileExists(base + ".elf") && FileExists(base + ".facts"))
      ::testing::RegisterTest("RealImageTest", test, nullptr, nullptr, __FILE__, __LINE__,
                              [image]() -> ::testing::Test* { return new CachedImageTest(image); });
  }
  return true;
}();

// The small images of tests/fixtures/walk23 (the README there says what
// each shows) against the oracle: globals, functions and whole member
// lists.
class FaultImageTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FaultImageTest, RecordsMatchTheDwarfDump) {
  const std::string image = std::string("walk23/") + GetParam();
  Converted c = Convert(ReadBytes(FixturePath(image) + ".elf"));
  ASSERT_EQ(c.status, 0) << c.console;
  dump_facts::ExpectRecordsMatchFacts(c, image, 0);
}

INSTANTIATE_TEST_SUITE_P(Walk23, FaultImageTest,
                         ::testing::Values("nested-c-clang", "nested-cpp-gcc", "nested-cpp-clang", "anonymous-gcc",
                                           "empty-gcc", "unbounded-gcc", "label-prefix-gcc", "label-range-gcc",
                                           "lines-d4-clang", "lines-d5-clang"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// Globals defined through DW_AT_specification (fixtures/declared, see
// build.sh there): a table declared with an unknown size and defined with
// seven entries, and an array whose definition has no type of its own.
TEST(ProducerTest, DefinitionsOfDeclaredGlobalsMatchTheDwarfDump) {
  const std::string base = FixturePath("declared/declared");
  Converted c = Convert(ReadBytes(base + ".elf"));
  ASSERT_TRUE(c.status == 0 || c.status == -4) << c.status << "\n" << c.console;
  const std::vector<dump_facts::Fact> facts = dump_facts::ReadFacts(base + ".facts");
  ASSERT_FALSE(facts.empty());
  for (const dump_facts::Fact& f : facts) {
    if (f.what != "variable") continue;
    SCOPED_TRACE(f.name);
    const Record* r = nullptr;
    for (const Record& candidate : c.records)
      if (candidate["name"] == f.name && candidate["location"] == f.address && candidate["ident"] == "VARIABLE")
        r = &candidate;
    ASSERT_NE(r, nullptr) << "no VARIABLE record at " << f.address << "\n" << c.sym;
    EXPECT_TRUE(dump_facts::VariableMatches(*r, f)) << "typen " << (*r)["typen"] << " one_byte " << (*r)["one_byte"]
                                        << " struct_len " << (*r)["struct_len"] << " ele " << (*r)["ele"];
    if (f.size.rfind("struct:", 0) != 0) continue;
    std::vector<dump_facts::Fact> expected;
    for (const dump_facts::Fact& m : facts)
      if (m.what == "member" && m.owner == f.name) expected.push_back(m);
    const std::vector<Record> members = dump_facts::MembersOf(c, *r);
    ASSERT_EQ(members.size(), expected.size());
    for (size_t i = 0; i < members.size(); ++i) EXPECT_TRUE(dump_facts::MemberMatches(members[i], expected[i])) << expected[i].name;
  }
}

// GCC's usual frame base, the call frame address, has no register text
// without call-frame information: the locals based on it are written
// without one. A frame base given as a location list (DWARF 2) keeps its.
TEST(ProducerTest, LocalsOnTheCallFrameAddressHaveNoRegisterText) {
  for (const char* name : {"gcc-arm-d4-O0-le", "gcc-arm-d3-O0-be", "gcc-arm-d2-O0-le"}) {
    SCOPED_TRACE(name);
    Converted c = Convert(ReadBytes(FixturePath(std::string("producers/") + name + ".elf")));
    Record i = c.One("i");  // main's loop counter, DW_OP_fbreg
    EXPECT_EQ(i["ident"], "LOCAL_F");
    EXPECT_EQ(i["typen"], "int");
    EXPECT_EQ(i.Has("regn"), std::string(name).find("-d2-") != std::string::npos) << i["regn"];
  }
}

// The ARM sample of the target tool chain: its units (and its one clang
// unit, which lies at offset 0 where unit and section offsets agree) give
// the files they gave before the standard reading existed
// (fixtures/producers/iar-arm-v4, see the README there).
TEST(ProducerTest, ArmSampleFilesUnchanged) {
  const std::string sample = ArmSamplePath();
  ASSERT_TRUE(FileExists(sample)) << sample;
  Converted c = Convert(ReadBytes(sample), {"-a"});
  ASSERT_EQ(c.status, 0) << c.console;
  // The lines that name the files of the run: the command echo, the S0
  // record.
  auto comparable = [](const std::string& text) { return WithoutLines(text, {"/usage: ", "S0"}); };
  const std::pair<const char*, const std::string*> files[] = {
      {"SYM", &c.sym}, {"MEB", &c.meb}, {"LIN", &c.lin}, {"mot", &c.mot}};
  for (const auto& [extension, written] : files) {
    SCOPED_TRACE(extension);
    const std::string golden = FixturePath(std::string("producers/iar-arm-v4/out.") + extension);
    EXPECT_EQ(comparable(*written), comparable(ReadFile(golden)));
  }
}

TEST(ProducerTest, DetectionByProducerText) {
  struct Case {
    const char* producer;
    ReferenceSemantics expected;
  };
  const Case cases[] = {
      {"GNU C17 12.2.1 20221205 -mcpu=cortex-m3 -mthumb -g", ReferenceSemantics::Standard},
      {"GNU AS 2.40", ReferenceSemantics::Standard},
      {"Debian clang version 14.0.6", ReferenceSemantics::Standard},
      {"Android (8490178, based on r450784d) clang version 14.0.6", ReferenceSemantics::Standard},
      {"IAR ANSI C/C++ Compiler V9.60.3.422/W64 for ARM", ReferenceSemantics::ProducerRules},
      {"GNUC 3", ReferenceSemantics::ProducerRules},
      {"gnu c", ReferenceSemantics::ProducerRules},
      {"", ReferenceSemantics::ProducerRules},
      {nullptr, ReferenceSemantics::ProducerRules},
  };
  for (const Case& k : cases)
    EXPECT_EQ(SemanticsForProducer(k.producer), k.expected) << (k.producer ? k.producer : "(none)");
}

}  // namespace
}  // namespace vetrasc
