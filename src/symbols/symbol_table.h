// The symbol table the walker fills for one top-level entry, the run-wide
// member table shared between identical member lists, and the rules that
// complete, filter and emit an entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "symbols/symbol_record.h"

namespace vetrasc {

struct Conversion;
class OutputFile;

constexpr int kEntrySlots = 8192;          // slots 0..8191: the entry and its members
constexpr int kStaticCopySlots = 8192;     // slots 8192..16383: "-g" static copies
constexpr int kSymbolSlots = kEntrySlots + kStaticCopySlots;
constexpr int kMemberTableCapacity = 158192;
constexpr int kMemberLimit = 150000;       // the unit driver stops taking entries here
constexpr int kStructVariableCapacity = 2000;

struct StructVariableEntry {
  char name[260];
  uint32_t ident, kind, location, fstart, fend, one_byte, total_byte, regcode;
};

struct SymbolTable {
  std::vector<SymbolRecord> slots;  // kSymbolSlots records, allocated once
  int HighWaterSlot = 0;
  int StaticCopyCount = 0;
  int SlotAdvanceCount = 0;
};

struct SymbolState {
  SymbolTable table;
  std::vector<SymbolRecord> staging;  // MemberStaging
  int stagingCount = 0;
  // The MemberTable: process-private, grown on demand up to its capacity.
  // `memberTablePresent` false stands for a table that could not be had.
  bool memberTablePresent = true;
  std::vector<SymbolRecord> members;
  int MemberCount = 0;
  std::vector<int32_t> listFirst, listLast;  // MemberList table
  std::vector<StructVariableEntry> structVariables;

  SymbolState();
};

enum class ResetMode { Unit, Entry };

void ResetSymbolTable(Conversion& run, ResetMode mode);
// Moves the cursor past a named slot; at 8192 sends the overflow message.
void ClaimSlot(Conversion& run, int& cursor);
void FinishTypes(Conversion& run);
bool ShouldEmitEntry(Conversion& run);
// Writes the entry (slot 0, its members and static copies); 1 when written.
int EmitEntry(Conversion& run, OutputFile* sym_file);
int ArrayElementCount(const SymbolRecord& record);
// Pointer width, base-type names and 64-bit register pairing, in place.
void PrepareRecordForOutput(Conversion& run, SymbolRecord& record);
int PairRegisters(Conversion& run, SymbolRecord& record);
int PairSingleRegister(SymbolRecord& record);

}  // namespace vetrasc
