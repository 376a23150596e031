// What the walk of one unit leaves for the run's tables when the unit is
// walked apart from them (on a worker thread): for every entry to be
// written its records, the unit's member lists (each list once), the
// messages in the order they were given, and what the walk leaves behind
// for the next unit. The run then writes the entries in order as if it had
// walked the unit itself (CommitCapturedUnit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dwarf/producer.h"
#include "dwarf/type_cache.h"
#include "symbols/member_table.h"
#include "symbols/symbol_record.h"

namespace vetrasc {

struct WalkRun;
class OutputFile;

// A named slot after slot 0, written with the entry.
struct CapturedSlot {
  int32_t index;
  uint32_t head;  // in UnitCapture::heads
};

// The names a "-g" static copy is named after, as the walk had them.
struct CapturedNames {
  uint32_t functionEnd = 0;
  bool unitNameSet = false;  // the unit's own name (else the one before it)
  char functionName[kSymbolNameSize] = {};
  char unitName[kSymbolNameSize] = {};
};

struct CapturedEntry {
  uint32_t slot0 = 0;                     // its head, in UnitCapture::heads; its locations in UnitCapture::locations
  uint32_t firstLocation = 0, locationCount = 0;
  uint32_t firstSlot = 0, slotCount = 0;  // in CapturedUnit::slots
  int32_t list = -1;                      // in CapturedUnit::lists; -1 for none
  int32_t names = -1;                     // in CapturedUnit::names; -1 for none
};

struct CapturedList {
  uint32_t first = 0, count = 0;  // in CapturedUnit::members
  uint64_t key = 0;               // MemberListKey
};

struct UnitCapture {
  std::vector<std::string> messages;
  std::vector<CapturedEntry> entries;
  std::vector<CapturedSlot> slots;
  // Of slot 0 and the named slots, packed. A capture's tables are a few
  // megabytes at most, and the walks hold several at once: in small pages.
  MemberTable heads{Pages::Small};
  std::vector<CapturedNames> names;
  // Slot 0's locations up to the last one that holds anything (the rest are
  // empty).
  std::vector<LocationSlot> locations;
  MemberTable members{Pages::Small};
  std::vector<CapturedList> lists;
  std::unordered_map<uint64_t, std::vector<int32_t>> listsByKey;  // while the unit is walked

  // The walk did what only the run itself can repeat exactly (a message
  // given once per run, the time limit): the run walks the unit again.
  bool walkAgain = false;
  uint32_t walkMs = 0;

  // What the walk leaves for the unit after it.
  ReferenceSemantics semantics = ReferenceSemantics::ProducerRules;
  bool cxxUnit = false;
  uint32_t functionEnd = 0;
  char functionName[kSymbolNameSize] = {};
  bool unitNameSet = false;
  char unitName[kSymbolNameSize] = {};
  bool memberTypeRefSet = false;
  uint32_t memberTypeRef = 0;
  // A member read the type reference of a member of an earlier unit.
  bool carriedMemberTypeRefRead = false;
  TypeWalkStatistics typeWalks;

  // Members the unit's lists hold: at most what writing it adds to the
  // member table.
  uint64_t MemberBound() const { return members.size(); }
  // Empty again for another unit, keeping the memory of its tables.
  void Reset();
};

// Takes the entry the walk just finished (slot 0 named, PrepareEntryRecords
// true) into `capture`.
void CaptureEntry(WalkRun& run, UnitCapture& capture);

// Writes the captured unit's entries as FinishTopLevelEntry would have, in
// order: the messages first, then each entry's records through the run's
// tables; then takes over what the walk left for the next unit.
void CommitCapturedUnit(WalkRun& run, OutputFile* sym_file, const UnitCapture& capture);

}  // namespace vetrasc
