// The ELF symbol table walk: the LabelTable and the "#" label lines,
// checked against llvm-readelf on real images, and its edge cases.
#include <gtest/gtest.h>

#include "elf/symtab.h"
#include "elf_test_helpers.h"
#include "support/elf_builder.h"

namespace vetrasc::testing {
namespace {

// Each test loads an ELF image into an ElfRun, calls GetSection, and only then runs
// GetDebugSymTabAll, which reads the parsed sections and fills run.labels. Trace lines and
// messages both land in r.console, so the traced tests clear it after GetSection to leave only
// what the symbol walk wrote. This fixture's parameter is the base name of a stored image: the
// ".elf" is converted and the ".readelf" beside it supplies the expected symbols. The other tests
// build their images with ElfBuilder, and some patch the built bytes to reach damaged layouts.
class ArmDemoSymbols : public ::testing::TestWithParam<const char*> {};

TEST_P(ArmDemoSymbols, LabelTableHoldsTheDataAndCodeSymbols) {
  const Readelf tool = ParseReadelf(ReadFile(ArmDemoPath(std::string(GetParam()) + ".readelf")));
  ElfRun r(ReadBytes(ArmDemoPath(std::string(GetParam()) + ".elf")), /*trace=*/true);
  r.GetSection();
  r.console.clear();
  GetDebugSymTabAll(r.run.elf, r.messages, r.run.labels, nullptr);

  std::vector<std::string> label_lines;
  std::vector<LabelEntry> expected;
  for (const ReadelfSymbol& s : tool.symbols) {
    // Only data objects and functions become labels; the other symbols still count below, where
    // the trace lists them.
    if (s.type != "OBJECT" && s.type != "FUNC") continue;
    LabelEntry e;
    // An empty name passes through unchanged, since index 0 of an empty std::string is the null
    // terminator.
    e.Name = s.name[0] == '_' ? s.name.substr(1) : s.name;
    e.Kind = s.type == "OBJECT" ? kLabelData : kLabelCode;
    e.Size = s.size;
    e.Value = s.value;
    expected.push_back(e);
    // The size is padded to at least four hex digits, not cut to four: 0x40 prints as 0x0040,
    // 0x12345 in full.
    label_lines.push_back(FormatText("# 0x%08X %s 0x%04X %s", s.value, s.type == "OBJECT" ? "DATA" : "CODE", s.size,
                                     e.Name.c_str()));
  }
  // Guards against a readelf text that parsed to nothing, which would let an empty table pass the
  // comparison.
  ASSERT_EQ(expected.size(), 8u);
  const std::vector<LabelEntry>& got = r.run.labels.entries;
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Name, expected[i].Name);
    EXPECT_EQ(got[i].Kind, expected[i].Kind);
    EXPECT_EQ(got[i].Size, expected[i].Size);
    EXPECT_EQ(got[i].Value, expected[i].Value);
  }
  // Only one underscore is taken away.
  bool leading = false, doubled = false;
  // The loop above strips names by the same rule on both sides, so these two literal names make
  // sure the image really holds both underscore cases.
  for (const LabelEntry& e : got) {
    leading |= e.Name == "leading_underscore";
    doubled |= e.Name == "_double_underscore";
  }
  EXPECT_TRUE(leading && doubled);

  const std::vector<std::string> lines = Lines(r.console);
  const ReadelfSection* symtab = tool.Section(".symtab");
  ASSERT_NE(symtab, nullptr);
  EXPECT_EQ(lines[0], FormatText("/[0x%04X]<<<<<<<<<<<<<<<<<<<< .symtab Section  >>>>>>>>>>>>>>>>>>>>", symtab->offset));
  std::vector<std::string> hash_lines;
  size_t st_name_lines = 0;
  for (const std::string& line : lines) {
    if (line[0] == '#') hash_lines.push_back(line);
    if (line.rfind("/st_name ", 0) == 0) ++st_name_lines;
  }
  EXPECT_EQ(hash_lines, label_lines);
  EXPECT_EQ(st_name_lines, tool.symbols.size());  // the null symbol included
  // One heading, six field lines for each symbol and one "#" line for each label: 20 symbols with
  // 8 labels would give 1 + 120 + 8 = 129 lines.
  EXPECT_EQ(lines.size(), 1 + 6 * tool.symbols.size() + label_lines.size());
  // Each entry's six fields; the null symbol's are all zero.
  EXPECT_EQ(lines[1], "/st_name            0x00000000 ");
  EXPECT_EQ(lines[4], "/st_info            0x00 ");
  EXPECT_EQ(lines[6], "/st_shndx           0x0000 ");
}

INSTANTIATE_TEST_SUITE_P(LittleAndBigEndian, ArmDemoSymbols, ::testing::Values("demo-le", "demo-be"));

