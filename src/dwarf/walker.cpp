#include "dwarf/walker.h"

#include <string>

#include "base/messages.h"
#include "base/text.h"
#include "dwarf/attributes.h"
#include "dwarf/forms.h"
#include "dwarf/producer.h"
#include "dwarf/scopes.h"
#include "dwarf/type_cache.h"
#include "dwarf/units.h"
#include "dwarf/walk_run.h"
#include "symbols/locations.h"
#include "symbols/symbol_table.h"
#include "trace/names.h"

namespace vetrasc {

namespace {

SymbolRecord& Slot(WalkRun& run, int index) { return run.symbols.table.slots[static_cast<size_t>(index)]; }

bool IsLocal(uint32_t ident) { return ident == LOCAL_S || ident == LOCAL_R || ident == LOCAL_F; }

// Reads the entry data at `pos`, up to the end of the unit that holds it.
DataCursor EntryCursor(const WalkRun& run, size_t pos) { return run.elf.Cursor(pos, UnitEndFor(run, pos)); }

bool NeedsText(const WalkRun& run, uint32_t form) {
  return run.options.Trace || IsStringForm(form) || form == DW_FORM_indirect;
}

uint32_t EntryOffsetOf(const WalkRun& run, size_t pos) {
  return static_cast<uint32_t>(pos - run.units.walker.sectionStart);
}

// Decodes the first operation of the block value that lies between
// `value_start` (its length field) and `value_end`.
void DecodeFirstOperation(WalkRun& run, uint32_t form, size_t value_start, size_t value_end, std::string* text,
                          LocationOperand& operand) {
  DataCursor length = run.elf.Cursor(value_start, value_end);
  if (form == DW_FORM_block1) length.U8();
  else if (form == DW_FORM_block2) length.U16();
  else if (form == DW_FORM_block4) length.U32();
  else length.ULEB128();  // DW_FORM_block, DW_FORM_exprloc
  if (length.Failed() || length.Position() >= value_end) return;
  DataCursor block = run.elf.Cursor(length.Position(), value_end);
  DecodeOperation(run, text, operand, block);
  if (block.Ok() && block.Position() < value_end) operand.following = block.U8();
}

// A unit-relative reference made a section offset, using the unit that
// holds the position after the value.
void MakeRef2SectionOffset(WalkRun& run, AttributeValue& value, size_t value_end) {
  const UnitState& units = run.units;
  const WalkerState& walker = units.walker;
  if (value_end > walker.unitStart && value_end <= walker.unitEnd) {
    // The unit being read (or the type unit being followed).
    SetValue(value, value.Value() + static_cast<uint32_t>(walker.unitStart - walker.sectionStart));
    return;
  }
  const uint32_t here = EntryOffsetOf(run, value_end);
  // Finished units have increasing `unit_last`; the current one (last 0)
  // is found when no finished unit holds the position.
  size_t lo = 0, hi = units.CurrentUnit < units.units.size() ? units.CurrentUnit : units.units.size();
  size_t finished = hi;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    const UnitTableEntry& e = units.units[mid];
    if (e.unit_last == 0 || e.unit_last >= here) hi = mid;
    else lo = mid + 1;
  }
  uint32_t start = 0;
  if (lo < finished) start = units.units[lo].unit_start;
  else if (units.CurrentUnit < units.units.size()) start = units.units[units.CurrentUnit].unit_start;
  SetValue(value, value.Value() + start);
}

// The references a standard unit's rules follow.
bool IsFollowedAttribute(uint32_t name) {
  return name == DW_AT_type || name == DW_AT_specification || name == DW_AT_abstract_origin;
}

// The attributes that name a symbol (OwnAttribute bits) among the
// specifications at `spec_pos`.
uint32_t NamingAttributes(const WalkRun& run, size_t spec_pos) {
  SpecReader spec(run, spec_pos);
  uint32_t found = 0;
  uint32_t name, form;
  while (spec.Next(name, form)) {
    if (name == DW_AT_name) found |= kOwnName;
    else if (name == DW_AT_type) found |= kOwnType;
    else if (name == DW_AT_external) found |= kOwnExternal;
  }
  return found;
}

// The OwnAttribute bit of an attribute an origin may lend, 0 for others.
uint32_t OwnBit(uint32_t name) {
  switch (name) {
    case DW_AT_name: return kOwnName;
    case DW_AT_type: return kOwnType;
    case DW_AT_external: return kOwnExternal;
    default: return 0;
  }
}

// The entry's declaration has DW_AT_declaration.
bool DeclaresOnly(const WalkRun& run, size_t spec_pos) {
  SpecReader spec(run, spec_pos);
  uint32_t name, form;
  while (spec.Next(name, form))
    if (name == DW_AT_declaration) return true;
  return false;
}

// Reads past the rest of an entry's attributes without acting on them.
size_t SkipRest(WalkRun& run, size_t entry_pos, DataCursor& data, SpecReader& spec) {
  AttributeValue value;
  uint32_t name, form;
  while (spec.Next(name, form)) {
    value.Clear();
    form = DecodeForm(run.units.form, spec.Current(), value, data, false);
    if (data.Failed()) {
      MarkDamaged(run, entry_pos);
      break;
    }
  }
  return data.Position();
}

}  // namespace

