// C++ as a source debugger shows it: names qualified by their namespaces
// and classes, base classes as members, references as pointers, classes a
// unit only declares completed from their definition. Checked on the C++
// firmware of tests/fixtures/cxx (GCC and clang, DWARF 4 and 5, -O0 and
// -O2, type-unit twins) against what llvm-dwarfdump says of it
// (NAME.cxxfacts, written by cxx_oracle.py there), and on crafted units.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "walk_fixture.h"

namespace vetrasc::testing {
namespace {

// ---------------------------------------------------------------------------
// The C++ firmware.

const std::string kImages[] = {"gcc-d4-O0", "gcc-d4-O2", "gcc-d5-O0", "gcc-d5-O2",
                               "clang-d4-O0", "clang-d4-O2", "clang-d5-O0", "clang-d5-O2"};

struct CxxFact {
  std::string what, address, shape, name;
  int depth = 0;
};

// The lines of NAME.cxxfacts; names come last (they may hold blanks). A
// member's `what` is "cmember" and its owner's address, its `address` its
// offset.
std::vector<CxxFact> ReadCxxFacts(const std::string& path) {
  std::vector<CxxFact> facts;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    CxxFact f;
    words >> f.what >> f.address;
    if (f.what == "cglobal") {
      words >> f.shape;
    } else if (f.what == "cmember") {
      f.what += " " + f.address;
      words >> f.depth >> f.address >> f.shape;
    }
    std::getline(words >> std::ws, f.name);
    facts.push_back(f);
  }
  return facts;
}

// A record's shape as the facts write it.
std::string ShapeOf(const Record& r) {
  const std::string kind = r["kind"];
  if (kind.find("POINTER") != std::string::npos) return r["one_byte"] == "4" ? "pointer" : "pointer of " + r["one_byte"];
  if (kind.find("BIT") != std::string::npos) return "bit";
  if (kind.find("STRUCT") != std::string::npos) return "struct:" + r["struct_len"];
  return "size:" + r["total_byte"];
}

// The members of the record `r` as "depth offset shape name", leaving out
// what lies under a pointer member; an unnamed member as "?".
std::vector<std::string> MemberTree(const Converted& c, const Record& r) {
  std::vector<std::string> rows;
  if (!r.Has("mebtop")) return rows;
  const int top = std::stoi(r["mebtop"]), end = std::stoi(r["mebend"]);
  int under_pointer = -1;
  for (const Record& m : c.members) {
    const int i = std::stoi(m["index"]);
    if (i < top || i > end) continue;
    const int nest = std::stoi(m["nest"]);
    if (under_pointer >= 0 && nest > under_pointer) continue;
    under_pointer = m["kind"].find("POINTER") != std::string::npos ? nest : -1;
    const std::string name = m["name"].rfind("?", 0) == 0 ? "?" : m["name"];
    rows.push_back(std::to_string(nest) + " " + m["location"] + " " + ShapeOf(m) + " " + name);
  }
  return rows;
}

// The record named `name` at `address`, or nullptr.
const Record* At(const Converted& c, const std::string& name, const std::string& address) {
  for (const Record& r : c.records)
    if (r["name"] == name && r["location"] == address) return &r;
  return nullptr;
}

struct NameCounts {
  size_t names = 0, references = 0, classes = 0;
};

// Every function and global of the C++ units under the name a C++ debugger
// shows (overloads one record each, at their own address), and every
// global's type: references as pointers, classes whole in size.
NameCounts ExpectNamesAndTypes(const Converted& c, const std::vector<CxxFact>& facts) {
  NameCounts counts;
  for (const CxxFact& f : facts) {
    if (f.what != "cname" && f.what != "cglobal") continue;
    SCOPED_TRACE(f.what + " " + f.name + " at " + f.address);
    const Record* r = At(c, f.name, f.address);
    EXPECT_NE(r, nullptr) << "no record of that name at that address";
    if (r == nullptr) continue;
    if (f.what == "cname") {
      ++counts.names;
      continue;
    }
    counts.references += f.shape == "pointer";
    counts.classes += f.shape.rfind("struct:", 0) == 0;
    EXPECT_EQ(ShapeOf(*r), f.shape);
  }
  return counts;
}

// Every global of class, structure or union type has its members whole:
// bases named after the base class with the base's members under them,
// nested structures, bit fields, anonymous members; no static members.
void ExpectClassMembers(const Converted& c, const std::vector<CxxFact>& facts) {
  for (const CxxFact& g : facts) {
    if (g.what != "cglobal" || g.shape.rfind("struct:", 0) != 0) continue;
    SCOPED_TRACE(g.name);
    std::vector<std::string> expected;
    for (const CxxFact& m : facts)
      if (m.what == "cmember " + g.address)
        expected.push_back(std::to_string(m.depth) + " " + m.address + " " + m.shape + " " + m.name);
    const Record* r = At(c, g.name, g.address);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(MemberTree(c, *r), expected);
  }
}

class CxxProgramTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    base_ = FixturePath("cxx/" + GetParam());
    facts_ = ReadCxxFacts(base_ + ".cxxfacts");
    converted_ = Convert(ReadBytes(base_ + ".elf"));
    ASSERT_EQ(converted_.status, 0) << converted_.console;
    ASSERT_FALSE(facts_.empty());
  }

  std::string base_;
  std::vector<CxxFact> facts_;
  Converted converted_;
};

