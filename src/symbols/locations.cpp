// Location lists. The lists of ".debug_loc" (DWARF 2-4) and of
// ".debug_loclists" (DWARF 5) are each read by a reader of their own, which
// hands their entries over in one form (a LocationEntry: a range and the
// expression that holds in it); one consumer fills a record's locations
// from the entries and traces them, whichever section they come from.
#include "symbols/locations.h"

#include <string>

#include "dwarf/forms.h"
#include "dwarf/units.h"
#include "dwarf/walk_run.h"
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

// What one entry of a location list is.
enum class LocationEntryKind : uint8_t {
  kEnd,            // DW_LLE_end_of_list (the pair of zeros that ends a DWARF 2-4 list is not handed over)
  kBaseAddress,    // DW_LLE_base_address(x): `begin` is the new base
  kBaseSelection,  // a base address selection of DWARF 2-4: `begin` and `end` as read; the base stays
  kRange,          // an expression that holds in [begin, end)
  kDefault,        // DW_LLE_default_location: an expression without a range
  kUnknown,        // a DW_LLE code not known: the list cannot be read further
};

// One entry of a location list, in the same form for both sections.
struct LocationEntry {
  LocationEntryKind kind = LocationEntryKind::kEnd;
  uint8_t code = 0;     // the DW_LLE code (DWARF 5)
  uint32_t offset = 0;  // of the entry, from the start of its section
  uint32_t begin = 0;
  uint32_t end = 0;
  // The expression of kRange and kDefault: where its operations are read,
  // and how many bytes it takes. In ".debug_loc" that is the list's own
  // cursor (an operation running past the length moves the next entry
  // along, one running past the section ends the list); in
  // ".debug_loclists" a cursor over the expression alone.
  DataCursor* expression = nullptr;
  uint32_t length = 0;
};

// The entries of one list of ".debug_loc" (DWARF 2-4): pairs of addresses
// relative to the base, each followed by its expression, up to a pair of
// zeros.
class DebugLocReader {
 public:
  DebugLocReader(WalkRun& run, size_t list_offset, uint32_t base)
      : range_(run.locations.range),
        cursor_(run.elf.Cursor(range_.begin + list_offset, range_.end)),
        base_(base),
        addressSize_(run.elf.directory.AddressSize),
        lengthSize_(ExpressionLengthSize(run)) {}

  // Decodes the next entry; false at the end of the list.
  bool Next(LocationEntry& entry);
  // The offset after the list (the section size when the list runs past the
  // section's end), once Next has returned false.
  size_t EndOffset() const { return endOffset_; }

 private:
  size_t OffsetOf(size_t position) const { return position - range_.begin; }
  bool Finish(size_t end_offset) {
    endOffset_ = end_offset;
    return false;
  }

  const ImageRange range_;
  DataCursor cursor_;
  const uint32_t base_;
  const uint32_t addressSize_;
  const size_t lengthSize_;
  size_t endOffset_ = 0;
};

bool DebugLocReader::Next(LocationEntry& entry) {
  const size_t section_size = range_.size();
  // An operation of the entry before ran past the section: the list ends.
  if (cursor_.Failed()) return Finish(section_size);
  entry = LocationEntry{};
  entry.offset = static_cast<uint32_t>(OffsetOf(cursor_.Position()));
  const uint32_t begin = ReadAddressField(cursor_, addressSize_);
  const uint32_t end = ReadAddressField(cursor_, addressSize_);
  if (cursor_.Failed()) return Finish(section_size);  // the list runs past the section: it ends there
  if (begin == 0 && end == 0) return Finish(OffsetOf(cursor_.Position()));
  entry.begin = begin;
  entry.end = end;
  if (begin == 0xFFFFFFFFu) {
    entry.kind = LocationEntryKind::kBaseSelection;
    return true;
  }
  entry.kind = LocationEntryKind::kRange;
  entry.begin += base_;
  entry.end += base_;
  entry.length = static_cast<uint32_t>(cursor_.Unsigned(lengthSize_));
  if (cursor_.Failed()) return Finish(section_size);
  // A range wider than the whole section means the list is damaged.
  if (entry.end - entry.begin > section_size) return Finish(OffsetOf(cursor_.Position()) + section_size);
  entry.expression = &cursor_;
  return true;
}

// The entries of one list of ".debug_loclists" (DWARF 5), their addresses
// made absolute, up to DW_LLE_end_of_list; the entries that end the list or
// set its base are handed over too.
class DebugLocListsReader {
 public:
  DebugLocListsReader(WalkRun& run, size_t list_offset, uint32_t base)
      : run_(run),
        range_(run.locations.lists),
        cursor_(run.elf.Cursor(range_.begin + list_offset, range_.end)),
        base_(base),
        addressSize_(run.elf.directory.AddressSize) {}

  // Decodes the next entry; false after the last one.
  bool Next(LocationEntry& entry);
  // The offset after the list (the section size when the list cannot be
  // read to its end), once Next has returned false.
  size_t EndOffset() const { return endOffset_; }

