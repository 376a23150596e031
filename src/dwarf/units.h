// The compile-unit loop over ".debug_info": unit headers, the entry index
// used to resolve references and refuse reference cycles, the limits, and
// the hand-over of each top-level entry to the symbol table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vetrasc {

struct Conversion;
class OutputFile;

struct UnitTableEntry {
  uint32_t unit_start = 0;  // unit header offset in ".debug_info"
  uint32_t unit_last = 0;   // last byte of the unit; 0 while it is walked
};

// The entry index of the units read so far (see IndexUnitEntries).
struct DieIndex {
  static constexpr uint32_t kCapacity = 50000;
  std::vector<uint32_t> info_offset;
  std::vector<uint32_t> unit_offset;
  std::vector<uint32_t> type_ref;
  uint32_t DieCount = 0;
};

struct UnitState {
  std::vector<UnitTableEntry> units;
  uint32_t CurrentUnit = 0;
  DieIndex index;
};

// The conversion step that reads ".debug_info" and writes the symbols.
void GetDebugInfoAll(Conversion& run, OutputFile* sym_file);

}  // namespace vetrasc