bool IsDroppedLocal(const WalkRun& run) {
  return run.options.NoLocals && IsLocal(run.symbols.table.slots[0].ident);
}

bool IsDroppedLocalStruct(const WalkRun& run) {
  return run.options.NoLocalStructs && IsLocal(run.symbols.table.slots[0].ident);
}

bool MemberTooDeep(int cursor, int nest) { return cursor > 0 && nest >= 8; }

void MarkDamaged(WalkRun& run, size_t entry_pos) {
  WalkerState& walker = run.units.walker;
  if (walker.damaged) return;
  walker.damaged = true;
  walker.damageOffset = entry_pos - walker.sectionStart;
}

size_t WalkEntry(WalkRun& run, OutputFile* sym_file, const EntryHeader& header, int nest, int& cursor,
                 size_t unit_start, uint32_t entry_offset) {
  const size_t attr_pos = header.attrPos, spec_pos = header.specPos;
  const uint32_t tag = header.tag & 0xFF;
  WalkerState& walker = run.units.walker;
  SymbolTable& table = run.symbols.table;
  Messages& messages = run.messages;
  if (cursor > table.HighWaterSlot) table.HighWaterSlot = cursor;
  uint32_t deferred = 0;
  const bool standard = StandardUnit(run);
  // A base class of a standard unit is read as a member.
  const bool base_class = tag == DW_TAG_inheritance && standard;

  if (tag == DW_TAG_member || base_class) {
    // A member outside any symbol, or one that must not be written, ends
    // the symbol under construction.
    SymbolRecord& slot0 = Slot(run, 0);
    if (!slot0.HasName() || IsDroppedLocalStruct(run) || run.options.NoMembers)
      return SkipEntry(run, sym_file, attr_pos, tag, spec_pos, slot0.name);
    // A static data member of a class (declared, stored elsewhere) is
    // no part of the object: it is written as a global of its own.
    if (standard && DeclaresOnly(run, spec_pos)) return SkipEntry(run, sym_file, attr_pos, tag, spec_pos, nullptr);
    // Members nested deeper than the records can hold: the symbol is kept
    // with its direct members only (see DropNestedMembers).
    if (MemberTooDeep(cursor, nest)) run.walk.MembersTooDeep = true;
    if (run.walk.MembersTooDeep && nest > 1) return SkipEntry(run, sym_file, attr_pos, tag, spec_pos, nullptr);
    if (cursor < kEntrySlots) ClaimSlot(run, cursor);
    // With the entry area full, further members are discarded.
    if (cursor >= kEntrySlots) return SkipEntry(run, sym_file, attr_pos, tag, spec_pos, nullptr);
    if (cursor > table.HighWaterSlot) table.HighWaterSlot = cursor;
    Slot(run, cursor).nest = nest;
    if (base_class) {
      // Named when the base's entry is walked (StructureRule).
      Slot(run, cursor).ident = MEMBER;
      CopyText(Slot(run, cursor).name, sizeof Slot(run, cursor).name, kBaseClassPending);
    } else if (standard && (NamingAttributes(run, spec_pos) & kOwnName) == 0) {
      // In a standard unit a member without a name (an anonymous structure
      // or union) keeps its slot, and its own members come under it.
      SymbolRecord& unnamed = Slot(run, cursor);
      CopyText(unnamed.name, sizeof unnamed.name, kUnnamedMember);
      unnamed.ident = MEMBER;
    }
  }
  int r = cursor;
  NoteEntry(run.typeCache, HasEntryRules(tag));
  const bool trace = run.options.Trace;
  // A class, structure or union that is only declared here.
  bool declared = false, sized = false;
  if ((Slot(run, 0).kind & STRUCT) != 0 && trace)
    messages.TracePrintf(sym_file, "/ss{0x%04X} Tag[%s] Index[%d] Nest[%d] Sym[%s]\n", entry_offset,
                         TagName(tag).c_str(), cursor, nest, Slot(run, r).name);

  DataCursor data = EntryCursor(run, attr_pos);
  SpecReader spec(run, spec_pos);
  AttributeValue value;
  LocationOperand operand;
  operand.Clear();
  std::string extra;
  uint32_t name, form;
  AttributeStep step{tag, 0, 0, value, operand, nest, entry_offset, cursor, r, deferred, unit_start, spec_pos};
  bool bounded = false;  // a subrange's bound seen
  while (spec.Next(name, form)) {
    if (name == DW_AT_upper_bound || name == DW_AT_count) bounded = true;
    const uint32_t written_form = form;
    value.Clear();
    const size_t value_start = data.Position();
    form = DecodeForm(run.units.form, spec.Current(), value, data, NeedsText(run, form));
    if (data.Failed()) {
      MarkDamaged(run, attr_pos);
      return data.Position();
    }
    extra.clear();
    if (IsBlockForm(form)) {
      operand.Clear();
      DecodeFirstOperation(run, form, value_start, data.Position(), trace ? &extra : nullptr, operand);
    } else if (name == DW_AT_encoding && form == DW_FORM_data1) {
      if (trace) extra = EncodingName(value.Byte());
    } else if (standard && IsFollowedAttribute(name) && IsUnitReferenceForm(form)) {
      // Standard units: every unit-relative reference becomes a section
      // offset, as DW_FORM_ref_addr already is.
      MakeRef2SectionOffset(run, value, data.Position());
      form = DW_FORM_ref_addr;
    } else if (name == DW_AT_type && form == DW_FORM_ref2) {
      MakeRef2SectionOffset(run, value, data.Position());
      form = DW_FORM_ref_addr;
    }
    if (trace)
      messages.TracePrintf(sym_file, "/<0x%04X>[%2d] Tag[%s] %s %s %s %s\n", entry_offset, nest,
                           TagName(tag).c_str(), AttributeName(name).c_str(), FormName(written_form).c_str(),
                           value.text, extra.c_str());

    if (name == DW_AT_signature && form == DW_FORM_ref_addr && IsForeignReference(value.Value())) {
      // A stand-in for a type of a type unit: that type is walked in its
      // place, and the stand-in's own children (if any) are left to the
      // caller like those of any entry.
      FollowTypeUnit(run, sym_file, value.Value() & ~kForeignReference, nest, cursor);
      return walker.damaged ? data.Position() : SkipRest(run, attr_pos, data, spec);
    }
    if (name == DW_AT_declaration) declared = form == DW_FORM_flag_present || value.Value() != 0;
    else if (name == DW_AT_byte_size) sized = true;
    step.name = name;
    step.form = form;
    if (!ApplyEntryRules(run, sym_file, step)) {
      // The name of another symbol arrived: the walk of this entry ends,
      // and the rest of its attributes are passed over so that the caller
      // goes on after the entry.
      return walker.damaged ? data.Position() : SkipRest(run, attr_pos, data, spec);
    }
    if (walker.damaged) return data.Position();
    if (Slot(run, 0).HasName()) ApplyTypeRules(run, sym_file, step);
    if (walker.damaged) return data.Position();
  }
  const size_t end = data.Position();
  if (trace)
    messages.TracePrintf(sym_file, "/Null entry<0x%04X>[%2d] Tag[%s]\n", entry_offset, nest, TagName(tag).c_str());

  if (deferred != 0) {
    // A base class's walk names its record: not one to copy from another's.
    if (base_class)
      FollowReference(run, sym_file, walker.sectionStart + deferred, Slot(run, r).nest + 1, cursor, unit_start,
                      deferred);
    else
      FollowCachedReference(run, sym_file, walker.sectionStart + deferred, Slot(run, r).nest + 1, cursor,
                            unit_start, deferred);
    if (walker.damaged) return end;
  }
  // A base whose entry gave no name is shown as an unnamed member.
  if (base_class && IsBaseClassPending(Slot(run, r).name))
    CopyText(Slot(run, r).name, sizeof Slot(run, r).name, kUnnamedMember);
  ApplyStaticLocalRule(run);

  SymbolRecord& slot0 = Slot(run, 0);
  if (!slot0.HasName()) return end;
  if (tag == DW_TAG_subrange_type && !bounded && standard && r == 0) {
    // The symbol's own dimension without a bound (T[]): 0 elements as far
    // as the type says; its size may tell more (FillOpenDimension). A
    // member's (a flexible array member) stays without dimension.
    SymbolRecord& slot = Slot(run, r);
    if (slot.dim_count >= 0 && slot.dim_count < 6) slot.ele[slot.dim_count++] = 0;
  }
  switch (tag) {
    case DW_TAG_array_type: {
      int copy = r;
      WalkChildren(run, sym_file, end, DW_TAG_subrange_type, Slot(run, r).nest + 1, copy, unit_start, entry_offset);
      break;
    }
    case DW_TAG_structure_type:
    case DW_TAG_class_type:
    case DW_TAG_union_type:
      // Declared only (a class whose key function is in another unit, a
      // C structure defined elsewhere): its definition is walked instead.
      if (standard && declared && !sized && run.units.cxxUnit) {
        const int64_t site = FindDefinition(run, walker.sectionStart + entry_offset, tag);
        if (site >= 0) {
          FollowTypeUnit(run, sym_file, static_cast<uint32_t>(site), nest, cursor);
          return end;
        }
      }
      if (IsDroppedLocalStruct(run)) {
        slot0.name[0] = '\0';
        return end;
      }
      if (run.options.NoMembers) return end;
      if (run.walk.MembersTooDeep && Slot(run, r).nest > 0) return end;
      // In a standard unit an entry without children (an empty structure, a
      // declaration) has no members: what follows it belongs to others.
      if (standard && !header.hasChildren) return end;
      NoteStructQuery(run.typeCache, static_cast<int32_t>(entry_offset), nest);
      // The guard stops a pointer back to a structure met before; a
      // structure held by value (no pointer led here) cannot be its own
      // member, so in a standard unit it is expanded even when the same type
      // was met through a pointer at a lower nest earlier.
      if ((standard && (Slot(run, r).kind & POINTER) == 0) ||
          run.walk.ShouldExpandStruct(static_cast<int32_t>(entry_offset), nest)) {
        WalkChildren(run, sym_file, end, DW_TAG_member, Slot(run, r).nest + 1, cursor, unit_start, entry_offset);
      } else {
        // Already being expanded at a lower nest (a pointer back to an
        // enclosing structure): the member that led here keeps its pointer.
        Slot(run, cursor).kind &= ~static_cast<uint32_t>(STRUCT);
      }
      break;
    case DW_TAG_pointer_type:
      // A pointer to void has no DW_AT_type to mark it by: the entry
      // itself makes the slot a pointer, with the address size.
      Slot(run, r).kind |= POINTER;
      break;
    case DW_TAG_reference_type:
    case DW_TAG_rvalue_reference_type:
      if (standard) Slot(run, r).kind |= POINTER;
      break;
    case DW_TAG_subprogram:
      if (!ShouldEmitEntry(run)) {
        slot0.name[0] = '\0';
        run.walk.FunctionName[0] = '\0';
      }
      break;
    default:
      break;
  }
  return end;
}

