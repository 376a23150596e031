/*
 * Encodes abbreviation tables, info units, line units and line programs as DWARF bytes for tests,
 * including deliberately odd ones, since most values are written as given. Everything goes through
 * ByteWriter, which appends to one buffer in its chosen byte order and returns itself so that
 * calls chain. A line program is built first, and its bytes are handed to BuildLineUnit, which
 * puts a header before them. Lengths that are known only at the end are written as zero and
 * patched afterwards.
 */
#include "support/dwarf_builder.h"

#include <stdexcept>

namespace vetrasc::testing {

// Takes seven bits at a time, lowest first, with the top bit set on each byte that has a
// successor: 300 gives AC 02. The loop tests at its end so that 0 still yields one byte.
std::vector<uint8_t> ULEB128(uint64_t value) {
  std::vector<uint8_t> out;
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.push_back(byte);
  } while (value != 0);
  return out;
}

std::vector<uint8_t> SLEB128(int64_t value) {
  std::vector<uint8_t> out;
  for (;;) {
    uint8_t byte = value & 0x7F;
    value >>= 7;  // arithmetic shift
    // Stops only when the rest is pure sign and bit 6 of this byte already shows that sign. So -64
    // is the single byte 40, while 64 needs C0 00, as 40 alone would read back as -64.
    bool done = (value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0);
    if (!done) byte |= 0x80;
    out.push_back(byte);
    if (done) return out;
  }
}

ByteWriter& ByteWriter::U8(uint32_t value) {
  bytes_.push_back(static_cast<uint8_t>(value));
  return *this;
}

// Writes the low `size` bytes of the value, at most 8 because a wider shift is undefined. For
// 0x1234 in two bytes, big-endian shifts by 8 then 0 (12 34), little-endian by 0 then 8 (34 12).
ByteWriter& ByteWriter::Field(uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    size_t shift = 8 * (big_endian_ ? size - 1 - i : i);
    bytes_.push_back(static_cast<uint8_t>(value >> shift));
  }
  return *this;
}

ByteWriter& ByteWriter::ULEB(uint64_t value) { return Raw(ULEB128(value)); }
ByteWriter& ByteWriter::SLEB(int64_t value) { return Raw(SLEB128(value)); }

ByteWriter& ByteWriter::String(const std::string& text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back(0);
  return *this;
}

