#include "dwarf/units.h"

#include <algorithm>
#include <string>

#include "base/messages.h"
#include "base/text.h"
#include "dwarf/attributes.h"
#include "dwarf/forms.h"
#include "dwarf/unit_capture.h"
#include "dwarf/unit_workers.h"
#include "dwarf/walk_run.h"
#include "dwarf/walker.h"
#include "platform/platform.h"
#include "symbols/symbol_table.h"
#include "trace/names.h"

namespace vetrasc {

namespace {

constexpr uint32_t kUnitTimeLimitMs = 60000;
// Reading the clock costs about as much as walking a small entry, so the
// time limit is checked after the entry that brings the entries walked
// since the last reading to this many (each top-level entry counts once
// more, so that entries skipped whole count too).
constexpr uint64_t kEntriesPerClockRead = 64;
constexpr size_t kUnitHeaderSize = 11;

// The fields of a unit header after its 4-byte length.
struct UnitHeaderFields {
  uint32_t version = 0;
  uint32_t unitType = 0;  // DW_UT_*; DW_UT_type for a unit of .debug_types
  uint32_t abbrevOffset = 0;
  uint32_t addressSize = 0;
  uint64_t signature = 0;  // type units
  uint32_t typeOffset = 0;  // type units: the type entry's offset in the unit
  size_t headerSize = 0;    // from the unit start to its first entry
};

// Reads the header fields at `c` (just after the length) of a unit of
// .debug_info, or of .debug_types when `types_section`. False when the
// header does not fit.
bool ReadHeaderFields(DataCursor& c, bool types_section, UnitHeaderFields& h) {
  h.version = c.U16();
  if (h.version >= 5) {
    h.unitType = c.U8();
    h.addressSize = c.U8();
    h.abbrevOffset = c.U32();
    h.headerSize = 12;
    if (h.unitType == DW_UT_type || h.unitType == DW_UT_split_type) {
      h.signature = c.U64();
      h.typeOffset = c.U32();
      h.headerSize = 24;
    } else if (h.unitType == DW_UT_skeleton || h.unitType == DW_UT_split_compile) {
      h.signature = c.U64();  // the dwo id
      h.headerSize = 20;
    }
  } else {
    h.abbrevOffset = c.U32();
    h.addressSize = c.U8();
    h.headerSize = kUnitHeaderSize;
    if (types_section) {
      h.unitType = DW_UT_type;
      h.signature = c.U64();
      h.typeOffset = c.U32();
      h.headerSize = 23;
    }
  }
  return c.Ok();
}

const char* UnitTypeName(uint32_t type) {
  switch (type) {
    case DW_UT_compile: return "DW_UT_compile";
    case DW_UT_type: return "DW_UT_type";
    case DW_UT_partial: return "DW_UT_partial";
    case DW_UT_skeleton: return "DW_UT_skeleton";
    case DW_UT_split_compile: return "DW_UT_split_compile";
    case DW_UT_split_type: return "DW_UT_split_type";
    default: return "unknown";
  }
}

// Finds every type unit of `section` (.debug_info or .debug_types) and
// records it by its signature; the first unit of a signature wins.
void CollectTypeUnits(WalkRun& run, const ImageRange& section, bool types_section) {
  TypeUnits& types = run.units.typeUnits;
  size_t pos = section.begin;
  while (section.end - pos >= 4) {
    DataCursor c = run.elf.Cursor(pos, section.end);
    const uint32_t length = c.U32();
    // A 64-bit unit, or one whose length does not fit, ends the search.
    if (length == 0xFFFFFFFFu || length > c.Remaining()) return;
    const size_t end = c.Position() + length;
    c.Limit(end);
    UnitHeaderFields h;
    if (!ReadHeaderFields(c, types_section, h) || end - pos <= h.headerSize) {
      pos = end;
      continue;
    }
    const bool type_unit = h.unitType == DW_UT_type && h.typeOffset >= h.headerSize && h.typeOffset < end - pos;
    TypeUnit unit;
    unit.signature = h.signature;
    unit.sectionStart = section.begin;
    unit.sectionEnd = section.end;
    unit.unitStart = pos;
    unit.unitEnd = end;
    unit.firstEntry = pos + h.headerSize;
    unit.typeEntry = type_unit ? pos + h.typeOffset : unit.firstEntry;
    unit.abbrevOffset = h.abbrevOffset;
    unit.version = h.version;
    if (h.version >= 2 && h.version <= 5 &&
        (type_unit || h.unitType == 0 || h.unitType == DW_UT_compile || h.unitType == DW_UT_partial))
      types.allUnits.push_back(unit);
    if (type_unit && !types.bySignature.count(h.signature) && types.units.size() < kForeignReference - 1) {
      unit.tables = static_cast<uint32_t>(types.units.size());
      types.bySignature.emplace(h.signature, static_cast<uint32_t>(types.units.size()));
      types.units.push_back(unit);
    }
    pos = end;
  }
}

// The index that the cycle check reaches from entry `k` through its type
// reference, looked up by section offset (`by_unit` false) or by unit
// offset; -1 when the chain ends there.
int64_t NextInChain(const DieIndex& index, uint32_t k, bool by_unit) {
  uint32_t reference = index.TypeRef(k);
  if (reference == 0) return -1;
  // A reference of a standard unit is a section offset at every depth.
  if (index.Semantics(k) == ReferenceSemantics::Standard) by_unit = false;
  uint32_t found = by_unit ? index.FindUnit(reference) : index.FindInfo(reference);
  return found == 0 ? -1 : static_cast<int64_t>(found) - 1;
}

// For every entry of the index, whether its chain of type references ends
// (1) or runs into a cycle (0). Each entry is visited once.
void ComputeChainEnds(const DieIndex& index, bool by_unit, std::vector<uint8_t>& ends) {
  enum : uint8_t { kUnknown, kOnPath, kEnds, kCycles };
  const uint32_t count = index.DieCount();
  std::vector<uint8_t> state(count, kUnknown);
  std::vector<uint32_t> path;
  for (uint32_t s = 0; s < count; ++s) {
    if (state[s] != kUnknown) continue;
    path.clear();
    int64_t cur = s;
    while (cur >= 0 && state[cur] == kUnknown) {
      state[cur] = kOnPath;
      path.push_back(static_cast<uint32_t>(cur));
      cur = NextInChain(index, static_cast<uint32_t>(cur), by_unit);
    }
    uint8_t result = cur < 0 ? uint8_t{kEnds} : (state[cur] == kOnPath ? uint8_t{kCycles} : state[cur]);
    for (uint32_t k : path) state[k] = result;
  }
  ends.assign(count, 0);
  for (uint32_t k = 0; k < count; ++k) ends[k] = state[k] == kEnds ? 1 : 0;
}

uint32_t Resolve(WalkRun& run, OutputFile* sym_file, uint32_t& reference, int nest, bool by_info);

// The check as a walk along the chain, writing the trace of every step.
int CheckChainStepByStep(WalkRun& run, OutputFile* sym_file, uint32_t i) {
  const DieIndex& index = *run.units.current->index;
  const uint32_t start = index.InfoOffset(i);
  const uint32_t count = index.DieCount();
  for (int nest = 0; nest <= 1; ++nest) {
    uint32_t current = i;
    uint32_t steps = 0;
    for (;;) {
      uint32_t reference = index.TypeRef(current);
      if (reference == 0) break;
      const bool by_info = nest == 0 || index.Semantics(current) == ReferenceSemantics::Standard;
      uint32_t found = Resolve(run, sym_file, reference, nest, by_info);
      if (found == 0) break;
      current = found - 1;
      if (reference == start) return 0;
      if (++steps == count) return 0;
    }
  }
  return 1;
}

void Report(WalkRun& run, const std::string& text) { run.messages.PutMessage(text); }

// Looks `reference` up by section offset (`by_info`) or by unit offset;
// the trace line names the depth `nest`.
uint32_t Resolve(WalkRun& run, OutputFile* sym_file, uint32_t& reference, int nest, bool by_info) {
  const DieIndex& index = *run.units.current->index;
  uint32_t k = by_info ? index.FindInfo(reference) : index.FindUnit(reference);
  if (k != 0) {
    if (run.Tracing()) {
      if (by_info)
        run.messages.TracePrintf(sym_file, "/==abs[0x%04X] entry{0x%04X} nest[%d] \n", index.InfoOffset(k - 1),
                                 reference, nest);
      else
        run.messages.TracePrintf(sym_file, "/==abs{0x%04X} entry[0x%04X] nest[%d] \n", index.InfoOffset(k - 1),
                                 reference, nest);
    }
    reference = index.InfoOffset(k - 1);
    return k;
  }
  run.messages.TracePrintf(sym_file, "/__not{0x0000} entry[0x%04X] entry check\n", reference);
  reference = 0;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// DieIndex

void DieIndex::Lookup::Clear() {
  rising = true;
  first.clear();
  start.clear();
}

bool DieIndex::Lookup::Add(const std::vector<uint32_t>& offsets, uint32_t k) {
  const uint32_t offset = offsets[k];
  if (rising) {
    if (k == 0) base = offset;
    const size_t block = (offset - base) >> kBlockShift;
    // Entries spread thin (large values between them) would make the
    // table much longer than the index: the map answers them instead.
    const bool dense = block <= 4 * static_cast<size_t>(k) + 4096;
    if ((k == 0 || offsets[k - 1] < offset) && dense) {
      // Every block up to this offset's that has no first entry yet has
      // this one: the entries before it lie in earlier blocks.
      if (start.size() <= block) start.resize(block + 1, k);
      return true;
    }
    // Out of order or spread thin: from here on the map answers, holding
    // every offset stored so far (all distinct up to now).
    rising = false;
    std::vector<uint32_t>().swap(start);
    first.reserve(offsets.size() * 2);
    for (uint32_t i = 0; i < k; ++i) first.emplace(offsets[i], i);
  }
  return first.emplace(offset, k).second;
}

uint32_t DieIndex::Lookup::Find(const std::vector<uint32_t>& offsets, uint32_t offset) const {
  if (rising) {
    if (offsets.empty() || offset < base) return 0;
    const size_t block = (offset - base) >> kBlockShift;
    if (block >= start.size()) return 0;  // past the last offset
    // At most one block's worth of entries (the offsets differ) lie
    // before the one sought.
    const uint32_t n = static_cast<uint32_t>(offsets.size());
    uint32_t i = start[block];
    while (i < n && offsets[i] < offset) ++i;
    return i < n && offsets[i] == offset ? i + 1 : 0;
  }
  auto it = first.find(offset);
  return it == first.end() ? 0 : it->second + 1;
}

void DieIndex::Reset() {
  info_offset_.clear();
  unit_offset_.clear();
  type_ref_.clear();
  semantics_.clear();
  by_info_.Clear();
  by_unit_.Clear();
  carried_ = 0;
  duplicate_info_ = false;
  ++generation_;
}

void DieIndex::Store(uint32_t info_offset, uint32_t unit_offset, uint32_t type_ref, ReferenceSemantics semantics) {
  uint32_t k = DieCount();
  info_offset_.push_back(info_offset);
  unit_offset_.push_back(unit_offset);
  type_ref_.push_back(type_ref);
  semantics_.push_back(semantics);
  if (!by_info_.Add(info_offset_, k)) duplicate_info_ = true;
  by_unit_.Add(unit_offset_, k);
  ++generation_;
}

uint32_t DieIndex::FindInfo(uint32_t offset) const { return by_info_.Find(info_offset_, offset); }

uint32_t DieIndex::FindUnit(uint32_t offset) const { return by_unit_.Find(unit_offset_, offset); }

// ---------------------------------------------------------------------------
// References and cycles

uint32_t ResolveReference(WalkRun& run, OutputFile* sym_file, uint32_t& reference, int nest) {
  if (IsForeignReference(reference)) {
    // A type of a type unit: found by its signature when it was read.
    const uint32_t number = reference & ~kForeignReference;
    if (number >= run.units.typeUnits.units.size()) {
      reference = 0;
      return 0;
    }
    if (run.Tracing())
      run.messages.TracePrintf(sym_file, "/==sig[0x%016llX] unit[%u] nest[%d] \n",
                               static_cast<unsigned long long>(run.units.typeUnits.units[number].signature), number,
                               nest);
    return 1;
  }
  // The walk of a standard unit has made every reference a section offset.
  return Resolve(run, sym_file, reference, nest, nest == 0 || StandardUnit(run));
}

int CheckTypeCycles(WalkRun& run, OutputFile* sym_file, uint32_t i) {
  const DieIndex& index = *run.units.current->index;
  // The trace shows every step, and an index with repeated section offsets
  // (never made from a well-formed image) needs the comparison of offsets:
  // both walk the chain itself.
  if (run.Tracing() || index.HasDuplicateInfo()) return CheckChainStepByStep(run, sym_file, i);
  // Otherwise every entry's answer is known from one pass over the index:
  // with distinct offsets a chain comes back to its start, or runs longer
  // than the index, exactly when it does not end.
  CycleMemo& memo = run.units.cycles;
  if (memo.generation != index.Generation()) {
    ComputeChainEnds(index, false, memo.endsByInfo);
    ComputeChainEnds(index, true, memo.endsByUnit);
    memo.generation = index.Generation();
  }
  return memo.endsByInfo[i] != 0 && memo.endsByUnit[i] != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Unit contexts

UnitContext ContextOf(const WalkRun& run, const TypeUnit& unit) {
  UnitContext context;
  context.sectionStart = unit.sectionStart;
  context.sectionEnd = unit.sectionEnd;
  context.unitStart = unit.unitStart;
  context.unitEnd = unit.unitEnd;
  context.firstEntry = unit.firstEntry;
  context.version = unit.version;
  context.addressSize = run.elf.directory.AddressSize;
  context.abbrevOffset = unit.abbrevOffset;
  return context;
}

bool LoadAbbrevTableInto(WalkRun& run, OutputFile* trace_file, AbbrevTable& table, uint32_t abbrev_offset) {
  std::swap(run.abbrevs, table);
  const bool loaded = LoadAbbrevTable(run, trace_file, abbrev_offset);
  std::swap(run.abbrevs, table);
  return loaded;
}

ScopedUnit::ScopedUnit(WalkRun& run, UnitContext& unit)
    : run_(run), saved_(run.units.current), savedVersion_(run.elf.directory.DwarfVersion),
      savedForm_(run.units.form) {
  run.units.current = &unit;
  run.elf.directory.DwarfVersion = unit.version;
  run.units.form = FormContextOf(run);
}

ScopedUnit::~ScopedUnit() {
  run_.units.current = saved_;
  run_.elf.directory.DwarfVersion = savedVersion_;
  run_.units.form = savedForm_;
}

namespace {

// Makes the context and tables of the type unit `unit` (quietly: the trace
// shows the walk).
void MakeTypeUnitTables(WalkRun& run, const TypeUnit& unit, TypeUnitTables& tables) {
  tables.made = true;
  UnitContext& context = tables.context;
  context = ContextOf(run, unit);
  context.semantics = ReferenceSemantics::Standard;
  context.abbrevs = &tables.abbrevs;
  context.index = &tables.index;
  QuietTrace quiet(run.messages);
  ScopedUnit scope(run, context);
  tables.usable = LoadAbbrevTableInto(run, nullptr, tables.abbrevs, unit.abbrevOffset);
  if (!tables.usable) return;
  ReadUnitBases(run);
  IndexUnitEntries(run, nullptr);
}

}  // namespace

UnitContext* TypeUnitContext(WalkRun& run, const TypeUnit& unit) {
  TypeUnitTables& tables = run.units.typeUnits.tables[unit.tables];
  if (!tables.made) MakeTypeUnitTables(run, unit, tables);
  return tables.usable ? &tables.context : nullptr;
}

// ---------------------------------------------------------------------------
// The units of ".debug_info"

int UnitIndexFor(const WalkRun& run, size_t pos) {
  const UnitState& units = run.units;
  const UnitContext& unit = *units.current;
  if (pos < unit.sectionStart || pos >= unit.sectionEnd) return -1;
  const std::vector<UnitTableEntry>& table = units.units;
  const uint32_t offset = unit.SectionOffset(pos);
  const size_t current = units.CurrentUnit;
  if (current < table.size() && offset >= table[current].unit_start &&
      offset - table[current].unit_start < units.currentUnitSize)
    return static_cast<int>(current);
  // A unit read earlier (through the index of units sharing a name, or an
  // index that grows over all units): the last finished one that starts at
  // or before `offset`.
  size_t lo = 0, hi = current < table.size() ? current : table.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (table[mid].unit_start <= offset) lo = mid + 1;
    else hi = mid;
  }
  if (lo > 0 && offset <= table[lo - 1].unit_last) return static_cast<int>(lo - 1);
  return -1;
}

size_t UnitEndFor(const WalkRun& run, size_t pos) {
  const UnitContext& unit = *run.units.current;
  if (pos >= unit.unitStart && pos < unit.unitEnd) return unit.unitEnd;
  const int found = UnitIndexFor(run, pos);
  if (found < 0 || static_cast<size_t>(found) == run.units.CurrentUnit) return pos;
  return unit.sectionStart + run.units.units[static_cast<size_t>(found)].unit_last + 1;
}

UnitScope::UnitScope(WalkRun& run, size_t target) {
  UnitState& units = run.units;
  const UnitContext& reading = *units.current;
  if (reading.number < 0) return;
  const int found = UnitIndexFor(run, target);
  if (found < 0 || found == reading.number) return;
  const UnitTableEntry& entry = units.units[static_cast<size_t>(found)];
  if (!entry.readable) {
    readable_ = false;
    return;
  }
  UnitContext& unit = unit_.emplace(reading);
  unit.number = found;
  unit.unitStart = unit.sectionStart + entry.unit_start;
  unit.unitEnd = static_cast<size_t>(found) == units.CurrentUnit ? unit.unitStart + units.currentUnitSize
                                                                  : unit.sectionStart + entry.unit_last + 1;
  if (entry.abbrev_offset != reading.abbrevOffset) {
    unit.abbrevOffset = entry.abbrev_offset;
    // The table comes from its slot, loaded there the first time; while a
    // unit entered further out reads with that slot's table, from a load
    // of its own.
    OtherUnitTables::Slot& slot = units.otherTables.byOffset[entry.abbrev_offset];
    AbbrevTable* table = &slot.table;
    if (slot.inUse) {
      local_ = std::make_unique<AbbrevTable>();
      table = local_.get();
    }
    if (local_ || !slot.loaded) {
      // A table that cannot be used reads every entry as a null entry.
      if (!LoadAbbrevTableInto(run, nullptr, *table, entry.abbrev_offset)) table->Clear();
      slot.loaded = slot.loaded || !local_;
    }
    if (!local_) {
      slot.inUse = true;
      used_ = &slot;
    }
    unit.abbrevs = table;
  }
  entered_.emplace(run, unit);
}

UnitScope::~UnitScope() {
  if (used_ != nullptr) used_->inUse = false;
}

namespace {

void TraceIndexedEntry(WalkRun& run, OutputFile* trace_file, size_t pos, const EntryHeader& header) {
  const UnitContext& unit = *run.units.current;
  run.messages.TracePrintf(trace_file, "/==[0x%04X]{0x%04X} Tag[%s] Used .debug_addrev Section[% 3d] *\n",
                           unit.SectionOffset(pos), static_cast<uint32_t>(pos - unit.unitStart),
                           TagName(header.tag).c_str(), header.code);
}

// How the entries of the current unit are read for the index.
struct IndexReading {
  OutputFile* traceFile;
  bool trace;
  bool standard;    // the unit is read by the DWARF standard
  bool renames;     // the index restarts with each new unit name (DefersMemberTypes)
  uint32_t unitOffset;  // the section offset of the unit
};

// Reads the attributes of the entry `header` (at the cursor) for the index:
// its type reference (0 when it has none of the followed forms). False when
// the index is to end here: the data runs past the unit (the walk reports
// it), or on the processors whose index restarts with each new unit name,
// the unit has the name of the unit before.
bool ReadIndexedEntry(WalkRun& run, const IndexReading& reading, const EntryHeader& header, DataCursor& data,
                      AttributeValue& value, uint32_t& type_ref) {
  DieIndex& index = *run.units.current->index;
  const bool trace = reading.trace, standard = reading.standard;
  SpecReader spec(run, header.specPos);
  uint32_t name, form;
  type_ref = 0;
  while (spec.Next(name, form)) {
    value.Clear();
    // Only a unit's name is read as text here (and everything traced).
    const bool want_text =
        trace || form == DW_FORM_indirect || (name == DW_AT_name && header.tag == DW_TAG_compile_unit);
    form = DecodeForm(run.units.form, spec.Current(), value, data, want_text);
    if (data.Failed()) return false;
    if (standard) {
      if (name == DW_AT_type && IsUnitReferenceForm(form)) type_ref = value.Value() + reading.unitOffset;
      else if (name == DW_AT_type && form == DW_FORM_ref_addr && !IsForeignReference(value.Value()))
        type_ref = value.Value();
    } else if (name == DW_AT_type && IsReferenceForm(form)) {
      type_ref = value.Value();
    }
    if (!standard && reading.renames && run.walk.UnitName[0] != '\0' && header.tag == DW_TAG_compile_unit &&
        name == DW_AT_name && IsStringForm(form)) {
      // A unit of the same name as the one before adds nothing: its
      // references resolve against the entries of the earlier one.
      if (MatchToken(run.walk.UnitName, BaseName(value.text)) != nullptr) return false;
      index.Reset();
    }
    if (trace)
      run.messages.TracePrintf(reading.traceFile, "/::[%04d] %s %s %s\n", index.DieCount(),
                               AttributeName(name).c_str(), FormName(form).c_str(), value.text);
  }
  if (trace) run.messages.TracePrintf(reading.traceFile, "/==null Tag[%s]\n", TagName(header.tag).c_str());
  return true;
}

}  // namespace

void IndexUnitEntries(WalkRun& run, OutputFile* trace_file) {
  const UnitContext& unit = *run.units.current;
  DieIndex& index = *unit.index;
  const IndexReading reading{trace_file, run.Tracing(), unit.Standard(), DefersMemberTypes(run.elf.Processor()),
                             unit.SectionOffset(unit.unitStart)};
  // A standard unit is always indexed whole; on the processors whose index
  // restarts with each new unit name, it starts afresh with the unit.
  if (reading.standard && reading.renames) index.Reset();
  index.BeginUnit();
  AttributeValue value;
  size_t pos = unit.firstEntry;
  while (pos < unit.unitEnd) {
    DataCursor data = run.elf.Cursor(pos, unit.unitEnd);
    EntryHeader header = ReadEntryHeader(run, data);
    if (data.Failed()) return;  // the walk reports it
    if (header.isNull) {
      pos = data.Position();
      continue;
    }
    if (reading.trace) TraceIndexedEntry(run, trace_file, pos, header);
    data = run.elf.Cursor(header.attrPos, unit.unitEnd);
    uint32_t type_ref = 0;
    if (!ReadIndexedEntry(run, reading, header, data, value, type_ref)) return;
    if (index.Full()) return;
    index.Store(unit.SectionOffset(pos), static_cast<uint32_t>(pos - unit.unitStart), type_ref, unit.semantics);
    if (index.Full()) return;
    pos = data.Position();
  }
}

void ReadUnitBases(WalkRun& run) {
  UnitContext& unit = *run.units.current;
  UnitBases& bases = unit.bases;
  bases = UnitBases{};
  if (unit.version < 5) {
    run.units.form = FormContextOf(run);
    return;
  }
  bases.pending = true;
  run.units.form = FormContextOf(run);
  DataCursor data = run.elf.Cursor(unit.firstEntry, unit.unitEnd);
  EntryHeader header = ReadEntryHeader(run, data);
  if (!data.Failed() && !header.isNull) {
    data = run.elf.Cursor(header.attrPos, unit.unitEnd);
    SpecReader spec(run, header.specPos);
    AttributeValue value;
    uint32_t name, form;
    while (spec.Next(name, form)) {
      value.Clear();
      form = DecodeForm(run.units.form, spec.Current(), value, data, false);
      if (data.Failed()) break;  // the walk reports it
      if (name == DW_AT_str_offsets_base) bases.strOffsetsBase = value.Value();
      else if (name == DW_AT_addr_base) bases.addrBase = value.Value();
      else if (name == DW_AT_loclists_base) bases.loclistsBase = value.Value();
      else if (name == DW_AT_rnglists_base) bases.rnglistsBase = value.Value();
    }
  }
  bases.pending = false;
  run.units.form = FormContextOf(run);
}

// ---------------------------------------------------------------------------
// The walk of a unit's entries

namespace {

// Reads the semantics and language of the unit being read, indexes its
// entries and checks their type references for cycles. False when the unit
// cannot be walked (reported).
bool PrepareUnitWalk(WalkRun& run) {
  UnitContext& unit = *run.units.current;
  OutputFile* trace_file = run.walk.traceFile;
  const DieIndex& index = *unit.index;
  unit.semantics = DetectUnitSemantics(run, trace_file, unit.firstEntry, unit.unitEnd);
  run.units.cxxUnit = unit.Standard() && UnitIsCxx(run, unit.firstEntry, unit.unitEnd);
  IndexUnitEntries(run, trace_file);
  if (index.Full()) {
    Report(run, FormatText("Tag Size[%d] limit over!!\n", index.DieCount()));
    // The trace that "-?hex" turned on ends with the unit.
    if (run.options.TraceUnit) run.messages.SetTrace(false);
    return false;
  }
  for (uint32_t i = 0; i < index.DieCount(); ++i) {
    if (index.TypeRef(i) == 0) continue;
    if (CheckTypeCycles(run, trace_file, i) == 0) {
      Report(run, FormatText("/??Error!! self-destruct entry[0x%X] index[%d]\n", index.InfoOffset(i), i));
      return false;
    }
  }
  return true;
}

void TraceTopLevelEntry(WalkRun& run, size_t pos, const char* tag_name, uint32_t code) {
  const UnitContext& unit = *run.units.current;
  run.messages.TracePrintf(run.walk.traceFile, "/[0x%04X]{0x%04X} Tag[%s] Used .debug_addrev Section[% 3d] *\n",
                           unit.SectionOffset(pos), static_cast<uint32_t>(pos - unit.unitStart), tag_name, code);
}

// A null entry at the top level of the unit: one whose code has no
// declaration is reported once per unit.
void NoteTopLevelNull(WalkRun& run, size_t pos, uint32_t code) {
  WalkerState& walker = run.units.walker;
  TraceTopLevelEntry(run, pos, "/Null entry", code);
  if (code != 0 && !walker.undeclaredReported) {
    walker.undeclaredReported = true;
    Report(run, FormatText(".debug_info offset 0x%08X: abbreviation code %u is not declared; "
                           "read as a null entry\n",
                           run.units.current->SectionOffset(pos), code));
  }
}

// Walks the entry `entry` at image offset `pos` at the top level of the
// unit. Returns the position after its own attributes.
size_t WalkTopLevelEntry(WalkRun& run, const EntryRef& entry, size_t pos, int& cursor) {
  const uint32_t info_offset = entry.unit->SectionOffset(pos);
  const uint32_t unit_offset = static_cast<uint32_t>(pos - entry.unit->unitStart);
  if (run.Tracing()) TraceTopLevelEntry(run, pos, TagName(entry.header.tag).c_str(), entry.header.code);
  if (run.options.TraceUnit && run.options.TraceUnitPosition == info_offset) run.messages.SetTrace(true);
  if (run.walk.FunctionEnd != 0 && unit_offset >= run.walk.FunctionEnd) run.walk.FunctionEnd = 0;
  WalkerState& walker = run.units.walker;
  walker.followDepth = 0;
  walker.depthReported = false;
  const size_t end = WalkEntry(run, entry, 0, cursor);
  if (walker.damaged) return end;
  if (run.units.cxxUnit && run.symbols.table.slots[0].HasName())
    QualifyTopLevelName(run, pos, LowByte(entry.header.tag));
  return end;
}

}  // namespace

void CheckMemberLimit(WalkRun& run) {
  if (run.symbols.MemberCount >= kMemberLimit) {
    // The member table is full: from here on no member is taken and no
    // local structure written, but every other symbol still is.
    if (!(run.DropsLocalStructs() && run.DropsMembers()))
      Report(run, FormatText("Struct MemberSize[%d] limit over!!\n", run.symbols.MemberCount));
    run.walk.memberTableFull = true;
  }
}

namespace {

// Writes the symbol the top-level entry made, and empties the table for the
// next one.
void FinishTopLevelEntry(WalkRun& run) {
  if (run.symbols.table.slots[0].HasName()) {
    if (run.walk.MembersTooDeep) DropNestedMembers(run);
    FillOpenDimension(run);
    FinishTypes(run);
    if (PrepareEntryRecords(run)) {
      if (run.capture != nullptr) CaptureEntry(run, *run.capture);
      else if (CommitEntryRecords(run, run.walk.traceFile) == 1) run.CountSymbol();
    }
  }
  ResetSymbolTable(run, ResetMode::Entry);
  CheckMemberLimit(run);
}

// The time limit of a unit's walk, read every so many entries.
class UnitClock {
 public:
  UnitClock() : start_(platform::TickCount()) {}
  // After another top-level entry: true when the unit has taken too long
  // (reported; without the trace).
  bool TimeOver(WalkRun& run) {
    const uint64_t walked = run.typeCache.entriesWalked + ++topLevelEntries_;
    if (walked < nextRead_) return false;
    nextRead_ = walked + kEntriesPerClockRead;
    const uint32_t elapsed = platform::TickCount() - start_;
    if (run.Tracing() || run.options.TraceUnit || elapsed < kUnitTimeLimitMs) return false;
    // The limit is the run's: a unit walked apart is walked again by it.
    if (run.capture != nullptr) run.capture->walkAgain = true;
    Report(run, FormatText("unit[%s] Struct MemberSize[%d] time over[%dmsec]!!\n", run.walk.UnitName,
                           run.symbols.MemberCount, static_cast<int>(elapsed)));
    return true;
  }

 private:
  uint32_t start_;
  uint64_t topLevelEntries_ = 0;
  uint64_t nextRead_ = 0;
};

void ReportDamagedEntry(WalkRun& run) {
  const UnitContext& unit = *run.units.current;
  Report(run, FormatText(".debug_info offset 0x%08X: the entry cannot be read within its unit (which ends at "
                         "0x%X); the rest of the unit is not read\n",
                         static_cast<uint32_t>(run.units.walker.damageOffset), unit.SectionOffset(unit.unitEnd)));
}

}  // namespace

void WalkUnitEntries(WalkRun& run) {
  const UnitContext& unit = *run.units.current;
  const WalkerState& walker = run.units.walker;
  run.messages.TracePrintf(run.walk.traceFile, "/>>start[0x%08X] end[0x%08X] wide[0x%08X] info.address\n",
                           static_cast<uint32_t>(unit.firstEntry), static_cast<uint32_t>(unit.unitEnd),
                           static_cast<uint32_t>(unit.unitEnd - unit.firstEntry));
  if (!PrepareUnitWalk(run)) return;
  ResetSymbolTable(run, ResetMode::Unit);
  // Type walks are kept for the unit whose index resolved them.
  run.typeCache.Clear();
  UnitClock clock;
  int cursor = 0;
  size_t pos = unit.firstEntry;
  while (pos < unit.unitEnd) {
    DataCursor data = run.elf.Cursor(pos, unit.unitEnd);
    const EntryRef entry{&unit, ReadEntryHeader(run, data), 0};
    if (data.Failed()) {
      MarkDamaged(run, pos);
      break;
    }
    if (entry.header.isNull) {
      NoteTopLevelNull(run, pos, entry.header.code);
      pos = data.Position();
      continue;
    }
    pos = WalkTopLevelEntry(run, entry, pos, cursor);
    if (walker.damaged) break;
    if (clock.TimeOver(run)) return;
    FinishTopLevelEntry(run);
  }
  if (walker.damaged) {
    // The entry whose data ran past the unit is not written, and nothing
    // after it in the unit can be read in step.
    ResetSymbolTable(run, ResetMode::Entry);
    ReportDamagedEntry(run);
  }
}

// ---------------------------------------------------------------------------
// The unit loop

namespace {

void TraceUnitHeader(WalkRun& run, size_t unit_start) {
  const ElfImage& elf = run.elf;
  Messages& messages = run.messages;
  OutputFile* trace_file = run.walk.traceFile;
  const size_t section_end = run.units.info.sectionEnd;
  const size_t available = section_end - unit_start;
  DataCursor peek = elf.Cursor(unit_start + 4, section_end);
  const bool version5 = peek.U16() >= 5 && peek.Ok();
  if (available >= 4) TraceFields(elf, messages, trace_file, "/length", unit_start, 1, 4);
  if (available >= 6) TraceFields(elf, messages, trace_file, "/version", unit_start + 4, 1, 2);
  if (version5) {
    if (available >= 7) TraceFields(elf, messages, trace_file, "/unit_type", unit_start + 6, 1, 1);
    if (available >= 8) TraceFields(elf, messages, trace_file, "/size", unit_start + 7, 1, 1);
    if (available >= 12) TraceFields(elf, messages, trace_file, "/offset", unit_start + 8, 1, 4);
  } else {
    if (available >= 10) TraceFields(elf, messages, trace_file, "/offset", unit_start + 6, 1, 4);
    if (available >= 11) TraceFields(elf, messages, trace_file, "/size", unit_start + 10, 1, 1);
  }
}

// Reads the header of the unit at `unit_start` into `fields`, and its end
// into `end`. False when the unit is not read (reported where it is
// damaged); `end` is then where the next unit begins.
bool ReadUnitHeader(WalkRun& run, size_t unit_start, size_t& end, UnitHeaderFields& fields) {
  const UnitContext& info = run.units.info;
  const uint32_t offset = info.SectionOffset(unit_start);
  DataCursor header = run.elf.Cursor(unit_start, info.sectionEnd);
  const uint32_t length = header.U32();
  if (header.Failed()) {
    ReportDamagedUnit(run, ".debug_info", offset, "the unit header is cut short by the section end");
    end = info.sectionEnd;
    return false;
  }
  if (length == 0xFFFFFFFFu) {
    // The 64-bit format: the real length follows.
    const uint64_t length64 = header.U64();
    end = info.sectionEnd;
    if (header.Ok() && length64 <= info.sectionEnd - header.Position()) end = header.Position() + length64;
    ReportDamagedUnit(run, ".debug_info", offset, "the 64-bit DWARF format is not supported");
    return false;
  }
  end = unit_start + 4 + length;
  if (length > info.sectionEnd - unit_start - 4) {
    end = info.sectionEnd;
    Report(run, FormatText(".debug_info offset 0x%08X: unit length 0x%X runs past the section end; "
                           "the unit ends there (0x%X)\n",
                           offset, length, info.SectionOffset(end)));
  }
  header.Limit(end);
  if (!ReadHeaderFields(header, false, fields) || end - unit_start < fields.headerSize) {
    ReportDamagedUnit(run, ".debug_info", offset, "the unit is too short for its header");
    return false;
  }
  return true;
}

// Whether the unit at `unit_start` with the header `fields` is one the walk
// reads (a DWARF 5 type unit is read where a reference names its type;
// other kinds are reported).
bool IsReadUnit(WalkRun& run, size_t unit_start, const UnitHeaderFields& fields) {
  const uint32_t offset = run.units.info.SectionOffset(unit_start);
  if (fields.version > 5) {
    ReportDamagedUnit(run, ".debug_info", offset,
                      FormatText("DWARF version %u is not supported", fields.version).c_str());
    return false;
  }
  if (fields.version < 5) return true;
  Messages& messages = run.messages;
  messages.TracePrintf(run.walk.traceFile, "/unit_type[%s]\n", UnitTypeName(fields.unitType));
  if (fields.unitType == DW_UT_type) {
    messages.TracePrintf(run.walk.traceFile, "/type_signature[0x%016llX] type_offset[0x%X]\n",
                         static_cast<unsigned long long>(fields.signature), fields.typeOffset);
    return false;
  }
  if (fields.unitType != DW_UT_compile && fields.unitType != DW_UT_partial) {
    ReportDamagedUnit(run, ".debug_info", offset,
                      FormatText("DWARF 5 unit type %s (0x%02X) is not supported", UnitTypeName(fields.unitType),
                                 fields.unitType)
                          .c_str());
    return false;
  }
  return true;
}

// Makes the unit [unit_start, end) with the header `fields` the unit being
// read, with its abbreviations. False when they cannot be loaded.
bool StartUnit(WalkRun& run, size_t unit_start, size_t end, const UnitHeaderFields& fields) {
  UnitState& units = run.units;
  UnitContext& info = units.info;
  run.elf.directory.DwarfVersion = fields.version;
  info.unitStart = unit_start;
  info.unitEnd = end;
  info.firstEntry = unit_start + fields.headerSize;
  units.walker.damaged = false;
  units.walker.undeclaredReported = false;
  if (!LoadAbbrevTable(run, run.walk.traceFile, fields.abbrevOffset)) return false;
  if (units.CurrentUnit < units.units.size()) {
    UnitTableEntry& entry = units.units[units.CurrentUnit];
    entry.abbrev_offset = fields.abbrevOffset;
    entry.readable = true;
    units.currentUnitSize = end - unit_start;
    info.abbrevOffset = fields.abbrevOffset;
    info.number = static_cast<int>(units.CurrentUnit);
  }
  info.version = fields.version;
  return true;
}

}  // namespace

size_t OpenUnit(WalkRun& run, size_t unit_start) {
  WalkerState& walker = run.units.walker;
  walker.unitSkipped = true;
  TraceUnitHeader(run, unit_start);
  size_t end = 0;
  UnitHeaderFields fields;
  if (!ReadUnitHeader(run, unit_start, end, fields) || !IsReadUnit(run, unit_start, fields)) return end;
  if (!StartUnit(run, unit_start, end, fields)) {
    // Without ".debug_abbrev" nothing can be read; a table that cannot be
    // used (already reported) costs only its unit.
    return run.abbrevs.noSection ? 0 : end;
  }
  walker.unitSkipped = false;
  ReadUnitBases(run);
  return end;
}

// Empties the unit state for a walk of the ".debug_info" section `info`.
void BeginUnitWalks(WalkRun& run, const ImageRange& info) {
  UnitState& units = run.units;
  units.units.clear();
  units.CurrentUnit = 0;
  units.index.Reset();
  units.cycles = CycleMemo();
  units.walker = WalkerState();
  units.info = UnitContext{};
  units.info.sectionStart = info.begin;
  units.info.sectionEnd = info.end;
  units.info.unitStart = units.info.unitEnd = info.begin;
  units.info.addressSize = run.elf.directory.AddressSize;
  units.info.abbrevs = &run.abbrevs;
  units.info.index = &units.index;
  units.current = &units.info;
  units.typeUnits = TypeUnits{};
  units.otherTables = OtherUnitTables{};
  units.scopes = ScopeIndex{};
  CollectTypeUnits(run, info, false);
  ImageRange types;
  if (run.elf.SectionRange(run.elf.directory.TypesIndex, types)) CollectTypeUnits(run, types, true);
}

void GetDebugInfoAll(WalkRun& run, OutputFile* sym_file) {
  ImageRange info;
  const SectionDirectory& directory = run.elf.directory;
  if (directory.InfoIndex == 0 || !run.elf.SectionRange(directory.InfoIndex, info)) return;
  Messages& messages = run.messages;
  const WalkOptions& options = run.options;
  UnitState& units = run.units;
  run.walk.traceFile = sym_file;
  BeginUnitWalks(run, info);
  run.walk.UnitName[0] = '\0';
  const UnitWorkerCount count = UnitWorkersOf(run);
  UnitWorkers workers(run, info, count.workers, !count.chosen);

  size_t pos = info.begin;
  uint32_t i = 0;
  while (pos < info.end) {
    const uint32_t file_offset = static_cast<uint32_t>(pos);
    if (options.TraceUnit && options.TraceUnitPosition == file_offset) messages.SetTrace(true);
    messages.TracePrintf(sym_file, "/[0x%04X]<<<<<<<<<<<<<<<<<<<< .debug_info Section [% 3d] >>>>>>>>>>>>>>>>>>>>\n",
                         file_offset, i);
    units.CurrentUnit = i;
    units.units.push_back({static_cast<uint32_t>(pos - info.begin), 0});
    std::string progress = FormatText("{0x%08X}.debug_info[%4d] ", file_offset, i);
    const uint32_t before = platform::TickCount();
    const size_t end = OpenUnit(run, pos);
    uint32_t walk_ms = 0;
    if (end != 0 && !units.walker.unitSkipped && !workers.TakeUnit(run, sym_file, i, pos, walk_ms))
      WalkUnitEntries(run);
    const uint32_t after = platform::TickCount() + walk_ms;
    if (end == 0) break;
    units.units[i].unit_last = static_cast<uint32_t>(end - info.begin - 1);
    ++i;
    if (!units.walker.unitSkipped) {
      progress += FormatText("time[%4dms] Member[%8d] unit[%s]\n", static_cast<int>(after - before),
                             run.symbols.MemberCount, run.walk.UnitName);
      messages.PutMessage(progress);
    }
    pos = end;
  }
  run.typeCache.Clear();
  run.walk.traceFile = nullptr;
}

}  // namespace vetrasc
