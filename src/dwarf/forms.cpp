#include "dwarf/forms.h"

#include <cstdio>
#include <cstring>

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

// A fixed-size field read in the image byte order: its hex bytes as they
// stand in the image, its value little-endian. Only fields of 1, 2, 4 and 8
// bytes have a value; other sizes are stepped over.
void DecodeFixed(AttributeValue& value, DataCursor& cursor, size_t size, bool want_text) {
  std::string_view raw = cursor.Bytes(size);
  if (raw.size() != size) return;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(raw.data());
  if (size == 1 || size == 2 || size == 4 || size == 8) {
    for (size_t i = 0; i < size; ++i) value.bytes[i] = bytes[cursor.BigEndian() ? size - 1 - i : i];
  }
  if (want_text) TextBuilder(value.text).AppendHexBytes(bytes, size);
}

// A block of `length` bytes: copied byte for byte (at most 256 stored), the
// cursor moved past all of it.
void DecodeBlock(AttributeValue& value, DataCursor& cursor, uint64_t length, bool want_text) {
  if (length > cursor.Remaining()) {
    cursor.Fail(cursor.Position());
    return;
  }
  std::string_view raw = cursor.Bytes(static_cast<size_t>(length));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(raw.data());
  const size_t stored = raw.size() < kBytesLimit ? raw.size() : kBytesLimit;
  value.MarkWritten(stored);
  std::memcpy(value.bytes, bytes, stored);
  if (want_text) TextBuilder(value.text).AppendHexBytes(bytes, raw.size());
}

// The string at `offset` of the string section `section` (".debug_str" or
// ".debug_line_str"), as the text of `value`; `form` names the form in the
// messages.
void StringAt(WalkRun& run, AttributeValue& value, uint16_t section, const char* section_name,
              const char* form, uint32_t offset, bool want_text) {
  ImageRange strings;
  if (!run.elf.SectionRange(section, strings)) {
    if (run.ReportOnce(FormatText("%s-no-section", form).c_str()))
      run.messages.PutMessage(FormatText("%s: the image has no %s section; such names are left empty\n", form,
                                         section_name));
    value.text[0] = '\0';
    return;
  }
  if (offset >= strings.size()) {
    if (run.ReportOnce(FormatText("%s-outside", form).c_str()))
      run.messages.PutMessage(FormatText(
          "%s: offset 0x%X lies past the end of %s (0x%zX bytes); such names are left empty\n", form, offset,
          section_name, strings.size()));
    value.text[0] = '\0';
    return;
  }
  if (!want_text) return;
  DataCursor text = run.elf.Cursor(strings.begin + offset, strings.end);
  std::string_view s = text.CString();  // a string cut by the section end is taken as far as it goes
  CopyText(value.text, sizeof value.text, s.data(), s.size());
}

void DecodeString(WalkRun& run, AttributeValue& value, DataCursor& cursor, bool want_text) {
  uint32_t offset = cursor.U32();
  if (cursor.Failed()) return;
  StoreValue(value, offset, 4);
  StringAt(run, value, run.elf.directory.StrIndex, ".debug_str", "DW_FORM_strp", offset, want_text);
}

// The 4-byte entry `index` of a table of offsets that starts at `base` in
// section `section`; false when it is not there.
bool ReadOffsetEntry(const WalkRun& run, uint16_t section, uint32_t base, uint32_t index, uint32_t& entry) {
  ImageRange range;
  if (!run.elf.SectionRange(section, range)) return false;
  const uint64_t at = uint64_t{base} + uint64_t{index} * 4;
  if (at + 4 > range.size()) return false;
  DataCursor c = run.elf.Cursor(range.begin + static_cast<size_t>(at), range.end);
  entry = c.U32();
  return c.Ok();
}

void ReportIndexOutside(WalkRun& run, const char* form, const char* section, uint32_t index) {
  if (run.ReportOnce(FormatText("%s-index", form).c_str()))
    run.messages.PutMessage(FormatText("%s: index %u lies outside the unit's part of %s; such values are left "
                                       "empty\n",
                                       form, index, section));
}

