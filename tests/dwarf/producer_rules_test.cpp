// Units of GCC and clang on crafted images: the producer decides how the
// references and the DWARF 4 attribute forms of a unit are read, and every
// other unit keeps the walk's own rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "walk_fixture.h"

namespace vetrasc {
namespace {

using namespace testing;

enum : uint32_t {
  kPCu = 1,     // compile unit: producer, name, low_pc, high_pc (data2)
  kPBase,       // base type: name, byte_size (data2)
  kPVarRef4,    // variable: name, type (ref4), external (flag_present), location
  kPStruct,     // structure: name, byte_size (udata)
  kPMember4,    // member: name, type (ref2), data_member_location (data4)
  kPPointer8,   // pointer: type (ref8)
  kPArray1,     // array: type (ref1)
  kPCount,      // subrange: count (udata)
  kPDecl,       // variable: name, type (ref_udata), external (flag_present), declaration (flag_present)
  kPDefinition, // variable: specification (ref4), location
  kPAbstract,   // subprogram: name, external (flag_present), type (ref4), inline (data1)
  kPConcrete,   // subprogram: abstract_origin (ref4), low_pc, high_pc (data1)
  kPCuBare,     // compile unit without producer: name
  kPTwoSpecs,   // variable: specification (ref4) twice, location
  kPTypedDef,   // variable: specification (ref4), type (ref4), location
  kPClass,      // class: name, byte_size (data1), children
  kPMethod,     // subprogram: name, declaration (flag_present), children
  kPThis,       // formal parameter: type (ref4), artificial (flag_present)
  kPEnum,       // enumeration: name, byte_size (data1), type (ref4), children
  kPEnumerator, // enumerator: name, const_value (data1)
  kPMemberEnum, // member: name, type (ref4), data_member_location (data1)
};

constexpr uint32_t kTagClass = 0x02;
constexpr uint32_t kTagEnumeration = 0x04;
constexpr uint32_t kTagEnumerator = 0x28;
constexpr uint32_t kAtConstValue = 0x1C;
constexpr uint32_t kAtArtificial = 0x34;

constexpr uint32_t kInline = 0x20;

std::vector<AbbrevDecl> ProducerAbbrevs() {
  const uint32_t str = DW_FORM_string, present = DW_FORM_flag_present;
  return {
      {kPCu, DW_TAG_compile_unit, true,
       {{DW_AT_producer, str}, {DW_AT_name, str}, {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_data2}}},
      {kPBase, DW_TAG_base_type, false, {{DW_AT_name, str}, {DW_AT_byte_size, DW_FORM_data2}}},
      {kPVarRef4, DW_TAG_variable, false,
       {{DW_AT_name, str}, {DW_AT_type, DW_FORM_ref4}, {DW_AT_external, present}, {DW_AT_location, DW_FORM_exprloc}}},
      {kPStruct, DW_TAG_structure_type, true, {{DW_AT_name, str}, {DW_AT_byte_size, DW_FORM_udata}}},
      {kPMember4, DW_TAG_member, false,
       {{DW_AT_name, str}, {DW_AT_type, DW_FORM_ref2}, {DW_AT_data_member_location, DW_FORM_data4}}},
      {kPPointer8, DW_TAG_pointer_type, false, {{DW_AT_type, DW_FORM_ref8}}},
      {kPArray1, DW_TAG_array_type, true, {{DW_AT_type, DW_FORM_ref1}}},
      {kPCount, DW_TAG_subrange_type, false, {{DW_AT_count, DW_FORM_udata}}},
      {kPDecl, DW_TAG_variable, false,
       {{DW_AT_name, str}, {DW_AT_type, DW_FORM_ref_udata}, {DW_AT_external, present}, {DW_AT_declaration, present}}},
      {kPDefinition, DW_TAG_variable, false, {{DW_AT_specification, DW_FORM_ref4}, {DW_AT_location, DW_FORM_exprloc}}},
      {kPAbstract, DW_TAG_subprogram, false,
       {{DW_AT_name, str}, {DW_AT_external, present}, {DW_AT_type, DW_FORM_ref4}, {kInline, DW_FORM_data1}}},
      {kPConcrete, DW_TAG_subprogram, false,
       {{DW_AT_abstract_origin, DW_FORM_ref4}, {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_data1}}},
      {kPCuBare, DW_TAG_compile_unit, true, {{DW_AT_name, str}}},
      {kPTwoSpecs, DW_TAG_variable, false,
       {{DW_AT_specification, DW_FORM_ref4}, {DW_AT_specification, DW_FORM_ref4}, {DW_AT_location, DW_FORM_exprloc}}},
      {kPTypedDef, DW_TAG_variable, false,
       {{DW_AT_specification, DW_FORM_ref4}, {DW_AT_type, DW_FORM_ref4}, {DW_AT_location, DW_FORM_exprloc}}},
      {kPClass, kTagClass, true, {{DW_AT_name, str}, {DW_AT_byte_size, DW_FORM_data1}}},
      {kPMethod, DW_TAG_subprogram, true, {{DW_AT_name, str}, {DW_AT_declaration, present}}},
      {kPThis, DW_TAG_formal_parameter, false, {{DW_AT_type, DW_FORM_ref4}, {kAtArtificial, present}}},
      {kPEnum, kTagEnumeration, true,
       {{DW_AT_name, str}, {DW_AT_byte_size, DW_FORM_data1}, {DW_AT_type, DW_FORM_ref4}}},
      {kPEnumerator, kTagEnumerator, false, {{DW_AT_name, str}, {kAtConstValue, DW_FORM_data1}}},
      {kPMemberEnum, DW_TAG_member, false,
       {{DW_AT_name, str}, {DW_AT_type, DW_FORM_ref4}, {DW_AT_data_member_location, DW_FORM_data1}}},
  };
}

void Exprloc(InfoWriter& w, uint32_t address) { w.w().ULEB(5).U8(0x03).U32(address); }

// A first unit that puts every later unit away from offset 0 (where unit
// and section offsets agree), then the unit under test with `producer`
// (none when empty). `version` is the second unit's.
InfoWriter TwoUnits(const std::string& producer, uint16_t version = 4) {
  InfoWriter w;
  w.BeginUnit(4);
  w.Entry(kPCuBare).w().String("first.c");
  w.Null();
  w.EndUnit();
  w.BeginUnit(version);
  if (producer.empty()) {
    w.Entry(kPCuBare).w().String("second.c");
  } else {
    w.Entry(kPCu).w().String(producer).String("second.c").U32(0x2000).U16(0x100);
  }
  return w;
}

DwarfImage ProducerImage(const InfoWriter& w) {
  DwarfImage image;
  image.abbrevs = ProducerAbbrevs();
  image.info = w.Bytes();
  return image;
}

// The second unit: a global of a structure type whose members are reached
// through ref2, ref8, ref1 and udata forms, all offsets within the unit.
DwarfImage StructureProgram(const std::string& producer, uint16_t version = 4) {
  InfoWriter w = TwoUnits(producer, version);
  w.Entry(kPBase, "int").w().String("int").U16(4);
  w.Entry(kPPointer8, "ptr");
  w.w().Field(w.UnitOffset("int"), 8);
  w.Entry(kPArray1, "arr");
  w.w().U8(static_cast<uint8_t>(w.UnitOffset("int")));
  w.Entry(kPCount).w().ULEB(5);
  w.Null();
  w.Entry(kPStruct, "rec").w().String("rec").ULEB(28);
  w.Entry(kPMember4).w().String("count");
  w.Ref2("int");
  w.w().U32(0);
  w.Entry(kPMember4).w().String("link");
  w.Ref2("ptr");
  w.w().U32(4);
  w.Entry(kPMember4).w().String("items");
  w.Ref2("arr");
  w.w().U32(8);
  w.Null();
  w.Entry(kPVarRef4).w().String("record");
  w.RefUnit("rec");
  Exprloc(w, 0x3000);
  w.Null();
  w.EndUnit();
  return ProducerImage(w);
}

TEST(ProducerRulesTest, StandardUnitsResolveUnitOffsetsAtEveryDepth) {
  Converted c = Convert(StructureProgram("GNU C17 12.2.1"));
  Record record = c.One("record");
  EXPECT_EQ(record["location"], "0x3000");
  EXPECT_EQ(record["ident"], "VARIABLE");  // DW_AT_external of DW_FORM_flag_present
  EXPECT_EQ(record["kind"], "STRUCT ");
  EXPECT_EQ(record["struct_len"], "28");
  EXPECT_EQ(record["fend"], "0x2100");  // DW_AT_high_pc of DW_FORM_data2 is an offset
  ASSERT_EQ(c.members.size(), 3u);
  EXPECT_EQ(c.members[0]["name"], "count");
  EXPECT_EQ(c.members[0]["typen"], "int");
  EXPECT_EQ(c.members[0]["one_byte"], "4");  // DW_AT_byte_size of DW_FORM_data2
  EXPECT_EQ(c.members[1]["name"], "link");
  EXPECT_EQ(c.members[1]["location"], "0x4");  // data4 in a version 4 unit
  EXPECT_EQ(c.members[1]["kind"], "POINTER ");
  EXPECT_EQ(c.members[1]["typen"], "int");
  EXPECT_EQ(c.members[2]["name"], "items");
  EXPECT_EQ(c.members[2]["location"], "0x8");
  EXPECT_EQ(c.members[2]["kind"], "ARRAY ");
  EXPECT_EQ(c.members[2]["ele"], "1 5 0 0 0 0 0");  // DW_AT_count of DW_FORM_udata
  EXPECT_EQ(c.members[2]["total_byte"], "20");
}

TEST(ProducerRulesTest, OnlyGnuAndClangUnitsAreReadTheStandardWay) {
  struct Case {
    const char* producer;
    bool standard;
  };
  const Case cases[] = {
      {"GNU C17 12.2.1", true},
      {"Debian clang version 14.0.6", true},
      {"IAR ANSI C/C++ Compiler V9.60.3.422/W64 for ARM", false},
      {"", false},  // no DW_AT_producer
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.producer);
    Converted c = Convert(StructureProgram(k.producer), {"-d"});
    // The walk's own rules take the top-level ref4 as a section offset,
    // which finds nothing here: the variable keeps its address only.
    Record record = c.One("record");
    EXPECT_EQ(record["location"], "0x3000");
    EXPECT_EQ(record["kind"], k.standard ? "STRUCT " : "SIMPLE ");
    EXPECT_EQ(c.members.size(), k.standard ? 3u : 0u);
    const std::string line = std::string("/references[") + (k.standard ? "standard" : "producer rules") +
                             "] producer[" + k.producer + "]";
    // One line per unit (the first unit has no producer either).
    EXPECT_EQ(TraceLines(c.sym, line).size(), k.producer[0] == '\0' ? 2u : 1u) << line;
  }
}

TEST(ProducerRulesTest, MemberOffsetOfData4IsAListOffsetBeforeVersion4) {
  Converted c = Convert(StructureProgram("GNU C99 4.9", 3));
  ASSERT_EQ(c.members.size(), 3u);
  EXPECT_EQ(c.members[1]["name"], "link");
  EXPECT_EQ(c.members[1]["location"], "0x0");
  EXPECT_EQ(c.members[2]["location"], "0x0");
}

TEST(ProducerRulesTest, NamesAndTypesComeThroughSpecificationAndAbstractOrigin) {
  InfoWriter w = TwoUnits("clang version 14.0.6");
  w.Entry(kPBase, "long").w().String("long").U16(4);
  w.Entry(kPDecl, "decl").w().String("hits");
  w.w().ULEB(w.UnitOffset("long"));
  w.Entry(kPDefinition);
  w.RefUnit("decl");
  Exprloc(w, 0x3010);
  w.Entry(kPAbstract, "abstract").w().String("clamp");
  w.RefUnit("long");
  w.w().U8(3);  // DW_INL_declared_inlined
  w.Entry(kPConcrete);
  w.RefUnit("abstract");
  w.w().U32(0x2040).U8(0x10);
  w.Null();
  w.EndUnit();
  Converted c = Convert(ProducerImage(w));
  // The declaration (DW_AT_declaration of DW_FORM_flag_present) is not a
  // symbol; the definition is, with the declaration's name and type.
  Record hits = c.One("hits");
  EXPECT_EQ(hits["location"], "0x3010");
  EXPECT_EQ(hits["ident"], "VARIABLE");
  EXPECT_EQ(hits["typen"], "long");
  EXPECT_EQ(hits["one_byte"], "4");
  // The out-of-line copy of the inline function.
  Record clamp = c.One("clamp");
  EXPECT_EQ(clamp["location"], "0x2040");
  EXPECT_EQ(clamp["typen"], "long");
}

// A definition that carries its own type besides its declaration's: the
// declaration's type is not merged in (GCC writes both when the two array
// types differ, as for `extern const char ele[7];` completed again).
TEST(ProducerRulesTest, DefinitionsOwnTypeWinsOverTheDeclarations) {
  InfoWriter w = TwoUnits("GNU C17 12.2.1");
  w.Entry(kPBase, "char").w().String("char").U16(1);
  for (const char* label : {"decl_array", "def_array"}) {
    w.Entry(kPArray1, label);
    w.w().U8(static_cast<uint8_t>(w.UnitOffset("char")));
    w.Entry(kPCount).w().ULEB(7);
    w.Null();
  }
  w.Entry(kPDecl, "decl").w().String("ele");
  w.w().ULEB(w.UnitOffset("decl_array"));
  w.Entry(kPTypedDef);
  w.RefUnit("decl");
  w.RefUnit("def_array");
  Exprloc(w, 0x3040);
  w.Null();
  w.EndUnit();
  Converted c = Convert(ProducerImage(w));
  Record ele = c.One("ele");
  EXPECT_EQ(ele["location"], "0x3040");
  EXPECT_EQ(ele["ident"], "VARIABLE");  // the declaration's DW_AT_external
  EXPECT_EQ(ele["kind"], "ARRAY ");
  EXPECT_EQ(ele["ele"], "1 7 0 0 0 0 0");
  EXPECT_EQ(ele["total_byte"], "7");
}

TEST(ProducerRulesTest, OriginsThatNameThemselvesEndTheWalk) {
  // Two specifications per entry, each naming the entry itself: without a
  // bound on the chain of origins the walk would double at every step.
  InfoWriter w = TwoUnits("GNU C17");
  w.Entry(kPTwoSpecs, "self");
  w.RefUnit("self");
  w.RefUnit("self");
  Exprloc(w, 0x3030);
  w.Entry(kPVarRef4).w().String("after");
  w.RefUnit("self");
  Exprloc(w, 0x3034);
  w.Null();
  w.EndUnit();
  Converted c = Convert(ProducerImage(w));
  EXPECT_EQ(c.One("after")["location"], "0x3034");
}

TEST(ProducerRulesTest, CycleCheckFollowsSectionOffsetsOfStandardUnits) {
  // A pointer that refers to itself through a unit offset: a cycle when
  // read the standard way, refused before the walk.
  InfoWriter w = TwoUnits("GNU C17");
  w.Entry(kPVarRef4).w().String("loop");
  w.RefUnit("self");
  Exprloc(w, 0x3020);
  w.Entry(kPPointer8, "self");
  w.w().Field(w.UnitOffset("self"), 8);
  w.Null();
  w.EndUnit();
  Converted c = Convert(ProducerImage(w));
  EXPECT_EQ(c.Count("self-destruct"), 1u) << c.console;
  EXPECT_TRUE(c.Named("loop").empty());
}

// A C++ class as GCC writes it: member functions (with their parameters as
// children) before the data members, then the variable of that class.
TEST(ProducerRulesTest, ClassTypesAreReadAsStructures) {
  for (const char* producer : {"GNU C++17 12.2.1 -mcpu=cortex-m3", "Debian clang version 14.0.6"}) {
    SCOPED_TRACE(producer);
    InfoWriter w = TwoUnits(producer);
    w.Entry(kPBase, "int").w().String("int").U16(4);
    w.Entry(kPClass, "window").w().String("Window<int, 8>").U8(12);
    w.Entry(kPMethod).w().String("push");
    w.Entry(kPThis);
    w.RefUnit("int");
    w.Entry(kPThis);
    w.RefUnit("int");
    w.Null();
    w.Entry(kPMemberEnum).w().String("sum_");
    w.RefUnit("int");
    w.w().U8(0);
    w.Entry(kPMethod).w().String("mean");
    w.Entry(kPThis);
    w.RefUnit("int");
    w.Null();
    // A nested enumeration: its enumerators do not end the member list.
    w.Entry(kPEnum, "mode").w().String("mode").U8(4);
    w.RefUnit("int");
    w.Entry(kPEnumerator).w().String("MODE_A").U8(0);
    w.Null();
    w.Entry(kPMemberEnum).w().String("pos_");
    w.RefUnit("int");
    w.w().U8(4);
    w.Entry(kPMemberEnum).w().String("count_");
    w.RefUnit("int");
    w.w().U8(8);
    w.Null();
    w.Entry(kPVarRef4).w().String("window");
    w.RefUnit("window");
    Exprloc(w, 0x3050);
    w.Null();
    w.EndUnit();
    Converted c = Convert(ProducerImage(w));
    Record window = c.One("window");
    EXPECT_EQ(window["location"], "0x3050");
    EXPECT_EQ(window["kind"], "STRUCT ");
    EXPECT_EQ(window["struct_len"], "12");
    ASSERT_EQ(c.members.size(), 3u) << c.meb;
    const char* names[] = {"sum_", "pos_", "count_"};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(c.members[i]["name"], names[i]);
      EXPECT_EQ(c.members[i]["location"], "0x" + std::to_string(4 * i));
      EXPECT_EQ(c.members[i]["typen"], "int");
      EXPECT_EQ(c.members[i]["total_byte"], "4");
    }
  }
}

