// Units walked side by side write the same files as units walked one at a
// time: every committed image under the common switches, and crafted
// images where a unit's walk depends on what the run did before it (the
// member table filling up, a unit that does not name itself).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "dwarf/unit_workers.h"
#include "walk_fixture.h"

namespace vetrasc::testing {
namespace {

Converted ConvertWith(const std::vector<uint8_t>& image, const std::vector<std::string>& switches, unsigned workers) {
  RunEnvironment environment;
  environment.unitWorkers = workers;
  return Convert(image, switches, std::move(environment));
}

// The console without what differs from run to run (the command line, the
// times).
std::string ConsoleMessages(const Converted& c) {
  return std::regex_replace(WithoutLines(c.console, {"/usage: "}), std::regex(R"(time\[ *[0-9]+ms\])"), "time[]");
}

// "" for equal texts, else the first line where they differ (the files can
// be large: a whole diff would be of no help).
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t at = 0, line = 1;
  while (at < a.size() && at < b.size() && a[at] == b[at]) {
    if (a[at] == '\n') ++line;
    ++at;
  }
  const size_t begin = a.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = begin == std::string::npos ? 0 : begin + 1;
  return "line " + std::to_string(line) + ": \"" + a.substr(from, 80) + "\" against \"" + b.substr(from, 80) + "\"";
}

// A file without its command echo (the two runs' inputs lie in folders of
// their own); the DWARF version line stays, since the same walk sets it.
std::string WithoutEcho(const std::string& text) { return WithoutLines(text, {"/usage: "}); }

void ExpectSameFiles(const Converted& one, const Converted& apart) {
  EXPECT_EQ(one.status, apart.status);
  EXPECT_EQ(FirstDifference(WithoutEcho(one.sym), WithoutEcho(apart.sym)), "");
  EXPECT_EQ(FirstDifference(WithoutEcho(one.meb), WithoutEcho(apart.meb)), "");
  EXPECT_EQ(FirstDifference(WithoutEcho(one.lin), WithoutEcho(apart.lin)), "");
  // The S0 record names the output file, which differs.
  EXPECT_EQ(FirstDifference(WithoutLines(one.mot, {"S0"}), WithoutLines(apart.mot, {"S0"})), "");
  EXPECT_EQ(FirstDifference(ConsoleMessages(one), ConsoleMessages(apart)), "");
}

TEST(UnitWorkersTest, TheDefaultWalksKeepTheLargestUnitsWithinAQuarter) {
  const std::vector<size_t> even(100, 40);
  // One unit of a fifth, the next three of a tenth each: four walks hold
  // half of all the units' bytes already.
  std::vector<size_t> uneven = {200, 100, 100, 100};
  uneven.resize(54, 10);
  const struct {
    const char* what;
    std::vector<size_t> sizes;
    unsigned most, expected;
  } cases[] = {
      {"units of one size", even, 8, 8},
      {"fewer processors", even, 2, 2},
      {"six units of one size: four walks, not five of six", {40, 40, 40, 40, 40, 40}, 8, 4},
      {"a few large units", uneven, 8, 4},
      // Twenty units of 100 bytes: five hold a quarter, six more.
      {"the largest up to a quarter", std::vector<size_t>(20, 100), 8, 5},
      {"one unit of almost all", {1000, 1, 1, 1, 1, 1, 1, 1, 1}, 8, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WorkersForUnits(c.sizes, c.most), c.expected);
  }
}

TEST(UnitWorkersTest, EveryImageConvertsAsWithOneUnitAtATime) {
  const std::vector<std::string> images = CommittedImages();
  ASSERT_GE(images.size(), 50u);
  const std::vector<std::vector<std::string>> switch_sets = {{}, {"-g"}, {"-z"}, {"-x", "-l"}, {"-a"}};
  for (const std::string& name : images) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> image = ReadBytes(FixturePath(name));
    for (const std::vector<std::string>& switches : switch_sets) {
      SCOPED_TRACE(switches.empty() ? std::string("no switch") : switches[0]);
      ExpectSameFiles(ConvertWith(image, switches, 1), ConvertWith(image, switches, 4));
    }
  }
}

// Units of a standard producer (GNU C), so that they may be walked apart.
enum : uint32_t {
  kGnuCu = 1,     // compile_unit: producer, name
  kGnuNoName,     // compile_unit: producer only
  kGnuBase,       // base_type: name, byte_size, encoding
  kGnuStruct,     // structure_type: name, byte_size (children)
  kGnuMember,     // member: name, type, data_member_location
  kGnuGlobal,     // variable: name, type, external, location
  kGnuStatic,     // variable: name, type, location (a file-scope static)
};