void FollowType(WalkRun& run, OutputFile* sym_file, AttributeStep& step) {
  const SymbolRecord& slot0 = Slot(run, 0);
  bool refresh = false;
  bool set_back = false;
  switch (step.tag) {
    case DW_TAG_subprogram:
    case DW_TAG_variable:
    case DW_TAG_formal_parameter:
    case DW_TAG_volatile_type:
      refresh = set_back = true;
      break;
    case DW_TAG_array_type:
      refresh = (slot0.kind & STRUCT) == 0;
      break;
    default:
      break;
  }
  if (refresh) step.r = step.cursor;
  uint32_t reference = step.value.Value();
  if (ResolveReference(run, sym_file, reference, step.nest) == 0) return;
  const size_t target = run.units.walker.sectionStart + reference;
  const int nest = Slot(run, step.r).nest + 1;
  FollowCachedReference(run, sym_file, target, nest, step.cursor, step.unitStart, reference);
  if (step.tag == DW_TAG_array_type) set_back = (slot0.kind & STRUCT) == 0;
  if (set_back) step.cursor = step.r;
}

void FollowReference(WalkRun& run, OutputFile* sym_file, size_t target, int nest, int& cursor,
                     size_t unit_start, uint32_t entry_offset) {
  WalkerState& walker = run.units.walker;
  if (walker.damaged) return;
  if (walker.followDepth >= WalkerState::kMaxFollowDepth) {
    NoteDepthLimit(run.typeCache);
    // A chain of type entries longer than any real program's: not followed
    // further, reported once per top-level entry.
    if (!walker.depthReported) {
      walker.depthReported = true;
      run.messages.PutMessage(FormatText(".debug_info entry[0x%X]: type references nested deeper than %d, "
                                         "not followed further\n",
                                         entry_offset, WalkerState::kMaxFollowDepth));
    }
    return;
  }
  if (target >= walker.sectionStart && IsForeignReference(static_cast<uint32_t>(target - walker.sectionStart)) &&
      target - walker.sectionStart <= 0xFFFFFFFFu) {
    FollowTypeUnit(run, sym_file, static_cast<uint32_t>(target - walker.sectionStart) & ~kForeignReference, nest,
                   cursor);
    return;
  }
  // An entry of a unit read earlier is read with that unit's abbreviations.
  UnitScope unit_scope(run, target);
  if (!unit_scope.Readable()) return;
  DataCursor data = EntryCursor(run, target);
  EntryHeader header = ReadEntryHeader(run, data);
  if (data.Failed()) {
    MarkDamaged(run, target);
    return;
  }
  if (header.isNull) return;
  ++walker.followDepth;
  NoteDepth(run.typeCache, walker.followDepth);
  WalkEntry(run, sym_file, header, nest, cursor, unit_start, entry_offset);
  --walker.followDepth;
}

