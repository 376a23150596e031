/*
 * The matchers walk two strings in step and give back a position in the subject, so a caller can
 * go on parsing from there. The number parsers likewise return where they stopped and put the
 * value into `destination`, which is 0 when no digit is found.
 */
#include "base/text.h"

#include <cstring>

namespace vetrasc {

const char* MatchPrefix(const char* subject, const char* prefix) {
  if (subject == nullptr || prefix == nullptr) return nullptr;
  while (*prefix != '\0') {
    if (*subject != *prefix) return nullptr;
    ++subject;
    ++prefix;
  }
  return subject;
}

const char* MatchToken(const char* subject, const char* token) {
  if (subject == nullptr || token == nullptr) return nullptr;
  while (*token != '\0') {
    // A subject that ends early fails here, because its terminator differs from the token's next
    // character; nothing past it is read.
    if (FoldAscii(static_cast<unsigned char>(*subject)) != FoldAscii(static_cast<unsigned char>(*token)))
      return nullptr;
    ++subject;
    ++token;
  }
  // The cast makes bytes from 0x80 up negative on every platform, so they end a token: "elf"
  // matches "ELF" and "elf 1" but not "elf2".
  return static_cast<signed char>(*subject) <= 32 ? subject : nullptr;
}

const char* MatchWhole(const char* subject, const char* text) {
  if (subject == nullptr || text == nullptr) return nullptr;
  for (;;) {
    if (FoldAscii(static_cast<unsigned char>(*subject)) != FoldAscii(static_cast<unsigned char>(*text)))
      return nullptr;
    if (*subject == '\0') return subject;
    ++subject;
    ++text;
  }
}

const char* SkipZeros(const char* text) {
  while (*text == '0') ++text;
  return text;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

const char* ParseHex(uint32_t& destination, const char* text) {
  destination = 0;
  text = SkipZeros(text);
  // "0x1A" loses its "0", then the "x", and gives 26. An "x" without a zero before it is accepted
  // too.
  if (*text == 'X' || *text == 'x') text = SkipZeros(text + 1);
  int digits = 0;
  for (int d; (d = HexDigit(*text)) >= 0;) {
    destination = (destination << 4) | static_cast<uint32_t>(d);
    // Eight digits fill the 32 bits; the ninth would shift the first one out.
    if (++digits == 9) {
      destination = 0xFFFFFFFFu;
      return text;
    }
    ++text;
  }
  return text;
}

const char* ParseDecimal(uint32_t& destination, const char* text) {
  destination = 0;
  text = SkipZeros(text);
  while (*text >= '0' && *text <= '9') {
    // Worked out in 64 bits, so 4294967296 is noticed at its last digit: 429496729 stays, and the
    // "6" is left unread.
    uint64_t next = static_cast<uint64_t>(destination) * 10 + static_cast<uint64_t>(*text - '0');
    if (next > 0xFFFFFFFFull) break;
    destination = static_cast<uint32_t>(next);
    ++text;
  }
  return text;
}

void CopyText(char* destination, size_t capacity, const char* text) {
  CopyText(destination, capacity, text, text ? std::strlen(text) : 0);
}

void CopyText(char* destination, size_t capacity, const char* text, size_t length) {
  if (capacity == 0) return;
  if (length > capacity - 1) length = capacity - 1;
  // memmove allows `text` to lie inside `destination`. A null `text` arrives with length 0 and is
  // not touched.
  if (length) std::memmove(destination, text, length);
  destination[length] = '\0';
}

}  // namespace vetrasc
