// How units of GCC and clang are walked where their DWARF differs from what
// the target tool chain writes: the children of a structure that are not
// members (nested type definitions), structures without children, members
// without a name, labels inside functions, locations in the longer block
// forms, and references into an earlier unit with its own abbreviations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "walk_fixture.h"

namespace vetrasc {
namespace {

using namespace testing;

enum : uint32_t {
  kSCu = 1,       // compile unit: producer, name, low_pc, high_pc (data4)
  kSBase,         // base type: name, byte_size (data1), encoding (data1)
  kSVar,          // variable: name, type (ref4), external (flag_present), location (exprloc)
  kSStruct,       // structure: name, byte_size (data1), children
  kSAnonStruct,   // structure: byte_size (data1), children
  kSAnonUnion,    // union: byte_size (data1), children
  kSEmptyStruct,  // structure: name, byte_size (data1), no children
  kSMember,       // member: name, type (ref4), data_member_location (data1)
  kSAnonMember,   // member: type (ref4), data_member_location (data1)
  kSUnionMember,  // member: name, type (ref4)
  kSAnonInUnion,  // member: type (ref4)
  kSFunction,     // subprogram: name, external (flag_present), low_pc, high_pc (data4), frame_base (exprloc), children
  kSLabel,        // label: name, low_pc
  kSLocal,        // variable: name, type (ref4), location (exprloc)
  kSNoAddress,    // variable: name, type (ref4), external (flag_present)
  kSBlock2Var,    // variable: name, type (ref4), external (flag_present), location (block2)
  kSBlock4Var,    // variable: name, type (ref4), external (flag_present), location (block4)
  kSRefAddrVar,   // variable: name, type (ref_addr), external (flag_present), location (exprloc)
  kSArray,        // array: type (ref4), children
  kSOpenRange,    // subrange: type (ref4), no bound
  kSDecl,         // variable: name, type (ref4), external (flag_present), declaration (flag_present)
  kSDefinition,   // variable: specification (ref4), location (exprloc)
};

constexpr uint32_t kTagLabel = 0x0A;

std::vector<AbbrevDecl> StandardAbbrevs() {
  const uint32_t str = DW_FORM_string, present = DW_FORM_flag_present, ref4 = DW_FORM_ref4;
  return {
      {kSCu, DW_TAG_compile_unit, true,
       {{DW_AT_producer, str}, {DW_AT_name, str}, {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_data4}}},
      {kSBase, DW_TAG_base_type, false, {{DW_AT_name, str}, {DW_AT_byte_size, DW_FORM_data1}, {DW_AT_encoding, DW_FORM_data1}}},
      {kSVar, DW_TAG_variable, false,
       {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_external, present}, {DW_AT_location, DW_FORM_exprloc}}},
      {kSStruct, DW_TAG_structure_type, true, {{DW_AT_name, str}, {DW_AT_byte_size, DW_FORM_data1}}},
      {kSAnonStruct, DW_TAG_structure_type, true, {{DW_AT_byte_size, DW_FORM_data1}}},
      {kSAnonUnion, DW_TAG_union_type, true, {{DW_AT_byte_size, DW_FORM_data1}}},
      {kSEmptyStruct, DW_TAG_structure_type, false, {{DW_AT_name, str}, {DW_AT_byte_size, DW_FORM_data1}}},
      {kSMember, DW_TAG_member, false, {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_data_member_location, DW_FORM_data1}}},
      {kSAnonMember, DW_TAG_member, false, {{DW_AT_type, ref4}, {DW_AT_data_member_location, DW_FORM_data1}}},
      {kSUnionMember, DW_TAG_member, false, {{DW_AT_name, str}, {DW_AT_type, ref4}}},
      {kSAnonInUnion, DW_TAG_member, false, {{DW_AT_type, ref4}}},
      {kSFunction, DW_TAG_subprogram, true,
       {{DW_AT_name, str}, {DW_AT_external, present}, {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_data4},
        {DW_AT_frame_base, DW_FORM_exprloc}}},
      {kSLabel, kTagLabel, false, {{DW_AT_name, str}, {DW_AT_low_pc, DW_FORM_addr}}},
      {kSLocal, DW_TAG_variable, false, {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_location, DW_FORM_exprloc}}},
      {kSNoAddress, DW_TAG_variable, false, {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_external, present}}},
      {kSBlock2Var, DW_TAG_variable, false,
       {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_external, present}, {DW_AT_location, DW_FORM_block2}}},
      {kSBlock4Var, DW_TAG_variable, false,
       {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_external, present}, {DW_AT_location, DW_FORM_block4}}},
      {kSRefAddrVar, DW_TAG_variable, false,
       {{DW_AT_name, str}, {DW_AT_type, DW_FORM_ref_addr}, {DW_AT_external, present}, {DW_AT_location, DW_FORM_exprloc}}},
      {kSArray, DW_TAG_array_type, true, {{DW_AT_type, ref4}}},
      {kSOpenRange, DW_TAG_subrange_type, false, {{DW_AT_type, ref4}}},
      {kSDecl, DW_TAG_variable, false,
       {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_external, present}, {DW_AT_declaration, present}}},
      {kSDefinition, DW_TAG_variable, false, {{DW_AT_specification, ref4}, {DW_AT_location, DW_FORM_exprloc}}},
  };
}

