#include "dwarf/walker.h"

#include <optional>
#include <string>

#include "base/messages.h"
#include "base/text.h"
#include "dwarf/attribute_cache.h"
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

bool IsLocal(uint32_t ident) { return ident == LOCAL_S || ident == LOCAL_R || ident == LOCAL_F; }

// Reads the entry data at `pos`, up to the end of the unit that holds it.
DataCursor EntryCursor(const WalkRun& run, size_t pos) { return run.elf.Cursor(pos, UnitEndFor(run, pos)); }

bool NeedsText(bool trace, uint32_t form) { return trace || IsStringForm(form) || form == DW_FORM_indirect; }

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
// holds the position after the value: `unit` (the unit being read, or the
// type unit being followed), or a unit of the unit table.
void MakeRef2SectionOffset(const WalkRun& run, const UnitContext& unit, AttributeValue& value, size_t value_end) {
  const UnitState& units = run.units;
  if (value_end > unit.unitStart && value_end <= unit.unitEnd) {
    SetValue(value, value.Value() + static_cast<uint32_t>(unit.unitStart - unit.sectionStart));
    return;
  }
  const uint32_t here = unit.SectionOffset(value_end);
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
// specifications of the entry `header`.
uint32_t NamingAttributes(const EntryHeader& header) {
  uint32_t found = 0;
  if ((header.specFacts & kSpecName) != 0) found |= kOwnName;
  if ((header.specFacts & kSpecType) != 0) found |= kOwnType;
  if ((header.specFacts & kSpecExternal) != 0) found |= kOwnExternal;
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
bool DeclaresOnly(const EntryHeader& header) { return (header.specFacts & kSpecDeclaration) != 0; }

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

// A base class of a standard unit is read as a member.
bool IsBaseClass(const EntryRef& entry) {
  return LowByte(entry.header.tag) == DW_TAG_inheritance && entry.unit->Standard();
}

// ---------------------------------------------------------------------------
// The steps of an entry's walk

// What the walk does with a member before its attributes.
enum class MemberStart {
  Walk,              // it took its slot
  Skip,              // it is passed over
  SkipAndEndSymbol,  // it is passed over, and so is the symbol under construction
};

// A member (or a base class, `base_class`) at `nest` takes the slot at
// `cursor`, or is passed over.
MemberStart StartMember(WalkRun& run, const EntryRef& entry, bool base_class, int nest, int& cursor) {
  SymbolTable& table = run.symbols.table;
  const bool standard = entry.unit->Standard();
  // A member outside any symbol, or one that must not be written, ends the
  // symbol under construction.
  if (!Slot(run, 0).HasName() || IsDroppedLocalStruct(run) || run.DropsMembers()) return MemberStart::SkipAndEndSymbol;
  // A static data member of a class (declared, stored elsewhere) is no part
  // of the object: it is written as a global of its own.
  if (standard && DeclaresOnly(entry.header)) return MemberStart::Skip;
  // Members nested deeper than the records can hold: the symbol is kept
  // with its direct members only (see DropNestedMembers).
  if (MemberTooDeep(cursor, nest)) run.walk.MembersTooDeep = true;
  if (run.walk.MembersTooDeep && nest > 1) return MemberStart::Skip;
  if (cursor < kEntrySlots) ClaimSlot(run, cursor);
  // With the entry area full, further members are discarded.
  if (cursor >= kEntrySlots) return MemberStart::Skip;
  if (cursor > table.HighWaterSlot) table.HighWaterSlot = cursor;
  SymbolRecord& slot = Slot(run, cursor);
  slot.nest = nest;
  if (base_class) {
    // Named when the base's entry is walked (StructureRule).
    slot.ident = MEMBER;
    CopyText(slot.name, sizeof slot.name, kBaseClassPending);
  } else if (standard && (NamingAttributes(entry.header) & kOwnName) == 0) {
    // In a standard unit a member without a name (an anonymous structure or
    // union) keeps its slot, and its own members come under it.
    CopyText(slot.name, sizeof slot.name, kUnnamedMember);
    slot.ident = MEMBER;
  }
  return MemberStart::Walk;
}

// What an entry's attributes leave for the steps after them.
struct EntryFacts {
  uint32_t deferred = 0;  // a member's type reference, followed at the entry's end
  bool declared = false;  // DW_AT_declaration set: a class, structure or union only declared here
  bool sized = false;     // DW_AT_byte_size given
  bool bounded = false;   // a subrange's bound given
};

// One attribute of an entry as the walk decodes it.
struct DecodedAttribute {
  uint32_t name = 0;
  uint32_t writtenForm = 0;  // as its specification gives it
  uint32_t form = 0;         // that holds the value (see DecodeForm); followed references made section offsets
  AttributeValue value;
  LocationOperand operand;  // a block's first operation
  std::string extra;        // the trace text beyond the value's own
};

// Decodes the next attribute of `entry` (`spec`, at the cursor) into
// `attribute`. False when its value runs past the unit (marked damaged).
bool DecodeAttribute(WalkRun& run, const EntryRef& entry, const AttributeSpec& spec, bool trace, DataCursor& data,
                     DecodedAttribute& attribute) {
  attribute.value.Clear();
  const size_t value_start = data.Position();
  uint32_t form = DecodeForm(run.units.form, spec, attribute.value, data, NeedsText(trace, attribute.writtenForm));
  if (data.Failed()) {
    MarkDamaged(run, entry.header.attrPos);
    return false;
  }
  attribute.extra.clear();
  if (IsBlockForm(form)) {
    attribute.operand.Clear();
    DecodeFirstOperation(run, form, value_start, data.Position(), trace ? &attribute.extra : nullptr,
                         attribute.operand);
  } else if (attribute.name == DW_AT_encoding && form == DW_FORM_data1) {
    if (trace) attribute.extra = EncodingName(attribute.value.Byte());
  } else if ((entry.unit->Standard() && IsFollowedAttribute(attribute.name) && IsUnitReferenceForm(form)) ||
             (attribute.name == DW_AT_type && form == DW_FORM_ref2)) {
    // Standard units: every unit-relative reference becomes a section
    // offset, as DW_FORM_ref_addr already is.
    MakeRef2SectionOffset(run, *entry.unit, attribute.value, data.Position());
    form = DW_FORM_ref_addr;
  }
  attribute.form = form;
  return true;
}

void TraceAttribute(WalkRun& run, const EntryRef& entry, int nest, const DecodedAttribute& attribute) {
  run.messages.TracePrintf(run.walk.traceFile, "/<0x%04X>[%2d] Tag[%s] %s %s %s %s\n", entry.offset, nest,
                           TagName(LowByte(entry.header.tag)).c_str(), AttributeName(attribute.name).c_str(),
                           FormName(attribute.writtenForm).c_str(), attribute.value.text, attribute.extra.c_str());
}

// A stand-in for a type of a type unit.
bool IsTypeUnitStandIn(const DecodedAttribute& attribute) {
  return attribute.name == DW_AT_signature && attribute.form == DW_FORM_ref_addr &&
         IsForeignReference(attribute.value.Value());
}

void NoteFacts(const DecodedAttribute& attribute, EntryFacts& facts) {
  if (attribute.name == DW_AT_upper_bound || attribute.name == DW_AT_count) facts.bounded = true;
  if (attribute.name == DW_AT_declaration)
    facts.declared = attribute.form == DW_FORM_flag_present || attribute.value.Value() != 0;
  else if (attribute.name == DW_AT_byte_size)
    facts.sized = true;
}

// What the walk of an entry does after one of its attributes.
enum class AfterAttribute {
  Next,      // goes on with the next attribute
  SkipRest,  // passes over the rest: a type unit's type was walked in the
             // entry's place, or the name of another symbol arrived
  Stop,      // ends at once: the unit is damaged
};

// Traces `attribute` of `entry` and applies the rules to it (`step` refers
// to its value and operand); `entry_rules` tells whether the entry's tag has
// entry rules (HasEntryRules), which act on nothing else.
AfterAttribute ActOnAttribute(WalkRun& run, const EntryRef& entry, int nest, int& cursor, bool trace,
                              bool entry_rules, const DecodedAttribute& attribute, AttributeStep& step,
                              EntryFacts& facts) {
  const WalkerState& walker = run.units.walker;
  if (trace) TraceAttribute(run, entry, nest, attribute);
  if (IsTypeUnitStandIn(attribute)) {
    // That type is walked in its place, and the stand-in's own children
    // (if any) are left to the caller like those of any entry.
    FollowTypeUnit(run, attribute.value.Value() & ~kForeignReference, nest, cursor);
    return walker.damaged ? AfterAttribute::Stop : AfterAttribute::SkipRest;
  }
  NoteFacts(attribute, facts);
  step.name = attribute.name;
  step.form = attribute.form;
  // False: the name of another symbol arrived.
  if (entry_rules && !ApplyEntryRules(run, step))
    return walker.damaged ? AfterAttribute::Stop : AfterAttribute::SkipRest;
  if (!walker.damaged && Slot(run, 0).HasName()) ApplyTypeRules(run, step);
  return walker.damaged ? AfterAttribute::Stop : AfterAttribute::Next;
}

// The cache of decoded values serves the entry `header`, read in `unit`,
// when that is the unit of ".debug_info" being read and the entry lies
// within it, with that unit's bases known, and without the trace (which
// wants every value's text).
AttributeCache* CacheFor(WalkRun& run, const UnitContext* unit, const EntryHeader& header, bool trace) {
  UnitState& units = run.units;
  const UnitContext& info = units.info;
  if (trace || unit != &info || units.current != &info || units.form.basesPending) return nullptr;
  if (header.attrPos < info.unitStart || header.attrPos >= info.unitEnd) return nullptr;
  units.attributes.Enter({info.unitStart, info.unitEnd, info.abbrevs->loads, info.version, info.semantics});
  return &units.attributes;
}

// The same for the values of `entry` as the walk reads them, whose tag has
// entry rules when `entry_rules`. The entries that make symbols (those with
// entry rules) are walked once, where the unit lists them: only the types
// and their parts are kept.
AttributeCache* ValueCacheFor(WalkRun& run, const EntryRef& entry, bool entry_rules, bool trace) {
  if (entry_rules) return nullptr;
  return CacheFor(run, entry.unit, entry.header, trace);
}

// The attributes of an entry, one at a time: played back from the cache of
// decoded values when it keeps the entry, decoded otherwise (and then kept
// in the cache, when it serves the entry, once all are decoded). A play-back
// gives the values a decode gives, and every position a decode reaches.
class EntryAttributes {
 public:
  EntryAttributes(WalkRun& run, const EntryRef& entry, bool entry_rules, bool trace)
      : run_(run), entry_(entry), trace_(trace), cache_(ValueCacheFor(run, entry, entry_rules, trace)),
        position_(entry.header.attrPos) {
    const AttributeCache::Entry* kept =
        cache_ != nullptr ? cache_->Find(entry.header.attrPos, entry.header.specPos) : nullptr;
    if (kept != nullptr) {
      // A copy: the walks the rules start keep further entries.
      kept_ = *kept;
      return;
    }
    data_ = EntryCursor(run, entry.header.attrPos);
    spec_.emplace(run, entry.header.specPos);
    if (cache_ != nullptr && !cache_->Full()) draft_.emplace(*cache_);
  }

  // The next attribute, in `attribute`. False after the last one, and when
  // its value runs past the unit (Damaged; marked).
  bool Next(DecodedAttribute& attribute) {
    if (!spec_) return NextKept(attribute);
    if (!spec_->Next(attribute.name, attribute.writtenForm)) return false;
    if (!DecodeAttribute(run_, entry_, spec_->Current(), trace_, data_, attribute)) {
      damaged_ = true;
      return false;
    }
    if (draft_)
      AttributeCache::Record(draft_->Draft(), attribute.name, attribute.writtenForm, attribute.form,
                             IsBlockForm(attribute.form), attribute.value, attribute.operand,
                             data_.Position() - entry_.header.attrPos);
    return true;
  }
  bool Damaged() const { return damaged_; }
  // The position after the last value given (where the read stopped, when
  // damaged).
  size_t Position() const { return spec_ ? data_.Position() : position_; }
  // Reads past the attributes not given yet; returns the position after
  // them.
  size_t SkipRest() {
    // Those of a kept entry were all decoded within the unit once.
    if (!spec_) return kept_.end;
    return vetrasc::SkipRest(run_, entry_.header.attrPos, data_, *spec_);
  }
  // All attributes were given: keeps their values when they were decoded
  // for the cache.
  void KeepDecoded() {
    if (draft_) cache_->Keep(entry_.header.attrPos, entry_.header.specPos, data_.Position(), draft_->Draft());
  }

 private:
  bool NextKept(DecodedAttribute& attribute) {
    if (next_ == kept_.count) return false;
    const CachedAttribute& a = cache_->Attribute(kept_, next_++);
    attribute.name = a.name;
    attribute.writtenForm = a.writtenForm;
    attribute.form = a.form;
    cache_->Restore(a, attribute.value, attribute.operand);
    position_ = entry_.header.attrPos + a.after;
    return true;
  }

  WalkRun& run_;
  const EntryRef& entry_;
  const bool trace_;
  AttributeCache* const cache_;
  // Played back: the entry as kept, the next of its attributes, the
  // position after the last one given.
  AttributeCache::Entry kept_;
  uint32_t next_ = 0;
  size_t position_;
  // Decoded: the attribute specifications read one by one.
  DataCursor data_;
  std::optional<SpecReader> spec_;
  std::optional<DraftScope> draft_;
  bool damaged_ = false;
};

// Decodes, traces and applies the rules to each attribute of `entry`, up to
// the entry's end. False when the walk of the entry ends before: its data
// ran past its unit, a type unit's type was walked in its place, or the name
// of another symbol arrived. `end` is the position reached.
bool WalkAttributes(WalkRun& run, const EntryRef& entry, int nest, int& cursor, int& r, bool trace, EntryFacts& facts,
                    size_t& end) {
  DecodedAttribute attribute;
  attribute.operand.Clear();
  AttributeStep step{entry, LowByte(entry.header.tag), 0, 0, attribute.value, attribute.operand, nest, cursor, r,
                     facts.deferred};
  const bool entry_rules = HasEntryRules(step.tag);
  EntryAttributes attributes(run, entry, entry_rules, trace);
  while (attributes.Next(attribute)) {
    switch (ActOnAttribute(run, entry, nest, cursor, trace, entry_rules, attribute, step, facts)) {
      case AfterAttribute::Next:
        break;
      case AfterAttribute::SkipRest:
        end = attributes.SkipRest();
        return false;
      case AfterAttribute::Stop:
        end = attributes.Position();
        return false;
    }
  }
  end = attributes.Position();
  if (attributes.Damaged()) return false;
  attributes.KeepDecoded();
  return true;
}

// Whether the structure `entry` at `nest`, whose slot is `r`, has its
// members walked: not when it is already being expanded at a lower nest (a
// pointer back to an enclosing structure).
bool ExpandsStructure(WalkRun& run, const EntryRef& entry, int nest, int r) {
  const int32_t offset = static_cast<int32_t>(entry.offset);
  NoteStructQuery(run.typeCache, offset, nest);
  // A structure held by value (no pointer led here) cannot be its own
  // member, so in a standard unit it is expanded even when the same type
  // was met through a pointer at a lower nest earlier.
  return (entry.unit->Standard() && (Slot(run, r).kind & POINTER) == 0) || run.walk.ShouldExpandStruct(offset, nest);
}

// The members of the class, structure or union `entry`, whose attributes
// end at `end`, walked from slot `cursor` (its own slot is `r`).
void WalkMembers(WalkRun& run, const EntryRef& entry, int nest, int& cursor, int r, const EntryFacts& facts,
                 size_t end) {
  const bool standard = entry.unit->Standard();
  SymbolRecord& slot0 = Slot(run, 0);
  // Declared only (a class whose key function is in another unit, a C
  // structure defined elsewhere): its definition is walked instead.
  if (standard && facts.declared && !facts.sized && run.units.cxxUnit) {
    const int64_t site = FindDefinition(run, entry.unit->sectionStart + entry.offset, LowByte(entry.header.tag));
    if (site >= 0) {
      FollowTypeUnit(run, static_cast<uint32_t>(site), nest, cursor);
      return;
    }
  }
  if (IsDroppedLocalStruct(run)) {
    slot0.name[0] = '\0';
    return;
  }
  if (run.DropsMembers()) return;
  if (run.walk.MembersTooDeep && Slot(run, r).nest > 0) return;
  // In a standard unit an entry without children (an empty structure, a
  // declaration) has no members: what follows it belongs to others.
  if (standard && !entry.header.hasChildren) return;
  if (ExpandsStructure(run, entry, nest, r)) {
    WalkChildren(run, entry, end, DW_TAG_member, Slot(run, r).nest + 1, cursor);
  } else {
    // The member that led here keeps its pointer.
    Slot(run, cursor).kind &= ~static_cast<uint32_t>(STRUCT);
  }
}

// What the tag of `entry` walks after its attributes (which end at `end`):
// an array's subranges, a structure's members.
void WalkAfterAttributes(WalkRun& run, const EntryRef& entry, int nest, int& cursor, int r, const EntryFacts& facts,
                         size_t end) {
  switch (LowByte(entry.header.tag)) {
    case DW_TAG_array_type: {
      int copy = r;
      WalkChildren(run, entry, end, DW_TAG_subrange_type, Slot(run, r).nest + 1, copy);
      break;
    }
    case DW_TAG_structure_type:
    case DW_TAG_class_type:
    case DW_TAG_union_type:
      WalkMembers(run, entry, nest, cursor, r, facts, end);
      break;
    case DW_TAG_pointer_type:
      // A pointer to void has no DW_AT_type to mark it by: the entry
      // itself makes the slot a pointer, with the address size.
      Slot(run, r).kind |= POINTER;
      break;
    case DW_TAG_reference_type:
    case DW_TAG_rvalue_reference_type:
      if (entry.unit->Standard()) Slot(run, r).kind |= POINTER;
      break;
    case DW_TAG_subprogram:
      if (!ShouldEmitEntry(run)) {
        Slot(run, 0).name[0] = '\0';
        run.walk.FunctionName[0] = '\0';
      }
      break;
    default:
      break;
  }
}

// The steps after the attributes of `entry` (which end at `end`): its
// deferred member type, its name and dimension, and what its tag walks
// after it. Returns `end`.
size_t FinishEntry(WalkRun& run, const EntryRef& entry, int nest, int& cursor, int r, const EntryFacts& facts,
                   size_t end) {
  const bool base_class = IsBaseClass(entry);
  if (facts.deferred != 0) {
    // A base class's walk names its record: not one to copy from another's.
    if (base_class) FollowReference(run, facts.deferred, Slot(run, r).nest + 1, cursor);
    else FollowCachedReference(run, facts.deferred, Slot(run, r).nest + 1, cursor);
    if (run.units.walker.damaged) return end;
  }
  // A base whose entry gave no name is shown as an unnamed member.
  if (base_class && IsBaseClassPending(Slot(run, r).name))
    CopyText(Slot(run, r).name, sizeof Slot(run, r).name, kUnnamedMember);
  ApplyStaticLocalRule(run);
  if (!Slot(run, 0).HasName()) return end;
  if (LowByte(entry.header.tag) == DW_TAG_subrange_type && !facts.bounded && entry.unit->Standard() && r == 0) {
    // The symbol's own dimension without a bound (T[]): 0 elements as far
    // as the type says; its size may tell more (FillOpenDimension). A
    // member's (a flexible array member) stays without dimension.
    SymbolRecord& slot = Slot(run, r);
    if (slot.dim_count >= 0 && slot.dim_count < kMaxDimensions) slot.ele[slot.dim_count++] = 0;
  }
  WalkAfterAttributes(run, entry, nest, cursor, r, facts, end);
  return end;
}

}  // namespace

bool IsDroppedLocal(const WalkRun& run) {
  return run.options.NoLocals && IsLocal(run.symbols.table.slots[0].ident);
}

bool IsDroppedLocalStruct(const WalkRun& run) {
  return run.DropsLocalStructs() && IsLocal(run.symbols.table.slots[0].ident);
}

bool MemberTooDeep(int cursor, int nest) { return cursor > 0 && nest >= kMemberNestLimit; }

void MarkDamaged(WalkRun& run, size_t entry_pos) {
  WalkerState& walker = run.units.walker;
  if (walker.damaged) return;
  walker.damaged = true;
  walker.damageOffset = entry_pos - run.units.current->sectionStart;
}

size_t WalkEntry(WalkRun& run, const EntryRef& entry, int nest, int& cursor) {
  const uint32_t tag = LowByte(entry.header.tag);
  SymbolTable& table = run.symbols.table;
  if (cursor > table.HighWaterSlot) table.HighWaterSlot = cursor;
  if (tag == DW_TAG_member || IsBaseClass(entry)) {
    const MemberStart start = StartMember(run, entry, tag != DW_TAG_member, nest, cursor);
    if (start != MemberStart::Walk)
      return SkipEntry(run, entry.header, start == MemberStart::SkipAndEndSymbol ? Slot(run, 0).name : nullptr);
  }
  int r = cursor;
  NoteEntry(run.typeCache, HasEntryRules(tag));
  const bool trace = run.Tracing();
  if ((Slot(run, 0).kind & STRUCT) != 0 && trace)
    run.messages.TracePrintf(run.walk.traceFile, "/ss{0x%04X} Tag[%s] Index[%d] Nest[%d] Sym[%s]\n", entry.offset,
                             TagName(tag).c_str(), cursor, nest, Slot(run, r).name);
  EntryFacts facts;
  size_t end = 0;
  if (!WalkAttributes(run, entry, nest, cursor, r, trace, facts, end)) return end;
  if (trace)
    run.messages.TracePrintf(run.walk.traceFile, "/Null entry<0x%04X>[%2d] Tag[%s]\n", entry.offset, nest,
                             TagName(tag).c_str());
  return FinishEntry(run, entry, nest, cursor, r, facts, end);
}

void FollowType(WalkRun& run, AttributeStep& step) {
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
  if (ResolveReference(run, run.walk.traceFile, reference, step.nest) == 0) return;
  FollowCachedReference(run, reference, Slot(run, step.r).nest + 1, step.cursor);
  if (step.tag == DW_TAG_array_type) set_back = (slot0.kind & STRUCT) == 0;
  if (set_back) step.cursor = step.r;
}

void FollowReference(WalkRun& run, uint32_t offset, int nest, int& cursor) {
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
                                         offset, WalkerState::kMaxFollowDepth));
    }
    return;
  }
  if (IsForeignReference(offset)) {
    FollowTypeUnit(run, offset & ~kForeignReference, nest, cursor);
    return;
  }
  const size_t target = run.units.current->sectionStart + offset;
  // An entry of a unit read earlier is read with that unit's abbreviations.
  UnitScope unit_scope(run, target);
  if (!unit_scope.Readable()) return;
  EntryRef entry{run.units.current, {}, offset};
  DataCursor data = EntryCursor(run, target);
  entry.header = ReadEntryHeader(run, data);
  if (data.Failed()) {
    MarkDamaged(run, target);
    return;
  }
  if (entry.header.isNull) return;
  ++walker.followDepth;
  NoteDepth(run.typeCache, walker.followDepth);
  WalkEntry(run, entry, nest, cursor);
  --walker.followDepth;
}

