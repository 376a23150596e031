/*
 * Collects sections, symbols and program headers and turns them into a 32-bit ELF image in either
 * byte order. The Add calls only store specifications. Build copies the section list, appends the
 * symbol, string and section-name tables, lays out the contents, and then fills in the headers
 * over space reserved at the front. The stored input stays unchanged, so Build can run again after
 * further additions; the recorded offsets and table numbers describe its latest run.
 */
#include "support/elf_builder.h"

namespace vetrasc::testing {

namespace {

class Writer {
 public:
  explicit Writer(bool big_endian) : big_endian_(big_endian) {}
  std::vector<uint8_t>& bytes() { return bytes_; }
  size_t size() const { return bytes_.size(); }
  void U8(uint32_t v) { bytes_.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) { Field(v, 2); }
  void U32(uint32_t v) { Field(v, 4); }
  void Field(uint32_t v, size_t size) {
    size_t at = bytes_.size();
    bytes_.resize(at + size);
    PutField(bytes_, at, v, size, big_endian_);
  }
  void Append(const std::vector<uint8_t>& data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
  // Pads with zero bytes up to the next multiple: 53 bytes aligned to 4 become 56. Alignments 0
  // and 1 add nothing.
  void Align(uint32_t alignment) {
    if (alignment > 1)
      while (bytes_.size() % alignment != 0) bytes_.push_back(0);
  }

 private:
  bool big_endian_;
  std::vector<uint8_t> bytes_;
};

// Appends `name` with its terminator and returns where it starts.
uint32_t AddString(std::vector<uint8_t>& table, const std::string& name) {
  // Taken before appending: in a table holding just the leading zero byte, ".text" starts at 1 and
  // the next name at 7.
  uint32_t at = static_cast<uint32_t>(table.size());
  table.insert(table.end(), name.begin(), name.end());
  table.push_back(0);
  return at;
}

}  // namespace

void PutField(std::vector<uint8_t>& image, size_t offset, uint32_t value, size_t size, bool big_endian) {
  if (offset + size > image.size()) image.resize(offset + size);
  for (size_t i = 0; i < size; ++i) {
    // 0x1234 in two bytes uses shifts 8, 0 for big-endian (12 34) and 0, 8 for little-endian (34
    // 12). Higher bits are dropped. `size` must not exceed 4, since shifting a 32-bit value by 32
    // is undefined.
    size_t shift = 8 * (big_endian ? size - 1 - i : i);
    image[offset + i] = static_cast<uint8_t>(value >> shift);
  }
}

ElfBuilder::ElfBuilder(bool big_endian, uint16_t machine, uint32_t flags, uint32_t entry)
    : big_endian_(big_endian), machine_(machine), flags_(flags), entry_(entry) {}

uint16_t ElfBuilder::AddSection(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t type,
                                uint32_t flags, uint32_t addr) {
  ElfSectionSpec spec;
  spec.name = name;
  spec.bytes = bytes;
  spec.type = type;
  spec.flags = flags;
  spec.addr = addr;
  // The other overload drops the bytes, so their count has to be saved first as the section's
  // size.
  if (type == kShtNobits) spec.nobits_size = static_cast<uint32_t>(bytes.size());
  return AddSection(spec);
}

uint16_t ElfBuilder::AddSection(const ElfSectionSpec& spec) {
  sections_.push_back(spec);
  if (spec.type == kShtNobits) sections_.back().bytes.clear();
  // The size after the push is the new section's number, because number 0 belongs to the null
  // entry.
  return static_cast<uint16_t>(sections_.size());
}

void ElfBuilder::AddProgramHeader(const ElfProgramSpec& spec) { programs_.push_back(spec); }

void ElfBuilder::AddSymbol(const ElfSymbolSpec& symbol) { symbols_.push_back(symbol); }

void ElfBuilder::AddSymbol(const std::string& name, uint32_t value, uint32_t size, uint8_t info, uint16_t shndx) {
  AddSymbol(ElfSymbolSpec{name, value, size, info, shndx, 0});
}

std::vector<uint8_t> ElfBuilder::Build() {
  std::vector<ElfSectionSpec> all = sections_;
  symtab_index_ = strtab_index_ = 0;
  if (!symbols_.empty()) {
    std::vector<uint8_t> strtab(1, 0);
    Writer symtab(big_endian_);
    for (int i = 0; i < 16; ++i) symtab.U8(0);  // the null symbol
    for (const ElfSymbolSpec& s : symbols_) {
      // Offset 0 is the zero byte that opens the string table, so it reads as an empty name.
      symtab.U32(s.name.empty() ? 0 : AddString(strtab, s.name));
      symtab.U32(s.value);
      symtab.U32(s.size);
      symtab.U8(s.info);
      symtab.U8(s.other);
      symtab.U16(s.shndx);
    }
    // Both numbers are fixed before the pushes because .symtab must link to .strtab. After two
    // added sections they are 3 and 4, which holds only while .symtab is pushed first.
    symtab_index_ = static_cast<uint16_t>(all.size() + 1);
    strtab_index_ = static_cast<uint16_t>(all.size() + 2);
    ElfSectionSpec sym;
    sym.name = ".symtab";
    sym.type = kShtSymtab;
    sym.bytes = symtab.bytes();
    sym.link = strtab_index_;
    sym.info = 1;
    sym.addralign = 4;
    sym.entsize = 16;
    all.push_back(sym);
    ElfSectionSpec str;
    str.name = ".strtab";
    str.type = kShtStrtab;
    str.bytes = strtab;
    all.push_back(str);
  }

  std::vector<uint8_t> shstrtab(1, 0);
  std::vector<uint32_t> name_offsets;
  for (const ElfSectionSpec& s : all) name_offsets.push_back(AddString(shstrtab, s.name));
  // The table names itself too, so this must come before its bytes are copied into the section.
  name_offsets.push_back(AddString(shstrtab, ".shstrtab"));
  ElfSectionSpec shstr;
  shstr.name = ".shstrtab";
  shstr.type = kShtStrtab;
  shstr.bytes = shstrtab;
  all.push_back(shstr);
  shstrtab_index_ = static_cast<uint16_t>(all.size());

  const size_t header_size = 52;
  const size_t ph_size = 32 * programs_.size();
  Writer out(big_endian_);
  // The headers hold offsets known only after layout, so their space is reserved now and filled in
  // at the end.
  out.bytes().resize(header_size + ph_size);

  // Indexed by section number; slot 0 stands for the null entry and stays 0.
  offsets_.assign(all.size() + 1, 0);
  for (size_t i = 0; i < all.size(); ++i) {
    out.Align(all[i].addralign == 0 ? 1 : all[i].addralign);
    offsets_[i + 1] = out.size();
    out.Append(all[i].bytes);
  }
  out.Align(4);
  shoff_ = out.size();

  // Section header table: the null entry, then every section.
  for (int i = 0; i < 10; ++i) out.U32(0);
  for (size_t i = 0; i < all.size(); ++i) {
    const ElfSectionSpec& s = all[i];
    out.U32(name_offsets[i]);
    out.U32(s.type);
    out.U32(s.flags);
    out.U32(s.addr);
    out.U32(static_cast<uint32_t>(offsets_[i + 1]));
    out.U32(s.type == kShtNobits ? s.nobits_size : static_cast<uint32_t>(s.bytes.size()));
    out.U32(s.link);
    out.U32(s.info);
    out.U32(s.addralign);
    out.U32(s.entsize);
  }

  // The buffer has its final size here; the writes below only overwrite reserved bytes.
  std::vector<uint8_t>& image = out.bytes();
  const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, static_cast<uint8_t>(big_endian_ ? 2 : 1), 1, 0};
  for (int i = 0; i < 16; ++i) image[i] = ident[i];
  auto put = [&](size_t at, uint32_t v, size_t size) { PutField(image, at, v, size, big_endian_); };
  put(16, 2, 2);  // ET_EXEC
  put(18, machine_, 2);
  put(20, 1, 4);
  put(24, entry_, 4);
  put(28, programs_.empty() ? 0 : static_cast<uint32_t>(header_size), 4);
  put(32, static_cast<uint32_t>(shoff_), 4);
  put(36, flags_, 4);
  put(40, static_cast<uint32_t>(header_size), 2);
  put(42, 32, 2);
  put(44, static_cast<uint32_t>(programs_.size()), 2);
  put(46, 40, 2);
  put(48, static_cast<uint32_t>(all.size() + 1), 2);
  put(50, shstrtab_index_, 2);

  for (size_t i = 0; i < programs_.size(); ++i) {
    const ElfProgramSpec& p = programs_[i];
    size_t at = header_size + 32 * i;
    uint32_t offset = p.offset;
    // Section numbers below 1 or beyond the table keep the explicit offset. Testing for 1 first
    // keeps a negative number from becoming a huge unsigned index.
    if (p.section >= 1 && static_cast<size_t>(p.section) < offsets_.size())
      offset = static_cast<uint32_t>(offsets_[p.section]);
    const uint32_t fields[8] = {p.type, offset, p.vaddr, p.paddr, p.filesz, p.memsz, p.flags, p.align};
    for (int f = 0; f < 8; ++f) put(at + 4 * f, fields[f], 4);
  }
  return image;
}

}  // namespace vetrasc::testing