constexpr const char* kProducers[] = {"GNU C17 12.2.1 -mcpu=cortex-m3 -g", "Debian clang version 14.0.6"};

// A unit of `producer` (version 4) whose entries the caller writes.
InfoWriter OneUnit(const std::string& producer) {
  InfoWriter w;
  w.BeginUnit(4);
  w.Entry(kSCu).w().String(producer).String("fw.c").U32(0x1000).U32(0x100);
  return w;
}

DwarfImage StandardImage(const InfoWriter& w, uint16_t machine = kMachineArm) {
  DwarfImage image;
  image.machine = machine;
  image.abbrevs = StandardAbbrevs();
  image.info = w.Bytes();
  return image;
}

void Exprloc(InfoWriter& w, uint32_t address) { w.w().ULEB(5).U8(0x03).U32(address); }
void BaseType(InfoWriter& w, const std::string& label, const std::string& name, uint8_t size) {
  w.Entry(kSBase, label).w().String(name).U8(size).U8(size == 1 ? 8 : 5);
}
void NamedMember(InfoWriter& w, const std::string& name, const std::string& type, uint8_t offset) {
  w.Entry(kSMember).w().String(name);
  w.RefUnit(type);
  w.w().U8(offset);
}
void Variable(InfoWriter& w, const std::string& name, const std::string& type, uint32_t address) {
  w.Entry(kSVar).w().String(name);
  w.RefUnit(type);
  Exprloc(w, address);
}

// The member file as "nest name offset" lines, in order.
std::vector<std::string> MemberLines(const Converted& c) {
  std::vector<std::string> lines;
  for (const Record& m : c.members) lines.push_back(m["nest"] + " " + m["name"] + " " + m["location"]);
  return lines;
}

// struct motor_state { int mode; struct speed_info { int rpm, target; } speed;
// union { ... } u (a nested union type too); int tick; } as C++ nests the
// type definitions among the members.
TEST(StandardWalkTest, NestedTypeDefinitionsAreNotMembers) {
  for (const char* producer : kProducers) {
    SCOPED_TRACE(producer);
    InfoWriter w = OneUnit(producer);
    BaseType(w, "int", "int", 4);
    BaseType(w, "uchar", "unsigned char", 1);
    w.Entry(kSStruct, "motor").w().String("motor_state").U8(20);
    NamedMember(w, "mode", "int", 0);
    w.Entry(kSStruct, "speed_info").w().String("speed_info").U8(8);
    NamedMember(w, "rpm", "int", 0);
    NamedMember(w, "target", "int", 4);
    w.Null();
    NamedMember(w, "speed", "speed_info", 4);
    w.Entry(kSAnonUnion, "raw_t").w().U8(4);
    w.Entry(kSUnionMember).w().String("word");
    w.RefUnit("int");
    w.Entry(kSUnionMember).w().String("byte");
    w.RefUnit("uchar");
    w.Null();
    NamedMember(w, "raw", "raw_t", 12);
    NamedMember(w, "tick", "int", 16);
    w.Null();
    Variable(w, "motor", "motor", 0x20000000);
    w.Null().EndUnit();
    Converted c = Convert(StandardImage(w));
    EXPECT_EQ(c.One("motor")["struct_len"], "20");
    const std::vector<std::string> expected = {"1 mode 0x0", "1 speed 0x4",  "2 rpm 0x0",  "2 target 0x4",
                                               "1 raw 0xC",  "2 word 0x0",   "2 byte 0x0", "1 tick 0x10"};
    EXPECT_EQ(MemberLines(c), expected) << c.meb;
  }
}

