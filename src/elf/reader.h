// Bounds-checked reading of the input image. Every read of the image goes
// through a DataCursor that knows where its data ends (the section end, or
// the image end). A read that would cross the end reads nothing, returns 0,
// moves the cursor to the end and records the offset where it failed; the
// caller checks once after a run of reads (the first error is kept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vetrasc {

class DataCursor {
 public:
  DataCursor() = default;
  // `image` is the whole input; positions are offsets into it. Reads are
  // allowed in [pos, end); `end` is clamped to `image_size`.
  DataCursor(const uint8_t* image, size_t image_size, size_t pos, size_t end, bool big_endian)
      : image_(image), pos_(pos), end_(end < image_size ? end : image_size), big_endian_(big_endian) {
    if (pos_ > end_) Fail(pos_);
  }

  size_t Position() const { return pos_; }
  size_t End() const { return end_; }
  size_t Remaining() const { return pos_ < end_ ? end_ - pos_ : 0; }
  bool AtEnd() const { return pos_ >= end_; }
  bool Ok() const { return !failed_; }
  bool Failed() const { return failed_; }
  // Offset at which the first failing read started.
  size_t ErrorOffset() const { return error_offset_; }
  bool BigEndian() const { return big_endian_; }
  const uint8_t* Image() const { return image_; }

  // Moves to `pos`; a position beyond the end is an error.
  void Seek(size_t pos) {
    if (pos > end_) {
      Fail(pos);
      return;
    }
    pos_ = pos;
  }
  void Skip(uint64_t count) {
    if (count > Remaining()) {
      Fail(pos_);
      return;
    }
    pos_ += static_cast<size_t>(count);
  }
  // Narrows the readable range (never widens it).
  void Limit(size_t end) {
    if (end < end_) end_ = end;
    if (pos_ > end_) pos_ = end_;
  }

  uint8_t PeekU8() const { return pos_ < end_ ? image_[pos_] : 0; }
  uint8_t U8() {
    if (pos_ >= end_) return FailZero();
    return image_[pos_++];
  }
  uint16_t U16() { return static_cast<uint16_t>(Unsigned(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Unsigned(4)); }
  uint64_t U64() { return Unsigned(8); }
  // An unsigned field of 1, 2, 4 or 8 bytes in the image byte order.
  uint64_t Unsigned(size_t size) {
    if (size > Remaining()) return FailZero();
    uint64_t value = 0;
    const uint8_t* p = image_ + pos_;
    if (big_endian_) {
      for (size_t i = 0; i < size; ++i) value = (value << 8) | p[i];
    } else {
      for (size_t i = size; i-- > 0;) value = (value << 8) | p[i];
    }
    pos_ += size;
    return value;
  }

  // Unsigned LEB128, kept to 32 bits (higher bits are lost). A number that
  // runs past the end fails.
  uint32_t ULEB128() {
    uint32_t value = 0;
    unsigned shift = 0;
    size_t start = pos_;
    for (;;) {
      if (pos_ >= end_) {
        Fail(start);
        return 0;
      }
      uint8_t byte = image_[pos_++];
      if (shift < 32) value |= static_cast<uint32_t>(byte & 0x7F) << shift;
      shift += 7;
      if ((byte & 0x80) == 0) return value;
    }
  }
  // Signed LEB128, 32 bits; sign-extended only while the shift is below 32.
  int32_t SLEB128() {
    uint32_t value = 0;
    unsigned shift = 0;
    size_t start = pos_;
    uint8_t byte = 0;
    for (;;) {
      if (pos_ >= end_) {
        Fail(start);
        return 0;
      }
      byte = image_[pos_++];
      if (shift < 32) value |= static_cast<uint32_t>(byte & 0x7F) << shift;
      shift += 7;
      if ((byte & 0x80) == 0) break;
    }
    if (shift < 32 && (byte & 0x40) != 0) value |= ~0u << shift;
    return static_cast<int32_t>(value);
  }

  // A zero-terminated string; fails (and gives what was there) when no
  // terminator lies before the end. The cursor moves past the terminator.
  std::string_view CString() {
    size_t start = pos_;
    const void* nul = start < end_ ? std::memchr(image_ + start, 0, end_ - start) : nullptr;
    if (nul == nullptr) {
      std::string_view partial(reinterpret_cast<const char*>(image_ + start), Remaining());
      Fail(start);
      return partial;
    }
    size_t length = static_cast<const uint8_t*>(nul) - (image_ + start);
    pos_ = start + length + 1;
    return std::string_view(reinterpret_cast<const char*>(image_ + start), length);
  }

  // `count` bytes in place; fails (empty view) when they do not fit.
  std::string_view Bytes(size_t count) {
    if (count > Remaining()) {
      Fail(pos_);
      return {};
    }
    std::string_view view(reinterpret_cast<const char*>(image_ + pos_), count);
    pos_ += count;
    return view;
  }

  // Records a failure at `offset` (the first one is kept) and stops reading.
  void Fail(size_t offset) {
    if (!failed_) {
      failed_ = true;
      error_offset_ = offset;
    }
    pos_ = end_;
  }

 private:
  uint8_t FailZero() {
    Fail(pos_);
    return 0;
  }

  const uint8_t* image_ = nullptr;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool big_endian_ = false;
  bool failed_ = false;
  size_t error_offset_ = 0;
};

}  // namespace vetrasc