namespace {

// Type units followed inside each other this deep are not followed
// further (said once per run).
bool TypeUnitsTooDeep(WalkRun& run) {
  TypeUnits& types = run.units.typeUnits;
  if (types.activeDepth < TypeUnits::kMaxDepth) return false;
  if (!types.depthReported) {
    types.depthReported = true;
    run.messages.PutMessage(FormatText("type units: types nested deeper than %d type units are not followed\n",
                                       TypeUnits::kMaxDepth));
  }
  return true;
}

void TraceTypeUnit(WalkRun& run, uint32_t number, const TypeUnit& unit) {
  const uint32_t entry = static_cast<uint32_t>(unit.typeEntry - unit.sectionStart);
  if (unit.signature != 0)
    run.messages.TracePrintf(run.walk.traceFile, "/>>type unit[%u] signature[0x%016llX] entry[0x%X]\n", number,
                             static_cast<unsigned long long>(unit.signature), entry);
  else
    run.messages.TracePrintf(run.walk.traceFile, "/>>definition[%u] entry[0x%X]\n", number, entry);
}

// Damage inside a type unit costs only its type: the referring unit goes
// on. Said once per type unit.
void ForgiveTypeUnitDamage(WalkRun& run, uint32_t number, const TypeUnit& unit) {
  WalkerState& walker = run.units.walker;
  if (run.ReportOnce(FormatText("type-unit-damaged-%u", number).c_str()))
    run.messages.PutMessage(FormatText("type unit with signature 0x%016llX: the entry at offset 0x%X cannot be "
                                       "read within its unit; the type is left incomplete\n",
                                       static_cast<unsigned long long>(unit.signature),
                                       static_cast<uint32_t>(walker.damageOffset)));
  walker.damaged = false;
}

}  // namespace

