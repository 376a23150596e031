#include "dwarf/type_cache.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text.h"
#include "dwarf/forms.h"
#include "dwarf/units.h"
#include "dwarf/walk_run.h"
#include "dwarf/walker.h"
#include "symbols/symbol_table.h"

namespace vetrasc {

namespace {

// Opens the frame of a walk about to be made, `visit_count` visits and
// `depth` references deep.
void OpenFrame(TypeWalkCache& cache, int visit_count, int depth) {
  cache.frames.push_back({cache.queries.size(), visit_count, cache.maxDepth, false});
  cache.maxDepth = depth;
}

// What closing the innermost frame tells of its walk.
struct ClosedFrame {
  TypeWalkCache::Frame frame;
  int depth;   // how much deeper than it began the walk followed references
  bool wrote;  // it wrote the member type reference
};

// Closes the innermost frame, opened `depth` references deep; the frames
// around it see what the walk did.
ClosedFrame CloseFrame(TypeWalkCache& cache, int depth) {
  const TypeWalkCache::Frame frame = cache.frames.back();
  const size_t level = cache.frames.size() - 1;
  cache.frames.pop_back();
  const ClosedFrame closed{frame, cache.maxDepth - depth, level < cache.firstUnwritten};
  cache.maxDepth = std::max(cache.maxDepth, frame.outerMaxDepth);
  if (cache.firstUnwritten > cache.frames.size()) cache.firstUnwritten = cache.frames.size();
  return closed;
}

// Empties the heads of `count` slots from `first` on.
void ClearHeads(SymbolTable& table, int first, size_t count) {
  for (size_t i = 0; i < count; ++i)
    std::memset(static_cast<void*>(&table.slots[static_cast<size_t>(first) + i]), 0, kRecordHeadSize);
}

// The fields of a slot that type entries write.
template <typename To, typename From>
void CopyTypeFields(To& to, const From& from) {
  // A slot's type name, or the same rounded up to whole words.
  std::memcpy(to.typen, from.typen, std::min(sizeof to.typen, sizeof from.typen));
  to.kind = from.kind;
  to.dim_count = from.dim_count;
  std::memcpy(to.ele, from.ele, sizeof to.ele);
  to.one_byte = from.one_byte;
  to.total_byte = from.total_byte;
  to.struct_len = from.struct_len;
  to.bit_off = from.bit_off;
  to.bit_size = from.bit_size;
}

// A text field as far as it is read: up to its end (`to` is zero-filled).
template <size_t N, size_t M>
void SetName(char (&to)[N], const char (&from)[M]) {
  static_assert(N >= M);
  std::memcpy(to, from, strnlen(from, M));
}

// The type names are read by entries at nests 0 and 1, and while the
// structure name is empty; a walk that meets neither leaves both alone. The
// entries of a walk lie at `nest` or one below a slot it starts at or
// claims (each claimed slot at a member's nest, itself one of these).
bool ReadsTypeNames(const WalkRun& run, int nest, int start) {
  const int lowest = std::min(nest, run.symbols.table.slots[static_cast<size_t>(start)].nest + 1);
  return lowest < 2 || run.walk.CurrentStructName[0] == '\0';
}

TypeWalkKey MakeKey(const WalkRun& run, size_t target, int nest, int start) {
  const SymbolTable& table = run.symbols.table;
  const SymbolRecord& slot0 = table.slots[0];
  const SymbolRecord& slot = table.slots[static_cast<size_t>(start)];
  const WalkState& walk = run.walk;
  const WalkerState& walker = run.units.walker;
  TypeWalkKey key;
  std::memset(&key, 0, sizeof key);
  key.target = target;
  key.nest = nest;
  const bool local = slot0.ident == LOCAL_S || slot0.ident == LOCAL_R || slot0.ident == LOCAL_F;
  const uint8_t flags[] = {start == 0,
                           table.HighWaterSlot == start,
                           table.ClaimedTop == start,
                           walker.depthReported,
                           walk.MembersTooDeep,
                           run.DropsMembers(),
                           run.DropsLocalStructs(),
                           run.options.NoLocals,
                           slot0.HasName(),
                           slot.HasName(),
                           local,
                           slot0.ident == LOCAL_S,
                           (slot0.kind & STRUCT) != 0};
  static_assert(sizeof flags <= sizeof key.flags);
  std::memcpy(key.flags, flags, sizeof flags);
  // A static local's location and size decide whether it is kept.
  if (slot0.ident == LOCAL_S) {
    key.slot0Location = slot0.location;
    key.slot0OneByte = slot0.one_byte;
  }
  key.startNest = slot.nest;
  CopyTypeFields(key.start, slot);
  if (ReadsTypeNames(run, nest, start)) {
    SetName(key.pendingTypeName, walk.PendingTypeName);
    SetName(key.currentStructName, walk.CurrentStructName);
  }
  return key;
}

// Walks of this many entries or fewer, writing no member, are made again.
constexpr uint64_t kShortWalk = 2;

bool StartsClean(const WalkRun& run, size_t target, int cursor) {
  const SymbolTable& table = run.symbols.table;
  const WalkerState& walker = run.units.walker;
  const UnitContext& unit = *run.units.current;
  return !run.Tracing() && !walker.damaged && run.units.typeUnits.activeDepth == 0 &&
         walker.followDepth < WalkerState::kMaxFollowDepth && cursor >= 0 && cursor < kEntrySlots &&
         table.HighWaterSlot <= cursor && table.ClaimedTop <= cursor && target >= unit.sectionStart &&
         target < unit.sectionEnd && !IsForeignReference(unit.SectionOffset(target));
}

// Fills `before` in place (it is kept off the stack).
void TakeBefore(const WalkRun& run, int start, TypeWalkStart& before) {
  const SymbolTable& table = run.symbols.table;
  before.slot0 = MemberRecord(table.slots[0]);
  before.start = MemberRecord(table.slots[static_cast<size_t>(start)]);
  before.highWater = table.HighWaterSlot;
  before.claimedTop = table.ClaimedTop;
  before.slotAdvances = table.SlotAdvanceCount;
  before.messages = run.messages.PutCount();
  before.depthReported = run.units.walker.depthReported;
  before.visitCount = run.walk.visitCount;
  before.followDepth = run.units.walker.followDepth;
  std::memset(before.pendingTypeName, 0, sizeof before.pendingTypeName);
  std::memset(before.currentStructName, 0, sizeof before.currentStructName);
  SetName(before.pendingTypeName, run.walk.PendingTypeName);
  SetName(before.currentStructName, run.walk.CurrentStructName);
}

TypeWalkOutcome Capture(const WalkRun& run, const TypeWalkStart& before, int start, int cursor,
                        bool member_type_written) {
  const SymbolTable& table = run.symbols.table;
  const WalkState& walk = run.walk;
  TypeWalkOutcome out;
  CopyTypeFields(out.start, table.slots[static_cast<size_t>(start)]);
  out.slot0NameEmptied = before.slot0.name[0] != '\0' && table.slots[0].name[0] == '\0';
  const int used = UsedEntrySlots(table);
  if (used > start + 1)
    out.members.Assign(&table.slots[static_cast<size_t>(start) + 1], static_cast<size_t>(used - start - 1));
  out.highWaterRaised = table.HighWaterSlot != before.highWater;
  out.highWater = table.HighWaterSlot - start;
  out.claimedRaised = table.ClaimedTop != before.claimedTop;
  out.claimedTop = table.ClaimedTop - start;
  out.slotAdvances = table.SlotAdvanceCount - before.slotAdvances;
  out.cursor = cursor - start;
  SetName(out.pendingTypeName, walk.PendingTypeName);
  SetName(out.currentStructName, walk.CurrentStructName);
  out.pendingTypeNameWritten = std::strcmp(out.pendingTypeName, before.pendingTypeName) != 0;
  out.currentStructNameWritten = std::strcmp(out.currentStructName, before.currentStructName) != 0;
  out.memberTypeRefWritten = member_type_written;
  out.memberTypeRef = walk.MemberTypeRef;
  out.membersTooDeep = walk.MembersTooDeep;
  const int count = std::clamp(walk.visitCount, 0, WalkState::kMaxStructVisits);
  if (count > before.visitCount) out.visits.assign(walk.visits + before.visitCount, walk.visits + count);
  return out;
}

bool CanPlayBack(const WalkRun& run, const TypeWalkOutcome& out, int start) {
  const WalkState& walk = run.walk;
  if (run.units.walker.followDepth + out.depth >= WalkerState::kMaxFollowDepth) return false;
  if (static_cast<size_t>(start) + out.members.Count() >= static_cast<size_t>(kEntrySlots)) return false;
  if (static_cast<size_t>(walk.visitCount) + out.visits.size() >= static_cast<size_t>(WalkState::kMaxStructVisits))
    return false;
  for (size_t i = 0; i < out.queries.size(); ++i)
    if (walk.ShouldExpandStruct(out.queries[i].entryOffset, out.queries[i].nest) != (out.answers[i] != 0))
      return false;
  return true;
}

// The slots after `start` were written; when the walk started at slot 0,
// they are the members `out` holds.
void NotePlayedMembers(WalkRun& run, const TypeWalkOutcome& out, int start) {
  SymbolState& symbols = run.symbols;
  ++symbols.table.memberWrites;
  if (start != 0) return;
  symbols.playedMembers = &out.listMemo;
  symbols.playedWrites = symbols.table.memberWrites;
}

[[gnu::noinline]] void PlayBack(WalkRun& run, const TypeWalkOutcome& out, int start, int& cursor) {
  SymbolTable& table = run.symbols.table;
  WalkState& walk = run.walk;
  TypeWalkCache& cache = run.typeCache;
  CopyTypeFields(table.slots[static_cast<size_t>(start)], out.start);
  if (out.slot0NameEmptied) table.slots[0].name[0] = '\0';
  out.members.Unpack(&table.slots[static_cast<size_t>(start) + 1]);
  if (out.highWaterRaised) table.HighWaterSlot = start + out.highWater;
  if (out.claimedRaised) table.ClaimedTop = start + out.claimedTop;
  table.SlotAdvanceCount += out.slotAdvances;
  cursor = start + out.cursor;
  if (out.pendingTypeNameWritten) CopyText(walk.PendingTypeName, sizeof walk.PendingTypeName, out.pendingTypeName);
  if (out.currentStructNameWritten)
    CopyText(walk.CurrentStructName, sizeof walk.CurrentStructName, out.currentStructName);
  if (out.memberTypeRefWritten) {
    walk.MemberTypeRef = out.memberTypeRef;
    walk.memberTypeRefSet = true;
    NoteMemberTypeRefWritten(cache);
  }
  walk.MembersTooDeep = out.membersTooDeep;
  NoteDepth(cache, run.units.walker.followDepth + out.depth);
  std::copy(out.visits.begin(), out.visits.end(), walk.visits + walk.visitCount);
  walk.visitCount += static_cast<int>(out.visits.size());
  // The walks around this one asked the same questions.
  if (!cache.frames.empty()) cache.queries.insert(cache.queries.end(), out.queries.begin(), out.queries.end());
  NotePlayedMembers(run, out, start);
}

// The bytes from `from` to `to` of two heads are the same.
bool SameRange(const void* a, const void* b, size_t from, size_t to) {
  return std::memcmp(static_cast<const char*>(a) + from, static_cast<const char*>(b) + from, to - from) == 0;
}

// The type fields lie from the type name to the bit size, with the identity
// and the location among them.
constexpr size_t kTypeFieldsBegin = offsetof(SymbolRecord, typen);
constexpr size_t kTypeFieldsEnd = offsetof(SymbolRecord, bit_size) + sizeof(int32_t);
static_assert(offsetof(MemberRecord, typen) == kTypeFieldsBegin);
static_assert(offsetof(MemberRecord, bit_size) + sizeof(int32_t) == kTypeFieldsEnd);

// A head is as it was from `from` on, but for its type fields.
bool SameBesideTypeFields(const SymbolRecord& now, const MemberRecord& before, size_t from) {
  return SameRange(&now, &before, from, kTypeFieldsBegin) && now.ident == before.ident &&
         now.location == before.location && SameRange(&now, &before, kTypeFieldsEnd, kRecordHeadSize);
}

// The walk changed the starting slot in its type fields only, and slot 0
// at most by emptying its name.
bool OnlyTypeFieldsChanged(const WalkRun& run, const TypeWalkStart& before, int start) {
  const SymbolTable& table = run.symbols.table;
  const SymbolRecord& slot0 = table.slots[0];
  constexpr size_t kNameAt = offsetof(SymbolRecord, name);
  if (!SameRange(&slot0, &before.slot0, 0, kNameAt)) return false;
  if (slot0.name[0] != '\0' && slot0.name[0] != before.slot0.name[0]) return false;
  if (start == 0) return SameBesideTypeFields(slot0, before.slot0, kNameAt + 1);
  if (!SameRange(&slot0, &before.slot0, kNameAt + 1, kRecordHeadSize)) return false;
  return SameBesideTypeFields(table.slots[static_cast<size_t>(start)], before.start, 0);
}

bool SameOutcome(const TypeWalkOutcome& a, const TypeWalkOutcome& b) {
  if (std::memcmp(&a.start, &b.start, sizeof a.start) != 0 || a.slot0NameEmptied != b.slot0NameEmptied) return false;
  if (!(a.members == b.members) || a.visits.size() != b.visits.size()) return false;
  for (size_t i = 0; i < a.visits.size(); ++i)
    if (a.visits[i].entryOffset != b.visits[i].entryOffset || a.visits[i].nest != b.visits[i].nest) return false;
  return a.highWater == b.highWater && a.claimedTop == b.claimedTop && a.slotAdvances == b.slotAdvances &&
         a.cursor == b.cursor && std::strcmp(a.pendingTypeName, b.pendingTypeName) == 0 &&
         std::strcmp(a.currentStructName, b.currentStructName) == 0 && a.memberTypeRef == b.memberTypeRef &&
         a.membersTooDeep == b.membersTooDeep;
}

// The state before a checked walk, and what the walk left.
struct CheckedWalk {
  TypeWalkStart before;
  WalkState walkBefore;
  WalkState walkMade;
  SymbolRecord slot0Made;
  SymbolRecord startMade;
};

// Compares the walk just made with the kept outcome played back over the
// state before it; the state is left as the walk made it.
[[gnu::noinline]] void CompareWithWalk(WalkRun& run, const TypeWalkOutcome& kept, CheckedWalk& checked, int start,
                                       int& cursor) {
  TypeWalkCache& cache = run.typeCache;
  SymbolTable& table = run.symbols.table;
  const TypeWalkStart& before = checked.before;
  const ClosedFrame closed = CloseFrame(cache, before.followDepth);
  const int max_depth_made = cache.maxDepth;
  const size_t unwritten_made = cache.firstUnwritten;
  const size_t queries_made = cache.queries.size();
  const TypeWalkOutcome made = Capture(run, before, start, cursor, closed.wrote);
  checked.slot0Made = table.slots[0];
  checked.startMade = table.slots[static_cast<size_t>(start)];
  checked.walkMade = run.walk;
  const int high_water_made = table.HighWaterSlot, claimed_made = table.ClaimedTop;
  const bool clean = !closed.frame.spoiled && !run.units.walker.damaged &&
                     run.messages.PutCount() == before.messages && OnlyTypeFieldsChanged(run, before, start);

  // The walk undone, the copy played back.
  ClearHeads(table, start + 1, made.members.Count());
  before.slot0.CopyTo(table.slots[0]);
  before.start.CopyTo(table.slots[static_cast<size_t>(start)]);
  table.HighWaterSlot = before.highWater;
  table.ClaimedTop = before.claimedTop;
  table.SlotAdvanceCount = before.slotAdvances;
  run.walk = checked.walkBefore;
  int played_cursor = start;
  PlayBack(run, kept, start, played_cursor);
  const TypeWalkOutcome played = Capture(run, before, start, played_cursor, kept.memberTypeRefWritten);
  const SymbolRecord& start_played = table.slots[static_cast<size_t>(start)];
  const bool same = clean && SameOutcome(made, played) && closed.depth == kept.depth &&
                    std::memcmp(&table.slots[0], &checked.slot0Made, sizeof(SymbolRecord)) == 0 &&
                    std::memcmp(&start_played, &checked.startMade, sizeof(SymbolRecord)) == 0 &&
                    table.HighWaterSlot == high_water_made && table.ClaimedTop == claimed_made &&
                    run.walk.MemberTypeRef == checked.walkMade.MemberTypeRef &&
                    closed.wrote == kept.memberTypeRefWritten;
  if (!same) ++cache.statistics.mismatches;

  // Back to the state the walk made.
  ClearHeads(table, start + 1, played.members.Count());
  table.slots[0] = checked.slot0Made;
  table.slots[static_cast<size_t>(start)] = checked.startMade;
  made.members.Unpack(&table.slots[static_cast<size_t>(start) + 1]);
  table.HighWaterSlot = high_water_made;
  table.ClaimedTop = claimed_made;
  table.SlotAdvanceCount = before.slotAdvances + made.slotAdvances;
  run.walk = checked.walkMade;
  cursor = start + made.cursor;
  cache.firstUnwritten = unwritten_made;
  cache.maxDepth = max_depth_made;
  cache.queries.resize(queries_made);
  if (cache.frames.empty()) cache.queries.clear();
}

// Makes the walk of the entry at section offset `offset`, then compares it
// with the kept outcome played back.
void Verify(WalkRun& run, const TypeWalkOutcome& kept, uint32_t offset, int nest, int& cursor) {
  TypeWalkCache& cache = run.typeCache;
  const int start = cursor;
  // Off the stack: walks nest as deep as references are followed.
  const auto checked = std::make_unique<CheckedWalk>();
  TakeBefore(run, start, checked->before);
  checked->walkBefore = run.walk;
  // The walk, in a frame of its own to see what it reads and writes.
  OpenFrame(cache, run.walk.visitCount, checked->before.followDepth);
  FollowReference(run, offset, nest, cursor);
  CompareWithWalk(run, kept, *checked, start, cursor);
  NotePlayedMembers(run, kept, start);
}

// A head as kept (see PackedSlots): a mask of its words that are not zero,
// then those words in order.
constexpr size_t kWord = sizeof(uint32_t);
constexpr size_t kHeadWords = kRecordHeadSize / kWord;
static_assert(kRecordHeadSize % kWord == 0);
constexpr size_t kMaskWords = 2;
static_assert(kHeadWords <= kMaskWords * 64);

struct HeadMask {
  uint64_t bits[kMaskWords];
};

// The words from `first` up to `end` (at most 64 of them) that are not
// zero, as bits from the lowest.
[[gnu::always_inline]] inline uint64_t NonzeroWords(const unsigned char* head, size_t first, size_t end) {
  uint64_t bits = 0;
  size_t i = first;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto load = [head](size_t word) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(head + word * kWord)); };
  // The lanes of four words equal to zero, inverted.
  auto nonzero = [&zero](__m128i words) {
    return static_cast<uint64_t>(~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(words, zero))) & 0xf);
  };
  // Sixteen words at a time, passed over at once where all are zero (most
  // of a member's head is the empty end of its name).
  for (; i + 16 <= end; i += 16) {
    const __m128i a = load(i), b = load(i + 4), c = load(i + 8), d = load(i + 12);
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xffff) continue;
    bits |= (nonzero(a) | nonzero(b) << 4 | nonzero(c) << 8 | nonzero(d) << 12) << (i - first);
  }
  for (; i + 4 <= end; i += 4) bits |= nonzero(load(i)) << (i - first);