// strx*: an index into the unit's part of .debug_str_offsets.
void DecodeIndexedString(WalkRun& run, AttributeValue& value, uint32_t index, bool want_text) {
  StoreValue(value, index, 4);
  if (!want_text || run.units.current->bases.pending) return;
  uint32_t offset = 0;
  if (!ReadOffsetEntry(run, run.elf.directory.StrOffsetsIndex, run.units.current->bases.strOffsetsBase, index, offset)) {
    ReportIndexOutside(run, "DW_FORM_strx", ".debug_str_offsets", index);
    return;
  }
  StringAt(run, value, run.elf.directory.StrIndex, ".debug_str", "DW_FORM_strx", offset, want_text);
}

// addrx*: an index into the unit's part of .debug_addr.
void DecodeIndexedAddress(WalkRun& run, AttributeValue& value, uint32_t index, bool want_text) {
  uint32_t address = 0;
  if (!run.units.current->bases.pending && ReadIndexedAddress(run, index, address)) StoreValue(value, address, 4);
  if (want_text) TextBuilder(value.text).AppendHexNumber(address);
}

// loclistx, rnglistx: an index into the offsets that follow the unit's list
// header; the value becomes the list's offset in its section.
void DecodeListIndex(WalkRun& run, AttributeValue& value, uint32_t index, bool ranges, bool want_text) {
  const UnitBases& bases = run.units.current->bases;
  const uint32_t base = ranges ? bases.rnglistsBase : bases.loclistsBase;
  const uint16_t section = ranges ? run.elf.directory.RngListsIndex : run.elf.directory.LocListsIndex;
  uint32_t offset = 0;
  if (!bases.pending && !ReadOffsetEntry(run, section, base, index, offset)) {
    ReportIndexOutside(run, ranges ? "DW_FORM_rnglistx" : "DW_FORM_loclistx",
                       ranges ? ".debug_rnglists" : ".debug_loclists", index);
    // An offset no section holds: the list is reported missing where used.
    offset = 0xFFFFFFFFu - base;
  }
  StoreValue(value, base + offset, 4);
  if (want_text) TextBuilder(value.text).AppendHexNumber(base + offset);
}

// The data form a DWARF 4 producer would give the constant `number`.
uint32_t DataFormFor(int64_t number) {
  if (number < 0) return DW_FORM_sdata;
  if (number <= 0xFF) return DW_FORM_data1;
  if (number <= 0xFFFF) return DW_FORM_data2;
  if (number <= 0xFFFFFFFFll) return DW_FORM_data4;
  return DW_FORM_data8;
}

