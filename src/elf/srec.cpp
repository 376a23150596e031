// Placeholder until the S-record writer lands.
#include "elf/srec.h"

#include "elf/elf_image.h"

namespace vetrasc {
void WriteSRecords(Conversion&, OutputFile&, const std::string&) {}
uint32_t LoadAddress(const ElfImage&, const SectionHeader& section) { return section.sh_addr; }
void WriteSRecord(OutputFile&, uint32_t, uint32_t, int, const uint8_t*) {}
}  // namespace vetrasc