#endif
  for (; i < end; ++i) {
    uint32_t word;
    std::memcpy(&word, head + i * kWord, kWord);
    bits |= static_cast<uint64_t>(word != 0) << (i - first);
  }
  return bits;
}

HeadMask NonzeroWords(const SymbolRecord& slot) {
  const auto* head = reinterpret_cast<const unsigned char*>(&slot);
  return {{NonzeroWords(head, 0, 64), NonzeroWords(head, 64, kHeadWords)}};
}

// The bits set in `bits`, without a call where the target has no
// instruction for it.
constexpr size_t CountBits(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555ull;
  bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return static_cast<size_t>((bits * 0x0101010101010101ull) >> 56);
}

size_t PackedHeadSize(const HeadMask& mask) {
  size_t words = 0;
  for (uint64_t bits : mask.bits) words += CountBits(bits);
  return sizeof mask.bits + words * kWord;
}
}  // namespace

PackedSlots::PackedSlots(const PackedSlots& other) { *this = other; }

PackedSlots& PackedSlots::operator=(const PackedSlots& other) {
  if (this == &other) return *this;
  bytes_ = other.size_ != 0 ? std::make_unique_for_overwrite<unsigned char[]>(other.size_) : nullptr;
  if (other.size_ != 0) std::memcpy(bytes_.get(), other.bytes_.get(), other.size_);
  size_ = other.size_;
  count_ = other.count_;
  return *this;
}

