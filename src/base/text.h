// Small routines on zero-terminated byte strings (Shift_JIS text) and arrays.
// Case folding touches only the ASCII letters; every other byte compares
// exactly. Most comparisons return a position inside the subject, or nullptr.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vetrasc {

// Position just after `prefix` in `subject` (case-sensitive), or nullptr.
const char* MatchPrefix(const char* subject, const char* prefix);
// Case-insensitive match of `token` at the start of `subject`, followed by a
// byte whose signed value is 32 or less (terminator, blank, control, 0x80+).
// Returns the position of that following byte, or nullptr.
const char* MatchToken(const char* subject, const char* token);
// Whole-string case-insensitive equality; returns the subject's terminator.
const char* MatchWhole(const char* subject, const char* text);
// Position of the first character that is not '0'.
const char* SkipZeros(const char* text);
// Hexadecimal number: leading zeros and one 'x'/'X' skipped, at most eight
// significant digits (a ninth gives 0xFFFFFFFF and stops on it).
const char* ParseHex(uint32_t& destination, const char* text);
// Decimal number: stops before a digit that would overflow 32 bits.
const char* ParseDecimal(uint32_t& destination, const char* text);

// ASCII-only lower-casing used by every case-insensitive comparison.
inline unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Copies at most `capacity - 1` bytes of `text` into `destination` and
// terminates it (a fixed-capacity text assignment).
void CopyText(char* destination, size_t capacity, const char* text);
void CopyText(char* destination, size_t capacity, const char* text, size_t length);

}  // namespace vetrasc