// An empty structure (struct k_spinlock {} of a single-core build) has no
// children: the structure that follows it in the unit is not its members.
TEST(StandardWalkTest, StructureWithoutChildrenHasNoMembers) {
  for (const char* producer : kProducers) {
    SCOPED_TRACE(producer);
    InfoWriter w = OneUnit(producer);
    BaseType(w, "int", "int", 4);
    w.Entry(kSEmptyStruct, "spinlock").w().String("k_spinlock").U8(0);
    w.Entry(kSStruct, "after").w().String("after").U8(8);
    NamedMember(w, "p", "int", 0);
    NamedMember(w, "q", "int", 4);
    w.Null();
    Variable(w, "lock", "spinlock", 0x20000000);
    Variable(w, "pair", "after", 0x20000010);
    w.Null().EndUnit();
    Converted c = Convert(StandardImage(w));
    Record lock = c.One("lock"), pair = c.One("pair");
    EXPECT_EQ(lock["kind"], "STRUCT ");
    EXPECT_LT(std::stoi(lock["mebend"]), std::stoi(lock["mebtop"])) << "an empty member list";
    const std::vector<std::string> expected = {"1 p 0x0", "1 q 0x4"};
    EXPECT_EQ(MemberLines(c), expected) << c.meb;
    EXPECT_EQ(pair["mebtop"], "0");
    EXPECT_EQ(pair["mebend"], "1");
  }
}

// struct regs { int mode; union { unsigned flags; struct { uint8_t armed,
// calibrated; }; }; int duty; }: each unnamed member has a record of its own,
// named after its record number, with its members one nest deeper.
TEST(StandardWalkTest, UnnamedMembersHoldTheirOwnMembers) {
  for (const char* producer : kProducers) {
    SCOPED_TRACE(producer);
    InfoWriter w = OneUnit(producer);
    BaseType(w, "int", "int", 4);
    BaseType(w, "uchar", "unsigned char", 1);
    w.Entry(kSAnonStruct, "bits").w().U8(2);
    NamedMember(w, "armed", "uchar", 0);
    NamedMember(w, "calibrated", "uchar", 1);
    w.Null();
    w.Entry(kSAnonUnion, "flags_u").w().U8(4);
    w.Entry(kSUnionMember).w().String("flags");
    w.RefUnit("int");
    w.Entry(kSAnonInUnion);
    w.RefUnit("bits");
    w.Null();
    w.Entry(kSStruct, "regs").w().String("regs").U8(12);
    NamedMember(w, "mode", "int", 0);
    w.Entry(kSAnonMember);
    w.RefUnit("flags_u");
    w.w().U8(4);
    NamedMember(w, "duty", "int", 8);
    w.Null();
    Variable(w, "regs", "regs", 0x20000000);
    w.Null().EndUnit();
    Converted c = Convert(StandardImage(w));
    const std::vector<std::string> expected = {"1 mode 0x0",  "1 ?1 0x4",         "2 flags 0x0",
                                               "2 ?3 0x0",    "3 armed 0x0",      "3 calibrated 0x1",
                                               "1 duty 0x8"};
    EXPECT_EQ(MemberLines(c), expected) << c.meb;
    ASSERT_EQ(c.members.size(), expected.size());
    EXPECT_EQ(c.members[1]["kind"], "STRUCT ");
    EXPECT_EQ(c.members[1]["struct_len"], "4");
    EXPECT_EQ(c.members[3]["struct_len"], "2");
  }
}

