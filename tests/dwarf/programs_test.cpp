// Whole images through the converter: the ARM sample of the target
// tool chain, and two-unit programs built with clang for ARM. The expected
// facts were read from the same files with
//   llvm-dwarfdump --debug-info <file>
// (names, DW_AT_low_pc, DW_OP_addr locations, types and their byte sizes),
// with the base-type renaming of the symbol records applied to the type
// names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "walk_fixture.h"

namespace vetrasc {
namespace {

using namespace testing;

bool NoDamageReported(const Converted& c) {
  return c.console.find(".debug_info offset") == std::string::npos &&
         c.console.find(".debug_abbrev offset") == std::string::npos &&
         c.console.find("self-destruct") == std::string::npos && c.console.find("limit over") == std::string::npos;
}

TEST(ProgramsTest, ArmSample) {
  const std::string path = ArmSamplePath();
  ASSERT_TRUE(FileExists(path)) << path;
  Converted c = Convert(ReadBytes(path));
  EXPECT_TRUE(NoDamageReported(c)) << c.console;
  // 17 units: one progress line each.
  EXPECT_EQ(c.Count("}.debug_info["), 17u);
  EXPECT_EQ(c.Count("unit[pletoh.c]\n"), 16u);

  struct Function {
    const char* name;
    const char* low_pc;
    const char* typen;
    const char* one_byte;
  };
  const Function functions[] = {
      {"pletoh16", "0x14B4", "Ushort", "2"},
      {"pletoh24", "0x14C2", "Uint", "4"},         {"pletoh32", "0x14D6", "Uint", "4"},
      {"pletoh40", "0x14F2", "int64", "8"},        {"pletoh48", "0x1500", "int64", "8"},
      {"pletoh56", "0x1518", "int64", "8"},        {"pletoh64", "0x1530", "int64", "8"},
      {"putle16", "0x154C", "void", "0"},          {"putle24", "0x1558", "void", "0"},
      {"putle32", "0x1570", "void", "0"},          {"putle40", "0x1586", "void", "0"},
      {"putle48", "0x159A", "void", "0"},          {"putle56", "0x15B8", "void", "0"},
      {"putle64", "0x15D6", "void", "0"},
  };
  for (const Function& f : functions) {
    SCOPED_TRACE(f.name);
    Record r = c.One(f.name);
    EXPECT_EQ(r["location"], f.low_pc);
    EXPECT_EQ(r["ident"], "PROGRAM");  // DW_AT_external comes before DW_AT_low_pc
    EXPECT_EQ(r["typen"], f.typen);
    EXPECT_EQ(r["one_byte"], f.one_byte);
  }
  // bool carries DW_AT_bit_size 1: a bit field type.
  Record is_little = c.One("is_little_endian");
  EXPECT_EQ(is_little["location"], "0x1498");
  EXPECT_EQ(is_little["typen"], "bool");
  EXPECT_EQ(is_little["kind"], "BIT ");
  EXPECT_EQ(is_little["bit_size"], "0x1");
  // The clang unit's main: DW_AT_external follows DW_AT_low_pc there.
  Record main = c.One("main");
  EXPECT_EQ(main["location"], "0x145C");
  EXPECT_EQ(main["ident"], "S_PROGRAM");
  EXPECT_EQ(main["typen"], "int");

  // Locals of is_little_endian: "number" (short) at DW_OP_fbreg -4 of a
  // frame-base list, "numPtr" (char *) in R0.
  Record number = c.One("number");
  EXPECT_EQ(number["ident"], "LOCAL_F");
  EXPECT_EQ(number["typen"], "short");
  EXPECT_EQ(number["one_byte"], "2");
  EXPECT_EQ(number["regn"], "@(.-4+FB)");
  EXPECT_EQ(number["fstart"], "0x1498");
  EXPECT_EQ(number["fend"], "0x14B4");
  Record pointer = c.One("numPtr");
  EXPECT_EQ(pointer["ident"], "LOCAL_R");
  EXPECT_EQ(pointer["kind"], "POINTER ");
  EXPECT_EQ(pointer["typen"], "char");
  EXPECT_EQ(pointer["regn"], "R0");
  // Every parameter "p" is a pointer to (const) uint8_t, that is unsigned
  // char, first in R0.
  std::vector<Record> params = c.Named("p");
  EXPECT_EQ(params.size(), 14u);
  for (const Record& p : params) {
    EXPECT_EQ(p["kind"], "POINTER ");
    EXPECT_EQ(p["typen"], "Uchar");
    EXPECT_EQ(p["regn"], "R0");
  }
  // The image has no variable with a DW_OP_addr location and no structure:
  // no global or static record, and no member.
  for (const Record& r : c.records) {
    EXPECT_NE(r["ident"], "VARIABLE");
    EXPECT_NE(r["ident"], "LOCAL_S");
  }
  EXPECT_TRUE(c.members.empty());
}

TEST(ProgramsTest, ClangTwoUnitArmPrograms) {
  // Globals and statics with their DW_OP_addr locations.
  struct Variable {
    const char* name;
    const char* location;
  };
  const Variable variables[] = {
      {"origin", "0x28088"},       {"calls", "0x28098"},     {"ticks", "0x280C4"},  {"first", "0x280A0"},
      {"counter", "0x2809C"},      {"scale_factor", "0x28090"}, {"last_word", "0x280C8"}, {"names", "0x280CC"},
  };
  for (int version : {2, 3, 4}) {
    SCOPED_TRACE(version);
    const std::string path = FixturePath("walk/clang-arm/prog-dwarf" + std::to_string(version) + ".elf");
    Converted c = Convert(ReadBytes(path));
    EXPECT_TRUE(NoDamageReported(c)) << c.console;
    for (const Variable& v : variables) EXPECT_EQ(c.One(v.name)["location"], v.location) << v.name;
    // In the first unit (at offset 0) unit offsets equal section offsets,
    // so its types are complete.
    Record ticks = c.One("ticks");
    EXPECT_EQ(ticks["typen"], "Uint");
    EXPECT_EQ(ticks["one_byte"], "4");
    EXPECT_EQ(c.One("counter")["typen"], "long");
    EXPECT_EQ(c.One("calls")["ident"], "LOCAL_S");
    Record first = c.One("first");
    EXPECT_EQ(first["kind"], "STRUCT ");
    EXPECT_EQ(first["struct_len"], "36");
    // clang's units are read with standard semantics: the second unit's
    // unit-relative references find their types too (llvm-dwarfdump:
    // double of 8 bytes, char[4][8], union word of 4 bytes).
    Record scale = c.One("scale_factor");
    EXPECT_EQ(scale["typen"], "double");
    EXPECT_EQ(scale["one_byte"], "8");
    Record names = c.One("names");
    EXPECT_EQ(names["kind"], "ARRAY ");
    EXPECT_EQ(names["ele"], "2 8 4 0 0 0 0");
    EXPECT_EQ(names["typen"], "char");
    Record last_word = c.One("last_word");
    EXPECT_EQ(last_word["kind"], "STRUCT ");
    EXPECT_EQ(last_word["struct_len"], "4");
  }
}

}  // namespace
}  // namespace vetrasc
