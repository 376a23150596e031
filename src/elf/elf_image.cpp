// Placeholder until the ELF reader lands.
#include "elf/elf_image.h"

#include "driver/messages.h"

namespace vetrasc {

bool ElfImage::SectionRange(uint16_t, ImageRange&) const { return false; }
uint32_t ProcessorCodeFor(uint32_t, uint32_t) { return kProcessorSuperH; }
void GetSection(ElfImage&, Messages&, OutputFile*) {}
void TraceFields(const ElfImage&, Messages&, OutputFile*, const char*, size_t, int, int) {}
void TraceValues(Messages&, OutputFile*, const char*, const uint32_t*, int, int) {}
std::string FormatHexBytes(const uint8_t*, size_t) { return {}; }
void WriteDwarfVersion(OutputFile* file, uint32_t version) {
  if (file) file->Write(FormatText("/Dwarf-Version[%d]\n", static_cast<int>(version)));
}

}  // namespace vetrasc