void FollowTypeUnit(WalkRun& run, uint32_t number, int nest, int& cursor) {
  TypeUnits& types = run.units.typeUnits;
  if (number >= types.units.size() || TypeUnitsTooDeep(run)) return;
  // A copy: finding a definition may add units to the list.
  const TypeUnit unit = types.units[number];
  UnitContext* const context = TypeUnitContext(run, unit);
  if (context == nullptr) return;
  // The type unit's context takes the place of the referring unit's until
  // the type is walked.
  ScopedUnit scope(run, *context);
  TraceTypeUnit(run, number, unit);
  ++types.activeDepth;
  FollowReference(run, context->SectionOffset(unit.typeEntry), nest, cursor);
  --types.activeDepth;
  if (run.units.walker.damaged) ForgiveTypeUnitDamage(run, number, unit);
}

namespace {

// Applies to `step` the attributes of the origin `origin` that name the
// symbol and that the entry lacks (`own`).
void BorrowAttributes(WalkRun& run, AttributeStep& step, const EntryRef& origin, uint32_t own) {
  const WalkerState& walker = run.units.walker;
  const size_t target = origin.unit->sectionStart + origin.offset;
  const bool trace = run.Tracing();
  DataCursor data = EntryCursor(run, origin.header.attrPos);
  SpecReader spec(run, origin.header.specPos);
  AttributeValue value;
  LocationOperand operand;
  operand.Clear();
  uint32_t name, form;
  while (spec.Next(name, form)) {
    value.Clear();
    form = DecodeForm(run.units.form, spec.Current(), value, data, NeedsText(trace, form));
    if (data.Failed()) {
      MarkDamaged(run, target);
      break;
    }
    // Only what names the symbol: the origin's place, range and flags of
    // declaration are not the entry's.
    if (name != DW_AT_name && name != DW_AT_external && !IsFollowedAttribute(name)) continue;
    if ((OwnBit(name) & own) != 0) continue;
    if (IsFollowedAttribute(name) && IsUnitReferenceForm(form)) {
      MakeRef2SectionOffset(run, *origin.unit, value, data.Position());
      form = DW_FORM_ref_addr;
    }
    if (trace)
      run.messages.TracePrintf(run.walk.traceFile, "/origin<0x%04X>[%2d] Tag[%s] %s %s %s\n", origin.offset,
                               step.nest, TagName(LowByte(origin.header.tag)).c_str(), AttributeName(name).c_str(),
                               FormName(form).c_str(), value.text);
    // The origin's attributes act on the entry: its name, slots and walk.
    const EntryRef named{step.entry.unit, origin.header, step.entry.offset};
    AttributeStep borrowed{named,     step.tag,    name,   form,          value, operand,
                           step.nest, step.cursor, step.r, step.deferred, own};
    if (!ApplyEntryRules(run, borrowed) || walker.damaged) break;
  }
}

}  // namespace

