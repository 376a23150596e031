#include "dwarf/forms.h"

#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "base/text.h"
#include "dwarf/units.h"
#include "dwarf/walk_run.h"
#include "trace/names.h"

namespace vetrasc {

namespace {

constexpr size_t kTextLimit = sizeof(AttributeValue::text) - 1;  // 255 characters
constexpr size_t kBytesLimit = sizeof(AttributeValue::bytes);

// Builds `text` up to its capacity; what does not fit is cut off.
class TextBuilder {
 public:
  explicit TextBuilder(char* text) : text_(text) { text_[0] = '\0'; }
  void Append(const char* data, size_t length) {
    if (length > kTextLimit - used_) length = kTextLimit - used_;
    std::memcpy(text_ + used_, data, length);
    used_ += length;
    text_[used_] = '\0';
  }
  void Append(const char* data) { Append(data, std::strlen(data)); }
  // "0x", two upper-case hexadecimal digits and a blank per byte.
  void AppendHexBytes(const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < count && used_ < kTextLimit; ++i) {
      char item[5] = {'0', 'x', kDigits[bytes[i] >> 4], kDigits[bytes[i] & 15], ' '};
      Append(item, sizeof item);
    }
  }
  void AppendHexNumber(uint32_t value) {
    char item[16];
    int length = std::snprintf(item, sizeof item, "0x%X", value);
    Append(item, static_cast<size_t>(length));
  }

