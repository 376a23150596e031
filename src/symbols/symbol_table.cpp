// The symbol table of one top-level entry: clearing, type completion, the
// decision whether an entry is written, the run-wide member lists and
// structure variables, and the output rules for type names and registers.
#include "symbols/symbol_table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <string_view>

#include "base/dwarf_codes.h"
#include "base/text.h"
#include "dwarf/producer.h"
#include "dwarf/walk_run.h"
#include "symbols/records.h"
#include "symbols/registers.h"

namespace vetrasc {

namespace {

// The cast makes a negative code a huge number, so one range test covers both ends. A pair code
// (at least DW_OP_reg0 * 256) fails too, which keeps registers already paired from being paired
// again.
bool IsPlainRegister(int32_t code) {
  const uint32_t op = static_cast<uint32_t>(code);
  return op >= DW_OP_reg0 && op <= DW_OP_reg31;
}

SymbolRecord& Slot0(WalkRun& run) { return run.symbols.table.slots[0]; }

// Clears the slots in [first, end) up to their locations, which keep their old bytes. It therefore
// suits only slots whose locations are not used; slot 0 and the static copies need Clear.
void ZeroSlotHeads(SymbolTable& table, int first, int end) {
  for (int i = first; i < end; ++i) std::memset(static_cast<void*>(&table.slots[i]), 0, kRecordHeadSize);
}

// Calls `visit` for every named slot in use: the entry area, then the
// static copies.
template <typename Visit>
void ForEachNamedSlot(SymbolTable& table, Visit visit) {
  const int entries = UsedEntrySlots(table);
  for (int i = 0; i < entries; ++i)
    if (table.slots[i].HasName()) visit(i, table.slots[i]);
  const int copies = UsedStaticSlots(table);
  for (int i = kEntrySlots; i < kEntrySlots + copies; ++i)
    if (table.slots[i].HasName()) visit(i, table.slots[i]);
}

// 64-bit FNV-1a, fed in pieces.
struct Fnv1a {
  uint64_t value = 0xcbf29ce484222325ull;
  // Piece boundaries leave no mark in the value: adding "ab" and then "c" gives the same hash as
  // adding "abc".
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 0x100000001b3ull;
  }
  template <typename T>
  void AddValue(T v) {
    Add(&v, sizeof v);
  }
};

}  // namespace

// Feeds the records in list order to the same builder that GatherMembers uses, so an indexed list
// can be found by a staged one's key. An equal key only makes a candidate; FindListByKey still
// compares the members.
uint64_t MemberListKey(const MemberRecord* records, size_t count) {
  MemberListKeyBuilder key;
  for (size_t i = 0; i < count; ++i) key.Add(records[i]);
  return key.Key();
}

namespace {

// The eight numbers a structure variable must repeat to be a duplicate.
struct VariableNumbers {
  uint32_t values[8];
};
// The order of the eight numbers is shared by three places: this overload, the one for a
// remembered entry, and RememberStructVariable, which takes them apart by position. Changing it in
// one place alone makes duplicates go unseen.
VariableNumbers NumbersOf(const SymbolRecord& r) {
  return {{r.ident, r.kind, r.location, r.fstart, r.fend, static_cast<uint32_t>(r.one_byte),
           static_cast<uint32_t>(r.total_byte), static_cast<uint32_t>(r.regcode)}};
}
VariableNumbers NumbersOf(const StructVariableEntry& e) {
  return {{e.ident, e.kind, e.location, e.fstart, e.fend, e.one_byte, e.total_byte, e.regcode}};
}
uint64_t NumbersHash(const VariableNumbers& n) {
  Fnv1a h;
  h.Add(n.values, sizeof n.values);
  return h.value;
}

// Brings the content index up to date with the lists added since the last call, so calling it
// before each search costs little. Lists are filed in creation order, which lets FindListByKey
// return the oldest match.
void IndexMemberLists(SymbolState& symbols) {
  SymbolIndexes& ix = symbols.indexes;
  const size_t lists = std::min(symbols.listFirst.size(), symbols.listLast.size());
  // Fewer lists than were indexed means the stored positions may point at lists that are gone, so
  // the index is begun again from the first list.
  if (lists < ix.listsIndexed) {
    ix.listsByContent.clear();
    ix.listsIndexed = 0;
  }
  for (; ix.listsIndexed < lists; ++ix.listsIndexed) {
    const int32_t first = symbols.listFirst[ix.listsIndexed];
    const int32_t last = symbols.listLast[ix.listsIndexed];
    // A list whose bounds do not fit the member table is passed over but still counts as indexed,
    // so no search returns it and it is not tried again.
    if (first < 0 || last < first || static_cast<size_t>(last) >= symbols.members.size()) continue;
    // One buffer serves every list, so its memory is reused from one unpacking to the next.
    std::vector<MemberRecord>& list = symbols.indexes.unpacked;
    list.resize(static_cast<size_t>(last - first + 1));
    for (size_t i = 0; i < list.size(); ++i) symbols.members.Unpack(static_cast<size_t>(first) + i, list[i]);
    const uint64_t key = MemberListKey(list.data(), list.size());
    ix.listsByContent[key].push_back(static_cast<int32_t>(ix.listsIndexed));
  }
}

// Works as IndexMemberLists does: it files only what was added since the last call, and starts
// over when the entries have become fewer.
void IndexStructVariables(SymbolState& symbols) {
  SymbolIndexes& ix = symbols.indexes;
  if (symbols.structVariables.size() < ix.variablesIndexed) {
    ix.variablesByNumbers.clear();
    ix.variablesIndexed = 0;
  }
  for (; ix.variablesIndexed < symbols.structVariables.size(); ++ix.variablesIndexed) {
    const uint64_t key = NumbersHash(NumbersOf(symbols.structVariables[ix.variablesIndexed]));
    ix.variablesByNumbers[key].push_back(static_cast<int32_t>(ix.variablesIndexed));
  }
}

// A label's name as the prefix test sees it (up to its terminator).
std::string_view LabelName(const LabelEntry& entry) { return std::string_view(entry.Name.c_str()); }

}  // namespace

