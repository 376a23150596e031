// Images from GCC and clang: three-unit programs (tests/fixtures/producers,
// see build.sh there) converted and compared with what llvm-dwarfdump says
// about the same files (NAME.facts, written by oracle.py from
// `llvm-dwarfdump --debug-info`): every variable with a DW_OP_addr location
// with its address, base-type name, size and dimensions; every function
// with an address; the direct members of every structure variable with
// their names, offsets and sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dwarf/producer.h"
#include "walk_fixture.h"

namespace vetrasc {
namespace {

using namespace testing;

struct Fact {
  std::string what, owner, name, address, typen, size, dims;
};

std::vector<Fact> ReadFacts(const std::string& path) {
  std::vector<Fact> facts;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Fact f;
    words >> f.what;
    if (f.what == "variable") words >> f.name >> f.address >> f.typen >> f.size >> f.dims;
    else if (f.what == "function") words >> f.name >> f.address;
    else if (f.what == "member") words >> f.owner >> f.name >> f.address >> f.size;
    else continue;
    facts.push_back(f);
  }
  return facts;
}

// The record named `name` at `address`, or nullptr.
const Record* At(const Converted& c, const std::string& name, const std::string& address) {
  for (const Record& r : c.records)
    if (r["name"] == name && r["location"] == address) return &r;
  return nullptr;
}

// The oracle's dimensions (declaration order) as the record writes them
// (innermost first, six places).
std::string EleField(const std::string& dims) {
  std::vector<std::string> d;
  std::istringstream in(dims);
  std::string one;
  while (std::getline(in, one, ',')) d.push_back(one);
  std::reverse(d.begin(), d.end());
  std::string text = std::to_string(d.size());
  for (size_t i = 0; i < 6; ++i) text += " " + (i < d.size() ? d[i] : std::string("0"));
  return text;
}

bool VariableMatches(const Record& r, const Fact& f) {
  const std::string kind = r["kind"];
  if (f.size.rfind("struct:", 0) == 0) {
    if (kind.find("STRUCT") == std::string::npos || r["struct_len"] != f.size.substr(7)) return false;
  } else if (r["typen"] != f.typen || r["one_byte"] != f.size) {
    return false;
  }
  if (f.dims == "-") return kind.find("ARRAY") == std::string::npos;
  return r["ele"] == EleField(f.dims);
}

// The direct members (nest 1) of the structure variable `r` in the MEB file.
std::vector<Record> MembersOf(const Converted& c, const Record& r) {
  std::vector<Record> list;
  if (!r.Has("mebtop")) return list;
  const int top = std::stoi(r["mebtop"]), end = std::stoi(r["mebend"]);
  for (const Record& m : c.members) {
    const int i = std::stoi(m["index"]);
    if (i >= top && i <= end && m["nest"] == "1") list.push_back(m);
  }
  return list;
}

bool MemberMatches(const Record& m, const Fact& f) {
  if (m["name"] != f.name || m["location"] != f.address) return false;
  if (f.size == "bit") return m["kind"].find("BIT") != std::string::npos;
  if (m["kind"].find("STRUCT") != std::string::npos) return m["struct_len"] == f.size;
  return m["total_byte"] == f.size;
}

class ProducerFixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ProducerFixtureTest, RecordsMatchTheDwarfDump) {
  const std::string base = FixturePath(std::string("producers/") + GetParam());
  Converted c = Convert(ReadBytes(base + ".elf"));
  // Symbols written (the line file is another step's concern).
  ASSERT_TRUE(c.status == 0 || c.status == -4) << c.status << "\n" << c.console;
  EXPECT_EQ(c.Count("self-destruct"), 0u) << c.console;
  EXPECT_EQ(c.Count(".debug_info offset"), 0u) << c.console;
  const std::vector<Fact> facts = ReadFacts(base + ".facts");
  ASSERT_FALSE(facts.empty());
  size_t structures = 0;
  for (const Fact& f : facts) {
    if (f.what == "member") continue;
    SCOPED_TRACE(f.what + " " + f.name);
    const Record* r = At(c, f.name, f.address);
    ASSERT_NE(r, nullptr) << "no record at " << f.address;
    if (f.what == "function") {
      EXPECT_TRUE((*r)["ident"] == "PROGRAM" || (*r)["ident"] == "S_PROGRAM") << (*r)["ident"];
      continue;
    }
    EXPECT_TRUE(VariableMatches(*r, f)) << "typen " << (*r)["typen"] << " one_byte " << (*r)["one_byte"]
                                        << " struct_len " << (*r)["struct_len"] << " ele " << (*r)["ele"];
    if (f.size.rfind("struct:", 0) != 0) continue;
    ++structures;
    std::vector<Fact> expected;
    for (const Fact& m : facts)
      if (m.what == "member" && m.owner == f.name) expected.push_back(m);
    const std::vector<Record> members = MembersOf(c, *r);
    ASSERT_EQ(members.size(), expected.size());
    for (size_t i = 0; i < members.size(); ++i)
      EXPECT_TRUE(MemberMatches(members[i], expected[i]))
          << expected[i].name << ": " << members[i]["name"] << " at " << members[i]["location"] << " total_byte "
          << members[i]["total_byte"] << " struct_len " << members[i]["struct_len"];
  }
  EXPECT_GE(structures, 3u);
}

INSTANTIATE_TEST_SUITE_P(Producers, ProducerFixtureTest,
                         ::testing::Values("gcc-arm-d2-O0-le", "gcc-arm-d2-O2-be", "gcc-arm-d3-O0-be",
                                           "gcc-arm-d3-O2-le", "gcc-arm-d4-O0-le", "gcc-arm-d4-O2-be",
                                           "gcc-sh4-d2-O0", "gcc-sh4-d4-O2", "clang-arm-d2-O0",
                                           "clang-arm-d4-O2"),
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
  const std::vector<Fact> facts = ReadFacts(base + ".facts");
  ASSERT_FALSE(facts.empty());
  for (const Fact& f : facts) {
    if (f.what != "variable") continue;
    SCOPED_TRACE(f.name);
    const Record* r = nullptr;
    for (const Record& candidate : c.records)
      if (candidate["name"] == f.name && candidate["location"] == f.address && candidate["ident"] == "VARIABLE")
        r = &candidate;
    ASSERT_NE(r, nullptr) << "no VARIABLE record at " << f.address << "\n" << c.sym;
    EXPECT_TRUE(VariableMatches(*r, f)) << "typen " << (*r)["typen"] << " one_byte " << (*r)["one_byte"]
                                        << " struct_len " << (*r)["struct_len"] << " ele " << (*r)["ele"];
    if (f.size.rfind("struct:", 0) != 0) continue;
    std::vector<Fact> expected;
    for (const Fact& m : facts)
      if (m.what == "member" && m.owner == f.name) expected.push_back(m);
    const std::vector<Record> members = MembersOf(c, *r);
    ASSERT_EQ(members.size(), expected.size());
    for (size_t i = 0; i < members.size(); ++i) EXPECT_TRUE(MemberMatches(members[i], expected[i])) << expected[i].name;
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
  auto comparable = [](const std::string& text) {
    std::string kept;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      end = end == std::string::npos ? text.size() : end + 1;
      const std::string line = text.substr(pos, end - pos);
      if (line.rfind("/usage: ", 0) != 0 && line.rfind("S0", 0) != 0) kept += line;
      pos = end;
    }
    return kept;
  };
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
