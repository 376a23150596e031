// Placeholder until the line-number decoder lands.
#include "lines/line_program.h"

namespace vetrasc {
void GetDebugLineAll(Conversion&, OutputFile*) {}
}  // namespace vetrasc