// One value of a form other than DW_FORM_indirect.
void DecodeDirect(WalkRun& run, uint32_t form, int64_t implicit_const, AttributeValue& value, DataCursor& cursor,
                  bool want_text) {
  switch (form & 0xFF) {
    case DW_FORM_addr:
    case DW_FORM_sec_offset:  // this producer writes section offsets at the address size
      DecodeFixed(value, cursor, run.elf.directory.AddressSize, want_text);
      break;
    case DW_FORM_block2:
      DecodeBlock(value, cursor, cursor.U16(), want_text);
      break;
    case DW_FORM_block4:
      DecodeBlock(value, cursor, cursor.U32(), want_text);
      break;
    case DW_FORM_data2:
    case DW_FORM_ref2:
      DecodeFixed(value, cursor, 2, want_text);
      break;
    case DW_FORM_data4:
    case DW_FORM_ref4:
    case DW_FORM_ref_addr:
      DecodeFixed(value, cursor, 4, want_text);
      break;
    case DW_FORM_data8:
      DecodeFixed(value, cursor, 8, want_text);
      break;
    case DW_FORM_ref8:
      DecodeBlock(value, cursor, 8, want_text);  // the eight bytes as they stand
      break;
    case DW_FORM_string: {
      std::string_view s = cursor.CString();
      if (want_text) CopyText(value.text, sizeof value.text, s.data(), s.size());
      break;
    }
    case DW_FORM_block:
    case DW_FORM_exprloc: {
      uint32_t length = cursor.ULEB128();
      if (cursor.Ok()) DecodeBlock(value, cursor, length, want_text);
      // An expression that begins with an indexed address (DW_OP_addrx,
      // DW_OP_constx) is taken as one that begins with DW_OP_addr: the
      // operation decoder gives its address.
      if (length > 0 && (value.bytes[0] == 0xA1 || value.bytes[0] == 0xA2)) value.bytes[0] = 0x03;
      break;
    }
    case DW_FORM_block1:
      DecodeBlock(value, cursor, cursor.U8(), want_text);
      break;
    case DW_FORM_data1:
    case DW_FORM_flag:
    case DW_FORM_ref1:
      DecodeFixed(value, cursor, 1, want_text);
      break;
    case DW_FORM_sdata:
    case DW_FORM_udata:
    case DW_FORM_ref_udata: {
      uint32_t number = (form & 0xFF) == DW_FORM_sdata ? static_cast<uint32_t>(cursor.SLEB128()) : cursor.ULEB128();
      if (cursor.Failed()) break;
      StoreValue(value, number, 4);
      if (want_text) TextBuilder(value.text).AppendHexNumber(number);
      break;
    }
    case DW_FORM_strp:
      DecodeString(run, value, cursor, want_text);
      break;
    case DW_FORM_flag_present:
      value.text[0] = '\0';
      value.bytes[0] = 1;
      break;
    case DW_FORM_strx:
    case DW_FORM_strx1:
    case DW_FORM_strx2:
    case DW_FORM_strx3:
    case DW_FORM_strx4: {
      static const size_t kSizes[] = {1, 2, 3, 4};
      const uint32_t code = form & 0xFF;
      const uint32_t index = code == DW_FORM_strx ? cursor.ULEB128()
                                                  : static_cast<uint32_t>(cursor.Unsigned(kSizes[code - DW_FORM_strx1]));
      if (cursor.Ok()) DecodeIndexedString(run, value, index, want_text);
      break;
    }
    case DW_FORM_line_strp: {
      uint32_t offset = cursor.U32();
      if (cursor.Failed()) break;
      StoreValue(value, offset, 4);
      StringAt(run, value, run.elf.directory.LineStrIndex, ".debug_line_str", "DW_FORM_line_strp", offset,
               want_text);
      break;
    }
    case DW_FORM_addrx:
    case DW_FORM_addrx1:
    case DW_FORM_addrx2:
    case DW_FORM_addrx3:
    case DW_FORM_addrx4: {
      static const size_t kSizes[] = {1, 2, 3, 4};
      const uint32_t code = form & 0xFF;
      const uint32_t index = code == DW_FORM_addrx ? cursor.ULEB128()
                                                   : static_cast<uint32_t>(cursor.Unsigned(kSizes[code - DW_FORM_addrx1]));
      if (cursor.Ok()) DecodeIndexedAddress(run, value, index, want_text);
      break;
    }
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx: {
      const uint32_t index = cursor.ULEB128();
      if (cursor.Ok()) DecodeListIndex(run, value, index, (form & 0xFF) == DW_FORM_rnglistx, want_text);
      break;
    }
    case DW_FORM_data16:
      DecodeBlock(value, cursor, 16, want_text);
      break;
    case DW_FORM_ref_sup4:
    case DW_FORM_strp_sup:
      DecodeFixed(value, cursor, 4, want_text);
      break;
    case DW_FORM_ref_sup8:
      DecodeFixed(value, cursor, 8, want_text);
      break;
    case DW_FORM_ref_sig8: {
      const uint64_t signature = cursor.U64();
      if (cursor.Failed()) break;
      const TypeUnits& types = run.units.typeUnits;
      auto found = types.bySignature.find(signature);
      StoreValue(value, found == types.bySignature.end() ? 0 : kForeignReference | found->second, 4);
      if (want_text) {
        char item[24];
        std::snprintf(item, sizeof item, "0x%016llX", static_cast<unsigned long long>(signature));
        TextBuilder(value.text).Append(item);
      }
      break;
    }
    case DW_FORM_implicit_const: {
      const int64_t number = implicit_const;
      StoreValue(value, static_cast<uint64_t>(number), 8);
      if (want_text) TextBuilder(value.text).AppendHexNumber(static_cast<uint32_t>(number));
      break;
    }
    default:
      // Its size is unknown: nothing after it can be found.
      cursor.Fail(cursor.Position());
      break;
  }
}

}  // namespace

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

