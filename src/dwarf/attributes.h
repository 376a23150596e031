// The attribute rules: what each attribute of each tag does to the symbol
// under construction and to the walk context. The walker calls them once
// per attribute, after decoding and tracing it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/dwarf_codes.h"
#include "dwarf/forms.h"

namespace vetrasc {

struct WalkRun;
struct SymbolRecord;
struct AttributeValue;
struct LocationOperand;
struct EntryRef;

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
