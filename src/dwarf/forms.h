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

#include "base/dwarf_codes.h"
#include "elf/elf_image.h"
#include "elf/reader.h"

namespace vetrasc {

struct WalkRun;
class Messages;
class OutputFile;

// One attribute specification of a declaration, as decoded when the table
// is loaded. A list ends with an entry marked `end` (the two zero bytes).
struct AttributeSpec {
  uint32_t attribute = 0;
  uint32_t form = 0;
  int32_t implicitConst = 0;  // the value of a DW_FORM_implicit_const pair
  uint32_t end = 0;
};

// What the walk asks of a declaration's specifications before it reads the
// entry's values: whether they name a symbol's name, type or external flag,
// and whether they hold DW_AT_declaration.
enum SpecFact : uint32_t {
  kSpecName = 0x1,
  kSpecType = 0x2,
  kSpecExternal = 0x4,
  kSpecDeclaration = 0x8,
};
// The SpecFact bits of one attribute.
uint32_t SpecFactOf(uint32_t attribute);

// A declaration of the table, decoded once.
struct AbbrevDeclaration {
  size_t offset = 0;    // image offset of the declaration
  size_t specPos = 0;   // image offset of its first attribute specification
  uint32_t tag = 0;
  bool hasChildren = false;
  uint32_t firstSpec = 0;  // its list in AbbrevTable::specs
  uint32_t facts = 0;      // SpecFact bits of its specifications
};

// The abbreviation declarations of the unit being read, decoded when the
// table is loaded. Codes below kFixedSlots use the fixed slots; larger codes
// are kept by their decoded value.
struct AbbrevTable {
  static constexpr size_t kFixedSlots = 256;
  std::array<uint32_t, kFixedSlots> slots{};  // declaration index + 1; 0 = empty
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
  // How often it was emptied for a table to be loaded into it: the values
  // read with one table are known by it (AttributeCache::Unit).
  uint64_t loads = 0;
  void Clear() {
    ++loads;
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
  uint32_t specFacts = 0;   // the declaration's SpecFact bits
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
  // The printable text (up to 255 characters) and the bytes of a block
  // value hold this many bytes at most.
  static constexpr size_t kCapacity = 256;
  char text[kCapacity];
  uint8_t bytes[kCapacity];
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

// The messages the forms give once per run (a string section the image
// does not have, an index outside its table): each is given through
// `messages` the first time its key is met, the keys met so far kept in
// `given` (the run's list, shared with its other once-per-run messages).
// Without them nothing is given.
struct FormReporter {
  Messages* messages = nullptr;
  std::vector<std::string>* given = nullptr;

  // True the first time `key` is met.
  bool First(const std::string& key) const;
  void Put(const std::string& message) const;
};

// A section the forms read: its image range, when the image has it.
struct FormSection {
  bool present = false;
  ImageRange range;
};

// What the value of a form depends on besides its own bytes: the encoding
// of the unit being read, the bases of its parts of the index tables, the
// sections that strings, addresses and list offsets are looked up in, the
// type units by signature, and where the messages go. The walk keeps one
// for the unit it reads (UnitState::form); a line table of version 5 makes
// its own for its header.
struct FormContext {
  // Only the 32-bit format is read: DW_FORM_strp, DW_FORM_line_strp,
  // DW_FORM_ref_addr and the entries of the offset tables are 4 bytes.
  static constexpr uint32_t kOffsetSize = 4;

  // The unit's DWARF version; no form is read differently by it.
  uint32_t version = 0;
  // The size of DW_FORM_addr, of DW_FORM_sec_offset (this producer writes
  // section offsets at the address size) and of the entries of .debug_addr:
  // the image's, as its first unit gives it.
  uint32_t addressSize = 4;

  // Where the unit's own part of .debug_str_offsets, .debug_addr,
  // .debug_loclists and .debug_rnglists begins. While `basesPending` the
  // bases are being read from the unit entry: no index is looked up.
  bool basesPending = false;
  uint32_t strOffsetsBase = 8;
  uint32_t addrBase = 8;
  uint32_t loclistsBase = 12;
  uint32_t rnglistsBase = 12;

  // The image the sections lie in, read in its byte order.
  const uint8_t* image = nullptr;
  size_t imageSize = 0;
  bool bigEndian = false;
  FormSection str;         // .debug_str
  FormSection lineStr;     // .debug_line_str
  FormSection strOffsets;  // .debug_str_offsets
  FormSection addr;        // .debug_addr
  FormSection locLists;    // .debug_loclists
  FormSection rngLists;    // .debug_rnglists

  // The number of each type unit by its signature (DW_FORM_ref_sig8); no
  // signature is known without it.
  const std::unordered_map<uint64_t, uint32_t>* typeUnits = nullptr;
  FormReporter reporter;

  DataCursor Cursor(size_t begin, size_t end) const { return DataCursor(image, imageSize, begin, end, bigEndian); }
};

// The FormContext of what the run reads now: its image and sections, the
// bases and version of the unit being read (`run.units.current`), its type
// units and its messages.
FormContext FormContextOf(WalkRun& run);

// Decodes the value of the attribute specification `spec` at the cursor
// and returns the form that holds it: DW_FORM_indirect gives the form
// actually used, a form of DWARF 5 the DWARF 4 form of the same value (see
// below). `want_text` false skips building the printable text (only the
// trace and the string forms need it). The caller clears `value` first. A
// value that runs past the cursor's end, and a form this decoder does not
// know (its size is unknown, so nothing after it can be read), fail the
// cursor; the caller ends the unit with a message.
// DW_FORM_sec_offset is read at the address size (see FormContext).
// DW_FORM_strp without a usable ".debug_str" gives an empty text and one
// message per run. DW_FORM_implicit_const takes its value from `spec`.
// The decoder chooses by the form's low eight bits.
//
// The forms of DWARF 5 are read and then given as the DWARF 4 form that
// holds the same value: the string forms (strx*, line_strp) as
// DW_FORM_strp, addrx* as DW_FORM_addr (the address from .debug_addr),
// loclistx and rnglistx as DW_FORM_sec_offset (the list's offset in its
// section), implicit_const as the smallest data form that holds its value
// (DW_FORM_sdata when negative), and ref_sig8 as DW_FORM_ref_addr with a
// foreign reference to the type unit (0 when the signature is unknown).
// The index of a strx* form is looked up only for its text.
uint32_t DecodeForm(const FormContext& context, const AttributeSpec& spec, AttributeValue& value,
                    DataCursor& cursor, bool want_text = true);

// The address at `index` of the unit's part of .debug_addr; false (with
// one message per run) when it is not there.
bool ReadIndexedAddress(const FormContext& context, uint32_t index, uint32_t& address);
// The same for the unit the run reads now.
bool ReadIndexedAddress(WalkRun& run, uint32_t index, uint32_t& address);

// Position just after the last ':', '\\' or '/' of `text`.
const char* BaseName(const char* text);

// The message for a unit that cannot be read further: names the section and
// the offset inside it where reading stopped, and what was wrong.
void ReportDamagedUnit(Messages& messages, const char* section, size_t section_offset, const char* what);
void ReportDamagedUnit(WalkRun& run, const char* section, size_t section_offset, const char* what);

}  // namespace vetrasc
