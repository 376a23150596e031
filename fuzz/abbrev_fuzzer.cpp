// libFuzzer target: one abbreviation table, and the entries of a unit read
// by it. Input: a switch byte (bit 0 big-endian, 1 trace, 2 value texts,
// bits 3-4 address size, bits 5-6 DWARF version 2 to 5), then the
// ".debug_abbrev" and ".debug_str" sections as sized pieces (two length
// bytes, little-endian, before each), then the entries.
//
// Besides not failing, the decoded declarations must agree with the
// declarations read straight from the section, implicit constants included.
#include <cstdint>
#include <cstdlib>

#include "dwarf/forms.h"
#include "fuzz_input.h"

using namespace vetrasc;

namespace {

// The specifications of every declaration, read through the loaded table
// and from the section bytes, must be the same list.
void CheckDeclarations(const WalkRun& run) {
  for (const AbbrevDeclaration& declaration : run.abbrevs.declarations) {
    SpecReader decoded(run, declaration.specPos);
    DataCursor raw = run.elf.Cursor(declaration.specPos, run.abbrevs.sectionEnd);
    for (;;) {
      uint32_t attribute = 0, form = 0;
      AttributeSpec spec;
      const bool more = decoded.Next(attribute, form);
      if (more != NextAttributeSpec(raw, spec)) std::abort();
      if (!more) break;
      const AttributeSpec& given = decoded.Current();
      if (attribute != spec.attribute || form != spec.form || given.attribute != spec.attribute ||
          given.form != spec.form || given.implicitConst != spec.implicitConst)
        std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBytes input(data, size);
  const uint8_t switches = input.Byte();
  fuzz::SectionImage image;
  const uint16_t abbrev = image.Add(".debug_abbrev", input.Piece());
  const uint16_t str = image.Add(".debug_str", input.Piece());
  const uint16_t info = image.Add(".debug_info", input.Rest());

  fuzz::WalkContext& context = fuzz::WalkContext::Fresh(image, (switches & 1) != 0, (switches & 2) != 0);
  WalkRun& run = context.run;
  const bool want_text = (switches & 4) != 0;
  run.elf.directory.AbbrevIndex = abbrev;
  run.elf.directory.StrIndex = str;
  run.elf.directory.InfoIndex = info;
  run.elf.directory.AddressSize = fuzz::AddressSizeOf(switches >> 3);
  run.elf.directory.DwarfVersion = 2 + ((switches >> 5) & 3);
  run.units.bases.version = run.elf.directory.DwarfVersion;

  if (!LoadAbbrevTable(run, nullptr, 0)) return 0;
  CheckDeclarations(run);

  // The entries one after the other, without their tree: every entry reads
  // at least its code, so the loop ends at the section end.
  const ImageRange entries = image.Range(info);
  DataCursor cursor = run.elf.Cursor(entries);
  AttributeValue value;
  while (!cursor.AtEnd()) {
    const EntryHeader header = ReadEntryHeader(run, cursor);
    if (cursor.Failed()) break;
    if (header.isNull) continue;
    SpecReader spec(run, header.specPos);
    uint32_t attribute = 0, form = 0;
    while (spec.Next(attribute, form)) {
      value.Clear();
      DecodeForm(run, spec.Current(), value, cursor, want_text);
      if (cursor.Failed()) return 0;
    }
  }
  return 0;
}
