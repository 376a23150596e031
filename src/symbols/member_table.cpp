#include "symbols/member_table.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vetrasc {

namespace {

// A packed record: the used lengths of the structure name, the name, the
// type name and the register text (1, 2, 1 and 1 bytes), the compared
// numbers (ident to bit_size), the other numbers (nest, external to
// mebend, regcode to regop2), then the four texts as far as they are used.
constexpr size_t kLengths = 5;
constexpr size_t kComparedNumbers = offsetof(MemberRecord, bit_size) + sizeof(int32_t) - offsetof(MemberRecord, ident);
constexpr size_t kRangeNumbers = offsetof(MemberRecord, mebend) + sizeof(int32_t) - offsetof(MemberRecord, external);
constexpr size_t kRegisterNumbers = offsetof(MemberRecord, regop2) + sizeof(int32_t) - offsetof(MemberRecord, regcode);
constexpr size_t kOtherNumbers = sizeof(int32_t) + kRangeNumbers + kRegisterNumbers;
constexpr size_t kTexts = kLengths + kComparedNumbers + kOtherNumbers;
static_assert(kComparedNumbers == 60 && kOtherNumbers == 36);
static_assert(offsetof(MemberRecord, regcode) == offsetof(MemberRecord, regn) + kRegisterNameSize);
static_assert(MemberTable::kMaxPackedSize == kTexts + kStructNameSize + kSymbolNameSize + kTypeNameSize +
                                                 kRegisterNameSize);

// A text field up to its last byte that is not zero (bytes after a
// terminator included, so that the field unpacks as it was).
template <size_t N>
size_t UsedBytes(const char (&field)[N]) {
  size_t used = N;
#if defined(__SSE2__)
  // Sixteen bytes at a time from the end while they are zero; the last
  // byte that is not, of the first such block.
  const __m128i zero = _mm_setzero_si128();
  for (; used >= 16; used -= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + used - 16));
    const unsigned nonzero = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))) & 0xffffu;
    if (nonzero != 0) return used - 16 + static_cast<size_t>(std::bit_width(nonzero));
  }
#else
  // Whole words from the end while they are zero, then bytes.
  for (uint64_t word; used >= sizeof word; used -= sizeof word) {
    std::memcpy(&word, field + used - sizeof word, sizeof word);
    if (word != 0) break;
  }
#endif
  while (used > 0 && field[used - 1] == '\0') --used;
  return used;
}

// Whether `field` holds the `used` packed bytes at `packed` and zeros after
// them.
template <size_t N>
bool SameText(const uint8_t* packed, size_t used, const char (&field)[N]) {
  return used == UsedBytes(field) && std::memcmp(packed, field, used) == 0;
}

uint8_t* Put(uint8_t* out, const void* from, size_t size) {
  std::memcpy(out, from, size);
  return out + size;
}

const uint8_t* Take(const uint8_t* in, void* to, size_t size) {
  std::memcpy(to, in, size);
  return in + size;
}

}  // namespace

// A slot's head lies as a member record does.
static_assert(offsetof(SymbolRecord, nest) == offsetof(MemberRecord, nest) &&
              offsetof(SymbolRecord, struct_name) == offsetof(MemberRecord, struct_name) &&
              offsetof(SymbolRecord, name) == offsetof(MemberRecord, name) &&
              offsetof(SymbolRecord, typen) == offsetof(MemberRecord, typen) &&
              offsetof(SymbolRecord, ident) == offsetof(MemberRecord, ident) &&
              offsetof(SymbolRecord, external) == offsetof(MemberRecord, external) &&
              offsetof(SymbolRecord, regn) == offsetof(MemberRecord, regn) &&
              offsetof(SymbolRecord, regcode) == offsetof(MemberRecord, regcode) &&
              offsetof(SymbolRecord, regop2) == offsetof(MemberRecord, regop2));

uint8_t* MemberTable::Extend(size_t size) {
  const size_t at = bytes_.size();
  if (bytes_.capacity() - at < size) bytes_.reserve(std::max(2 * bytes_.capacity(), at + size));
  bytes_.resize(at + size);
  return bytes_.data() + at;
}