void PackedSlots::Assign(const SymbolRecord* slots, size_t count) {
  // Measured first, so that the heads are written once into a block of
  // their size; the masks of most walks' few slots are kept on the stack.
  constexpr size_t kMasksAtHand = 32;
  HeadMask at_hand[kMasksAtHand];
  std::vector<HeadMask> more;
  HeadMask* masks = at_hand;
  if (count > kMasksAtHand) {
    more.resize(count);
    masks = more.data();
  }
  size_t size = 0;
  for (size_t n = 0; n < count; ++n) {
    masks[n] = NonzeroWords(slots[n]);
    size += PackedHeadSize(masks[n]);
  }
  bytes_ = size != 0 ? std::make_unique_for_overwrite<unsigned char[]>(size) : nullptr;
  size_ = size;
  count_ = count;
  unsigned char* out = bytes_.get();
  for (size_t n = 0; n < count; ++n) {
    const auto* head = reinterpret_cast<const unsigned char*>(&slots[n]);
    std::memcpy(out, masks[n].bits, sizeof masks[n].bits);
    out += sizeof masks[n].bits;
    for (size_t part = 0; part < kMaskWords; ++part)
      for (uint64_t bits = masks[n].bits[part]; bits != 0; bits &= bits - 1, out += kWord)
        std::memcpy(out, head + (part * 64 + static_cast<size_t>(std::countr_zero(bits))) * kWord, kWord);
  }
}

