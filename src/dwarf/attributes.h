// The attribute rules: what each attribute of each tag does to the symbol
// under construction and to the walk context. The walker calls them once
// per attribute, after decoding and tracing it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dwarf/forms.h"

namespace vetrasc {

struct WalkRun;
struct SymbolRecord;
struct AttributeValue;
struct LocationOperand;
struct EntryRef;

// DW_TAG values the rules and the walker act on (low eight bits).
enum DwarfTag : uint32_t {
  DW_TAG_array_type = 0x01,
  DW_TAG_class_type = 0x02,
  DW_TAG_enumeration_type = 0x04,
  DW_TAG_formal_parameter = 0x05,
  DW_TAG_label = 0x0A,
  DW_TAG_member = 0x0D,
  DW_TAG_pointer_type = 0x0F,
  DW_TAG_reference_type = 0x10,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_inheritance = 0x1C,
  DW_TAG_structure_type = 0x13,
  DW_TAG_typedef = 0x16,
  DW_TAG_union_type = 0x17,
  DW_TAG_subrange_type = 0x21,
  DW_TAG_base_type = 0x24,
  DW_TAG_const_type = 0x26,
  DW_TAG_subprogram = 0x2E,
  DW_TAG_variable = 0x34,
  DW_TAG_volatile_type = 0x35,
  DW_TAG_rvalue_reference_type = 0x42,
};

// DW_AT values the rules act on.
enum DwarfAttribute : uint32_t {
  DW_AT_sibling = 0x01,
  DW_AT_location = 0x02,
  DW_AT_name = 0x03,
  DW_AT_byte_size = 0x0B,
  DW_AT_bit_offset = 0x0C,
  DW_AT_bit_size = 0x0D,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_producer = 0x25,
  DW_AT_upper_bound = 0x2F,
  DW_AT_abstract_origin = 0x31,
  DW_AT_count = 0x37,
  DW_AT_data_member_location = 0x38,
  DW_AT_decl_file = 0x3A,
  DW_AT_declaration = 0x3C,
  DW_AT_encoding = 0x3E,
  DW_AT_external = 0x3F,
  DW_AT_frame_base = 0x40,
  DW_AT_specification = 0x47,
  DW_AT_type = 0x49,
};

// Location operations the rules look at.
enum DwarfOperation : uint32_t {
  DW_OP_addr = 0x03,
  DW_OP_plus_uconst = 0x23,
  DW_OP_reg0 = 0x50,
  DW_OP_reg7 = 0x57,
  DW_OP_reg31 = 0x6F,
  DW_OP_breg0 = 0x70,
  DW_OP_breg31 = 0x8F,
  DW_OP_regx = 0x90,
  DW_OP_fbreg = 0x91,
  DW_OP_bregx = 0x92,
  DW_OP_piece = 0x93,
  DW_OP_call_frame_cfa = 0x9C,
};

// One decoded attribute as the rules see it, with the walker's state that
// the rules read and move.
struct AttributeStep {
  // The entry the attribute belongs to (its offset is the structure guard's
  // key); for an attribute an entry borrows from its origin, the origin's
  // declaration under the entry's offset.
  const EntryRef& entry;
  uint32_t tag;   // low eight bits
  uint32_t name;
  uint32_t form;  // the form actually used (after DW_FORM_indirect)
  const AttributeValue& value;
  const LocationOperand& operand;  // the block's first operation
  int nest;
  int& cursor;    // the slot cursor
  int& r;         // the slot the building rules write
  uint32_t& deferred;  // a member's type reference followed at the entry end
  // The attributes that name the symbol (OwnAttribute bits) that the entry,
  // or a definition that refers to it, already gives itself: an entry's
  // origin supplies only what these lack.
  uint32_t ownAttributes = 0;
};

// The attributes an origin may lend an entry that lacks them.
enum OwnAttribute : uint32_t {
  kOwnName = 0x1,
  kOwnType = 0x2,
  kOwnExternal = 0x4,
};

// The tags ApplyEntryRules acts on.
bool HasEntryRules(uint32_t tag);
// Rules for every entry (compile unit, label, function, variable,
// parameter). False when the walk of the entry must end at once.
bool ApplyEntryRules(WalkRun& run, AttributeStep& step);
// Rules while a symbol is being built (types, subranges, structures,
// members), on slot `step.r`.
void ApplyTypeRules(WalkRun& run, AttributeStep& step);
// At the end of every entry walked: drops a static local without address
// and size. (Its "-g" copy is made when the entry is written, see
// MakeStaticCopy.)
void ApplyStaticLocalRule(WalkRun& run);

// Copies `text` up to its end or `stop`, at most 255 characters.
void CopyUntil(char* destination, const char* text, char stop);
// Removes the DW_OP_fbreg operations from the record's location list and
// returns the number of operations left before the first empty position.
int DropFrameBaseOps(SymbolRecord& record);

inline bool IsStringForm(uint32_t form) {
  switch (form) {
    case DW_FORM_string:
    case DW_FORM_strp:
    case DW_FORM_line_strp:
    case DW_FORM_strx:
    case DW_FORM_strx1:
    case DW_FORM_strx2:
    case DW_FORM_strx3:
    case DW_FORM_strx4:
      return true;
    default:
      return false;
  }
}
inline bool IsBlockForm(uint32_t form) {
  return form == DW_FORM_block1 || form == DW_FORM_block2 || form == DW_FORM_block4 || form == DW_FORM_block ||
         form == DW_FORM_exprloc;
}
inline bool IsListForm(uint32_t form) { return form == DW_FORM_data4 || form == DW_FORM_sec_offset; }
inline bool IsReferenceForm(uint32_t form) {
  return form == DW_FORM_ref_addr || form == DW_FORM_ref4 || form == DW_FORM_ref_udata;
}
// The name a base class's member record holds while the base's entry,
// which names it, is walked.
constexpr char kBaseClassPending[] = "\x01";
inline bool IsBaseClassPending(const char* name) { return name[0] == '\x01' && name[1] == '\0'; }

// The processors whose member types are followed after the member's last
// attribute, and whose entry index restarts with each new unit name.
bool DefersMemberTypes(uint32_t processor);

}  // namespace vetrasc
