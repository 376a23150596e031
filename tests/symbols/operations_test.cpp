// The operand kinds of the operation table: operations encoded as the DWARF
// standard lays out their operands (LEB128 numbers from its examples), each
// read up to the end of its operands and no further.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "elf/reader.h"
#include "symbols/operations.h"

namespace vetrasc {
namespace {

struct OperandCase {
  const char* what;
  std::vector<uint8_t> bytes;  // code and operands
  uint32_t address_size;
  uint8_t code;               // the code read
  uint32_t numbers[2];        // the numbers read
  size_t bytes_read;          // constant, address or block bytes
};

TEST(ReadOperation, EachOperandKindEndsAfterItsOperands) {
  const OperandCase cases[] = {
      {"DW_OP_lit5: none", {0x35}, 4, 0x35, {0, 0}, 0},
      {"DW_OP_fbreg: SLEB128 -2", {0x91, 0x7E}, 4, 0x91, {0xFFFFFFFEu, 0}, 0},
      {"DW_OP_breg5: SLEB128 -129", {0x75, 0xFF, 0x7E}, 4, 0x75, {0xFFFFFF7Fu, 0}, 0},
      {"DW_OP_breg5: SLEB128 127", {0x75, 0xFF, 0x00}, 4, 0x75, {127, 0}, 0},
      {"DW_OP_addr: 4-byte address", {0x03, 0x78, 0x56, 0x34, 0x12}, 4, 0x03, {0, 0}, 4},
      {"DW_OP_addr: 2-byte address", {0x03, 0x34, 0x12}, 2, 0x03, {0, 0}, 2},
      {"DW_OP_const8u: 8-byte constant", {0x0E, 1, 2, 3, 4, 5, 6, 7, 8}, 4, 0x0E, {0x04030201, 0}, 8},
      {"DW_OP_skip: 2-byte signed", {0x2F, 0xFE, 0xFF}, 4, 0x2F, {0xFFFFFFFEu, 0}, 2},
      {"DW_OP_const2u: 2-byte unsigned", {0x0A, 0xFE, 0xFF}, 4, 0x0A, {0xFFFE, 0}, 2},
      {"DW_OP_const1s: 1-byte signed", {0x09, 0x80}, 4, 0x09, {0xFFFFFF80u, 0}, 1},
      {"DW_OP_deref_size: 1-byte size", {0x94, 0x02}, 4, 0x94, {2, 0}, 1},
      {"DW_OP_call4: 4-byte offset", {0x99, 1, 2, 3, 4}, 4, 0x99, {0x04030201, 0}, 4},
      {"DW_OP_bregx: ULEB128 129, SLEB128 -129", {0x92, 0x81, 0x01, 0xFF, 0x7E}, 4, 0x92, {129, 0xFFFFFF7Fu}, 0},
      {"DW_OP_piece: ULEB128 12857", {0x93, 0xB9, 0x64}, 4, 0x93, {12857, 0}, 0},
      {"DW_OP_bit_piece: ULEB128 8, ULEB128 130", {0x9D, 0x08, 0x82, 0x01}, 4, 0x9D, {8, 130}, 0},
      {"DW_OP_implicit_value: ULEB128 length, block", {0x9E, 0x03, 0xA, 0xB, 0xC}, 4, 0x9E, {3, 0}, 3},
      {"DW_OP_implicit_pointer: reference, SLEB128 -128", {0xA0, 1, 0, 0, 0, 0x80, 0x7F}, 4, 0xA0,
       {0xFFFFFF80u, 0}, 4},
      // DWARF 5 codes of former GNU extensions are read as those.
      {"DW_OP_entry_value: ULEB128 length, block", {0xA3, 0x02, 0x50, 0x93}, 4, 0xF3, {2, 0}, 2},
      {"DW_OP_const_type: ULEB128 type, 1-byte size, block", {0xA4, 0x81, 0x01, 0x04, 1, 2, 3, 4}, 4, 0xF4,
       {129, 4}, 4},
      {"DW_OP_regval_type: ULEB128 register, ULEB128 type", {0xA5, 0x05, 0x82, 0x01}, 4, 0xF5, {5, 130}, 0},
  };
  for (const OperandCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = c.bytes;
    image.push_back(0xCC);  // the next operation: not read
    DataCursor cursor(image.data(), image.size(), 0, image.size(), false);
    Operation operation;
    ASSERT_TRUE(ReadOperation(cursor, c.address_size, operation));
    EXPECT_EQ(cursor.Position(), c.bytes.size());
    EXPECT_EQ(operation.code, c.code);
    EXPECT_EQ(operation.numbers[0], c.numbers[0]);
    EXPECT_EQ(operation.numbers[1], c.numbers[1]);
    EXPECT_EQ(operation.bytes.size(), c.bytes_read);
  }
}

}  // namespace
}  // namespace vetrasc
