// One symbol slot as the walker fills it and the record writer writes it,
// and the member record that keeps only its head. Plain fixed-layout
// records, zero-filled when cleared: member-list sharing compares their
// bytes from `struct_name` to the end of `bit_size`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vetrasc {

constexpr int kLocationSlots = 48;

// One location of a list: the operation at position `seq` of the expression
// that holds in [start, end), by its code and two operands (as the
// LocationOperand leaves them).
struct LocationSlot {
  int32_t seq;
  uint32_t start;
  uint32_t end;
  int32_t code;
  int32_t op1;
  int32_t op2;
};

// Identity classes (`ident`, exactly one value).
enum SymbolIdent : uint32_t {
  LABEL = 0x001,
  VARIABLE = 0x002,
  MEMBER = 0x004,
  PROGRAM = 0x008,
  S_PROGRAM = 0x010,
  LOCAL_S = 0x020,
  LOCAL_R = 0x040,
  LOCAL_F = 0x080,
  UNIT = 0x100,
  NON = 0x200,
};

// Kind flags (`kind`, a bit set).
enum SymbolKind : uint32_t {
  ARRAY = 0x1,
  POINTER = 0x2,
  STRUCT = 0x4,
  BIT = 0x8,
};

// Sizes of the text fields of a record, the terminating zero included.
constexpr size_t kSymbolNameSize = 257;   // a symbol or member name, up to 256 characters
constexpr size_t kStructNameSize = 34;    // the name of the structure a member belongs to, up to 33
constexpr size_t kTypeNameSize = 33;      // a type name, up to 32
constexpr size_t kRegisterNameSize = 32;  // the text of a register location, up to 31
// Array dimensions a record holds.
constexpr int kMaxDimensions = 6;

// The fields before the locations, in the same order in both record
// types below, so that both lay them out alike.
#define VETRASC_RECORD_HEAD_FIELDS   \
  int32_t nest;                      \
  char struct_name[kStructNameSize]; \
  char name[kSymbolNameSize];        \
  char typen[kTypeNameSize];         \
  uint32_t ident;                    \
  uint32_t kind;                     \
  int32_t dim_count;                 \
  int32_t ele[kMaxDimensions];       \
  uint32_t location;                 \
  int32_t one_byte;                  \
  int32_t total_byte;                \
  int32_t struct_len;                \
  int32_t bit_off;                   \
  int32_t bit_size;                  \
  uint32_t external;                 \
  uint32_t fstart;                   \
  uint32_t fend;                     \
  int32_t mebtop;                    \
  int32_t mebend;                    \
  char regn[kRegisterNameSize];      \
  int32_t regcode;                   \
  int32_t regop1;                    \
  int32_t regop2;

struct SymbolRecord {
  VETRASC_RECORD_HEAD_FIELDS
  LocationSlot floc[kLocationSlots];

  void Clear() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
  bool HasName() const { return name[0] != '\0'; }
};

// The name an unnamed member (an anonymous structure or union) holds while
// its symbol is built, so that it claims its slot like a named one; the
// member file names it by its record number.
constexpr char kUnnamedMember[] = "?";
inline bool IsUnnamedMember(const char* name) { return name[0] == '?' && name[1] == '\0'; }

static_assert(std::is_trivially_copyable_v<SymbolRecord>);
static_assert(std::is_standard_layout_v<SymbolRecord>);
// The compared range has no padding inside it.
static_assert(offsetof(SymbolRecord, ident) == offsetof(SymbolRecord, typen) + kTypeNameSize);

// Bytes compared when deciding whether two member records are the same.
constexpr size_t kMemberCompareBegin = offsetof(SymbolRecord, struct_name);
constexpr size_t kMemberCompareEnd = offsetof(SymbolRecord, bit_size) + sizeof(int32_t);
// Bytes before the locations, the part of a record that every slot uses.
constexpr size_t kRecordHeadSize = offsetof(SymbolRecord, floc);

// A member record: the head of a SymbolRecord alone, byte for byte. Members
// never have location lists (those are decoded into slot 0 only), so the
// member staging area and the member table keep just this part.
struct MemberRecord {
  VETRASC_RECORD_HEAD_FIELDS

  MemberRecord() = default;
  // The head of `record` (implicit, as a record narrows to its head); its
  // locations are left behind.
  MemberRecord(const SymbolRecord& record) {
    std::memcpy(static_cast<void*>(this), &record, sizeof *this);
  }
  // Writes the head into `record`, leaving its locations as they are.
  void CopyTo(SymbolRecord& record) const { std::memcpy(static_cast<void*>(&record), this, sizeof *this); }
  bool HasName() const { return name[0] != '\0'; }
};

static_assert(std::is_trivially_copyable_v<MemberRecord>);
static_assert(std::is_standard_layout_v<MemberRecord>);
static_assert(sizeof(MemberRecord) == kRecordHeadSize);
static_assert(offsetof(MemberRecord, struct_name) == kMemberCompareBegin);
static_assert(offsetof(MemberRecord, bit_size) + sizeof(int32_t) == kMemberCompareEnd);
static_assert(offsetof(MemberRecord, regop2) == offsetof(SymbolRecord, regop2));
// The locations follow the head without padding, so a record is no larger
// than the head and its 48 locations.
static_assert(sizeof(LocationSlot) == 6 * sizeof(int32_t));
static_assert(sizeof(SymbolRecord) == kRecordHeadSize + sizeof(LocationSlot) * kLocationSlots);

#undef VETRASC_RECORD_HEAD_FIELDS

}  // namespace vetrasc
