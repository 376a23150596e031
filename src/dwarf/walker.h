// The entry walker: reads one debugging-information entry, applies the
// attribute rules to it, follows its type references one nest deeper and
// walks the subranges of arrays and the members of structures, so that a
// top-level entry ends as slot 0 of the symbol table plus member slots.
//
// Positions are offsets into the input image. Every read is bounded by the
// end of the unit that holds the entry; a read that runs past it marks the
// unit as damaged (WalkerState::damaged) and the walk unwinds. An entry is
// walked as an EntryRef: the entry with the unit it is read in, which is the
// current unit (UnitState::current) while it is walked. The trace goes to
// the walk's trace file (WalkState::traceFile).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vetrasc {

struct WalkRun;
struct AttributeStep;
struct EntryHeader;
struct EntryRef;

// Walks the entry `entry` (walked under the low eight bits of its tag);
// `cursor` is the caller's slot cursor. Returns the position after the
// entry's own attributes.
size_t WalkEntry(WalkRun& run, const EntryRef& entry, int nest, int& cursor);
// Walks the type entry of type unit `number` (TypeUnits) at `nest` as if it
// were an entry of the unit being read, then goes back to that unit.
void FollowTypeUnit(WalkRun& run, uint32_t number, int nest, int& cursor);
// Walks the entry at section offset `offset` of the current unit's section.
// A foreign reference (a reference made from DW_FORM_ref_sig8) walks the
// type unit's type entry.
void FollowReference(WalkRun& run, uint32_t offset, int nest, int& cursor);
// Follows the DW_AT_type reference of `step` (the "follow" of the rules):
// resolves it with the walker's nest and walks the referenced entry one
// nest deeper into the same slot, moving the slot cursor as the entry's tag
// requires.
void FollowType(WalkRun& run, AttributeStep& step);
// For an entry of a standard unit whose name and type come through its
// DW_AT_specification or DW_AT_abstract_origin (`step`): applies the name,
// type and external flag of the entry referred to, as if they were the
// entry's own.
void BorrowFromOrigin(WalkRun& run, AttributeStep& step);
// Walks the children of `parent` from `pos` up to the first null entry:
// those with tag `wanted_tag` with WalkEntry, the others are skipped.
// Returns the position after the null entry's code.
size_t WalkChildren(WalkRun& run, const EntryRef& parent, size_t pos, uint32_t wanted_tag, int nest, int& cursor);
// Reads past the children of an entry whose attributes end at `pos`, up to
// and including the null entry that closes them. Returns the position after
// it.
size_t SkipChildren(WalkRun& run, size_t pos);
// Reads past the attributes of the entry `header`; empties `name` when
// given.
size_t SkipEntry(WalkRun& run, const EntryHeader& header, char* name);

// "-l" and slot 0 is a local.
bool IsDroppedLocal(const WalkRun& run);
// Local structures are not written ("-x", or the member table is full) and
// slot 0 is a local.
bool IsDroppedLocalStruct(const WalkRun& run);
// A member this deep leaves the symbol without members.
bool MemberTooDeep(int cursor, int nest);

// Records that a read of the entry at image offset `entry_pos` ran past the
// end of its unit (the first report of a unit is kept).
void MarkDamaged(WalkRun& run, size_t entry_pos);

}  // namespace vetrasc
