// The kept type walks: a walk played back must leave exactly what the walk
// itself leaves. Each image is converted twice, once as usual and once with
// every played-back walk also made and compared (the check counts the
// differences); both conversions must write the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "dump_facts.h"
#include "dwarf/type_cache.h"
#include "walk_fixture.h"

namespace vetrasc::testing {
namespace {

struct CheckedRun {
  Converted plain;
  Converted checked;
  TypeWalkStatistics counts;  // of the checked conversion
};

CheckedRun ConvertBothWays(const std::vector<uint8_t>& image, const std::vector<std::string>& switches = {}) {
  CheckedRun run;
  run.plain = Convert(image, switches);
  RunEnvironment checking;
  checking.verifyTypeWalks = true;
  checking.typeWalks = &run.counts;
  run.checked = Convert(image, switches, std::move(checking));
  return run;
}

// The console without the lines that differ from run to run (the command
// line, the times).
std::string ConsoleMessages(const Converted& c) {
  return std::regex_replace(WithoutLines(c.console, {"/usage: "}), std::regex(R"(time\[ *[0-9]+ms\])"), "time[]");
}

void ExpectSameConversion(const CheckedRun& run) {
  EXPECT_EQ(run.counts.mismatches, 0u);
  EXPECT_EQ(run.plain.status, run.checked.status);
  EXPECT_EQ(Comparable(run.plain.sym), Comparable(run.checked.sym));
  EXPECT_EQ(Comparable(run.plain.meb), Comparable(run.checked.meb));
  EXPECT_EQ(Comparable(run.plain.lin), Comparable(run.checked.lin));
  EXPECT_EQ(ConsoleMessages(run.plain), ConsoleMessages(run.checked));
}

std::string KindOf(const Converted& c, const std::string& member_name, const Record& owner) {
  const int first = std::stoi(owner["mebtop"]), last = std::stoi(owner["mebend"]);
  for (const Record& m : c.members) {
    const int index = std::stoi(m["index"]);
    if (index >= first && index <= last && m["name"] == member_name) return m["kind"];
  }
  ADD_FAILURE() << "no member " << member_name << "\n" << c.meb;
  return "";
}

// Declarations beyond the walk tests' own.
enum : uint32_t {
  kBareMember = 60,  // member: name, type (unit offset); no location (as in a union)
  kExternalFirst,    // variable: name, external, type (section offset), location
};

DwarfImage ImageWith(const InfoWriter& w) {
  DwarfImage image = Image(w);
  image.abbrevs.push_back({kBareMember, DW_TAG_member, false, {{DW_AT_name, DW_FORM_string}, {DW_AT_type, DW_FORM_ref4}}});
  image.abbrevs.push_back({kExternalFirst,
                           DW_TAG_variable,
                           false,
                           {{DW_AT_name, DW_FORM_string},
                            {DW_AT_external, DW_FORM_flag},
                            {DW_AT_type, DW_FORM_ref_addr},
                            {DW_AT_location, DW_FORM_block1}}});
  return image;
}

TEST(TypeWalkCacheTest, AStructureUsedBySeveralSymbolsIsWalkedOnce) {
  // struct inner { int x; int y; }; struct outer { int a; struct inner in; };
  // struct outer g1, g2, g3;
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "s.c");
  Base(w, "int", "int", 4);
  StructHead(w, "inner", "outer", 8);
  Member(w, "x", "int", 0);
  Member(w, "y", "int", 4);
  w.Null();
  StructHead(w, "outer", "g1", 12);
  Member(w, "a", "int", 0);
  Member(w, "in", "inner", 4);
  w.Null();
  Global(w, "g1", "outer", 0x2000);
  Global(w, "g2", "outer", 0x2010);
  Global(w, "g3", "outer", 0x2020);
  w.Null().EndUnit();
  const CheckedRun run = ConvertBothWays(ImageWith(w).Build());
  ExpectSameConversion(run);
  EXPECT_GE(run.counts.hits, 2u);
  const Record g1 = run.plain.One("g1"), g3 = run.plain.One("g3");
  EXPECT_EQ(g1["struct_len"], "12");
  EXPECT_EQ(g1["mebtop"], g3["mebtop"]);
  EXPECT_EQ(g1["mebend"], g3["mebend"]);
  EXPECT_EQ(KindOf(run.plain, "y", g3), "SIMPLE ");
}

TEST(TypeWalkCacheTest, AWalkThatFoundItsStructureAlreadyExpandedIsNotCopiedWhereItIsNot) {
  // struct A { struct B b; }; struct B { struct A *a; }; struct C { struct B b; };
  // struct A ga; struct C gc;
  // Under ga, b.a points back at the structure being expanded: a pointer
  // without members. Under gc, A is not being expanded: b.a is a pointer to
  // a structure with its members. The walk of B is the same walk up to that
  // question.
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "b.c");
  StructHead(w, "A", "B", 4);
  Member(w, "b", "B", 0);
  w.Null();
  StructHead(w, "B", "pA", 4);
  Member(w, "a", "pA", 0);
  w.Null();
  w.Entry(kPointer, "pA").RefUnit("A");
  StructHead(w, "C", "ga", 4);
  Member(w, "b", "B", 0);
  w.Null();
  Global(w, "ga", "A", 0x2000);
  Global(w, "gc", "C", 0x2010);
  w.Null().EndUnit();
  const CheckedRun run = ConvertBothWays(ImageWith(w).Build());
  ExpectSameConversion(run);
  EXPECT_EQ(KindOf(run.plain, "a", run.plain.One("ga")).find("STRUCT"), std::string::npos);
  EXPECT_NE(KindOf(run.plain, "a", run.plain.One("gc")).find("STRUCT"), std::string::npos);
}

