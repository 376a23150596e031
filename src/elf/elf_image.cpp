/*
 * Turns the bytes of a 32-bit ELF image into tables that later steps address by section number.
 * GetSection sets a fixed order: byte order, file header, program headers, section headers, names,
 * expansion of compressed sections, directory. A failure up to the section headers ends the
 * reading, while a bad name table or section is reported and passed over. The steps share one
 * ElfImage, and each relies on what earlier ones stored in it. Trace lines of header fields are
 * read from the image on their own, apart from the values that are kept.
 */
#include "elf/elf_image.h"

#include <cstring>

#include "base/messages.h"
#include "base/output_file.h"
#include "elf/compressed.h"

namespace vetrasc {

namespace {

constexpr uint32_t kShtNobits = 8;
constexpr size_t kElfHeaderSize = 52;
// Trace values start at this column, after the label.
constexpr size_t kTraceValueColumn = 20;

const char kHexDigits[] = "0123456789ABCDEF";

// Writes the highest digit first and pads with zeros: 0x1A with 4 digits uses shifts 12, 8, 4 and
// 0 and gives "001A". Bits above the requested digits are dropped.
void AppendHex(std::string& text, uint64_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += kHexDigits[(value >> shift) & 0xF];
}

// Field widths are 1, 2 or 4 bytes; anything else is read as the nearest
// wider one.
size_t FieldWidth(int width) {
  if (width <= 1) return 1;
  if (width <= 2) return 2;
  if (width <= 4) return 4;
  return 8;
}

// The label over the start of a blank line, the values from column 20 on.
std::string TraceLineStart(const char* label) {
  // strnlen cuts a label longer than the column, so the values start at the same place whatever
  // the label; "/e_type" gets 13 spaces after it.
  std::string line(label, strnlen(label, kTraceValueColumn));
  line.resize(kTraceValueColumn, ' ');
  return line;
}

// Two digits a byte: the value 0x2A in a 2-byte field becomes "0x002A ".
void AppendTraceValue(std::string& line, uint64_t value, size_t width) {
  line += "0x";
  AppendHex(line, value, static_cast<int>(2 * width));
  line += ' ';
}

// "section 5 ".debug_info"" for messages about one section.
std::string SectionLabel(const ElfImage& elf, size_t index) {
  std::string label = FormatText("section %zu", index);
  if (index < elf.sectionNames.size() && !elf.sectionNames[index].empty())
    label += " \"" + elf.sectionNames[index] + "\"";
  return label;
}

// Why the bytes of a section cannot be read from the file, or "" when they
// can. A section whose end lies beyond the file, or that has no contents in
// the file, is read as absent.
std::string SectionProblem(const ElfImage& elf, const SectionHeader& s) {
  // Tested before the range, because the offset and size of such a section do not describe bytes
  // in the file.
  if (s.sh_type == kShtNobits) return "has no contents in the file (SHT_NOBITS)";
  // The sum is made in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and
  // pass. An end equal to the file size is still inside.
  uint64_t end = uint64_t{s.sh_offset} + s.sh_size;
  if (end > elf.size)
    return FormatText("lies outside the file (offset 0x%X, size 0x%X, file size 0x%zX)", s.sh_offset, s.sh_size,
                      elf.size);
  return {};
}

// Whether `count` entries of `entry_size` bytes (each read as `read_size`
// bytes) from `offset` lie inside the file.
bool TableFits(const ElfImage& elf, uint32_t offset, uint32_t count, uint32_t entry_size, size_t read_size) {
  if (count == 0) return true;
  // Entries lie at rising offsets, so checking the last one covers them all. It needs only
  // read_size bytes, not a whole stride: 3 entries of 40 bytes at offset 52, read as 40 bytes
  // each, end at 52 + 80 + 40 = 172. The test for 0 above keeps count - 1 from wrapping.
  uint64_t last_end = uint64_t{offset} + uint64_t{entry_size} * (count - 1) + read_size;
  return last_end <= elf.size;
}

// The seven sections the later steps read, found by their names.
enum class DirectorySlot {
  kNone, kInfo, kAbbrev, kLine, kLoc, kSymtab, kStr, kStrtab,
  kStrOffsets, kAddr, kLineStr, kLocLists, kRngLists, kTypes
};

// The whole name must match. A ".zdebug_" section is found only because ExpandCompressedSections
// has renamed it by then.
DirectorySlot SlotForName(const std::string& name) {
  static const struct {
    const char* name;
    DirectorySlot slot;
  } kNames[] = {
      {".debug_info", DirectorySlot::kInfo},     {".debug_abbrev", DirectorySlot::kAbbrev},
      {".debug_line", DirectorySlot::kLine},     {".debug_loc", DirectorySlot::kLoc},
      {".symtab", DirectorySlot::kSymtab},       {".debug_str", DirectorySlot::kStr},
      {".strtab", DirectorySlot::kStrtab},
      {".debug_str_offsets", DirectorySlot::kStrOffsets}, {".debug_addr", DirectorySlot::kAddr},
      {".debug_line_str", DirectorySlot::kLineStr},       {".debug_loclists", DirectorySlot::kLocLists},
      {".debug_rnglists", DirectorySlot::kRngLists},      {".debug_types", DirectorySlot::kTypes},
  };
  for (const auto& entry : kNames)
    if (name == entry.name) return entry.slot;
  return DirectorySlot::kNone;
}

// Runs before the header is checked, so a file that is refused or too short still shows the fields
// it has. The offsets are those of the 52-byte ELF32 header; the last field, at 50, ends exactly
// there.
void TraceHeader(const ElfImage& elf, Messages& messages, OutputFile* sym) {
  messages.TracePrintf(sym, "/<<<<<<<<<< ELF Header >>>>>>>>>>\n");
  static const struct {
    const char* label;
    size_t offset;
    int count;
    int width;
  } kFields[] = {
      {"/e_ident", 0, 16, 1},     {"/e_type", 16, 1, 2},      {"/e_machine", 18, 1, 2},
      {"/e_version", 20, 1, 4},   {"/e_entry", 24, 1, 4},     {"/e_phoff", 28, 1, 4},
      {"/e_sh0ff", 32, 1, 4},     {"/e_flags", 36, 1, 4},     {"/e_ehsize", 40, 1, 2},
      {"/e_phentsize", 42, 1, 2}, {"/e_phnum", 44, 1, 2},     {"/e_shentsize", 46, 1, 2},
      {"/e_shnum", 48, 1, 2},     {"/e_shstrndx", 50, 1, 2},
  };
  for (const auto& f : kFields) TraceFields(elf, messages, sym, f.label, f.offset, f.count, f.width);
}

// Needs the byte order to be set and at least kElfHeaderSize bytes. The reads follow the file's
// field order with no gaps, from the end of the 16 identification bytes, so they cannot be
// reordered.
void LoadHeader(ElfImage& elf) {
  DataCursor c = elf.Cursor(16, kElfHeaderSize);
  ElfHeader& h = elf.header;
  h.e_type = c.U16();
  h.e_machine = c.U16();
  h.e_version = c.U32();
  h.e_entry = c.U32();
  h.e_phoff = c.U32();
  h.e_shoff = c.U32();
  h.e_flags = c.U32();
  h.e_ehsize = c.U16();
  h.e_phentsize = c.U16();
  h.e_phnum = c.U16();
  h.e_shentsize = c.U16();
  h.e_shnum = c.U16();
  h.e_shstrndx = c.U16();
  // Comes last because it needs e_flags too. The file's own machine number is overwritten: 40
  // becomes kProcessorArm, which is 80.
  h.e_machine = ProcessorCodeFor(h.e_machine, h.e_flags);
}

// One table of fixed-size entries of 4-byte fields (the program or the
// section header table).
struct HeaderTable {
  const char* what;         // for the message
  const char* consequence;  // for the message
  // A printf format that takes one int, the entry's index.
  const char* entry_title;  // trace line before each entry, with its number
  const char* const* labels;
  size_t field_count;
  uint32_t offset, count, entry_size;
};

// Reads every entry of `table` into `fields` (field_count values an entry),
// tracing each; false when the table cannot be used, which ends the
// reading of the image.
bool ReadHeaderTable(const ElfImage& elf, Messages& messages, OutputFile* sym, const HeaderTable& table,
                     std::vector<uint32_t>& fields) {
  // The limit also keeps section numbers below 1024, so the later casts of an index to uint16_t
  // lose nothing.
  if (table.count > kMaxElfTableEntries) return false;
  // What is decoded from an entry: 32 bytes for a program header, 40 for a section header. The
  // stride comes from the file and may be larger; the extra bytes are stepped over.
  const size_t read_size = 4 * table.field_count;
  if (!TableFits(elf, table.offset, table.count, table.entry_size, read_size)) {
    messages.PutMessage(FormatText(
        "ELF: the %s (%u entries of %u bytes at offset 0x%X) does not fit in the file of %zu bytes; %s.\n",
        table.what, table.count, table.entry_size, table.offset, elf.size, table.consequence));
    return false;
  }
  // One flat array, with field f of entry i at i * field_count + f: sh_offset, field 4 of section
  // 2, is at 2 * 10 + 4 = 24. An empty table gives an empty array and counts as success.
  fields.resize(table.count * table.field_count);
  for (uint32_t i = 0; i < table.count; ++i) {
    const size_t at = table.offset + size_t{table.entry_size} * i;
    if (messages.TraceOn()) {
      messages.TracePrintf(sym, table.entry_title, static_cast<int>(i));
      for (size_t f = 0; f < table.field_count; ++f) TraceFields(elf, messages, sym, table.labels[f], at + 4 * f, 1, 4);
    }
    // Stays inside the file for each entry, since TableFits has checked the last one.
    DataCursor c = elf.Cursor(at, at + read_size);
    for (size_t f = 0; f < table.field_count; ++f) fields[i * table.field_count + f] = c.U32();
  }
  return true;
}

// The labels, the count of 8 and the members of ProgramHeader must agree in order, because the
// fields are matched by position alone. Returning false also stops the section table from being
// read.
bool LoadProgramHeaders(ElfImage& elf, Messages& messages, OutputFile* sym) {
  static const char* const kLabels[] = {"/p_type",   "/p_offset", "/p_vaddr", "/p_paddr",
                                        "/p_filesz", "/p_memsz",  "/p_flags", "/p_align"};
  const ElfHeader& h = elf.header;
  const HeaderTable table{"program header table", "the program and section tables are not read",
                          "/********** Program Header [% 3d] **********\n", kLabels, 8,
                          h.e_phoff, h.e_phnum, h.e_phentsize};
  std::vector<uint32_t> f;
  if (!ReadHeaderTable(elf, messages, sym, table, f)) return false;
  elf.programs.resize(h.e_phnum);
  for (size_t i = 0; i < elf.programs.size(); ++i) {
    const uint32_t* v = &f[8 * i];
    elf.programs[i] = ProgramHeader{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
  }
  return true;
}

// Works like LoadProgramHeaders, with 10 fields matched by position to the members of
// SectionHeader.
bool LoadSectionHeaders(ElfImage& elf, Messages& messages, OutputFile* sym) {
  static const char* const kLabels[] = {"/sh_name", "/sh_type", "/sh_flags", "/sh_addr",      "/sh_offset",
                                        "/sh_size", "/sh_link", "/sh_info",  "/sh_addralign", "/sh_entsize"};
  const ElfHeader& h = elf.header;
  const HeaderTable table{"section header table", "no section is read",
                          "/---------- Section Header [% 3d] ----------\n", kLabels, 10,
                          h.e_shoff, h.e_shnum, h.e_shentsize};
  std::vector<uint32_t> f;
  if (!ReadHeaderTable(elf, messages, sym, table, f)) return false;
  elf.sections.resize(h.e_shnum);
  for (size_t i = 0; i < elf.sections.size(); ++i) {
    const uint32_t* v = &f[10 * i];
    elf.sections[i] = SectionHeader{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
  }
  return true;
}

// Names every section from the section name table. Names are read only
// inside that table; a damaged table leaves the sections unnamed.
void NameSections(ElfImage& elf, Messages& messages, OutputFile* sym) {
  const size_t count = elf.sections.size();
  // Done before anything can go wrong with the name table, so there is one name, perhaps empty,
  // for each section and later steps may index both lists alike.
  elf.sectionNames.assign(count, std::string());
  ImageRange table;
  bool have_table = false;
  const uint32_t index = elf.header.e_shstrndx;
  if (count == 0) {
    // no sections, nothing to name
  } else if (index == 0) {
    messages.PutMessage("ELF: the file has no section name table (e_shstrndx 0); the sections are left unnamed.\n");
  } else if (index >= count) {
    messages.PutMessage(FormatText(
        "ELF: e_shstrndx %u names no section (the file has %zu); the sections are left unnamed.\n", index, count));
  } else {
    const SectionHeader& s = elf.sections[index];
    std::string problem = SectionProblem(elf, s);
    if (!problem.empty()) {
      messages.PutMessage(FormatText("ELF: the section name table (section %u) %s; the sections are left unnamed.\n",
                                     index, problem.c_str()));
    } else {
      table = ImageRange{s.sh_offset, size_t{s.sh_offset} + s.sh_size};
      have_table = true;
    }
  }
  size_t unnamed = 0, first_unnamed = 0;
  for (size_t i = 0; i < count; ++i) {
    if (have_table) {
      // sh_name counts from the start of the table, so each section begins with a new cursor: with
      // the table at 0x400, an sh_name of 0x1B reads from 0x41B up to the zero byte.
      DataCursor c = elf.Cursor(table);
      c.Skip(elf.sections[i].sh_name);
      std::string_view text = c.CString();
      if (c.Ok()) {
        // Stored as a string of its own, not a view into the image, so ExpandCompressedSections
        // can change it.
        elf.sectionNames[i] = std::string(text);
      } else if (unnamed++ == 0) {
        first_unnamed = i;
      }
    }
    messages.TracePrintf(sym, "/Section Name [% 3d]%s\n", static_cast<int>(i), elf.sectionNames[i].c_str());
  }
  if (unnamed > 0) {
    messages.PutMessage(FormatText(
        "ELF: the names of %zu sections (the first is section %zu, sh_name 0x%X) do not end inside the section "
        "name table; those sections are left unnamed.\n",
        unnamed, first_unnamed, elf.sections[first_unnamed].sh_name));
  }
}

// Records the number of each wanted section that can be read, and for some its bounds. If a name
// occurs twice, the later usable section replaces the earlier one; an absent or unusable one
// leaves it in place.
void FillDirectory(ElfImage& elf, Messages& messages, OutputFile* sym) {
  SectionDirectory& d = elf.directory;
  for (size_t i = 0; i < elf.sections.size(); ++i) {
    DirectorySlot slot = SlotForName(elf.sectionNames[i]);
    if (slot == DirectorySlot::kNone) continue;
    const SectionHeader& s = elf.sections[i];
    // A section at file offset 0 is the convention for an absent one.
    if (s.sh_offset == 0) continue;
    // Sections that ExpandCompressedSections gave up on have offset 0 and were skipped above, so
    // they are not reported twice.
    std::string problem = SectionProblem(elf, s);
    if (!problem.empty()) {
      messages.PutMessage(
          FormatText("ELF: %s %s; it is treated as absent.\n", SectionLabel(elf, i).c_str(), problem.c_str()));
      continue;
    }
    const uint16_t number = static_cast<uint16_t>(i);
    const size_t start = s.sh_offset;
    const size_t end = start + s.sh_size;
    switch (slot) {
      case DirectorySlot::kInfo: {
        d.InfoIndex = number;
        d.InfoStart = start;
        // Version and address size of the first compile unit header.
        DataCursor version = elf.Cursor(start + 4, end);
        d.DwarfVersion = version.U16();
        // A DWARF 5 header has the unit type and the address size before
        // the abbreviation offset.
        DataCursor address_size = elf.Cursor(start + (d.DwarfVersion >= 5 ? 7 : 10), end);
        uint8_t size = address_size.U8();
        // A section that ends before this byte falls back to 4-byte addresses.
        d.AddressSize = address_size.Ok() ? size : 4;
        WriteDwarfVersion(sym, d.DwarfVersion);
        break;
      }
      case DirectorySlot::kAbbrev:
        d.AbbrevIndex = number;
        break;
      case DirectorySlot::kLine:
        d.LineIndex = number;
        break;
      case DirectorySlot::kLoc:
        d.LocIndex = number;
        break;
      case DirectorySlot::kSymtab:
        d.SymtabIndex = number;
        break;
      case DirectorySlot::kStr:
        d.StrIndex = number;
        d.StrStart = start;
        d.StrEnd = end;
        break;
      case DirectorySlot::kStrtab:
        d.StrtabIndex = number;
        d.StrtabStart = start;
        d.StrtabEnd = end;
        break;
      case DirectorySlot::kStrOffsets:
        d.StrOffsetsIndex = number;
        break;
      case DirectorySlot::kAddr:
        d.AddrIndex = number;
        break;
      case DirectorySlot::kLineStr:
        d.LineStrIndex = number;
        break;
      case DirectorySlot::kLocLists:
        d.LocListsIndex = number;
        break;
      case DirectorySlot::kRngLists:
        d.RngListsIndex = number;
        break;
      case DirectorySlot::kTypes:
        d.TypesIndex = number;
        break;
      // Cannot be reached, as kNone was skipped at the top of the loop.
      case DirectorySlot::kNone:
        break;
    }
  }
}

}  // namespace

// Number 0 means absent in the directory, so its entries can be passed in without a check of their
// own. On false `range` is left as it was. After expansion `size` is that of the enlarged image,
// so appended sections pass the same test.
bool ElfImage::SectionRange(uint16_t index, ImageRange& range) const {
  if (index == 0 || index >= sections.size()) return false;
  const SectionHeader& s = sections[index];
  if (s.sh_offset == 0 || s.sh_type == kShtNobits) return false;
  if (uint64_t{s.sh_offset} + s.sh_size > size) return false;
  range = ImageRange{s.sh_offset, size_t{s.sh_offset} + s.sh_size};
  return true;
}

// The machine number decides alone for 173, 48 and 40; for any other number only the flags count.
// Number 46 with flags 0x00810000 gives kProcessorH8300H, while 48 with the same flags gives
// kProcessorH8S.
uint32_t ProcessorCodeFor(uint32_t file_machine, uint32_t file_flags) {
  if (file_machine == 173) return kProcessorRx;
  if (file_machine == 48) return kProcessorH8S;
  if (file_machine == 40) return kProcessorArm;
  switch (file_flags) {
    case 0x00800000:
      return kProcessorH8300;
    case 0x00810000:
    case 0x00830000:
      return kProcessorH8300H;
    case 0x00820000:
    case 0x00840000:
    case 0x00850000:
    case 0x00860000:
      return kProcessorH8S;
    case 0x05000402:
    case 0x05000002:
    case 0x05000016:
      return kProcessorArm;
    // Flags not listed end here, so an unknown machine is treated as SuperH rather than refused.
    default:
      return kProcessorSuperH;
  }
}

// The results of an earlier run are cleared first, so a return partway leaves the remaining tables
// empty rather than stale.
void GetSection(ElfImage& elf, Messages& messages, OutputFile* sym_file) {
  elf.HeaderLoaded = false;
  elf.header = ElfHeader{};
  elf.programs.clear();
  elf.sections.clear();
  elf.sectionNames.clear();
  elf.directory = SectionDirectory{};

  // Set before the trace, which already reads multi-byte fields in this order. A file too short to
  // have this byte gets 0, which ends the reading below.
  elf.ImageByteOrder = elf.size > 5 ? elf.data[5] : 0;
  TraceHeader(elf, messages, sym_file);
  // Byte 4 is the ELF class, and 1 means 32-bit. The size test has to come first, as it guards
  // that byte.
  if (elf.size <= 4 || elf.data[4] != 1 || elf.ImageByteOrder == 0) return;
  if (elf.size < kElfHeaderSize) {
    messages.PutMessage(FormatText(
        "ELF: the file of %zu bytes is too short to hold an ELF header; no section is read.\n", elf.size));
    return;
  }
  LoadHeader(elf);
  // Tells only that the header fields are valid; the tables may still fail after this.
  elf.HeaderLoaded = true;
  if (!LoadProgramHeaders(elf, messages, sym_file)) return;
  if (!LoadSectionHeaders(elf, messages, sym_file)) return;
  NameSections(elf, messages, sym_file);
  // Sits between two steps that need this order: it picks sections by the names just read, and
  // FillDirectory must see the offsets and names it leaves behind.
  ExpandCompressedSections(elf, messages);
  FillDirectory(elf, messages, sym_file);
}

// Reads the image afresh, so it shows what the file holds even where the stored value was changed,
// as with e_machine. A field cut off by the end of the file ends the values, but the label and
// newline are still written.
void TraceFields(const ElfImage& elf, Messages& messages, OutputFile* file, const char* label, size_t pos,
                 int count, int width) {
  if (!messages.TraceOn()) return;
  const size_t field_width = FieldWidth(width);
  DataCursor c = elf.Cursor(pos, elf.size);
  std::string line = TraceLineStart(label);
  for (int i = 0; i < count; ++i) {
    uint64_t value = c.Unsigned(field_width);
    if (c.Failed()) break;  // fields beyond the end of the file are not shown
    AppendTraceValue(line, value, field_width);
  }
  line += '\n';
  messages.TraceWrite(file, line);
}

// A value wider than its field shows only its low digits: 0x12345 with width 2 prints as 0x2345.
void TraceValues(Messages& messages, OutputFile* file, const char* label, const uint32_t* values, int count,
                 int width) {
  if (!messages.TraceOn()) return;
  const size_t field_width = FieldWidth(width);
  std::string line = TraceLineStart(label);
  for (int i = 0; i < count; ++i) AppendTraceValue(line, values[i], field_width);
  line += '\n';
  messages.TraceWrite(file, line);
}

// Each byte keeps its leading zero, so the bytes 0x0A and 0xFF give "0AFF" and the length is
// exactly 2 * count.
std::string FormatHexBytes(const uint8_t* bytes, size_t count) {
  std::string text;
  text.reserve(2 * count);
  for (size_t i = 0; i < count; ++i) AppendHex(text, bytes[i], 2);
  return text;
}

void WriteDwarfVersion(OutputFile* file, uint32_t version) {
  // A null file is accepted and nothing is written.
  if (file) file->Write(FormatText("/Dwarf-Version[%d]\n", static_cast<int>(version)));
}

}  // namespace vetrasc
