// The walks of type entries, kept per unit and played back.
//
// A symbol's type is walked into its slots: the type entries fill the type
// fields of the slot the walk starts at, and each member of a structure
// takes the next slot, its own type walked in turn. A unit's symbols and
// members use few types many times, so the walk of a type is made once and
// its outcome copied when the same walk starts again from the same state.
//
// A walk is kept when it starts at the slot cursor with nothing written
// past it (so the slots it claims start empty) and without the trace. Its
// key holds everything the walk reads of the state it starts from: the
// target entry, the nest, the starting slot's type fields and name, slot
// 0's name, identity and structure flag (with the location and size of a
// static local, which decide whether it is kept), the type names where the
// walk can read them, whether members and local structures are dropped
// (by a switch or a full member table) and locals by "-l", whether members
// already lay too deep and whether the depth message was given.
// Two more things are checked when a kept walk is played back: that the
// references it follows stay within the follow limit from where it starts
// now, and that the structures it asked about are found expanded, or not,
// as they were. Its outcome is everything the walk writes, relative to the
// starting slot: that slot's type fields, the member slots after it, the
// slot counters and cursor, the type names, the structure visits added,
// and slot 0's name when the walk emptied it. A walk that does anything
// else (reaches an entry that is not a type, gives a message, runs past its
// unit or the follow limit, reads the member type of a member it did not
// start) is not kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "base/hash_table.h"
#include "dwarf/walk_state.h"
#include "symbols/symbol_record.h"
#include "symbols/symbol_table.h"

namespace vetrasc {

struct WalkRun;

// Slot heads kept without their zero words, which are most of a member's
// head (the empty ends of its text fields, the fields a member leaves
// unset). Each head is kept as a mask of its 32-bit words that are not zero,
// then those words in order; an empty slot written with them is the head
// again.
class PackedSlots {
 public:
  PackedSlots() = default;
  PackedSlots(const PackedSlots& other);
  PackedSlots& operator=(const PackedSlots& other);
  PackedSlots(PackedSlots&&) noexcept = default;
  PackedSlots& operator=(PackedSlots&&) noexcept = default;

  // Keeps the heads of `count` slots from `slots[0]` on, in place of any
  // kept before.
  void Assign(const SymbolRecord* slots, size_t count);
  size_t Count() const { return count_; }
  // The bytes the heads take.
  size_t Size() const { return size_; }
  // Writes the heads into `slots[0]` on, which must be empty.
  void Unpack(SymbolRecord* slots) const;
  bool operator==(const PackedSlots& other) const;

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  size_t size_ = 0, capacity_ = 0;
  size_t count_ = 0;
};

// A name field of the key: the name rounded up to whole words, so that the
// key has no padding bytes (its bytes are compared and hashed).
constexpr size_t KeyNameSize(size_t name_size) { return (name_size + 3) / 4 * 4; }

// The fields of a slot that type entries write, without padding bytes.
struct TypeFields {
  char typen[KeyNameSize(kTypeNameSize)];
  uint32_t kind;
  int32_t dim_count, ele[kMaxDimensions], one_byte, total_byte, struct_len, bit_off, bit_size;
};

struct TypeWalkOutcome {
  TypeFields start = {};  // the starting slot's type fields after the walk
  bool slot0NameEmptied = false;
  PackedSlots members;  // the slots after the starting one
  // The slot counters and the cursor after the walk, from the starting
  // slot (a counter the walk did not raise is left as it is).
  bool highWaterRaised = false, claimedRaised = false;
  int highWater = 0, claimedTop = 0, slotAdvances = 0, cursor = 0;
  char pendingTypeName[kStructNameSize] = {};
  char currentStructName[kStructNameSize] = {};
  bool pendingTypeNameWritten = false, currentStructNameWritten = false;
  bool memberTypeRefWritten = false;
  uint32_t memberTypeRef = 0;
  bool membersTooDeep = false;
  int depth = 0;  // how much deeper than its start the walk followed references
  std::vector<StructVisit> visits;  // added by the walk
  // Structures the walk asked about, with whether the visits before it
  // let them be expanded.
  std::vector<StructVisit> queries;
  std::vector<uint8_t> answers;
  // The member list its members take when played back at slot 0.
  mutable ListMemo listMemo;
};

// Everything a walk reads of the state it starts from (see above), as
// plain bytes: zero-filled, then set field by field.
struct TypeWalkKey {
  uint64_t target;
  int32_t nest;
  uint8_t flags[16];
  uint32_t slot0Location;
  int32_t slot0OneByte;
  int32_t startNest;
  TypeFields start;  // the starting slot's type fields
  char pendingTypeName[KeyNameSize(kStructNameSize)];
  char currentStructName[KeyNameSize(kStructNameSize)];

