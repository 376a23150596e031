// Low-level DWARF readers: the per-unit abbreviation table, entry headers,
// attribute values of every supported form, and BaseName.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "elf/elf_image.h"
#include "elf/reader.h"

namespace vetrasc {

struct WalkRun;
class OutputFile;

// DW_FORM codes read by the decoder.
enum DwarfForm : uint32_t {
  DW_FORM_addr = 0x01, DW_FORM_block2 = 0x03, DW_FORM_block4 = 0x04, DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06, DW_FORM_data8 = 0x07, DW_FORM_string = 0x08, DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0A, DW_FORM_data1 = 0x0B, DW_FORM_flag = 0x0C, DW_FORM_sdata = 0x0D,
  DW_FORM_strp = 0x0E, DW_FORM_udata = 0x0F, DW_FORM_ref_addr = 0x10, DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12, DW_FORM_ref4 = 0x13, DW_FORM_ref8 = 0x14, DW_FORM_ref_udata = 0x15,
  DW_FORM_indirect = 0x16, DW_FORM_sec_offset = 0x17, DW_FORM_exprloc = 0x18,
  DW_FORM_flag_present = 0x19,
  // DWARF 5
  DW_FORM_strx = 0x1A, DW_FORM_addrx = 0x1B, DW_FORM_ref_sup4 = 0x1C, DW_FORM_strp_sup = 0x1D,
  DW_FORM_data16 = 0x1E, DW_FORM_line_strp = 0x1F, DW_FORM_ref_sig8 = 0x20, DW_FORM_implicit_const = 0x21,
  DW_FORM_loclistx = 0x22, DW_FORM_rnglistx = 0x23, DW_FORM_ref_sup8 = 0x24, DW_FORM_strx1 = 0x25,
  DW_FORM_strx2 = 0x26, DW_FORM_strx3 = 0x27, DW_FORM_strx4 = 0x28, DW_FORM_addrx1 = 0x29,
  DW_FORM_addrx2 = 0x2A, DW_FORM_addrx3 = 0x2B, DW_FORM_addrx4 = 0x2C,
};

// One attribute specification of a declaration, as decoded when the table
// is loaded. A list ends with an entry marked `end` (the two zero bytes).
struct AttributeSpec {
  uint32_t attribute = 0;
  uint32_t form = 0;
  int32_t implicitConst = 0;  // the value of a DW_FORM_implicit_const pair
  uint32_t end = 0;
};

// A declaration of the table, decoded once.
struct AbbrevDeclaration {
  size_t offset = 0;    // image offset of the declaration
  size_t specPos = 0;   // image offset of its first attribute specification
  uint32_t tag = 0;
  bool hasChildren = false;
  uint32_t firstSpec = 0;  // its list in AbbrevTable::specs
};

// The abbreviation declarations of the unit being read, decoded when the
// table is loaded. Codes up to 255 use the fixed slots; larger codes are
// kept by their decoded value.
struct AbbrevTable {
  std::array<uint32_t, 256> slots{};  // declaration index + 1; 0 = empty
  std::unordered_map<uint32_t, uint32_t> large;
  std::vector<AbbrevDeclaration> declarations;
  std::vector<AttributeSpec> specs;
  // Declaration index + 1 by the image offset of its specifications (open
  // addressing; a power of two in size, at least twice the declarations).
  std::vector<uint32_t> bySpecPos;
  size_t sectionEnd = 0;  // end of ".debug_abbrev" in the image
  // Why the last LoadAbbrevTable failed: true when the image has no
  // ".debug_abbrev" section (nothing of ".debug_info" can be read), false
  // when only that unit's table is unusable (reported; go on with the next).
  bool noSection = false;
  void Clear() {
    slots.fill(0);
    large.clear();
    declarations.clear();
    specs.clear();
    bySpecPos.clear();
  }
  // The declaration of `code`, or nullptr when it has none.
  const AbbrevDeclaration* Declaration(uint32_t code) const;
  // Image offset of the declaration of `code`, or 0 when it has none.
  size_t Find(uint32_t code) const;
  // The decoded specifications that start at image offset `spec_pos`, or
  // nullptr when no declaration of the table has its list there.
  const AttributeSpec* SpecsAt(size_t spec_pos) const;
  // Fills `bySpecPos` from `declarations`.
  void IndexSpecPositions();
};

// Loads the declarations at `abbrev_offset` into `run.abbrevs`. False when
// there is no ".debug_abbrev" section (`run.abbrevs.noSection` set), or when
// the unit's table cannot be used: the offset lies outside the section or a
// declaration runs past its end (a message names the section and offset).
// Every declaration kept is complete, so reading it again cannot fail.
bool LoadAbbrevTable(WalkRun& run, OutputFile* trace_file, uint32_t abbrev_offset);
// The same with the section given by its image range.
bool LoadAbbrevTable(WalkRun& run, OutputFile* trace_file, const ImageRange& section,
                     uint32_t abbrev_offset);

struct EntryHeader {
  bool isNull = true;      // code 0, or a code without declaration
  uint32_t code = 0;
  uint32_t tag = 0;
  size_t specPos = 0;      // first attribute specification (in .debug_abbrev)
  size_t attrPos = 0;      // first attribute value (after the entry's code)
  bool hasChildren = false; // the declaration's children flag
};
// Reads an entry's code at the cursor (left after the code) and looks up its
// declaration among the abbreviations of the current unit. A code that runs past the end fails the cursor (and gives a
// null entry); the caller checks the cursor.
EntryHeader ReadEntryHeader(WalkRun& run, DataCursor& cursor);

// A cursor over the attribute specifications of `header`'s declaration.
DataCursor AttributeSpecCursor(const WalkRun& run, const EntryHeader& header);
// Reads the next specification of a declaration: its attribute, its form
// and, for a DW_FORM_implicit_const pair, the constant that follows the pair
// in the declaration. False at the two zero bytes that end the list (the
// cursor is then left after them).
bool NextAttributeSpec(DataCursor& specs, AttributeSpec& spec);

// The attribute specifications at a position of ".debug_abbrev", read from
// the decoded lists of the loaded table when it holds that position, and
// from the section otherwise. Next gives the attribute and form of the next
// specification, Current the whole of it (what DecodeForm reads).
class SpecReader {
 public:
  SpecReader(const WalkRun& run, size_t spec_pos);
  bool Next(uint32_t& attribute, uint32_t& form) {
    if (list_ == nullptr) {
      if (!NextAttributeSpec(cursor_, read_)) return false;
      attribute = read_.attribute;
      form = read_.form;
      return true;
    }
    const AttributeSpec& spec = *list_;
    if (spec.end != 0) return false;
    ++list_;
    attribute = spec.attribute;
    form = spec.form;
    return true;
  }
  // The specification the last Next gave (valid once Next gave true).
  const AttributeSpec& Current() const { return list_ == nullptr ? read_ : list_[-1]; }