void PackedSlots::Unpack(SymbolRecord* slots) const {
  const unsigned char* in = bytes_.get();
  for (size_t n = 0; n < count_; ++n) {
    auto* head = reinterpret_cast<unsigned char*>(&slots[n]);
    HeadMask mask;
    std::memcpy(mask.bits, in, sizeof mask.bits);
    in += sizeof mask.bits;
    for (size_t part = 0; part < kMaskWords; ++part)
      for (uint64_t bits = mask.bits[part]; bits != 0; bits &= bits - 1, in += kWord)
        std::memcpy(head + (part * 64 + static_cast<size_t>(std::countr_zero(bits))) * kWord, in, kWord);
  }
}

bool PackedSlots::operator==(const PackedSlots& other) const {
  return count_ == other.count_ && size_ == other.size_ &&
         (size_ == 0 || std::memcmp(bytes_.get(), other.bytes_.get(), size_) == 0);
}

static_assert(std::has_unique_object_representations_v<TypeWalkKey>);

bool TypeWalkKey::operator==(const TypeWalkKey& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }

size_t TypeWalkKeyHash::operator()(const TypeWalkKey& key) const {
  static_assert(sizeof key % sizeof(uint64_t) == 0);
  constexpr size_t kWords = sizeof key / sizeof(uint64_t);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
  auto word = [bytes](size_t i) {
    uint64_t w;
    std::memcpy(&w, bytes + i * sizeof w, sizeof w);
    return w;
  };
  auto step = [](uint64_t h, uint64_t w) {
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    return h ^ (h >> 29);
  };
  // Four lanes mixed side by side (one long chain of multiplications would
  // wait on each), then folded together.
  uint64_t a = 0x9e3779b97f4a7c15ull, b = 0xc2b2ae3d27d4eb4full, c = 0x165667b19e3779f9ull, d = 0x27d4eb2f165667c5ull;
  size_t i = 0;
  for (; i + 4 <= kWords; i += 4) {
    a = step(a, word(i));
    b = step(b, word(i + 1));
    c = step(c, word(i + 2));
    d = step(d, word(i + 3));
  }
  for (; i < kWords; ++i) a = step(a, word(i));
  uint64_t h = (a ^ (b + 1)) * 0xc4ceb9fe1a85ec53ull;
  h = (h ^ (c + 2)) * 0xc4ceb9fe1a85ec53ull;
  h = (h ^ (d + 3)) * 0xc4ceb9fe1a85ec53ull;
  return static_cast<size_t>(h ^ (h >> 32));
}

