#include "elf/srec.h"

#include "base/messages.h"
#include "elf/elf_image.h"

namespace vetrasc {

namespace {

constexpr uint32_t kShtProgbits = 1;
constexpr size_t kMaxHeaderName = 40;
constexpr uint32_t kMaxRecordData = 16;

const char kHexDigits[] = "0123456789ABCDEF";

// A record line is put together in a small buffer on the stack and handed
// to the file in pieces of at most this size (no allocation per record).
constexpr size_t kLineBuffer = 96;

struct RecordLine {
  OutputFile& file;
  char text[kLineBuffer];
  size_t size = 0;

  void Put(char c) {
    if (size == kLineBuffer) Flush();
    text[size++] = c;
  }
  void Flush() {
    file.WriteRaw(std::string_view(text, size));
    size = 0;
  }
};

void AppendByte(RecordLine& line, uint32_t byte) {
  line.Put(kHexDigits[(byte >> 4) & 0xF]);
  line.Put(kHexDigits[byte & 0xF]);
}

// Number of address bytes of a record type.
uint32_t AddressBytes(int type) {
  switch (type) {
    case 2:
    case 8:
      return 3;
    case 3:
    case 7:
      return 4;
    default:
      return 2;
  }
}

int DataRecordType(uint32_t address) {
  if (address < 0x10000) return 1;
  if (address < 0x1000000) return 2;
  return 3;
}

int EndRecordType(uint32_t address) {
  if (address < 0x10000) return 9;
  if (address < 0x1000000) return 8;
  return 7;
}

// Sections written: program data that is allocated, and at most writable
// or executable besides (not both).
bool IsLoadedData(const SectionHeader& s) {
  if (s.sh_type != kShtProgbits) return false;
  const uint32_t flags = s.sh_flags & 0xF;
  return (flags == 2 || flags == 3 || flags == 6) && static_cast<int32_t>(s.sh_size) > 0;
}

}  // namespace

uint32_t LoadAddress(const ElfImage& elf, const SectionHeader& section) {
  for (const ProgramHeader& p : elf.programs) {
    if (p.p_offset == section.sh_offset && p.p_vaddr != p.p_paddr && p.p_vaddr == section.sh_addr &&
        p.p_paddr != 0)
      return p.p_paddr;
  }
  return section.sh_addr;
}

void WriteSRecord(OutputFile& file, uint32_t count, uint32_t address, int type, const uint8_t* data) {
  const uint32_t address_bytes = AddressBytes(type);
  const uint32_t count_byte = (count + address_bytes + 1) & 0xFF;
  uint32_t sum = count_byte;
  RecordLine line{file, {}};
  line.Put('S');
  line.Put(static_cast<char>('0' + type));
  AppendByte(line, count_byte);
  for (uint32_t i = address_bytes; i-- > 0;) {
    const uint32_t byte = (address >> (8 * i)) & 0xFF;
    AppendByte(line, byte);
    sum += byte;
  }
  if (data != nullptr) {
    for (uint32_t i = 0; i < count; ++i) {
      AppendByte(line, data[i]);
      sum += data[i];
    }
  }
  AppendByte(line, ~sum & 0xFF);
  line.Put('\r');
  line.Put('\n');
  line.Flush();
}

void WriteSRecords(const ElfImage& elf, Messages& messages, OutputFile& mot, const std::string& mot_name) {
  const std::string header = mot_name.substr(0, kMaxHeaderName);
  WriteSRecord(mot, static_cast<uint32_t>(header.size()), 0, 0, reinterpret_cast<const uint8_t*>(header.data()));

  for (size_t i = 0; i < elf.sections.size(); ++i) {
    const SectionHeader& s = elf.sections[i];
    if (!IsLoadedData(s)) continue;
    if (uint64_t{s.sh_offset} + s.sh_size > elf.size) {
      std::string name = i < elf.sectionNames.size() ? elf.sectionNames[i] : std::string();
      messages.PutMessage(FormatText(
          "ELF: section %zu \"%s\" (offset 0x%X, size 0x%X) does not lie inside the file of %zu bytes; its bytes "
          "are not written to the S-record file.\n",
          i, name.c_str(), s.sh_offset, s.sh_size, elf.size));
      continue;
    }
    uint32_t address = LoadAddress(elf, s);
    const uint8_t* source = elf.data + s.sh_offset;
    uint32_t remaining = s.sh_size;
    while (remaining > 0) {
      const uint32_t n = remaining < kMaxRecordData ? remaining : kMaxRecordData;
      WriteSRecord(mot, n, address, DataRecordType(address), source);
      address += n;
      source += n;
      remaining -= n;
    }
  }

  // Without a usable header there is no entry address: the end record
  // then carries address 0, so the file is still a valid, empty image.
  const uint32_t entry = elf.HeaderLoaded ? elf.header.e_entry : 0;
  WriteSRecord(mot, 0, entry, EndRecordType(entry), nullptr);
}

}  // namespace vetrasc