// extern const struct cmd list[]; and extern const char message[]; whose
// definitions take that type through DW_AT_specification, or give one of
// their own without a bound: every such global is written, its dimension
// from the ELF symbol of its name and address (size / element size) where
// there is one.
TEST(StandardWalkTest, GlobalsOfUnboundedArrayType) {
  for (const char* producer : kProducers) {
    SCOPED_TRACE(producer);
    InfoWriter w = OneUnit(producer);
    BaseType(w, "int", "int", 4);
    BaseType(w, "char", "char", 1);
    w.Entry(kSStruct, "cmd").w().String("cmd").U8(8);
    NamedMember(w, "name", "int", 0);
    NamedMember(w, "handler", "int", 4);
    w.Null();
    w.Entry(kSArray, "cmds_t");
    w.RefUnit("cmd");
    w.Entry(kSOpenRange);
    w.RefUnit("int");
    w.Null();
    w.Entry(kSArray, "chars_t");
    w.RefUnit("char");
    w.Entry(kSOpenRange);
    w.RefUnit("int");
    w.Null();
    w.Entry(kSDecl, "cmds_decl").w().String("command_list");
    w.RefUnit("cmds_t");
    w.Entry(kSDefinition);
    w.RefUnit("cmds_decl");
    Exprloc(w, 0x20000100);
    w.Entry(kSDecl, "msg_decl").w().String("crash_message");
    w.RefUnit("chars_t");
    w.Entry(kSDefinition);
    w.RefUnit("msg_decl");
    Exprloc(w, 0x20000200);
    Variable(w, "vectors", "chars_t", 0x20000300);  // no ELF symbol
    w.Null().EndUnit();
    DwarfImage image = StandardImage(w);
    const uint8_t object = SymbolInfo(kStbGlobal, kSttObject);
    image.symbols = {{"command_list", 0x20000100, 24, object},
                     {"crash_message", 0x20000200, 7, object},
                     {"vectors", 0x20000400, 64, object}};  // another address: not this global's
    Converted c = Convert(image);
    struct Expected {
      const char* name;
      const char* location;
      const char* dimension;
    };
    for (const Expected& e : {Expected{"command_list", "0x20000100", "3"}, Expected{"crash_message", "0x20000200", "7"},
                              Expected{"vectors", "0x20000300", "0"}}) {
      SCOPED_TRACE(e.name);
      // The declaration is written too (NON, at its label's address).
      std::vector<Record> variables;
      for (const Record& r : c.Named(e.name))
        if (r["ident"] == "VARIABLE") variables.push_back(r);
      ASSERT_EQ(variables.size(), 1u) << c.sym;
      const Record& r = variables[0];
      EXPECT_EQ(r["location"], e.location);
      EXPECT_NE(r["kind"].find("ARRAY"), std::string::npos);
      EXPECT_EQ(r["ele"].substr(0, 2 + std::string(e.dimension).size()), std::string("1 ") + e.dimension);
      if (std::string(e.name) == "command_list") {
        EXPECT_EQ(r["struct_len"], "8");
      }
    }
  }
}

// A location that starts with DW_OP_addr is the variable's place only when
// nothing but a piece follows; DW_OP_addr X, DW_OP_stack_value is the
// value X of an optimized pointer, and a dereference computes a value:
// such a variable has no place, and the address stays another symbol's.
TEST(StandardWalkTest, AddressesThatAreValuesGiveNoPlace) {
  struct Case {
    const char* name;
    std::vector<uint8_t> after;  // operations after DW_OP_addr 0x20000100
    bool place;
  };
  const Case cases[] = {{"plain", {}, true},
                        {"piece", {0x93, 4}, true},                 // DW_OP_piece 4
                        {"stack_value", {0x9F}, false},             // DW_OP_stack_value
                        {"deref", {0x94, 1, 0x9F, 0x93, 4}, false}};  // DW_OP_deref_size 1, ...
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    InfoWriter w = OneUnit(kProducers[0]);
    BaseType(w, "int", "int", 4);
    w.Entry(kSVar).w().String("w");
    w.RefUnit("int");
    w.w().ULEB(5 + k.after.size()).U8(0x03).U32(0x20000100);
    for (uint8_t b : k.after) w.w().U8(b);
    w.Null().EndUnit();
    Converted c = Convert(StandardImage(w));
    EXPECT_EQ(c.Named("w").size(), k.place ? 1u : 0u) << c.sym;
    if (k.place) {
      EXPECT_EQ(c.One("w")["location"], "0x20000100");
    }
  }
}

// A variable without an address takes the address of the ELF symbol of its
// own name (one leading "_" dropped), never of one that merely begins with
// its name.
TEST(StandardWalkTest, LabelLookUpTakesTheExactName) {
  InfoWriter w = OneUnit(kProducers[0]);
  BaseType(w, "int", "int", 4);
  w.Entry(kSNoAddress).w().String("sta");
  w.RefUnit("int");
  w.Entry(kSNoAddress).w().String("write");
  w.RefUnit("int");
  w.Entry(kSNoAddress).w().String("fseek");
  w.RefUnit("int");
  w.Null().EndUnit();
  DwarfImage image = StandardImage(w);
  const uint8_t object = SymbolInfo(kStbGlobal, kSttObject);
  image.symbols = {{"startForkserver", 0x1010, 4, object},
                   {"_write_r", 0x1020, 4, object},
                   {"_write", 0x1030, 4, object},
                   {"_fseeko_r", 0x1040, 4, object}};
  Converted c = Convert(image);
  EXPECT_TRUE(c.Named("sta").empty()) << c.sym;
  EXPECT_EQ(c.One("write")["location"], "0x1030");
  EXPECT_TRUE(c.Named("fseek").empty()) << c.sym;
}