template <typename Head>
void MemberTable::AppendHead(const Head& r) {
  const size_t struct_used = UsedBytes(r.struct_name), name_used = UsedBytes(r.name);
  const size_t type_used = UsedBytes(r.typen), register_used = UsedBytes(r.regn);
  const size_t at = bytes_.size();
  uint8_t* out = Extend(kTexts + struct_used + name_used + type_used + register_used);
  out[0] = static_cast<uint8_t>(struct_used);
  out[1] = static_cast<uint8_t>(name_used);
  out[2] = static_cast<uint8_t>(name_used >> 8);
  out[3] = static_cast<uint8_t>(type_used);
  out[4] = static_cast<uint8_t>(register_used);
  out += kLengths;
  out = Put(out, &r.ident, kComparedNumbers);
  out = Put(out, &r.nest, sizeof r.nest);
  out = Put(out, &r.external, kRangeNumbers);
  out = Put(out, &r.regcode, kRegisterNumbers);
  out = Put(out, r.struct_name, struct_used);
  out = Put(out, r.name, name_used);
  out = Put(out, r.typen, type_used);
  Put(out, r.regn, register_used);
  offsets_.push_back(static_cast<uint32_t>(at));
}

void MemberTable::Append(const MemberRecord& record) { AppendHead(record); }

void MemberTable::Append(const MemberRecord* records, size_t count) {
  for (size_t i = 0; i < count; ++i) AppendHead(records[i]);
}

void MemberTable::Append(const SymbolRecord& slot) { AppendHead(slot); }

void MemberTable::AppendPacked(const MemberTable& other, size_t first, size_t count) {
  if (count == 0) return;
  const size_t from = other.offsets_[first];
  const size_t size = other.BytesOf(first, count);
  const size_t at = bytes_.size();
  std::memcpy(Extend(size), other.bytes_.data() + from, size);
  for (size_t i = 0; i < count; ++i) offsets_.push_back(static_cast<uint32_t>(at + other.offsets_[first + i] - from));
}

void MemberTable::Unpack(size_t index, MemberRecord& r) const {
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  const uint8_t* in = bytes_.data() + offsets_[index];
  const size_t struct_used = in[0], name_used = in[1] | static_cast<size_t>(in[2]) << 8;
  const size_t type_used = in[3], register_used = in[4];
  in += kLengths;
  in = Take(in, &r.ident, kComparedNumbers);
  in = Take(in, &r.nest, sizeof r.nest);
  in = Take(in, &r.external, kRangeNumbers);
  in = Take(in, &r.regcode, kRegisterNumbers);
  in = Take(in, r.struct_name, struct_used);
  in = Take(in, r.name, name_used);
  in = Take(in, r.typen, type_used);
  Take(in, r.regn, register_used);
}

void MemberTable::Truncate(size_t count) {
  if (count >= offsets_.size()) return;
  bytes_.resize(offsets_[count]);
  offsets_.resize(count);
}

template <typename Head>
bool MemberTable::SameHead(size_t index, const Head& record) const {
  const uint8_t* a = bytes_.data() + offsets_[index];
  if (std::memcmp(a + kLengths, &record.ident, kComparedNumbers) != 0) return false;
  const size_t struct_used = a[0], name_used = a[1] | static_cast<size_t>(a[2]) << 8, type_used = a[3];
  const uint8_t* text = a + kTexts;
  return SameText(text, struct_used, record.struct_name) && SameText(text + struct_used, name_used, record.name) &&
         SameText(text + struct_used + name_used, type_used, record.typen);
}

bool MemberTable::SameMember(size_t index, const MemberRecord& record) const { return SameHead(index, record); }

bool MemberTable::SameMember(size_t index, const SymbolRecord& slot) const { return SameHead(index, slot); }

bool MemberTable::SameMember(size_t index, const MemberTable& other, size_t other_index) const {
  const uint8_t* a = bytes_.data() + offsets_[index];
  const uint8_t* b = other.bytes_.data() + other.offsets_[other_index];
  // The lengths of the three compared texts, the compared numbers, the
  // three texts.
  if (std::memcmp(a, b, 4) != 0 || std::memcmp(a + kLengths, b + kLengths, kComparedNumbers) != 0) return false;
  const size_t texts = a[0] + (a[1] | static_cast<size_t>(a[2]) << 8) + a[3];
  return std::memcmp(a + kTexts, b + kTexts, texts) == 0;
}

}  // namespace vetrasc
