// Placeholder until the compile-unit loop lands.
#include "dwarf/units.h"

namespace vetrasc {
void GetDebugInfoAll(Conversion&, OutputFile*) {}
}  // namespace vetrasc
