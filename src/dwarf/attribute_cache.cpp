#include "dwarf/attribute_cache.h"

#include <cstring>

namespace vetrasc {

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

void AttributeCache::RestorePooled(const CachedAttribute& a, AttributeValue& value) const {
  const char* pooled = pool_.data() + a.poolAt;
  if (a.textLength > 0) {
    std::memcpy(value.text, pooled, a.textLength);
    value.text[a.textLength] = '\0';
  }
  if (a.moreBytes > 0) {
    std::memcpy(value.bytes + sizeof a.bytes, pooled + a.textLength, a.moreBytes);
    value.MarkWritten(sizeof a.bytes + a.moreBytes);
  }
}

AttributeDraft& AttributeCache::OpenDraft() {
  if (openDrafts_ == drafts_.size()) drafts_.emplace_back();
  AttributeDraft& draft = drafts_[openDrafts_++];
  draft.attributes.clear();
  draft.pool.clear();
  draft.abandoned = false;
  return draft;
}

void AttributeCache::Record(AttributeDraft& draft, uint32_t name, uint32_t written_form, uint32_t form, bool block,
                            const AttributeValue& value, const LocationOperand& operand, size_t after) {
  if (draft.abandoned) return;
  if (draft.attributes.size() >= kMaxEntryAttributes || after > UINT32_MAX) {
    draft.abandoned = true;
    return;
  }
  CachedAttribute& a = draft.attributes.emplace_back();
  a.name = name;
  a.writtenForm = written_form;
  a.form = form;
  a.after = static_cast<uint32_t>(after);
  a.block = block;
  if (block) a.operand = operand;
  std::memcpy(a.bytes, value.bytes, sizeof a.bytes);
  // The text holds at most 255 characters, a block at most 256 bytes.
  size_t text = 0;
  if (value.text[0] != '\0') {
    const void* nul = std::memchr(value.text, '\0', sizeof value.text);
    text = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - value.text) : 0;
  }
  const size_t more = value.written > sizeof a.bytes ? value.written - sizeof a.bytes : 0;
  a.poolAt = static_cast<uint32_t>(draft.pool.size());
  a.textLength = static_cast<uint16_t>(text);
  a.moreBytes = static_cast<uint16_t>(more);
  if (text > 0) draft.pool.insert(draft.pool.end(), value.text, value.text + text);
  const char* bytes = reinterpret_cast<const char*>(value.bytes);
  if (more > 0) draft.pool.insert(draft.pool.end(), bytes + sizeof a.bytes, bytes + sizeof a.bytes + more);
}

void AttributeCache::Keep(size_t attr_pos, size_t spec_pos, size_t end, const AttributeDraft& draft) {
  if (draft.abandoned || Full()) return;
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
