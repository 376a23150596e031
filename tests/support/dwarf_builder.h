// Small writers of DWARF bytes for tests: LEB128 numbers, abbreviation
// tables, ".debug_info" unit headers and ".debug_line" units with their
// line-number programs.
//
//   LineProgram program;
//   program.SetAddress(0x1000).AdvanceLine(9).Copy().EndSequence();
//   LineUnitSpec unit;
//   unit.files = {{"main.c", 1}};
//   unit.program = program.bytes();
//   std::vector<uint8_t> line_section = BuildLineUnit(unit);
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vetrasc::testing {

std::vector<uint8_t> ULEB128(uint64_t value);
std::vector<uint8_t> SLEB128(int64_t value);

// Appends fields in one byte order.
class ByteWriter {
 public:
  explicit ByteWriter(bool big_endian = false) : big_endian_(big_endian) {}
  ByteWriter& U8(uint32_t value);
  ByteWriter& U16(uint32_t value) { return Field(value, 2); }
  ByteWriter& U32(uint32_t value) { return Field(value, 4); }
  ByteWriter& Field(uint64_t value, size_t size);
  ByteWriter& ULEB(uint64_t value);
  ByteWriter& SLEB(int64_t value);
  ByteWriter& String(const std::string& text);  // with its terminator
  ByteWriter& Raw(const std::vector<uint8_t>& bytes);
  ByteWriter& Raw(std::initializer_list<uint8_t> bytes);
  // Overwrites a 4-byte field (for unit lengths known only at the end).
  void PatchU32(size_t offset, uint32_t value);
  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  bool big_endian() const { return big_endian_; }

 private:
  bool big_endian_;
  std::vector<uint8_t> bytes_;
};

struct AbbrevDecl {
  uint32_t code = 0;
  uint32_t tag = 0;
  bool children = false;
  std::vector<std::pair<uint32_t, uint32_t>> specs;  // (attribute, form)
};
// The values of the DW_FORM_implicit_const specifications of each
// declaration (by code), in order.
using ImplicitConsts = std::map<uint32_t, std::vector<int64_t>>;
// The declarations followed by the closing zero byte.
std::vector<uint8_t> BuildAbbrevTable(const std::vector<AbbrevDecl>& declarations,
                                      const ImplicitConsts& implicit_consts = {});

// A ".debug_info" unit: the 32-bit header, then `entries` as given.
std::vector<uint8_t> BuildInfoUnit(uint16_t version, uint32_t abbrev_offset, uint8_t address_size,
                                   const std::vector<uint8_t>& entries, bool big_endian = false);

struct LineFileSpec {
  std::string name;
  uint32_t directory = 0;
  uint32_t time = 0;
  uint32_t length = 0;
};

// Version 5 tables: `include_directories` starts with directory 0 and
// `files` with file 0; every path is written as DW_FORM_string, every
// directory index as DW_FORM_udata.
struct LineUnitSpec {
  uint16_t version = 2;
  uint8_t min_inst_length = 1;
  uint8_t max_ops_per_inst = 1;  // written for version 4 only
  uint8_t default_is_stmt = 1;
  int8_t line_base = -5;
  uint8_t line_range = 14;
  uint8_t opcode_base = 10;
  // Lengths of the standard opcodes 1 .. opcode_base-1; when empty, the
  // standard values (0,1,1,1,1,0,0,0,1,0,0,1) for as many as needed.
  std::vector<uint8_t> standard_opcode_lengths;
  std::vector<std::string> include_directories;
  std::vector<LineFileSpec> files;
  std::vector<uint8_t> program;
};
// One ".debug_line" unit (32-bit format) with a correct unit_length and
// header_length.
std::vector<uint8_t> BuildLineUnit(const LineUnitSpec& unit, bool big_endian = false);

// A line-number program, opcode by opcode.
class LineProgram {
 public:
  explicit LineProgram(bool big_endian = false) : out_(big_endian) {}
  LineProgram& SetAddress(uint32_t address, size_t size = 4);
  LineProgram& EndSequence();
  LineProgram& DefineFile(const std::string& name, uint32_t directory);
  LineProgram& Extended(uint8_t sub_opcode, const std::vector<uint8_t>& operands);
  LineProgram& Copy();
  LineProgram& AdvancePc(uint32_t delta);
  LineProgram& AdvanceLine(int32_t delta);
  LineProgram& SetFile(uint32_t file);
  LineProgram& SetColumn(uint32_t column);
  LineProgram& NegateStmt();
  LineProgram& SetBasicBlock();
  LineProgram& ConstAddPc();
  LineProgram& FixedAdvancePc(uint16_t delta);
  LineProgram& Op(uint8_t opcode);  // any single byte (special opcodes)
  // The special opcode for (line delta, address advance in instruction
  // units) under the given header values.
  static uint8_t Special(int line_delta, int operation_advance, int line_base = -5, int line_range = 14,
                         int opcode_base = 10);
  const std::vector<uint8_t>& bytes() const { return out_.bytes(); }

 private:
  ByteWriter out_;
};

}  // namespace vetrasc::testing