TEST(Symtab, KindsNamesAndSizes) {
  ElfBuilder b(true, 42);
  b.AddSection(".text", std::vector<uint8_t>(4), kShtProgbits, kShfAlloc | kShfExecInstr, 0x1000);
  const std::string long_name(300, 'n');
  b.AddSymbol("__x", 0x1234, 0x12345, SymbolInfo(kStbLocal, kSttObject));
  b.AddSymbol("main", 0x1000, 0x40, SymbolInfo(kStbGlobal, kSttFunc));
  // Types 3 and 4 are the ELF section and file symbols; neither may become a label, though both
  // have names.
  b.AddSymbol("section", 0x1000, 0, SymbolInfo(kStbLocal, 3));
  b.AddSymbol("file.c", 0, 0, SymbolInfo(kStbLocal, 4));
  // Selection goes by type alone: this function is kept although its value, size and section index
  // are all zero.
  b.AddSymbol("undefined", 0, 0, SymbolInfo(1, kSttFunc), 0);
  // After the underscore is removed 300 characters remain. The table keeps the first 255, while
  // the "#" line prints all 300.
  b.AddSymbol("_" + long_name, 0x20, 1, SymbolInfo(2, kSttObject));
  ElfRun r(b.Build(), /*trace=*/true);
  r.GetSection();
  r.console.clear();
  GetDebugSymTabAll(r.run.elf, r.messages, r.run.labels, nullptr);

  const std::vector<LabelEntry>& labels = r.run.labels.entries;
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels[0].Name, "_x");
  EXPECT_EQ(labels[0].Kind, uint32_t{kLabelData});
  EXPECT_EQ(labels[0].Size, 0x12345u);
  EXPECT_EQ(labels[1].Name, "main");
  EXPECT_EQ(labels[1].Kind, uint32_t{kLabelCode});
  EXPECT_EQ(labels[2].Name, "undefined");
  EXPECT_EQ(labels[3].Name, std::string(255, 'n'));

  std::vector<std::string> hash_lines;
  for (const std::string& line : Lines(r.console))
    if (line[0] == '#') hash_lines.push_back(line);
  const std::vector<std::string> expected = {
      "# 0x00001234 DATA 0x12345 _x",
      "# 0x00001000 CODE 0x0040 main",
      "# 0x00000000 CODE 0x0000 undefined",
      "# 0x00000020 DATA 0x0001 " + long_name,
  };
  EXPECT_EQ(hash_lines, expected);
  // Shortening the long name in the table is not reported as a message.
  EXPECT_EQ(r.console.find("ELF:"), std::string::npos);
}

TEST(Symtab, WithoutTraceTheTableIsFilledAndNothingWritten) {
  ElfBuilder b(false, 40);
  b.AddSymbol("main", 0x1000, 0x40, SymbolInfo(kStbGlobal, kSttFunc));
  ElfRun r(b.Build());
  r.GetSection();
  TempDir dir;
  OutputFile sym;
  ASSERT_TRUE(sym.Create(dir.File("a.SYM")));
  GetDebugSymTabAll(r.run.elf, r.messages, r.run.labels, &sym);
  // Closed before it is read back, so buffered output would show up in the file.
  ASSERT_TRUE(sym.Close());
  EXPECT_EQ(ReadFile(dir.File("a.SYM")), "");
  EXPECT_EQ(r.console, "");
  ASSERT_EQ(r.run.labels.entries.size(), 1u);
  EXPECT_EQ(r.run.labels.entries[0].Name, "main");
}

// More symbols than a fixed table of 10,000 would hold: every one is kept,
// in symbol-table order.
TEST(Symtab, EverySymbolIsKeptPastTenThousand) {
  ElfBuilder b(false, 40);
  for (uint32_t i = 0; i < 10005; ++i)
    b.AddSymbol("s" + std::to_string(i), i, 4, SymbolInfo(kStbGlobal, kSttObject));
  ElfRun r(b.Build());
  r.GetSection();
  GetDebugSymTabAll(r.run.elf, r.messages, r.run.labels, nullptr);
  ASSERT_EQ(r.run.labels.entries.size(), 10005u);
  // The null symbol is not kept, so entry i is the i-th symbol added. Index 9999 is the last
  // within 10,000, and the checks below look past it.
  EXPECT_EQ(r.run.labels.entries[9999].Name, "s9999");
  EXPECT_EQ(r.run.labels.entries.back().Name, "s10004");
  EXPECT_EQ(r.run.labels.entries.back().Value, 10004u);
  EXPECT_EQ(r.console, "");
}

