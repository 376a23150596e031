// The ELF container: header, program and section tables, the processor code,
// and the directory of the sections the later steps read. Nothing of the
// image is copied; sections are addressed by their file offsets, and every
// section recorded in the directory lies wholly inside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "elf/reader.h"

namespace vetrasc {

class Messages;
class OutputFile;

// Processor codes used throughout the program (ELF machine numbers, except
// 80, the program's own number for the ARM family).
enum ProcessorCode : uint32_t {
  kProcessorSuperH = 42,
  kProcessorH8300 = 46,
  kProcessorH8300H = 47,
  kProcessorH8S = 48,
  kProcessorArm = 80,
  kProcessorRx = 173,
};

constexpr size_t kMaxElfTableEntries = 1024;

struct ElfHeader {
  uint32_t e_type = 0, e_machine = 0, e_version = 0, e_entry = 0, e_phoff = 0, e_shoff = 0,
           e_flags = 0, e_ehsize = 0, e_phentsize = 0, e_phnum = 0, e_shentsize = 0, e_shnum = 0,
           e_shstrndx = 0;
};

struct ProgramHeader {
  uint32_t p_type = 0, p_offset = 0, p_vaddr = 0, p_paddr = 0, p_filesz = 0, p_memsz = 0,
           p_flags = 0, p_align = 0;
};

struct SectionHeader {
  uint32_t sh_name = 0, sh_type = 0, sh_flags = 0, sh_addr = 0, sh_offset = 0, sh_size = 0,
           sh_link = 0, sh_info = 0, sh_addralign = 0, sh_entsize = 0;
};

// Where the needed sections lie. A section number of 0 means absent. The
// *Start fields are image offsets, valid only when the section is present.
struct SectionDirectory {
  uint16_t InfoIndex = 0;
  uint16_t AbbrevIndex = 0;
  uint16_t LineIndex = 0;
  uint16_t LocIndex = 0;
  uint16_t StrIndex = 0;
  uint16_t SymtabIndex = 0;
  uint16_t StrtabIndex = 0;  // kept so ".strtab" has a known end
  // Sections of DWARF 5 and of type units (0 when absent).
  uint16_t StrOffsetsIndex = 0;  // ".debug_str_offsets"
  uint16_t AddrIndex = 0;        // ".debug_addr"
  uint16_t LineStrIndex = 0;     // ".debug_line_str"
  uint16_t LocListsIndex = 0;    // ".debug_loclists"
  uint16_t RngListsIndex = 0;    // ".debug_rnglists"
  uint16_t TypesIndex = 0;       // ".debug_types"
  size_t InfoStart = 0;
  size_t StrStart = 0;
  size_t StrEnd = 0;       // end (exclusive) of ".debug_str": strings are read below it
  size_t StrtabStart = 0;
  size_t StrtabEnd = 0;    // end (exclusive) of ".strtab"
  uint32_t DwarfVersion = 0;
  uint32_t AddressSize = 4;
};

// A byte range [begin, end) of the image.
struct ImageRange {
  size_t begin = 0;
  size_t end = 0;
  size_t size() const { return end - begin; }
};

struct ElfImage {
  const uint8_t* data = nullptr;  // the whole input file
  size_t size = 0;
  // With compressed debug sections: a copy of the file with the expanded
  // sections appended; `data` and `size` then describe it.
  std::shared_ptr<std::vector<uint8_t>> expanded;
  uint32_t ImageByteOrder = 0;  // EI_DATA; 2 = big-endian
  bool HeaderLoaded = false;
  ElfHeader header;  // header.e_machine holds the processor code once loaded
  std::vector<ProgramHeader> programs;
  std::vector<SectionHeader> sections;
  std::vector<std::string> sectionNames;  // one per section (empty if unreadable)
  SectionDirectory directory;

  bool BigEndian() const { return ImageByteOrder == 2; }
  uint32_t Processor() const { return header.e_machine; }
  // A cursor over [begin, end) of the image in the image byte order.
  DataCursor Cursor(size_t begin, size_t end) const { return DataCursor(data, size, begin, end, BigEndian()); }
  DataCursor Cursor(const ImageRange& range) const { return Cursor(range.begin, range.end); }
  // The bytes of section `index` when it is present (index != 0, sh_offset
  // != 0) and lies inside the file; false otherwise.
  bool SectionRange(uint16_t index, ImageRange& range) const;
};

// Computes the processor code from the file's e_machine and e_flags.
uint32_t ProcessorCodeFor(uint32_t file_machine, uint32_t file_flags);

// The first conversion step: fills `elf` from its image. Damaged tables and
// sections outside the file are reported through `messages`.
void GetSection(ElfImage& elf, Messages& messages, OutputFile* sym_file);

// One trace line: a label and `count` fields of `width` 1, 2 or 4 bytes
// read from `pos` in the image byte order (only with "-d").
void TraceFields(const ElfImage& elf, Messages& messages, OutputFile* file, const char* label, size_t pos,
                 int count, int width);
// The same layout for values already decoded.
void TraceValues(Messages& messages, OutputFile* file, const char* label, const uint32_t* values, int count,
                 int width);

// `count` bytes as two upper-case hex digits each, no separators.
std::string FormatHexBytes(const uint8_t* bytes, size_t count);

// "/Dwarf-Version[%d]\n", whatever the switches.
void WriteDwarfVersion(OutputFile* file, uint32_t version);

}  // namespace vetrasc