namespace {

// The kept entry for the walk about to start, made when there is none. A
// function of its own, so that the key is off the stack during the walk
// (walks nest as deep as references are followed).
// Null when the unit has as many as the cache takes and this walk is new.
[[gnu::noinline]] TypeWalkCache::Entry* EntryFor(WalkRun& run, size_t target, int nest, int start,
                                                 bool& first_sight) {
  TypeWalkCache& cache = run.typeCache;
  const TypeWalkKey key = MakeKey(run, target, nest, start);
  if (cache.outcomes.Size() >= TypeWalkCache::kMaxEntries) {
    first_sight = false;
    return cache.outcomes.Find(key);
  }
  // The entry stays where it is while later walks add others.
  return &cache.outcomes.FindOrAdd(key, first_sight);
}

// After a walk made to be kept: closes its frame and keeps its outcome when
// it may be played back.
[[gnu::noinline]] void FinishWalk(WalkRun& run, TypeWalkCache::Entry& entry, const TypeWalkStart& before, size_t target,
                                  int start, int cursor, bool reads_names, uint64_t entries_before, bool first_sight) {
  TypeWalkCache& cache = run.typeCache;
  const ClosedFrame closed = CloseFrame(cache, before.followDepth);
  const WalkerState& walker = run.units.walker;
  const bool keep = !closed.frame.spoiled && !walker.damaged && run.messages.PutCount() == before.messages &&
                    walker.depthReported == before.depthReported &&
                    run.walk.visitCount < WalkState::kMaxStructVisits && OnlyTypeFieldsChanged(run, before, start) &&
                    (reads_names || (std::strcmp(run.walk.PendingTypeName, before.pendingTypeName) == 0 &&
                                     std::strcmp(run.walk.CurrentStructName, before.currentStructName) == 0));
  const int used = UsedEntrySlots(run.symbols.table);
  const size_t slots = static_cast<size_t>(used > start ? used - start : 1);
  using State = TypeWalkCache::Entry::State;
  entry.state = State::NotKept;
  if (keep && slots == 1 && cache.entriesWalked - entries_before <= kShortWalk) {
    bool added = false;
    cache.shortWalks.FindOrAdd(target, added);
  } else if (keep && first_sight && start > 0 && slots > TypeWalkCache::kSlotsKeptAtFirstSight) {
    entry.state = State::Seen;
  } else if (keep && cache.keptSlots + slots <= TypeWalkCache::kMaxKeptSlots) {
    auto out = std::make_unique<TypeWalkOutcome>(Capture(run, before, start, cursor, closed.wrote));
    out->depth = closed.depth;
    out->queries.assign(cache.queries.begin() + static_cast<std::ptrdiff_t>(closed.frame.firstQuery),
                        cache.queries.end());
    out->answers.reserve(out->queries.size());
    for (const StructVisit& query : out->queries)
      out->answers.push_back(run.walk.ShouldExpandStructAmong(query.entryOffset, query.nest, closed.frame.firstVisit));
    cache.keptSlots += slots;
    ++cache.statistics.kept;
    entry.outcome = std::move(out);
    entry.state = State::Kept;
  }
  if (cache.frames.empty()) cache.queries.clear();
}

}  // namespace