// An enumeration gives its members and variables its byte size, as a base
// type of that size does (GCC writes 1 for a small enumeration under
// -fshort-enums, clang 4); the type name stays that of no base type.
TEST(ProducerRulesTest, EnumerationsGiveTheirByteSize) {
  struct Case {
    const char* producer;
    uint8_t size;
  };
  for (const Case& k : {Case{"GNU C17 12.2.1", 1}, Case{"Debian clang version 14.0.6", 4}}) {
    SCOPED_TRACE(k.producer);
    InfoWriter w = TwoUnits(k.producer);
    w.Entry(kPBase, "uchar").w().String(k.size == 1 ? "unsigned char" : "unsigned int").U16(k.size);
    w.Entry(kPEnum, "kind_t").w().String("sensor_kind").U8(k.size);
    w.RefUnit("uchar");
    w.Entry(kPEnumerator).w().String("SENSOR_TEMP").U8(0);
    w.Entry(kPEnumerator).w().String("SENSOR_HUM").U8(1);
    w.Null();
    w.Entry(kPStruct, "sensor").w().String("sensor").ULEB(8);
    w.Entry(kPMemberEnum).w().String("id");
    w.RefUnit("uchar");
    w.w().U8(0);
    w.Entry(kPMemberEnum).w().String("kind");
    w.RefUnit("kind_t");
    w.w().U8(4);
    w.Null();
    w.Entry(kPVarRef4).w().String("probe");
    w.RefUnit("sensor");
    Exprloc(w, 0x3060);
    w.Entry(kPVarRef4).w().String("last_kind");
    w.RefUnit("kind_t");
    Exprloc(w, 0x3068);
    w.Null();
    w.EndUnit();
    Converted c = Convert(ProducerImage(w));
    ASSERT_EQ(c.members.size(), 2u) << c.meb;
    EXPECT_EQ(c.members[1]["name"], "kind");
    EXPECT_EQ(c.members[1]["location"], "0x4");
    EXPECT_EQ(c.members[1]["one_byte"], std::to_string(k.size));
    EXPECT_EQ(c.members[1]["total_byte"], std::to_string(k.size));
    EXPECT_EQ(c.members[1]["typen"], "void");
    Record last = c.One("last_kind");
    EXPECT_EQ(last["location"], "0x3068");
    EXPECT_EQ(last["kind"], "SIMPLE ");
    EXPECT_EQ(last["one_byte"], std::to_string(k.size));
    EXPECT_EQ(last["total_byte"], std::to_string(k.size));
    EXPECT_EQ(last["typen"], "void");
  }
}

