// Location operations: the operands each operation code takes, the decoder
// that reads one operation, and what a symbol record keeps of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "elf/reader.h"

namespace vetrasc {

struct WalkRun;

// Ten packed bytes: code (16 bits), op1, op2 (signed 32 bits), each least
// significant byte first. Value-carrying operations write their bytes over
// the start of the area.
struct LocationOperand {
  uint8_t bytes[10];
  // The code of the operation after the first one in its block; 0 at the
  // block's end (set by the walker for block attributes).
  uint8_t following = 0;
  void Clear() {
    for (auto& b : bytes) b = 0;
    following = 0;
  }
  uint16_t Code() const { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
  int32_t Op1() const { return static_cast<int32_t>(Le32(2)); }
  int32_t Op2() const { return static_cast<int32_t>(Le32(6)); }
  // The first four bytes as a number (an address or member offset).
  uint32_t First32() const { return Le32(0); }
  // An address: the 16-bit code when the address size is 2.
  uint32_t Address(uint32_t address_size) const { return address_size == 2 ? Code() : First32(); }

 private:
  uint32_t Le32(int at) const {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
  }
};

// What follows an operation's code.
enum class OperandKind : uint8_t {
  kNone,
  kU8, kS8, kU16, kS16, kU32, kS32, kU64, kS64,  // constants of fixed size
  kAddress,      // an address of the unit's address size
  kUleb,
  kSleb,
  kUlebSleb,     // a register and an offset (DW_OP_bregx)
  kUlebUleb,     // two numbers (DW_OP_bit_piece, DW_OP_regval_type)
  kAddressSleb,  // a reference and an offset (DW_OP_implicit_pointer)
  kBlock,        // a ULEB128 length and that many bytes (DW_OP_implicit_value, DW_OP_entry_value)
  kUlebBlock1,   // a type, then a one-byte length and that many bytes (DW_OP_const_type)
};

// The operands an operation code takes (after the reading of the DWARF 5
// codes that were GNU extensions as those). Unknown codes take none.
OperandKind OperandKindOf(uint8_t code);

// One operation as read, before anything is made of it.
struct Operation {
  // The code; the DWARF 5 codes that were GNU extensions before are read as
  // those extensions, which DWARF 4 producers write for them.
  uint8_t code = 0;
  // In reading order: the LEB128 operands, the value of a fixed-size
  // constant (its low 32 bits, sign-extended for the signed kinds) and the
  // length of a block.
  uint32_t numbers[2] = {};
  // A fixed-size constant, an address or a block, as the image holds it.
  std::string_view bytes;
  bool bigEndian = false;  // the image's byte order
};

// Reads the operation at the cursor; the cursor ends after its operands.
// False when they run past the cursor's end (the cursor has failed).
bool ReadOperation(DataCursor& cursor, uint32_t address_size, Operation& operation);

// Decodes one operation at the cursor. Appends its trace text to `text`
// when given (the text is kept to 255 characters); the cursor ends after
// the operation's operands. An operation whose operands run past the
// cursor's end fails the cursor and leaves `operand` and `text` unchanged.
void DecodeOperation(WalkRun& run, std::string* text, LocationOperand& operand, DataCursor& cursor);

}  // namespace vetrasc
