// A hash map for the look-ups made for nearly every entry a walk reaches:
// open addressing over a table of node numbers, nodes in chunks that stay
// where they are as the map grows (a caller may hold a value while it adds
// others), and a Clear that keeps all of its memory for the next unit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vetrasc {

template <typename Key, typename Value, typename Hash>
class HashTable {
 public:
  size_t Size() const { return size_; }

  // The value for `key`, or null.
  Value* Find(const Key& key) {
    if (size_ == 0) return nullptr;
    const uint64_t hash = Mix(Hash()(key));
    for (size_t at = Home(hash);; at = (at + 1) & mask_) {
      const Slot slot = slots_[at];
      if (slot.node == 0) return nullptr;
      Node& node = NodeAt(slot.node - 1);
      if (slot.hash == static_cast<uint32_t>(hash) && node.key == key) return &node.value;
    }
  }

  // The value for `key`, made (value-initialized) when there was none;
  // `added` tells which.
  Value& FindOrAdd(const Key& key, bool& added) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    const uint64_t hash = Mix(Hash()(key));
    size_t at = Home(hash);
    for (;; at = (at + 1) & mask_) {
      const Slot slot = slots_[at];
      if (slot.node == 0) break;
      Node& node = NodeAt(slot.node - 1);
      if (slot.hash == static_cast<uint32_t>(hash) && node.key == key) {
        added = false;
        return node.value;
      }
    }
    if (size_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<Node[]>(kChunk));
    Node& node = NodeAt(size_);
    node.key = key;
    node.value = Value{};
    node.hash = hash;
    node.at = at;
    slots_[at] = {static_cast<uint32_t>(size_ + 1), static_cast<uint32_t>(hash)};
    ++size_;
    added = true;
    return node.value;
  }

  // Empties the map; its values are reset (what they own is freed), its
  // memory kept.
  void Clear() {
    // A map much smaller than its table empties the slots it used alone.
    const bool few = size_ * 16 < slots_.size();
    if (!few) std::fill(slots_.begin(), slots_.end(), Slot{});
    for (size_t i = 0; i < size_; ++i) {
      Node& node = NodeAt(i);
      node.value = Value{};
      if (few) slots_[node.at] = Slot{};
    }
    size_ = 0;
  }

 private:
  static constexpr size_t kChunk = 256;
  struct Node {
    Key key{};
    Value value{};
    uint64_t hash = 0;
    size_t at = 0;  // its slot
  };
  struct Slot {
    uint32_t node = 0;  // node number + 1; 0 for an empty slot
    uint32_t hash = 0;  // the low half of the node's hash
  };

  // Spreads any hash (the identity included) over the high bits, which
  // pick the slot.
  static uint64_t Mix(uint64_t hash) {
    hash ^= hash >> 31;
    return hash * 0x9e3779b97f4a7c15ull;
  }
  size_t Home(uint64_t hash) const { return static_cast<size_t>(hash >> shift_) & mask_; }
  Node& NodeAt(size_t i) { return chunks_[i / kChunk][i % kChunk]; }

  void Grow() {
    const size_t capacity = slots_.empty() ? 64 : slots_.size() * 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    shift_ = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (size_t i = 0; i < size_; ++i) {
      Node& node = NodeAt(i);
      size_t at = Home(node.hash);
      while (slots_[at].node != 0) at = (at + 1) & mask_;
      slots_[at] = {static_cast<uint32_t>(i + 1), static_cast<uint32_t>(node.hash)};
      node.at = at;
    }
  }

  std::vector<std::unique_ptr<Node[]>> chunks_;
  std::vector<Slot> slots_;
  size_t size_ = 0;
  size_t mask_ = 0;
  int shift_ = 64;
};

}  // namespace vetrasc