void FollowTypeUnit(WalkRun& run, OutputFile* sym_file, uint32_t number, int nest, int& cursor) {
  UnitState& units = run.units;
  TypeUnits& types = units.typeUnits;
  if (number >= types.units.size()) return;
  if (types.activeDepth >= TypeUnits::kMaxDepth) {
    if (!types.depthReported) {
      types.depthReported = true;
      run.messages.PutMessage(FormatText("type units: types nested deeper than %d type units are not followed\n",
                                         TypeUnits::kMaxDepth));
    }
    return;
  }
  const TypeUnit unit = types.units[number];
  WalkerState& walker = units.walker;
  // The reading of the referring unit, put back afterwards.
  const UnitBases saved_bases = units.bases;
  const FormContext saved_form = units.form;
  const ReferenceSemantics saved_semantics = units.semantics;
  const uint32_t saved_version = run.elf.directory.DwarfVersion;
  const size_t saved_section_start = walker.sectionStart, saved_section_end = walker.sectionEnd;
  const size_t saved_unit_start = walker.unitStart, saved_unit_end = walker.unitEnd;

  walker.sectionStart = unit.sectionStart;
  walker.sectionEnd = unit.sectionEnd;
  walker.unitStart = unit.unitStart;
  walker.unitEnd = unit.unitEnd;
  run.elf.directory.DwarfVersion = unit.version;
  units.semantics = ReferenceSemantics::Standard;
  units.bases.version = unit.version;

  // The type unit's tables take the place of the referring unit's: swapped
  // in from the cache, or made there first (quietly: the trace shows the
  // walk). Tables in use further out (a type that leads back into its own
  // unit) are made again for this walk only.
  TypeUnitTables& slot = types.tables[unit.tables];
  TypeUnitTables local;
  TypeUnitTables& tables = slot.inUse ? local : slot;
  if (!tables.made) {
    std::swap(run.abbrevs, tables.abbrevs);
    std::swap(units.index, tables.index);
    run.abbrevs = AbbrevTable();
    units.index = DieIndex();
    const bool saved_trace = run.options.Trace;
    run.options.Trace = false;
    tables.usable = LoadAbbrevTable(run, nullptr, unit.abbrevOffset);
    if (tables.usable) {
      ReadUnitBases(run, unit.firstEntry, unit.unitEnd);
      IndexUnitEntries(run, nullptr, unit.firstEntry, unit.unitEnd, unit.unitStart);
    }
    run.options.Trace = saved_trace;
    tables.made = true;
    std::swap(run.abbrevs, tables.abbrevs);
    std::swap(units.index, tables.index);
  }
  tables.inUse = true;
  std::swap(run.abbrevs, tables.abbrevs);
  std::swap(units.index, tables.index);
  if (tables.usable) {
    ReadUnitBases(run, unit.firstEntry, unit.unitEnd);
    if (unit.signature != 0)
      run.messages.TracePrintf(sym_file, "/>>type unit[%u] signature[0x%016llX] entry[0x%X]\n", number,
                               static_cast<unsigned long long>(unit.signature),
                               static_cast<uint32_t>(unit.typeEntry - unit.sectionStart));
    else
      run.messages.TracePrintf(sym_file, "/>>definition[%u] entry[0x%X]\n", number,
                               static_cast<uint32_t>(unit.typeEntry - unit.sectionStart));
    ++types.activeDepth;
    FollowReference(run, sym_file, unit.typeEntry, nest, cursor, unit.unitStart,
                    static_cast<uint32_t>(unit.typeEntry - unit.sectionStart));
    --types.activeDepth;
    if (walker.damaged) {
      // Damage inside the type unit costs only this type: the referring
      // unit goes on. Said once per type unit.
      if (run.ReportOnce(FormatText("type-unit-damaged-%u", number).c_str()))
        run.messages.PutMessage(FormatText("type unit with signature 0x%016llX: the entry at offset 0x%X cannot be "
                                           "read within its unit; the type is left incomplete\n",
                                           static_cast<unsigned long long>(unit.signature),
                                           static_cast<uint32_t>(walker.damageOffset)));
      walker.damaged = false;
    }
  }
  std::swap(run.abbrevs, tables.abbrevs);
  std::swap(units.index, tables.index);
  tables.inUse = false;
  units.bases = saved_bases;
  units.form = saved_form;
  units.semantics = saved_semantics;
  run.elf.directory.DwarfVersion = saved_version;
  walker.sectionStart = saved_section_start;
  walker.sectionEnd = saved_section_end;
  walker.unitStart = saved_unit_start;
  walker.unitEnd = saved_unit_end;
}

