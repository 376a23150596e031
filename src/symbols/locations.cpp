// Location expressions and location lists. Nothing is evaluated: each
// operation is named for the trace, and the operations that place an object
// in or relative to a register leave their code and operands in the
// LocationOperand for the symbol records.
#include "symbols/locations.h"

#include "dwarf/forms.h"
#include "dwarf/units.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "dwarf/forms.h"
#include "dwarf/units.h"
#include "dwarf/walk_run.h"
#include "symbols/registers.h"
#include "symbols/symbol_record.h"

namespace vetrasc {

namespace {

// Longest trace text of one operation.
constexpr size_t kOperationTextLimit = 255;
// Hex bytes shown for a value operand at most (they fill the text anyway).
constexpr size_t kHexBytesShown = kOperationTextLimit / 2;

constexpr uint8_t kOpRegx = 0x90;
constexpr uint32_t kSuperHRegxFirstShifted = 67;
constexpr uint32_t kSuperHRegxShift = 35;

// Operations without operands that are traced by name.
const char* NamedOperationWithoutOperands(uint8_t code) {
  switch (code) {
    case 0x06: return "deref";
    case 0x12: return "dup";
    case 0x13: return "drop";
    case 0x14: return "over";
    case 0x16: return "swap";
    case 0x17: return "rot";
    case 0x18: return "xderef";
    case 0x19: return "abs";
    case 0x1A: return "and";
    case 0x1B: return "div";
    case 0x1C: return "minus";
    case 0x1D: return "mod";
    case 0x1E: return "mul";
    case 0x1F: return "neg";
    case 0x20: return "not";
    case 0x21: return "or";
    case 0x22: return "plus";
    case 0x24: return "shl";
    case 0x25: return "shr";
    case 0x26: return "shra";
    case 0x27: return "xor";
    case 0x29: return "eq";
    case 0x2A: return "ge";
    case 0x2B: return "gt";
    case 0x2C: return "le";
    case 0x2D: return "lt";
    case 0x2E: return "ne";
    case 0x96: return "nop";
    case 0xE0: return "lo_user";
    case 0xFF: return "hi_user";
    default: return nullptr;
  }
}

// Decodes the operands of one operation and builds its trace text. Reads go
// through the cursor; when one fails (the operation runs past the data) the
// LocationOperand is left as it was and no text is produced.
class OperationDecoder {
 public:
  OperationDecoder(WalkRun& run, std::string* text, LocationOperand& operand, DataCursor& cursor)
      : run_(run), text_(text), operand_(operand), cursor_(cursor) {}

