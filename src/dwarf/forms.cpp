// Placeholder until the DWARF form readers land.
#include "dwarf/forms.h"

namespace vetrasc {
size_t AbbrevTable::Find(uint32_t) const { return 0; }
bool LoadAbbrevTable(Conversion&, OutputFile*, uint32_t) { return false; }
EntryHeader ReadEntryHeader(Conversion&, DataCursor&) { return {}; }
void DecodeForm(Conversion&, uint32_t&, AttributeValue&, DataCursor&, bool) {}
const char* BaseName(const char* text) { return text; }
}  // namespace vetrasc