void BorrowFromOrigin(WalkRun& run, OutputFile* sym_file, AttributeStep& step) {
  WalkerState& walker = run.units.walker;
  // Real chains of origins are short (a definition, its declaration); a
  // chain that runs on, or an origin naming several others, stops here.
  if (walker.damaged || walker.followDepth >= WalkerState::kMaxFollowDepth ||
      walker.originDepth >= WalkerState::kMaxOriginDepth)
    return;
  uint32_t reference = step.value.Value();
  if (IsForeignReference(reference)) return;  // an origin is never a type unit's
  if (ResolveReference(run, sym_file, reference, step.nest) == 0) return;
  const size_t target = walker.sectionStart + reference;
  // The entry's own name, type and external flag win over the origin's
  // (a definition's complete array type over the declaration's); the
  // origin gives only what the entry lacks.
  const uint32_t own = step.ownAttributes | NamingAttributes(run, step.specPos);
  UnitScope unit_scope(run, target);
  if (!unit_scope.Readable()) return;
  DataCursor data = EntryCursor(run, target);
  EntryHeader header = ReadEntryHeader(run, data);
  if (data.Failed()) {
    MarkDamaged(run, target);
    return;
  }
  if (header.isNull) return;
  data = EntryCursor(run, header.attrPos);
  SpecReader spec(run, header.specPos);
  AttributeValue value;
  LocationOperand operand;
  operand.Clear();
  const bool trace = run.options.Trace;
  ++walker.followDepth;
  ++walker.originDepth;
  uint32_t name, form;
  while (spec.Next(name, form)) {
    value.Clear();
    form = DecodeForm(run.units.form, spec.Current(), value, data, NeedsText(run, form));
    if (data.Failed()) {
      MarkDamaged(run, target);
      break;
    }
    // Only what names the symbol: the origin's place, range and flags of
    // declaration are not the entry's.
    if (name != DW_AT_name && name != DW_AT_external && !IsFollowedAttribute(name)) continue;
    if ((OwnBit(name) & own) != 0) continue;
    if (IsFollowedAttribute(name) && IsUnitReferenceForm(form)) {
      MakeRef2SectionOffset(run, value, data.Position());
      form = DW_FORM_ref_addr;
    }
    if (trace)
      run.messages.TracePrintf(sym_file, "/origin<0x%04X>[%2d] Tag[%s] %s %s %s\n", reference, step.nest,
                               TagName(header.tag & 0xFF).c_str(), AttributeName(name).c_str(),
                               FormName(form).c_str(), value.text);
    AttributeStep borrowed{step.tag,    name,           form,          value,         operand,
                           step.nest,   step.entryOffset, step.cursor, step.r,        step.deferred,
                           step.unitStart, header.specPos, own};
    if (!ApplyEntryRules(run, sym_file, borrowed) || walker.damaged) break;
  }
  --walker.originDepth;
  --walker.followDepth;
}