// Sorts positions, not the labels, so the label table keeps its order. A run that reads another
// run's labels builds nothing here; its searches use that run's index as it stands, so that index
// has to be built beforehand.
void IndexLabels(WalkRun& run) {
  if (run.labelsFrom != nullptr) return;
  SymbolIndexes& ix = run.symbols.indexes;
  const std::vector<LabelEntry>& labels = run.labels.entries;
  // The flag tells an index built over no labels from one not built yet; the count alone would be
  // 0 in both cases.
  if (ix.labelsBuilt && ix.labelsIndexed == labels.size()) return;
  ix.labelsByName.resize(labels.size());
  for (size_t i = 0; i < labels.size(); ++i) ix.labelsByName[i] = static_cast<int32_t>(i);
  // Equal names are ordered by table position, as std::sort does not keep the order of equals by
  // itself. ResolveFromLabels counts on this to get the first label in the table.
  std::sort(ix.labelsByName.begin(), ix.labelsByName.end(), [&](int32_t a, int32_t b) {
    const int order = LabelName(labels[a]).compare(LabelName(labels[b]));
    return order != 0 ? order < 0 : a < b;
  });
  ix.labelsIndexed = labels.size();
  ix.labelsBuilt = true;
}

namespace {

// The run whose labels and label index a walk reads.
const WalkRun& LabelRun(const WalkRun& run) { return run.labelsFrom != nullptr ? *run.labelsFrom : run; }

// Base-type names and what the host calls them. Rows from kFirst64BitRow on
// are the 64-bit integers.
struct TypeNameRow {
  const char* source;
  const char* target;
};
// The first row that matches is used. No target is also a source, so a name already translated is
// left alone when its record comes through again.
constexpr TypeNameRow kBaseTypeNames[] = {
    {"unsigned char", "Uchar"},         {"uint8_t", "Uchar"},
    {"signed char", "char"},            {"int8_t", "char"},
    {"unsigned short", "Ushort"},       {"uint16_t", "Ushort"},
    {"signed short", "short"},          {"int16_t", "short"},
    {"short unsigned int", "Ushort"},   {"short int", "short"},
    {"unsigned int", "Uint"},           {"uint32_t", "Uint"},
    {"signed int", "int"},              {"int32_t", "int"},
    {"unsigned long", "Ulong"},         {"signed long", "long"},
    {"long unsigned int", "Ulong"},     {"long int", "long"},
    {"unsigned long long", "int64"},    {"signed long long", "int64"},
    {"long long", "int64"},             {"long long int", "int64"},
    {"long long signed int", "int64"},  {"long long unsigned int", "int64"},
    {"int64_t", "int64"},               {"uint64_t", "int64"},
};
// Nine lines of two rows come before "unsigned long long", hence 18. A row added above that point
// must raise this number; otherwise "long int" would count as 64-bit and have its registers
// paired.
constexpr size_t kFirst64BitRow = 18;

}  // namespace

// The slots are made once, at their full number. Functions here hold references to slots across
// calls, and a later growth of the vector would leave those dangling.
SymbolState::SymbolState() { table.slots.resize(kSymbolSlots); }

// A count, not an index: tops of 5 and 7 give 8. It is at least 1, since slot 0 counts as used
// even when nothing was claimed, and at most kEntrySlots, so loops over it stay out of the static
// copies.
int UsedEntrySlots(const SymbolTable& table) {
  const int top = std::max(table.HighWaterSlot, table.ClaimedTop);
  return std::clamp(top, 0, kEntrySlots - 1) + 1;
}

int UsedStaticSlots(const SymbolTable& table) { return std::clamp(table.StaticCopyCount, 0, kStaticCopySlots); }