  void Decode() {
    uint8_t c = cursor_.U8();
    if (cursor_.Failed()) return;
    // The operations DWARF 5 took over from the GNU extensions are read as
    // those extensions, which DWARF 4 producers write for them.
    switch (c) {
      case 0xA3: c = 0xF3; break;  // DW_OP_entry_value
      case 0xA4: c = 0xF4; break;  // DW_OP_const_type
      case 0xA5: c = 0xF5; break;  // DW_OP_regval_type
      case 0xA6: c = 0xF6; break;  // DW_OP_deref_type
      case 0xA8: c = 0xF7; break;  // DW_OP_convert
      case 0xA9: c = 0xF9; break;  // DW_OP_reinterpret
      default: break;
    }
    const uint32_t address_size = run_.elf.directory.AddressSize;
    const uint32_t processor = run_.elf.Processor();
    if (c >= 0x30 && c <= 0x4F) return Text("DW_OP_lit%d(0x%X)       ", c - 0x30, c);
    if (c >= 0x50 && c <= 0x6F) {
      SetRegisterOperand(c, 0, 0);
      return TextWithRegister([&] { return PlainRegisterText(processor, name_, c); }, "DW_OP_regn(0x%X)        ", c);
    }
    if (c >= 0x70 && c <= 0x8F) {
      int32_t offset = cursor_.SLEB128();
      if (!Ok()) return;
      SetRegisterOperand(c, offset, 0);
      return TextWithRegister([&] { return BasedRegisterText(processor, name_, c, offset); },
                              "DW_OP_bregn(0x%X)[%d]   ", c, offset);
    }
    if (const char* name = NamedOperationWithoutOperands(c)) return NamedText(name, c);
    switch (c) {
      case 0x03: return ValueOperand("DW_OP_addr(0x%X)[%s]    ", c, address_size, true);
      case 0x08: return ValueOperand("DW_OP_const1u(0x%X)[%s] ", c, 1, true);
      case 0x09: return ValueOperand("DW_OP_const1s(0x%X)[%s] ", c, 1, true);
      case 0x0A: return ValueOperand("DW_OP_const2u(0x%X)[%s] ", c, 2, true);
      case 0x0B: return ValueOperand("DW_OP_const2s(0x%X)[%s] ", c, 2, true);
      case 0x0C: return ValueOperand("DW_OP_const4u(0x%X)[%s] ", c, 4, true);
      case 0x0D: return ValueOperand("DW_OP_const4s(0x%X)[%s] ", c, 4, true);
      case 0x0E: return ValueOperand("DW_OP_const8u(0x%X)[%s] ", c, 8, false);
      case 0x0F: return ValueOperand("DW_OP_const8s(0x%X)[%s] ", c, 8, false);
      case 0x10: return NumberOperand("DW_OP_constu(0x%X)[0x%X]  ", c, cursor_.ULEB128());
      case 0x11: return NumberOperand("DW_OP_consts(0x%X)[0x%X]  ", c, static_cast<uint32_t>(cursor_.SLEB128()));
      case 0x15: return ValueOperand("DW_OP_pick(0x%X)[%s]    ", c, 1, true);
      case 0x23: return NumberOperand("DW_OP_plus_uconst(0x%X)[0x%X] ", c, cursor_.ULEB128());
      case 0x28: return ValueOperand("DW_OP_bra(0x%X)[%s]     ", c, 2, true);
      case 0x2F: return ValueOperand("DW_OP_skip(0x%X)[%s]    ", c, 2, true);
      case kOpRegx: {
        uint32_t reg = cursor_.ULEB128();
        if (!Ok()) return;
        if (processor == kProcessorSuperH && reg >= kSuperHRegxFirstShifted) reg -= kSuperHRegxShift;
        SetRegisterOperand(c, static_cast<int32_t>(reg), 0);
        return TextWithRegister([&] { return NumberedRegisterText(processor, name_, reg); },
                                "DW_OP_regx(0x%X)        ", c);
      }
      case 0x91: {
        int32_t offset = cursor_.SLEB128();
        if (!Ok()) return;
        SetRegisterOperand(c, offset, 0);
        return TextWithRegister([&] { return FrameBaseText(name_, offset); }, "DW_OP_fbreg(%d)       ", offset);
      }
      case 0x92: {
        uint32_t reg = cursor_.ULEB128();
        int32_t offset = cursor_.SLEB128();
        if (!Ok()) return;
        SetRegisterOperand(c, static_cast<int32_t>(reg), offset);
        return TextWithRegister(
            [&] { return NumberedBasedText(processor, name_, static_cast<int32_t>(reg), offset); },
            "DW_OP_bregx(0x%X)[%d][%d] ", c, static_cast<int>(reg), offset);
      }
      case 0x93: {
        uint32_t size = cursor_.ULEB128();
        if (!Ok()) return;
        SetRegisterOperand(c, static_cast<int32_t>(size), 0);
        return Text("DW_OP_piece(0x%X)[%d]   ", c, static_cast<int>(size));
      }
      case 0x94: return SizedDereference("DW_OP_deref_size(0x%X)[0x%X] ", c);
      case 0x95: return SizedDereference("DW_OP_xderef_size(0x%X)[0x%X] ", c);
      case 0x97: return Text("DW_OP_push_object_address(0x%X)", c);
      case 0x98: return Skipped("DW_OP_call2(0x%X)       ", c, 2);
      case 0x99: return Skipped("DW_OP_call4(0x%X)       ", c, 4);
      case 0x9A: return Skipped("DW_OP_call_ref(0x%X)    ", c, address_size);
      case 0x9B: return Text("DW_OP_form_tls_address(0x%X)", c);
      case 0x9C: return Text("DW_OP_call_frame_cfa(0x%X)", c);
      case 0x9D: {
        uint32_t size = cursor_.ULEB128();
        uint32_t offset = cursor_.ULEB128();
        if (!Ok()) return;
        return Text("DW_OP_bit_piece %d byte(%d)[%d] ", static_cast<int>(size), c, static_cast<int>(offset));
      }
      case 0x9E: {
        uint32_t length = cursor_.ULEB128();
        std::string_view bytes = cursor_.Bytes(length);
        if (!Ok()) return;
        return Text("DW_OP_implicit_value %d byte(0x%X)[%s] ", static_cast<int>(length), c, Hex(bytes).c_str());
      }
      case 0x9F: return Text("DW_OP_stack_value ");
      case 0xA0: return ImplicitPointer("DW_OP_implicit_pointer %d byte(0x%X)[%s] ", c, address_size);
      case 0xA1:    // DW_OP_addrx
      case 0xA2:    // DW_OP_constx
      case 0xFB:    // DW_OP_GNU_addr_index
      case 0xFC: {  // DW_OP_GNU_const_index
        // An address of .debug_addr: the operand DW_OP_addr would give.
        const uint32_t index = cursor_.ULEB128();
        if (!Ok()) return;
        uint32_t address = 0;
        ReadIndexedAddress(run_, index, address);
        PutLittleEndian(0, address, 4);
        return Text("DW_OP_addrx(0x%X)[%u] 0x%08X ", c, index, address);
      }
      case 0xF0: return Text("DW_OP_GNU_uninit ");
      case 0xF1: {
        std::string_view bytes = cursor_.Bytes(address_size);
        if (!Ok()) return;
        return Text("DW_OP_GNU_encoded_addr byte(0x%X)[%s] ", c, Hex(bytes).c_str());
      }
      case 0xF2: return ImplicitPointer("DW_OP_GNU_implicit_pointer %d byte(0x%X)[%s] ", c, address_size);
      case 0xF3: {
        uint32_t count = cursor_.ULEB128();
        cursor_.Skip(count);
        if (!Ok()) return;
        return Text("DW_OP_GNU_entry_value %d byte(0x%X) ", static_cast<int>(count), c);
      }
      case 0xF4: {
        uint32_t type = cursor_.ULEB128();
        uint8_t size = cursor_.U8();
        cursor_.Skip(size);
        if (!Ok()) return;
        return Text("DW_OP_GNU_const_type %d byte(%d)[%d] ", size, c, static_cast<int>(type));
      }
      case 0xF5: {
        uint32_t reg = cursor_.ULEB128();
        uint32_t type = cursor_.ULEB128();
        if (!Ok()) return;
        return Text("DW_OP_GNU_regval_type %d byte(%d)[%d] ", static_cast<int>(reg), c, static_cast<int>(type));
      }
      case 0xF6: return TypedNumber("DW_OP_GNU_deref_type %d byte(%d) ", c);
      case 0xF7: return TypedNumber("DW_OP_GNU_convert %d byte(%d) ", c);
      case 0xF9: return TypedNumber("DW_OP_GNU_reinterpret %d byte(%d) ", c);
      case 0xFA: return Skipped("DW_OP_GNU_parameter_ref(0x%X) ", c, 4);
      default:
        // Unknown codes take no operand bytes. (The text is split so that no
        // trigraph appears in the source.)
        return Text("DW_OP_?????" "?(0x%X)      ", c);
    }
  }

