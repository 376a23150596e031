// The symbol table the walker fills for one top-level entry, the run-wide
// member table shared between identical member lists, and the rules that
// complete, filter and emit an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/large_buffer.h"
#include "symbols/member_table.h"
#include "symbols/symbol_record.h"

namespace vetrasc {

struct WalkRun;
class OutputFile;

constexpr int kEntrySlots = 8192;          // slots 0..8191: the entry and its members
constexpr int kStaticCopySlots = 8192;     // slots 8192..16383: "-g" static copies
constexpr int kSymbolSlots = kEntrySlots + kStaticCopySlots;
constexpr int kMemberTableCapacity = 158192;
constexpr int kMemberLimit = 150000;       // the unit driver stops taking entries here
constexpr int kStructVariableCapacity = 2000;
// A member this many nests deep (or deeper) makes its symbol keep its direct
// members only (see DropNestedMembers).
constexpr int kMemberNestLimit = 8;

// The name of a structure variable: a symbol name with room to spare, a
// whole number of words.
constexpr size_t kStructVariableNameSize = 260;
static_assert(kStructVariableNameSize >= kSymbolNameSize);

struct StructVariableEntry {
  char name[kStructVariableNameSize];
  uint32_t ident, kind, location, fstart, fend, one_byte, total_byte, regcode;
};

// Storage for tables of plain records that start zero-filled: the memory
// comes zeroed from the system (untouched pages cost nothing), and a record
// made without arguments is left as that memory holds it. A test or a unit
// that uses a handful of slots never pays for all 16,384. A large table
// takes whole pages of its own (as the large buffers do): from the heap,
// calloc may hand out memory used before, which it must clear.
template <typename T>
struct ZeroFilledAllocator {
  using value_type = T;
  ZeroFilledAllocator() = default;
  template <typename U>
  ZeroFilledAllocator(const ZeroFilledAllocator<U>&) {}
  T* allocate(size_t count) {
    if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    // Small pages: a table is used from its start, as far as its records
    // are written.
    void* memory = LargeBufferAllocator<T>::FromPages(count) ? platform::AllocatePages(count * sizeof(T), false)
                                                              : std::calloc(count, sizeof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, size_t count) {
    if (LargeBufferAllocator<T>::FromPages(count)) platform::FreePages(memory, count * sizeof(T));
    else std::free(memory);
  }
  template <typename U>
  void construct(U*) noexcept {}  // already zero
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const ZeroFilledAllocator<U>&) const {
    return true;
  }
};

// The walker writes entry-area slots only at its slot cursor and raises
// HighWaterSlot to the cursor before it writes (ClaimSlot records the slots
// it hands out itself); static copies go to 8192 + StaticCopyCount. So every
// slot beyond those bounds stays zero, and the table is cleared, scanned and
// written over the used range only.
// Location lists are decoded into slot 0 only (a static copy takes them from
// there): the location arrays of slots 1..8191 are never written, so the
// clearing leaves them alone.
struct SymbolTable {
  std::vector<SymbolRecord, ZeroFilledAllocator<SymbolRecord>> slots;  // kSymbolSlots records, allocated once
  int HighWaterSlot = 0;
  int StaticCopyCount = 0;
  int SlotAdvanceCount = 0;
  int ClaimedTop = 0;  // highest slot ClaimSlot moved the cursor to since the last clearing
  // Counts the times the slots after slot 0 were handed out for writing or
  // changed together: members that nothing wrote after they were played
  // back are known by it (see ListMemo).
  uint64_t memberWrites = 0;
};

// One past the highest entry-area slot that may hold anything.
int UsedEntrySlots(const SymbolTable& table);
// Number of static-copy slots in use (StaticCopyCount within its bounds).
int UsedStaticSlots(const SymbolTable& table);

// Indexes that find what the linear searches over the run-wide tables would
// find first, without walking the tables. Each one notices when its table
// was emptied or grown behind its back and catches up.
struct SymbolIndexes {
  // Member lists by a cheap key of their compared bytes, in creation order.
  std::unordered_map<uint64_t, std::vector<int32_t>> listsByContent;
  std::vector<MemberRecord> unpacked;  // a list being indexed
  size_t listsIndexed = 0;
  // Structure variables by a hash of their eight numbers, in table order.
  std::unordered_map<uint64_t, std::vector<int32_t>> variablesByNumbers;
  size_t variablesIndexed = 0;
  // Label positions sorted by name, and by position among equal names.
  std::vector<int32_t> labelsByName;
  size_t labelsIndexed = 0;
  bool labelsBuilt = false;
};

// The member list that members played back whole from a kept walk stage
// to: the same members under the same structure name stage to the same
// list (the first equal list, in a table that only grows), so it is
// remembered with the walk. `list` is the run's list, or the unit's list of
// a walk apart from the run (UnitCapture).
struct ListMemo {
  bool known = false;
  char structName[kStructNameSize] = {};  // the name the first member takes
  int32_t list = -1;
};

struct SymbolState {
  SymbolTable table;
  // MemberStaging: the entry's members, staged where they lie, as their
  // records would be staged; each slot's name is emptied (it is written
  // with the entry no longer) and its first byte kept here.
  struct StagedMember {
    int32_t slot;
    char nameStart;
  };
  std::vector<StagedMember> staging;
  int stagingCount = 0;
  uint64_t stagingKey = 0;  // MemberListKey of the staged members
  // The memo of the kept walk whose members slot 0 holds as it played them
  // back, with memberWrites then; the list the staged members are known
  // to take (-1: they are to be looked up), the memo to fill once they
  // take one, and (while played-back walks are checked) the list the memo
  // gave.
  ListMemo* playedMembers = nullptr;
  uint64_t playedWrites = 0;
  int32_t stagedList = -1;
  ListMemo* memoToFill = nullptr;
  char memoStructName[kStructNameSize] = {};
  int32_t memoGave = -1;
  // The MemberTable: process-private, taken whole at the first list (see
  // AppendMemberList).
  // `memberTablePresent` false stands for a table that could not be had.
  bool memberTablePresent = true;
  MemberTable members;  // heads only, like the staging area, packed
  int MemberCount = 0;
  std::vector<int32_t> listFirst, listLast;  // MemberList table
  std::vector<StructVariableEntry> structVariables;
  SymbolIndexes indexes;