 private:
  char* text_;
  size_t used_ = 0;
};

// Stores `number` little-endian in the first `size` bytes of `value.bytes`.
void StoreValue(AttributeValue& value, uint64_t number, size_t size) {
  for (size_t i = 0; i < size && i < kBytesLimit; ++i) value.bytes[i] = static_cast<uint8_t>(number >> (8 * i));
}

const uint8_t* BytesOf(std::string_view bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

// The first step: what the bytes of one value hold, before anything is
// looked up ----------------------------------------------------------------

struct RawValue {
  enum Kind : uint8_t {
    kNone,          // nothing: the value is cut off, or its form unknown
    kFixed,         // `bytes`, a field in the entry's byte order; `number` its
                    // value when it has 1, 2, 4 or 8 bytes (`sized`)
    kBlock,         // `bytes`, kept as they stand
    kInline,        // `bytes`, a string of the entry (as far as it goes)
    kNumber,        // `number`, a LEB128 number kept to 32 bits
    kConstant,      // `number`, an implicit constant (signed, 64 bits)
    kPresent,       // DW_FORM_flag_present
    kStringOffset,  // `number`, an offset into .debug_str or .debug_line_str
    kStringIndex,   // `number`, an index into the unit's string offsets
    kAddressIndex,  // `number`, an index into the unit's addresses
    kListIndex,     // `number`, an index into the unit's list offsets
    kSignature,     // `number`, the signature of a type unit
  };
  Kind kind = kNone;
  uint32_t code = 0;  // the form's low eight bits
  bool sized = false;
  std::string_view bytes;
  uint64_t number = 0;
  // What the look-up gives: the string of a string form, the address of an
  // address index, the offset that an index of a list stands for.
  std::string_view text;
  uint32_t resolved = 0;
};

// A field of `size` bytes; only fields of 1, 2, 4 and 8 bytes have a value.
RawValue ReadFixed(RawValue raw, DataCursor& cursor, size_t size) {
  raw.bytes = cursor.Bytes(size);
  if (raw.bytes.size() != size) return raw;
  raw.kind = RawValue::kFixed;
  raw.sized = size == 1 || size == 2 || size == 4 || size == 8;
  if (!raw.sized) return raw;
  const uint8_t* bytes = BytesOf(raw.bytes);
  for (size_t i = 0; i < size; ++i)
    raw.number |= uint64_t{bytes[cursor.BigEndian() ? size - 1 - i : i]} << (8 * i);
  return raw;
}

// A block of `length` bytes; one longer than the rest fails the cursor.
RawValue ReadBlock(RawValue raw, DataCursor& cursor, uint64_t length) {
  if (length > cursor.Remaining()) {
    cursor.Fail(cursor.Position());
    return raw;
  }
  raw.kind = RawValue::kBlock;
  raw.bytes = cursor.Bytes(static_cast<size_t>(length));
  return raw;
}

// `number`, just read with `cursor`, as a value of `kind` unless the read
// failed.
RawValue Holding(RawValue raw, RawValue::Kind kind, uint64_t number, const DataCursor& cursor) {
  if (cursor.Failed()) return raw;
  raw.kind = kind;
  raw.number = number;
  return raw;
}

// The index of strx1 to strx4 (`first_code` DW_FORM_strx1) and addrx1 to
// addrx4 (DW_FORM_addrx1): 1 to 4 bytes.
uint64_t ReadSizedIndex(DataCursor& cursor, uint32_t code, uint32_t first_code) {
  return cursor.Unsigned(code - first_code + 1);
}

// One value of a form other than DW_FORM_indirect.
RawValue ReadRawValue(const FormContext& context, uint32_t form, int64_t implicit_const, DataCursor& cursor) {
  RawValue raw;
  raw.code = LowByte(form);
  switch (raw.code) {
    case DW_FORM_addr:
    case DW_FORM_sec_offset:  // this producer writes section offsets at the address size
      return ReadFixed(raw, cursor, context.addressSize);
    case DW_FORM_data1:
    case DW_FORM_flag:
    case DW_FORM_ref1:
      return ReadFixed(raw, cursor, 1);
    case DW_FORM_data2:
    case DW_FORM_ref2:
      return ReadFixed(raw, cursor, 2);
    case DW_FORM_data4:
    case DW_FORM_ref4:
    case DW_FORM_ref_addr:
    case DW_FORM_ref_sup4:
    case DW_FORM_strp_sup:
      return ReadFixed(raw, cursor, 4);
    case DW_FORM_data8:
    case DW_FORM_ref_sup8:
      return ReadFixed(raw, cursor, 8);
    case DW_FORM_ref8:
      return ReadBlock(raw, cursor, 8);  // the eight bytes as they stand
    case DW_FORM_data16:
      return ReadBlock(raw, cursor, 16);
    case DW_FORM_block1:
      return ReadBlock(raw, cursor, cursor.U8());
    case DW_FORM_block2:
      return ReadBlock(raw, cursor, cursor.U16());
    case DW_FORM_block4:
      return ReadBlock(raw, cursor, cursor.U32());
    case DW_FORM_block:
    case DW_FORM_exprloc: {
      const uint32_t length = cursor.ULEB128();
      return cursor.Ok() ? ReadBlock(raw, cursor, length) : raw;
    }
    case DW_FORM_string:
      raw.kind = RawValue::kInline;  // also when cut off: the text goes as far as the string does
      raw.bytes = cursor.CString();
      return raw;
    case DW_FORM_sdata:
      return Holding(raw, RawValue::kNumber, static_cast<uint32_t>(cursor.SLEB128()), cursor);
    case DW_FORM_udata:
    case DW_FORM_ref_udata:
      return Holding(raw, RawValue::kNumber, cursor.ULEB128(), cursor);
    case DW_FORM_implicit_const:  // the value is in the declaration
      raw.kind = RawValue::kConstant;
      raw.number = static_cast<uint64_t>(implicit_const);
      return raw;
    case DW_FORM_flag_present:
      raw.kind = RawValue::kPresent;
      return raw;
    case DW_FORM_strp:
    case DW_FORM_line_strp:
      return Holding(raw, RawValue::kStringOffset, cursor.U32(), cursor);
    case DW_FORM_strx:
      return Holding(raw, RawValue::kStringIndex, cursor.ULEB128(), cursor);
    case DW_FORM_strx1:
    case DW_FORM_strx2:
    case DW_FORM_strx3:
    case DW_FORM_strx4:
      return Holding(raw, RawValue::kStringIndex, ReadSizedIndex(cursor, raw.code, DW_FORM_strx1), cursor);
    case DW_FORM_addrx:
      return Holding(raw, RawValue::kAddressIndex, cursor.ULEB128(), cursor);
    case DW_FORM_addrx1:
    case DW_FORM_addrx2:
    case DW_FORM_addrx3:
    case DW_FORM_addrx4:
      return Holding(raw, RawValue::kAddressIndex, ReadSizedIndex(cursor, raw.code, DW_FORM_addrx1), cursor);
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
      return Holding(raw, RawValue::kListIndex, cursor.ULEB128(), cursor);
    case DW_FORM_ref_sig8:
      return Holding(raw, RawValue::kSignature, cursor.U64(), cursor);
    default:
      // Its size is unknown: nothing after it can be found.
      cursor.Fail(cursor.Position());
      return raw;
  }
}

// The small fixed-size forms most attributes use, read straight into
// `value` when no text is wanted: the same value and the same failure as
// the steps, and they are their own DWARF 4 form. False for other forms.
bool ReadSmallFixed(uint32_t form, AttributeValue& value, DataCursor& cursor) {
  switch (form) {
    case DW_FORM_data1:
    case DW_FORM_flag:
    case DW_FORM_ref1:
      value.bytes[0] = cursor.U8();
      return true;
    case DW_FORM_data2:
    case DW_FORM_ref2:
      StoreValue(value, cursor.U16(), 2);
      return true;
    case DW_FORM_data4:
    case DW_FORM_ref4:
    case DW_FORM_ref_addr:
      StoreValue(value, cursor.U32(), 4);
      return true;
    case DW_FORM_flag_present:
      value.text[0] = '\0';
      value.bytes[0] = 1;
      return true;
    default:
      return false;
  }
}

// The second step: the value, with what the indexes and offsets lead to
// looked up ------------------------------------------------------------------

void ReportIndexOutside(const FormContext& context, const char* form, const char* section, uint32_t index) {
  if (context.reporter.First(FormatText("%s-index", form)))
    context.reporter.Put(FormatText("%s: index %u lies outside the unit's part of %s; such values are left "
                                    "empty\n",
                                    form, index, section));
}

// The string at `offset` of the string section `strings` (".debug_str" or
// ".debug_line_str"; `form` names the form in the messages), when `want_text`
// and it is there.
std::string_view StringAt(const FormContext& context, const FormSection& strings, const char* section_name,
                          const char* form, uint32_t offset, bool want_text) {
  if (!strings.present) {
    if (context.reporter.First(FormatText("%s-no-section", form)))
      context.reporter.Put(
          FormatText("%s: the image has no %s section; such names are left empty\n", form, section_name));
    return {};
  }
  if (offset >= strings.range.size()) {
    if (context.reporter.First(FormatText("%s-outside", form)))
      context.reporter.Put(FormatText(
          "%s: offset 0x%X lies past the end of %s (0x%zX bytes); such names are left empty\n", form, offset,
          section_name, strings.range.size()));
    return {};
  }
  if (!want_text) return {};
  DataCursor text = context.Cursor(strings.range.begin + offset, strings.range.end);
  return text.CString();  // a string cut by the section end is taken as far as it goes
}

// The 4-byte entry `index` of a table of offsets that starts at `base` in
// `section`; false when it is not there.
bool ReadOffsetEntry(const FormContext& context, const FormSection& section, uint32_t base, uint32_t index,
                     uint32_t& entry) {
  if (!section.present) return false;
  const uint64_t at = uint64_t{base} + uint64_t{index} * FormContext::kOffsetSize;
  if (at + FormContext::kOffsetSize > section.range.size()) return false;
  DataCursor c = context.Cursor(section.range.begin + static_cast<size_t>(at), section.range.end);
  entry = c.U32();
  return c.Ok();
}

// strx*: an index into the unit's part of .debug_str_offsets, looked up only
// for the text.
std::string_view IndexedString(const FormContext& context, uint32_t index, bool want_text) {
  if (!want_text || context.basesPending) return {};
  uint32_t offset = 0;
  if (!ReadOffsetEntry(context, context.strOffsets, context.strOffsetsBase, index, offset)) {
    ReportIndexOutside(context, "DW_FORM_strx", ".debug_str_offsets", index);
    return {};
  }
  return StringAt(context, context.str, ".debug_str", "DW_FORM_strx", offset, want_text);
}

// loclistx, rnglistx: an index into the offsets that follow the unit's list
// header; gives the list's offset in its section.
uint32_t ListOffset(const FormContext& context, uint32_t index, bool ranges) {
  const uint32_t base = ranges ? context.rnglistsBase : context.loclistsBase;
  uint32_t offset = 0;
  if (!context.basesPending &&
      !ReadOffsetEntry(context, ranges ? context.rngLists : context.locLists, base, index, offset)) {
    ReportIndexOutside(context, ranges ? "DW_FORM_rnglistx" : "DW_FORM_loclistx",
                       ranges ? ".debug_rnglists" : ".debug_loclists", index);
    // An offset no section holds: the list is reported missing where used.
    offset = 0xFFFFFFFFu - base;
  }
  return base + offset;
}

// A block, copied byte for byte (at most 256 bytes kept). An expression
// that begins with an indexed address (DW_OP_addrx, DW_OP_constx) is taken
// as one that begins with DW_OP_addr: the operation decoder gives its
// address.
void StoreBlock(AttributeValue& value, const RawValue& raw) {
  const size_t stored = raw.bytes.size() < kBytesLimit ? raw.bytes.size() : kBytesLimit;
  value.MarkWritten(stored);
  std::memcpy(value.bytes, raw.bytes.data(), stored);
  if ((raw.code == DW_FORM_block || raw.code == DW_FORM_exprloc) && stored > 0 &&
      (value.bytes[0] == DW_OP_addrx || value.bytes[0] == DW_OP_constx))
    value.bytes[0] = DW_OP_addr;
}

// Stores the value of `raw` in `value.bytes`, and what its index or offset
// leads to in `raw.text` or `raw.resolved`.
void ResolveValue(const FormContext& context, RawValue& raw, AttributeValue& value, bool want_text) {
  switch (raw.kind) {
    case RawValue::kNone:
    case RawValue::kInline:
      return;
    case RawValue::kFixed:
      if (raw.sized) StoreValue(value, raw.number, raw.bytes.size());
      return;
    case RawValue::kBlock:
      StoreBlock(value, raw);
      return;
    case RawValue::kNumber:
      StoreValue(value, raw.number, 4);
      return;
    case RawValue::kStringIndex:
      StoreValue(value, raw.number, 4);
      raw.text = IndexedString(context, static_cast<uint32_t>(raw.number), want_text);
      return;
    case RawValue::kConstant:
      StoreValue(value, raw.number, 8);
      return;
    case RawValue::kPresent:
      value.bytes[0] = 1;
      return;
    case RawValue::kStringOffset: {
      StoreValue(value, raw.number, 4);
      const bool line = raw.code == DW_FORM_line_strp;
      raw.text = StringAt(context, line ? context.lineStr : context.str, line ? ".debug_line_str" : ".debug_str",
                          line ? "DW_FORM_line_strp" : "DW_FORM_strp", static_cast<uint32_t>(raw.number), want_text);
      return;
    }
    case RawValue::kAddressIndex:
      if (!context.basesPending && ReadIndexedAddress(context, static_cast<uint32_t>(raw.number), raw.resolved))
        StoreValue(value, raw.resolved, 4);
      return;
    case RawValue::kListIndex:
      raw.resolved = ListOffset(context, static_cast<uint32_t>(raw.number), raw.code == DW_FORM_rnglistx);
      StoreValue(value, raw.resolved, 4);
      return;
    case RawValue::kSignature: {
      uint32_t reference = 0;
      if (context.typeUnits != nullptr) {
        auto found = context.typeUnits->find(raw.number);
        if (found != context.typeUnits->end()) reference = kForeignReference | found->second;
      }
      StoreValue(value, reference, 4);
      return;
    }
  }
}

// The third step: the printable text -----------------------------------------

void WriteValueText(const RawValue& raw, AttributeValue& value) {
  switch (raw.kind) {
    case RawValue::kNone:
      return;
    case RawValue::kFixed:
    case RawValue::kBlock:
      // The bytes as they stand in the image.
      TextBuilder(value.text).AppendHexBytes(BytesOf(raw.bytes), raw.bytes.size());
      return;
    case RawValue::kInline:
      CopyText(value.text, sizeof value.text, raw.bytes.data(), raw.bytes.size());
      return;
    case RawValue::kStringOffset:
    case RawValue::kStringIndex:
      // Empty when the string is not there.
      CopyText(value.text, sizeof value.text, raw.text.data(), raw.text.size());
      return;
    case RawValue::kNumber:
    case RawValue::kConstant:
      TextBuilder(value.text).AppendHexNumber(static_cast<uint32_t>(raw.number));
      return;
    case RawValue::kPresent:
      value.text[0] = '\0';
      return;
    case RawValue::kAddressIndex:
    case RawValue::kListIndex:
      TextBuilder(value.text).AppendHexNumber(raw.resolved);
      return;
    case RawValue::kSignature: {
      char item[24];
      std::snprintf(item, sizeof item, "0x%016llX", static_cast<unsigned long long>(raw.number));
      TextBuilder(value.text).Append(item);
      return;
    }
  }
}

// The text of a value whose form was named through DW_FORM_indirect `depth`
// times: in as many pairs of angle brackets.
void WrapIndirectText(AttributeValue& value, size_t depth) {
  char inner[sizeof value.text];
  std::memcpy(inner, value.text, sizeof inner);
  TextBuilder text(value.text);
  for (size_t i = 0; i < depth; ++i) text.Append("<", 1);
  text.Append(inner);
  for (size_t i = 0; i < depth; ++i) text.Append(">", 1);
}

// The data form a DWARF 4 producer would give the constant `number`.
uint32_t DataFormFor(int64_t number) {
  if (number < 0) return DW_FORM_sdata;
  if (number <= 0xFF) return DW_FORM_data1;
  if (number <= 0xFFFF) return DW_FORM_data2;
  if (number <= 0xFFFFFFFFll) return DW_FORM_data4;
  return DW_FORM_data8;
}

// The DWARF 4 form that holds what a DWARF 5 form was read as.
uint32_t EquivalentForm(uint32_t form, const AttributeValue& value) {
  switch (form) {
    case DW_FORM_strx:
    case DW_FORM_strx1:
    case DW_FORM_strx2:
    case DW_FORM_strx3:
    case DW_FORM_strx4:
    case DW_FORM_line_strp:
      return DW_FORM_strp;
    case DW_FORM_addrx:
    case DW_FORM_addrx1:
    case DW_FORM_addrx2:
    case DW_FORM_addrx3:
    case DW_FORM_addrx4:
      return DW_FORM_addr;
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
      return DW_FORM_sec_offset;
    case DW_FORM_ref_sig8:
      return DW_FORM_ref_addr;
    case DW_FORM_implicit_const: {
      int64_t number = 0;
      for (int i = 7; i >= 0; --i) number = static_cast<int64_t>(static_cast<uint64_t>(number) << 8 | value.bytes[i]);
      return DataFormFor(number);
    }
    default:
      return form;
  }
}

}  // namespace

bool FormReporter::First(const std::string& key) const {
  if (given == nullptr) return false;
  for (const std::string& k : *given)
    if (k == key) return false;
  given->push_back(key);
  return true;
}

void FormReporter::Put(const std::string& message) const {
  if (messages != nullptr) messages->PutMessage(message);
}

FormContext FormContextOf(WalkRun& run) {
  const ElfImage& elf = run.elf;
  const SectionDirectory& directory = elf.directory;
  const UnitBases& bases = run.units.current->bases;
  FormContext context;
  context.version = run.units.current->version;
  context.addressSize = directory.AddressSize;
  context.basesPending = bases.pending;
  context.strOffsetsBase = bases.strOffsetsBase;
  context.addrBase = bases.addrBase;
  context.loclistsBase = bases.loclistsBase;
  context.rnglistsBase = bases.rnglistsBase;
  context.image = elf.data;
  context.imageSize = elf.size;
  context.bigEndian = elf.BigEndian();
  auto section = [&elf](uint16_t index) {
    FormSection found;
    found.present = elf.SectionRange(index, found.range);
    return found;
  };
  context.str = section(directory.StrIndex);
  context.lineStr = section(directory.LineStrIndex);
  context.strOffsets = section(directory.StrOffsetsIndex);
  context.addr = section(directory.AddrIndex);
  context.locLists = section(directory.LocListsIndex);
  context.rngLists = section(directory.RngListsIndex);
  context.typeUnits = &run.units.typeUnits.bySignature;
  context.reporter = FormReporter{&run.messages, &run.reported};
  return context;
}

uint32_t SpecFactOf(uint32_t attribute) {
  switch (attribute) {
    case DW_AT_name: return kSpecName;
    case DW_AT_type: return kSpecType;
    case DW_AT_external: return kSpecExternal;
    case DW_AT_declaration: return kSpecDeclaration;
    default: return 0;
  }
}

const AbbrevDeclaration* AbbrevTable::Declaration(uint32_t code) const {
  uint32_t number = 0;
  if (code < slots.size()) {
    number = slots[code];
  } else {
    auto it = large.find(code);
    if (it != large.end()) number = it->second;
  }
  return number == 0 ? nullptr : &declarations[number - 1];
}

size_t AbbrevTable::Find(uint32_t code) const {
  const AbbrevDeclaration* declaration = Declaration(code);
  return declaration == nullptr ? 0 : declaration->offset;
}

namespace {

size_t SpecPosHash(size_t spec_pos, size_t mask) {
  return static_cast<size_t>((static_cast<uint64_t>(spec_pos) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

void AbbrevTable::IndexSpecPositions() {
  size_t size = 8;
  while (size < 2 * declarations.size()) size *= 2;
  bySpecPos.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t i = 0; i < declarations.size(); ++i) {
    size_t at = SpecPosHash(declarations[i].specPos, mask);
    while (bySpecPos[at] != 0) at = (at + 1) & mask;  // never full: twice the declarations
    bySpecPos[at] = static_cast<uint32_t>(i + 1);
  }
}

const AttributeSpec* AbbrevTable::SpecsAt(size_t spec_pos) const {
  if (bySpecPos.empty()) return nullptr;
  const size_t mask = bySpecPos.size() - 1;
  // Every probe either finds the position, ends at an empty slot, or moves
  // on; at least half of the slots are empty.
  for (size_t at = SpecPosHash(spec_pos, mask);; at = (at + 1) & mask) {
    const uint32_t number = bySpecPos[at];
    if (number == 0) return nullptr;
    const AbbrevDeclaration& declaration = declarations[number - 1];
    if (declaration.specPos == spec_pos) return &specs[declaration.firstSpec];
  }
}

SpecReader::SpecReader(const WalkRun& run, size_t spec_pos)
    : list_(run.units.current->abbrevs->SpecsAt(spec_pos)) {
  if (list_ == nullptr) cursor_ = run.elf.Cursor(spec_pos, run.units.current->abbrevs->sectionEnd);
}

void ReportDamagedUnit(Messages& messages, const char* section, size_t section_offset, const char* what) {
  messages.PutMessage(FormatText("%s offset 0x%08zX: %s; unit skipped\n", section, section_offset, what));
}

void ReportDamagedUnit(WalkRun& run, const char* section, size_t section_offset, const char* what) {
  ReportDamagedUnit(run.messages, section, section_offset, what);
}

bool LoadAbbrevTable(WalkRun& run, OutputFile* trace_file, uint32_t abbrev_offset) {
  ImageRange section;
  if (!run.elf.SectionRange(run.elf.directory.AbbrevIndex, section)) {
    run.abbrevs.Clear();
    run.abbrevs.noSection = true;
    return false;
  }
  return LoadAbbrevTable(run, trace_file, section, abbrev_offset);
}

bool LoadAbbrevTable(WalkRun& run, OutputFile* trace_file, const ImageRange& section, uint32_t abbrev_offset) {
  AbbrevTable& table = run.abbrevs;
  Messages& messages = run.messages;
  const bool trace = messages.TraceOn();
  table.Clear();
  table.noSection = false;
  table.sectionEnd = section.end;
  if (abbrev_offset >= section.size()) {
    ReportDamagedUnit(run, ".debug_abbrev", abbrev_offset, "the abbreviation table lies outside the section");
    return false;
  }
  DataCursor cursor = run.elf.Cursor(section.begin + abbrev_offset, section.end);
  // A table that reaches the section end after a complete declaration,
  // without its closing zero byte, is still whole.
  while (!cursor.AtEnd() && cursor.PeekU8() != 0) {
    size_t declaration = cursor.Position();
    uint32_t code = cursor.ULEB128();
    uint32_t tag = cursor.ULEB128();
    uint32_t children = cursor.ULEB128();
    if (trace && cursor.Ok()) {
      messages.TracePrintf(trace_file, "/----- .debug_addrev Section [% 3d] [0x%04X]-\n", static_cast<int>(code),
                           static_cast<unsigned>(declaration));
      TraceValues(messages, trace_file, "/Entry", &code, 1, 2);
      TraceValues(messages, trace_file, "/Tag", &tag, 1, 2);
      TraceValues(messages, trace_file, "/Childe", &children, 1, 1);
    }
    AbbrevDeclaration decoded;
    decoded.offset = declaration;
    decoded.specPos = cursor.Position();
    decoded.tag = tag;
    decoded.hasChildren = children != 0;
    decoded.firstSpec = static_cast<uint32_t>(table.specs.size());
    for (;;) {
      if (cursor.Remaining() < 2) {
        cursor.Fail(cursor.Position());
        break;
      }
      if (cursor.Image()[cursor.Position()] == 0 && cursor.Image()[cursor.Position() + 1] == 0) {
        cursor.Skip(2);
        AttributeSpec last;
        last.end = 1;
        table.specs.push_back(last);
        break;
      }
      AttributeSpec spec;
      spec.attribute = cursor.ULEB128();
      spec.form = cursor.ULEB128();
      if (spec.form == DW_FORM_implicit_const) spec.implicitConst = cursor.SLEB128();
      if (cursor.Failed()) break;
      table.specs.push_back(spec);
      decoded.facts |= SpecFactOf(spec.attribute);
      if (trace)
        messages.TracePrintf(trace_file, "/%s %s\n", AttributeName(spec.attribute).c_str(),
                             FormName(spec.form).c_str());
    }
    if (cursor.Failed()) {
      table.Clear();
      ReportDamagedUnit(run, ".debug_abbrev", cursor.ErrorOffset() - section.begin,
                        "an abbreviation declaration runs past the end of the section");
      return false;
    }
    table.declarations.push_back(decoded);
    if (code == 0) continue;  // a code 0 can never be asked for
    const uint32_t number = static_cast<uint32_t>(table.declarations.size());
    if (code < table.slots.size())
      table.slots[code] = number;
    else
      table.large[code] = number;
  }
  table.IndexSpecPositions();
  return true;
}

EntryHeader ReadEntryHeader(WalkRun& run, DataCursor& cursor) {
  EntryHeader header;
  header.code = cursor.ULEB128();
  header.attrPos = cursor.Position();
  if (cursor.Failed() || header.code == 0) return header;
  // Every declaration kept was read whole when the table was loaded.
  const AbbrevDeclaration* declaration = run.units.current->abbrevs->Declaration(header.code);
  if (declaration == nullptr) return header;
  header.isNull = false;
  header.tag = declaration->tag;
  header.hasChildren = declaration->hasChildren;
  header.specPos = declaration->specPos;
  header.specFacts = declaration->facts;
  return header;
}

DataCursor AttributeSpecCursor(const WalkRun& run, const EntryHeader& header) {
  return run.elf.Cursor(header.specPos, run.units.current->abbrevs->sectionEnd);
}

bool NextAttributeSpec(DataCursor& specs, AttributeSpec& spec) {
  if (specs.Remaining() < 2) {
    specs.Fail(specs.Position());
    return false;
  }
  if (specs.Image()[specs.Position()] == 0 && specs.Image()[specs.Position() + 1] == 0) {
    specs.Skip(2);
    return false;
  }
  spec.attribute = specs.ULEB128();
  spec.form = specs.ULEB128();
  spec.implicitConst = spec.form == DW_FORM_implicit_const ? specs.SLEB128() : 0;
  return specs.Ok();
}

bool ReadIndexedAddress(const FormContext& context, uint32_t index, uint32_t& address) {
  const uint32_t size = context.addressSize;
  const ImageRange& range = context.addr.range;
  const uint64_t at = uint64_t{context.addrBase} + uint64_t{index} * size;
  if (!context.addr.present || size == 0 || size > 8 || at + size > range.size()) {
    ReportIndexOutside(context, "DW_FORM_addrx", ".debug_addr", index);
    return false;
  }
  DataCursor c = context.Cursor(range.begin + static_cast<size_t>(at), range.end);
  address = static_cast<uint32_t>(c.Unsigned(size));
  return c.Ok();
}

bool ReadIndexedAddress(WalkRun& run, uint32_t index, uint32_t& address) {
  return ReadIndexedAddress(FormContextOf(run), index, address);
}

namespace {

// DecodeForm for the forms that are not read straight into the value: out
// of line, so that the small fixed forms need none of its frame.
[[gnu::noinline]] uint32_t DecodeOtherForm(const FormContext& context, const AttributeSpec& spec,
                                           AttributeValue& value, DataCursor& cursor, bool want_text) {
  uint32_t form = spec.form;
  // DW_FORM_indirect names the real form (which may be indirect again).
  size_t depth = 0;
  while (LowByte(form) == DW_FORM_indirect) {
    form = cursor.ULEB128();
    if (cursor.Failed()) return form;
    ++depth;
  }
  RawValue raw = ReadRawValue(context, form, spec.implicitConst, cursor);
  ResolveValue(context, raw, value, want_text);
  if (want_text) {
    WriteValueText(raw, value);
    if (depth > 0) WrapIndirectText(value, depth);
  }
  return EquivalentForm(form, value);
}

}  // namespace

uint32_t DecodeForm(const FormContext& context, const AttributeSpec& spec, AttributeValue& value,
                    DataCursor& cursor, bool want_text) {
  if (!want_text && ReadSmallFixed(spec.form, value, cursor)) return spec.form;
  return DecodeOtherForm(context, spec, value, cursor, want_text);
}

const char* BaseName(const char* text) {
  const char* name = text;
  for (const char* p = text; *p != '\0'; ++p)
    if (*p == ':' || *p == '\\' || *p == '/') name = p + 1;
  return name;
}

}  // namespace vetrasc