 private:
  bool Ok() const { return cursor_.Ok(); }
  bool Tracing() const { return text_ != nullptr; }

  void Append(const std::string& piece) {
    size_t used = std::min(text_->size(), kOperationTextLimit);
    text_->append(piece, 0, std::min(piece.size(), kOperationTextLimit - used));
  }

  void Text(const char* format, ...) VETRASC_PRINTF(2, 3) {
    if (!Tracing()) return;
    va_list args;
    va_start(args, format);
    char local[kOperationTextLimit + 1];
    std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    Append(local);
  }

  // The formatted text followed directly by the register name, when the
  // processor has one: `make_register_text` writes it into name_ and says
  // whether there is one. It is called only while tracing (making the text
  // costs as much as decoding the operation).
  template <typename MakeRegisterText, typename... Args>
  void TextWithRegister(MakeRegisterText make_register_text, const char* format, Args... args) {
    if (!Tracing()) return;
    const bool named = make_register_text();
    char local[kOperationTextLimit + 1];
    std::snprintf(local, sizeof local, format, args...);
    std::string piece = local;
    if (named) piece += name_;
    Append(piece);
  }

  // "DW_OP_" + name + "(0x%X)", padded with blanks to 24 characters.
  void NamedText(const char* name, uint8_t c) {
    if (!Tracing()) return;
    char local[64];
    std::snprintf(local, sizeof local, "DW_OP_%s(0x%X)", name, c);
    std::string piece = local;
    if (piece.size() < 24) piece.append(24 - piece.size(), ' ');
    Append(piece);
  }

