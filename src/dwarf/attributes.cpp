#include "dwarf/attributes.h"

#include <cstring>
#include <string>

#include "base/text.h"
#include "dwarf/forms.h"
#include "dwarf/producer.h"
#include "dwarf/type_cache.h"
#include "dwarf/units.h"
#include "dwarf/walk_run.h"
#include "dwarf/walker.h"
#include "symbols/locations.h"
#include "symbols/registers.h"
#include "symbols/symbol_record.h"

namespace vetrasc {

namespace {

void SetText(char* destination, size_t capacity, const char* text) { CopyText(destination, capacity, text); }

// regn from the record's regcode, regop1 and regop2; left as it is when the
// processor has no text for them.
void SetRegisterText(WalkRun& run, SymbolRecord& record) {
  std::string text;
  if (RegisterText(run.elf.Processor(), text, record.regcode, record.regop1, record.regop2))
    CopyText(record.regn, sizeof record.regn, text.c_str());
}

void SetFunctionRange(const WalkRun& run, SymbolRecord& record) {
  record.fstart = run.walk.FuncLowPc;
  record.fend = run.walk.FuncHighPc;
}

void SetUnitRange(const WalkRun& run, SymbolRecord& record) {
  record.fstart = run.walk.UnitLowPc;
  record.fend = run.walk.UnitHighPc;
}

bool IsFlagForm(uint32_t form) { return form == DW_FORM_flag || form == DW_FORM_data1; }
bool IsSmallForm(uint32_t form) { return form == DW_FORM_udata || form == DW_FORM_data1; }

// The forms a rule that reads udata and data1 accepts: in a standard unit
// every constant form.
bool IsSmallFormIn(const WalkRun& run, uint32_t form) {
  return IsSmallForm(form) || (StandardUnit(run) && IsConstantForm(form));
}
// DW_AT_high_pc as an offset from the low address: data4, and in a
// standard unit every unsigned constant form.
bool IsHighPcOffsetForm(const WalkRun& run, uint32_t form) {
  return form == DW_FORM_data4 || (StandardUnit(run) && IsConstantForm(form) && form != DW_FORM_sdata);
}
// A member offset as a constant: data1 and data2; in a standard unit every
// constant form, data4 and data8 only from version 4 on (before, they are
// location list offsets).
bool IsMemberOffsetForm(const AttributeStep& step) {
  const uint32_t form = step.form;
  if (form == DW_FORM_data1 || form == DW_FORM_data2) return true;
  if (!step.entry.unit->Standard() || !IsConstantForm(form)) return false;
  return (form != DW_FORM_data4 && form != DW_FORM_data8) || step.entry.unit->version >= 4;
}
// The entry that a definition or an out-of-line copy refers to for its
// name and type.
bool BorrowsFromOrigin(const WalkRun& run, const AttributeStep& step) {
  return (step.name == DW_AT_specification || step.name == DW_AT_abstract_origin) && StandardUnit(run) &&
         IsReferenceForm(step.form);
}

// A name that belongs to a symbol under construction (not the "?" that
// stands in while a type is walked before the entry's name).
bool HoldsOtherSymbol(const SymbolRecord& slot0) { return slot0.name[0] != '\0' && slot0.name[0] != '?'; }

// The operand address of the address operation that begins the step's
// block.
uint32_t OperandAddress(const AttributeStep& step) { return step.operand.Address(step.entry.unit->addressSize); }

// Decodes the location list at `list_offset` into the record's locations,
// emptied first.
void DecodeListInto(WalkRun& run, SymbolRecord& record, uint32_t list_offset) {
  std::memset(static_cast<void*>(record.floc), 0, sizeof record.floc);
  DecodeLocations(run, run.walk.traceFile, run.walk.UnitLowPc, record.floc, list_offset, 0);
}

bool CompileUnitRule(WalkRun& run, AttributeStep& step) {
  SymbolRecord& slot0 = Slot(run, 0);
  WalkState& walk = run.walk;
  step.cursor = 0;
  if (step.name == DW_AT_name && IsStringForm(step.form)) {
    const char* base = BaseName(step.value.text);
    SetText(slot0.name, sizeof slot0.name, base);
    SetText(walk.UnitName, sizeof walk.UnitName, base);
    walk.unitNameSet = true;
    slot0.ident = UNIT;
  } else if (step.name == DW_AT_low_pc && step.form == DW_FORM_addr) {
    walk.UnitLowPc = slot0.fstart = step.value.Value();
  } else if (step.name == DW_AT_high_pc && step.form == DW_FORM_addr) {
    walk.UnitHighPc = slot0.fend = step.value.Value();
  } else if (step.name == DW_AT_high_pc && IsHighPcOffsetForm(run, step.form)) {
    walk.UnitHighPc = slot0.fend = walk.UnitLowPc + step.value.Value();
  }
  return true;
}

bool LabelRule(WalkRun& run, AttributeStep& step) {
  SymbolRecord& slot0 = Slot(run, 0);
  if (step.name == DW_AT_name && IsStringForm(step.form)) {
    if (slot0.external != 0) {
      SetText(slot0.name, sizeof slot0.name, step.value.text);
      slot0.ident = LABEL;
      slot0.kind = 0;
    }
  } else if (step.name == DW_AT_external &&
             (IsFlagForm(step.form) || (StandardUnit(run) && step.form == DW_FORM_flag_present))) {
    slot0.external = step.value.Byte();
  } else if ((step.name == DW_AT_low_pc || step.name == DW_AT_location) && step.form == DW_FORM_addr) {
    slot0.location = step.value.Value();
    // A label of a standard unit is a place inside its function: the
    // function's range, which later locals take, stays as it is.
    if (!StandardUnit(run)) (step.name == DW_AT_low_pc ? run.walk.FuncLowPc : run.walk.FuncHighPc) = slot0.location;
  } else if ((step.name == DW_AT_low_pc || step.name == DW_AT_location) && IsBlockForm(step.form) &&
             step.value.bytes[0] == DW_OP_addr) {
    slot0.location = OperandAddress(step);
  }
  return true;
}

bool SubprogramRule(WalkRun& run, AttributeStep& step) {
  SymbolRecord& slot0 = Slot(run, 0);
  WalkState& walk = run.walk;
  const uint32_t value = step.value.Value();
  if (BorrowsFromOrigin(run, step)) BorrowFromOrigin(run, step);
  switch (step.name) {
    case DW_AT_decl_file:
      walk.FuncLowPc = walk.FuncHighPc = walk.FrameBaseList = 0;
      walk.FrameBaseIsList = false;
      walk.FrameBaseCode = walk.FrameBaseOp1 = walk.FrameBaseOp2 = 0;
      walk.FunctionEnd = 0;
      break;
    case DW_AT_name:
      if (!IsStringForm(step.form)) break;
      if (HoldsOtherSymbol(slot0)) return false;
      CopyUntil(slot0.name, step.value.text, '(');
      CopyText(walk.FunctionName, sizeof walk.FunctionName, slot0.name);
      if (step.nest > 1) walk.ClearTypeNames();
      break;
    case DW_AT_external:
      if (IsFlagForm(step.form)) slot0.external = step.value.Byte();
      else if (step.form == DW_FORM_flag_present) slot0.external = 1;
      break;
    case DW_AT_type:
      if (IsReferenceForm(step.form)) FollowType(run, step);
      break;
    case DW_AT_frame_base:
      if (IsListForm(step.form)) {
        walk.FrameBaseList = value;
        walk.FrameBaseIsList = true;
        DecodeListInto(run, slot0, value);
        slot0.regcode = slot0.floc[0].code;
        slot0.regop1 = slot0.floc[0].op1;
        slot0.regop2 = slot0.floc[0].op2;
        SetRegisterText(run, slot0);
      } else if (IsBlockForm(step.form)) {
        walk.FrameBaseIsList = false;
        walk.FrameBaseCode = step.operand.Code();
        // The call frame address (GCC's usual frame base) carries no operand;
        // keeping its code makes the locals based on it register-less, since
        // no register text can say where it is without call-frame data.
        if (StandardUnit(run) && step.value.bytes[0] == DW_OP_call_frame_cfa)
          walk.FrameBaseCode = DW_OP_call_frame_cfa;
        walk.FrameBaseOp1 = step.operand.Op1();
        walk.FrameBaseOp2 = step.operand.Op2();
      }
      break;
    case DW_AT_low_pc:
      if (step.form != DW_FORM_addr) break;
      walk.FuncLowPc = slot0.location = value;
      if (slot0.external != 0) {
        slot0.ident = PROGRAM;
        slot0.fstart = slot0.fend = 0;
      } else {
        slot0.ident = S_PROGRAM;
        SetUnitRange(run, slot0);
      }
      break;
    case DW_AT_high_pc:
      if (step.form == DW_FORM_addr) walk.FuncHighPc = value;
      else if (IsHighPcOffsetForm(run, step.form)) walk.FuncHighPc = walk.FuncLowPc + value;
      break;
    case DW_AT_sibling:
      walk.FunctionEnd = value;
      break;
    default:
      break;
  }
  if (IsDroppedLocal(run)) slot0.name[0] = '\0';
  return true;
}

// The register code of a DW_OP_fbreg operation under the function's
// single-expression frame base: the operation's own code without one, an
// address based on register n for a frame base in register n, the frame
// base's code otherwise (for the call frame address, a code without
// register text).
int32_t FrameRelativeCode(const WalkRun& run, int32_t operation_code) {
  const int32_t base = run.walk.FrameBaseCode;
  if (base == 0) return operation_code;
  if (base < static_cast<int32_t>(DW_OP_breg0)) return base + static_cast<int32_t>(DW_OP_breg0 - DW_OP_reg0);
  return base;
}

// DW_AT_location of block form for a variable or parameter, by its first
// operation.
void BlockLocation(WalkRun& run, AttributeStep& step) {
  SymbolRecord& slot0 = Slot(run, 0);
  const LocationOperand& operand = step.operand;
  const uint32_t op = step.value.bytes[0];
  // In a standard unit DW_OP_addr is the variable's place only when the
  // expression ends there or goes on with a piece; followed by other
  // operations (DW_OP_stack_value: the address is the value of an optimized
  // pointer; a dereference, arithmetic) it computes a value, and the
  // variable has no place of its own, as with an empty location.
  const bool computed = op == DW_OP_addr && operand.following != 0 && operand.following != DW_OP_piece &&
                        StandardUnit(run);
  if (op == 0 || computed) {
    slot0.ident = NON;
    SetFunctionRange(run, slot0);
  } else if (op == DW_OP_addr) {
    if (run.walk.UnitHighPc != 0) SetUnitRange(run, slot0);
    else SetFunctionRange(run, slot0);
    if (slot0.ident == NON) slot0.ident = LOCAL_S;
    slot0.location = OperandAddress(step);
  } else if ((op >= DW_OP_reg0 && op <= DW_OP_breg31) || op == DW_OP_bregx) {
    slot0.ident = LOCAL_R;
    SetFunctionRange(run, slot0);
    slot0.regcode = operand.Code();
    slot0.regop1 = operand.Op1();
    slot0.regop2 = operand.Op2();
    SetRegisterText(run, slot0);
  } else if (op == DW_OP_regx) {
    slot0.ident = LOCAL_R;
    SetFunctionRange(run, slot0);
    const uint8_t next = step.value.bytes[2];
    if (next == 0) {
      slot0.regcode = operand.Code();
      slot0.regop1 = operand.Op1();
      slot0.regop2 = operand.Op2();
    } else if (next == DW_OP_piece) {
      slot0.regcode = DW_OP_reg7;
      slot0.regop1 = slot0.regop2 = 0;
    }
    SetRegisterText(run, slot0);
  } else if (op == DW_OP_fbreg) {
    slot0.ident = LOCAL_F;
    SetFunctionRange(run, slot0);
    slot0.regcode = FrameRelativeCode(run, operand.Code());
    slot0.regop1 = operand.Op1();
    slot0.regop2 = operand.Op2();
    SetRegisterText(run, slot0);
  }
  if (IsDroppedLocal(run)) slot0.name[0] = '\0';
}

// DW_AT_location of list form for a variable or parameter.
void ListLocation(WalkRun& run, AttributeStep& step) {
  SymbolRecord& slot0 = Slot(run, 0);
  slot0.ident = LOCAL_F;
  SetFunctionRange(run, slot0);
  DecodeListInto(run, slot0, step.value.Value());
  int k = 0;
  for (int i = 0; i < kLocationSlots; ++i) {
    if (slot0.floc[i].code == static_cast<int32_t>(DW_OP_fbreg)) {
      k = i;
      break;
    }
  }
  slot0.regcode = slot0.floc[k].code;
  slot0.regop1 = slot0.floc[k].op1;
  slot0.regop2 = slot0.floc[k].op2;
  const int32_t fbreg = static_cast<int32_t>(DW_OP_fbreg);
  if (slot0.regcode == fbreg && run.walk.FrameBaseIsList) {
    // The frame-relative operations give way to the function's own frame
    // base list, appended after what remains.
    int n = DropFrameBaseOps(slot0);
    DecodeLocationList(run, run.walk.traceFile, run.walk.UnitLowPc, slot0, run.walk.FrameBaseList, n);
  } else if (slot0.regcode == fbreg) {
    // A frame base of one expression has no list to append: each
    // frame-relative operation is placed as a single one would be, and
    // under the call frame address it has no register text.
    slot0.regcode = FrameRelativeCode(run, fbreg);
    for (int i = 0; i < kLocationSlots && slot0.floc[i].code != 0; ++i)
      if (slot0.floc[i].code == fbreg) slot0.floc[i].code = slot0.regcode;
  } else {
    slot0.ident = LOCAL_R;
  }
  SetRegisterText(run, slot0);
  if (IsDroppedLocal(run)) slot0.name[0] = '\0';
}

bool VariableRule(WalkRun& run, AttributeStep& step) {
  SymbolRecord& slot0 = Slot(run, 0);
  WalkState& walk = run.walk;
  if (BorrowsFromOrigin(run, step)) BorrowFromOrigin(run, step);
  switch (step.name) {
    case DW_AT_name:
      if (!IsStringForm(step.form)) break;
      if (HoldsOtherSymbol(slot0)) return false;
      SetText(slot0.name, sizeof slot0.name, step.value.text);
      if (step.nest > 1) walk.ClearTypeNames();
      slot0.ident = NON;
      if ((slot0.kind & STRUCT) != 0 && walk.CurrentStructName[0] == '\0')
        CopyText(walk.CurrentStructName, sizeof walk.CurrentStructName, walk.PendingTypeName);
      if (step.tag == DW_TAG_formal_parameter && run.options.NoLocals) slot0.name[0] = '\0';
      break;
    case DW_AT_external:
      if (IsFlagForm(step.form)) {
        slot0.external = step.value.Byte();
        slot0.ident = slot0.external != 0 ? VARIABLE : LOCAL_S;
      } else if (step.form == DW_FORM_flag_present) {
        slot0.ident = VARIABLE;
      }
      break;
    case DW_AT_declaration:
      if ((step.form == DW_FORM_flag || (StandardUnit(run) && step.form == DW_FORM_flag_present)) &&
          step.value.Byte() != 0)
        slot0.ident = NON;
      break;
    case DW_AT_type:
      if (!IsReferenceForm(step.form)) break;
      if (!slot0.HasName()) {
        // The type comes before the name: a stand-in name lets the type
        // rules run; the entry's own name replaces it.
        // Entry slots past the used range hold nothing (see SymbolTable);
        // slot kEntrySlots is the first static copy's.
        slot0.Clear();
        const int used = UsedEntrySlots(run.symbols.table);
        for (int i = 1; i < used; ++i)
          if (Slot(run, i).HasName()) Slot(run, i).Clear();
        if (Slot(run, kEntrySlots).HasName()) Slot(run, kEntrySlots).Clear();
        SetText(slot0.name, sizeof slot0.name, "?");
      }
      FollowType(run, step);
      if (slot0.name[0] == '?') slot0.name[0] = '\0';
      break;
    case DW_AT_location:
      if (IsBlockForm(step.form)) BlockLocation(run, step);
      else if (IsListForm(step.form)) ListLocation(run, step);
      break;
    default:
      break;
  }
  return true;
}

void BaseTypeRule(const WalkRun& run, AttributeStep& step, SymbolRecord& slot) {
  switch (step.name) {
    case DW_AT_bit_offset:
      if (IsSmallFormIn(run, step.form)) {
        slot.kind |= BIT;
        slot.bit_off = step.value.Byte();
      }
      break;
    case DW_AT_bit_size:
      if (IsSmallFormIn(run, step.form)) {
        slot.kind |= BIT;
        slot.bit_size = step.value.Byte();
      }
      break;
    case DW_AT_byte_size:
      if (IsSmallFormIn(run, step.form)) slot.one_byte = step.value.Byte();
      break;
    case DW_AT_name:
      if (IsStringForm(step.form) && slot.typen[0] == '\0') CopyText(slot.typen, 32, step.value.text);
      break;
    default:
      break;
  }
}

void StructureRule(WalkRun& run, AttributeStep& step, SymbolRecord& slot, uint32_t entry_offset) {
  WalkState& walk = run.walk;
  switch (step.name) {
    case DW_AT_byte_size:
      slot.kind |= STRUCT;
      slot.struct_len = static_cast<int32_t>(step.value.Value());
      walk.RememberStruct(static_cast<int32_t>(entry_offset), step.nest);
      break;
    case DW_AT_sibling:
      if (walk.CurrentStructName[0] == '\0' && step.nest < 2)
        CopyText(walk.CurrentStructName, sizeof walk.CurrentStructName, walk.PendingTypeName);
      break;
    case DW_AT_name:
      if (walk.PendingTypeName[0] == '\0' && step.nest < 2)
        CopyText(walk.PendingTypeName, sizeof walk.PendingTypeName, step.value.text);
      // A base class's record is named after the base.
      if (IsStringForm(step.form) && IsBaseClassPending(slot.name)) CopyText(slot.name, sizeof slot.name, step.value.text);
      break;
    default:
      break;
  }
}

// The byte size of the type at section offset `reference`, through
// typedefs and qualifiers; 0 when it cannot be found.
uint32_t TypeByteSize(WalkRun& run, uint32_t reference) {
  const UnitContext& unit = *run.units.current;
  for (int step = 0; step < 16 && reference != 0 && !IsForeignReference(reference); ++step) {
    const size_t target = unit.sectionStart + reference;
    if (target >= unit.sectionEnd) return 0;
    UnitScope unit_scope(run, target);
    if (!unit_scope.Readable()) return 0;
    DataCursor data = run.elf.Cursor(target, UnitEndFor(run, target));
    EntryHeader header = ReadEntryHeader(run, data);
    if (data.Failed() || header.isNull) return 0;
    data = run.elf.Cursor(header.attrPos, UnitEndFor(run, target));
    SpecReader spec(run, header.specPos);
    AttributeValue value;
    uint32_t name, form;
    uint32_t next = 0;
    while (spec.Next(name, form)) {
      value.Clear();
      form = DecodeForm(run.units.form, spec.Current(), value, data, false);
      if (data.Failed()) return 0;
      if (name == DW_AT_byte_size && IsConstantForm(form)) return value.Value();
      if (name == DW_AT_type && IsUnitReferenceForm(form))
        next = value.Value() + static_cast<uint32_t>(run.units.current->unitStart - unit.sectionStart);
      else if (name == DW_AT_type && form == DW_FORM_ref_addr)
        next = value.Value();
    }
    reference = next;
  }
  return 0;
}

// DW_AT_data_bit_offset (DWARF 4 and later): the bit field given as DWARF 2
// and 3 give it, as its storage unit's offset (the member location) and the
// bit offset inside that unit, counted from its most significant bit.
void DataBitOffsetRule(WalkRun& run, AttributeStep& step) {
  SymbolRecord& slot = Slot(run, step.r);
  if (!IsConstantForm(step.form) || !slot.HasName()) return;
  NoteMemberTypeRefRead(run.typeCache);
  if (!run.walk.memberTypeRefSet) run.walk.carriedMemberTypeRefRead = true;
  uint32_t unit_bytes = TypeByteSize(run, run.walk.MemberTypeRef);
  if (unit_bytes == 0 || unit_bytes > 8) unit_bytes = 4;
  const uint32_t unit_bits = 8 * unit_bytes;
  const uint32_t data_bit_offset = step.value.Value();
  const uint32_t location = data_bit_offset / unit_bits * unit_bytes;
  const uint32_t bit_in_unit = data_bit_offset - 8 * location;
  const uint32_t bit_size = slot.bit_size;
  slot.ident = MEMBER;
  slot.location = location;
  slot.kind |= BIT;
  slot.bit_off = static_cast<int32_t>(run.elf.BigEndian() ? bit_in_unit : unit_bits - bit_in_unit - bit_size);
  if (run.walk.CurrentStructName[0] == '\0')
    CopyText(run.walk.CurrentStructName, sizeof run.walk.CurrentStructName, run.walk.PendingTypeName);
}

void MemberRule(WalkRun& run, AttributeStep& step) {
  WalkState& walk = run.walk;
  switch (step.name) {
    case DW_AT_data_bit_offset:
      DataBitOffsetRule(run, step);
      break;
    case DW_AT_name:
      if (!IsStringForm(step.form)) break;
      walk.MemberTypeRef = 0;
      walk.memberTypeRefSet = true;
      NoteMemberTypeRefWritten(run.typeCache);
      step.r = step.cursor;
      Slot(run, step.r).ident = MEMBER;
      SetText(Slot(run, step.r).name, sizeof Slot(run, step.r).name, step.value.text);
      break;
    case DW_AT_data_member_location: {
      SymbolRecord& slot = Slot(run, step.r);
      if (IsBlockForm(step.form) && step.value.bytes[0] == DW_OP_plus_uconst) {
        slot.ident = MEMBER;
        slot.location = step.operand.First32();
      } else if (IsMemberOffsetForm(step)) {
        slot.ident = MEMBER;
        slot.location = step.value.Value();
      }
      if (walk.CurrentStructName[0] == '\0')
        CopyText(walk.CurrentStructName, sizeof walk.CurrentStructName, walk.PendingTypeName);
      break;
    }
    case DW_AT_bit_offset:
    case DW_AT_bit_size: {
      SymbolRecord& slot = Slot(run, step.r);
      if (!IsSmallFormIn(run, step.form) || !slot.HasName()) break;
      slot.kind |= BIT;
      if (step.name == DW_AT_bit_offset) slot.bit_off = step.value.Byte();
      else slot.bit_size = step.value.Byte();
      break;
    }
    case DW_AT_byte_size:
      if (step.form == DW_FORM_data1 || (StandardUnit(run) && IsConstantForm(step.form)))
        Slot(run, step.r).one_byte = step.value.Byte();
      break;
    case DW_AT_type: {
      if (!IsReferenceForm(step.form)) break;
      uint32_t reference = step.value.Value();
      if (ResolveReference(run, run.walk.traceFile, reference, step.nest) == 0) break;
      walk.MemberTypeRef = reference;
      walk.memberTypeRefSet = true;
      NoteMemberTypeRefWritten(run.typeCache);
      if (DefersMemberTypes(run.elf.Processor())) {
        step.deferred = reference;
      } else if (step.tag == DW_TAG_inheritance) {
        // Its walk names the record: not one to copy from another's.
        FollowReference(run, reference, Slot(run, step.r).nest + 1, step.cursor);
      } else {
        FollowCachedReference(run, reference, Slot(run, step.r).nest + 1, step.cursor);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

bool DefersMemberTypes(uint32_t processor) {
  return processor == kProcessorRx || processor == kProcessorSuperH || processor == kProcessorArm;
}

void CopyUntil(char* destination, const char* text, char stop) {
  size_t n = 0;
  while (n < 255 && text[n] != '\0' && text[n] != stop) {
    destination[n] = text[n];
    ++n;
  }
  destination[n] = '\0';
}

int DropFrameBaseOps(SymbolRecord& record) {
  const int32_t fbreg = static_cast<int32_t>(DW_OP_fbreg);
  int i = 0;
  while (i < kLocationSlots && record.floc[i].code != 0) {
    if (record.floc[i].code != fbreg) {
      ++i;
      continue;
    }
    // Move every later position down by one, up to and including the first
    // empty one. When no later position is empty, the last one is emptied:
    // each removal leaves one operation fewer, so the same position can be
    // examined again without repeating itself.
    int j = i;
    for (; j + 1 < kLocationSlots; ++j) {
      record.floc[j] = record.floc[j + 1];
      if (record.floc[j + 1].code == 0) break;
    }
    if (j + 1 == kLocationSlots) record.floc[j] = LocationSlot{};
  }
  int n = 0;
  while (n < kLocationSlots && record.floc[n].code != 0) ++n;
  return n;
}

bool HasEntryRules(uint32_t tag) {
  switch (tag) {
    case DW_TAG_compile_unit:
    case DW_TAG_label:
    case DW_TAG_subprogram:
    case DW_TAG_variable:
    case DW_TAG_formal_parameter:
      return true;
    default:
      return false;
  }
}

bool ApplyEntryRules(WalkRun& run, AttributeStep& step) {
  switch (step.tag) {
    case DW_TAG_compile_unit:
      return CompileUnitRule(run, step);
    case DW_TAG_label:
      return LabelRule(run, step);
    case DW_TAG_subprogram:
      return SubprogramRule(run, step);
    case DW_TAG_variable:
    case DW_TAG_formal_parameter:
      return VariableRule(run, step);
    default:
      return true;
  }
}

void ApplyTypeRules(WalkRun& run, AttributeStep& step) {
  SymbolRecord& slot = Slot(run, step.r);
  switch (step.tag) {
    case DW_TAG_base_type:
      BaseTypeRule(run, step, slot);
      break;
    case DW_TAG_pointer_type:
      if (step.name == DW_AT_type && IsReferenceForm(step.form)) {
        slot.kind |= POINTER;
        FollowType(run, step);
      }
      break;
    case DW_TAG_reference_type:
    case DW_TAG_rvalue_reference_type:
      // In a standard unit a C++ reference holds an address, as a pointer
      // does.
      if (StandardUnit(run)) {
        if (step.name == DW_AT_type && IsReferenceForm(step.form)) {
          slot.kind |= POINTER;
          FollowType(run, step);
        }
      } else if (step.tag == DW_TAG_reference_type && step.name == DW_AT_type && IsReferenceForm(step.form)) {
        FollowType(run, step);
      }
      break;
    case DW_TAG_typedef:
      if (step.name == DW_AT_name && IsStringForm(step.form) && step.nest < 2) {
        CopyText(run.walk.PendingTypeName, sizeof run.walk.PendingTypeName, step.value.text);
        break;
      }
      [[fallthrough]];
    case DW_TAG_const_type:
    case DW_TAG_volatile_type:
      if (step.name == DW_AT_type && IsReferenceForm(step.form)) FollowType(run, step);
      break;
    case DW_TAG_array_type:
      slot.kind |= ARRAY;
      if (step.name == DW_AT_type && IsReferenceForm(step.form)) FollowType(run, step);
      break;
    case DW_TAG_subrange_type:
      if (step.name == DW_AT_upper_bound || step.name == DW_AT_count) {
        // A bound that is not a constant (a variable length) gives no
        // dimension in a standard unit.
        if (StandardUnit(run) && !IsConstantForm(step.form)) break;
        if (slot.dim_count < kMaxDimensions && slot.dim_count >= 0) {
          uint32_t value = step.value.Value();
          slot.ele[slot.dim_count] = static_cast<int32_t>(step.name == DW_AT_upper_bound ? value + 1 : value);
          ++slot.dim_count;
        }
      }
      break;
    case DW_TAG_structure_type:
    case DW_TAG_class_type:
    case DW_TAG_union_type:
      StructureRule(run, step, slot, step.entry.offset);
      break;
    case DW_TAG_enumeration_type:
      // An enumeration is stored as an integer of its byte size: the size
      // reaches the slot as a base type's does (no type name: the
      // enumeration's name is not a base-type name).
      if (step.name == DW_AT_byte_size && IsSmallFormIn(run, step.form)) slot.one_byte = step.value.Byte();
      break;
    case DW_TAG_member:
      MemberRule(run, step);
      break;
    case DW_TAG_inheritance:
      // A base class is a member at its offset, named after the base.
      if (StandardUnit(run)) MemberRule(run, step);
      break;
    default:
      break;
  }
}

void ApplyStaticLocalRule(WalkRun& run) {
  SymbolRecord& slot0 = Slot(run, 0);
  if (slot0.ident != LOCAL_S) return;
  if (slot0.location == 0 && slot0.one_byte == 0) slot0.name[0] = '\0';
}

}  // namespace vetrasc
