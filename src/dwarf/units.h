// The compile-unit loop over ".debug_info": unit headers, the entry index
// used to resolve references and refuse reference cycles, the limits, and
// the hand-over of each top-level entry to the symbol table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "dwarf/attribute_cache.h"
#include "dwarf/forms.h"
#include "dwarf/producer.h"
#include "dwarf/scopes.h"
#include "dwarf/unit_context.h"

namespace vetrasc {

struct WalkRun;
class OutputFile;

struct UnitTableEntry {
  uint32_t unit_start = 0;  // unit header offset in ".debug_info"
  uint32_t unit_last = 0;   // last byte of the unit; 0 while it is walked
  uint32_t abbrev_offset = 0;  // its abbreviation table in ".debug_abbrev"
  bool readable = false;       // its table loaded and its entries walked
};

// The abbreviation tables of other units, loaded when a reference leads
// into one of them (an index that spans units), by offset.
struct OtherUnitTables {
  struct Slot {
    AbbrevTable table;
    bool loaded = false;
    bool inUse = false;  // the entries of a unit entered further out are read with it
  };
  std::unordered_map<uint32_t, Slot> byOffset;
};

// The entry index of the units read so far (see IndexUnitEntries): for each
// indexed entry its section offset, its offset in its unit, and its type
// reference (0 when it has none of the followed forms).
//
// A look-up takes the first entry, in index order, whose offset matches.
// While the offsets come in rising order (the entries of one unit do) a
// table of where each 16-byte block of offsets begins finds it; once they
// do not, a map from offset to that first index stands in for the linear
// search.
class DieIndex {
 public:
  static constexpr uint32_t kCapacity = 50000;

  uint32_t DieCount() const { return static_cast<uint32_t>(info_offset_.size()); }
  // The unit being indexed begins: the entries stored so far are carried
  // over from earlier units.
  void BeginUnit() { carried_ = DieCount(); }
  // The index takes every entry of one unit, however many; the capacity
  // bounds only an index that carries entries of earlier units along.
  bool Full() const { return carried_ > 0 && DieCount() >= kCapacity; }
  void Reset();
  // Appends an entry (the caller checks the capacity first). An entry of a
  // unit read with standard semantics keeps its type reference as a section
  // offset, looked up by section offset at every depth.
  void Store(uint32_t info_offset, uint32_t unit_offset, uint32_t type_ref,
             ReferenceSemantics semantics = ReferenceSemantics::ProducerRules);

  uint32_t InfoOffset(uint32_t i) const { return info_offset_[i]; }
  uint32_t UnitOffset(uint32_t i) const { return unit_offset_[i]; }
  uint32_t TypeRef(uint32_t i) const { return type_ref_[i]; }
  ReferenceSemantics Semantics(uint32_t i) const { return semantics_[i]; }
  // Index of the first entry with that offset plus 1, or 0 when none.
  uint32_t FindInfo(uint32_t offset) const;
  uint32_t FindUnit(uint32_t offset) const;
  // Changes with every Reset and Store: results remembered for one
  // generation stay valid while it is unchanged.
  uint64_t Generation() const { return generation_; }
  // True when some section offset was stored twice.
  bool HasDuplicateInfo() const { return duplicate_info_; }

 private:
  std::vector<uint32_t> info_offset_;
  std::vector<uint32_t> unit_offset_;
  std::vector<uint32_t> type_ref_;
  // While the offsets rise (`rising`), those from the first one on are cut
  // in blocks of 16 bytes, and `start` holds for each block the first entry
  // at or after its beginning: a look-up steps from there over the few
  // entries of the block. Once they do not rise, or lie too far apart for
  // such a table, `first` holds the first index of each offset (filled
  // only then).
  struct Lookup {
    static constexpr int kBlockShift = 4;
    bool rising = true;
    uint32_t base = 0;
    std::vector<uint32_t> start;
    std::unordered_map<uint32_t, uint32_t> first;
    void Clear();
    // Takes offset `offset` stored at index `k` of `offsets` (already
    // appended); false when the offset was there before.
    bool Add(const std::vector<uint32_t>& offsets, uint32_t k);
    uint32_t Find(const std::vector<uint32_t>& offsets, uint32_t offset) const;
  };
  Lookup by_info_;
  Lookup by_unit_;
  std::vector<ReferenceSemantics> semantics_;
  uint64_t generation_ = 0;
  uint32_t carried_ = 0;
  bool duplicate_info_ = false;
};

// What the cycle check found for each entry of one index generation: for
// each of the two look-ups (section offset, unit offset), whether the chain
// of type references starting at the entry ends.
struct CycleMemo {
  uint64_t generation = ~0ull;
  std::vector<uint8_t> endsByInfo;
  std::vector<uint8_t> endsByUnit;
};

// Where the walk of the current unit stands: the guards against damaged
// data.
struct WalkerState {
  static constexpr int kMaxFollowDepth = 256;
  static constexpr int kMaxOriginDepth = 8;