// Clears only what the last entry can have used, as told by the counters. The counters are
// therefore zeroed after the slots; zeroing them first would leave old names standing for the next
// entry.
void ResetSymbolTable(WalkRun& run, ResetMode mode) {
  SymbolTable& table = run.symbols.table;
  // Slot 0 whole; the slots after it up to the cursor's end slot (8192 too
  // when the cursor stood there: static copies are cleared anyway) up to
  // their location arrays, which only slot 0 uses.
  // The static copies first: a copy's name tells it must be cleared whole.
  const int copies = UsedStaticSlots(table);
  // A static copy is a whole copy of slot 0, locations included, so clearing its head alone would
  // leave old locations behind.
  for (int i = kEntrySlots; i < kEntrySlots + copies; ++i)
    if (table.slots[i].HasName()) table.slots[i].Clear();
  table.slots[0].Clear();
  // The end is exclusive, hence the + 1: a top of 5 clears slots 1 to 5, and a top of 0 clears
  // none, slot 0 being done already.
  ZeroSlotHeads(table, 1, std::clamp(std::max(table.HighWaterSlot, table.ClaimedTop), 0, kEntrySlots) + 1);
  // Changing the count parts the table from any earlier playback: GatherMembers trusts a played
  // list only while this count equals the one noted with it.
  ++table.memberWrites;
  run.symbols.playedMembers = nullptr;
  run.symbols.stagedList = -1;
  run.symbols.memoToFill = nullptr;
  run.symbols.memoGave = -1;
  table.HighWaterSlot = 0;
  table.StaticCopyCount = 0;
  table.SlotAdvanceCount = 0;
  table.ClaimedTop = 0;

  WalkState& walk = run.walk;
  // The unit's and function's ranges, the frame base and the function name outlast a reset between
  // entries; only a new unit drops them.
  if (mode == ResetMode::Unit) {
    walk.UnitLowPc = 0;
    walk.UnitHighPc = 0;
    walk.FuncLowPc = 0;
    walk.FuncHighPc = 0;
    walk.FrameBaseList = 0;
    walk.FrameBaseIsList = false;
    walk.FrameBaseCode = 0;
    walk.FrameBaseOp1 = 0;
    walk.FrameBaseOp2 = 0;
    walk.FunctionName[0] = '\0';
  }
  walk.visitCount = 0;
  walk.MembersTooDeep = false;
  walk.ClearTypeNames();
}

// Emptying the name is enough to drop a member, because gathering and writing both pass over
// nameless slots. Members with a nest of 1 or less stay. The write count goes up so that a played
// list is not taken for what is now a shorter one.
void DropNestedMembers(WalkRun& run) {
  SymbolTable& table = run.symbols.table;
  ++table.memberWrites;
  const int used = UsedEntrySlots(table);
  for (int i = 1; i < used; ++i)
    if (table.slots[i].ident == MEMBER && table.slots[i].nest > 1) table.slots[i].name[0] = '\0';
}

// Moves the cursor on by one when its slot is already named and leaves it where it is otherwise: a
// named slot 3 gives 4, a nameless one stays 3. The slot stepped to is not itself tested for a
// name.
void ClaimSlot(WalkRun& run, int& cursor) {
  SymbolTable& table = run.symbols.table;
  if (cursor < 0) cursor = 0;
  if (cursor < kEntrySlots && table.slots[cursor].HasName()) {
    ++cursor;
    ++table.SlotAdvanceCount;
  }
  if (cursor >= kEntrySlots) {
    run.messages.PutMessage(FormatText("/Struct Symbol Table heep over flow !! (%d)\n", table.SlotAdvanceCount));
    // The cursor is left at kEntrySlots, one past the entry area, which tells the caller that no
    // slot was claimed. A further claim from there reports the overflow again.
    cursor = kEntrySlots;
    return;
  }
  // Noting the claim makes UsedEntrySlots cover this slot, so that it is visited and later cleared
  // even if HighWaterSlot stays lower.
  table.ClaimedTop = std::max(table.ClaimedTop, cursor);
}

// Dimensions 3 and 4 give 12; no dimensions give 1; an open dimension, held as 0, makes the whole
// count 0.
int ArrayElementCount(const SymbolRecord& record) {
  const int dims = std::clamp(record.dim_count, 0, kMaxDimensions);
  uint32_t count = 1;  // wraps like the 32-bit product it stands for
  for (int i = 0; i < dims; ++i) count *= static_cast<uint32_t>(record.ele[i]);
  return static_cast<int>(count);
}

namespace {
// An element of 4 bytes in a 3 by 4 array gives 48; what is not an array keeps the size of one.
// The product is taken unsigned because signed overflow would be undefined.
int32_t TotalBytes(const SymbolRecord& record, int32_t one_byte) {
  if ((record.kind & ARRAY) == 0) return one_byte;
  return static_cast<int32_t>(static_cast<uint32_t>(one_byte) * static_cast<uint32_t>(ArrayElementCount(record)));
}
}  // namespace