 private:
  const AttributeSpec* list_ = nullptr;
  DataCursor cursor_;
  AttributeSpec read_;  // the last specification read from the section
};

// One decoded attribute. `bytes` holds the value little-endian (a value
// shorter than 4 bytes reads zero-extended); blocks are copied as they stand.
struct AttributeValue {
  // Values of fixed size take at most this many bytes; only a block writes
  // beyond them (see MarkWritten).
  static constexpr size_t kFixedBytes = 16;
  char text[256];
  uint8_t bytes[256];
  // How many leading bytes may be non-zero since the last Clear.
  size_t written = sizeof bytes;
  void Clear() {
    text[0] = '\0';
    std::memset(bytes, 0, kFixedBytes);
    if (written > kFixedBytes) std::memset(bytes + kFixedBytes, 0, written - kFixedBytes);
    written = kFixedBytes;
  }
  // Records that the first `count` bytes may have been written.
  void MarkWritten(size_t count) {
    if (count > written) written = count < sizeof bytes ? count : sizeof bytes;
  }
  uint32_t Value() const {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  }
  uint8_t Byte() const { return bytes[0]; }
};

// Decodes the value of the attribute specification `spec` at the cursor
// and returns the form that holds it: DW_FORM_indirect gives the form
// actually used, a form of DWARF 5 the DWARF 4 form of the same value (see
// below). `want_text` false skips building the printable text (only the
// trace and the string forms need it). The caller clears `value` first. A
// value that runs past the cursor's end, and a form this decoder does not
// know (its size is unknown, so nothing after it can be read), fail the
// cursor; the caller ends the unit with a message.
// DW_FORM_sec_offset is a 4-byte offset (32-bit DWARF), whatever the
// address size. DW_FORM_strp without a usable ".debug_str" gives an empty
// text and one message per run. DW_FORM_implicit_const takes its value
// from `spec`.
//
// The forms of DWARF 5 are read and then given as the DWARF 4 form that
// holds the same value: the string forms (strx*, line_strp) as
// DW_FORM_strp, addrx* as DW_FORM_addr (the address from .debug_addr),
// loclistx and rnglistx as DW_FORM_sec_offset (the list's offset in its
// section), implicit_const as the smallest data form that holds its value
// (DW_FORM_sdata when negative), and ref_sig8 as DW_FORM_ref_addr with a
// foreign reference to the type unit (0 when the signature is unknown).
uint32_t DecodeForm(WalkRun& run, const AttributeSpec& spec, AttributeValue& value, DataCursor& cursor,
                    bool want_text = true);

// The address at `index` of the current unit's part of .debug_addr; false
// (with one message per run) when it is not there.
bool ReadIndexedAddress(WalkRun& run, uint32_t index, uint32_t& address);

// Position just after the last ':', '\\' or '/' of `text`.
const char* BaseName(const char* text);

// The message for a unit that cannot be read further: names the section and
// the offset inside it where reading stopped, and what was wrong.
void ReportDamagedUnit(WalkRun& run, const char* section, size_t section_offset, const char* what);

}  // namespace vetrasc