 private:
  size_t OffsetOf(size_t position) const { return position - range_.begin; }
  // The entry just decoded is the last one.
  void Stop(size_t end_offset) {
    done_ = true;
    endOffset_ = end_offset;
  }
  bool Finish(size_t end_offset) {
    Stop(end_offset);
    return false;
  }
  bool ReadRange(LocationEntry& entry);
  bool ReadExpression(LocationEntry& entry);
  uint32_t Indexed(uint32_t index) {
    uint32_t address = 0;
    ReadIndexedAddress(run_, index, address);
    return address;
  }

  WalkRun& run_;
  const ImageRange range_;
  DataCursor cursor_;
  DataCursor expression_;
  uint32_t base_;
  const uint32_t addressSize_;
  bool done_ = false;
  size_t endOffset_ = 0;
};

// Every entry reads at least its code byte, so the list ends at the section
// end at the latest.
bool DebugLocListsReader::Next(LocationEntry& entry) {
  if (done_) return false;
  entry = LocationEntry{};
  entry.offset = static_cast<uint32_t>(OffsetOf(cursor_.Position()));
  entry.code = cursor_.U8();
  if (cursor_.Failed()) return Finish(range_.size());
  if (ReadRange(entry)) return ReadExpression(entry);
  switch (entry.code) {
    case DW_LLE_end_of_list:
      entry.kind = LocationEntryKind::kEnd;
      Stop(OffsetOf(cursor_.Position()));
      return true;
    case DW_LLE_base_addressx:
    case DW_LLE_base_address:
      base_ = entry.code == DW_LLE_base_address ? ReadAddressField(cursor_, addressSize_) : Indexed(cursor_.ULEB128());
      if (cursor_.Failed()) return Finish(range_.size());
      entry.kind = LocationEntryKind::kBaseAddress;
      entry.begin = base_;
      return true;
    case DW_LLE_default_location:
      entry.kind = LocationEntryKind::kDefault;
      return ReadExpression(entry);
    default:
      // Its size is unknown: the list cannot be read further.
      entry.kind = LocationEntryKind::kUnknown;
      Stop(range_.size());
      return true;
  }
}

// The bounds of a range entry, made absolute; false for a code that is not
// one.
bool DebugLocListsReader::ReadRange(LocationEntry& entry) {
  entry.kind = LocationEntryKind::kRange;
  switch (entry.code) {
    case DW_LLE_startx_endx: {
      const uint32_t first = cursor_.ULEB128();
      const uint32_t last = cursor_.ULEB128();
      if (cursor_.Failed()) return true;  // its expression is not read either
      entry.begin = Indexed(first);
      entry.end = Indexed(last);
      return true;
    }
    case DW_LLE_startx_length: {
      const uint32_t first = cursor_.ULEB128();
      const uint32_t length = cursor_.ULEB128();
      entry.begin = Indexed(first);
      entry.end = entry.begin + length;
      return true;
    }
    case DW_LLE_offset_pair:
      entry.begin = base_ + cursor_.ULEB128();
      entry.end = base_ + cursor_.ULEB128();
      return true;
    case DW_LLE_start_end:
      entry.begin = ReadAddressField(cursor_, addressSize_);
      entry.end = ReadAddressField(cursor_, addressSize_);
      return true;
    case DW_LLE_start_length:
      entry.begin = ReadAddressField(cursor_, addressSize_);
      entry.end = entry.begin + cursor_.ULEB128();
      return true;
    default:
      return false;
  }
}

// The expression's length, and a cursor over its bytes; the list goes on
// after them.
bool DebugLocListsReader::ReadExpression(LocationEntry& entry) {
  const uint32_t length = cursor_.ULEB128();
  if (cursor_.Failed() || length > cursor_.Remaining()) return Finish(range_.size());
  expression_ = run_.elf.Cursor(cursor_.Position(), cursor_.Position() + length);
  cursor_.Skip(length);
  // A range wider than any function: the list is damaged.
  if (entry.kind == LocationEntryKind::kRange && entry.end - entry.begin > range_.size() + 0x100000u)
    return Finish(range_.size());
  entry.expression = &expression_;
  entry.length = length;
  return true;
}

// Fills a record's locations from the entries of one list and traces the
// entries, for the lists of both sections alike.
class LocationConsumer {
 public:
  // The locations go into `slots` from `index` on.
  LocationConsumer(WalkRun& run, OutputFile* file, std::span<LocationSlot, kLocationSlots> slots, int index)
      : run_(run), file_(file), trace_(run.Tracing()), slots_(slots), index_(index) {
    operand_.Clear();
  }

  // The operations of an entry's expression each take the next slot (those
  // of a range entry, while slots are left) and a trace line; the other
  // entries are only traced.
  void Take(const LocationEntry& entry) {
    if (entry.expression != nullptr) return TakeExpression(entry);
    if (trace_) TraceEntry(entry);
  }