ByteWriter& ByteWriter::Raw(const std::vector<uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

ByteWriter& ByteWriter::Raw(std::initializer_list<uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

// Overwrites four bytes already written, in the writer's byte order, and throws rather than
// growing the buffer.
void ByteWriter::PatchU32(size_t offset, uint32_t value) {
  if (offset + 4 > bytes_.size()) throw std::out_of_range("PatchU32");
  for (size_t i = 0; i < 4; ++i) {
    size_t shift = 8 * (big_endian_ ? 3 - i : i);
    bytes_[offset + i] = static_cast<uint8_t>(value >> shift);
  }
}

std::vector<uint8_t> BuildAbbrevTable(const std::vector<AbbrevDecl>& declarations,
                                      const ImplicitConsts& implicit_consts) {
  ByteWriter out;
  for (const AbbrevDecl& d : declarations) {
    out.ULEB(d.code).ULEB(d.tag).U8(d.children ? 1 : 0);
    // Counts the implicit constants used by this declaration. They are matched by order among its
    // implicit_const forms, not by attribute, and 0 is written when the list runs out.
    size_t implicit = 0;
    auto values = implicit_consts.find(d.code);
    for (const auto& [attribute, form] : d.specs) {
      out.ULEB(attribute).ULEB(form);
      if (form == 0x21) {  // DW_FORM_implicit_const: its value follows
        const bool known = values != implicit_consts.end() && implicit < values->second.size();
        out.SLEB(known ? values->second[implicit++] : 0);
      }
    }
    out.U8(0).U8(0);
  }
  out.U8(0);
  return out.bytes();
}

std::vector<uint8_t> BuildInfoUnit(uint16_t version, uint32_t abbrev_offset, uint8_t address_size,
                                   const std::vector<uint8_t>& entries, bool big_endian) {
  ByteWriter out(big_endian);
  // The length leaves out its own four bytes: 7 is version (2), abbreviation offset (4) and
  // address size (1), so five bytes of entries give 12.
  out.U32(static_cast<uint32_t>(7 + entries.size())).U16(version).U32(abbrev_offset).U8(address_size).Raw(entries);
  return out.bytes();
}

std::vector<uint8_t> BuildLineUnit(const LineUnitSpec& unit, bool big_endian) {
  // Operand counts of standard opcodes 1 to 12, indexed by opcode - 1. Opcodes beyond the table
  // but below opcode_base get 0.
  static const uint8_t kStandardLengths[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  ByteWriter out(big_endian);
  out.U32(0).U16(unit.version);
  if (unit.version >= 5) out.U8(4).U8(0);  // address size, segment selector size
  // Remembered because the offset varies: 8 from version 5 on, 6 before.
  const size_t header_length_at = out.size();
  out.U32(0);
  size_t header_start = out.size();
  out.U8(unit.min_inst_length);
  if (unit.version >= 4) out.U8(unit.max_ops_per_inst);
  out.U8(unit.default_is_stmt).U8(static_cast<uint8_t>(unit.line_base)).U8(unit.line_range).U8(unit.opcode_base);
  if (!unit.standard_opcode_lengths.empty()) {
    out.Raw(unit.standard_opcode_lengths);
  } else {
    for (int op = 1; op < unit.opcode_base; ++op)
      out.U8(op - 1 < static_cast<int>(sizeof kStandardLengths) ? kStandardLengths[op - 1] : 0);
  }
  if (unit.version >= 5) {
    out.U8(1).ULEB(1).ULEB(0x08);  // DW_LNCT_path DW_FORM_string
    out.ULEB(unit.include_directories.size());
    for (const std::string& dir : unit.include_directories) out.String(dir);
    out.U8(2).ULEB(1).ULEB(0x08).ULEB(2).ULEB(0x0F);  // path string, directory_index udata
    out.ULEB(unit.files.size());
    for (const LineFileSpec& f : unit.files) out.String(f.name).ULEB(f.directory);
  } else {
    // These lists have no counts; a zero byte ends each, so an empty name would end its list
    // early.
    for (const std::string& dir : unit.include_directories) out.String(dir);
    out.U8(0);
    for (const LineFileSpec& f : unit.files) out.String(f.name).ULEB(f.directory).ULEB(f.time).ULEB(f.length);
    out.U8(0);
  }
  size_t program_start = out.size();
  out.Raw(unit.program);
  // Each length counts from just after its own field: the unit's to the end of the program, the
  // header's to the program's first opcode.
  out.PatchU32(0, static_cast<uint32_t>(out.size() - 4));
  out.PatchU32(header_length_at, static_cast<uint32_t>(program_start - header_start));
  return out.bytes();
}

LineProgram& LineProgram::SetAddress(uint32_t address, size_t size) {
  // The extended length covers the sub-opcode and the address: size 4 gives 00 05 02 and four
  // address bytes.
  out_.U8(0).ULEB(1 + size).U8(2).Field(address, size);
  return *this;
}

LineProgram& LineProgram::EndSequence() {
  out_.U8(0).ULEB(1).U8(1);
  return *this;
}

LineProgram& LineProgram::DefineFile(const std::string& name, uint32_t directory) {
  // The operands are built apart because their total length has to precede them.
  ByteWriter operands;
  operands.String(name).ULEB(directory).ULEB(0).ULEB(0);
  return Extended(3, operands.bytes());
}

LineProgram& LineProgram::Extended(uint8_t sub_opcode, const std::vector<uint8_t>& operands) {
  out_.U8(0).ULEB(1 + operands.size()).U8(sub_opcode).Raw(operands);
  return *this;
}

LineProgram& LineProgram::Copy() { return Op(1); }

LineProgram& LineProgram::AdvancePc(uint32_t delta) {
  out_.U8(2).ULEB(delta);
  return *this;
}

LineProgram& LineProgram::AdvanceLine(int32_t delta) {
  out_.U8(3).SLEB(delta);
  return *this;
}

LineProgram& LineProgram::SetFile(uint32_t file) {
  out_.U8(4).ULEB(file);
  return *this;
}

LineProgram& LineProgram::SetColumn(uint32_t column) {
  out_.U8(5).ULEB(column);
  return *this;
}

LineProgram& LineProgram::NegateStmt() { return Op(6); }
LineProgram& LineProgram::SetBasicBlock() { return Op(7); }
LineProgram& LineProgram::ConstAddPc() { return Op(8); }

LineProgram& LineProgram::FixedAdvancePc(uint16_t delta) {
  // Unlike the other operands of standard opcodes here, this is a plain two-byte field, so it
  // follows the byte order.
  out_.U8(9).U16(delta);
  return *this;
}

LineProgram& LineProgram::Op(uint8_t opcode) {
  out_.U8(opcode);
  return *this;
}

// Returns the opcode without appending it. With line_base -5, line_range 14 and opcode_base 13, a
// line delta of 1 and an advance of 2 give 6 + 28 + 13 = 47.
uint8_t LineProgram::Special(int line_delta, int operation_advance, int line_base, int line_range,
                             int opcode_base) {
  int opcode = (line_delta - line_base) + line_range * operation_advance + opcode_base;
  // The line delta needs its own check: with those numbers, delta 9 and advance 0 would give 27,
  // which is also the opcode for delta -5 and advance 1.
  if (line_delta < line_base || line_delta >= line_base + line_range || opcode > 255 || opcode < opcode_base)
    throw std::out_of_range("no special opcode for these deltas");
  return static_cast<uint8_t>(opcode);
}

}  // namespace vetrasc::testing