// Settles type names and sizes for every named slot. Names come first because they are chosen by
// one_byte, which is replaced for pointers further down: with 4-byte addresses a pointer to
// "double" would otherwise be renamed "float".
void FinishTypes(WalkRun& run) {
  SymbolTable& table = run.symbols.table;
  const SymbolRecord& slot0 = table.slots[0];
  const int32_t address_size = static_cast<int32_t>(run.elf.directory.AddressSize);
  ForEachNamedSlot(table, [&](int, SymbolRecord& r) {
    // Most type names begin with neither letter.
    const unsigned char first = FoldAscii(static_cast<unsigned char>(r.typen[0]));
    if (first == 'd' && MatchToken(r.typen, "double")) {
      if (r.one_byte == 4) CopyText(r.typen, sizeof r.typen, "float");
    } else if (first == 'l' && MatchToken(r.typen, "long double")) {
      CopyText(r.typen, sizeof r.typen, r.one_byte == 4 ? "float" : r.one_byte == 8 ? "double" : "Ldouble");
    }
    if (r.ident == MEMBER) {
      // Members take over the address range of the symbol they belong to. GatherMembers zeroes it
      // again before they are staged.
      r.fstart = slot0.fstart;
      r.fend = slot0.fend;
    }
    // A bit field keeps the sizes it was given.
    if (r.kind & BIT) return;
    if (r.kind & POINTER) r.one_byte = address_size;
    r.total_byte = TotalBytes(r, r.one_byte);
  });
}

namespace {
// The labels named like slot 0 (one leading "_" of theirs dropped), in
// table order: a symbol takes only a label of its own name, since one that
// merely begins with it belongs to another symbol ("write", "_write_r").
std::span<const int32_t> LabelsNamedLikeSlot0(WalkRun& run) {
  // Equal names lie side by side in the sorted index, so two binary searches find the run of them.
  // The returned span points into the index and holds only until that is next rebuilt.
  IndexLabels(run);
  const std::vector<int32_t>& sorted = LabelRun(run).symbols.indexes.labelsByName;
  const std::vector<LabelEntry>& labels = LabelRun(run).labels.entries;
  const SymbolRecord& slot0 = Slot0(run);
  // strnlen bounds the name by its field, so a name that fills the field without a terminator is
  // not read past its end.
  const std::string_view name(slot0.name, strnlen(slot0.name, sizeof slot0.name));
  auto first = std::partition_point(sorted.begin(), sorted.end(),
                                    [&](int32_t i) { return LabelName(labels[i]) < name; });
  auto end = std::partition_point(first, sorted.end(), [&](int32_t i) { return LabelName(labels[i]) == name; });
  return {first, end};
}
}  // namespace

// Takes the first label in table order when several share the name. The result tells whether a
// label was found, not whether its value is nonzero; without one the location stays as it was.
bool ResolveFromLabels(WalkRun& run) {
  const std::span<const int32_t> named = LabelsNamedLikeSlot0(run);
  if (named.empty()) return false;
  Slot0(run).location = LabelRun(run).labels.entries[named.front()].Value;
  return true;
}

// Works out an open first dimension from the size of the symbol's label. For 4-byte elements
// declared [][4] and a label of 48 bytes, one row takes 16 bytes, so ele[0] becomes 3. The
// location must be known by then, as it picks the label.
void FillOpenDimension(WalkRun& run) {
  SymbolRecord& slot0 = Slot0(run);
  if ((slot0.kind & ARRAY) == 0 || slot0.dim_count < 1 || slot0.dim_count > kMaxDimensions || slot0.ele[0] != 0 ||
      slot0.location == 0 || !StandardUnit(run))
    return;
  // The size of one element of the first dimension: the element type's,
  // times the later dimensions.
  uint64_t element = (slot0.kind & POINTER) != 0   ? run.elf.directory.AddressSize
                     : (slot0.kind & STRUCT) != 0  ? static_cast<uint32_t>(slot0.struct_len)
                                                   : static_cast<uint32_t>(slot0.one_byte);
  // The product is kept in 64 bits, so large dimensions do not wrap at 32 bits before the
  // division.
  for (int i = 1; i < slot0.dim_count; ++i) element *= static_cast<uint32_t>(slot0.ele[i]);
  // A later dimension or an element size of 0 would lead to a division by zero below.
  if (element == 0) return;
  for (int32_t position : LabelsNamedLikeSlot0(run)) {
    const LabelEntry& label = LabelRun(run).labels.entries[position];
    // Several labels can share a name, so the address decides which one is meant; one without a
    // size has nothing to tell.
    if (label.Value != slot0.location || label.Size == 0) continue;
    const uint64_t count = label.Size / element;
    // A label smaller than one element, or a count that does not fit the signed field, leaves the
    // dimension open. The search ends either way.
    if (count > 0 && count <= 0x7FFFFFFF) slot0.ele[0] = static_cast<int32_t>(count);
    return;
  }
}

// Not a pure test: for a symbol without a location it may fill slot 0's location from the labels.
// A known location settles the matter first, so even a local structure that the run would drop is
// written when it has one.
bool ShouldEmitEntry(WalkRun& run) {
  SymbolRecord& slot0 = Slot0(run);
  if (slot0.location != 0) return true;
  if (slot0.ident == 0) return false;
  if (slot0.typen[0] == '\0' && slot0.kind == 0) return false;
  const bool local = slot0.ident == LOCAL_S || slot0.ident == LOCAL_R || slot0.ident == LOCAL_F;
  if (run.DropsLocalStructs() && local && (slot0.kind & STRUCT)) return false;
  // These classes are of use only with an address, so without a label of their name they are not
  // written. The remaining classes, such as LOCAL_R and LOCAL_F, pass with a location of 0.
  if (slot0.ident == NON || slot0.ident == VARIABLE || slot0.ident == LOCAL_S || slot0.ident == PROGRAM ||
      slot0.ident == S_PROGRAM)
    return ResolveFromLabels(run);
  return true;
}