 private:
  void TakeExpression(const LocationEntry& entry);
  void Store(const LocationEntry& entry, int sequence, int& index);
  // The trace is kept out of the way of the decoding.
  [[gnu::noinline]] void TraceOperation(const LocationEntry& entry, int sequence, std::string& text);
  [[gnu::noinline]] void TraceEntry(const LocationEntry& entry);

  WalkRun& run_;
  OutputFile* const file_;
  const bool trace_;
  const std::span<LocationSlot, kLocationSlots> slots_;
  int index_;
  std::string text_;  // the trace text of one operation
  // Carried from one operation to the next, also across entries: an
  // operation that leaves it alone stores what the one before left.
  LocationOperand operand_;
};

// Decodes the operations until the expression's length is used up; an
// operation that runs past its cursor ends the expression.
void LocationConsumer::TakeExpression(const LocationEntry& entry) {
  DataCursor& expression = *entry.expression;
  std::string* const text = trace_ ? &text_ : nullptr;
  const bool stored = entry.kind == LocationEntryKind::kRange;
  int index = index_;
  uint32_t remaining = entry.length;
  for (int s = 0; remaining > 0; ++s) {
    const size_t before = expression.Position();
    if (text != nullptr) text->clear();
    DecodeOperation(run_, text, operand_, expression);
    if (expression.Failed()) break;
    const size_t used = expression.Position() - before;
    remaining = used >= remaining ? 0 : remaining - static_cast<uint32_t>(used);
    if (text != nullptr) TraceOperation(entry, s, *text);
    if (stored) Store(entry, s, index);
  }
  index_ = index;
}

// The operation just decoded takes the slot at `index`, while slots are
// left.
void LocationConsumer::Store(const LocationEntry& entry, int sequence, int& index) {
  if (index < 0 || index >= kLocationSlots) return;
  slots_[index++] = {sequence, entry.begin, entry.end, operand_.Code(), operand_.Op1(), operand_.Op2()};
}

void LocationConsumer::TraceOperation(const LocationEntry& entry, int sequence, std::string& text) {
  Messages& messages = run_.messages;
  text += "\n";
  if (entry.kind == LocationEntryKind::kDefault)
    messages.TracePrintf(file_, "/[0x%04X] %s %s", entry.offset, LleName(entry.code), text.c_str());
  else if (sequence == 0)
    messages.TracePrintf(file_, "/[0x%04X] beginning[0x%08X] ending[0x%08X] %s", entry.offset, entry.begin,
                         entry.end, text.c_str());
  else
    messages.TracePrintf(file_, "/[------] beginning[----------] ending[----------] %s", text.c_str());
}

void LocationConsumer::TraceEntry(const LocationEntry& entry) {
  Messages& messages = run_.messages;
  const char* const name = LleName(entry.code);
  switch (entry.kind) {
    case LocationEntryKind::kEnd: return messages.TracePrintf(file_, "/[0x%04X] %s\n", entry.offset, name);
    case LocationEntryKind::kBaseAddress:
      return messages.TracePrintf(file_, "/[0x%04X] %s[0x%08X]\n", entry.offset, name, entry.begin);
    case LocationEntryKind::kBaseSelection:
      return messages.TracePrintf(file_, "/[0x%04X] beginning[0x%08X] ending[0x%08X]\n", entry.offset, entry.begin,
                                  entry.end);
    case LocationEntryKind::kUnknown:
      return messages.TracePrintf(file_, "/[0x%04X] %s(0x%02X)\n", entry.offset, name, entry.code);
    case LocationEntryKind::kRange:
    case LocationEntryKind::kDefault: return;
  }
}

// Hands every entry of the list to the consumer; the offset after the list.
template <typename Reader>
size_t ConsumeList(Reader& reader, LocationConsumer& consumer) {
  LocationEntry entry;
  while (reader.Next(entry)) consumer.Take(entry);
  return reader.EndOffset();
}

}  // namespace

size_t DecodeLocationList(WalkRun& run, OutputFile* file, uint32_t base, SymbolRecord& record,
                          size_t list_offset, int index) {
  if (run.options.NoLocals) record.name[0] = '\0';
  return DecodeLocations(run, file, base, record.floc, list_offset, index);
}

size_t DecodeLocations(WalkRun& run, OutputFile* file, uint32_t base, std::span<LocationSlot, kLocationSlots> slots,
                       size_t list_offset, int index) {
  if (run.options.NoLocals) return list_offset;
  const LocationState& loc = run.locations;
  LocationConsumer consumer(run, file, slots, index);
  if (run.units.current->version >= 5) {
    if (!loc.listsPresent || list_offset >= loc.lists.size()) {
      ReportMissingLists5(run, list_offset);
      return list_offset;
    }
    DebugLocListsReader reader(run, list_offset, base);
    return ConsumeList(reader, consumer);
  }
  if (!loc.present || list_offset >= loc.range.size()) {
    ReportMissingLists(run, list_offset);
    return list_offset;
  }
  DebugLocReader reader(run, list_offset, base);
  return ConsumeList(reader, consumer);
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
