#include "dwarf/attribute_cache.h"

#include <cstring>
#include <type_traits>

namespace vetrasc {

// A block's operand is kept in the pool as its bytes.
static_assert(std::is_trivially_copyable_v<LocationOperand>);

void AttributeCache::Clear() {
  byPos_.Clear();
  entries_.clear();
  attributes_.clear();
  pool_.clear();
}

const AttributeCache::Entry* AttributeCache::Find(size_t attr_pos, size_t spec_pos) {
  const uint32_t* number = byPos_.Find(attr_pos);
  if (number == nullptr) return nullptr;
  const Entry& entry = entries_[*number - 1];
  // The same position read with another declaration (a reference into
  // the middle of an entry) is another entry.
  return entry.specPos == spec_pos ? &entry : nullptr;
}

void AttributeCache::RestorePooled(const CachedAttribute& a, AttributeValue& value,
                                   LocationOperand& operand) const {
  const char* pooled = pool_.data() + a.poolAt;
  if (a.textLength > 0) {
    std::memcpy(value.text, pooled, a.textLength);
    value.text[a.textLength] = '\0';
    pooled += a.textLength;
  }
  if (a.moreBytes > 0) {
    std::memcpy(value.bytes + sizeof a.bytes, pooled, a.moreBytes);
    value.MarkWritten(sizeof a.bytes + a.moreBytes);
    pooled += a.moreBytes;
  }
  if (a.block) std::memcpy(&operand, pooled, sizeof operand);
}

AttributeDraft& AttributeCache::OpenDraft() {
  if (openDrafts_ == drafts_.size()) drafts_.emplace_back();
  AttributeDraft& draft = drafts_[openDrafts_++];
  draft.attributes.clear();
  draft.pool.clear();
  draft.unit = unit_;
  draft.abandoned = false;
  return draft;
}

namespace {

// The characters of a value's text (at most 255).
size_t TextLength(const AttributeValue& value) {
  if (value.text[0] == '\0') return 0;
  const void* nul = std::memchr(value.text, '\0', sizeof value.text);
  return nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - value.text) : 0;
}

// The value bytes past the inline ones that a play-back must write: those
// up to the last one written (a block at most 256 bytes); those a cleared
// value holds only when one of them is not zero.
size_t MoreBytes(const AttributeValue& value) {
  if (value.written > AttributeValue::kFixedBytes) return value.written - CachedAttribute::kInlineBytes;
  uint64_t past = 0;
  static_assert(AttributeValue::kFixedBytes - CachedAttribute::kInlineBytes == sizeof past);
  std::memcpy(&past, value.bytes + CachedAttribute::kInlineBytes, sizeof past);
  return past != 0 ? sizeof past : 0;
}

}  // namespace

void AttributeCache::Record(AttributeDraft& draft, uint32_t name, uint32_t written_form, uint32_t form, bool block,
                            const AttributeValue& value, const LocationOperand& operand, size_t after) {
  if (draft.abandoned) return;
  const size_t text = TextLength(value);
  const size_t more = MoreBytes(value);
  const size_t pooled = text + more + (block ? sizeof operand : 0);
  if (draft.attributes.size() >= kMaxEntryAttributes || draft.pool.size() + pooled > kMaxEntryPoolBytes ||
      after > UINT32_MAX || name > UINT16_MAX || written_form > UINT16_MAX || form > UINT16_MAX) {
    draft.abandoned = true;
    return;
  }
  CachedAttribute& a = draft.attributes.emplace_back();
  a.name = static_cast<uint16_t>(name);
  a.writtenForm = static_cast<uint16_t>(written_form);
  a.form = static_cast<uint16_t>(form);
  a.after = static_cast<uint32_t>(after);
  a.block = block;
  std::memcpy(a.bytes, value.bytes, sizeof a.bytes);
  a.poolAt = static_cast<uint32_t>(draft.pool.size());
  a.textLength = static_cast<uint8_t>(text);
  a.moreBytes = static_cast<uint8_t>(more);
  if (pooled == 0) return;
  draft.pool.resize(a.poolAt + pooled);
  char* at = draft.pool.data() + a.poolAt;
  std::memcpy(at, value.text, text);
  std::memcpy(at + text, value.bytes + sizeof a.bytes, more);
  if (block) std::memcpy(at + text + more, &operand, sizeof operand);
}

void AttributeCache::Keep(size_t attr_pos, size_t spec_pos, size_t end, const AttributeDraft& draft) {
  if (draft.abandoned || draft.unit != unit_ || Full()) return;
  bool added = false;
  uint32_t& number = byPos_.FindOrAdd(attr_pos, added);
  // Kept already (by a walk of the same entry inside this one's), or the
  // position is another entry's.
  if (!added) return;
  Entry entry;
  entry.specPos = spec_pos;
  entry.end = end;
  entry.first = static_cast<uint32_t>(attributes_.size());
  entry.count = static_cast<uint32_t>(draft.attributes.size());
  const uint32_t pool_base = static_cast<uint32_t>(pool_.size());
  for (const CachedAttribute& a : draft.attributes) {
    attributes_.push_back(a);
    attributes_.back().poolAt += pool_base;
  }
  pool_.insert(pool_.end(), draft.pool.begin(), draft.pool.end());
  entries_.push_back(entry);
  number = static_cast<uint32_t>(entries_.size());
}

}  // namespace vetrasc