  int followDepth = 0;          // references being followed right now
  int originDepth = 0;          // of them, origins a name is taken from
  bool depthReported = false;   // the depth message of this top-level entry
  bool damaged = false;         // a read ran past its unit: stop the unit
  size_t damageOffset = 0;      // section offset of the entry that did
  bool undeclaredReported = false;  // one message per unit
  bool unitSkipped = false;         // the unit was not read (no progress line)
};

// A type unit (in .debug_types, or a DWARF 5 type unit in .debug_info):
// where it lies and where its type entry is, found by its signature.
struct TypeUnit {
  uint64_t signature = 0;
  size_t sectionStart = 0, sectionEnd = 0;  // image offsets of its section
  size_t unitStart = 0, unitEnd = 0;
  size_t firstEntry = 0;
  size_t typeEntry = 0;                     // image offset of the type entry
  uint32_t abbrevOffset = 0;
  uint32_t version = 0;
  // The number under which the unit's abbreviations and entry index are
  // kept (TypeUnits::tables): its own for a type unit, that of the first
  // definition site of the same unit for the others.
  uint32_t tables = 0;
};

// DW_FORM_ref_sig8 values become references of this form: the high bit set
// and the number of the type unit in TypeUnits::units.
constexpr uint32_t kForeignReference = 0x80000000u;
inline bool IsForeignReference(uint32_t reference) { return (reference & kForeignReference) != 0; }

// The unit context of a type unit with its abbreviations and entry index,
// made the first time one of its types is followed and kept for the rest of
// the run.
struct TypeUnitTables {
  TypeUnitTables() = default;
  // The context refers to the tables beside it.
  TypeUnitTables(const TypeUnitTables&) = delete;
  TypeUnitTables& operator=(const TypeUnitTables&) = delete;

  bool made = false;
  bool usable = false;  // the abbreviations could be loaded
  UnitContext context;
  AbbrevTable abbrevs;
  DieIndex index;
};

struct TypeUnits {
  // Type units followed inside each other at most this deep; real types
  // nest a few levels.
  static constexpr int kMaxDepth = 16;
  // The type units, then the definition sites of the scope index (a
  // structure's definition walked in place of a declaration, see
  // scopes.h), each with its unit.
  std::vector<TypeUnit> units;
  // Every unit of ".debug_info" and ".debug_types" that can be read (the
  // type entry of a unit that is not a type unit is its first entry), for
  // the scope index.
  std::vector<TypeUnit> allUnits;
  std::unordered_map<uint64_t, uint32_t> bySignature;  // signature -> number
  std::unordered_map<uint32_t, TypeUnitTables> tables;  // by number
  int activeDepth = 0;  // type units being walked right now (nested)
  bool depthReported = false;
};

struct UnitState {
  UnitState() { info.index = &index; }
  // The contexts refer to the tables.
  UnitState(const UnitState&) = delete;
  UnitState& operator=(const UnitState&) = delete;