TEST_P(CxxProgramTest, NamesAndTypesMatchTheDwarfDump) {
  const NameCounts counts = ExpectNamesAndTypes(converted_, facts_);
  // The program's cases are all there.
  EXPECT_GE(counts.names, 25u);
  EXPECT_EQ(counts.references, 2u);
  EXPECT_GE(counts.classes, 8u);
}

TEST_P(CxxProgramTest, ClassGlobalsHaveTheirMembersWhole) { ExpectClassMembers(converted_, facts_); }

// The build with type units converts to the files of the plain build.
TEST_P(CxxProgramTest, TypeUnitTwinGivesTheSameFiles) {
  const Converted twin = Convert(ReadBytes(base_ + "-types.elf"));
  ASSERT_EQ(twin.status, 0) << twin.console;
  EXPECT_EQ(Comparable(twin.sym), Comparable(converted_.sym));
  EXPECT_EQ(Comparable(twin.meb), Comparable(converted_.meb));
  EXPECT_EQ(Comparable(twin.lin), Comparable(converted_.lin));
}

INSTANTIATE_TEST_SUITE_P(Cxx, CxxProgramTest, ::testing::ValuesIn(kImages),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

// The C++ unit of the real images (tests/fixtures/real: a namespace, a
// class template with two instantiations; the kernel image's structure
// with nested types and a static data member).
class CxxRealImageTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CxxRealImageTest, NamesAndClassesMatchTheDwarfDump) {
  const std::string base = FixturePath("real/" + GetParam());
  const std::vector<CxxFact> facts = ReadCxxFacts(base + ".cxxfacts");
  const Converted c = Convert(ReadBytes(base + ".elf"));
  ASSERT_EQ(c.status, 0) << c.console;
  EXPECT_GE(ExpectNamesAndTypes(c, facts).classes, 1u);
  ExpectClassMembers(c, facts);
}