void FollowCachedReference(WalkRun& run, uint32_t offset, int nest, int& cursor) {
  TypeWalkCache& cache = run.typeCache;
  const size_t target = run.units.current->sectionStart + offset;
  if (!StartsClean(run, target, cursor) || cache.shortWalks.Find(target) != nullptr) {
    FollowReference(run, offset, nest, cursor);
    return;
  }
  const int start = cursor;
  bool first_sight = false;
  TypeWalkCache::Entry* const found = EntryFor(run, target, nest, start, first_sight);
  if (found == nullptr) {
    FollowReference(run, offset, nest, cursor);
    return;
  }
  TypeWalkCache::Entry& entry = *found;
  if (entry.state == TypeWalkCache::Entry::State::Kept && CanPlayBack(run, *entry.outcome, start)) {
    ++cache.statistics.hits;
    if (cache.verify) Verify(run, *entry.outcome, offset, nest, cursor);
    else PlayBack(run, *entry.outcome, start, cursor);
    return;
  }
  if (!first_sight && entry.state != TypeWalkCache::Entry::State::Seen) {
    // Made before and not kept.
    FollowReference(run, offset, nest, cursor);
    return;
  }
  // The walk, in a frame that sees what it reads and writes.
  const bool reads_names = ReadsTypeNames(run, nest, start);
  // Kept off the stack, one per open walk.
  if (cache.starts.size() <= cache.frames.size()) cache.starts.resize(cache.frames.size() + 1);
  TypeWalkStart* const before = &cache.starts[cache.frames.size()];
  TakeBefore(run, start, *before);
  OpenFrame(cache, run.walk.visitCount, before->followDepth);
  const uint64_t entries_before = cache.entriesWalked;
  FollowReference(run, offset, nest, cursor);
  FinishWalk(run, entry, *before, target, start, cursor, reads_names, entries_before, first_sight);
}

}  // namespace vetrasc