size_t WalkChildren(WalkRun& run, OutputFile* sym_file, size_t pos, uint32_t wanted_tag, int nest, int& cursor,
                    size_t unit_start, uint32_t entry_offset) {
  WalkerState& walker = run.units.walker;
  // The unit's reading is the same for every child (a type unit entered
  // on the way is left again before the next one).
  const bool standard = StandardUnit(run);
  for (;;) {
    DataCursor data = EntryCursor(run, pos);
    EntryHeader header = ReadEntryHeader(run, data);
    if (data.Failed()) {
      // The list runs into the end of its unit without its null entry.
      MarkDamaged(run, pos);
      return data.Position();
    }
    if (header.isNull) return data.Position();
    const uint32_t tag = header.tag & 0xFF;
    size_t next;
    // In a standard unit a structure's base classes are members too.
    const bool base_class = tag == DW_TAG_inheritance && wanted_tag == DW_TAG_member && standard;
    if (tag == wanted_tag || base_class) {
      next = WalkEntry(run, sym_file, header, nest, cursor, unit_start, entry_offset);
      if (walker.damaged) return next;
      // An entry whose walk read nothing drops the symbol, except in a
      // standard unit, where an entry without attributes is ordinary (a
      // subrange without bound, T[]).
      if (next == header.attrPos && !standard)
        next = SkipEntry(run, sym_file, header.attrPos, tag, header.specPos, Slot(run, 0).name);
    } else {
      next = SkipEntry(run, sym_file, header.attrPos, tag, header.specPos, nullptr);
      // In a standard unit the children of a skipped entry are passed over
      // with it (the parameters of a C++ member function, the members of a
      // nested structure type, which its own walk reads where a member
      // refers to it), so that the wanted entries after it still belong to
      // the list.
      if (!walker.damaged && header.hasChildren && standard) next = SkipChildren(run, sym_file, next);
    }
    if (walker.damaged) return next;
    pos = next;
  }
}