INSTANTIATE_TEST_SUITE_P(Real, CxxRealImageTest,
                         ::testing::Values("clang-cm3-d2-Os", "clang-cm3-d4-O1", "gcc-cm3-d4-O0", "gcc-cm4-d3-O2",
                                           "rtos-gcc-d4-O1", "rtos-clang-d5-O1"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

// ---------------------------------------------------------------------------
// Crafted units.

constexpr uint32_t kTagNamespace = 0x39, kTagInheritance = 0x1C, kTagRvalueReference = 0x42;
constexpr uint32_t kAtProducer = 0x25, kAtLanguage = 0x13;
constexpr uint8_t kLangCxx = 0x04, kLangC99 = 0x0C;

enum CxxCode : uint32_t {
  kXCu = 100,     // compile unit: name, producer, language, low_pc, high_pc
  kXNamespace,    // namespace: name
  kXAnonymous,    // namespace without a name
  kXClass,        // class: name, byte_size
  kXClassDecl,    // class: name, declaration (no size, no children)
  kXMember,       // member: name, type, data_member_location
  kXStatic,       // member: name, type, external, declaration (a static data member)
  kXInherit,      // inheritance: type, data_member_location
  kXSubDecl,      // subprogram: name, external, declaration
  kXSubDef,       // subprogram: DW_AT_specification, low_pc, high_pc
  kXVarSpec,      // variable: DW_AT_specification, location
  kXVar,          // variable: name, type, external, location
  kXRef,          // reference_type: byte_size, type
  kXRvalueRef,    // rvalue_reference_type: byte_size, type
};

DwarfImage CxxImage(const InfoWriter& w) {
  DwarfImage image = Image(w);
  const uint32_t str = DW_FORM_string, ref4 = DW_FORM_ref4, present = DW_FORM_flag_present;
  const std::vector<AbbrevDecl> more = {
      {kXCu, DW_TAG_compile_unit, true,
       {{DW_AT_name, str}, {kAtProducer, str}, {kAtLanguage, DW_FORM_data1}, {DW_AT_low_pc, DW_FORM_addr},
        {DW_AT_high_pc, DW_FORM_addr}}},
      {kXNamespace, kTagNamespace, true, {{DW_AT_name, str}}},
      {kXAnonymous, kTagNamespace, true, {}},
      {kXClass, DW_TAG_class_type, true, {{DW_AT_name, str}, {DW_AT_byte_size, DW_FORM_data1}}},
      {kXClassDecl, DW_TAG_class_type, false, {{DW_AT_name, str}, {DW_AT_declaration, present}}},
      {kXMember, DW_TAG_member, false,
       {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_data_member_location, DW_FORM_data1}}},
      {kXStatic, DW_TAG_member, false,
       {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_external, present}, {DW_AT_declaration, present}}},
      {kXInherit, kTagInheritance, false, {{DW_AT_type, ref4}, {DW_AT_data_member_location, DW_FORM_data1}}},
      {kXSubDecl, DW_TAG_subprogram, false, {{DW_AT_name, str}, {DW_AT_external, present}, {DW_AT_declaration, present}}},
      {kXSubDef, DW_TAG_subprogram, false,
       {{DW_AT_specification, ref4}, {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_addr}}},
      {kXVarSpec, DW_TAG_variable, false, {{DW_AT_specification, ref4}, {DW_AT_location, DW_FORM_block1}}},
      {kXVar, DW_TAG_variable, false,
       {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_external, present}, {DW_AT_location, DW_FORM_block1}}},
      {kXRef, DW_TAG_reference_type, false, {{DW_AT_byte_size, DW_FORM_data1}, {DW_AT_type, ref4}}},
      {kXRvalueRef, kTagRvalueReference, false, {{DW_AT_byte_size, DW_FORM_data1}, {DW_AT_type, ref4}}},
  };
  image.abbrevs.insert(image.abbrevs.end(), more.begin(), more.end());
  return image;
}

void CxxCu(InfoWriter& w, const std::string& name, uint8_t language = kLangCxx) {
  w.Entry(kXCu).w().String(name).String("GNU C++17 12.2.1 -g").U8(language).U32(0x1000).U32(0x1100);
}
void XVar(InfoWriter& w, const std::string& name, const std::string& type, uint32_t address) {
  w.Entry(kXVar, name).w().String(name);
  w.RefUnit(type);
  AddrBlock(w, address);
}
void XMember(InfoWriter& w, const std::string& name, const std::string& type, uint8_t offset) {
  w.Entry(kXMember).w().String(name);
  w.RefUnit(type);
  w.w().U8(offset);
}
void XClass(InfoWriter& w, const std::string& label, const std::string& name, uint8_t size) {
  w.Entry(kXClass, label).w().String(name).U8(size);
}

