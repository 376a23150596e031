// Placeholder until the record writer lands.
#include "symbols/records.h"

namespace vetrasc {
int WriteRecord(Conversion&, OutputFile*, SymbolRecord&, int) { return 0; }
void GetDebugMemberAll(Conversion&, OutputFile*) {}
}  // namespace vetrasc