  bool operator==(const TypeWalkKey& other) const;
};

struct TypeWalkKeyHash {
  size_t operator()(const TypeWalkKey& key) const;
};

// What the state holds before a walk, for its outcome and its checks.
struct TypeWalkStart {
  MemberRecord slot0;
  MemberRecord start;
  int highWater, claimedTop, slotAdvances;
  uint64_t messages;
  bool depthReported;
  int visitCount;
  int followDepth;
  char pendingTypeName[kStructNameSize];
  char currentStructName[kStructNameSize];
};

// What the kept walks of a run did, counted for the tests that check them.
struct TypeWalkStatistics {
  uint64_t hits = 0;        // walks played back
  uint64_t kept = 0;        // walks kept
  uint64_t mismatches = 0;  // with TypeWalkCache::verify: played-back walks unlike the walk made
};

struct TypeWalkCache {
  // Member slots kept per unit, and walks known per unit (kept or not);
  // past these, walks are made but not kept.
  static constexpr size_t kMaxKeptSlots = 98304;
  static constexpr size_t kMaxEntries = 131072;

  struct Frame {
    size_t firstQuery;  // in `queries`
    int firstVisit;     // the visits made before the walk began
    int outerMaxDepth;  // maxDepth when the walk began
    bool spoiled;
  };

  // A walk not kept (one that did more than a copy repeats, or past the
  // limit) is made again each time. A walk inside another that writes more
  // than two slots is kept only when it is seen again: most such walks are
  // not, and keeping one costs about as much as making it.
  struct Entry {
    enum class State : uint8_t { NotKept, Seen, Kept } state = State::NotKept;
    std::unique_ptr<TypeWalkOutcome> outcome;
  };
  static constexpr size_t kSlotsKeptAtFirstSight = 2;
  HashTable<TypeWalkKey, Entry, TypeWalkKeyHash> outcomes;
  size_t keptSlots = 0;
  // Targets whose walk took so few entries that a copy would not be quicker.
  HashTable<size_t, bool, std::hash<size_t>> shortWalks;
  uint64_t entriesWalked = 0;

  // The walks being made to be kept, outermost first.
  std::vector<Frame> frames;
  // Frames from this one on began after the member type reference was
  // last written.
  size_t firstUnwritten = 0;
  std::deque<TypeWalkStart> starts;  // of the open frames (kept in place as it grows)
  std::vector<StructVisit> queries;  // asked by the open frames
  int maxDepth = 0;  // the deepest follow depth since the innermost frame began

  // Each played-back walk is also made, and both outcomes compared (for
  // tests; the statistics count the differences). The run's owner sets it.
  bool verify = false;
  TypeWalkStatistics statistics;  // of the whole run

  void Clear() {
    outcomes.Clear();
    shortWalks.Clear();
    keptSlots = 0;
  }
};

// Walks the entry at section offset `offset` of the current unit's section
// from slot `cursor` like FollowReference, or copies an equal walk made
// before.
void FollowCachedReference(WalkRun& run, uint32_t offset, int nest, int& cursor);

// A walk reads the member type reference: a walk begun since it was last
// written depends on what came before it.
inline void NoteMemberTypeRefRead(TypeWalkCache& cache) {
  for (size_t i = cache.firstUnwritten; i < cache.frames.size(); ++i) cache.frames[i].spoiled = true;
}
inline void NoteMemberTypeRefWritten(TypeWalkCache& cache) { cache.firstUnwritten = cache.frames.size(); }
// A walk reached an entry (`has_entry_rules`: one of a tag that
// ApplyEntryRules acts on).
inline void NoteEntry(TypeWalkCache& cache, bool has_entry_rules) {
  ++cache.entriesWalked;
  // Its rules act on more than the type.
  if (has_entry_rules)
    for (TypeWalkCache::Frame& frame : cache.frames) frame.spoiled = true;
}
// A walk follows a reference to `depth`.
inline void NoteDepth(TypeWalkCache& cache, int depth) {
  if (depth > cache.maxDepth) cache.maxDepth = depth;
}
// A walk reached the limit of the follow depth.
inline void NoteDepthLimit(TypeWalkCache& cache) {
  for (TypeWalkCache::Frame& frame : cache.frames) frame.spoiled = true;
}
// A walk asks whether the structure at `entry_offset` may be expanded at
// `nest`.
inline void NoteStructQuery(TypeWalkCache& cache, int32_t entry_offset, int32_t nest) {
  if (!cache.frames.empty()) cache.queries.push_back({entry_offset, nest});
}

}  // namespace vetrasc