void BorrowFromOrigin(WalkRun& run, AttributeStep& step) {
  WalkerState& walker = run.units.walker;
  // Real chains of origins are short (a definition, its declaration); a
  // chain that runs on, or an origin naming several others, stops here.
  if (walker.damaged || walker.followDepth >= WalkerState::kMaxFollowDepth ||
      walker.originDepth >= WalkerState::kMaxOriginDepth)
    return;
  uint32_t reference = step.value.Value();
  if (IsForeignReference(reference)) return;  // an origin is never a type unit's
  if (ResolveReference(run, run.walk.traceFile, reference, step.nest) == 0) return;
  const size_t target = run.units.current->sectionStart + reference;
  // The entry's own name, type and external flag win over the origin's
  // (a definition's complete array type over the declaration's); the
  // origin gives only what the entry lacks.
  const uint32_t own = step.ownAttributes | NamingAttributes(step.entry.header);
  UnitScope unit_scope(run, target);
  if (!unit_scope.Readable()) return;
  EntryRef origin{run.units.current, {}, reference};
  DataCursor data = EntryCursor(run, target);
  origin.header = ReadEntryHeader(run, data);
  if (data.Failed()) {
    MarkDamaged(run, target);
    return;
  }
  if (origin.header.isNull) return;
  ++walker.followDepth;
  ++walker.originDepth;
  BorrowAttributes(run, step, origin, own);
  --walker.originDepth;
  --walker.followDepth;
}

