// The unit an entry is read in, as the readers of its entries need it, and
// the entry reference that carries it along with the entry (the walk hands
// both on together).
//
// The walk reads one unit's entries at a time: the unit of ".debug_info"
// being read, or a unit entered on the way (a type unit whose type a
// reference names, an earlier unit an index that spans units leads back
// into). UnitState::current is that unit; ScopedUnit enters another one
// and puts the one before back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dwarf/forms.h"
#include "dwarf/producer.h"

namespace vetrasc {

class DieIndex;

// What the unit entry of a DWARF 5 unit says about its indexed forms: the
// unit type, and the offsets in .debug_str_offsets, .debug_addr,
// .debug_loclists and .debug_rnglists where its own part begins (by
// default just after the first part's header).
struct UnitBases {
  uint32_t unitType = 0;          // DW_UT_*; 0 before version 5
  bool pending = false;           // the bases are being read: indexes are not looked up
  uint32_t strOffsetsBase = 8;
  uint32_t addrBase = 8;
  uint32_t loclistsBase = 12;
  uint32_t rnglistsBase = 12;
};

struct UnitContext {
  // Where it lies (image offsets): its section, the unit from its header
  // to its end, and its first entry.
  size_t sectionStart = 0, sectionEnd = 0;
  size_t unitStart = 0, unitEnd = 0;
  size_t firstEntry = 0;
  // How its values are encoded: the DWARF version of its header, the
  // address size (the image's, which its first unit gives) and the bases
  // of the indexed forms.
  uint32_t version = 0;
  uint32_t addressSize = 0;
  UnitBases bases;
  // How its references are read: by the DWARF standard, or by the rules of
  // the target tool chain (see producer.h).
  ReferenceSemantics semantics = ReferenceSemantics::ProducerRules;
  // The abbreviation declarations its entries are read with (loaded from
  // `abbrevOffset` of ".debug_abbrev"), and the entry index its references
  // are resolved in.
  const AbbrevTable* abbrevs = nullptr;
  uint32_t abbrevOffset = 0;
  DieIndex* index = nullptr;
  // Its number in the unit table of ".debug_info" (UnitState::units); -1
  // for a unit the walk enters as a type unit.
  int number = -1;

  bool Standard() const { return semantics == ReferenceSemantics::Standard; }
  // The section offset of image offset `pos`.
  uint32_t SectionOffset(size_t pos) const { return static_cast<uint32_t>(pos - sectionStart); }
};

// An entry, read in `unit`.
struct EntryRef {
  const UnitContext* unit = nullptr;
  EntryHeader header;
  // The section offset the walk names the entry by in its trace and in the
  // guard against structures that contain themselves: the offset a
  // reference led to; 0 for an entry at the top level of its unit. The
  // children of an entry (the subranges of an array, the members of a
  // structure) go by their parent's.
  uint32_t offset = 0;
};

}  // namespace vetrasc
