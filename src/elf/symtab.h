// The ELF symbol table: data and code symbols kept by name for the symbols
// whose debugging information carries no address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vetrasc {

struct ElfImage;
class Messages;
class OutputFile;

enum LabelKind : uint32_t { kLabelData = 2, kLabelCode = 8 };

struct LabelEntry {
  std::string Name;  // one leading '_' removed, at most 255 characters
  uint32_t Kind = 0;
  uint32_t Size = 0;
  uint32_t Value = 0;
};

// Every data and code symbol of ".symtab", in symbol-table order: the table
// grows with the input (a large image has tens of thousands).
struct LabelTable {
  std::vector<LabelEntry> entries;
  void Clear() { entries.clear(); }
};

// The third conversion step: walks ".symtab" into the LabelTable, tracing
// each entry and each label with "-d".
void GetDebugSymTabAll(const ElfImage& elf, Messages& messages, LabelTable& labels, OutputFile* sym_file);

}  // namespace vetrasc
