// Location lists of ".debug_loc" and ".debug_loclists": where they lie, and
// the locations of a symbol record filled from one of them (the operations
// of their expressions are decoded as in symbols/operations.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <span>

#include "elf/elf_image.h"
#include "elf/reader.h"
#include "symbols/operations.h"
#include "symbols/symbol_record.h"

namespace vetrasc {

struct WalkRun;
class OutputFile;

struct LocationState {
  bool present = false;   // ".debug_loc" found (LocStart is set)
  ImageRange range;       // its bytes
  bool listsPresent = false;  // ".debug_loclists" found (DWARF 5)
  ImageRange lists;           // its bytes
};

// The second conversion step: records where ".debug_loc" lies and traces
// every list with "-d". Skipped by the run with "-l".
void GetDebugLocAll(WalkRun& run, OutputFile* sym_file);
// Walks the list at `list_offset` (from the start of ".debug_loc") into the
// record's locations (`floc`) from `index` on; returns the offset after the list
// (the section size when the list runs past the section's end). Without
// ".debug_loc", or with an offset past its end, nothing is read and one
// message per run says so. With "-l" only the record's name is emptied.
// In a unit of DWARF 5 the list is read from ".debug_loclists" instead (its
// DW_LLE entries give the same ranges and expressions).
size_t DecodeLocationList(WalkRun& run, OutputFile* file, uint32_t base, SymbolRecord& record,
                          size_t list_offset, int index);
// The same into `slots` alone (with "-l" nothing is read, and no name is
// emptied).
size_t DecodeLocations(WalkRun& run, OutputFile* file, uint32_t base, std::span<LocationSlot, kLocationSlots> slots,
                       size_t list_offset, int index);

}  // namespace vetrasc