TEST(TypeWalkCacheTest, TypeNamesReadWhileTheStructureNameIsEmptyKeepWalksApart) {
  // struct A { int x; }; union U { struct A a; int i; } (members without a
  // location, as GCC writes a union's); typedef union U UT; union U u1; UT u2;
  // The structure name of A's members is the type name the walk began with.
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "u.c");
  Base(w, "int", "int", 4);
  StructHead(w, "A", "U", 4);
  Member(w, "x", "int", 0);
  w.Null();
  StructHead(w, "U", "UT", 4);
  w.Entry(kBareMember).w().String("a");
  w.RefUnit("A");
  w.Entry(kBareMember).w().String("i");
  w.RefUnit("int");
  w.Null();
  w.Entry(kTypedef, "UT").w().String("UT");
  w.RefUnit("U");
  Global(w, "u1", "U", 0x2000);
  Global(w, "u2", "UT", 0x2010);
  w.Null().EndUnit();
  const CheckedRun run = ConvertBothWays(ImageWith(w).Build());
  ExpectSameConversion(run);
  // The structure name stands on the first record of a member list.
  for (const auto& [variable, struct_name] : {std::pair{"u1", "U"}, std::pair{"u2", "UT"}}) {
    const std::vector<Record> members = dump_facts::MembersOf(run.plain, run.plain.One(variable));
    ASSERT_FALSE(members.empty()) << variable << "\n" << run.plain.meb;
    EXPECT_EQ(members.front()["struct"], struct_name) << variable;
  }
}

TEST(TypeWalkCacheTest, TheSymbolsIdentityKeepsWalksApart) {
  // Two variables of one structure, one external and one not, each flagged
  // before its type: a static variable without its location yet is dropped
  // within the walk of its type, a global is not. In both orders.
  for (const bool static_first : {false, true}) {
    SCOPED_TRACE(static_first);
    InfoWriter w;
    w.BeginUnit();
    Cu(w, "i.c");
    Base(w, "int", "int", 4);
    StructHead(w, "S", "v1", 4);
    Member(w, "x", "int", 0);
    w.Null();
    for (int i = 0; i < 2; ++i) {
      const bool external = (i == 0) != static_first;
      const std::string name = external ? "global_s" : "static_s";
      w.Entry(kExternalFirst, i == 0 ? "v1" : "").w().String(name).U8(external ? 1 : 0);
      w.RefAddr("S");
      AddrBlock(w, 0x2000 + 0x10 * static_cast<uint32_t>(i));
    }
    w.Null().EndUnit();
    const CheckedRun run = ConvertBothWays(ImageWith(w).Build());
    ExpectSameConversion(run);
    EXPECT_EQ(run.plain.Named("global_s").size(), 1u) << run.plain.sym;
  }
}

TEST(TypeWalkCacheTest, AWalkIsNotPlayedBackWhereTheDepthLimitWouldCutIt) {
  // struct S { T1 m; } with T1 .. T250 a chain of typedefs of int; S g2;
  // and P1 g1 with P1 .. P10 typedefs of S. The walk of m's type that g2
  // keeps reaches 252 references deep; under g1 it begins 11 deeper and
  // stops at the limit of 256.
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "d.c");
  Base(w, "int", "int", 4);
  for (int i = 1; i <= 250; ++i) {
    w.Entry(kTypedef, "T" + std::to_string(i)).w().String("T" + std::to_string(i));
    w.RefUnit(i == 250 ? "int" : "T" + std::to_string(i + 1));
  }
  StructHead(w, "S", "P1", 4);
  Member(w, "m", "T1", 0);
  w.Null();
  for (int i = 1; i <= 10; ++i) {
    w.Entry(kTypedef, "P" + std::to_string(i)).w().String("P" + std::to_string(i));
    w.RefUnit(i == 10 ? "S" : "P" + std::to_string(i + 1));
  }
  Global(w, "g2", "S", 0x2000);
  Global(w, "g1", "P1", 0x2010);
  w.Null().EndUnit();
  const CheckedRun run = ConvertBothWays(ImageWith(w).Build());
  ExpectSameConversion(run);
  EXPECT_NE(run.plain.console.find("nested deeper than 256"), std::string::npos) << run.plain.console;
  EXPECT_EQ(ConsoleMessages(run.plain), ConsoleMessages(run.checked));
}


