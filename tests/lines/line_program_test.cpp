// The line-number decoder on crafted ".debug_line" sections: the worked
// example, the opcodes and header layouts, and damaged units.
#include <gtest/gtest.h>

#include <random>

#include "lines_test_helpers.h"
#include "support/dwarf_builder.h"

namespace vetrasc::testing {
namespace {

// The parameters come by value and are moved on, so a caller can pass temporaries without a copy.
// Header fields not set here keep the LineUnitSpec defaults; the trace of the worked example shows
// them: version 2, line_base -5 (0xFB), line_range 14, opcode_base 10.
std::vector<uint8_t> Unit(std::vector<LineFileSpec> files, const LineProgram& program,
                          std::vector<std::string> directories = {}) {
  LineUnitSpec unit;
  unit.files = std::move(files);
  unit.include_directories = std::move(directories);
  unit.program = program.bytes();
  return BuildLineUnit(unit);
}

// A unit of source file g.c with two rows from `address` on.
std::vector<uint8_t> GoodUnitAt(uint32_t address) {
  LineProgram p;
  p.SetAddress(address).Copy().AdvancePc(4).EndSequence();
  return Unit({{"g.c"}}, p);
}

// Units follow each other without padding, so the second one starts at an offset equal to the size
// of the first. Tests that expect a unit to be found after another rely on that.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Uses the builder's default line_base, line_range and opcode_base, so it fits units with the
// default header alone: Special(1, 4) is (1 + 5) + 14 * 4 + 10 = 72, or 0x48. Units with another
// opcode_base need the longer call with all five arguments.
uint8_t Special(int line_delta, int address_advance) { return LineProgram::Special(line_delta, address_advance); }

// The unit of the worked example: include directory C:\work\src\, files
// inc.h and main.c in it.
std::vector<uint8_t> WorkedExample() {
  LineProgram p;
  p.SetAddress(0x1000).AdvanceLine(9).Copy().Op(Special(1, 4)).Op(Special(2, 6)).AdvancePc(2).EndSequence();
  // The number after each name is a 1-based index into the directory list. The header comes first
  // on purpose: file 1, where the program starts, is inc.h, yet the marker has to name main.c.
  return Unit({{"inc.h", 1}, {"main.c", 1}}, p, {"C:\\work\\src\\"});
}

// The directory has lost its trailing backslash. The last row is no row of the program:
// end_sequence makes it from the highest line plus one, 13 + 1, at the end address.
const char kWorkedExampleLxx[] =
    "#LNE_start_sequence#\n"
    "-****  C:\\work\\src\n"
    "+****  main.c\n"
    "+0x00001000    10\n"
    "+0x00001004    11\n"
    "+0x0000100A    13\n"
    "+0x0000100C    14\n"
    "$LNE_end_sequence=\n";

TEST(LineProgram, WorkedExample) {
  LinesRun r;
  EXPECT_EQ(r.Decode(WorkedExample()), kWorkedExampleLxx);
  // Counts the rows written, the end row included: one copy, two special opcodes and one end.
  EXPECT_EQ(r.run.LineCount, 4u);
  EXPECT_EQ(r.console, "");

  // A second LinesRun keeps the registry and the row count of the first decoding out of this one.
  // The bracket for inc.h comes after the unit's own and holds no rows; main.c gets no second
  // bracket because its marker was already written.
  LinesRun with_includes;
  with_includes.options.AllIncludes = true;
  EXPECT_EQ(with_includes.Decode(WorkedExample()),
            std::string(kWorkedExampleLxx) +
                "#LNE_start_sequence#\n-****  C:\\work\\src\n+****  inc.h\n$LNE_end_sequence=\n");
}

TEST(LineProgram, TraceOfTheWorkedExample) {
  // The sizes in the trace can be checked by hand: 0x30 header bytes counted from offset 10 put
  // the program at offset 58, its 17 bytes end at 75, and 0x47 is 75 less the 4 bytes of
  // unit_length itself.
  LinesRun r;
  r.options.Trace = true;
  // With the echo off the trace goes to the LXX text alone, so the console can still be checked
  // for messages at the end.
  r.options.TraceEcho = false;
  // Rows and markers written while an opcode is carried out come before
  // that opcode's trace line.
  EXPECT_EQ(r.Decode(WorkedExample()),
            "/<<<<<<<<<<<<<<<<<<<< .debug_line Section [  0] >>>>>>>>>>>>>>>>>>>>\n"
            "/length             0x00000047 \n"
            "/version            0x0002 \n"
            "/prologue           0x00000030 \n"
            "/min                0x01 \n"
            "/stmt               0x01 \n"
            "/l_base             0xFB \n"
            "/l_range            0x0E \n"
            "/o_base             0x0A \n"
            "/opcode             0x00 0x01 0x01 0x01 0x01 0x00 0x00 0x00 0x01 \n"
            "/directories {C:\\work\\src\\}\n"
            "/----- DirName[C:\\work\\src] Index[1] -----\n"
            "/----- FileName[inc.h] Index[1] Time[0] Length[0] -----\n"
            "/----- FileName[main.c] Index[1] Time[0] Length[0] -----\n"
            "#LNE_start_sequence#\n"
            "-****  C:\\work\\src\n"
            "+****  main.c\n"
            "/ DW_LNS_extended(0x00)     length(0x5) DW_set_address(0x02)  sub(0x0) sub(0x10) sub(0x0) sub(0x0) \n"
            "/ DW_advence_line(0x03)     op(9) line(10) \n"
            "/ DW_copy(0x01)             Lines(10) Address(0x1000) \n"
            "/ DW_special(0x48)          dl(1) line(11) da(0x4) adr(0x1004) \n"
            "/ DW_special(0x65)          dl(2) line(13) da(0x6) adr(0x100A) \n"
            "/ DW_advence_pc(0x02)       pc(0x2) adr(0x100C) \n"
            "+0x00001000    10\n"
            "+0x00001004    11\n"
            "+0x0000100A    13\n"
            "+0x0000100C    14\n"
            "/ DW_LNS_extended(0x00)     length(0x1) DW_end_sequence(0x01) \n"
            "$LNE_end_sequence=\n");
  EXPECT_EQ(r.console, "");
}

TEST(LineProgram, SpecialOpcodeArithmetic) {
  // line_base -5, line_range 14, opcode_base 10, minimum_instruction_length
  // 2: opcode 0x4B moves the line by 4 and the address by 8; opcode 8 moves
  // the address by 34 and the line not at all.
  LineProgram p;
  p.SetAddress(0x100).Op(0x4B).ConstAddPc().Copy().EndSequence();
  LineUnitSpec unit;
  // A value other than 1 is needed to see the scaling: with 1 the two advances would be 4 and 17.
  unit.min_inst_length = 2;
  unit.files = {{"a.c"}};
  unit.program = p.bytes();
  LinesRun r;
  EXPECT_EQ(r.Decode(BuildLineUnit(unit)),
            "#LNE_start_sequence#\n+****  a.c\n"
            "+0x00000108     5\n+0x0000012A     5\n"
            "+0x0000012A     6\n"  // a further address is no slot: the end row is written
            "$LNE_end_sequence=\n");
}

// The operations of a hand-made program, decoded one after the other by the
// opcodes and operand encodings of the DWARF standard: opcode_base 13 (the
// standard opcodes of versions 3 and 4, set_isa with one operand), LEB128
// operands as in the standard's examples (129 = 0x81 0x01, 12857 = 0xB9
// 0x64, -2 = 0x7E).
TEST(LineInstructions, DecodedByTheStandardEncodings) {
  // The `at` values of the expected table are byte offsets into this array, so inserting or
  // removing a byte shifts every entry after it. An operation that takes too few or too many bytes
  // also shows up as a wrong position of the next one.
  const std::vector<uint8_t> program = {
      0x00, 0x05, 0x02, 0x00, 0x10, 0x00, 0x00,  // DW_LNE_set_address 0x1000
      0x03, 0x09,                                // DW_LNS_advance_line 9
      0x01,                                      // DW_LNS_copy
      0x05, 0x03,                                // DW_LNS_set_column 3
      0x0A,                                      // DW_LNS_set_prologue_end
      0x0C, 0x81, 0x01,                          // DW_LNS_set_isa 129
      0x4B,                                      // a special opcode
      0x09, 0x34, 0x12,                          // DW_LNS_fixed_advance_pc 0x1234
      0x08,                                      // DW_LNS_const_add_pc
      0x02, 0xB9, 0x64,                          // DW_LNS_advance_pc 12857
      0x03, 0x7E,                                // DW_LNS_advance_line -2
      0x04, 0x02,                                // DW_LNS_set_file 2
      0x06, 0x07,                                // DW_LNS_negate_stmt, DW_LNS_set_basic_block
      0x00, 0x03, 0x80, 0xAA, 0xBB,              // DW_LNE_lo_user with two operand bytes
      0x00, 0x00,                                // an extended opcode of length 0
      0x00, 0x01, 0x01,                          // DW_LNE_end_sequence
  };
  using Kind = LineInstruction::Kind;
  // Members left out of an entry are zero, and zero is compared too: an operation without an
  // operand must report operand 0 and no raw bytes.
  struct Expected {
    size_t at;
    Kind kind;
    uint8_t opcode;
    uint32_t operand = 0;
    uint32_t length = 0;        // extended
    uint8_t sub_opcode = 0;     // extended
    // Counts undecoded bytes, not values. For an extended operation the sub-opcode is not among
    // them, so length 5 leaves 4; for set_isa 129 there are two bytes but one operand.
    size_t operand_bytes = 0;   // extended, and the opcodes from 10 up
    uint32_t operand_count = 0; // the opcodes from 10 up
  };
  // Three entries are easy to misread. set_isa expects operand 0, because the operands of opcodes
  // from 10 up are kept as bytes and not as a value. Line advance -2 is held as 0xFFFFFFFE. The
  // extended operation at 35 has length 0, so it has no sub-opcode and the next operation starts
  // two bytes later.
  const Expected expected[] = {
      {0, Kind::kExtended, 0, 0x1000, 5, 2, 4},
      {7, Kind::kStandard, 3, 9},
      {9, Kind::kStandard, 1},
      {10, Kind::kStandard, 5, 3},
      {12, Kind::kStandard, 10, 0, 0, 0, 0, 0},
      {13, Kind::kStandard, 12, 0, 0, 0, 2, 1},
      {16, Kind::kSpecial, 0x4B},
      {17, Kind::kStandard, 9, 0x1234},
      {20, Kind::kStandard, 8},
      {21, Kind::kStandard, 2, 12857},
      {24, Kind::kStandard, 3, static_cast<uint32_t>(-2)},
      {26, Kind::kStandard, 4, 2},
      {28, Kind::kStandard, 6},
      {29, Kind::kStandard, 7},
      {30, Kind::kExtended, 0, 0, 3, 0x80, 2},
      {35, Kind::kExtended, 0, 0, 0},
      {37, Kind::kExtended, 0, 0, 1, 1, 0},
  };
  LineUnitHeader header;
  header.opcodeBase = 13;
  // Entry i holds the operand count of opcode i + 1, so opcode_base 13 takes 12 entries. The last
  // one, 1, is what lets the decoder step over the operand of set_isa.
  header.standardOpcodeLengths = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  // One cursor serves the whole loop; each decoding leaves it at the start of the next operation.
  DataCursor cursor(program.data(), program.size(), 0, program.size(), false);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.at);
    const LineInstruction op = DecodeLineInstruction(cursor, header);
    EXPECT_TRUE(op.complete);
    EXPECT_EQ(op.position, e.at);
    EXPECT_EQ(op.kind, e.kind);
    EXPECT_EQ(op.opcode, e.opcode);
    EXPECT_EQ(op.operand, e.operand);
    // This flag tells a set_address from the other extended operations, whose operand is 0 as
    // well. In the table it holds for the first entry alone.
    EXPECT_EQ(op.addressGiven, e.kind == Kind::kExtended && e.sub_opcode == 2);
    EXPECT_EQ(op.length, e.length);
    EXPECT_EQ(op.subOpcode, e.sub_opcode);
    EXPECT_EQ(op.operands.size(), e.operand_bytes);
    EXPECT_EQ(op.operandCount, e.operand_count);
  }
  // Reaching the end shows that the last operation took its bytes exactly; the positions checked
  // in the loop cover those before it.
  EXPECT_TRUE(cursor.AtEnd());
  EXPECT_TRUE(cursor.Ok());
}