// Functions and variables declared inside namespaces and classes: the
// scopes of their declaration, reached through DW_AT_specification, joined
// by "::"; an unnamed namespace as "(anonymous namespace)". A C unit with
// the same entries keeps the plain names.
std::vector<uint8_t> ScopedNames(uint8_t language, const std::string& outer = "ns") {
  InfoWriter w;
  w.BeginUnit(4);
  CxxCu(w, "scoped.cpp", language);
  Base(w, "int", "int", 4);
  w.Entry(kXNamespace).w().String(outer);
  XVar(w, "direct", "int", 0x2000);
  w.Entry(kXClass, "K").w().String("K<int, 8>").U8(4);
  XMember(w, "value", "int", 0);
  w.Entry(kXStatic, "count_decl").w().String("count");
  w.RefUnit("int");
  w.Entry(kXSubDecl, "run_decl").w().String("run");
  w.Entry(kXSubDecl, "run2_decl").w().String("run");
  w.Null();  // K
  w.Null();  // ns
  w.Entry(kXAnonymous);
  XVar(w, "hidden", "int", 0x2004);
  w.Null();
  w.Entry(kXSubDef).RefUnit("run_decl");
  w.w().U32(0x1010).U32(0x1020);
  w.Entry(kXSubDef).RefUnit("run2_decl");
  w.w().U32(0x1020).U32(0x1030);
  w.Entry(kXVarSpec).RefUnit("count_decl");
  AddrBlock(w, 0x2008);
  XVar(w, "plain", "int", 0x200C);
  w.Null();
  w.EndUnit();
  return CxxImage(w).Build();
}

TEST(CxxNamesTest, NamesCarryTheScopesOfTheirDeclaration) {
  const Converted c = Convert(ScopedNames(kLangCxx));
  ASSERT_EQ(c.status, -4) << c.console;  // no line table
  EXPECT_EQ(c.One("ns::direct")["location"], "0x2000");
  EXPECT_EQ(c.One("(anonymous namespace)::hidden")["location"], "0x2004");
  EXPECT_EQ(c.One("ns::K<int, 8>::count")["location"], "0x2008");
  EXPECT_EQ(c.One("ns::K<int, 8>::count")["ident"], "VARIABLE");
  EXPECT_EQ(c.One("plain")["location"], "0x200C");
  // Overloads: one record each, at their own address.
  const std::vector<Record> run = c.Named("ns::K<int, 8>::run");
  ASSERT_EQ(run.size(), 2u) << c.sym;
  EXPECT_EQ(run[0]["location"], "0x1010");
  EXPECT_EQ(run[1]["location"], "0x1020");
  EXPECT_EQ(run[0]["ident"], "PROGRAM");
}

TEST(CxxNamesTest, CUnitsKeepThePlainNames) {
  const Converted c = Convert(ScopedNames(kLangC99));
  ASSERT_EQ(c.status, -4) << c.console;  // no line table
  EXPECT_EQ(c.One("direct")["location"], "0x2000");
  EXPECT_EQ(c.One("hidden")["location"], "0x2004");
  EXPECT_EQ(c.Named("run").size(), 2u);
  EXPECT_TRUE(c.Named("ns::direct").empty());
}

TEST(CxxNamesTest, AQualifiedNameKeepsTheRecordsLengthLimit) {
  const std::string outer(250, 'n');
  const Converted c = Convert(ScopedNames(kLangCxx, outer));
  ASSERT_EQ(c.status, -4) << c.console;  // no line table
  const std::string full = outer + "::direct";
  const std::vector<Record> cut = c.Named(full.substr(0, 256));
  ASSERT_EQ(cut.size(), 1u) << c.sym;
  EXPECT_EQ(cut[0]["location"], "0x2000");
}

// struct Base { int x; }; struct Derived : Base { int y; }: the base is a
// member named after it, at its offset, with its members under it, before
// the members that follow it. A static data member is no part of the
// object.
TEST(CxxClassesTest, BaseClassesAreMembersAndStaticMembersAreLeftOut) {
  InfoWriter w;
  w.BeginUnit(4);
  CxxCu(w, "bases.cpp");
  Base(w, "int", "int", 4);
  XClass(w, "Base", "Base", 4);
  XMember(w, "x", "int", 0);
  w.Null();
  XClass(w, "Derived", "Derived", 8);
  w.Entry(kXInherit).RefUnit("Base");
  w.w().U8(0);
  w.Entry(kXStatic).w().String("instances");
  w.RefUnit("int");
  XMember(w, "y", "int", 4);
  w.Null();
  XVar(w, "d", "Derived", 0x2000);
  w.Null();
  w.EndUnit();
  const Converted c = Convert(CxxImage(w));
  ASSERT_EQ(c.status, -4) << c.console;  // no line table
  const Record d = c.One("d");
  EXPECT_EQ(ShapeOf(d), "struct:8");
  const std::vector<std::string> expected = {"1 0x0 struct:4 Base", "2 0x0 size:4 x", "1 0x4 size:4 y"};
  EXPECT_EQ(MemberTree(c, d), expected) << c.meb;
}