size_t WalkChildren(WalkRun& run, const EntryRef& parent, size_t pos, uint32_t wanted_tag, int nest, int& cursor) {
  WalkerState& walker = run.units.walker;
  // The unit's reading is the same for every child (a type unit entered
  // on the way is left again before the next one).
  const bool standard = parent.unit->Standard();
  for (;;) {
    EntryRef child{parent.unit, {}, parent.offset};
    DataCursor data = EntryCursor(run, pos);
    child.header = ReadEntryHeader(run, data);
    const EntryHeader& header = child.header;
    if (data.Failed()) {
      // The list runs into the end of its unit without its null entry.
      MarkDamaged(run, pos);
      return data.Position();
    }
    if (header.isNull) return data.Position();
    const uint32_t tag = LowByte(header.tag);
    size_t next;
    // In a standard unit a structure's base classes are members too.
    const bool base_class = tag == DW_TAG_inheritance && wanted_tag == DW_TAG_member && standard;
    if (tag == wanted_tag || base_class) {
      next = WalkEntry(run, child, nest, cursor);
      if (walker.damaged) return next;
      // An entry whose walk read nothing drops the symbol, except in a
      // standard unit, where an entry without attributes is ordinary (a
      // subrange without bound, T[]).
      if (next == header.attrPos && !standard) next = SkipEntry(run, header, Slot(run, 0).name);
    } else {
      next = SkipEntry(run, header, nullptr);
      // In a standard unit the children of a skipped entry are passed over
      // with it (the parameters of a C++ member function, the members of a
      // nested structure type, which its own walk reads where a member
      // refers to it), so that the wanted entries after it still belong to
      // the list.
      if (!walker.damaged && header.hasChildren && standard) next = SkipChildren(run, next);
    }
    if (walker.damaged) return next;
    pos = next;
  }
}