  std::string Hex(std::string_view bytes) const {
    if (!Tracing()) return {};
    return FormatHexBytes(reinterpret_cast<const uint8_t*>(bytes.data()), std::min(bytes.size(), kHexBytesShown));
  }

  // Register-type operations write the three fields, least significant
  // byte first.
  void SetRegisterOperand(uint8_t code, int32_t op1, int32_t op2) {
    PutLittleEndian(0, code, 2);
    PutLittleEndian(2, static_cast<uint32_t>(op1), 4);
    PutLittleEndian(6, static_cast<uint32_t>(op2), 4);
  }

  void PutLittleEndian(int at, uint32_t value, int count) {
    for (int i = 0; i < count; ++i) operand_.bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }

  // A value written byte by byte over the start of the operand, least
  // significant byte first (`in_byte_order`), or in image order.
  void ValueOperand(const char* format, uint8_t c, uint32_t size, bool in_byte_order) {
    std::string_view bytes = cursor_.Bytes(size);
    if (!Ok()) return;
    const size_t stored = std::min<size_t>(bytes.size(), sizeof operand_.bytes);
    const bool reverse = in_byte_order && cursor_.BigEndian();
    for (size_t i = 0; i < stored; ++i)
      operand_.bytes[i] = static_cast<uint8_t>(reverse ? bytes[bytes.size() - 1 - i] : bytes[i]);
    Text(format, c, Hex(bytes).c_str());
  }

  // A LEB128 value stored as four bytes.
  void NumberOperand(const char* format, uint8_t c, uint32_t value) {
    if (!Ok()) return;
    PutLittleEndian(0, value, 4);
    Text(format, c, value);
  }

  // The size goes into the low 16 bits of op1; op1's upper half and op2 stay.
  void SizedDereference(const char* format, uint8_t c) {
    uint8_t size = cursor_.U8();
    if (!Ok()) return;
    PutLittleEndian(0, c, 2);
    PutLittleEndian(2, size, 2);
    Text(format, c, size);
  }

  void Skipped(const char* format, uint8_t c, uint32_t count) {
    cursor_.Skip(count);
    if (!Ok()) return;
    Text(format, c);
  }

  void ImplicitPointer(const char* format, uint8_t c, uint32_t address_size) {
    std::string_view bytes = cursor_.Bytes(address_size);
    int32_t offset = cursor_.SLEB128();
    if (!Ok()) return;
    Text(format, offset, c, Hex(bytes).c_str());
  }

  void TypedNumber(const char* format, uint8_t c) {
    uint32_t value = cursor_.ULEB128();
    if (!Ok()) return;
    Text(format, static_cast<int>(value), c);
  }

