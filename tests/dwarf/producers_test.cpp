// Images from GCC and clang: three-unit programs (tests/fixtures/producers,
// see build.sh there) converted and compared with what llvm-dwarfdump says
// about the same files (NAME.facts, written by oracle.py from
// `llvm-dwarfdump --debug-info`; see dump_facts.h).
#include <gtest/gtest.h>

#include <algorithm>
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

class ProducerFixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ProducerFixtureTest, RecordsMatchTheDwarfDump) {
  const std::string base = FixturePath(std::string("producers/") + GetParam());
  Converted c = Convert(ReadBytes(base + ".elf"));
  // Symbols written (the line file is another step's concern).
  ASSERT_TRUE(c.status == 0 || c.status == -4) << c.status << "\n" << c.console;
  EXPECT_EQ(c.Count("self-destruct"), 0u) << c.console;
  EXPECT_EQ(c.Count(".debug_info offset"), 0u) << c.console;
  dump_facts::ExpectRecordsMatchFacts(c, base + ".facts", 3);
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