// A global whose DWARF gives no address takes it from the ELF symbol of its
// name; on an image of more than 10,000 data and code symbols that symbol
// may come after the 10,000th, and is found all the same.
TEST(ProducerRulesTest, SymbolsPastTheTenThousandthGiveAddresses) {
  InfoWriter w = TwoUnits("GNU C17 12.2.1");
  w.Entry(kPBase, "int").w().String("int").U16(4);
  w.Entry(kPDecl).w().String("sqlite3WithAdd");
  w.w().ULEB(w.UnitOffset("int"));
  w.Entry(kPDecl).w().String("early");
  w.w().ULEB(w.UnitOffset("int"));
  w.Null();
  w.EndUnit();
  DwarfImage image = ProducerImage(w);
  image.symbols.push_back({"early", 0x20000010, 4, SymbolInfo(kStbGlobal, kSttObject)});
  for (uint32_t i = 0; i < 10000; ++i)
    image.symbols.push_back({"filler" + std::to_string(i), 0x20001000 + 4 * i, 4, SymbolInfo(kStbGlobal, kSttObject)});
  image.symbols.push_back({"sqlite3WithAdd", 0x20010000, 4, SymbolInfo(kStbGlobal, kSttObject)});
  Converted c = Convert(image);
  EXPECT_EQ(c.One("early")["location"], "0x20000010");
  EXPECT_EQ(c.One("sqlite3WithAdd")["location"], "0x20010000");
}

}  // namespace
}  // namespace vetrasc