void ReportDamagedUnit(WalkRun& run, const char* section, size_t section_offset, const char* what) {
  run.messages.PutMessage(FormatText("%s offset 0x%08zX: %s; unit skipped\n", section, section_offset, what));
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

bool ReadIndexedAddress(WalkRun& run, uint32_t index, uint32_t& address) {
  ImageRange range;
  const uint32_t size = run.elf.directory.AddressSize;
  const uint64_t at = uint64_t{run.units.current->bases.addrBase} + uint64_t{index} * size;
  if (!run.elf.SectionRange(run.elf.directory.AddrIndex, range) || size == 0 || size > 8 ||
      at + size > range.size()) {
    ReportIndexOutside(run, "DW_FORM_addrx", ".debug_addr", index);
    return false;
  }
  DataCursor c = run.elf.Cursor(range.begin + static_cast<size_t>(at), range.end);
  address = static_cast<uint32_t>(c.Unsigned(size));
  return c.Ok();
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

uint32_t DecodeForm(WalkRun& run, const AttributeSpec& spec, AttributeValue& value, DataCursor& cursor,
                    bool want_text) {
  uint32_t form = spec.form;
  if (!want_text) {
    // The small fixed-size forms most attributes use, read straight from the
    // cursor: the same value and the same failure as DecodeFixed, and they
    // are their own DWARF 4 form.
    switch (form) {
      case DW_FORM_data1:
      case DW_FORM_flag:
      case DW_FORM_ref1:
        value.bytes[0] = cursor.U8();
        return form;
      case DW_FORM_data2:
      case DW_FORM_ref2:
        StoreValue(value, cursor.U16(), 2);
        return form;
      case DW_FORM_data4:
      case DW_FORM_ref4:
      case DW_FORM_ref_addr:
        StoreValue(value, cursor.U32(), 4);
        return form;
      case DW_FORM_flag_present:
        value.text[0] = '\0';
        value.bytes[0] = 1;
        return form;
      default:
        break;
    }
  }
  // DW_FORM_indirect names the real form (which may be indirect again).
  size_t depth = 0;
  while ((form & 0xFF) == DW_FORM_indirect) {
    form = cursor.ULEB128();
    if (cursor.Failed()) return form;
    ++depth;
  }
  if (depth == 0) {
    DecodeDirect(run, form, spec.implicitConst, value, cursor, want_text);
    return EquivalentForm(form, value);
  }
  DecodeDirect(run, form, spec.implicitConst, value, cursor, want_text);
  form = EquivalentForm(form, value);
  if (!want_text) return form;
  char inner[sizeof value.text];
  std::memcpy(inner, value.text, sizeof inner);
  TextBuilder text(value.text);
  for (size_t i = 0; i < depth; ++i) text.Append("<", 1);
  text.Append(inner);
  for (size_t i = 0; i < depth; ++i) text.Append(">", 1);
  return form;
}

const char* BaseName(const char* text) {
  const char* name = text;
  for (const char* p = text; *p != '\0'; ++p)
    if (*p == ':' || *p == '\\' || *p == '/') name = p + 1;
  return name;
}

}  // namespace vetrasc
