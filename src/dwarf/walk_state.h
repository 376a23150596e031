// State of the DWARF walk that outlives one top-level entry: the file its
// trace goes to, what it changed of the switches, the address ranges and
// frame base of the current unit and function, the names, and the list of
// structures being expanded in the current top-level entry.
#pragma once

#include <cstdint>

#include "symbols/symbol_record.h"

namespace vetrasc {

class OutputFile;

struct StructVisit {
  int32_t entryOffset;
  int32_t nest;
};

struct WalkState {
  static constexpr int kMaxStructVisits = 2000;

  // The symbol file, where the trace of the walk goes.
  OutputFile* traceFile = nullptr;
  // The member table is full: from here on no member is taken and no local
  // structure written (as with "-z" and "-x").
  bool memberTableFull = false;

  uint32_t UnitLowPc = 0;
  uint32_t UnitHighPc = 0;
  uint32_t FuncLowPc = 0;
  uint32_t FuncHighPc = 0;
  uint32_t FrameBaseList = 0;
  bool FrameBaseIsList = false;  // the function's frame base is the list at FrameBaseList
  int32_t FrameBaseCode = 0;
  int32_t FrameBaseOp1 = 0;
  int32_t FrameBaseOp2 = 0;
  uint32_t FunctionEnd = 0;
  char FunctionName[kSymbolNameSize] = {};
  char UnitName[kSymbolNameSize] = {};
  char CurrentStructName[kStructNameSize] = {};
  char PendingTypeName[kStructNameSize] = {};
  // The type reference (section offset) of the member being read, for a
  // DW_AT_data_bit_offset that comes after it; 0 when there is none.
  uint32_t MemberTypeRef = 0;
  // Whether the unit being walked wrote UnitName and MemberTypeRef yet
  // (both outlive the unit), and whether a member read a MemberTypeRef
  // that an earlier unit left: a unit walked apart from the run is good
  // only where these do not depend on the unit before.
  bool unitNameSet = false;
  bool memberTypeRefSet = false;
  bool carriedMemberTypeRefRead = false;

  // A member of the current top-level entry lay too deep: the entry is
  // written with its direct members only.
  bool MembersTooDeep = false;

  StructVisit visits[kMaxStructVisits] = {};
  int visitCount = 0;

  void ClearTypeNames() {
    CurrentStructName[0] = '\0';
    PendingTypeName[0] = '\0';
  }
  void RememberStruct(int32_t entry_offset, int32_t nest) {
    if (visitCount < kMaxStructVisits) visits[visitCount++] = {entry_offset, nest};
  }
  // False when the structure at `entry_offset` is already being expanded at
  // a lower nest (searched from the newest visit back).
  bool ShouldExpandStruct(int32_t entry_offset, int32_t nest) const {
    return ShouldExpandStructAmong(entry_offset, nest, visitCount);
  }
  // The same over the first `count` visits only.
  bool ShouldExpandStructAmong(int32_t entry_offset, int32_t nest, int count) const {
    for (int i = count; i-- > 0;)
      if (visits[i].entryOffset == entry_offset && visits[i].nest < nest) return false;
    return true;
  }
};

}  // namespace vetrasc