// The hash covers the eight numbers but not the name, so the name is compared for each candidate
// whose numbers agree. Slot 0 must hold its final sizes and location when this is called, as they
// are part of the comparison.
bool FindStructVariable(WalkRun& run) {
  SymbolState& symbols = run.symbols;
  IndexStructVariables(symbols);
  const SymbolRecord& slot0 = symbols.table.slots[0];
  const VariableNumbers numbers = NumbersOf(slot0);
  auto found = symbols.indexes.variablesByNumbers.find(NumbersHash(numbers));
  if (found == symbols.indexes.variablesByNumbers.end()) return false;
  for (int32_t i : found->second) {
    const StructVariableEntry& entry = symbols.structVariables[i];
    if (std::memcmp(NumbersOf(entry).values, numbers.values, sizeof numbers.values) == 0 &&
        MatchToken(entry.name, slot0.name))
      return true;
  }
  return false;
}

// The entry is not filed in the index here; IndexStructVariables picks it up at the next search.
void RememberStructVariable(WalkRun& run) {
  SymbolState& symbols = run.symbols;
  const SymbolRecord& slot0 = symbols.table.slots[0];
  StructVariableEntry entry{};
  CopyText(entry.name, sizeof entry.name, slot0.name);
  const VariableNumbers n = NumbersOf(slot0);
  entry.ident = n.values[0];
  entry.kind = n.values[1];
  entry.location = n.values[2];
  entry.fstart = n.values[3];
  entry.fend = n.values[4];
  entry.one_byte = n.values[5];
  entry.total_byte = n.values[6];
  entry.regcode = n.values[7];
  symbols.structVariables.push_back(entry);
}

// Stages the members without copying them: each stays in its slot, and staging keeps the slot's
// number and the first byte of the name. That byte is zeroed in the slot so the member is not
// written as a symbol. The slots must stay untouched until the list has been compared or appended.
void GatherMembers(WalkRun& run) {
  SymbolState& symbols = run.symbols;
  SymbolTable& table = symbols.table;
  symbols.staging.clear();
  symbols.stagedList = -1;
  symbols.memoToFill = nullptr;
  symbols.memoGave = -1;
  const int used = UsedEntrySlots(table);
  // Members played back whole, with nothing written after them: their list
  // may be known.
  ListMemo* const played = symbols.playedWrites == table.memberWrites ? symbols.playedMembers : nullptr;
  // A playback serves one gathering only; the pointer is taken above and dropped here.
  symbols.playedMembers = nullptr;
  // The structure's name is part of the first member's compared bytes, so a list learned under
  // another name would not be the same list.
  if (played != nullptr && played->known &&
      std::strncmp(played->structName, run.walk.CurrentStructName, sizeof played->structName) == 0) {
    // When verifying, the known list is not used but kept in memoGave, and the members are staged
    // as usual. RememberStagedList then checks the two against each other.
    if (!run.typeCache.verify) {
      for (int i = 1; i < used; ++i)
        if (table.slots[i].ident == MEMBER && table.slots[i].HasName()) table.slots[i].name[0] = '\0';
      // Nothing is staged: the list is known.
      symbols.stagingCount = 0;
      symbols.stagedList = played->list;
      return;
    }
    symbols.memoGave = played->list;
  }
  MemberListKeyBuilder key;
  for (int i = 1; i < used; ++i) {
    SymbolRecord& slot = table.slots[i];
    if (slot.ident != MEMBER || !slot.HasName()) continue;
    // The slot becomes the staged record, but for its name's first byte.
    if (IsUnnamedMember(slot.name)) slot.name[0] = '\0';
    // One stored list can serve many symbols, so it carries no symbol's address range.
    slot.fstart = 0;
    slot.fend = 0;
    // Only the first member is given the structure's name here. Since the comparison begins at
    // that field, structures with like members but different names get separate lists.
    if (symbols.staging.empty()) CopyText(slot.struct_name, sizeof slot.struct_name, run.walk.CurrentStructName);
    // The key is taken after the edits above, so it describes the record as stored, and before the
    // name's first byte is removed below.
    key.Add(slot);
    symbols.staging.push_back({i, slot.name[0]});
    slot.name[0] = '\0';
  }
  symbols.stagingCount = static_cast<int>(symbols.staging.size());
  symbols.stagingKey = key.Key();
  // The list's number is not known until it has been found or appended, so the memo is set aside
  // for RememberStagedList.
  if (played != nullptr && !played->known) {
    symbols.memoToFill = played;
    CopyText(symbols.memoStructName, sizeof symbols.memoStructName, run.walk.CurrentStructName);
  }
}