  std::vector<UnitTableEntry> units;  // the UnitTable; grows with the units
  uint32_t CurrentUnit = 0;
  size_t currentUnitSize = 0;  // bytes of the unit being read, header included
  // The unit of ".debug_info" being read (read with WalkRun::abbrevs and
  // `index`), and the unit whose entries are read right now: that one, or
  // one entered on the way (ScopedUnit).
  UnitContext info;
  UnitContext* current = &info;
  // The entry index of the units of ".debug_info" read so far.
  DieIndex index;
  CycleMemo cycles;
  WalkerState walker;
  // How the forms of the unit being read are decoded: made from `current`
  // when its bases are read and whenever ScopedUnit enters or leaves a unit.
  FormContext form;
  // The decoded values of the entries of the unit of ".debug_info" being
  // read that the walk has met (see attribute_cache.h).
  AttributeCache attributes;
  TypeUnits typeUnits;
  OtherUnitTables otherTables;
  ScopeIndex scopes;
  bool cxxUnit = false;  // the unit being read is a C++ unit of a standard producer
};

// The conversion step that reads ".debug_info" and writes the symbols.
void GetDebugInfoAll(WalkRun& run, OutputFile* sym_file);

// Opens the unit whose header is at image offset `unit_start` for its walk
// (WalkUnitEntries): the header, the abbreviations and the bases. Returns
// the image offset of its end, or 0 when the step must stop; the unit is to
// be walked unless `run.units.walker.unitSkipped`.
size_t OpenUnit(WalkRun& run, size_t unit_start);
// After an entry is written: once the member table holds its limit, no
// member is taken and no local structure written from then on (reported).
void CheckMemberLimit(WalkRun& run);
// Empties the unit state for a walk of the ".debug_info" section `info`
// and finds the type units.
void BeginUnitWalks(WalkRun& run, const ImageRange& info);
// Walks the entries of the unit of ".debug_info" being read (the current
// unit).
void WalkUnitEntries(WalkRun& run);
// The pre-scan that fills the entry index of the current unit from its
// entries; the trace goes to `trace_file`.
void IndexUnitEntries(WalkRun& run, OutputFile* trace_file);

// Looks `reference` up in the index: at nest 0 as a section offset, deeper
// as a unit offset. Returns the index found plus 1 (the reference then holds
// the entry's section offset), or 0 (the reference is then 0).
uint32_t ResolveReference(WalkRun& run, OutputFile* sym_file, uint32_t& reference, int nest);
// 1 when the chain of type references from index entry `i` ends, 0 when it
// comes back to the entry or runs longer than the index.
int CheckTypeCycles(WalkRun& run, OutputFile* sym_file, uint32_t i);

// Reads the bases of the indexed forms of the current unit from its unit
// entry (DWARF 5). Earlier versions get the defaults.
void ReadUnitBases(WalkRun& run);
// The context of the unit `unit` (of a type unit, or of a unit scanned for
// the scope index): where it lies and its encoding.
UnitContext ContextOf(const WalkRun& run, const TypeUnit& unit);
// The context of type unit `unit`, with its abbreviations, bases and entry
// index, made (quietly) the first time one of its types is followed;
// nullptr when its abbreviations cannot be loaded.
UnitContext* TypeUnitContext(WalkRun& run, const TypeUnit& unit);
// Loads the abbreviation declarations at `abbrev_offset` into `table`, as
// LoadAbbrevTable loads them into the run's own table.
bool LoadAbbrevTableInto(WalkRun& run, OutputFile* trace_file, AbbrevTable& table, uint32_t abbrev_offset);

// While it lives, the entries read are those of `unit`: it is the walk's
// current unit, and the DWARF version the rest of the run reads (the image's
// section directory) is its version. The unit before is put back when it
// ends, on every way out.
class ScopedUnit {
 public:
  ScopedUnit(WalkRun& run, UnitContext& unit);
  ~ScopedUnit();
  ScopedUnit(const ScopedUnit&) = delete;
  ScopedUnit& operator=(const ScopedUnit&) = delete;

 private:
  WalkRun& run_;
  UnitContext* saved_;
  uint32_t savedVersion_;
  FormContext savedForm_;
};

// Image offset of the end of the unit that holds image offset `pos`.
size_t UnitEndFor(const WalkRun& run, size_t pos);
// The unit (UnitTable index) of ".debug_info" that holds image offset
// `pos`: the unit being read or a finished one; -1 for none.
int UnitIndexFor(const WalkRun& run, size_t pos);

// While it lives, an entry at `target` that lies in another unit of
// ".debug_info" than the one whose entries are being read (an index that
// spans units leads back into earlier ones) is read as that unit's: with its
// abbreviation table and within its bounds, and otherwise as the unit being
// read reads its own. Inside a type unit, and for an entry of the same unit,
// it changes nothing.
class UnitScope {
 public:
  UnitScope(WalkRun& run, size_t target);
  ~UnitScope();
  UnitScope(const UnitScope&) = delete;
  UnitScope& operator=(const UnitScope&) = delete;
  // False when the target's unit cannot be read (its table is unusable).
  bool Readable() const { return readable_; }

 private:
  bool readable_ = true;
  OtherUnitTables::Slot* used_ = nullptr;  // the slot whose table is in use
  std::unique_ptr<AbbrevTable> local_;     // a table loaded for this scope only
  std::optional<UnitContext> unit_;
  std::optional<ScopedUnit> entered_;
};

}  // namespace vetrasc