// A reference, lvalue or rvalue, holds an address: POINTER with the
// address size (2 with "-2"), the referred structure expanded as a
// pointer's is.
TEST(CxxClassesTest, ReferencesArePointers) {
  InfoWriter w;
  w.BeginUnit(4);
  CxxCu(w, "refs.cpp");
  Base(w, "int", "int", 4);
  XClass(w, "S", "S", 8);
  XMember(w, "a", "int", 0);
  XMember(w, "b", "int", 4);
  w.Null();
  w.Entry(kXRef, "S&").w().U8(4);
  w.RefUnit("S");
  w.Entry(kXRvalueRef, "int&&").w().U8(4);
  w.RefUnit("int");
  XVar(w, "ref", "S&", 0x2000);
  XVar(w, "moved", "int&&", 0x2004);
  w.Null();
  w.EndUnit();
  const DwarfImage image = CxxImage(w);
  for (const char* width : {"4", "2"}) {
    SCOPED_TRACE(width);
    const Converted c = Convert(image, std::string(width) == "2" ? std::vector<std::string>{"-2"}
                                                               : std::vector<std::string>{});
    ASSERT_EQ(c.status, -4) << c.console;  // no line table
    const Record ref = c.One("ref");
    EXPECT_EQ(ref["kind"], "POINTER STRUCT ");
    EXPECT_EQ(ref["one_byte"], width);
    const std::vector<std::string> members = {"1 0x0 size:4 a", "1 0x4 size:4 b"};
    EXPECT_EQ(MemberTree(c, ref), members);
    const Record moved = c.One("moved");
    EXPECT_EQ(moved["kind"], "POINTER ");
    EXPECT_EQ(moved["typen"], "int");
    EXPECT_EQ(moved["one_byte"], width);
  }
}

// A class that one unit only declares (its key function lies elsewhere) is
// walked from its definition in another unit: the one of the same tag and
// qualified name, not a class of the same name in another namespace.
TEST(CxxClassesTest, ADeclaredClassIsCompletedFromItsDefinitionInAnotherUnit) {
  InfoWriter w;
  w.BeginUnit(4);
  CxxCu(w, "main.cpp");
  w.Entry(kXNamespace).w().String("fw");
  w.Entry(kXClassDecl, "Uart_decl").w().String("Uart");
  XVar(w, "console", "Uart_decl", 0x2000);
  w.Null();
  w.Null();
  w.EndUnit();
  w.BeginUnit(4);
  CxxCu(w, "other.cpp");
  Base(w, "int2", "int", 4);
  w.Entry(kXNamespace).w().String("other");
  XClass(w, "OtherUart", "Uart", 4);
  XMember(w, "wrong", "int2", 0);
  w.Null();
  w.Null();
  w.Entry(kXNamespace).w().String("fw");
  XClass(w, "Uart", "Uart", 8);
  XMember(w, "base", "int2", 0);
  XMember(w, "sent", "int2", 4);
  w.Null();
  w.Null();
  w.Null();
  w.EndUnit();
  const Converted c = Convert(CxxImage(w));
  ASSERT_EQ(c.status, -4) << c.console;  // no line table
  const Record console = c.One("fw::console");
  EXPECT_EQ(ShapeOf(console), "struct:8");
  const std::vector<std::string> expected = {"1 0x0 size:4 base", "1 0x4 size:4 sent"};
  EXPECT_EQ(MemberTree(c, console), expected) << c.meb;
}

}  // namespace
}  // namespace vetrasc::testing