// Completes the memo that GatherMembers set aside, so that the next playback can skip staging. A
// negative `list` means that none was placed, and the memo stays unknown.
void RememberStagedList(WalkRun& run, int32_t list) {
  SymbolState& symbols = run.symbols;
  if (symbols.memoGave >= 0 && symbols.memoGave != list) ++run.typeCache.statistics.mismatches;
  symbols.memoGave = -1;
  ListMemo* const memo = symbols.memoToFill;
  symbols.memoToFill = nullptr;
  if (memo == nullptr || list < 0) return;
  memo->known = true;
  // The name is the one saved at gathering, as that is the name the list was staged under.
  std::memcpy(memo->structName, symbols.memoStructName, sizeof memo->structName);
  memo->list = list;
}

namespace {

// Calls `use` with staged member `j` as its record (its slot with its name
// back for the while).
template <typename Use>
auto WithStaged(WalkRun& run, size_t j, Use use) {
  const SymbolState::StagedMember& staged = run.symbols.staging[j];
  SymbolRecord& slot = run.symbols.table.slots[static_cast<size_t>(staged.slot)];
  // The slot is a full record only between this line and the one that clears the byte again, so
  // `use` must not keep a reference to it.
  slot.name[0] = staged.nameStart;
  const auto result = use(static_cast<const SymbolRecord&>(slot));
  slot.name[0] = '\0';
  return result;
}

}  // namespace

bool SameAsStaged(WalkRun& run, const MemberTable& table, size_t index, size_t j) {
  return WithStaged(run, j, [&](const SymbolRecord& slot) { return table.SameMember(index, slot); });
}

// Appends in staging order, which puts member j at the list's first index plus j. FindListByKey
// compares by that same offset.
void AppendStaged(WalkRun& run, MemberTable& table) {
  for (size_t j = 0; j < run.symbols.staging.size(); ++j)
    WithStaged(run, j, [&](const SymbolRecord& slot) {
      table.Append(slot);
      return true;
    });
}

// Compares from `struct_name` through `bit_size`; the nest before it and the address range and
// register fields after it do not count. Text fields are compared whole, so bytes left behind a
// terminator would make equal names differ. This is why slots are zeroed before they are used
// again.
bool SameMember(const MemberRecord& a, const MemberRecord& b) {
  return std::memcmp(reinterpret_cast<const uint8_t*>(&a) + kMemberCompareBegin,
                     reinterpret_cast<const uint8_t*>(&b) + kMemberCompareBegin,
                     kMemberCompareEnd - kMemberCompareBegin) == 0;
}

namespace {

// The first list, in creation order, of `count` members under `key` whose
// member j is the same as `same(index in the member table, j)` says; -1
// when there is none.
template <typename Same>
int FindListByKey(SymbolState& symbols, uint64_t key, size_t count, Same same) {
  if (count == 0) return -1;
  IndexMemberLists(symbols);
  auto found = symbols.indexes.listsByContent.find(key);
  if (found == symbols.indexes.listsByContent.end()) return -1;
  for (int32_t list : found->second) {
    const int32_t first = symbols.listFirst[list];
    // The bounds are inclusive: first 10 and last 12 make three members. Checking the length first
    // also keeps the comparison below from running into the next list.
    if (static_cast<size_t>(symbols.listLast[list] - first + 1) != count) continue;
    bool all = true;
    for (size_t j = 0; j < count && all; ++j) all = same(static_cast<size_t>(first) + j, j);
    if (all) return list;
  }
  return -1;
}

}  // namespace

int FindMemberList(WalkRun& run) {
  SymbolState& symbols = run.symbols;
  // The list was already known from a playback and nothing was staged, so there is nothing to
  // search with.
  if (symbols.stagedList >= 0) return symbols.stagedList;
  return FindListByKey(symbols, symbols.stagingKey, static_cast<size_t>(symbols.stagingCount),
                       [&](size_t member, size_t j) { return SameAsStaged(run, symbols.members, member, j); });
}