DwarfImage GnuImage(const InfoWriter& w) {
  const uint32_t str = DW_FORM_string, ref4 = DW_FORM_ref4;
  DwarfImage image;
  image.machine = kMachineArm;
  image.abbrevs = {
      {kGnuCu, DW_TAG_compile_unit, true, {{DW_AT_producer, str}, {DW_AT_name, str}}},
      {kGnuNoName, DW_TAG_compile_unit, true, {{DW_AT_producer, str}}},
      {kGnuBase, DW_TAG_base_type, false, {{DW_AT_name, str}, {DW_AT_byte_size, DW_FORM_data1}, {DW_AT_encoding, DW_FORM_data1}}},
      {kGnuStruct, DW_TAG_structure_type, true, {{DW_AT_name, str}, {DW_AT_byte_size, DW_FORM_data2}}},
      {kGnuMember, DW_TAG_member, false, {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_data_member_location, DW_FORM_data2}}},
      {kGnuGlobal, DW_TAG_variable, false,
       {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_external, DW_FORM_flag_present}, {DW_AT_location, DW_FORM_exprloc}}},
      {kGnuStatic, DW_TAG_variable, false, {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_location, DW_FORM_exprloc}}},
  };
  image.info = w.Bytes();
  return image;
}

constexpr const char* kGnu = "GNU C17 12.2.1 -mcpu=cortex-m3 -g";

void GnuUnit(InfoWriter& w, const std::string& name) {
  w.BeginUnit(4);
  if (name.empty()) {
    w.Entry(kGnuNoName).w().String(kGnu);
  } else {
    w.Entry(kGnuCu).w().String(kGnu).String(name);
  }
}
void GnuBase(InfoWriter& w, const std::string& label) {
  w.Entry(kGnuBase, label).w().String("int").U8(4).U8(5);
}
void GnuVariable(InfoWriter& w, uint32_t code, const std::string& name, const std::string& type, uint32_t address) {
  w.Entry(code).w().String(name);
  w.RefUnit(type);
  w.w().ULEB(5).U8(0x03).U32(address);  // DW_OP_addr
}
// A structure of `members` int members, each named after the structure.
void GnuStruct(InfoWriter& w, const std::string& label, int members) {
  w.Entry(kGnuStruct, label).w().String(label).U16(static_cast<uint16_t>(4 * members));
  for (int i = 0; i < members; ++i) {
    w.Entry(kGnuMember).w().String(label + "_" + std::to_string(i));
    w.RefUnit(label.substr(0, label.find('.')) + ".int");
    w.w().U16(static_cast<uint16_t>(4 * i));
  }
  w.Null();
}

// Twelve units of 16 structures of 1,000 members: the member table reaches
// its limit of 150,000 in the tenth unit, whose later globals and every
// global after it are written without members, as the run writes them one
// unit at a time.
TEST(UnitWorkersTest, TheMemberTableFillingUpIsSeenWhereTheRunWouldSeeIt) {
  InfoWriter w;
  for (int unit = 0; unit < 12; ++unit) {
    const std::string u = "u" + std::to_string(unit);
    GnuUnit(w, u + ".c");
    GnuBase(w, u + ".int");
    for (int s = 0; s < 16; ++s) {
      const std::string label = u + ".s" + std::to_string(s);
      GnuStruct(w, label, 1000);
      GnuVariable(w, kGnuGlobal, "g_" + u + "_" + std::to_string(s), label,
                  0x20000000u + 0x10000u * static_cast<uint32_t>(16 * unit + s));
    }
    w.Null().EndUnit();
  }
  const std::vector<uint8_t> image = GnuImage(w).Build();
  const Converted one = ConvertWith(image, {}, 1);
  EXPECT_EQ(one.Count("Struct MemberSize[150000] limit over!!\n"), 1u);
  EXPECT_EQ(one.members.size(), 150000u);
  EXPECT_EQ(one.One("g_u9_5")["mebend"], "149999");
  EXPECT_LT(std::stoi(one.One("g_u11_15")["mebend"]), std::stoi(one.One("g_u11_15")["mebtop"]));
  ExpectSameFiles(one, ConvertWith(image, {}, 4));
}

// A unit without a name keeps the name of the unit before it, which "-g"
// copies of its statics are named after.
TEST(UnitWorkersTest, AUnitWithoutANameNamesItsStaticCopiesAfterTheUnitBefore) {
  InfoWriter w;
  const char* const names[] = {"first.c", "", "third.c", ""};
  for (uint32_t unit = 0; unit < 4; ++unit) {
    GnuUnit(w, names[unit]);
    const std::string label = "int" + std::to_string(unit);
    GnuBase(w, label);
    GnuVariable(w, kGnuStatic, "counter", label, 0x20000000u + 0x100u * unit);
    w.Null().EndUnit();
  }
  const std::vector<uint8_t> image = GnuImage(w).Build();
  const Converted one = ConvertWith(image, {"-g"}, 1);
  std::vector<std::string> copies;
  for (const Record& r : one.records)
    if (r["name"].rfind("counter@", 0) == 0) copies.push_back(r["name"]);
  EXPECT_EQ(copies, (std::vector<std::string>{"counter@first.c", "counter@first.c", "counter@third.c",
                                              "counter@third.c"}))
      << one.sym;
  ExpectSameFiles(one, ConvertWith(image, {"-g"}, 4));
}

}  // namespace
}  // namespace vetrasc::testing