// Which opcodes are special depends on opcode_base alone; an operation cut
// off by the end of the unit is incomplete and fails the cursor.
TEST(LineInstructions, OpcodeBaseAndCutOperations) {
  using Kind = LineInstruction::Kind;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint8_t opcode_base;
    bool big_endian;
    Kind kind;
    bool complete;
    // Compared for complete operations only; the zeros in the cut cases are placeholders.
    uint32_t operand;
  };
  // 0x7F is the one-byte LEB128 for -1. The big-endian set_address has length 3, one sub-opcode
  // and two address bytes, giving 0x1234. The cut cases still expect a kind and an opcode, since
  // the first byte settles both before any operand is read.
  const Case cases[] = {
      {"opcode 4 from opcode_base 4 is special", {0x04}, 4, false, Kind::kSpecial, true, 0},
      {"opcode 3 below it is advance_line", {0x03, 0x7F}, 4, false, Kind::kStandard, true, 0xFFFFFFFF},
      {"a big-endian set_address as wide as its operand", {0x00, 0x03, 0x02, 0x12, 0x34}, 13, true,
       Kind::kExtended, true, 0x1234},
      {"advance_pc with its LEB128 cut", {0x02, 0x80}, 13, false, Kind::kStandard, false, 0},
      {"fixed_advance_pc with one byte", {0x09, 0x01}, 13, false, Kind::kStandard, false, 0},
      {"set_isa without its operand", {0x0C}, 13, false, Kind::kStandard, false, 0},
      {"an extended length past the end", {0x00, 0x05, 0x02, 0x00}, 13, false, Kind::kExtended, false, 0},
      {"an extended opcode without its length", {0x00}, 13, false, Kind::kExtended, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineUnitHeader header;
    header.opcodeBase = c.opcode_base;
    header.standardOpcodeLengths = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    // The table has to match opcode_base: base 4 keeps the first three entries. The test for 0
    // stops the unsigned subtraction from wrapping round to a huge size.
    header.standardOpcodeLengths.resize(c.opcode_base > 0 ? c.opcode_base - 1u : 0u);
    DataCursor cursor(c.bytes.data(), c.bytes.size(), 0, c.bytes.size(), c.big_endian);
    const LineInstruction op = DecodeLineInstruction(cursor, header);
    EXPECT_EQ(op.kind, c.kind);
    EXPECT_EQ(op.opcode, c.bytes[0]);
    EXPECT_EQ(op.complete, c.complete);
    // The two signs of a cut operation must agree, so a caller may look at either the instruction
    // or the cursor.
    EXPECT_EQ(cursor.Ok(), c.complete);
    if (c.complete) {
      EXPECT_EQ(op.operand, c.operand);
      EXPECT_TRUE(cursor.AtEnd());
    }
  }
}

