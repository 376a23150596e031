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
  fuzz::WalkInput in(data, size, 1, {".debug_abbrev", ".debug_str", ".debug_info"});
  WalkRun& run = in.run;
  const uint8_t switches = in.switches[0];
  const bool want_text = (switches & 4) != 0;
  run.elf.directory.AbbrevIndex = in.sections[0];
  run.elf.directory.StrIndex = in.sections[1];
  run.elf.directory.InfoIndex = in.sections[2];
  run.elf.directory.AddressSize = fuzz::AddressSizeOf(switches >> 3);
  run.elf.directory.DwarfVersion = 2 + ((switches >> 5) & 3);
  run.units.info.version = run.elf.directory.DwarfVersion;

  if (!LoadAbbrevTable(run, nullptr, 0)) return 0;
  CheckDeclarations(run);

  // The entries one after the other, without their tree: every entry reads
  // at least its code, so the loop ends at the section end.
  const FormContext forms = FormContextOf(run);
  const ImageRange entries = in.image.Range(in.sections[2]);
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
      DecodeForm(forms, spec.Current(), value, cursor, want_text);
      if (cursor.Failed()) return 0;
    }
  }
  return 0;
}