namespace {

// Gives slot 0 the bounds of a new list of `count` members that `append`
// adds to the member table (`bytes` at most), and keeps the list (by `key`
// when given).
template <typename Append>
void AppendList(WalkRun& run, int count, size_t bytes, const uint64_t* key, Append append) {
  SymbolState& symbols = run.symbols;
  // With room for 2 members and a list of 3, none is added: slot 0's bounds stay as they were and
  // no list is recorded, which CommitEntryRecords sees by the unchanged number of lists.
  if (kMemberTableCapacity - symbols.MemberCount < count) return;  // no room: the members are dropped
  SymbolRecord& slot0 = symbols.table.slots[0];
  const int first = symbols.MemberCount;
  slot0.mebtop = first;
  // The table is process memory up to its capacity. It is taken whole at
  // the first list: the system hands out its pages as they are first
  // written, so this costs no more memory than growing it would, and the
  // records are never copied to a larger block. Where the whole cannot be
  // had, it grows as needed.
  symbols.members.Truncate(static_cast<size_t>(first));
  const size_t needed = symbols.members.SizeBytes() + bytes;
  if (needed > symbols.members.CapacityBytes()) {
    try {
      symbols.members.ReserveBytes(
          std::max(needed, static_cast<size_t>(kMemberTableCapacity) * MemberTable::kMaxPackedSize));
    } catch (const std::bad_alloc&) {
      // Doubling keeps the number of moves low when the table has to grow step by step.
      symbols.members.ReserveBytes(std::max(needed, 2 * symbols.members.CapacityBytes()));
    }
  }
  append(symbols.members);
  symbols.MemberCount = first + count;
  // The last index is inclusive: 3 members from 10 on give 10 and 12. An empty list gives a last
  // index one below its first.
  slot0.mebend = symbols.MemberCount - 1;
  // An empty list takes no record and is not kept: it could never be found.
  if (count == 0) return;
  // Earlier lists are filed before the new one is added, so that the new list is the next position
  // to index and its ready-made key can be used for it.
  IndexMemberLists(symbols);
  symbols.listFirst.push_back(first);
  symbols.listLast.push_back(slot0.mebend);
  SymbolIndexes& ix = symbols.indexes;
  // Filing under the given key spares unpacking and hashing the records just written. If the index
  // is not exactly one list behind, the call below files the list by its content instead.
  if (key != nullptr && ix.listsIndexed + 1 == symbols.listFirst.size() && ix.listsIndexed + 1 == symbols.listLast.size()) {
    ix.listsByContent[*key].push_back(static_cast<int32_t>(ix.listsIndexed));
    ++ix.listsIndexed;
  }
  IndexMemberLists(symbols);
}

}  // namespace

void AppendMemberList(WalkRun& run) {
  SymbolState& symbols = run.symbols;
  const int count = symbols.stagingCount;
  // The packed size of staged members is not known before they are packed, so room is asked for as
  // if each took the largest size.
  AppendList(run, count, static_cast<size_t>(count) * MemberTable::kMaxPackedSize, &symbols.stagingKey,
             [&](MemberTable& table) { AppendStaged(run, table); });
}

int FindPackedList(WalkRun& run, const PackedList& list) {
  SymbolState& symbols = run.symbols;
  return FindListByKey(symbols, list.key, list.count, [&](size_t member, size_t j) {
    // Both sides are in packed tables here, so member j of the given list is its `first` plus j in
    // its own table.
    return symbols.members.SameMember(member, *list.members, list.first + j);
  });
}

void AppendPackedList(WalkRun& run, const PackedList& list) {
  AppendList(run, static_cast<int>(list.count), list.members->BytesOf(list.first, list.count), &list.key,
             [&](MemberTable& table) { table.AppendPacked(*list.members, list.first, list.count); });
}

// First half of writing an entry: decides whether it is written and, for a structure, stages its
// members. CommitEntryRecords relies on that staging unless it is given a known or a packed list.
bool PrepareEntryRecords(WalkRun& run) {
  if (!ShouldEmitEntry(run)) return false;
  SymbolState& symbols = run.symbols;
  SymbolTable& table = symbols.table;
  if (table.slots[0].kind & STRUCT) {
    if (symbols.memberTablePresent) GatherMembers(run);
    // Named slots directly after slot 0 lose their names, up to the first nameless one, so that
    // they are not written beside the structure. Staged members are nameless by now and are not
    // affected.
    for (int i = 1; i < kEntrySlots && table.slots[i].HasName(); ++i) table.slots[i].name[0] = '\0';
  }
  return true;
}

// Second half: places the member list and writes the records. The list comes from `known_list` if
// that is not negative, else from `packed`, else from the staged members. Returns 0 without
// writing when the structure variable is a repeat; `placed_list` is then -1.
int CommitEntryRecords(WalkRun& run, OutputFile* sym_file, int known_list, int* placed_list, const PackedList* packed) {
  SymbolState& symbols = run.symbols;
  SymbolTable& table = symbols.table;
  SymbolRecord& slot0 = table.slots[0];
  if (placed_list != nullptr) *placed_list = -1;
  if (slot0.kind & STRUCT) {
    if (slot0.ident == VARIABLE) {
      // Tested before the member list is placed, so a repeated variable adds nothing to the member
      // table.
      if (FindStructVariable(run)) return 0;  // written already, by an earlier unit
      // Once the capacity is reached, variables are still written but no longer remembered, so
      // their repeats are written as well.
      if (symbols.structVariables.size() < static_cast<size_t>(kStructVariableCapacity)) RememberStructVariable(run);
    }
    if (symbols.memberTablePresent) {
      const size_t lists_before = symbols.listFirst.size();
      const int list = known_list >= 0 ? known_list
                       : packed != nullptr ? FindPackedList(run, *packed)
                                           : FindMemberList(run);
      int placed = list;
      if (list >= 0) {
        slot0.mebtop = symbols.listFirst[static_cast<size_t>(list)];
        slot0.mebend = symbols.listLast[static_cast<size_t>(list)];
      } else {
        if (packed != nullptr) AppendPackedList(run, *packed);
        else AppendMemberList(run);
        // Appending may record no list, when it is empty or there is no room, and `placed` then
        // stays -1.
        if (symbols.listFirst.size() > lists_before) placed = static_cast<int>(symbols.listFirst.size() - 1);
      }
      if (placed_list != nullptr) *placed_list = placed;
      // Only a list that came from staging can complete a memo left by GatherMembers.
      if (packed == nullptr && known_list < 0) RememberStagedList(run, placed);
    }
  }
  // Comes after slot 0 has its member bounds, so that the copy carries them too, and before the
  // loop below, which writes the copy along with the rest.
  MakeStaticCopy(run);
  ForEachNamedSlot(table, [&](int index, SymbolRecord& r) { WriteRecord(run, sym_file, r, index); });
  return 1;
}