size_t SkipChildren(WalkRun& run, size_t pos) {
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
    pos = SkipEntry(run, header, nullptr);
    if (walker.damaged) return pos;
    if (header.hasChildren) ++open;
  }
  return pos;
}

size_t SkipEntry(WalkRun& run, const EntryHeader& header, char* name) {
  Messages& messages = run.messages;
  OutputFile* trace_file = run.walk.traceFile;
  const bool trace = run.Tracing();
  DataCursor data = EntryCursor(run, header.attrPos);
  SpecReader spec(run, header.specPos);
  AttributeValue value;
  uint32_t attribute, form;
  std::string tag_name = trace ? TagName(LowByte(header.tag)) : std::string();
  while (spec.Next(attribute, form)) {
    value.Clear();
    // A skipped value is read as text only for the trace.
    form = DecodeForm(run.units.form, spec.Current(), value, data, trace);
    if (data.Failed()) {
      MarkDamaged(run, header.attrPos);
      return data.Position();
    }
    if (trace) messages.TracePrintf(trace_file, "/skip Tag[%s] %s\n", tag_name.c_str(), value.text);
  }
  if (name != nullptr) name[0] = '\0';
  if (trace) messages.TracePrintf(trace_file, "/skip(null) Tag[%s]\n", tag_name.c_str());
  return data.Position();
}

}  // namespace vetrasc
