// The line-number programs of ".debug_line", written as the intermediate
// line file (LXX): one bracket per unit, holding the marker of the unit's
// primary source file and its rows (see line_rows.h).
//
// The reader trusts nothing: a unit whose header does not fit its section,
// whose line_range is 0, whose version is above 5 or which uses the 64-bit
// format is skipped with a message; an opcode that runs past the unit end
// ends that unit's program with a message. The next unit is always read
// where the unit length says it starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "elf/elf_image.h"
#include "elf/reader.h"

namespace vetrasc {

struct LineRun;
class OutputFile;

// The header fields of one unit that the program needs. Positions are image
// offsets.
struct LineUnitHeader {
  size_t unitStart = 0;
  size_t unitEnd = 0;
  size_t programStart = 0;
  size_t tableStart = 0;  // include_directories; no tables when >= programStart
  uint32_t unitLength = 0;
  uint32_t version = 0;
  uint32_t headerLength = 0;
  uint8_t minInstLength = 0;
  uint8_t maxOpsPerInst = 1;  // version 4 only
  uint8_t defaultIsStmt = 0;
  int8_t lineBase = 0;
  uint8_t lineRange = 0;
  uint8_t opcodeBase = 0;
  // Operand counts of the standard opcodes 1 .. opcodeBase-1.
  std::vector<uint8_t> standardOpcodeLengths;
};

// One operation of a line-number program as its bytes give it, before it
// is carried out. Which opcodes are special and how many operands the
// standard opcodes from 10 up have comes from the unit header.
struct LineInstruction {
  enum class Kind : uint8_t {
    kSpecial,   // an opcode from opcode_base up (also one below 10)
    kStandard,  // opcodes 1 to opcode_base - 1
    kExtended,  // opcode 0: a length, then a sub-opcode and its operand bytes
  };
  Kind kind = Kind::kSpecial;
  uint8_t opcode = 0;  // the opcode byte
  // The operand of DW_LNS_advance_pc, DW_LNS_set_file, DW_LNS_set_column
  // (unsigned LEB128), DW_LNS_advance_line (signed LEB128, in two's
  // complement) and DW_LNS_fixed_advance_pc (2 bytes); the address of a
  // DW_LNE_set_address whose operand has 1 to 8 bytes (`addressGiven`).
  uint32_t operand = 0;
  bool addressGiven = false;
  // Extended: the length read after opcode 0 (the sub-opcode and the bytes
  // after it when not 0), the sub-opcode, and the bytes after it.
  uint32_t length = 0;
  uint8_t subOpcode = 0;
  // Extended: the bytes after the sub-opcode. A standard opcode from 10 up:
  // its `operandCount` LEB128 operands, which are stepped over.
  std::string_view operands;
  uint32_t operandCount = 0;
  size_t position = 0;  // image offset of the opcode
  // False when the operation runs past the end of the unit (the cursor has
  // then failed).
  bool complete = true;
};

// Decodes the operation at the cursor, which moves past it (or fails when
// the operation is cut off), by the opcode_base and the standard opcode
// lengths of `header`.
LineInstruction DecodeLineInstruction(DataCursor& cursor, const LineUnitHeader& header);

// One file entry of a unit header, its name split from its path.
struct SplitFile {
  std::string name;
  std::string path;  // text before the last '/' (or else '\\'); empty if none
  uint32_t directory = 0;
  uint32_t time = 0;
  uint32_t length = 0;
};
// Reads one entry at the cursor (which fails when the entry is cut off).
SplitFile SplitFileEntry(DataCursor& cursor);

// The conversion step: every unit of ".debug_line", then with "-f" the
// brackets of the files no unit used as its primary source.
void GetDebugLineAll(const LineRun& run, OutputFile* lxx_file);
// The same for a section given by its image range.
void DecodeLineSection(const LineRun& run, OutputFile* lxx_file, const ImageRange& section);
// The rest of a version 5 unit, whose length and version `cursor` has read:
// its header (entry formats, directory and file tables) is read into the
// tables of the earlier versions and its program is run. Returns the unit
// end.
size_t DecodeLineUnit5(const LineRun& run, OutputFile* lxx_file, const ImageRange& section, LineUnitHeader& header,
                       DataCursor& cursor);
// One unit starting at `unit_start`; returns where the next unit starts.
size_t DecodeLineUnit(const LineRun& run, OutputFile* lxx_file, const ImageRange& section, size_t unit_start);
// The program over [programStart, unitEnd): each operation decoded, carried
// out on the registers, and its rows written to the LXX file in one bracket.
void RunLineProgram(const LineRun& run, OutputFile* lxx_file, const ImageRange& section, const LineUnitHeader& header);

}  // namespace vetrasc
