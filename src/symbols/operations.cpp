// Location operations. Nothing is evaluated: each operation is read by the
// operand kind of its code (the table below), what it means for a symbol
// record is left in the LocationOperand (the operations that place an object
// in or relative to a register, and the values of constants and addresses),
// and the trace names it.
#include "symbols/operations.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "dwarf/forms.h"
#include "dwarf/walk_run.h"
#include "elf/elf_image.h"
#include "symbols/registers.h"

namespace vetrasc {

namespace {

// Longest trace text of one operation.
constexpr size_t kOperationTextLimit = 255;
// Hex bytes shown for a value operand at most (they fill the text anyway).
constexpr size_t kHexBytesShown = kOperationTextLimit / 2;

constexpr uint32_t kSuperHRegxFirstShifted = 67;
constexpr uint32_t kSuperHRegxShift = 35;

// What an operation leaves in the LocationOperand.
enum class Effect : uint8_t {
  kNothing,
  kRegister,          // code, op1 and op2: the code and the two numbers
  kRegisterNumber,    // code and op1: the code and the processor's number of the register
  kValue,             // the constant's bytes over the start, least significant first
  kImageValue,        // the constant's bytes over the start, as the image holds them
  kNumber,            // the first number as four bytes
  kSizedDereference,  // the code, then the size in the low half of op1
  kIndexedAddress,    // the address of ".debug_addr" at the index, as four bytes
};

// The arguments of an operation's trace format, in their order: c the code,
// n0 and n1 the numbers, bytes the bytes in hex.
enum class TextArgs : uint8_t {
  kFormatOnly,         // none
  kCode,               // c
  kCodePadded,         // c, the text padded with blanks to 24 characters
  kCodeBytes,          // c, bytes
  kCodeNumber,         // c, n0
  kCodeNumbers,        // c, n0, n1
  kNumber,             // n0
  kNumberCode,         // n0, c
  kNumberCodeNumber,   // n0, c, n1
  kNumberCodeBytes,    // n0, c, bytes
  kSecondCodeFirst,    // n1, c, n0
  kLiteral,            // the literal's value, c
  kCodeIndexAddress,   // c, n0, the address found at that index
};

// The register text that follows an operation's formatted text.
enum class RegisterName : uint8_t { kNone, kPlain, kBased, kNumbered, kFrameBase, kNumberedBased };

// What is done with an operation: the operands read (decode), what it
// leaves in the operand (act), and its trace text (trace).
struct OperationInfo {
  OperandKind operands;
  Effect effect;
  TextArgs args;
  RegisterName reg;
  const char* format;
};

using K = OperandKind;
using E = Effect;
using T = TextArgs;
using R = RegisterName;

// A code's operation; in the table below, `code` is the code it is read as.
struct OperationRow {
  uint8_t code;
  OperationInfo info;
};

// An operation without operands that is traced by its name alone.
constexpr OperationInfo Named(const char* format) {
  return {K::kNone, E::kNothing, T::kCodePadded, R::kNone, format};
}

// Unknown codes take no operand bytes. (The text is split so that no
// trigraph appears in the source.)
constexpr OperationInfo kUnknownOperation = {K::kNone, E::kNothing, T::kCode, R::kNone,
                                             "DW_OP_?????" "?(0x%X)      "};

// Every code with operands or a name of its own (DW_OP_lit*, DW_OP_reg* and
// DW_OP_breg* are added by BuildOperationTable): operands, effect, trace
// arguments, register text, trace format.
constexpr OperationRow kOperationRows[] = {
    {0x03, {K::kAddress, E::kValue, T::kCodeBytes, R::kNone, "DW_OP_addr(0x%X)[%s]    "}},
    {0x06, Named("DW_OP_deref(0x%X)")},
    {0x08, {K::kU8, E::kValue, T::kCodeBytes, R::kNone, "DW_OP_const1u(0x%X)[%s] "}},
    {0x09, {K::kS8, E::kValue, T::kCodeBytes, R::kNone, "DW_OP_const1s(0x%X)[%s] "}},
    {0x0A, {K::kU16, E::kValue, T::kCodeBytes, R::kNone, "DW_OP_const2u(0x%X)[%s] "}},
    {0x0B, {K::kS16, E::kValue, T::kCodeBytes, R::kNone, "DW_OP_const2s(0x%X)[%s] "}},
    {0x0C, {K::kU32, E::kValue, T::kCodeBytes, R::kNone, "DW_OP_const4u(0x%X)[%s] "}},
    {0x0D, {K::kS32, E::kValue, T::kCodeBytes, R::kNone, "DW_OP_const4s(0x%X)[%s] "}},
    {0x0E, {K::kU64, E::kImageValue, T::kCodeBytes, R::kNone, "DW_OP_const8u(0x%X)[%s] "}},
    {0x0F, {K::kS64, E::kImageValue, T::kCodeBytes, R::kNone, "DW_OP_const8s(0x%X)[%s] "}},
    {0x10, {K::kUleb, E::kNumber, T::kCodeNumber, R::kNone, "DW_OP_constu(0x%X)[0x%X]  "}},
    {0x11, {K::kSleb, E::kNumber, T::kCodeNumber, R::kNone, "DW_OP_consts(0x%X)[0x%X]  "}},
    {0x12, Named("DW_OP_dup(0x%X)")},
    {0x13, Named("DW_OP_drop(0x%X)")},
    {0x14, Named("DW_OP_over(0x%X)")},
    {0x15, {K::kU8, E::kValue, T::kCodeBytes, R::kNone, "DW_OP_pick(0x%X)[%s]    "}},
    {0x16, Named("DW_OP_swap(0x%X)")},
    {0x17, Named("DW_OP_rot(0x%X)")},
    {0x18, Named("DW_OP_xderef(0x%X)")},
    {0x19, Named("DW_OP_abs(0x%X)")},
    {0x1A, Named("DW_OP_and(0x%X)")},
    {0x1B, Named("DW_OP_div(0x%X)")},
    {0x1C, Named("DW_OP_minus(0x%X)")},
    {0x1D, Named("DW_OP_mod(0x%X)")},
    {0x1E, Named("DW_OP_mul(0x%X)")},
    {0x1F, Named("DW_OP_neg(0x%X)")},
    {0x20, Named("DW_OP_not(0x%X)")},
    {0x21, Named("DW_OP_or(0x%X)")},
    {0x22, Named("DW_OP_plus(0x%X)")},
    {0x23, {K::kUleb, E::kNumber, T::kCodeNumber, R::kNone, "DW_OP_plus_uconst(0x%X)[0x%X] "}},
    {0x24, Named("DW_OP_shl(0x%X)")},
    {0x25, Named("DW_OP_shr(0x%X)")},
    {0x26, Named("DW_OP_shra(0x%X)")},
    {0x27, Named("DW_OP_xor(0x%X)")},
    {0x28, {K::kS16, E::kValue, T::kCodeBytes, R::kNone, "DW_OP_bra(0x%X)[%s]     "}},
    {0x29, Named("DW_OP_eq(0x%X)")},
    {0x2A, Named("DW_OP_ge(0x%X)")},
    {0x2B, Named("DW_OP_gt(0x%X)")},
    {0x2C, Named("DW_OP_le(0x%X)")},
    {0x2D, Named("DW_OP_lt(0x%X)")},
    {0x2E, Named("DW_OP_ne(0x%X)")},
    {0x2F, {K::kS16, E::kValue, T::kCodeBytes, R::kNone, "DW_OP_skip(0x%X)[%s]    "}},
    {0x90, {K::kUleb, E::kRegisterNumber, T::kCode, R::kNumbered, "DW_OP_regx(0x%X)        "}},
    {0x91, {K::kSleb, E::kRegister, T::kNumber, R::kFrameBase, "DW_OP_fbreg(%d)       "}},
    {0x92, {K::kUlebSleb, E::kRegister, T::kCodeNumbers, R::kNumberedBased, "DW_OP_bregx(0x%X)[%d][%d] "}},
    {0x93, {K::kUleb, E::kRegister, T::kCodeNumber, R::kNone, "DW_OP_piece(0x%X)[%d]   "}},
    {0x94, {K::kU8, E::kSizedDereference, T::kCodeNumber, R::kNone, "DW_OP_deref_size(0x%X)[0x%X] "}},
    {0x95, {K::kU8, E::kSizedDereference, T::kCodeNumber, R::kNone, "DW_OP_xderef_size(0x%X)[0x%X] "}},
    {0x96, Named("DW_OP_nop(0x%X)")},
    {0x97, {K::kNone, E::kNothing, T::kCode, R::kNone, "DW_OP_push_object_address(0x%X)"}},
    {0x98, {K::kU16, E::kNothing, T::kCode, R::kNone, "DW_OP_call2(0x%X)       "}},
    {0x99, {K::kU32, E::kNothing, T::kCode, R::kNone, "DW_OP_call4(0x%X)       "}},
    {0x9A, {K::kAddress, E::kNothing, T::kCode, R::kNone, "DW_OP_call_ref(0x%X)    "}},
    {0x9B, {K::kNone, E::kNothing, T::kCode, R::kNone, "DW_OP_form_tls_address(0x%X)"}},
    {0x9C, {K::kNone, E::kNothing, T::kCode, R::kNone, "DW_OP_call_frame_cfa(0x%X)"}},
    {0x9D, {K::kUlebUleb, E::kNothing, T::kNumberCodeNumber, R::kNone, "DW_OP_bit_piece %d byte(%d)[%d] "}},
    {0x9E, {K::kBlock, E::kNothing, T::kNumberCodeBytes, R::kNone, "DW_OP_implicit_value %d byte(0x%X)[%s] "}},
    {0x9F, {K::kNone, E::kNothing, T::kFormatOnly, R::kNone, "DW_OP_stack_value "}},
    {0xA0, {K::kAddressSleb, E::kNothing, T::kNumberCodeBytes, R::kNone,
            "DW_OP_implicit_pointer %d byte(0x%X)[%s] "}},
    // DW_OP_addrx and DW_OP_constx (and DW_OP_GNU_addr_index and
    // DW_OP_GNU_const_index below): an address of ".debug_addr", the operand
    // DW_OP_addr would give.
    {0xA1, {K::kUleb, E::kIndexedAddress, T::kCodeIndexAddress, R::kNone, "DW_OP_addrx(0x%X)[%u] 0x%08X "}},
    {0xA2, {K::kUleb, E::kIndexedAddress, T::kCodeIndexAddress, R::kNone, "DW_OP_addrx(0x%X)[%u] 0x%08X "}},
    {0xE0, Named("DW_OP_lo_user(0x%X)")},
    {0xF0, {K::kNone, E::kNothing, T::kFormatOnly, R::kNone, "DW_OP_GNU_uninit "}},
    {0xF1, {K::kAddress, E::kNothing, T::kCodeBytes, R::kNone, "DW_OP_GNU_encoded_addr byte(0x%X)[%s] "}},
    {0xF2, {K::kAddressSleb, E::kNothing, T::kNumberCodeBytes, R::kNone,
            "DW_OP_GNU_implicit_pointer %d byte(0x%X)[%s] "}},
    {0xF3, {K::kBlock, E::kNothing, T::kNumberCode, R::kNone, "DW_OP_GNU_entry_value %d byte(0x%X) "}},
    {0xF4, {K::kUlebBlock1, E::kNothing, T::kSecondCodeFirst, R::kNone, "DW_OP_GNU_const_type %d byte(%d)[%d] "}},
    {0xF5, {K::kUlebUleb, E::kNothing, T::kNumberCodeNumber, R::kNone, "DW_OP_GNU_regval_type %d byte(%d)[%d] "}},
    {0xF6, {K::kUleb, E::kNothing, T::kNumberCode, R::kNone, "DW_OP_GNU_deref_type %d byte(%d) "}},
    {0xF7, {K::kUleb, E::kNothing, T::kNumberCode, R::kNone, "DW_OP_GNU_convert %d byte(%d) "}},
    {0xF9, {K::kUleb, E::kNothing, T::kNumberCode, R::kNone, "DW_OP_GNU_reinterpret %d byte(%d) "}},
    {0xFA, {K::kU32, E::kNothing, T::kCode, R::kNone, "DW_OP_GNU_parameter_ref(0x%X) "}},
    {0xFB, {K::kUleb, E::kIndexedAddress, T::kCodeIndexAddress, R::kNone, "DW_OP_addrx(0x%X)[%u] 0x%08X "}},
    {0xFC, {K::kUleb, E::kIndexedAddress, T::kCodeIndexAddress, R::kNone, "DW_OP_addrx(0x%X)[%u] 0x%08X "}},
    {0xFF, Named("DW_OP_hi_user(0x%X)")},
};

constexpr std::array<OperationRow, 256> BuildOperationTable() {
  std::array<OperationRow, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = {static_cast<uint8_t>(c), kUnknownOperation};
  for (int c = 0x30; c <= 0x4F; ++c)  // DW_OP_lit0..31
    table[c].info = {K::kNone, E::kNothing, T::kLiteral, R::kNone, "DW_OP_lit%d(0x%X)       "};
  for (int c = 0x50; c <= 0x6F; ++c)  // DW_OP_reg0..31
    table[c].info = {K::kNone, E::kRegister, T::kCode, R::kPlain, "DW_OP_regn(0x%X)        "};
  for (int c = 0x70; c <= 0x8F; ++c)  // DW_OP_breg0..31
    table[c].info = {K::kSleb, E::kRegister, T::kCodeNumber, R::kBased, "DW_OP_bregn(0x%X)[%d]   "};
  for (const OperationRow& row : kOperationRows) table[row.code] = row;
  // The operations DWARF 5 took over from the GNU extensions are read as
  // those extensions, which DWARF 4 producers write for them.
  table[0xA3] = table[0xF3];  // DW_OP_entry_value
  table[0xA4] = table[0xF4];  // DW_OP_const_type
  table[0xA5] = table[0xF5];  // DW_OP_regval_type
  table[0xA6] = table[0xF6];  // DW_OP_deref_type
  table[0xA8] = table[0xF7];  // DW_OP_convert
  table[0xA9] = table[0xF9];  // DW_OP_reinterpret
  return table;
}

constexpr std::array<OperationRow, 256> kOperations = BuildOperationTable();

// ---- decode ----

// A constant of `size` bytes: its bytes, and its low 32 bits as a number
// (sign-extended when `is_signed` and shorter).
uint32_t ReadFixed(DataCursor& cursor, size_t size, bool is_signed, Operation& operation) {
  operation.bytes = cursor.Bytes(size);
  const std::string_view bytes = operation.bytes;
  uint32_t value = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t at = operation.bigEndian ? i : bytes.size() - 1 - i;
    value = value << 8 | static_cast<uint8_t>(bytes[at]);
  }
  if (is_signed && size < 4 && size == bytes.size()) {
    const unsigned unused = 32 - 8 * static_cast<unsigned>(size);
    value = static_cast<uint32_t>(static_cast<int32_t>(value << unused) >> unused);
  }
  return value;
}

// Reads the operands of `kind` in their order; a failed read fails the
// cursor, which the reads after it find at its end.
void ReadOperands(DataCursor& cursor, OperandKind kind, uint32_t address_size, Operation& operation) {
  uint32_t* const numbers = operation.numbers;
  switch (kind) {
    case K::kNone: return;
    case K::kU8: numbers[0] = ReadFixed(cursor, 1, false, operation); return;
    case K::kS8: numbers[0] = ReadFixed(cursor, 1, true, operation); return;
    case K::kU16: numbers[0] = ReadFixed(cursor, 2, false, operation); return;
    case K::kS16: numbers[0] = ReadFixed(cursor, 2, true, operation); return;
    case K::kU32:
    case K::kS32: numbers[0] = ReadFixed(cursor, 4, false, operation); return;
    case K::kU64:
    case K::kS64: numbers[0] = ReadFixed(cursor, 8, false, operation); return;
    case K::kAddress: operation.bytes = cursor.Bytes(address_size); return;
    case K::kUleb: numbers[0] = cursor.ULEB128(); return;
    case K::kSleb: numbers[0] = static_cast<uint32_t>(cursor.SLEB128()); return;
    case K::kUlebSleb:
      numbers[0] = cursor.ULEB128();
      numbers[1] = static_cast<uint32_t>(cursor.SLEB128());
      return;
    case K::kUlebUleb:
      numbers[0] = cursor.ULEB128();
      numbers[1] = cursor.ULEB128();
      return;
    case K::kAddressSleb:
      operation.bytes = cursor.Bytes(address_size);
      numbers[0] = static_cast<uint32_t>(cursor.SLEB128());
      return;
    case K::kBlock:
      numbers[0] = cursor.ULEB128();
      operation.bytes = cursor.Bytes(numbers[0]);
      return;
    case K::kUlebBlock1:
      numbers[0] = cursor.ULEB128();
      numbers[1] = cursor.U8();
      operation.bytes = cursor.Bytes(numbers[1]);
      return;
  }
}

// Reads the operation at the cursor; its row of the table, or null when its
// operands run past the cursor's end.
inline const OperationInfo* ReadOperationAt(DataCursor& cursor, uint32_t address_size, Operation& operation) {
  const uint8_t code = cursor.U8();
  if (cursor.Failed()) return nullptr;
  const OperationRow& row = kOperations[code];
  operation.code = row.code;
  operation.bigEndian = cursor.BigEndian();
  ReadOperands(cursor, row.info.operands, address_size, operation);
  return cursor.Ok() ? &row.info : nullptr;
}

// ---- act ----

void PutLittleEndian(LocationOperand& operand, int at, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) operand.bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Register-type operations write the three fields, least significant byte
// first.
void SetRegisterOperand(LocationOperand& operand, uint8_t code, uint32_t op1, uint32_t op2) {
  PutLittleEndian(operand, 0, code, 2);
  PutLittleEndian(operand, 2, op1, 4);
  PutLittleEndian(operand, 6, op2, 4);
}

// A value written byte by byte over the start of the operand, in the
// image's order or reversed.
void SetValue(LocationOperand& operand, std::string_view bytes, bool reverse) {
  const size_t stored = std::min<size_t>(bytes.size(), sizeof operand.bytes);
  for (size_t i = 0; i < stored; ++i)
    operand.bytes[i] = static_cast<uint8_t>(reverse ? bytes[bytes.size() - 1 - i] : bytes[i]);
}

// The number of the register of DW_OP_regx as the processor's register
// texts count: SuperH numbers from 67 on are lowered by 35.
uint32_t RegxNumber(uint32_t processor, uint32_t number) {
  if (processor == kProcessorSuperH && number >= kSuperHRegxFirstShifted) return number - kSuperHRegxShift;
  return number;
}

uint32_t IndexedAddress(WalkRun& run, uint32_t index) {
  uint32_t address = 0;
  ReadIndexedAddress(run, index, address);
  return address;
}

// What the operation leaves in the operand for the symbol records.
void ActOnOperation(WalkRun& run, Effect effect, const Operation& operation, LocationOperand& operand) {
  const uint32_t* const numbers = operation.numbers;
  switch (effect) {
    case E::kNothing: return;
    case E::kRegister: return SetRegisterOperand(operand, operation.code, numbers[0], numbers[1]);
    case E::kRegisterNumber:
      return SetRegisterOperand(operand, operation.code, RegxNumber(run.elf.Processor(), numbers[0]), 0);
    case E::kValue: return SetValue(operand, operation.bytes, operation.bigEndian);
    case E::kImageValue: return SetValue(operand, operation.bytes, false);
    case E::kNumber: return PutLittleEndian(operand, 0, numbers[0], 4);
    case E::kSizedDereference:
      // op1's upper half and op2 stay.
      PutLittleEndian(operand, 0, operation.code, 2);
      return PutLittleEndian(operand, 2, numbers[0], 2);
    case E::kIndexedAddress: return PutLittleEndian(operand, 0, IndexedAddress(run, numbers[0]), 4);
  }
}

// ---- trace ----

std::string Hex(std::string_view bytes) {
  return FormatHexBytes(reinterpret_cast<const uint8_t*>(bytes.data()), std::min(bytes.size(), kHexBytesShown));
}

// The operation's format filled in (`operand` holds what the operation
// left, the address found for an index).
std::string FormattedText(const OperationInfo& info, const Operation& operation, const LocationOperand& operand) {
  const char* const f = info.format;
  const uint32_t c = operation.code, n0 = operation.numbers[0], n1 = operation.numbers[1];
  char local[kOperationTextLimit + 1];
  switch (info.args) {
    case T::kFormatOnly: return f;
    case T::kCode:
    case T::kCodePadded: std::snprintf(local, sizeof local, f, c); break;
    case T::kCodeBytes: std::snprintf(local, sizeof local, f, c, Hex(operation.bytes).c_str()); break;
    case T::kCodeNumber: std::snprintf(local, sizeof local, f, c, n0); break;
    case T::kCodeNumbers: std::snprintf(local, sizeof local, f, c, n0, n1); break;
    case T::kNumber: std::snprintf(local, sizeof local, f, n0); break;
    case T::kNumberCode: std::snprintf(local, sizeof local, f, n0, c); break;
    case T::kNumberCodeNumber: std::snprintf(local, sizeof local, f, n0, c, n1); break;
    case T::kNumberCodeBytes: std::snprintf(local, sizeof local, f, n0, c, Hex(operation.bytes).c_str()); break;
    case T::kSecondCodeFirst: std::snprintf(local, sizeof local, f, n1, c, n0); break;
    case T::kLiteral: std::snprintf(local, sizeof local, f, c - 0x30, c); break;
    case T::kCodeIndexAddress: std::snprintf(local, sizeof local, f, c, n0, operand.First32()); break;
  }
  std::string text = local;
  if (info.args == T::kCodePadded && text.size() < 24) text.append(24 - text.size(), ' ');
  return text;
}

// The register text that follows, when the processor has one.
std::string RegisterSuffix(uint32_t processor, RegisterName reg, const Operation& operation) {
  const int32_t n0 = static_cast<int32_t>(operation.numbers[0]), n1 = static_cast<int32_t>(operation.numbers[1]);
  std::string name;
  bool named = false;
  switch (reg) {
    case R::kNone: return name;
    case R::kPlain: named = PlainRegisterText(processor, name, operation.code); break;
    case R::kBased: named = BasedRegisterText(processor, name, operation.code, n0); break;
    case R::kNumbered:
      named = NumberedRegisterText(processor, name, RegxNumber(processor, operation.numbers[0]));
      break;
    case R::kFrameBase: named = FrameBaseText(name, n0); break;
    case R::kNumberedBased: named = NumberedBasedText(processor, name, n0, n1); break;
  }
  return named ? name : std::string();
}

// Appends the operation's text, keeping `text` to kOperationTextLimit
// characters.
void TraceOperation(uint32_t processor, const OperationInfo& info, const Operation& operation,
                    const LocationOperand& operand, std::string& text) {
  std::string piece = FormattedText(info, operation, operand);
  piece += RegisterSuffix(processor, info.reg, operation);
  const size_t used = std::min(text.size(), kOperationTextLimit);
  text.append(piece, 0, std::min(piece.size(), kOperationTextLimit - used));
}

}  // namespace

OperandKind OperandKindOf(uint8_t code) { return kOperations[code].info.operands; }

bool ReadOperation(DataCursor& cursor, uint32_t address_size, Operation& operation) {
  return ReadOperationAt(cursor, address_size, operation) != nullptr;
}

void DecodeOperation(WalkRun& run, std::string* text, LocationOperand& operand, DataCursor& cursor) {
  Operation operation;
  const OperationInfo* info = ReadOperationAt(cursor, run.elf.directory.AddressSize, operation);
  if (info == nullptr) return;
  ActOnOperation(run, info->effect, operation, operand);
  if (text != nullptr) TraceOperation(run.elf.Processor(), *info, operation, operand, *text);
}

}  // namespace vetrasc
