// libFuzzer target: every location list of one ".debug_loc" (DWARF 2 to 4)
// or ".debug_loclists" (DWARF 5) section, read one after the other into a
// symbol record. Input: two switch bytes (first: bit 0 big-endian, 1 trace,
// 2 DWARF 5, bits 3-4 address size, bits 5-6 the input kind: ELF, "abs",
// "out"; second: the processor), the ".debug_addr" section as a sized piece
// (two length bytes, little-endian, before it), then the list section.
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "symbols/locations.h"
#include "symbols/symbol_record.h"

using namespace vetrasc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBytes input(data, size);
  const uint8_t switches = input.Byte();
  const uint8_t processor = input.Byte();
  const bool version5 = (switches & 4) != 0;
  fuzz::SectionImage image;
  const std::vector<uint16_t> sections =
      image.AddFrom(input, {".debug_addr", version5 ? ".debug_loclists" : ".debug_loc"});
  const uint16_t lists = sections[1];

  fuzz::WalkContext& context = fuzz::WalkContext::Fresh(image, (switches & 1) != 0, (switches & 2) != 0);
  WalkRun& run = context.run;
  run.elf.header.e_machine = fuzz::ProcessorOf(processor);
  run.elf.directory.AddrIndex = sections[0];
  run.elf.directory.AddressSize = fuzz::AddressSizeOf(switches >> 3);
  static const uint32_t kInputKinds[] = {kInputElf, kInputAbs, kInputOut, kInputX};
  run.InputKind = kInputKinds[(switches >> 5) & 3];
  run.elf.directory.DwarfVersion = version5 ? 5 : 2 + (switches >> 7);
  run.units.info.version = run.elf.directory.DwarfVersion;
  run.units.info.bases.addrBase = 0;
  (version5 ? run.elf.directory.LocListsIndex : run.elf.directory.LocIndex) = lists;
  GetDebugLocAll(run, nullptr);

  // Every list from the section start on, as the walk would meet them; a
  // list that reads nothing ends the loop.
  const size_t section_size = image.Range(lists).size();
  SymbolRecord record;
  size_t offset = 0;
  for (int n = 0; offset < section_size; ++n) {
    record.Clear();
    const size_t next = DecodeLocationList(run, nullptr, 0, record, offset, n % kLocationSlots);
    if (next <= offset) break;
    offset = next;
  }
  return 0;
}