int EmitEntry(WalkRun& run, OutputFile* sym_file) {
  if (!PrepareEntryRecords(run)) return 0;
  return CommitEntryRecords(run, sym_file);
}

// Adds a second, global record for a local static: "count" in function "main" becomes
// "count@main"; where no function end is set, the unit's name follows the "@". With the copy area
// full no copy is made, and slot 0 is still written.
void MakeStaticCopy(WalkRun& run) {
  SymbolTable& table = run.symbols.table;
  const SymbolRecord& slot0 = table.slots[0];
  if (!run.options.StaticAsGlobal || slot0.ident != LOCAL_S || !slot0.HasName()) return;
  if (table.StaticCopyCount < 0 || table.StaticCopyCount >= kStaticCopySlots) return;
  SymbolRecord& copy = table.slots[static_cast<size_t>(kEntrySlots + table.StaticCopyCount)];
  copy = slot0;
  copy.ident = VARIABLE;
  std::string name = copy.name;
  name += '@';
  name += run.walk.FunctionEnd != 0 ? run.walk.FunctionName : run.walk.UnitName;
  CopyText(copy.name, sizeof copy.name, name.c_str());
  ++table.StaticCopyCount;
}

// For an 8-byte value located by one register, that register is taken as the high one and the one
// below it as the low one. DW_OP_reg5 (85) becomes 85 * 256 + 84 = 21844.
int PairSingleRegister(SymbolRecord& record) {
  if (record.one_byte != 8 || !IsPlainRegister(record.regcode)) return 0;
  record.regcode = record.regcode * 256 + (record.regcode - 1);
  return 1;
}

int PairRegisters(WalkRun& run, SymbolRecord& record) {
  if (record.ident != LOCAL_R && record.ident != LOCAL_F) return 0;
  const bool little = run.elf.ImageByteOrder == 1;
  int pairs = 0;
  for (int j = 0; j < kLocationSlots;) {
    const int32_t a = record.floc[j].code;
    if (a == 0) return PairSingleRegister(record);
    if (IsPlainRegister(a) && j + 1 < kLocationSlots && record.floc[j + 1].code == DW_OP_piece) {
      int k = j + 2;
      // Looks for the other half: the next plain register valid over exactly the same address
      // range. Slots of other ranges in between are passed over.
      while (k < kLocationSlots &&
             !(record.floc[k].start == record.floc[j].start && record.floc[k].end == record.floc[j].end &&
               IsPlainRegister(record.floc[k].code)))
        ++k;
      if (k < kLocationSlots) {
        const int32_t b = record.floc[k].code;
        // The first piece is the low half in a little-endian image and the high half otherwise.
        // Registers 4 and then 5 (codes 84 and 85) give 21844 for little-endian and 21589 for
        // big-endian.
        const int32_t pair = little ? b * 256 + a : a * 256 + b;
        ++pairs;
        // The record has room for one register location outside its list, and the first pair
        // supplies it.
        if (record.ident == LOCAL_R && pairs == 1) record.regcode = pair;
        // Both slots get the pair code, so either one alone names the whole value.
        record.floc[j].code = pair;
        record.floc[k].code = pair;
        // Resumes two slots after the second register, whose slot is taken to be followed by a
        // piece operation like the first.
        j = k + 2;
        continue;
      }
    }
    ++j;
  }
  return pairs != 0 ? 1 : 0;
}

void PrepareRecordForOutput(WalkRun& run, SymbolRecord& record) {
  // With a pointer width of 2 the sizes are redone, since the total depends on the element: an
  // array of 10 pointers comes to 20 bytes.
  if ((record.kind & POINTER) && run.options.PointerWidth == 2 && record.one_byte != 2) {
    record.one_byte = 2;
    record.total_byte = TotalBytes(record, 2);
  }
  for (size_t row = 0; row < std::size(kBaseTypeNames); ++row) {
    if (!MatchWhole(record.typen, kBaseTypeNames[row].source)) continue;
    CopyText(record.typen, sizeof record.typen, kBaseTypeNames[row].target);
    // A 64-bit integer can occupy two registers, and the register text made for one would then be
    // wrong. It is made again only when PairRegisters returns 1, and stays as it was if the
    // processor has no text for the pair.
    if (row >= kFirst64BitRow && PairRegisters(run, record) == 1) {
      std::string text;
      if (RegisterText(run.elf.Processor(), text, record.regcode, record.regop1, record.regop2))
        CopyText(record.regn, sizeof record.regn, text.c_str());
    }
    break;
  }
}

}  // namespace vetrasc