// `section` is a complete section and `lxx` the entire text expected for it. The console has to
// stay empty for each case.
struct ProgramCase {
  const char* name;
  std::vector<uint8_t> section;
  std::string lxx;
};

// Each block uses a LineProgram of its own, because the builder's calls append to the bytes
// already there.
std::vector<ProgramCase> ProgramCases() {
  std::vector<ProgramCase> cases;
  {
    LineProgram p;
    // No row is waiting when set_file comes, so there is nothing to write out first and the marker
    // simply appears twice.
    p.SetFile(1).SetAddress(0x100).Copy().AdvancePc(2).EndSequence();
    cases.push_back({"a file switch at the start writes the marker again", Unit({{"a.c"}}, p),
                     "#LNE_start_sequence#\n+****  a.c\n+****  a.c\n"
                     "+0x00000100     1\n+0x00000102     2\n$LNE_end_sequence=\n"});
  }
  {
    LineProgram p;
    p.SetAddress(0x100).Copy().SetFile(2).AdvanceLine(4).Copy().EndSequence().SetFile(1).AdvanceLine(1).Copy();
    p.EndSequence();
    cases.push_back({"a file switch with rows waiting writes them, and no marker for the rest of the unit",
                     Unit({{"a.c"}, {"b.c"}}, p),
                     "#LNE_start_sequence#\n+****  a.c\n+0x00000100     1\n+0x00000100     5\n"
                     "+0x00000100     2\n$LNE_end_sequence=\n"});
  }
  {
    LineProgram p;
    p.AdvanceLine(9).Op(Special(-3, 2)).Copy().EndSequence();
    cases.push_back({"a special opcode that lowers the line records no row", Unit({{"a.c"}}, p),
                     "#LNE_start_sequence#\n+****  a.c\n+0x00000002     7\n$LNE_end_sequence=\n"});
  }
  {
    LineProgram p;
    p.SetAddress(0x10).Copy().AdvancePc(4).EndSequence();
    cases.push_back({"a C++ source file is the unit's source", Unit({{"main.h"}, {"main.cpp"}}, p),
                     "#LNE_start_sequence#\n+****  main.cpp\n+0x00000010     1\n+0x00000014     2\n"
                     "$LNE_end_sequence=\n"});
  }
  {
    LineProgram p;
    // Without set_address the address is 0, and the end is at 0 too, so each case built from this
    // program has a single row.
    p.Copy().EndSequence();
    cases.push_back({"a path in a file name becomes a directory", Unit({{"C:\\work\\src\\io.c", 0}}, p),
                     "#LNE_start_sequence#\n-****  C:\\work\\src\n+****  io.c\n+0x00000000     1\n"
                     "$LNE_end_sequence=\n"});
    // The backslash stands further right, but the slash decides the split and leaves b\c.c as the
    // name.
    cases.push_back({"a name is split at its last slash first", Unit({{"a/b\\c.c", 0}}, p),
                     "#LNE_start_sequence#\n-****  a\n+****  b\\c.c\n+0x00000000     1\n$LNE_end_sequence=\n"});
    // The directory index wins over the path in the name: the name is still shortened to y.c, but
    // x is dropped in favour of inc.
    cases.push_back({"a path part of a file with a directory is not used",
                     Unit({{"x/y.c", 1}}, p, {"inc"}),
                     "#LNE_start_sequence#\n-****  inc\n+****  y.c\n+0x00000000     1\n$LNE_end_sequence=\n"});
  }
  {
    LineProgram p;
    // The file defined here changes no marker. Extended(2, {}) is a set_address without address
    // bytes; it has to leave the address at 0.
    p.DefineFile("x.c", 0).Extended(0x80, {1, 2, 3}).Extended(2, {}).Copy().EndSequence();
    cases.push_back({"other extended opcodes are skipped whole", Unit({{"a.c"}}, p),
                     "#LNE_start_sequence#\n+****  a.c\n+0x00000000     1\n$LNE_end_sequence=\n"});
  }
  {
    LineProgram p;
    // The address fills two bytes instead of four. It then goes 0x1234, 0x1244 by the fixed
    // advance of 0x10, and 0x1255 by const_add_pc, which is 245 / 14 = 17 bytes here. The column,
    // statement and basic block opcodes must not disturb rows or addresses.
    p.SetAddress(0x1234, 2).Copy().FixedAdvancePc(0x10).SetColumn(7).NegateStmt().SetBasicBlock().AdvanceLine(1);
    p.Copy().ConstAddPc().AdvanceLine(1).Copy().EndSequence();
    cases.push_back({"set_address as wide as its operation; the other standard opcodes", Unit({{"a.c"}}, p),
                     "#LNE_start_sequence#\n+****  a.c\n+0x00001234     1\n+0x00001244     2\n"
                     "+0x00001255     3\n$LNE_end_sequence=\n"});
  }
  {
    LineProgram p;
    // The second sequence lies below the first in memory and still follows it in the output.
    // Waiting rows are written by end_sequence, so the copy at 0x300 leaves nothing behind.
    p.SetAddress(0x100).Copy().AdvancePc(2).EndSequence().SetAddress(0x80).AdvanceLine(4).Copy().AdvancePc(6);
    p.EndSequence().SetAddress(0x300).AdvanceLine(10).Copy();  // no end: these rows are not written
    cases.push_back({"several sequences in one bracket", Unit({{"a.c"}}, p),
                     "#LNE_start_sequence#\n+****  a.c\n+0x00000100     1\n+0x00000102     2\n"
                     "+0x00000080     5\n+0x00000086     6\n$LNE_end_sequence=\n"});
  }
  for (uint16_t version : {3, 4}) {
    // Versions 3 and 4 with opcode_base 13: the byte at position 25 is a
    // small opcode length, so the version 3 tables start at 27; version 4
    // has maximum_operations_per_instruction before default_is_stmt.
    // Opcodes 10 to 12 are skipped with their operands (set_isa has one).
    LineProgram p;
    p.SetAddress(0x400).Op(10).Op(11).Op(12).Op(5).Op(LineProgram::Special(2, 3, -5, 14, 13)).AdvancePc(1);
    p.EndSequence();
    LineUnitSpec unit;
    unit.version = version;
    unit.opcode_base = 13;
    unit.include_directories = {"inc"};
    unit.files = {{"v.c", 1}};
    unit.program = p.bytes();
    cases.push_back({version == 3 ? "version 3 header, opcode_base 13" : "version 4 header, opcode_base 13",
                     BuildLineUnit(unit),
                     "#LNE_start_sequence#\n-****  inc\n+****  v.c\n+0x00000403     3\n+0x00000404     4\n"
                     "$LNE_end_sequence=\n"});
  }
  {
    // The tables start right after the opcode_base - 1 standard opcode
    // lengths whatever the version, and the opcode just below opcode_base
    // is a standard one (here without operands).
    struct Layout {
      const char* name;
      uint16_t version;
      uint8_t opcode_base;
    };
    for (const Layout& k : {Layout{"version 2 header, opcode_base 11", 2, 11},
                            Layout{"version 3 header, opcode_base 14", 3, 14},
                            Layout{"version 4 header, opcode_base 11", 4, 11}}) {
      LineProgram p;
      p.SetAddress(0x500).Op(k.opcode_base - 1).Op(LineProgram::Special(1, 2, -5, 14, k.opcode_base));
      p.AdvancePc(1).EndSequence();
      LineUnitSpec unit;
      unit.version = k.version;
      unit.opcode_base = k.opcode_base;
      unit.include_directories = {"inc"};
      unit.files = {{"v.c", 1}};
      unit.program = p.bytes();
      cases.push_back({k.name, BuildLineUnit(unit),
                       "#LNE_start_sequence#\n-****  inc\n+****  v.c\n+0x00000502     2\n+0x00000503     3\n"
                       "$LNE_end_sequence=\n"});
    }
  }
  {
    // opcode_base 6 (a real version 4 table): opcodes 6 to 9 are special.
    // line_base 0, line_range 4: opcode 8 is line +2, opcode 14 address +2,
    // opcode 7 line +1.
    LineProgram p;
    p.SetAddress(0x400).Op(8).Op(14).Op(7).AdvancePc(2).EndSequence();
    LineUnitSpec unit;
    unit.version = 4;
    unit.opcode_base = 6;
    unit.line_base = 0;
    unit.line_range = 4;
    unit.files = {{"s.c"}};
    unit.program = p.bytes();
    cases.push_back({"opcode_base 6: opcodes 6 to 9 are special", BuildLineUnit(unit),
                     "#LNE_start_sequence#\n+****  s.c\n+0x00000400     3\n+0x00000402     4\n"
                     "+0x00000404     5\n$LNE_end_sequence=\n"});
  }
  // No unit means no bracket at all and no message either.
  cases.push_back({"an empty section", {}, ""});
  return cases;
}

