#include "dwarf/unit_capture.h"

#include <algorithm>
#include <cstring>

#include "base/messages.h"
#include "base/text.h"
#include "dwarf/units.h"
#include "dwarf/walk_run.h"
#include "symbols/symbol_table.h"

namespace vetrasc {

namespace {

constexpr LocationSlot kNoLocation{};

// The unit's list equal to the staged members, added when it is new.
int32_t FindOrAddStagedList(WalkRun& run, UnitCapture& capture) {
  const SymbolState& symbols = run.symbols;
  if (symbols.stagedList >= 0) return symbols.stagedList;
  const size_t count = static_cast<size_t>(symbols.stagingCount);
  std::vector<int32_t>& same_key = capture.listsByKey[symbols.stagingKey];
  for (int32_t list : same_key) {
    const CapturedList& known = capture.lists[static_cast<size_t>(list)];
    if (known.count != count) continue;
    bool same = true;
    for (size_t i = 0; i < count && same; ++i) same = SameAsStaged(run, capture.members, known.first + i, i);
    if (same) return list;
  }
  const int32_t list = static_cast<int32_t>(capture.lists.size());
  capture.lists.push_back(
      {static_cast<uint32_t>(capture.members.size()), static_cast<uint32_t>(count), symbols.stagingKey});
  AppendStaged(run, capture.members);
  same_key.push_back(list);
  return list;
}

int32_t InternStagedList(WalkRun& run, UnitCapture& capture) {
  const int32_t list = FindOrAddStagedList(run, capture);
  RememberStagedList(run, list);
  return list;
}

CapturedNames NamesOf(const WalkState& walk) {
  CapturedNames names;
  names.functionEnd = walk.FunctionEnd;
  names.unitNameSet = walk.unitNameSet;
  CopyText(names.functionName, sizeof names.functionName, walk.FunctionName);
  CopyText(names.unitName, sizeof names.unitName, walk.UnitName);
  return names;
}

// Puts the captured entry back into the run's symbol table as the walk left
// it before CommitEntryRecords (its members stay packed in the capture).
void RestoreEntry(WalkRun& run, const UnitCapture& capture, const CapturedEntry& entry) {
  SymbolTable& table = run.symbols.table;
  SymbolRecord& slot0 = table.slots[0];
  MemberRecord head;
  capture.heads.Unpack(entry.slot0, head);
  head.CopyTo(slot0);
  std::fill(std::begin(slot0.floc), std::end(slot0.floc), LocationSlot{});
  std::copy_n(capture.locations.begin() + entry.firstLocation, entry.locationCount, slot0.floc);
  int top = 0;
  for (uint32_t i = 0; i < entry.slotCount; ++i) {
    const CapturedSlot& slot = capture.slots[entry.firstSlot + i];
    capture.heads.Unpack(slot.head, head);
    head.CopyTo(table.slots[static_cast<size_t>(slot.index)]);
    top = std::max(top, slot.index);
  }
  table.HighWaterSlot = top;
}

// The names a static copy of the entry takes, as the run itself would
// have them: a unit that has not named itself yet still has the name of
// the unit before it.
void RestoreNames(WalkRun& run, const CapturedNames& names) {
  WalkState& walk = run.walk;
  walk.FunctionEnd = names.functionEnd;
  CopyText(walk.FunctionName, sizeof walk.FunctionName, names.functionName);
  if (names.unitNameSet) CopyText(walk.UnitName, sizeof walk.UnitName, names.unitName);
}

}  // namespace

void UnitCapture::Reset() {
  messages.clear();
  entries.clear();
  slots.clear();
  heads.Truncate(0);
  names.clear();
  locations.clear();
  members.Truncate(0);
  lists.clear();
  listsByKey.clear();
  walkAgain = false;
  walkMs = 0;
  semantics = ReferenceSemantics::ProducerRules;
  cxxUnit = false;
  functionEnd = 0;
  functionName[0] = '\0';
  unitNameSet = false;
  unitName[0] = '\0';
  memberTypeRefSet = false;
  memberTypeRef = 0;
  carriedMemberTypeRefRead = false;
  typeWalks = TypeWalkStatistics{};
}

void CaptureEntry(WalkRun& run, UnitCapture& capture) {
  const SymbolState& symbols = run.symbols;
  const SymbolTable& table = symbols.table;
  CapturedEntry& entry = capture.entries.emplace_back();
  entry.slot0 = static_cast<uint32_t>(capture.heads.size());
  capture.heads.Append(MemberRecord(table.slots[0]));
  const LocationSlot* const floc = table.slots[0].floc;
  size_t used = kLocationSlots;
  while (used > 0 && std::memcmp(&floc[used - 1], &kNoLocation, sizeof kNoLocation) == 0) --used;
  entry.firstLocation = static_cast<uint32_t>(capture.locations.size());
  entry.locationCount = static_cast<uint32_t>(used);
  capture.locations.insert(capture.locations.end(), floc, floc + used);
  entry.firstSlot = static_cast<uint32_t>(capture.slots.size());
  const int top = UsedEntrySlots(table);
  for (int i = 1; i < top; ++i)
    if (table.slots[static_cast<size_t>(i)].HasName()) {
      capture.slots.push_back({i, static_cast<uint32_t>(capture.heads.size())});
      capture.heads.Append(MemberRecord(table.slots[static_cast<size_t>(i)]));
    }
  entry.slotCount = static_cast<uint32_t>(capture.slots.size()) - entry.firstSlot;
  const SymbolRecord& slot0 = table.slots[0];
  if ((slot0.kind & STRUCT) && symbols.memberTablePresent) entry.list = InternStagedList(run, capture);
  if (run.options.StaticAsGlobal && slot0.ident == LOCAL_S) {
    entry.names = static_cast<int32_t>(capture.names.size());
    capture.names.push_back(NamesOf(run.walk));
  }
}

void CommitCapturedUnit(WalkRun& run, OutputFile* sym_file, const UnitCapture& capture) {
  for (const std::string& message : capture.messages) run.messages.PutMessage(message);
  // The run's list of each of the unit's lists, once it took one.
  std::vector<int32_t> placed(capture.lists.size(), -1);
  for (const CapturedEntry& entry : capture.entries) {
    const int known = entry.list >= 0 ? placed[static_cast<size_t>(entry.list)] : -1;
    RestoreEntry(run, capture, entry);
    if (entry.names >= 0) RestoreNames(run, capture.names[static_cast<size_t>(entry.names)]);
    PackedList members;
    if (entry.list >= 0) {
      const CapturedList& captured = capture.lists[static_cast<size_t>(entry.list)];
      members = {&capture.members, captured.first, captured.count, captured.key};
    }
    int list = -1;
    if (CommitEntryRecords(run, sym_file, known, &list, entry.list >= 0 ? &members : nullptr) == 1) run.CountSymbol();
    if (entry.list >= 0 && known < 0 && list >= 0) placed[static_cast<size_t>(entry.list)] = list;
    ResetSymbolTable(run, ResetMode::Entry);
    CheckMemberLimit(run);
  }
  WalkState& walk = run.walk;
  walk.FunctionEnd = capture.functionEnd;
  CopyText(walk.FunctionName, sizeof walk.FunctionName, capture.functionName);
  if (capture.unitNameSet) CopyText(walk.UnitName, sizeof walk.UnitName, capture.unitName);
  if (capture.memberTypeRefSet) walk.MemberTypeRef = capture.memberTypeRef;
  run.units.info.semantics = capture.semantics;
  run.units.cxxUnit = capture.cxxUnit;
  TypeWalkStatistics& statistics = run.typeCache.statistics;
  statistics.hits += capture.typeWalks.hits;
  statistics.kept += capture.typeWalks.kept;
  statistics.mismatches += capture.typeWalks.mismatches;
}

}  // namespace vetrasc
