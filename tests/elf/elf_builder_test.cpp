// The test ELF writer, read back by llvm-readelf.
#include <gtest/gtest.h>

#include "elf_test_helpers.h"
#include "support/elf_builder.h"

namespace vetrasc::testing {
namespace {

// Builds the same small image in both byte orders, saves it, and compares what llvm-readelf prints
// with the values given to the builder. The builder itself supplies the expected indexes and
// offsets, so b must outlive Build() and stay unchanged until the checks are done.
TEST(ElfBuilder, ReadelfReadsWhatWasBuilt) {
  if (!HaveTool("llvm-readelf")) GTEST_SKIP() << "llvm-readelf is not installed";
  for (bool big_endian : {false, true}) {
    ElfBuilder b(big_endian, 40, 0x05000200, 0x101);
    const uint16_t text = b.AddSection(".text", {1, 2, 3, 4, 5, 6}, kShtProgbits, kShfAlloc | kShfExecInstr, 0x100);
    b.AddSection(".bss", std::vector<uint8_t>(16), kShtNobits, kShfAlloc | kShfWrite, 0x2000);
    b.AddSection(".debug_info", {9, 9});
    b.AddSymbol("_main", 0x101, 6, SymbolInfo(kStbGlobal, kSttFunc), text);
    // The literal 2 is .bss: index 0 is the null section and .text took 1.
    b.AddSymbol("data", 0x2000, 4, SymbolInfo(kStbLocal, kSttObject), 2);
    // The load address differs from the run address, so swapping the two would show in the paddr
    // check.
    b.AddProgramHeader({kPtLoad, text, 0, 0x100, 0x8100, 6, 6, 5, 4});
    TempDir dir;
    WriteBytes(dir.File("b.elf"), b.Build());
    const std::string command = "llvm-readelf --file-header --sections --segments --symbols --wide '" +
                                dir.File("b.elf") + "' > '" + dir.File("b.txt") + "' 2>&1";
    // Error output goes into the same file, so the search for "warning" below sees complaints as
    // well as the tables.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string output = ReadFile(dir.File("b.txt"));
    const Readelf r = ParseReadelf(output);
    EXPECT_EQ(output.find("warning"), std::string::npos) << output;
    EXPECT_EQ(r.big_endian, big_endian);
    EXPECT_EQ(r.machine, "ARM");
    EXPECT_EQ(r.entry, 0x101u);
    EXPECT_EQ(r.flags, 0x05000200u);
    // Seven is the null section, the three added here, and .symtab, .strtab and .shstrtab.
    ASSERT_EQ(r.sections.size(), 7u);
    EXPECT_EQ(r.sections[1].name, ".text");
    EXPECT_EQ(r.sections[1].offset, b.SectionOffset(text));
    EXPECT_EQ(r.sections[1].size, 6u);
    EXPECT_EQ(r.sections[2].type, "NOBITS");
    EXPECT_EQ(r.sections[2].size, 16u);
    EXPECT_EQ(r.sections[b.SymtabIndex()].name, ".symtab");
    EXPECT_EQ(r.sections[b.StrtabIndex()].name, ".strtab");
    EXPECT_EQ(r.sections[b.ShstrtabIndex()].name, ".shstrtab");
    EXPECT_EQ(r.shstrndx, b.ShstrtabIndex());
    ASSERT_EQ(r.programs.size(), 1u);
    EXPECT_EQ(r.programs[0].offset, b.SectionOffset(text));
    EXPECT_EQ(r.programs[0].paddr, 0x8100u);
    // Entry 0 is the null symbol, so the two added symbols start at 1.
    ASSERT_EQ(r.symbols.size(), 3u);
    EXPECT_EQ(r.symbols[1].name, "_main");
    EXPECT_EQ(r.symbols[1].type, "FUNC");
    EXPECT_EQ(r.symbols[1].bind, "GLOBAL");
    EXPECT_EQ(r.symbols[2].name, "data");
    EXPECT_EQ(r.symbols[2].value, 0x2000u);
  }
}

}  // namespace
}  // namespace vetrasc::testing