size_t SkipChildren(WalkRun& run, OutputFile* sym_file, size_t pos) {
  WalkerState& walker = run.units.walker;
  // Depth of the open child lists; every step reads at least one byte, so
  // the loop ends at the end of the unit at the latest.
  size_t open = 1;
  while (open > 0) {
    DataCursor data = EntryCursor(run, pos);
    EntryHeader header = ReadEntryHeader(run, data);
    if (data.Failed()) {
      MarkDamaged(run, pos);
      return data.Position();
    }
    if (header.isNull) {
      --open;
      pos = data.Position();
      continue;
    }
    pos = SkipEntry(run, sym_file, header.attrPos, header.tag & 0xFF, header.specPos, nullptr);
    if (walker.damaged) return pos;
    if (header.hasChildren) ++open;
  }
  return pos;
}

size_t SkipEntry(WalkRun& run, OutputFile* sym_file, size_t attr_pos, uint32_t tag, size_t spec_pos, char* name) {
  Messages& messages = run.messages;
  const bool trace = run.options.Trace;
  DataCursor data = EntryCursor(run, attr_pos);
  SpecReader spec(run, spec_pos);
  AttributeValue value;
  uint32_t attribute, form;
  std::string tag_name = trace ? TagName(tag) : std::string();
  while (spec.Next(attribute, form)) {
    value.Clear();
    // A skipped value is read as text only for the trace.
    form = DecodeForm(run.units.form, spec.Current(), value, data, trace);
    if (data.Failed()) {
      MarkDamaged(run, attr_pos);
      return data.Position();
    }
    if (trace) messages.TracePrintf(sym_file, "/skip Tag[%s] %s\n", tag_name.c_str(), value.text);
  }
  if (name != nullptr) name[0] = '\0';
  if (trace) messages.TracePrintf(sym_file, "/skip(null) Tag[%s]\n", tag_name.c_str());
  return data.Position();
}

}  // namespace vetrasc
