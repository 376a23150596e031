// Placeholder until the location decoder lands.
#include "symbols/locations.h"

namespace vetrasc {
void GetDebugLocAll(Conversion&, OutputFile*) {}
void DecodeOperation(Conversion&, std::string*, LocationOperand&, DataCursor&) {}
size_t DecodeLocationList(Conversion&, OutputFile*, uint32_t, SymbolRecord&, size_t offset, int) { return offset; }
}  // namespace vetrasc