  SymbolState();
};

enum class ResetMode { Unit, Entry };

// Clears the slots in use: mode Unit also resets the unit's part of the walk
// context, both modes empty the structure visits and the type names.
void ResetSymbolTable(WalkRun& run, ResetMode mode);
// Moves the cursor past a named slot; at 8192 sends the overflow message.
void ClaimSlot(WalkRun& run, int& cursor);
// Empties the member slots below the entry's direct members, which are
// then written without members of their own.
void DropNestedMembers(WalkRun& run);
void FinishTypes(WalkRun& run);
bool ShouldEmitEntry(WalkRun& run);
// A symbol of a standard unit whose array type leaves its first dimension
// open (T[]) takes that dimension from the ELF symbol of its name and
// address: the symbol's size divided by the size of one element. Without
// such a symbol the dimension stays 0.
void FillOpenDimension(WalkRun& run);
// Writes the entry (slot 0, its members and static copies); 1 when written.
// The two steps below, one after the other.
int EmitEntry(WalkRun& run, OutputFile* sym_file);
// The part of EmitEntry that reads only the entry's own slots and the
// labels: false when the entry is not written at all; else a structure's
// members are moved into the staging area and the slots left named are the
// ones to write (slot 0 first).
bool PrepareEntryRecords(WalkRun& run);
// The rest, on the run-wide tables: a structure variable written before is
// not written again (0), a structure takes an equal member list or a new
// one, "-g" makes its static copy, and every named slot is written (1).
// `known_list` (when not negative) is the list equal to the staged members,
// found before; `placed_list` (when given) is set to the list the entry
// took, or -1 when it took none that is kept.
// A structure's members kept packed elsewhere (instead of staged), with the
// key of their list.
struct PackedList {
  const MemberTable* members = nullptr;
  size_t first = 0, count = 0;
  uint64_t key = 0;
};
// With `packed`, the structure's members are those, not the staged ones.
int CommitEntryRecords(WalkRun& run, OutputFile* sym_file, int known_list = -1, int* placed_list = nullptr,
                       const PackedList* packed = nullptr);
// "-g": a static local (slot 0, finished, its member list known) gets one
// copy as a global, named after it plus "@" and the function or unit.
void MakeStaticCopy(WalkRun& run);
int ArrayElementCount(const SymbolRecord& record);
// Pointer width, base-type names and 64-bit register pairing, in place.
void PrepareRecordForOutput(WalkRun& run, SymbolRecord& record);
int PairRegisters(WalkRun& run, SymbolRecord& record);
int PairSingleRegister(SymbolRecord& record);

// The steps of ShouldEmitEntry and EmitEntry, callable on their own.
// ResolveFromLabels: the first label in table order whose name is slot 0's
// name gives slot 0 its location; false when there is none.
bool ResolveFromLabels(WalkRun& run);
// Makes the index of the labels by name (again when they changed); a walk
// that reads another run's labels (WalkRun::labelsFrom) uses that run's.
void IndexLabels(WalkRun& run);
bool FindStructVariable(WalkRun& run);
void RememberStructVariable(WalkRun& run);
// Moves the member slots of the entry into the staging area.
void GatherMembers(WalkRun& run);
bool SameMember(const MemberRecord& a, const MemberRecord& b);
// A cheap key of a member list: the count and, per member, the fields that
// tell members apart most often (the start of its name and type name, its
// numbers). Equal lists have equal keys; lists with the same key are told
// apart by SameMember.
uint64_t MemberListKey(const MemberRecord* records, size_t count);
// The same key, built member by member: from the first member's structure
// name, then per member three steps, each folding in words of fields that
// seldom differ together, then the count.
class MemberListKeyBuilder {
 public:
  // `r`: a MemberRecord, or a slot as one.
  template <typename Head>
  void Add(const Head& r) {
    if (count_++ == 0) h_ = Mix(h_, Word(r.struct_name));
    h_ = Mix(h_, Word(r.name));
    h_ = Mix(h_, Word(r.typen) + Rotate((uint64_t{r.ident} << 32) | r.kind, 23));
    h_ = Mix(h_, ((uint64_t{r.location} << 32) | static_cast<uint32_t>(r.one_byte)) ^
                     Rotate((static_cast<uint64_t>(static_cast<uint32_t>(r.bit_off)) << 32) |
                                static_cast<uint32_t>(r.bit_size),
                            41));
  }
  uint64_t Key() const { return Mix(h_, count_); }

 private:
  static uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdull;
  }
  static uint64_t Word(const char* text) {
    uint64_t w;
    std::memcpy(&w, text, sizeof w);
    return w;
  }
  static uint64_t Rotate(uint64_t v, int by) { return (v << by) | (v >> (64 - by)); }

  uint64_t h_ = 0xcbf29ce484222325ull;
  size_t count_ = 0;
};
// Index of the first member list equal to the staged members, or -1.
int FindMemberList(WalkRun& run);
// Whether member `index` of `table` is staged member `j`.
bool SameAsStaged(WalkRun& run, const MemberTable& table, size_t index, size_t j);
// Appends the staged members to `table`, packed.
void AppendStaged(WalkRun& run, MemberTable& table);
// The staged members took `list` (-1: none that is kept): remembered with
// the walk they were played back from, and checked against what its memo
// gave while played-back walks are checked.
void RememberStagedList(WalkRun& run, int32_t list);
// Stores the staged members as a new list and gives slot 0 its bounds.
void AppendMemberList(WalkRun& run);
// The same for members kept packed.
int FindPackedList(WalkRun& run, const PackedList& list);
void AppendPackedList(WalkRun& run, const PackedList& list);

}  // namespace vetrasc