// A C label inside a function is a place in it: the locals after it keep
// the function's range.
TEST(StandardWalkTest, LabelLeavesTheFunctionRange) {
  InfoWriter w = OneUnit(kProducers[0]);
  BaseType(w, "int", "int", 4);
  w.Entry(kSFunction).w().String("handleDefault").U32(0x1000).U32(0x80).ULEB(1).U8(0x57);  // DW_OP_reg7
  w.Entry(kSLabel).w().String("closeGroup").U32(0x1040);
  w.Entry(kSLocal).w().String("count");
  w.RefUnit("int");
  w.w().ULEB(1).U8(0x54);  // DW_OP_reg4
  w.Null();
  w.Null().EndUnit();
  Converted c = Convert(StandardImage(w));
  Record count = c.One("count");
  EXPECT_EQ(count["ident"], "LOCAL_R");
  EXPECT_EQ(count["fstart"], "0x1000");
  EXPECT_EQ(count["fend"], "0x1080");
}

// Locations in DW_FORM_block2 and DW_FORM_block4 are read as those of the
// shorter block forms are.
TEST(StandardWalkTest, LocationsInLongBlockForms) {
  for (const char* producer : {kProducers[0], "target tool chain"}) {
    SCOPED_TRACE(producer);
    InfoWriter w = OneUnit(producer);
    BaseType(w, "int", "int", 4);
    w.Entry(kSBlock2Var).w().String("in_block2");
    w.RefUnit("int");
    w.w().U16(5).U8(0x03).U32(0x20000100);
    w.Entry(kSBlock4Var).w().String("in_block4");
    w.RefUnit("int");
    w.w().U32(5).U8(0x03).U32(0x20000200);
    w.Null().EndUnit();
    Converted c = Convert(StandardImage(w));
    EXPECT_EQ(c.One("in_block2")["location"], "0x20000100");
    EXPECT_EQ(c.One("in_block4")["location"], "0x20000200");
    EXPECT_EQ(c.One("in_block4")["typen"], "int");
  }
}

// On a processor whose entry index spans units, a variable of the second
// unit refers to a structure of the first; the two units have abbreviation
// tables of their own, numbered differently. The structure must be read
// with the first unit's table.
TEST(StandardWalkTest, ReferencesIntoEarlierUnitsUseThatUnitsAbbreviations) {
  for (const char* producer : {kProducers[0], "target tool chain"}) {
    SCOPED_TRACE(producer);
    std::vector<AbbrevDecl> first = StandardAbbrevs();
    // The second table: the same declarations under other codes.
    std::vector<AbbrevDecl> second = first;
    for (AbbrevDecl& d : second) d.code += 40;
    const std::vector<uint8_t> first_bytes = BuildAbbrevTable(first);
    std::vector<uint8_t> abbrev = first_bytes;
    const std::vector<uint8_t> second_bytes = BuildAbbrevTable(second);
    abbrev.insert(abbrev.end(), second_bytes.begin(), second_bytes.end());

    InfoWriter w;
    w.BeginUnit(2, 0);
    w.Entry(kSCu).w().String(producer).String("types.c").U32(0x1000).U32(0x80);
    BaseType(w, "int", "int", 4);
    w.Entry(kSStruct, "pair").w().String("pair").U8(8);
    NamedMember(w, "a", "int", 0);
    NamedMember(w, "b", "int", 4);
    w.Null();
    w.Null().EndUnit();
    w.BeginUnit(2, static_cast<uint32_t>(first_bytes.size()));
    w.Entry(kSCu + 40).w().String(producer).String("main.c").U32(0x1080).U32(0x80);
    w.Entry(kSRefAddrVar + 40).w().String("shared");
    w.RefAddr("pair");
    Exprloc(w, 0x20000040);
    w.Null().EndUnit();

    ElfBuilder elf(false, kMachineH8s, 0);
    elf.AddSection(".text", std::vector<uint8_t>(16, 0), kShtProgbits, kShfAlloc | kShfExecInstr, 0x1000);
    elf.AddSection(".debug_abbrev", abbrev);
    elf.AddSection(".debug_info", w.Bytes());
    Converted c = Convert(elf.Build());
    Record shared = c.One("shared");
    EXPECT_EQ(shared["kind"], "STRUCT ");
    EXPECT_EQ(shared["struct_len"], "8");
    const std::vector<std::string> expected = {"1 a 0x0", "1 b 0x4"};
    EXPECT_EQ(MemberLines(c), expected) << c.meb;
  }
}

}  // namespace
}  // namespace vetrasc