TEST(LineProgram, Opcodes) {
  for (const ProgramCase& c : ProgramCases()) {
    SCOPED_TRACE(c.name);
    LinesRun r;
    EXPECT_EQ(r.Decode(c.section), c.lxx);
    EXPECT_EQ(r.console, "");
  }
}

// A unit whose files are all headers has no file for its rows: they are
// dropped (and not counted), not left to follow the previous unit's file.
TEST(LineProgram, RowsOfAUnitWithoutSourceFileAreDropped) {
  LineProgram p;
  p.SetAddress(0x10).Copy().AdvancePc(4).SetFile(2).AdvanceLine(3).Copy().AdvancePc(2).EndSequence();
  const std::vector<uint8_t> section = Join({GoodUnitAt(0x2000), Unit({{"io.h"}, {"ring.hpp"}}, p)});
  LinesRun r;
  EXPECT_EQ(r.Decode(section), "#LNE_start_sequence#\n+****  g.c\n+0x00002000     1\n+0x00002004     2\n"
                               "$LNE_end_sequence=\n#LNE_start_sequence#\n$LNE_end_sequence=\n");
  // The two rows of g.c; dropped rows must not raise the count.
  EXPECT_EQ(r.run.LineCount, 2u);
  EXPECT_EQ(r.console, "");

  LinesRun traced;
  traced.options.Trace = true;
  traced.options.TraceEcho = false;
  const std::string lxx = traced.Decode(section);
  // Each write of waiting rows reports its own number: one row at set_file, two at end_sequence.
  EXPECT_NE(lxx.find("/rows[1] of a unit without a source file dropped\n"), std::string::npos) << lxx;
  EXPECT_NE(lxx.find("/rows[2] of a unit without a source file dropped\n"), std::string::npos) << lxx;
}

