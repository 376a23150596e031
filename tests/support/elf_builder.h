// A small writer of 32-bit ELF files for tests. Sections are given by name,
// type, flags, address and bytes; the builder lays out the file (ELF header,
// program headers, section contents, .symtab/.strtab when symbols were
// added, .shstrtab last, then the section header table).
//
//   ElfBuilder b(/*big_endian=*/false, /*machine=*/40);
//   b.AddSection(".debug_info", bytes);
//   std::vector<uint8_t> image = b.Build();
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vetrasc::testing {

// ELF constants the tests need most.
constexpr uint32_t kShtProgbits = 1;
constexpr uint32_t kShtSymtab = 2;
constexpr uint32_t kShtStrtab = 3;
constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kShfWrite = 1;
constexpr uint32_t kShfAlloc = 2;
constexpr uint32_t kShfExecInstr = 4;
constexpr uint32_t kPtLoad = 1;
constexpr uint8_t kSttObject = 1;
constexpr uint8_t kSttFunc = 2;
constexpr uint8_t kStbLocal = 0;
constexpr uint8_t kStbGlobal = 1;
constexpr uint8_t SymbolInfo(uint8_t bind, uint8_t type) { return static_cast<uint8_t>((bind << 4) | type); }

struct ElfSectionSpec {
  std::string name;
  uint32_t type = kShtProgbits;
  uint32_t flags = 0;
  uint32_t addr = 0;
  std::vector<uint8_t> bytes;
  uint32_t nobits_size = 0;  // sh_size of an SHT_NOBITS section (it has no bytes)
  uint32_t link = 0;
  uint32_t info = 0;
  uint32_t addralign = 1;
  uint32_t entsize = 0;
};

struct ElfSymbolSpec {
  std::string name;
  uint32_t value = 0;
  uint32_t size = 0;
  uint8_t info = 0;       // SymbolInfo(bind, type)
  uint16_t shndx = 1;     // section number the symbol belongs to
  uint8_t other = 0;
};

struct ElfProgramSpec {
  uint32_t type = kPtLoad;
  int section = -1;      // when >= 1, p_offset is that section's file offset
  uint32_t offset = 0;   // used when `section` is not given
  uint32_t vaddr = 0;
  uint32_t paddr = 0;
  uint32_t filesz = 0;
  uint32_t memsz = 0;
  uint32_t flags = 0;
  uint32_t align = 4;
};

class ElfBuilder {
 public:
  ElfBuilder(bool big_endian, uint16_t machine, uint32_t flags = 0, uint32_t entry = 0);

  void SetMachine(uint16_t machine) { machine_ = machine; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  void SetEntry(uint32_t entry) { entry_ = entry; }

  // Adds a section and returns its section number (the first is 1).
  uint16_t AddSection(const std::string& name, const std::vector<uint8_t>& bytes,
                      uint32_t type = kShtProgbits, uint32_t flags = 0, uint32_t addr = 0);
  uint16_t AddSection(const ElfSectionSpec& spec);
  void AddProgramHeader(const ElfProgramSpec& spec);
  // Any symbol added makes the file carry .symtab and .strtab (a null
  // symbol comes first, as usual).
  void AddSymbol(const ElfSymbolSpec& symbol);
  void AddSymbol(const std::string& name, uint32_t value, uint32_t size, uint8_t info, uint16_t shndx = 1);

  std::vector<uint8_t> Build();

  // Layout of the last Build(): file offsets, for tests that damage a file.
  size_t SectionHeaderTableOffset() const { return shoff_; }
  size_t SectionHeaderOffset(uint16_t index) const { return shoff_ + 40u * index; }
  size_t SectionOffset(uint16_t index) const { return index < offsets_.size() ? offsets_[index] : 0; }
  size_t ProgramHeaderTableOffset() const { return 52; }
  // Section numbers of the sections the builder adds itself.
  uint16_t SymtabIndex() const { return symtab_index_; }
  uint16_t StrtabIndex() const { return strtab_index_; }
  uint16_t ShstrtabIndex() const { return shstrtab_index_; }

 private:
  bool big_endian_;
  uint16_t machine_;
  uint32_t flags_;
  uint32_t entry_;
  std::vector<ElfSectionSpec> sections_;
  std::vector<ElfProgramSpec> programs_;
  std::vector<ElfSymbolSpec> symbols_;
  size_t shoff_ = 0;
  std::vector<size_t> offsets_;
  uint16_t symtab_index_ = 0, strtab_index_ = 0, shstrtab_index_ = 0;
};

// Stores `value` at `offset` of `image` as 1, 2 or 4 bytes in the given
// byte order (for patching a built file).
void PutField(std::vector<uint8_t>& image, size_t offset, uint32_t value, size_t size, bool big_endian);

}  // namespace vetrasc::testing