// ".symtab" without ".strtab": no names, nothing kept, one message.
TEST(Symtab, WithoutStrtab) {
  ElfBuilder b(false, 40);
  b.AddSymbol("main", 0x1000, 0x40, SymbolInfo(kStbGlobal, kSttFunc));
  b.AddSymbol("data", 0x2000, 4, SymbolInfo(kStbGlobal, kSttObject));
  std::vector<uint8_t> image = b.Build();
  // Rename ".strtab" to ".strtaX".
  const size_t name = b.SectionOffset(b.ShstrtabIndex()) + image[b.SectionHeaderOffset(b.StrtabIndex())];
  // The name offset was taken from a single byte, the low one in this little-endian image. This
  // stops the test if the offset does not fit in it and the patch would hit other bytes.
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(&image[name])), ".strtab");
  // Index 6 is the final "b"; the length stays the same, so no other section name moves.
  image[name + 6] = 'X';
  ElfRun r(image, /*trace=*/true);
  r.GetSection();
  r.console.clear();
  GetDebugSymTabAll(r.run.elf, r.messages, r.run.labels, nullptr);
  EXPECT_TRUE(r.run.labels.entries.empty());
  size_t messages = 0;
  std::vector<std::string> hash_lines;
  for (const std::string& line : Lines(r.console)) {
    if (line.rfind("ELF:", 0) == 0) ++messages;
    if (line[0] == '#') hash_lines.push_back(line);
  }
  // Two labels lack names, yet the missing section is reported once, not once per symbol.
  EXPECT_EQ(messages, 1u);
  EXPECT_NE(r.console.find("no \".strtab\""), std::string::npos);
  // The trace still lists both symbols, with an empty name after the trailing space.
  EXPECT_EQ(hash_lines, (std::vector<std::string>{"# 0x00001000 CODE 0x0040 ", "# 0x00002000 DATA 0x0004 "}));
}

TEST(Symtab, NamesAreReadOnlyInsideStrtab) {
  ElfBuilder b(false, 40);
  b.AddSymbol("kept", 0x1000, 0x40, SymbolInfo(kStbGlobal, kSttFunc));
  b.AddSymbol("lost", 0x2000, 4, SymbolInfo(kStbGlobal, kSttObject));
  b.AddSymbol("last", 0x3000, 4, SymbolInfo(kStbGlobal, kSttObject));
  std::vector<uint8_t> image = b.Build();
  // Symbol 2 names an offset beyond ".strtab"; the last name loses its
  // terminator (".strtab" ends with it).
  PutField(image, b.SectionOffset(b.SymtabIndex()) + 2 * 16, 0xFFFFFF00u, 4, false);
  // Offset 20 in an ELF32 section header is sh_size. Only its low byte is read, so ".strtab" must
  // stay under 256 bytes; the next check confirms that the byte found is a terminator.
  const size_t strtab_end = b.SectionOffset(b.StrtabIndex()) + image[b.SectionHeaderOffset(b.StrtabIndex()) + 20];
  ASSERT_EQ(image[strtab_end - 1], 0);
  image[strtab_end - 1] = 'x';
  ElfRun r(image);
  r.GetSection();
  GetDebugSymTabAll(r.run.elf, r.messages, r.run.labels, nullptr);
  ASSERT_EQ(r.run.labels.entries.size(), 1u);
  EXPECT_EQ(r.run.labels.entries[0].Name, "kept");
  // Both bad names share one message, and symbols are numbered from the null symbol as 0, so
  // "lost" is symbol 2. The message appears even without trace.
  EXPECT_EQ(r.console,
            "ELF: 2 symbols (the first is symbol 2) have names that do not end inside \".strtab\"; they are not "
            "kept.\n");
}

TEST(Symtab, PartialLastEntryIsNotRead) {
  ElfBuilder b(false, 40);
  // Offset 0 holds the empty name and offset 1 holds "a".
  b.AddSection(".strtab", {0, 'a', 0}, kShtStrtab);
  // The null entry, one whole entry and 7 stray bytes: 39 bytes, of which 39 / 16 = 2 entries are
  // complete.
  std::vector<uint8_t> entries(16 + 16 + 7, 0);
  entries[16] = 1;                 // st_name "a"
  entries[16 + 12] = kSttObject;   // st_info
  // Nonzero filler keeps the tail from passing for another null entry.
  for (size_t i = 32; i < entries.size(); ++i) entries[i] = 0xEE;
  ElfSectionSpec symtab;
  symtab.name = ".symtab";
  symtab.type = kShtSymtab;
  symtab.bytes = entries;
  b.AddSection(symtab);
  ElfRun r(b.Build());
  r.GetSection();
  GetDebugSymTabAll(r.run.elf, r.messages, r.run.labels, nullptr);
  ASSERT_EQ(r.run.labels.entries.size(), 1u);
  EXPECT_EQ(r.run.labels.entries[0].Name, "a");
  EXPECT_NE(r.console.find("partial entry of 7 bytes"), std::string::npos);
}

// Unlike a missing ".strtab", a missing ".symtab" gives no message, and even with trace on the
// section heading is not written.
TEST(Symtab, AbsentSymtabDoesNothing) {
  ElfBuilder b(false, 40);
  b.AddSection(".text", {1, 2});
  ElfRun r(b.Build(), /*trace=*/true);
  r.GetSection();
  r.console.clear();
  GetDebugSymTabAll(r.run.elf, r.messages, r.run.labels, nullptr);
  EXPECT_TRUE(r.run.labels.entries.empty());
  EXPECT_EQ(r.console, "");
}

}  // namespace
}  // namespace vetrasc::testing
