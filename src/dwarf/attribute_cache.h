// The attribute values of the entries of the unit being read, as the walk
// decoded them, kept so that an entry the walk reaches again (a type that
// many symbols lead to, the members of a structure walked for each of
// them) is not decoded again.
//
// An entry is kept only when one walk of it decoded every one of its
// values within its unit, without the trace (which wants the text of every
// value); the walk then plays the values back in their order, with the
// position after each, as if it had decoded them. What a decode reports is
// said once per run, so a play-back has nothing left to say. The values
// belong to one unit: the cache empties itself when it is asked about
// another (see AttributeCache::Unit), and it keeps at most kMaxEntries
// entries, kMaxAttributes values and kMaxPoolBytes of their texts and block
// bytes; once full, further entries are decoded every time as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "base/hash_table.h"
#include "dwarf/forms.h"
#include "dwarf/producer.h"
#include "symbols/operations.h"

namespace vetrasc {

// One attribute of an entry as the walk decoded it. What most values need
// is kept in it; the rest (the text, the value bytes past the first eight, a
// block's first operation) in the pool.
struct CachedAttribute {
  static constexpr size_t kInlineBytes = 8;
  // The attribute and its forms; an entry with a code above 0xFFFF is not
  // kept.
  uint16_t name = 0;
  uint16_t writtenForm = 0;  // as its specification gives it
  uint16_t form = 0;         // that holds the value, as the walk made it
  uint8_t textLength = 0;    // characters of the value's text (at most 255)
  uint8_t moreBytes = 0;     // value bytes past the inline ones (at most 248)
  uint32_t after = 0;        // the position after the value, from the entry's first value
  uint32_t poolAt = 0;       // its text, further bytes and operand in the pool
  bool block = false;        // a block: its first operation follows in the pool
  uint8_t bytes[kInlineBytes] = {};
};

// The unit kept values come from: where it lies (image offsets), the loads
// of the abbreviation table it is read with, and how its values are read.
struct CachedUnit {
  size_t start = 0, end = 0;
  uint64_t tableLoads = 0;
  uint32_t version = 0;
  ReferenceSemantics semantics = ReferenceSemantics::ProducerRules;
  bool operator==(const CachedUnit&) const = default;
};

// The values of one entry being decoded, kept only once all are, and only
// for the unit whose entry it is.
struct AttributeDraft {
  std::vector<CachedAttribute> attributes;
  std::vector<char> pool;
  CachedUnit unit;
  bool abandoned = false;  // too many values or bytes to keep
};

class AttributeCache {
 public:
  static constexpr size_t kMaxEntries = size_t{1} << 17;
  static constexpr size_t kMaxAttributes = size_t{1} << 17;
  static constexpr size_t kMaxPoolBytes = size_t{1} << 22;
  // One entry with more values, or more bytes in the pool, than these is
  // not kept.
  static constexpr size_t kMaxEntryAttributes = 256;
  static constexpr size_t kMaxEntryPoolBytes = 8192;

  using Unit = CachedUnit;

  struct Entry {
    size_t specPos = 0;  // its declaration's specifications
    size_t end = 0;      // the position after its values
    uint32_t first = 0;  // its values in `attributes_`
    uint32_t count = 0;
  };

  // Empties the cache when its values come from another unit than `unit`.
  void Enter(const Unit& unit) {
    if (unit == unit_) return;
    Clear();
    unit_ = unit;
  }
  void Clear();

  // The entry whose values begin at image offset `attr_pos`, read with the
  // specifications at `spec_pos`; null when it is not kept.
  const Entry* Find(size_t attr_pos, size_t spec_pos);
  const CachedAttribute& Attribute(const Entry& entry, uint32_t i) const { return attributes_[entry.first + i]; }
  // Puts attribute `a` back as its decode left it: `value` (cleared first)
  // and, for a block, `operand`.
  void Restore(const CachedAttribute& a, AttributeValue& value, LocationOperand& operand) const {
    value.Clear();
    std::memcpy(value.bytes, a.bytes, sizeof a.bytes);
    if (a.textLength > 0 || a.moreBytes > 0 || a.block) RestorePooled(a, value, operand);
  }

  // Whether a new entry can still be kept.
  bool Full() const {
    return entries_.size() >= kMaxEntries || attributes_.size() >= kMaxAttributes || pool_.size() >= kMaxPoolBytes;
  }

  // The draft of an entry whose decode begins, empty; one for each entry
  // whose decode is under way (the walk of one entry's values walks
  // others). CloseDraft ends the newest.
  AttributeDraft& OpenDraft();
  void CloseDraft() { --openDrafts_; }
  // Adds the attribute just decoded into `value` (and `operand`, for a
  // block) to `draft`; `after` is the position after it from the entry's
  // first value.
  static void Record(AttributeDraft& draft, uint32_t name, uint32_t written_form, uint32_t form, bool block,
                     const AttributeValue& value, const LocationOperand& operand, size_t after);
  // Keeps the values of `draft` for the entry at `attr_pos` (specifications
  // at `spec_pos`, values ending at `end`), unless it is kept already, the
  // draft was abandoned or opened for another unit, or the cache is full.
  void Keep(size_t attr_pos, size_t spec_pos, size_t end, const AttributeDraft& draft);


  size_t EntryCount() const { return entries_.size(); }

 private:
  // The text, the further value bytes and the operand of `a`.
  void RestorePooled(const CachedAttribute& a, AttributeValue& value, LocationOperand& operand) const;

  Unit unit_;
  HashTable<size_t, uint32_t, std::hash<size_t>> byPos_;  // entry number + 1 by `attr_pos`
  std::vector<Entry> entries_;
  std::vector<CachedAttribute> attributes_;
  std::vector<char> pool_;
  // The drafts stay where they are while more are opened.
  std::deque<AttributeDraft> drafts_;
  size_t openDrafts_ = 0;
};

// While it lives, the decode of one entry's values has its draft open.
class DraftScope {
 public:
  explicit DraftScope(AttributeCache& cache) : cache_(cache), draft_(cache.OpenDraft()) {}
  ~DraftScope() { cache_.CloseDraft(); }
  DraftScope(const DraftScope&) = delete;
  DraftScope& operator=(const DraftScope&) = delete;
  AttributeDraft& Draft() { return draft_; }

 private:
  AttributeCache& cache_;
  AttributeDraft& draft_;
};

}  // namespace vetrasc