TEST(LineProgram, BigEndianOperands) {
  // Byte order is set in three places that have to agree: the program's operands, the unit header
  // built below and ImageByteOrder of the run. With mixed bytes the fixed advance would be 0x0201
  // instead of 0x0102.
  LineProgram p(true);
  p.SetAddress(0x12345678).Copy().FixedAdvancePc(0x0102).AdvanceLine(1).Copy().EndSequence();
  LineUnitSpec unit;
  unit.files = {{"a.c"}};
  unit.program = p.bytes();
  LinesRun r;
  r.run.elf.ImageByteOrder = 2;
  EXPECT_EQ(r.Decode(BuildLineUnit(unit, true)),
            "#LNE_start_sequence#\n+****  a.c\n+0x12345678     1\n+0x1234577A     2\n$LNE_end_sequence=\n");
}

TEST(LineProgram, IncludeBracketsForFilesNoUnitChose) {
  // util.h is named by two units in different directories: one bracket,
  // with the directory of the first unit. b.c, the primary source of the
  // second unit, gets none; c.c, never chosen, gets one. (The one-letter
  // directory "x" puts a zero byte at position 25 of the header, which must
  // not move the tables of an opcode_base 10 header.)
  LineProgram p;
  p.Copy().EndSequence();
  std::vector<uint8_t> section = Join({Unit({{"util.h", 1}, {"a.c", 1}}, p, {"D:\\one\\"}),
                                       Unit({{"b.c", 1}, {"UTIL.H", 2}, {"c.c", 1}}, p, {"x", "D:\\two"})});
  LinesRun r;
  r.options.AllIncludes = true;
  // The include brackets come after those of the units, in the order in which the files were first
  // met.
  EXPECT_EQ(r.Decode(section),
            "#LNE_start_sequence#\n-****  D:\\one\n+****  a.c\n+0x00000000     1\n$LNE_end_sequence=\n"
            "#LNE_start_sequence#\n-****  x\n+****  b.c\n+0x00000000     1\n$LNE_end_sequence=\n"
            "#LNE_start_sequence#\n-****  D:\\one\n+****  util.h\n$LNE_end_sequence=\n"
            "#LNE_start_sequence#\n-****  x\n+****  c.c\n$LNE_end_sequence=\n");
}

