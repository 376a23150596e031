// Location expressions and location lists. Nothing is evaluated: each
// operation is named for the trace, and the operations that place an object
// in or relative to a register leave their code and operands in the
// LocationOperand for the symbol records.
#include "symbols/locations.h"

#include "dwarf/forms.h"
#include "dwarf/units.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "dwarf/forms.h"
#include "dwarf/units.h"
#include "dwarf/walk_run.h"
#include "symbols/registers.h"
#include "symbols/symbol_record.h"

namespace vetrasc {

namespace {

// An address-size field as the image holds it, kept to 32 bits: sizes 0
// and 1 give one byte (size 0 does not move), 2, 4 and 8 a number in the
// image byte order (its low 32 bits), any other size is passed over.
uint32_t ReadAddressField(DataCursor& cursor, uint32_t size) {
  switch (size) {
    case 0:
      if (cursor.AtEnd()) cursor.Fail(cursor.Position());
      return cursor.PeekU8();
    case 1: return cursor.U8();
    case 2:
    case 4:
    case 8: return static_cast<uint32_t>(cursor.Unsigned(size));
    default: cursor.Skip(size); return 0;
  }
}

// Size of a list entry's expression length: single bytes for some tool
// chains' output (input extensions "abs" and "out"), two bytes otherwise.
size_t ExpressionLengthSize(const WalkRun& run) {
  const uint32_t processor = run.elf.Processor();
  if (run.InputKind & kInputAbs) return (processor == kProcessorRx || run.elf.directory.DwarfVersion == 3) ? 2 : 1;
  if (run.InputKind & kInputOut) return (processor == kProcessorRx || processor == kProcessorArm) ? 2 : 1;
  return 2;
}

void ReportMissingLists(WalkRun& run, size_t list_offset) {
  if (!run.ReportOnce("debug_loc")) return;
  run.messages.PutMessage(FormatText("/.debug_loc location list [0x%zX] not found: register locations from "
                                     "location lists are left out!!\n",
                                     list_offset));
}

const char* LleName(uint8_t kind) {
  static const char* const kNames[] = {"DW_LLE_end_of_list",  "DW_LLE_base_addressx",    "DW_LLE_startx_endx",
                                       "DW_LLE_startx_length", "DW_LLE_offset_pair",     "DW_LLE_default_location",
                                       "DW_LLE_base_address",  "DW_LLE_start_end",        "DW_LLE_start_length"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "DW_LLE_unknown";
}

void ReportMissingLists5(WalkRun& run, size_t list_offset) {
  if (!run.ReportOnce("debug_loclists")) return;
  run.messages.PutMessage(FormatText("/.debug_loclists location list [0x%zX] not found: register locations from "
                                     "location lists are left out!!\n",
                                     list_offset));
}

// A list of .debug_loclists (DWARF 5): each bounded entry gives the same
// fields an entry of .debug_loc gives, with its addresses made absolute.
// The default location (valid where no other entry is) has no range and is
// only traced.
size_t DecodeLocationList5(WalkRun& run, OutputFile* file, uint32_t base, SymbolRecord& record,
                           size_t list_offset, int index) {
  const LocationState& loc = run.locations;
  const size_t section_size = loc.lists.size();
  if (!loc.listsPresent || list_offset >= section_size) {
    ReportMissingLists5(run, list_offset);
    return list_offset;
  }
  Messages& messages = run.messages;
  const bool trace = run.Tracing();
  const uint32_t address_size = run.elf.directory.AddressSize;
  DataCursor cursor = run.elf.Cursor(loc.lists.begin + list_offset, loc.lists.end);
  auto offset_of = [&](size_t position) { return position - loc.lists.begin; };
  auto indexed = [&](uint32_t i) {
    uint32_t address = 0;
    ReadIndexedAddress(run, i, address);
    return address;
  };
  LocationOperand operand;
  operand.Clear();
  // Every entry reads at least its kind byte, so the loop ends at the
  // section end at the latest.
  for (;;) {
    const uint32_t entry_offset = static_cast<uint32_t>(offset_of(cursor.Position()));
    const uint8_t kind = cursor.U8();
    if (cursor.Failed()) return section_size;
    uint32_t begin = 0, end = 0;
    bool bounded = true;
    switch (kind) {
      case DW_LLE_end_of_list:
        if (trace) messages.TracePrintf(file, "/[0x%04X] %s\n", entry_offset, LleName(kind));
        return offset_of(cursor.Position());
      case DW_LLE_base_addressx:
      case DW_LLE_base_address:
        base = kind == DW_LLE_base_address ? ReadAddressField(cursor, address_size) : indexed(cursor.ULEB128());
        if (cursor.Failed()) return section_size;
        if (trace) messages.TracePrintf(file, "/[0x%04X] %s[0x%08X]\n", entry_offset, LleName(kind), base);
        continue;
      case DW_LLE_startx_endx: {
        const uint32_t first = cursor.ULEB128();
        const uint32_t last = cursor.ULEB128();
        if (cursor.Failed()) return section_size;
        begin = indexed(first);
        end = indexed(last);
        break;
      }
      case DW_LLE_startx_length: {
        const uint32_t first = cursor.ULEB128();
        const uint32_t length = cursor.ULEB128();
        begin = indexed(first);
        end = begin + length;
        break;
      }
      case DW_LLE_offset_pair:
        begin = base + cursor.ULEB128();
        end = base + cursor.ULEB128();
        break;
      case DW_LLE_default_location:
        bounded = false;
        break;
      case DW_LLE_start_end:
        begin = ReadAddressField(cursor, address_size);
        end = ReadAddressField(cursor, address_size);
        break;
      case DW_LLE_start_length:
        begin = ReadAddressField(cursor, address_size);
        end = begin + cursor.ULEB128();
        break;
      default:
        // Its size is unknown: the list cannot be read further.
        if (trace) messages.TracePrintf(file, "/[0x%04X] %s(0x%02X)\n", entry_offset, LleName(kind), kind);
        return section_size;
    }
    const uint32_t length = cursor.ULEB128();
    if (cursor.Failed() || length > cursor.Remaining()) return section_size;
    DataCursor expression = run.elf.Cursor(cursor.Position(), cursor.Position() + length);
    cursor.Skip(length);
    if (bounded && end - begin > section_size + 0x100000u) {
      // A range wider than any function: the list is damaged.
      return section_size;
    }
    for (int s = 0; !expression.AtEnd(); ++s) {
      std::string text;
      DecodeOperation(run, trace ? &text : nullptr, operand, expression);
      if (expression.Failed()) break;
      if (trace) {
        text += "\n";
        if (!bounded)
          messages.TracePrintf(file, "/[0x%04X] %s %s", entry_offset, LleName(kind), text.c_str());
        else if (s == 0)
          messages.TracePrintf(file, "/[0x%04X] beginning[0x%08X] ending[0x%08X] %s", entry_offset, begin, end,
                               text.c_str());
        else
          messages.TracePrintf(file, "/[------] beginning[----------] ending[----------] %s", text.c_str());
      }
      if (bounded && index >= 0 && index < kLocationSlots) {
        record.floc[index].seq = s;
        record.floc[index].start = begin;
        record.floc[index].end = end;
        record.floc[index].code = operand.Code();
        record.floc[index].op1 = operand.Op1();
        record.floc[index].op2 = operand.Op2();
        ++index;
      }
    }
  }
}

}  // namespace

size_t DecodeLocationList(WalkRun& run, OutputFile* file, uint32_t base, SymbolRecord& record,
                          size_t list_offset, int index) {
  if (run.options.NoLocals) {
    record.name[0] = '\0';
    return list_offset;
  }
  if (run.units.current->version >= 5) return DecodeLocationList5(run, file, base, record, list_offset, index);
  const LocationState& loc = run.locations;
  const size_t section_size = loc.range.size();
  if (!loc.present || list_offset >= section_size) {
    ReportMissingLists(run, list_offset);
    return list_offset;
  }
  Messages& messages = run.messages;
  const bool trace = run.Tracing();
  const uint32_t address_size = run.elf.directory.AddressSize;
  const size_t length_size = ExpressionLengthSize(run);
  DataCursor cursor = run.elf.Cursor(loc.range.begin + list_offset, loc.range.end);
  auto offset_of = [&](size_t position) { return position - loc.range.begin; };

  LocationOperand operand;
  operand.Clear();
  for (;;) {
    const uint32_t entry_offset = static_cast<uint32_t>(offset_of(cursor.Position()));
    uint32_t begin = ReadAddressField(cursor, address_size);
    uint32_t end = ReadAddressField(cursor, address_size);
    if (cursor.Failed()) return section_size;  // the list runs past the section: it ends there
    if (begin == 0 && end == 0) return offset_of(cursor.Position());
    if (begin == 0xFFFFFFFFu) {  // base-address selection: traced, the base stays
      if (trace)
        messages.TracePrintf(file, "/[0x%04X] beginning[0x%08X] ending[0x%08X]\n", entry_offset, begin, end);
      continue;
    }
    begin += base;
    end += base;
    uint32_t remaining = static_cast<uint32_t>(cursor.Unsigned(length_size));
    if (cursor.Failed()) return section_size;
    // A range wider than the whole section means the list is damaged.
    if (end - begin > section_size) return offset_of(cursor.Position()) + section_size;

    for (int s = 0; remaining > 0; ++s) {
      const size_t before = cursor.Position();
      std::string text;
      DecodeOperation(run, trace ? &text : nullptr, operand, cursor);
      if (cursor.Failed()) return section_size;
      const size_t used = cursor.Position() - before;
      remaining = used >= remaining ? 0 : remaining - static_cast<uint32_t>(used);
      if (trace) {
        text += "\n";
        if (s == 0)
          messages.TracePrintf(file, "/[0x%04X] beginning[0x%08X] ending[0x%08X] %s", entry_offset, begin, end,
                               text.c_str());
        else
          messages.TracePrintf(file, "/[------] beginning[----------] ending[----------] %s", text.c_str());
      }
      if (index >= 0 && index < kLocationSlots) {
        record.floc[index].seq = s;
        record.floc[index].start = begin;
        record.floc[index].end = end;
        record.floc[index].code = operand.Code();
        record.floc[index].op1 = operand.Op1();
        record.floc[index].op2 = operand.Op2();
        ++index;
      }
    }
  }
}

void GetDebugLocAll(WalkRun& run, OutputFile* sym_file) {
  LocationState& loc = run.locations;
  loc = LocationState{};
  ImageRange lists;
  if (run.elf.SectionRange(run.elf.directory.LocListsIndex, lists)) {
    loc.listsPresent = true;
    loc.lists = lists;
  }
  ImageRange range;
  if (!run.elf.SectionRange(run.elf.directory.LocIndex, range)) return;
  loc.present = true;
  loc.range = range;
  // The walk over the lists below only traces them.
  if (run.options.NoLocals || !run.Tracing()) return;
  SymbolRecord scratch;
  size_t offset = 0;
  for (int n = 0; offset < range.size(); ++n) {
    run.messages.TracePrintf(sym_file, "/.debug_loc Section[%d]\n", n);
    scratch.Clear();
    size_t next = DecodeLocationList(run, sym_file, 0, scratch, offset, 0);
    if (next <= offset) break;  // an entry that reads nothing (address size 0) would repeat forever
    offset = next;
  }
}

}  // namespace vetrasc
