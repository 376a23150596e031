// Placeholder until the symbol table lands.
#include "symbols/symbol_table.h"

namespace vetrasc {
SymbolState::SymbolState() = default;
void ResetSymbolTable(Conversion&, ResetMode) {}
void ClaimSlot(Conversion&, int&) {}
void FinishTypes(Conversion&) {}
bool ShouldEmitEntry(Conversion&) { return false; }
int EmitEntry(Conversion&, OutputFile*) { return 0; }
int ArrayElementCount(const SymbolRecord&) { return 1; }
void PrepareRecordForOutput(Conversion&, SymbolRecord&) {}
int PairRegisters(Conversion&, SymbolRecord&) { return 0; }
int PairSingleRegister(SymbolRecord&) { return 0; }
}  // namespace vetrasc
