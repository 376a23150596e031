// Location expressions and location lists: trace texts of every operation,
// and the register location fields of the symbol records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "elf/elf_image.h"
#include "elf/reader.h"

namespace vetrasc {

struct WalkRun;
struct SymbolRecord;
class OutputFile;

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

struct LocationState {
  bool present = false;   // ".debug_loc" found (LocStart is set)
  ImageRange range;       // its bytes
  bool listsPresent = false;  // ".debug_loclists" found (DWARF 5)
  ImageRange lists;           // its bytes
};

// The second conversion step: records where ".debug_loc" lies and traces
// every list with "-d". Skipped by the run with "-l".
void GetDebugLocAll(WalkRun& run, OutputFile* sym_file);
// Decodes one operation at the cursor. Appends its trace text to `text`
// when given (the text is kept to 255 characters); the cursor ends after
// the operation's operands. An operation whose operands run past the
// cursor's end fails the cursor and leaves `operand` and `text` unchanged.
void DecodeOperation(WalkRun& run, std::string* text, LocationOperand& operand, DataCursor& cursor);
// Walks the list at `list_offset` (from the start of ".debug_loc") into the
// record's floc arrays from `index` on; returns the offset after the list
// (the section size when the list runs past the section's end). Without
// ".debug_loc", or with an offset past its end, nothing is read and one
// message per run says so. With "-l" only the record's name is emptied.
// In a unit of DWARF 5 the list is read from ".debug_loclists" instead (its
// DW_LLE entries give the same ranges and expressions).
size_t DecodeLocationList(WalkRun& run, OutputFile* file, uint32_t base, SymbolRecord& record,
                          size_t list_offset, int index);

}  // namespace vetrasc