// A good unit that follows a damaged one, and its LXX bracket.
std::vector<uint8_t> GoodUnit() {
  LineProgram p;
  // 0x2000 lies far from the 0x100 of the damaged units, so a row in the output shows which unit
  // it came from.
  p.SetAddress(0x2000).Copy().AdvancePc(4).EndSequence();
  return Unit({{"g.c"}}, p);
}
const char kGoodLxx[] = "#LNE_start_sequence#\n+****  g.c\n+0x00002000     1\n+0x00002004     2\n$LNE_end_sequence=\n";

// Sets a 4-byte little-endian field of a built unit.
std::vector<uint8_t> Patch32(std::vector<uint8_t> unit, size_t offset, uint32_t value) {
  // Works on a copy, so the caller's unit stays as it was. The offsets used below are 0 for
  // unit_length and 6 for header_length; `offset` + 3 must lie inside the unit.
  for (int i = 0; i < 4; ++i) unit[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  return unit;
}

struct DamageCase {
  const char* name;
  std::vector<uint8_t> damaged;
  std::string message;  // the whole console
  std::string lxx;      // what the damaged unit itself writes
  // False where unit_length itself is wrong, since the start of the next unit is computed from it.
  bool next_unit_read;
};

TEST(LineProgram, DamagedUnitsAreReportedAndTheNextUnitIsRead) {
  LineProgram plain;
  plain.SetAddress(0x100).Copy().AdvancePc(2).EndSequence();
  // A line_range of 0 would be a divisor of 0 for special opcodes, so the header has to be refused
  // before the program runs.
  LineUnitSpec range0;
  range0.line_range = 0;
  range0.files = {{"a.c"}};
  range0.program = plain.bytes();
  LineUnitSpec version6 = range0;
  // Puts line_range back in order, so that the version is the only thing wrong with this unit.
  version6.line_range = 14;
  version6.version = 6;
  // Four 0xFF bytes announce the 64-bit form, and the eight bytes after them give a length of 4.
  // The unit is thus 4 + 8 + 4 = 16 bytes, which is enough to find the next one.
  std::vector<uint8_t> dwarf64 = {0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0xAA, 0xBB};
  LineProgram cut_leb;
  // 0x80 promises another LEB128 byte, but the unit ends there. Bytes do follow in the section,
  // those of the good unit, so the limit has to be the unit's end and not the section's.
  cut_leb.SetAddress(0x100).Copy().AdvancePc(2).EndSequence().Op(2).Op(0x80);
  LineProgram long_extended;
  // The operation claims 16 bytes and has two. No end_sequence came before it, so the row at 0x100
  // is still waiting and is not written.
  long_extended.SetAddress(0x100).Copy().Op(0).Op(0x10).Op(2).Op(0);
  LineProgram cut_fixed;
  cut_fixed.SetAddress(0x100).Copy().AdvancePc(2).EndSequence().Op(9).Op(1);
  LineUnitSpec cut_name;
  cut_name.files = {{"abcdef.c"}};
  std::vector<uint8_t> cut_name_unit = BuildLineUnit(cut_name);
  // header_length ends the header in the middle of the file name, which
  // starts at offset 25.
  cut_name_unit = Patch32(cut_name_unit, 6, 30 - 10);
  LineUnitSpec opcode20;
  opcode20.opcode_base = 20;
  opcode20.files = {{"a.c"}};
  // The header now ends at 10 + 14 = 24, while the 19 opcode lengths start at 15 and would reach
  // 34.
  std::vector<uint8_t> opcode20_unit = Patch32(BuildLineUnit(opcode20), 6, 14);

  // A bad header stops a unit before anything is written; a bad operation keeps what earlier
  // sequences wrote and closes the bracket. The offset of an operation can be checked: the program
  // starts at 33, and 7 + 1 + 2 + 3 bytes of good operations lead to 46, or 0x2E.
  const DamageCase cases[] = {
      {"line_range 0", BuildLineUnit(range0),
       ".debug_line offset 0x00000000: line_range is 0; unit skipped\n", "", true},
      {"header_length past the unit", Patch32(Unit({{"a.c"}}, plain), 6, 0x7FFFFFF0),
       ".debug_line offset 0x00000000: header_length points past the end of the unit; unit skipped\n", "", true},
      {"version 6", BuildLineUnit(version6),
       ".debug_line offset 0x00000000: a version 6 line table is not read; unit skipped\n", "", true},
      {"64-bit unit", dwarf64, ".debug_line offset 0x00000000: a 64-bit DWARF unit is not read; unit skipped\n", "",
       true},
      {"unterminated LEB128 at the unit end", Unit({{"a.c"}}, cut_leb),
       ".debug_line offset 0x0000002E: the line-number operation there runs past the end of the unit; the rest of "
       "the unit is skipped\n",
       "#LNE_start_sequence#\n+****  a.c\n+0x00000100     1\n+0x00000102     2\n$LNE_end_sequence=\n", true},
      {"extended operation longer than the unit", Unit({{"a.c"}}, long_extended),
       ".debug_line offset 0x00000029: the line-number operation there runs past the end of the unit; the rest of "
       "the unit is skipped\n",
       "#LNE_start_sequence#\n+****  a.c\n$LNE_end_sequence=\n", true},
      {"fixed_advance_pc cut", Unit({{"a.c"}}, cut_fixed),
       ".debug_line offset 0x0000002E: the line-number operation there runs past the end of the unit; the rest of "
       "the unit is skipped\n",
       "#LNE_start_sequence#\n+****  a.c\n+0x00000100     1\n+0x00000102     2\n$LNE_end_sequence=\n", true},
      {"file name cut by the header end", cut_name_unit,
       ".debug_line offset 0x00000019: a directory or file entry runs past the end of the unit header; unit "
       "skipped\n",
       "", true},
      {"header_length too small for the fields", Patch32(Unit({{"a.c"}}, plain), 6, 3),
       ".debug_line offset 0x00000000: header_length is too small for the header fields; unit skipped\n", "", true},
      {"opcode lengths cut by the header end", opcode20_unit,
       ".debug_line offset 0x00000000: the standard opcode lengths run past the end of the unit header; unit "
       "skipped\n",
       "", true},
      {"unit_length past the section", Patch32(Unit({{"a.c"}}, plain), 0, 0x1000),
       ".debug_line offset 0x00000000: unit_length points past the end of the section; unit skipped\n", "", false},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    LinesRun r;
    // The damaged unit comes first, so the offsets in the messages count from the start of both
    // the unit and the section.
    std::string lxx = r.Decode(Join({c.damaged, GoodUnit()}));
    EXPECT_EQ(r.console, c.message);
    EXPECT_EQ(lxx, c.lxx + (c.next_unit_read ? kGoodLxx : ""));
  }
}

TEST(LineProgram, SectionCutAnywhere) {
  LinesRun whole;
  std::vector<uint8_t> section = Join({WorkedExample(), GoodUnit()});
  whole.options.AllIncludes = true;
  const std::string all = whole.Decode(section);
  // Size of the first unit, the one cut inside the section that leaves whole units only.
  const size_t boundary = WorkedExample().size();
  for (size_t cut = 0; cut < section.size(); ++cut) {
    SCOPED_TRACE(cut);
    LinesRun r;
    r.options.AllIncludes = true;
    std::string lxx = r.Decode(std::vector<uint8_t>(section.begin(), section.begin() + cut));
    // Any other cut splits a unit and must produce a message; these two must not.
    bool whole_units = cut == 0 || cut == boundary;
    EXPECT_EQ(r.console.empty(), whole_units) << r.console;
    if (cut == boundary) {
      // Searched for, not compared, because the bracket for inc.h follows the unit's text.
      EXPECT_NE(lxx.find(kWorkedExampleLxx), std::string::npos);
    }
  }
  EXPECT_EQ(whole.console, "");
  EXPECT_NE(all.find(kGoodLxx), std::string::npos);
}

TEST(LineProgram, RandomDamageNeverReadsOutsideTheSection) {
  // Under the sanitizer build this catches any read past the section.
  std::vector<uint8_t> section = Join({WorkedExample(), GoodUnit()});
  // A fixed seed makes each run damage the same bytes, so a failure can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> damaged = section;
    int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
    // Cuts off up to seven bytes as well, so that lengths and operations can also run past the end
    // of the section.
    damaged.resize(damaged.size() - random() % 8);
    LinesRun r;
    r.options.AllIncludes = true;
    // Tracing sends the damaged values through the formatting code too. The result is not
    // compared; the decoding only has to return.
    r.options.Trace = true;
    r.options.TraceEcho = false;
    r.Decode(damaged);
  }
}

}  // namespace
}  // namespace vetrasc::testing
