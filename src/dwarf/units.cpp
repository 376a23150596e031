#include "dwarf/units.h"

#include <algorithm>
#include <string>

#include "base/messages.h"
#include "base/text.h"
#include "dwarf/attributes.h"
#include "dwarf/forms.h"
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
  const DieIndex& index = run.units.index;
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
  const DieIndex& index = run.units.index;
  uint32_t k = by_info ? index.FindInfo(reference) : index.FindUnit(reference);
  if (k != 0) {
    if (run.options.Trace) {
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
    if (run.options.Trace)
      run.messages.TracePrintf(sym_file, "/==sig[0x%016llX] unit[%u] nest[%d] \n",
                               static_cast<unsigned long long>(run.units.typeUnits.units[number].signature), number,
                               nest);
    return 1;
  }
  // The walk of a standard unit has made every reference a section offset.
  return Resolve(run, sym_file, reference, nest, nest == 0 || StandardUnit(run));
}

int CheckTypeCycles(WalkRun& run, OutputFile* sym_file, uint32_t i) {
  const DieIndex& index = run.units.index;
  // The trace shows every step, and an index with repeated section offsets
  // (never made from a well-formed image) needs the comparison of offsets:
  // both walk the chain itself.
  if (run.options.Trace || index.HasDuplicateInfo()) return CheckChainStepByStep(run, sym_file, i);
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
// The unit loop

int UnitIndexFor(const WalkRun& run, size_t pos) {
  const UnitState& units = run.units;
  const WalkerState& walker = units.walker;
  if (pos < walker.sectionStart || pos >= walker.sectionEnd) return -1;
  const std::vector<UnitTableEntry>& table = units.units;
  const uint32_t offset = static_cast<uint32_t>(pos - walker.sectionStart);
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
  const WalkerState& walker = run.units.walker;
  if (pos >= walker.unitStart && pos < walker.unitEnd) return walker.unitEnd;
  const int unit = UnitIndexFor(run, pos);
  if (unit < 0 || static_cast<size_t>(unit) == run.units.CurrentUnit) return pos;
  return walker.sectionStart + run.units.units[static_cast<size_t>(unit)].unit_last + 1;
}

UnitScope::UnitScope(WalkRun& run, size_t target) : run_(run) {
  UnitState& units = run.units;
  OtherUnitTables& tables = units.otherTables;
  if (units.typeUnits.activeDepth > 0 || tables.activeUnit < 0) return;
  const int found = UnitIndexFor(run, target);
  if (found < 0 || found == tables.activeUnit) return;
  const UnitTableEntry& unit = units.units[static_cast<size_t>(found)];
  if (!unit.readable) {
    readable_ = false;
    return;
  }
  entered_ = true;
  savedActive_ = tables.active;
  savedUnit_ = tables.activeUnit;
  WalkerState& walker = units.walker;
  savedUnitStart_ = walker.unitStart;
  savedUnitEnd_ = walker.unitEnd;
  if (unit.abbrev_offset != tables.active) {
    // The table comes from its slot, loaded there (quietly) the first time;
    // while that slot holds another table, from a load of its own.
    OtherUnitTables::Slot& slot = tables.byOffset[unit.abbrev_offset];
    AbbrevTable* table = &slot.table;
    if (slot.parked) {
      usesLocal_ = true;
      table = &local_;
    }
    if (usesLocal_ || !slot.loaded) {
      std::swap(run.abbrevs, *table);
      run.abbrevs = AbbrevTable();
      const bool loaded = LoadAbbrevTable(run, nullptr, unit.abbrev_offset);
      if (!loaded) run.abbrevs.Clear();  // every entry reads as a null entry
      std::swap(run.abbrevs, *table);
      slot.loaded = slot.loaded || !usesLocal_;
    }
    std::swap(run.abbrevs, *table);
    if (!usesLocal_) {
      slot.parked = true;
      swapped_ = &slot;
    }
    tables.active = unit.abbrev_offset;
  }
  tables.activeUnit = found;
  walker.unitStart = walker.sectionStart + unit.unit_start;
  walker.unitEnd = static_cast<size_t>(found) == units.CurrentUnit
                       ? walker.unitStart + units.currentUnitSize
                       : walker.sectionStart + unit.unit_last + 1;
}

UnitScope::~UnitScope() {
  if (!entered_) return;
  UnitState& units = run_.units;
  if (usesLocal_) {
    std::swap(run_.abbrevs, local_);
  } else if (swapped_ != nullptr) {
    std::swap(run_.abbrevs, swapped_->table);
    swapped_->parked = false;
  }
  units.otherTables.active = savedActive_;
  units.otherTables.activeUnit = savedUnit_;
  units.walker.unitStart = savedUnitStart_;
  units.walker.unitEnd = savedUnitEnd_;
}

void IndexUnitEntries(WalkRun& run, OutputFile* sym_file, size_t first_entry, size_t unit_end, size_t unit_start) {
  Messages& messages = run.messages;
  DieIndex& index = run.units.index;
  const size_t section_start = run.units.walker.sectionStart;
  const bool standard = StandardUnit(run);
  const uint32_t unit_offset = static_cast<uint32_t>(unit_start - section_start);
  const bool renames = DefersMemberTypes(run.elf.Processor());
  // A standard unit is always indexed whole; on the processors whose index
  // restarts with each new unit name, it starts afresh with the unit.
  if (standard && renames) index.Reset();
  index.BeginUnit();
  AttributeValue value;
  size_t pos = first_entry;
  while (pos < unit_end) {
    DataCursor data = run.elf.Cursor(pos, unit_end);
    EntryHeader header = ReadEntryHeader(run, data);
    if (data.Failed()) return;  // the walk reports it
    if (header.isNull) {
      pos = data.Position();
      continue;
    }
    const bool trace = run.options.Trace;
    std::string tag_name = trace ? TagName(header.tag) : std::string();
    if (trace)
      messages.TracePrintf(sym_file, "/==[0x%04X]{0x%04X} Tag[%s] Used .debug_addrev Section[% 3d] *\n",
                           static_cast<uint32_t>(pos - section_start), static_cast<uint32_t>(pos - unit_start),
                           tag_name.c_str(), header.code);
    uint32_t type_ref = 0;
    data = run.elf.Cursor(header.attrPos, unit_end);
    SpecReader spec(run, header.specPos);
    for (;;) {
      uint32_t name, form;
      if (!spec.Next(name, form)) {
        if (trace) messages.TracePrintf(sym_file, "/==null Tag[%s]\n", tag_name.c_str());
        break;
      }
      value.Clear();
      // Only a unit's name is read as text here (and everything traced).
      const bool want_text =
          trace || form == DW_FORM_indirect || (name == DW_AT_name && header.tag == DW_TAG_compile_unit);
      form = DecodeForm(run.units.form, spec.Current(), value, data, want_text);
      if (data.Failed()) return;  // the walk reports it
      if (standard) {
        if (name == DW_AT_type && IsUnitReferenceForm(form)) type_ref = value.Value() + unit_offset;
        else if (name == DW_AT_type && form == DW_FORM_ref_addr && !IsForeignReference(value.Value()))
          type_ref = value.Value();
      } else if (name == DW_AT_type && IsReferenceForm(form)) {
        type_ref = value.Value();
      }
      if (!standard && renames && run.walk.UnitName[0] != '\0' && header.tag == DW_TAG_compile_unit &&
          name == DW_AT_name && IsStringForm(form)) {
        // A unit of the same name as the one before adds nothing: its
        // references resolve against the entries of the earlier one.
        if (MatchToken(run.walk.UnitName, BaseName(value.text)) != nullptr) return;
        index.Reset();
      }
      if (trace)
        messages.TracePrintf(sym_file, "/::[%04d] %s %s %s\n", index.DieCount(), AttributeName(name).c_str(),
                             FormName(form).c_str(), value.text);
    }
    if (index.Full()) return;
    index.Store(static_cast<uint32_t>(pos - section_start), static_cast<uint32_t>(pos - unit_start), type_ref,
                run.units.semantics);
    if (index.Full()) return;
    pos = data.Position();
  }
}

size_t WalkUnitEntries(WalkRun& run, OutputFile* sym_file, size_t first_entry, size_t unit_end, size_t unit_start) {
  Messages& messages = run.messages;
  WalkOptions& options = run.options;
  WalkerState& walker = run.units.walker;
  DieIndex& index = run.units.index;
  const size_t section_start = walker.sectionStart;

  messages.TracePrintf(sym_file, "/>>start[0x%08X] end[0x%08X] wide[0x%08X] info.address\n",
                       static_cast<uint32_t>(first_entry), static_cast<uint32_t>(unit_end),
                       static_cast<uint32_t>(unit_end - first_entry));
  run.units.semantics = DetectUnitSemantics(run, sym_file, first_entry, unit_end);
  run.units.cxxUnit = StandardUnit(run) && UnitIsCxx(run, first_entry, unit_end);
  IndexUnitEntries(run, sym_file, first_entry, unit_end, unit_start);
  if (index.Full()) {
    Report(run, FormatText("Tag Size[%d] limit over!!\n", index.DieCount()));
    if (options.TraceUnit) options.Trace = false;
    return unit_end;
  }
  for (uint32_t i = 0; i < index.DieCount(); ++i) {
    if (index.TypeRef(i) == 0) continue;
    if (CheckTypeCycles(run, sym_file, i) == 0) {
      Report(run, FormatText("/??Error!! self-destruct entry[0x%X] index[%d]\n", index.InfoOffset(i), i));
      return unit_end;
    }
  }

  const uint32_t start_time = platform::TickCount();
  uint64_t top_level_entries = 0;
  uint64_t next_clock_read = 0;
  ResetSymbolTable(run, ResetMode::Unit);
  // Type walks are kept for the unit whose index resolved them.
  run.typeCache.Clear();
  int cursor = 0;
  size_t pos = first_entry;
  while (pos < unit_end) {
    DataCursor data = run.elf.Cursor(pos, unit_end);
    EntryHeader header = ReadEntryHeader(run, data);
    const uint32_t info_offset = static_cast<uint32_t>(pos - section_start);
    const uint32_t unit_offset = static_cast<uint32_t>(pos - unit_start);
    if (data.Failed()) {
      MarkDamaged(run, pos);
      break;
    }
    if (header.isNull) {
      const uint32_t code = header.code;
      messages.TracePrintf(sym_file, "/[0x%04X]{0x%04X} Tag[%s] Used .debug_addrev Section[% 3d] *\n", info_offset,
                           unit_offset, "/Null entry", code);
      if (code != 0 && !walker.undeclaredReported) {
        walker.undeclaredReported = true;
        Report(run, FormatText(".debug_info offset 0x%08X: abbreviation code %u is not declared; "
                               "read as a null entry\n",
                               info_offset, code));
      }
      pos = data.Position();
      continue;
    }
    if (options.Trace)
      messages.TracePrintf(sym_file, "/[0x%04X]{0x%04X} Tag[%s] Used .debug_addrev Section[% 3d] *\n", info_offset,
                           unit_offset, TagName(header.tag).c_str(), header.code);
    if (options.TraceUnit && options.TraceUnitPosition == info_offset) options.Trace = true;
    if (run.walk.FunctionEnd != 0 && unit_offset >= run.walk.FunctionEnd) run.walk.FunctionEnd = 0;

    walker.followDepth = 0;
    walker.depthReported = false;
    const size_t entry_pos = pos;
    pos = WalkEntry(run, sym_file, header, 0, cursor, unit_start, 0);
    if (walker.damaged) break;
    if (run.units.cxxUnit && run.symbols.table.slots[0].HasName())
      QualifyTopLevelName(run, entry_pos, header.tag & 0xFF);

    const uint64_t walked = run.typeCache.entriesWalked + ++top_level_entries;
    if (walked >= next_clock_read) {
      next_clock_read = walked + kEntriesPerClockRead;
      const uint32_t elapsed = platform::TickCount() - start_time;
      if (!options.Trace && !options.TraceUnit && elapsed >= kUnitTimeLimitMs) {
        Report(run, FormatText("unit[%s] Struct MemberSize[%d] time over[%dmsec]!!\n", run.walk.UnitName,
                               run.symbols.MemberCount, static_cast<int>(elapsed)));
        return unit_end;
      }
    }
    if (run.symbols.table.slots[0].HasName()) {
      if (run.walk.MembersTooDeep) DropNestedMembers(run);
      FillOpenDimension(run);
      FinishTypes(run);
      if (EmitEntry(run, sym_file) == 1) run.CountSymbol();
    }
    ResetSymbolTable(run, ResetMode::Entry);
    if (run.symbols.MemberCount >= kMemberLimit) {
      // The member table is full: from here on no member is taken and no
      // local structure written, but every other symbol still is.
      if (!(options.NoLocalStructs && options.NoMembers))
        Report(run, FormatText("Struct MemberSize[%d] limit over!!\n", run.symbols.MemberCount));
      options.NoLocalStructs = true;
      options.NoMembers = true;
    }
  }
  if (walker.damaged) {
    // The entry whose data ran past the unit is not written, and nothing
    // after it in the unit can be read in step.
    ResetSymbolTable(run, ResetMode::Entry);
    Report(run, FormatText(".debug_info offset 0x%08X: the entry cannot be read within its unit (which ends at "
                           "0x%X); the rest of the unit is not read\n",
                           static_cast<uint32_t>(walker.damageOffset), static_cast<uint32_t>(unit_end - section_start)));
    return unit_end;
  }
  return pos;
}

void ReadUnitBases(WalkRun& run, size_t first_entry, size_t unit_end) {
  UnitBases& bases = run.units.bases;
  const uint32_t version = bases.version;
  bases = UnitBases{};
  bases.version = version;
  if (version < 5) {
    run.units.form = FormContextOf(run);
    return;
  }
  bases.pending = true;
  run.units.form = FormContextOf(run);
  DataCursor data = run.elf.Cursor(first_entry, unit_end);
  EntryHeader header = ReadEntryHeader(run, data);
  if (!data.Failed() && !header.isNull) {
    data = run.elf.Cursor(header.attrPos, unit_end);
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

size_t ReadUnit(WalkRun& run, OutputFile* sym_file, size_t unit_start) {
  WalkerState& walker = run.units.walker;
  const ElfImage& elf = run.elf;
  Messages& messages = run.messages;
  const uint32_t offset = static_cast<uint32_t>(unit_start - walker.sectionStart);
  walker.unitSkipped = false;

  const size_t available = walker.sectionEnd - unit_start;
  DataCursor peek = elf.Cursor(unit_start + 4, walker.sectionEnd);
  const bool version5 = peek.U16() >= 5 && peek.Ok();
  if (available >= 4) TraceFields(elf, messages, sym_file, "/length", unit_start, 1, 4);
  if (available >= 6) TraceFields(elf, messages, sym_file, "/version", unit_start + 4, 1, 2);
  if (version5) {
    if (available >= 7) TraceFields(elf, messages, sym_file, "/unit_type", unit_start + 6, 1, 1);
    if (available >= 8) TraceFields(elf, messages, sym_file, "/size", unit_start + 7, 1, 1);
    if (available >= 12) TraceFields(elf, messages, sym_file, "/offset", unit_start + 8, 1, 4);
  } else {
    if (available >= 10) TraceFields(elf, messages, sym_file, "/offset", unit_start + 6, 1, 4);
    if (available >= 11) TraceFields(elf, messages, sym_file, "/size", unit_start + 10, 1, 1);
  }

  DataCursor header = elf.Cursor(unit_start, walker.sectionEnd);
  const uint32_t length = header.U32();
  if (header.Failed()) {
    ReportDamagedUnit(run, ".debug_info", offset, "the unit header is cut short by the section end");
    walker.unitSkipped = true;
    return walker.sectionEnd;
  }
  if (length == 0xFFFFFFFFu) {
    // The 64-bit format: the real length follows.
    const uint64_t length64 = header.U64();
    size_t end = walker.sectionEnd;
    if (header.Ok() && length64 <= walker.sectionEnd - header.Position()) end = header.Position() + length64;
    ReportDamagedUnit(run, ".debug_info", offset, "the 64-bit DWARF format is not supported");
    walker.unitSkipped = true;
    return end;
  }
  size_t end = unit_start + 4 + length;
  if (length > available - 4) {
    end = walker.sectionEnd;
    Report(run, FormatText(".debug_info offset 0x%08X: unit length 0x%X runs past the section end; "
                           "the unit ends there (0x%X)\n",
                           offset, length, static_cast<uint32_t>(end - walker.sectionStart)));
  }
  header.Limit(end);
  UnitHeaderFields fields;
  if (!ReadHeaderFields(header, false, fields) || end - unit_start < fields.headerSize) {
    ReportDamagedUnit(run, ".debug_info", offset, "the unit is too short for its header");
    walker.unitSkipped = true;
    return end;
  }
  const uint32_t version = fields.version;
  if (version > 5) {
    ReportDamagedUnit(run, ".debug_info", offset,
                      FormatText("DWARF version %u is not supported", version).c_str());
    walker.unitSkipped = true;
    return end;
  }
  if (version == 5) {
    messages.TracePrintf(sym_file, "/unit_type[%s]\n", UnitTypeName(fields.unitType));
    if (fields.unitType == DW_UT_type) {
      // Read where a DW_FORM_ref_sig8 names its type, not on its own.
      messages.TracePrintf(sym_file, "/type_signature[0x%016llX] type_offset[0x%X]\n",
                           static_cast<unsigned long long>(fields.signature), fields.typeOffset);
      walker.unitSkipped = true;
      return end;
    }
    if (fields.unitType != DW_UT_compile && fields.unitType != DW_UT_partial) {
      ReportDamagedUnit(run, ".debug_info", offset,
                        FormatText("DWARF 5 unit type %s (0x%02X) is not supported", UnitTypeName(fields.unitType),
                                   fields.unitType)
                            .c_str());
      walker.unitSkipped = true;
      return end;
    }
  }
  run.elf.directory.DwarfVersion = version;
  const uint32_t abbrev_offset = fields.abbrevOffset;

  walker.unitStart = unit_start;
  walker.unitEnd = end;
  walker.damaged = false;
  walker.undeclaredReported = false;
  if (!LoadAbbrevTable(run, sym_file, abbrev_offset)) {
    // Without ".debug_abbrev" nothing can be read; a table that cannot be
    // used (already reported) costs only its unit.
    if (run.abbrevs.noSection) return 0;
    walker.unitSkipped = true;
    return end;
  }
  if (run.units.CurrentUnit < run.units.units.size()) {
    UnitTableEntry& entry = run.units.units[run.units.CurrentUnit];
    entry.abbrev_offset = abbrev_offset;
    entry.readable = true;
    run.units.currentUnitSize = end - unit_start;
    run.units.otherTables.active = abbrev_offset;
    run.units.otherTables.activeUnit = static_cast<int>(run.units.CurrentUnit);
  }
  run.units.bases.version = version;
  ReadUnitBases(run, unit_start + fields.headerSize, end);
  WalkUnitEntries(run, sym_file, unit_start + fields.headerSize, end, unit_start);
  return end;
}

void GetDebugInfoAll(WalkRun& run, OutputFile* sym_file) {
  ImageRange info;
  const SectionDirectory& directory = run.elf.directory;
  if (directory.InfoIndex == 0 || !run.elf.SectionRange(directory.InfoIndex, info)) return;
  Messages& messages = run.messages;
  WalkOptions& options = run.options;
  UnitState& units = run.units;
  units.units.clear();
  units.CurrentUnit = 0;
  units.semantics = ReferenceSemantics::ProducerRules;
  units.index.Reset();
  units.cycles = CycleMemo();
  units.walker = WalkerState();
  units.walker.sectionStart = info.begin;
  units.walker.sectionEnd = info.end;
  units.walker.unitStart = units.walker.unitEnd = info.begin;
  units.bases = UnitBases{};
  units.typeUnits = TypeUnits{};
  units.otherTables = OtherUnitTables{};
  units.scopes = ScopeIndex{};
  run.typeCache.verify = TypeWalkChecking().verify;
  CollectTypeUnits(run, info, false);
  ImageRange types;
  if (run.elf.SectionRange(run.elf.directory.TypesIndex, types)) CollectTypeUnits(run, types, true);
  run.walk.UnitName[0] = '\0';

  size_t pos = info.begin;
  uint32_t i = 0;
  while (pos < info.end) {
    const uint32_t file_offset = static_cast<uint32_t>(pos);
    if (options.TraceUnit && options.TraceUnitPosition == file_offset) options.Trace = true;
    messages.TracePrintf(sym_file, "/[0x%04X]<<<<<<<<<<<<<<<<<<<< .debug_info Section [% 3d] >>>>>>>>>>>>>>>>>>>>\n",
                         file_offset, i);
    units.CurrentUnit = i;
    units.units.push_back({static_cast<uint32_t>(pos - info.begin), 0});
    std::string progress = FormatText("{0x%08X}.debug_info[%4d] ", file_offset, i);
    const uint32_t before = platform::TickCount();
    const size_t end = ReadUnit(run, sym_file, pos);
    const uint32_t after = platform::TickCount();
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
  // Counted for the tests that check the kept type walks.
  TypeWalkCheck& check = TypeWalkChecking();
  check.hits += run.typeCache.hits;
  check.kept += run.typeCache.kept;
  check.mismatches += run.typeCache.mismatches;
  run.typeCache.Clear();
}

}  // namespace vetrasc
