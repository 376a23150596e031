// What the DWARF walk of one run reads and fills: the input image, the
// tables of the walk (abbreviations, units, locations, symbols, labels), the
// per-entry walk state, the switches it reads and the messages. The run owns
// it and hands it to every step of the walk.
//
// The switches stay as given for the whole run. What the walk changes as it
// goes is state: the trace (Messages::TraceOn; turned on at the unit or
// entry "-?hex" names, off while the walk reads for itself), and the members
// dropped once the member table is full (WalkState::memberTableFull).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/messages.h"
#include "dwarf/forms.h"
#include "dwarf/type_cache.h"
#include "dwarf/units.h"
#include "dwarf/walk_state.h"
#include "elf/elf_image.h"
#include "elf/symtab.h"
#include "symbols/locations.h"
#include "symbols/symbol_table.h"

namespace vetrasc {

// The switches the walk reads, with those of the messages.
struct WalkOptions : MessageOptions {
  uint32_t PointerWidth = 4;   // -2 gives 2
  bool StaticAsGlobal = false; // -g
  bool NoLocals = false;       // -l
  bool TraceUnit = false;      // -?hex
  uint32_t TraceUnitPosition = 0;
  bool NoLocalStructs = false; // -x
  bool NoMembers = false;      // -z

  bool operator==(const WalkOptions&) const = default;
};

// Bits of InputKind, from the input name's extension.
enum InputKindBits : uint32_t { kInputX = 1, kInputElf = 2, kInputAbs = 4, kInputOut = 8 };

struct UnitCapture;

struct WalkRun {
  WalkRun(const WalkOptions& options, Messages& messages) : options(options), messages(messages) {
    units.info.abbrevs = &abbrevs;
  }
  // The unit contexts refer to the tables.
  WalkRun(const WalkRun&) = delete;
  WalkRun& operator=(const WalkRun&) = delete;

  const WalkOptions& options;
  Messages& messages;
  uint32_t InputKind = 0;
  ElfImage elf;

  uint32_t SymbolCount = 0;
  void CountSymbol() { ++SymbolCount; }

  LabelTable labels;
  LocationState locations;
  AbbrevTable abbrevs;
  UnitState units;
  WalkState walk;
  SymbolState symbols;
  TypeWalkCache typeCache;
  // Where the entries of the unit go when it is walked apart from the run's
  // tables (see unit_capture.h); null when they are written at once.
  UnitCapture* capture = nullptr;
  // Units walked side by side at most (see unit_workers.h); 0 for the
  // default, 1 for one at a time.
  unsigned unitWorkers = 0;
  // A walk apart reads the labels, and their index by name, of this run
  // (which made the index before the walk began); null for its own.
  const WalkRun* labelsFrom = nullptr;

  // Messages that are given once per run, keyed by a short name.
  bool ReportOnce(const char* key);
  std::vector<std::string> reported;

  // Whether the trace is on right now.
  bool Tracing() const { return messages.TraceOn(); }
  // No member is taken: "-z", or the member table is full.
  bool DropsMembers() const { return options.NoMembers || walk.memberTableFull; }
  // No local structure is written: "-x", or the member table is full.
  bool DropsLocalStructs() const { return options.NoLocalStructs || walk.memberTableFull; }
};

// Slot `index` of the run's symbol table, to read or write: one after slot
// 0 counts as written (SymbolTable::memberWrites).
inline SymbolRecord& Slot(WalkRun& run, int index) {
  SymbolTable& table = run.symbols.table;
  if (index != 0) ++table.memberWrites;
  return table.slots[static_cast<size_t>(index)];
}

}  // namespace vetrasc
