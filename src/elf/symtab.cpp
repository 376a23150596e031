/*
 * Walks the symbol table section entry by entry and appends its data and code symbols to the
 * caller's LabelTable, after whatever that table already holds. GetDebugSymTabAll finds the two
 * section ranges and passes each whole entry to ReadSymbolEntry, which looks the name up through
 * ReadSymbolName. One SymbolWalk carries the shared state, including the count of unreadable
 * names, so that a damaged string table gives one message at the end and not one per symbol.
 */
#include "elf/symtab.h"

#include <algorithm>

#include "base/messages.h"
#include "elf/elf_image.h"

namespace vetrasc {

namespace {

constexpr size_t kSymbolEntrySize = 16;
constexpr size_t kMaxLabelName = 255;

struct SymbolWalk {
  const ElfImage& elf;
  Messages& messages;
  LabelTable& labels;
  OutputFile* sym;
  ImageRange strtab;
  bool have_strtab = false;
  size_t unnamed = 0;  // data and code symbols whose name could not be read
  size_t first_unnamed = 0;
};

// The symbol's name from ".strtab", read only inside that section; false
// when it does not end there.
bool ReadSymbolName(const SymbolWalk& walk, uint32_t st_name, std::string_view& name) {
  if (!walk.have_strtab) return false;
  DataCursor c = walk.elf.Cursor(walk.strtab);
  // An offset beyond the section fails here and leaves the cursor at the end, so CString then
  // returns an empty view and the single Ok() test covers both steps.
  c.Skip(st_name);
  name = c.CString();
  return c.Ok();
}

// One 16-byte entry at `pos`: traced, and kept in the LabelTable when it
// is a data or code symbol with a name.
void ReadSymbolEntry(SymbolWalk& walk, size_t pos, size_t index) {
  const ElfImage& elf = walk.elf;
  Messages& messages = walk.messages;
  if (messages.TraceOn()) {
    TraceFields(elf, messages, walk.sym, "/st_name", pos, 1, 4);
    TraceFields(elf, messages, walk.sym, "/st_value", pos + 4, 1, 4);
    TraceFields(elf, messages, walk.sym, "/st_size", pos + 8, 1, 4);
    TraceFields(elf, messages, walk.sym, "/st_info", pos + 12, 1, 1);
    TraceFields(elf, messages, walk.sym, "/st_other", pos + 13, 1, 1);
    TraceFields(elf, messages, walk.sym, "/st_shndx", pos + 14, 1, 2);
  }
  DataCursor c = elf.Cursor(pos, pos + kSymbolEntrySize);
  const uint32_t st_name = c.U32();
  const uint32_t st_value = c.U32();
  const uint32_t st_size = c.U32();
  const uint8_t st_info = c.U8();

  const char* word;
  uint32_t kind;
  // The low four bits hold the symbol type and the high four the binding, which is ignored: 0x12,
  // a global function, and 0x02, a local one, both give 2 and count as code.
  switch (st_info & 0xF) {
    case 1:
      word = "DATA";
      kind = kLabelData;
      break;
    case 2:
      word = "CODE";
      kind = kLabelCode;
      break;
    default:
      return;
  }

  std::string_view name;
  const bool named = ReadSymbolName(walk, st_name, name);
  if (!named) {
    // A failed CString can still hand back the unterminated text, which must not reach the trace
    // line.
    name = {};
    if (walk.have_strtab && walk.unnamed++ == 0) walk.first_unnamed = index;
  }
  // "__main" becomes "_main". A name of just "_" becomes empty but is still kept, because the test
  // below looks at `named`, not at the text.
  if (!name.empty() && name.front() == '_') name.remove_prefix(1);
  if (messages.TraceOn()) {
    messages.TracePrintf(walk.sym, "# 0x%08X %s 0x%04X %s\n", st_value, word, st_size, std::string(name).c_str());
  }
  if (!named) return;
  LabelTable& labels = walk.labels;
  LabelEntry entry;
  entry.Name = std::string(name.substr(0, kMaxLabelName));
  entry.Kind = kind;
  entry.Size = st_size;
  entry.Value = st_value;
  labels.entries.push_back(std::move(entry));
}

}  // namespace

void GetDebugSymTabAll(const ElfImage& elf, Messages& messages, LabelTable& labels, OutputFile* sym_file) {
  const SectionDirectory& d = elf.directory;
  ImageRange symtab;
  if (!elf.SectionRange(d.SymtabIndex, symtab)) return;
  messages.TracePrintf(sym_file, "/[0x%04X]<<<<<<<<<<<<<<<<<<<< .symtab Section  >>>>>>>>>>>>>>>>>>>>\n",
                       static_cast<unsigned>(symtab.begin));

  SymbolWalk walk{elf, messages, labels, sym_file, {}, false};
  walk.have_strtab = elf.SectionRange(d.StrtabIndex, walk.strtab);
  if (!walk.have_strtab) {
    messages.PutMessage(
        "ELF: the file has \".symtab\" but no \".strtab\"; its symbols have no names and are not kept.\n");
  }

  // The division drops a trailing fragment: 40 bytes give 2 entries, and the 8 left over are
  // reported after the loop.
  const size_t entries = symtab.size() / kSymbolEntrySize;
  // Room for every symbol at once (most are kept), up to a bound that a
  // damaged size cannot push beyond.
  labels.entries.reserve(labels.entries.size() + std::min<size_t>(entries, size_t{1} << 20));
  for (size_t i = 0; i < entries; ++i) ReadSymbolEntry(walk, symtab.begin + i * kSymbolEntrySize, i);
  if (symtab.size() % kSymbolEntrySize != 0) {
    messages.PutMessage(FormatText(
        "ELF: \".symtab\" ends in a partial entry of %zu bytes; it is not read.\n", symtab.size() % kSymbolEntrySize));
  }
  if (walk.unnamed > 0) {
    messages.PutMessage(FormatText(
        "ELF: %zu symbols (the first is symbol %zu) have names that do not end inside \".strtab\"; they are not "
        "kept.\n",
        walk.unnamed, walk.first_unnamed));
  }
}

}  // namespace vetrasc