// A slot head with every field set and the name field written as `name`
// says (the bytes after its end as they were left).
SymbolRecord HeadWithName(const std::string& name) {
  SymbolRecord r{};
  r.nest = 2;
  std::memcpy(r.struct_name, "outer", 5);
  std::memcpy(r.name, name.data(), std::min(name.size(), sizeof r.name));
  std::memcpy(r.typen, "unsigned int", 12);
  r.ident = MEMBER;
  r.kind = ARRAY;
  r.dim_count = 1;
  r.ele[0] = 3;
  r.location = 0x10;
  r.one_byte = 4;
  r.total_byte = 12;
  r.bit_off = 7;
  r.bit_size = 9;
  std::memcpy(r.regn, "r12", 3);
  r.regop2 = -1;
  return r;
}

TEST(TypeWalkCacheTest, KeptSlotHeadsComeBackByteForByte) {
  const std::string zero(1, '\0');
  // Names that end in the middle of a word, that leave bytes past their end,
  // that fill the field.
  const struct {
    const char* what;
    std::string name;
    bool short_name;
  } cases[] = {
      {"empty name", "", true},
      {"short name", "count", true},
      {"name filling two 16-byte pieces", std::string(32, 'a'), true},
      {"name into the third piece", std::string(33, 'b'), true},
      {"short name over a longer one", "id" + zero + "entifier_of_the_first_member_x", true},
      {"a byte left at the end of the field", "x" + std::string(255, '\0') + "y", true},
      {"longest name", std::string(256, 'n'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SymbolRecord> heads = {HeadWithName(c.name), HeadWithName("second"), HeadWithName(c.name)};
    heads[1].nest = 3;
    PackedSlots packed;
    packed.Assign(heads.data(), heads.size());
    EXPECT_EQ(packed.Count(), 3u);
    // Short names keep the heads small; none is kept in much more than its size.
    EXPECT_LE(packed.Size(), 3 * (kRecordHeadSize + 16));
    if (c.short_name) {
      EXPECT_LT(packed.Size(), kRecordHeadSize);
    }
    // Written into empty slots, with locations of their own left alone.
    std::vector<SymbolRecord> slots(4);
    slots[1].floc[0].code = 0x91;
    packed.Unpack(slots.data());
    for (size_t i = 0; i < heads.size(); ++i)
      EXPECT_EQ(std::memcmp(&slots[i], &heads[i], kRecordHeadSize), 0) << "slot " << i;
    EXPECT_EQ(slots[1].floc[0].code, 0x91);
    const SymbolRecord empty{};
    EXPECT_EQ(std::memcmp(&slots[3], &empty, sizeof empty), 0);
    // A copy is equal; heads that differ in a byte after the name's end are not.
    const PackedSlots copy = packed;
    EXPECT_TRUE(copy == packed);
    heads[2].name[sizeof heads[2].name - 1] ^= 1;
    PackedSlots changed;
    changed.Assign(heads.data(), heads.size());
    EXPECT_FALSE(changed == packed);
  }
}

void CheckImage(const std::string& path) {
  const std::vector<uint8_t> image = ReadBytes(path);
  for (const std::vector<std::string>& switches : {std::vector<std::string>{}, std::vector<std::string>{"-g", "-2"}}) {
    SCOPED_TRACE(switches.empty() ? "no switches" : "-g -2");
    const CheckedRun run = ConvertBothWays(image, switches);
    ExpectSameConversion(run);
  }
}

TEST(TypeWalkCacheTest, PlayedBackWalksOfEveryImageEqualTheWalks) {
  const std::vector<std::string> images = CommittedImages();
  ASSERT_GE(images.size(), 50u);
  for (const std::string& image : images) {
    SCOPED_TRACE(image);
    CheckImage(FixturePath(image));
  }
}

// The cached large images (see producers_test.cpp), where they have been
// built.
class CachedImageWalks : public ::testing::Test {
 public:
  explicit CachedImageWalks(std::string path) : path_(std::move(path)) {}
  void TestBody() override { CheckImage(path_); }

 private:
  std::string path_;
};

const bool kCachedImagesRegistered = [] {
  const std::pair<const char*, const char*> images[] = {{"large", "LargeLibraryImage"},
                                                        {"amalgamation", "OneUnitOfTheSqliteAmalgamation"}};
  for (const auto& [file, test] : images) {
    const std::string path = FixturePath(std::string("real/cache/") + file + ".elf");
    if (FileExists(path))
      ::testing::RegisterTest("TypeWalkCacheTest", test, nullptr, nullptr, __FILE__, __LINE__,
                              [path]() -> ::testing::Test* { return new CachedImageWalks(path); });
  }
  return true;
}();

}  // namespace
}  // namespace vetrasc::testing
