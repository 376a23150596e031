// Member records kept packed. Most of a member record is the empty end of
// its text fields (a name field of 257 bytes holds a name of a few), so a
// table of many members keeps each text field only up to its last byte
// that is not zero, and the numbers as they are. A record unpacks to the
// same bytes it was packed from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/large_buffer.h"
#include "symbols/symbol_record.h"

namespace vetrasc {

class MemberTable {
 public:
  MemberTable() = default;
  explicit MemberTable(Pages pages) : bytes_(LargeBufferAllocator<uint8_t>(pages)) {}
  MemberTable(std::initializer_list<MemberRecord> records) { Append(records.begin(), records.size()); }
  MemberTable& operator=(std::initializer_list<MemberRecord> records) {
    Truncate(0);
    Append(records.begin(), records.size());
    return *this;
  }

  size_t size() const { return offsets_.size(); }
  bool empty() const { return offsets_.empty(); }
  // The record at `index`, whole.
  MemberRecord operator[](size_t index) const {
    MemberRecord record;
    Unpack(index, record);
    return record;
  }
  void Unpack(size_t index, MemberRecord& record) const;

  void Append(const MemberRecord& record);
  void Append(const MemberRecord* records, size_t count);
  // A slot's head as a member record.
  void Append(const SymbolRecord& slot);
  // Appends records [first, first + count) of `other` as they are packed.
  void AppendPacked(const MemberTable& other, size_t first, size_t count);
  // The packed bytes of records [first, first + count).
  size_t BytesOf(size_t first, size_t count) const {
    const size_t end = first + count < offsets_.size() ? offsets_[first + count] : bytes_.size();
    return count == 0 ? 0 : end - offsets_[first];
  }
  // Keeps the first `count` records.
  void Truncate(size_t count);
  // Room for `bytes` bytes of packed records; may throw std::bad_alloc.
  void ReserveBytes(size_t bytes) { bytes_.reserve(bytes); }
  size_t CapacityBytes() const { return bytes_.capacity(); }
  size_t SizeBytes() const { return bytes_.size(); }

  // Whether record `index` here and record `other_index` of `other` are the
  // same member, as SameMember tells (the fields from the structure name to
  // the bit size).
  bool SameMember(size_t index, const MemberTable& other, size_t other_index) const;
  // The same against a record as it is, or a slot's head as one.
  bool SameMember(size_t index, const MemberRecord& record) const;
  bool SameMember(size_t index, const SymbolRecord& slot) const;

  // The most bytes one record takes.
  static constexpr size_t kMaxPackedSize = 5 + 60 + 36 + kStructNameSize + kSymbolNameSize + kTypeNameSize +
                                           kRegisterNameSize;

 private:
  // `size` more bytes at the end, to be written; the table's bytes grow by
  // doubling.
  uint8_t* Extend(size_t size);
  template <typename Head>
  void AppendHead(const Head& r);
  template <typename Head>
  bool SameHead(size_t index, const Head& r) const;

  LargeBuffer<uint8_t> bytes_;
  std::vector<uint32_t> offsets_;
};

}  // namespace vetrasc