  WalkRun& run_;
  std::string* text_;
  LocationOperand& operand_;
  DataCursor& cursor_;
  std::string name_;  // register text of the operation
};

// An address-size field as the image holds it, kept to 32 bits: sizes 0
// and 1 give one byte (size 0 does not move), 2, 4 and 8 a number in the
// image byte order (its low 32 bits), any other size is passed over.
uint32_t ReadAddressField(DataCursor& cursor, uint32_t size) {
  switch (size) {
    case 0:
      if (cursor.AtEnd()) cursor.Fail(cursor.Position());
      return cursor.PeekU8();
    case 1: return cursor.U8();
    case 2:
    case 4:
    case 8: return static_cast<uint32_t>(cursor.Unsigned(size));
    default: cursor.Skip(size); return 0;
  }
}

// Size of a list entry's expression length: single bytes for some tool
// chains' output (input extensions "abs" and "out"), two bytes otherwise.
size_t ExpressionLengthSize(const WalkRun& run) {
  const uint32_t processor = run.elf.Processor();
  if (run.InputKind & kInputAbs) return (processor == kProcessorRx || run.elf.directory.DwarfVersion == 3) ? 2 : 1;
  if (run.InputKind & kInputOut) return (processor == kProcessorRx || processor == kProcessorArm) ? 2 : 1;
  return 2;
}

void ReportMissingLists(WalkRun& run, size_t list_offset) {
  if (!run.ReportOnce("debug_loc")) return;
  run.messages.PutMessage(FormatText("/.debug_loc location list [0x%zX] not found: register locations from "
                                     "location lists are left out!!\n",
                                     list_offset));
}

// DW_LLE entry kinds of .debug_loclists.
enum : uint8_t {
  DW_LLE_end_of_list = 0, DW_LLE_base_addressx = 1, DW_LLE_startx_endx = 2, DW_LLE_startx_length = 3,
  DW_LLE_offset_pair = 4, DW_LLE_default_location = 5, DW_LLE_base_address = 6, DW_LLE_start_end = 7,
  DW_LLE_start_length = 8,
};

const char* LleName(uint8_t kind) {
  static const char* const kNames[] = {"DW_LLE_end_of_list",  "DW_LLE_base_addressx",    "DW_LLE_startx_endx",
                                       "DW_LLE_startx_length", "DW_LLE_offset_pair",     "DW_LLE_default_location",
                                       "DW_LLE_base_address",  "DW_LLE_start_end",        "DW_LLE_start_length"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "DW_LLE_unknown";
}

void ReportMissingLists5(WalkRun& run, size_t list_offset) {
  if (!run.ReportOnce("debug_loclists")) return;
  run.messages.PutMessage(FormatText("/.debug_loclists location list [0x%zX] not found: register locations from "
                                     "location lists are left out!!\n",
                                     list_offset));
}

// A list of .debug_loclists (DWARF 5): each bounded entry gives the same
// fields an entry of .debug_loc gives, with its addresses made absolute.
// The default location (valid where no other entry is) has no range and is
// only traced.
size_t DecodeLocationList5(WalkRun& run, OutputFile* file, uint32_t base, SymbolRecord& record,
                           size_t list_offset, int index) {
  const LocationState& loc = run.locations;
  const size_t section_size = loc.lists.size();
  if (!loc.listsPresent || list_offset >= section_size) {
    ReportMissingLists5(run, list_offset);
    return list_offset;
  }
  Messages& messages = run.messages;
  const bool trace = run.Tracing();
  const uint32_t address_size = run.elf.directory.AddressSize;
  DataCursor cursor = run.elf.Cursor(loc.lists.begin + list_offset, loc.lists.end);
  auto offset_of = [&](size_t position) { return position - loc.lists.begin; };
  auto indexed = [&](uint32_t i) {
    uint32_t address = 0;
    ReadIndexedAddress(run, i, address);
    return address;
  };
  LocationOperand operand;
  operand.Clear();
  // Every entry reads at least its kind byte, so the loop ends at the
  // section end at the latest.
  for (;;) {
    const uint32_t entry_offset = static_cast<uint32_t>(offset_of(cursor.Position()));
    const uint8_t kind = cursor.U8();
    if (cursor.Failed()) return section_size;
    uint32_t begin = 0, end = 0;
    bool bounded = true;
    switch (kind) {
      case DW_LLE_end_of_list:
        if (trace) messages.TracePrintf(file, "/[0x%04X] %s\n", entry_offset, LleName(kind));
        return offset_of(cursor.Position());
      case DW_LLE_base_addressx:
      case DW_LLE_base_address:
        base = kind == DW_LLE_base_address ? ReadAddressField(cursor, address_size) : indexed(cursor.ULEB128());
        if (cursor.Failed()) return section_size;
        if (trace) messages.TracePrintf(file, "/[0x%04X] %s[0x%08X]\n", entry_offset, LleName(kind), base);
        continue;
      case DW_LLE_startx_endx: {
        const uint32_t first = cursor.ULEB128();
        const uint32_t last = cursor.ULEB128();
        if (cursor.Failed()) return section_size;
        begin = indexed(first);
        end = indexed(last);
        break;
      }
      case DW_LLE_startx_length: {
        const uint32_t first = cursor.ULEB128();
        const uint32_t length = cursor.ULEB128();
        begin = indexed(first);
        end = begin + length;
        break;
      }
      case DW_LLE_offset_pair:
        begin = base + cursor.ULEB128();
        end = base + cursor.ULEB128();
        break;
      case DW_LLE_default_location:
        bounded = false;
        break;
      case DW_LLE_start_end:
        begin = ReadAddressField(cursor, address_size);
        end = ReadAddressField(cursor, address_size);
        break;
      case DW_LLE_start_length:
        begin = ReadAddressField(cursor, address_size);
        end = begin + cursor.ULEB128();
        break;
      default:
        // Its size is unknown: the list cannot be read further.
        if (trace) messages.TracePrintf(file, "/[0x%04X] %s(0x%02X)\n", entry_offset, LleName(kind), kind);
        return section_size;
    }
    const uint32_t length = cursor.ULEB128();
    if (cursor.Failed() || length > cursor.Remaining()) return section_size;
    DataCursor expression = run.elf.Cursor(cursor.Position(), cursor.Position() + length);
    cursor.Skip(length);
    if (bounded && end - begin > section_size + 0x100000u) {
      // A range wider than any function: the list is damaged.
      return section_size;
    }
    for (int s = 0; !expression.AtEnd(); ++s) {
      std::string text;
      DecodeOperation(run, trace ? &text : nullptr, operand, expression);
      if (expression.Failed()) break;
      if (trace) {
        text += "\n";
        if (!bounded)
          messages.TracePrintf(file, "/[0x%04X] %s %s", entry_offset, LleName(kind), text.c_str());
        else if (s == 0)
          messages.TracePrintf(file, "/[0x%04X] beginning[0x%08X] ending[0x%08X] %s", entry_offset, begin, end,
                               text.c_str());
        else
          messages.TracePrintf(file, "/[------] beginning[----------] ending[----------] %s", text.c_str());
      }
      if (bounded && index >= 0 && index < kLocationSlots) {
        record.floc_seq[index] = s;
        record.floc_start[index] = begin;
        record.floc_end[index] = end;
        record.floc_code[index] = operand.Code();
        record.floc_op1[index] = operand.Op1();
        record.floc_op2[index] = operand.Op2();
        ++index;
      }
    }
  }
}

}  // namespace

void DecodeOperation(WalkRun& run, std::string* text, LocationOperand& operand, DataCursor& cursor) {
  OperationDecoder(run, text, operand, cursor).Decode();
}

size_t DecodeLocationList(WalkRun& run, OutputFile* file, uint32_t base, SymbolRecord& record,
                          size_t list_offset, int index) {
  if (run.options.NoLocals) {
    record.name[0] = '\0';
    return list_offset;
  }
  if (run.units.current->version >= 5) return DecodeLocationList5(run, file, base, record, list_offset, index);
  const LocationState& loc = run.locations;
  const size_t section_size = loc.range.size();
  if (!loc.present || list_offset >= section_size) {
    ReportMissingLists(run, list_offset);
    return list_offset;
  }
  Messages& messages = run.messages;
  const bool trace = run.Tracing();
  const uint32_t address_size = run.elf.directory.AddressSize;
  const size_t length_size = ExpressionLengthSize(run);
  DataCursor cursor = run.elf.Cursor(loc.range.begin + list_offset, loc.range.end);
  auto offset_of = [&](size_t position) { return position - loc.range.begin; };

  LocationOperand operand;
  operand.Clear();
  for (;;) {
    const uint32_t entry_offset = static_cast<uint32_t>(offset_of(cursor.Position()));
    uint32_t begin = ReadAddressField(cursor, address_size);
    uint32_t end = ReadAddressField(cursor, address_size);
    if (cursor.Failed()) return section_size;  // the list runs past the section: it ends there
    if (begin == 0 && end == 0) return offset_of(cursor.Position());
    if (begin == 0xFFFFFFFFu) {  // base-address selection: traced, the base stays
      if (trace)
        messages.TracePrintf(file, "/[0x%04X] beginning[0x%08X] ending[0x%08X]\n", entry_offset, begin, end);
      continue;
    }
    begin += base;
    end += base;
    uint32_t remaining = static_cast<uint32_t>(cursor.Unsigned(length_size));
    if (cursor.Failed()) return section_size;
    // A range wider than the whole section means the list is damaged.
    if (end - begin > section_size) return offset_of(cursor.Position()) + section_size;

    for (int s = 0; remaining > 0; ++s) {
      const size_t before = cursor.Position();
      std::string text;
      DecodeOperation(run, trace ? &text : nullptr, operand, cursor);
      if (cursor.Failed()) return section_size;
      const size_t used = cursor.Position() - before;
      remaining = used >= remaining ? 0 : remaining - static_cast<uint32_t>(used);
      if (trace) {
        text += "\n";
        if (s == 0)
          messages.TracePrintf(file, "/[0x%04X] beginning[0x%08X] ending[0x%08X] %s", entry_offset, begin, end,
                               text.c_str());
        else
          messages.TracePrintf(file, "/[------] beginning[----------] ending[----------] %s", text.c_str());
      }
      if (index >= 0 && index < kLocationSlots) {
        record.floc_seq[index] = s;
        record.floc_start[index] = begin;
        record.floc_end[index] = end;
        record.floc_code[index] = operand.Code();
        record.floc_op1[index] = operand.Op1();
        record.floc_op2[index] = operand.Op2();
        ++index;
      }
    }
  }
}

void GetDebugLocAll(WalkRun& run, OutputFile* sym_file) {
  LocationState& loc = run.locations;
  loc = LocationState{};
  ImageRange lists;
  if (run.elf.SectionRange(run.elf.directory.LocListsIndex, lists)) {
    loc.listsPresent = true;
    loc.lists = lists;
  }
  ImageRange range;
  if (!run.elf.SectionRange(run.elf.directory.LocIndex, range)) return;
  loc.present = true;
  loc.range = range;
  // The walk over the lists below only traces them.
  if (run.options.NoLocals || !run.Tracing()) return;
  SymbolRecord scratch;
  size_t offset = 0;
  for (int n = 0; offset < range.size(); ++n) {
    run.messages.TracePrintf(sym_file, "/.debug_loc Section[%d]\n", n);
    scratch.Clear();
    size_t next = DecodeLocationList(run, sym_file, 0, scratch, offset, 0);
    if (next <= offset) break;  // an entry that reads nothing (address size 0) would repeat forever
    offset = next;
  }
}

}  // namespace vetrasc
