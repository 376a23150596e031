// Placeholder until the ELF symbol table lands.
#include "elf/symtab.h"

namespace vetrasc {
void GetDebugSymTabAll(Conversion&, OutputFile*) {}
}  // namespace vetrasc
