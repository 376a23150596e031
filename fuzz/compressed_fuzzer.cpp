// libFuzzer target: one compressed debug section expanded. Input: a switch
// byte (bit 0 a ".zdebug_" section rather than SHF_COMPRESSED, bit 1
// big-endian), then the section as it is stored.
#include <cstdint>

#include "base/messages.h"
#include "elf/compressed.h"
#include "fuzz_input.h"

using namespace vetrasc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBytes input(data, size);
  const uint8_t switches = input.Byte();
  const bool zdebug = (switches & 1) != 0;
  fuzz::SectionImage image;
  const uint16_t section = zdebug ? image.Add(".zdebug_info", input.Rest())
                                  : image.Add(".debug_info", input.Rest(), kShfCompressed);
  ElfImage elf;
  image.Finish(elf, (switches & 2) != 0);

  MessageOptions options;
  Messages messages(options, [](std::string_view) {});
  ExpandCompressedSections(elf, messages);

  // An expanded section lies wholly inside the new image and goes by its
  // plain name; one given up is absent.
  ImageRange range;
  if (elf.SectionRange(section, range) && elf.expanded != nullptr) {
    if (elf.data != elf.expanded->data() || range.end > elf.size) __builtin_trap();
    for (size_t i = range.begin; i < range.end; ++i) (void)*(volatile const uint8_t*)(elf.data + i);
  }
  if (elf.sectionNames[section] != ".debug_info") __builtin_trap();
  return 0;
}
