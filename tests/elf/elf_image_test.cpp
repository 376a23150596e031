// The ELF header, program and section tables and the section directory,
// checked against llvm-readelf on real images, and damaged headers.
#include <gtest/gtest.h>

#include "elf/elf_image.h"
#include "elf_test_helpers.h"
#include "support/elf_builder.h"

namespace vetrasc::testing {
namespace {

// Runs GetSection over images held in memory and compares the filled ElfImage, its section
// directory and the console text with known answers. The ArmDemo tests take their answers from
// readelf text stored beside the images; the others build a small image with ElfBuilder and often
// overwrite single fields with PutField before the run. The two lookup functions turn readelf's
// type names into ELF numbers and give 0xFFFFFFFF for a name they do not list, so a new type in a
// fixture fails the comparison until it is added.
uint32_t TypeNumber(const std::string& readelf_type) {
  static const std::map<std::string, uint32_t> kTypes = {
      {"NULL", 0},   {"PROGBITS", 1},          {"SYMTAB", 2},
      {"STRTAB", 3}, {"NOBITS", 8},            {"ARM_EXIDX", 0x70000001},
      {"ARM_ATTRIBUTES", 0x70000003},
  };
  auto it = kTypes.find(readelf_type);
  return it == kTypes.end() ? 0xFFFFFFFF : it->second;
}

// Kept apart from the section types because the numbers overlap: 1 is LOAD here but PROGBITS
// there.
uint32_t ProgramTypeNumber(const std::string& readelf_type) {
  static const std::map<std::string, uint32_t> kTypes = {
      {"LOAD", 1}, {"PHDR", 6}, {"GNU_STACK", 0x6474E551}, {"EXIDX", 0x70000001}};
  auto it = kTypes.find(readelf_type);
  return it == kTypes.end() ? 0xFFFFFFFF : it->second;
}

// The parameter is a base name from which both file names are formed, so an image and its expected
// text stay a pair. Each call reads the file again, which lets a test patch its own copy.
class ArmDemo : public ::testing::TestWithParam<const char*> {
 protected:
  std::vector<uint8_t> Image() const { return ReadBytes(ArmDemoPath(std::string(GetParam()) + ".elf")); }
  Readelf Tool() const { return ParseReadelf(ReadFile(ArmDemoPath(std::string(GetParam()) + ".readelf"))); }
};

TEST_P(ArmDemo, TablesMatchReadelf) {
  const Readelf tool = Tool();
  // Guards the loops below: if the text failed to parse, they would have nothing to compare and
  // would pass.
  ASSERT_EQ(tool.sections.size(), 18u);
  ElfRun r(Image());
  r.GetSection();
  const ElfImage& elf = r.run.elf;
  EXPECT_EQ(r.console, "");
  ASSERT_TRUE(elf.HeaderLoaded);
  EXPECT_EQ(elf.BigEndian(), tool.big_endian);
  // This field holds the data byte of e_ident as it stands in the file: 1 for little endian, 2 for
  // big endian.
  EXPECT_EQ(elf.ImageByteOrder, tool.big_endian ? 2u : 1u);
  EXPECT_EQ(elf.header.e_entry, tool.entry);
  EXPECT_EQ(elf.header.e_flags, tool.flags);
  EXPECT_EQ(elf.header.e_phoff, tool.phoff);
  EXPECT_EQ(elf.header.e_shoff, tool.shoff);
  EXPECT_EQ(elf.header.e_shstrndx, tool.shstrndx);
  EXPECT_EQ(tool.machine, "ARM");
  EXPECT_EQ(elf.Processor(), uint32_t{kProcessorArm});

  // Both sizes are asserted first because the loop indexes these vectors with numbers taken from
  // the readelf text.
  ASSERT_EQ(elf.sections.size(), tool.sections.size());
  ASSERT_EQ(elf.sectionNames.size(), tool.sections.size());
  for (const ReadelfSection& s : tool.sections) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(elf.sectionNames[s.index], s.name);
    EXPECT_EQ(elf.sections[s.index].sh_type, TypeNumber(s.type));
    EXPECT_EQ(elf.sections[s.index].sh_addr, s.addr);
    EXPECT_EQ(elf.sections[s.index].sh_offset, s.offset);
    EXPECT_EQ(elf.sections[s.index].sh_size, s.size);
  }
  ASSERT_EQ(elf.programs.size(), tool.programs.size());
  // Program headers carry no index in the parsed text, so they are matched by position.
  for (size_t i = 0; i < tool.programs.size(); ++i) {
    const ReadelfProgram& p = tool.programs[i];
    EXPECT_EQ(elf.programs[i].p_type, ProgramTypeNumber(p.type));
    EXPECT_EQ(elf.programs[i].p_offset, p.offset);
    EXPECT_EQ(elf.programs[i].p_vaddr, p.vaddr);
    EXPECT_EQ(elf.programs[i].p_paddr, p.paddr);
    EXPECT_EQ(elf.programs[i].p_filesz, p.filesz);
    EXPECT_EQ(elf.programs[i].p_memsz, p.memsz);
  }
}

TEST_P(ArmDemo, DirectoryLocatesTheSevenSections) {
  const Readelf tool = Tool();
  ElfRun r(Image());
  TempDir dir;
  OutputFile sym;
  ASSERT_TRUE(sym.Create(dir.File("a.SYM")));
  r.GetSection(&sym);
  ASSERT_TRUE(sym.Close());
  const SectionDirectory& d = r.run.elf.directory;
  // A section the image lacks gives 0, which is also what the directory holds for a section it did
  // not find.
  auto index = [&](const char* name) {
    const ReadelfSection* s = tool.Section(name);
    return s ? s->index : 0u;
  };
  EXPECT_EQ(d.InfoIndex, index(".debug_info"));
  EXPECT_EQ(d.AbbrevIndex, index(".debug_abbrev"));
  EXPECT_EQ(d.LineIndex, index(".debug_line"));
  EXPECT_EQ(d.LocIndex, index(".debug_loc"));
  EXPECT_EQ(d.StrIndex, index(".debug_str"));
  EXPECT_EQ(d.SymtabIndex, index(".symtab"));
  EXPECT_EQ(d.StrtabIndex, index(".strtab"));
  // Without this, an image with no .debug_info on either side would satisfy the index check with 0
  // equal to 0.
  EXPECT_NE(d.InfoIndex, 0);
  EXPECT_EQ(d.InfoStart, tool.Section(".debug_info")->offset);
  EXPECT_EQ(d.StrStart, tool.Section(".debug_str")->offset);
  // End positions are exclusive: offset plus size, one past the last byte.
  EXPECT_EQ(d.StrEnd, tool.Section(".debug_str")->offset + tool.Section(".debug_str")->size);
  EXPECT_EQ(d.StrtabStart, tool.Section(".strtab")->offset);
  EXPECT_EQ(d.StrtabEnd, tool.Section(".strtab")->offset + tool.Section(".strtab")->size);

  // The first unit header, as llvm-dwarfdump shows it.
  std::smatch m;
  const std::string units = ReadFile(ArmDemoPath(std::string(GetParam()) + ".units"));
  // The dot does not match a line end, so both numbers come from one line, and the search stops at
  // the first such line.
  ASSERT_TRUE(std::regex_search(units, m, std::regex(R"(version = 0x([0-9a-f]+).*addr_size = 0x([0-9a-f]+))")));
  EXPECT_EQ(d.DwarfVersion, Hex(m[1]));
  EXPECT_EQ(d.AddressSize, Hex(m[2]));
  // Without "-d" the symbol file gets the version line and no trace.
  EXPECT_EQ(ReadFile(dir.File("a.SYM")), "/Dwarf-Version[" + std::to_string(Hex(m[1])) + "]\r\n");

  ImageRange range;
  ASSERT_TRUE(r.run.elf.SectionRange(d.LineIndex, range));
  EXPECT_EQ(range.begin, tool.Section(".debug_line")->offset);
  EXPECT_EQ(range.size(), tool.Section(".debug_line")->size);
  // Three indexes must be refused: the null section, the section count itself (with 18 sections
  // the last valid index is 17), and .bss, which occupies no bytes in the file.
  EXPECT_FALSE(r.run.elf.SectionRange(0, range));
  EXPECT_FALSE(r.run.elf.SectionRange(static_cast<uint16_t>(tool.sections.size()), range));
  EXPECT_FALSE(r.run.elf.SectionRange(static_cast<uint16_t>(tool.Section(".bss")->index), range));
}

TEST_P(ArmDemo, TraceShowsHeaderFieldsAndSectionNames) {
  const Readelf tool = Tool();
  ElfRun r(Image(), /*trace=*/true);
  r.GetSection();
  const std::vector<std::string> lines = Lines(r.console);
  // Stops here if the trace is too short for the fixed positions read below, the highest of which
  // is 18.
  ASSERT_GT(lines.size(), 20u);
  EXPECT_EQ(lines[0], "/<<<<<<<<<< ELF Header >>>>>>>>>>");
  EXPECT_EQ(lines[1], std::string("/e_ident            0x7F 0x45 0x4C 0x46 0x01 ") +
                          (tool.big_endian ? "0x02" : "0x01") +
                          " 0x01 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 ");
  // The raw machine field reads the same in either byte order.
  EXPECT_EQ(lines[3], "/e_machine          0x0028 ");
  EXPECT_EQ(lines[5], FormatText("/e_entry            0x%08X ", tool.entry));
  EXPECT_EQ(lines[7], FormatText("/e_sh0ff            0x%08X ", tool.shoff));
  EXPECT_EQ(lines[8], FormatText("/e_flags            0x%08X ", tool.flags));
  EXPECT_EQ(lines[11], FormatText("/e_phnum            0x%04zX ", tool.programs.size()));
  EXPECT_EQ(lines[13], FormatText("/e_shnum            0x%04zX ", tool.sections.size()));
  EXPECT_EQ(lines[14], FormatText("/e_shstrndx         0x%04X ", tool.shstrndx));
  EXPECT_EQ(lines[15], "/********** Program Header [  0] **********");
  EXPECT_EQ(lines[16], FormatText("/p_type             0x%08X ", ProgramTypeNumber(tool.programs[0].type)));
  EXPECT_EQ(lines[18], FormatText("/p_vaddr            0x%08X ", tool.programs[0].vaddr));

  // Name lines are picked out by their prefix, so the check depends on their order but not on
  // where they stand in the trace.
  std::vector<std::string> names;
  for (const std::string& line : lines)
    if (line.rfind("/Section Name [", 0) == 0) names.push_back(line);
  ASSERT_EQ(names.size(), tool.sections.size());
  for (const ReadelfSection& s : tool.sections)
    EXPECT_EQ(names[s.index], FormatText("/Section Name [%3u]%s", s.index, s.name.c_str()));
  // A program header takes nine lines, a title and eight fields, and a section header eleven. With
  // two program headers the sections start at 15 + 18 = 33, and section 17 starts at 33 + 187 =
  // 220.
  const size_t first_section = 15 + 9 * tool.programs.size();
  EXPECT_EQ(lines[first_section], "/---------- Section Header [  0] ----------");
  const ReadelfSection& last = tool.sections.back();
  const size_t last_header = first_section + 11 * last.index;
  EXPECT_EQ(lines[last_header], FormatText("/---------- Section Header [%3u] ----------", last.index));
  // Fields follow the title in file order, so sh_offset, the fifth field, is five lines below it.
  EXPECT_EQ(lines[last_header + 5], FormatText("/sh_offset          0x%08X ", last.offset));
  EXPECT_EQ(lines[last_header + 6], FormatText("/sh_size            0x%08X ", last.size));
}

// This also covers ArmDemo tests defined further down, because GoogleTest instantiates the whole
// suite wherever its tests are defined.
INSTANTIATE_TEST_SUITE_P(LittleAndBigEndian, ArmDemo, ::testing::Values("demo-le", "demo-be"));

// Processor codes from the file's e_machine and e_flags, first match wins.
TEST(ProcessorCode, Table) {
  // Several rows differ in one input to pin which one decides. Flags 0x00820000 give 48 with
  // machine 42, but machine 173 stays 173. Machine 46 gives 80 with flags 0x05000016 and 42 with
  // 0x05000200. The last row shows an unlisted machine and flags ending at 42.
  struct Case {
    uint32_t machine, flags, code;
  } cases[] = {
      {173, 0x00820000, 173}, {48, 0, 48},           {40, 0, 80},           {40, 0x00800000, 80},
      {42, 0x00800000, 46},   {42, 0x00810000, 47},  {42, 0x00820000, 48},  {42, 0x00830000, 47},
      {42, 0x00840000, 48},   {42, 0x00850000, 48},  {42, 0x00860000, 48},  {42, 0x05000402, 80},
      {42, 0x05000002, 80},   {46, 0x05000016, 80},  {42, 0, 42},           {46, 0x05000200, 42},
      {0, 0x00870000, 42},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProcessorCodeFor(c.machine, c.flags), c.code) << c.machine << " " << std::hex << c.flags;
}

// The real images with e_machine and e_flags patched to stand for the
// other processors.
TEST_P(ArmDemo, PatchedMachineGivesProcessorCode) {
  struct Case {
    uint16_t machine;
    uint32_t flags, code;
  } cases[] = {{173, 0, 173}, {48, 0, 48}, {42, 0x00820000, 48}, {42, 0x00810000, 47}, {42, 0, 42}};
  for (const Case& c : cases) {
    std::vector<uint8_t> image = Image();
    // Byte 5 of e_ident tells the byte order. The patches must be written in that order or the
    // reader would see swapped values.
    const bool big = image[5] == 2;
    // In a 32-bit ELF header e_machine is two bytes at offset 18 and e_flags four bytes at offset
    // 36.
    PutField(image, 18, c.machine, 2, big);
    PutField(image, 36, c.flags, 4, big);
    ElfRun r(image, /*trace=*/true);
    r.GetSection();
    EXPECT_EQ(r.run.elf.Processor(), c.code);
    EXPECT_EQ(r.run.elf.header.e_flags, c.flags);
    // The trace shows the field from the file, not the derived code: machine 42 with flags
    // 0x00820000 prints 0x002A while Processor() gives 48.
    EXPECT_NE(r.console.find(FormatText("/e_machine          0x%04X \n", c.machine)), std::string::npos);
    EXPECT_NE(r.run.elf.directory.InfoIndex, 0);
  }
}

TEST(TraceFields, LayoutAndWidths) {
  const std::vector<uint8_t> bytes = {0x28, 0x00, 0x01, 0x02, 0x03, 0x04, 0xAB};
  ElfRun r(bytes, /*trace=*/true);
  const ElfImage& elf = r.run.elf;
  // These seven bytes are no ELF image and GetSection is not run, so the byte order is set by
  // hand.
  r.run.elf.ImageByteOrder = 1;
  // The last three arguments are offset, count and width in bytes. Here one 2-byte field at offset
  // 0 turns 28 00 into 0x0028.
  TraceFields(elf, r.messages, nullptr, "/e_machine", 0, 1, 2);
  TraceFields(elf, r.messages, nullptr, "/x", 2, 1, 4);
  TraceFields(elf, r.messages, nullptr, "/bytes", 4, 3, 1);
  // Fields past the end of the image are left out.
  TraceFields(elf, r.messages, nullptr, "/short", 4, 2, 2);
  // The same four bytes at offset 2 are traced again: 0x04030201 in little endian becomes
  // 0x01020304.
  r.run.elf.ImageByteOrder = 2;
  TraceFields(elf, r.messages, nullptr, "/x", 2, 1, 4);
  const uint32_t values[] = {0x85, 0x1234};
  // These values come from an array in host order, so the image's byte order, big endian at this
  // point, must not affect them.
  TraceValues(r.messages, nullptr, "/Entry", values, 2, 2);
  // In the "/short" line the first field uses bytes 4 and 5. The second would need bytes 6 and 7,
  // but the image ends after byte 6, so one value is printed.
  EXPECT_EQ(r.console,
            "/e_machine          0x0028 \n"
            "/x                  0x04030201 \n"
            "/bytes              0x03 0x04 0xAB \n"
            "/short              0x0403 \n"
            "/x                  0x01020304 \n"
            "/Entry              0x0085 0x1234 \n");

  // Without "-d" nothing is written.
  ElfRun quiet(bytes);
  TraceFields(quiet.run.elf, quiet.messages, nullptr, "/e_machine", 0, 1, 2);
  EXPECT_EQ(quiet.console, "");
}

TEST(FormatHexBytes, UpperCaseWithoutSeparators) {
  // 0x00 must keep both zeros, and 0x9F and 0xA0 cover the change from digits to letters.
  const uint8_t bytes[] = {0x00, 0x9F, 0xA0, 0xFF};
  EXPECT_EQ(FormatHexBytes(bytes, 4), "009FA0FF");
  EXPECT_EQ(FormatHexBytes(bytes, 0), "");
}

// ---- Images built for the case -------------------------------------------

std::vector<uint8_t> UnitHeader(uint16_t version, uint8_t address_size) {
  // A 32-bit DWARF unit header as used up to version 4, in little endian: length, version,
  // abbreviation offset and address size. The length 7 counts the 2 + 4 + 1 bytes after it. Only
  // the low byte of the version is stored, so it must stay below 256.
  return {7, 0, 0, 0, static_cast<uint8_t>(version), 0, 0, 0, 0, 0, address_size};
}

TEST(SectionDirectory, ExactNamesOnlyAndLaterSectionsOverride) {
  ElfBuilder b(false, 42);
  b.AddSection(".debug_info", UnitHeader(2, 4));
  b.AddSection(".debug_line", {1, 2, 3});
  // This name and .debug_str_offsets begin with a wanted name and come after or before its
  // section, so matching by prefix would pick the wrong index.
  const uint16_t line_str = b.AddSection(".debug_line_str", {4});
  const uint16_t str = b.AddSection(".debug_str", {'a', 0});
  b.AddSection(".debug_str_offsets", {0, 0, 0, 0});
  const uint16_t info2 = b.AddSection(".debug_info", UnitHeader(3, 2));
  // .debug_line was added second, after the null section at 0 and .debug_info at 1.
  const uint16_t line = 2;
  ElfRun r(b.Build());
  TempDir dir;
  OutputFile sym;
  ASSERT_TRUE(sym.Create(dir.File("a.SYM")));
  r.GetSection(&sym);
  ASSERT_TRUE(sym.Close());
  const SectionDirectory& d = r.run.elf.directory;
  EXPECT_EQ(d.LineIndex, line);
  EXPECT_NE(d.LineIndex, line_str);
  EXPECT_EQ(d.StrIndex, str);
  // Both .debug_info sections match; the later one replaces the index, version and address size of
  // the first.
  EXPECT_EQ(d.InfoIndex, info2);
  EXPECT_EQ(d.DwarfVersion, 3u);
  EXPECT_EQ(d.AddressSize, 2u);
  // The version line is written as each .debug_info is met, so the replaced section leaves its
  // line too.
  EXPECT_EQ(ReadFile(dir.File("a.SYM")), "/Dwarf-Version[2]\r\n/Dwarf-Version[3]\r\n");
  EXPECT_EQ(r.console, "");
}

TEST(SectionDirectory, ShortDebugInfoIsReadOnlyInsideItself) {
  ElfBuilder b(true, 42);
  b.AddSection(".debug_info", {0, 0, 0, 7, 0, 4, 0});  // version, no address size
  ElfRun r(b.Build());
  r.GetSection();
  EXPECT_NE(r.run.elf.directory.InfoIndex, 0);
  EXPECT_EQ(r.run.elf.directory.DwarfVersion, 4u);
  // The address size would be at offset 10, past these seven bytes. The 4 therefore cannot come
  // from the section, and bytes that follow it in the file must not be taken for it.
  EXPECT_EQ(r.run.elf.directory.AddressSize, 4u);
}

// A 64-bit image, or one without a byte order, gets the header trace only.
TEST(UnusableImage, HeaderTraceOnly) {
  struct Case {
    uint8_t elf_class, data;
  } cases[] = {{2, 1}, {1, 0}, {0, 2}};
  for (const Case& c : cases) {
    ElfBuilder b(false, 40);
    b.AddSection(".debug_info", UnitHeader(2, 4));
    std::vector<uint8_t> image = b.Build();
    // Bytes 4 and 5 of e_ident are the class and the data encoding. The cases are a 64-bit class,
    // a missing byte order and a missing class.
    image[4] = c.elf_class;
    image[5] = c.data;
    ElfRun r(image, /*trace=*/true);
    r.GetSection();
    EXPECT_FALSE(r.run.elf.HeaderLoaded);
    EXPECT_TRUE(r.run.elf.sections.empty());
    EXPECT_EQ(r.run.elf.directory.InfoIndex, 0);
    const std::vector<std::string> lines = Lines(r.console);
    // The title and fourteen fields, and nothing more: an error message or a table trace would
    // raise the count.
    ASSERT_EQ(lines.size(), 15u) << r.console;
    EXPECT_EQ(lines[14].rfind("/e_shstrndx", 0), 0u);
  }
}

// ---- Damaged headers --------------------------------------------------------

struct Damage {
  const char* name;
  // The builder is passed along because section headers move with the contents, so their offsets
  // have to be asked for. The lambdas capture nothing, which lets them convert to this plain
  // function pointer.
  void (*patch)(std::vector<uint8_t>& image, const ElfBuilder& b);
  const char* message;  // a part of the one message expected
  // The program table is read before the section table, and a bad one ends the run, so false here
  // goes with false in the next two fields.
  bool programs_read;
  bool sections_read;
  bool info_found;
};

// Each entry damages one thing in the image built by the test below. Header offsets 28 and 32 are
// e_phoff and e_shoff, and 50 is e_shstrndx. The wrap-around case matters because four section
// headers take 160 bytes: 0xFFFFFFF0 + 160 in 32 bits is 0x90, which a plain end check could
// accept.
const Damage kDamages[] = {
    {"section table beyond the end",
     [](std::vector<uint8_t>& image, const ElfBuilder&) { PutField(image, 32, uint32_t(image.size() - 60), 4, false); },
     "section header table", true, false, false},
    {"section table offset wraps around",
     [](std::vector<uint8_t>& image, const ElfBuilder&) { PutField(image, 32, 0xFFFFFFF0u, 4, false); },
     "section header table", true, false, false},
    {"program table beyond the end",
     [](std::vector<uint8_t>& image, const ElfBuilder&) { PutField(image, 28, uint32_t(image.size() - 8), 4, false); },
     "program header table", false, false, false},
    {"program entry size too large",
     [](std::vector<uint8_t>& image, const ElfBuilder&) {
       // Two entries of 65535 bytes need 131070 bytes, far more than this small image holds.
       PutField(image, 42, 0xFFFF, 2, false);
       PutField(image, 44, 2, 2, false);
     },
     "program header table", false, false, false},
    {"section offset beyond the end",
     [](std::vector<uint8_t>& image, const ElfBuilder& b) {
       // Within a section header, sh_type is at 4, sh_offset at 16 and sh_size at 20; sh_name
       // comes first.
       PutField(image, b.SectionHeaderOffset(1) + 16, uint32_t(image.size() + 100), 4, false);
     },
     "section 1 \".debug_info\" lies outside the file", true, true, false},
    {"section end wraps around",
     [](std::vector<uint8_t>& image, const ElfBuilder& b) {
       // Adding this size in 32 bits gives the offset minus 16, so an offset of 0x60 would seem to
       // end at 0x50, inside the file.
       PutField(image, b.SectionHeaderOffset(1) + 20, 0xFFFFFFF0u, 4, false);
     },
     "section 1 \".debug_info\" lies outside the file", true, true, false},
    {"debugging section without file contents",
     [](std::vector<uint8_t>& image, const ElfBuilder& b) {
       // Type 8 is NOBITS. Offset and size stay valid, so the type alone has to make the section
       // unusable.
       PutField(image, b.SectionHeaderOffset(1) + 4, 8, 4, false);
     },
     "section 1 \".debug_info\" has no contents in the file", true, true, false},
    {"e_shstrndx out of range",
     [](std::vector<uint8_t>& image, const ElfBuilder&) { PutField(image, 50, 200, 2, false); },
     "e_shstrndx 200 names no section", true, true, false},
    {"e_shstrndx zero",
     [](std::vector<uint8_t>& image, const ElfBuilder&) { PutField(image, 50, 0, 2, false); },
     "no section name table", true, true, false},
    {"name table beyond the end",
     [](std::vector<uint8_t>& image, const ElfBuilder& b) {
       // Four bytes of the table remain in the file. The section headers are still read, but with
       // no names .debug_info cannot be found.
       PutField(image, b.SectionHeaderOffset(b.ShstrtabIndex()) + 16, uint32_t(image.size() - 4), 4, false);
     },
     "the section name table (section 3) lies outside the file", true, true, false},
    {"sh_name beyond the name table",
     [](std::vector<uint8_t>& image, const ElfBuilder& b) {
       // One bad name leaves that section unnamed and so out of the directory, while the others
       // keep their names.
       PutField(image, b.SectionHeaderOffset(1), 0x7FFFFFFF, 4, false);
     },
     "the names of 1 sections (the first is section 1", true, true, false},
};

TEST(DamagedHeader, MessageAndNoReadOutsideTheImage) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    ElfBuilder b(false, 40);
    b.AddSection(".debug_info", UnitHeader(4, 4));
    b.AddSection(".text", std::vector<uint8_t>(8, 0x11), kShtProgbits, kShfAlloc | kShfExecInstr, 0x100);
    // The 2 is the index of .text, whose bytes this segment loads.
    b.AddProgramHeader(ElfProgramSpec{kPtLoad, 2, 0, 0x100, 0x100, 8, 8, 5, 4});
    std::vector<uint8_t> image = b.Build();
    damage.patch(image, b);
    ElfRun r(image, /*trace=*/true);
    r.GetSection();
    // Damage to the tables does not undo the header, which was read before them.
    EXPECT_TRUE(r.run.elf.HeaderLoaded);
    EXPECT_EQ(r.run.elf.programs.size(), damage.programs_read ? 1u : 0u);
    // Four is the null section, .debug_info, .text and .shstrtab; no symbols are added, so there
    // are no symbol tables.
    EXPECT_EQ(r.run.elf.sections.size(), damage.sections_read ? 4u : 0u);
    EXPECT_EQ(r.run.elf.directory.InfoIndex != 0, damage.info_found);
    // One message, on a line of its own among the trace lines.
    size_t messages = 0;
    for (const std::string& line : Lines(r.console))
      if (line.rfind("ELF: ", 0) == 0) {
        ++messages;
        EXPECT_NE(line.find(damage.message), std::string::npos) << line;
      }
    // Exactly one, so a fault is neither silent nor followed by further messages about its
    // consequences.
    EXPECT_EQ(messages, 1u) << r.console;
  }
}

TEST(DamagedHeader, UnterminatedNameIsLeftUnnamed) {
  ElfBuilder b(false, 40);
  b.AddSection(".debug_abbrev", {0});
  b.AddSection(".debug_info", UnitHeader(4, 4));
  std::vector<uint8_t> image = b.Build();
  // ".shstrtab" is the last name of the table: take away its terminator.
  const size_t table_end = b.SectionOffset(b.ShstrtabIndex()) + image[b.SectionHeaderOffset(b.ShstrtabIndex()) + 20];
  // The end was computed from the lowest byte of sh_size, which works for a little-endian image
  // with a name table under 256 bytes. This confirms that the byte about to be changed is the
  // terminator.
  ASSERT_EQ(image[table_end - 1], 0);
  image[table_end - 1] = 'x';
  ElfRun r(image);
  r.GetSection();
  // Names before the damaged one end inside the table and are still read, so .debug_info is found.
  EXPECT_EQ(r.run.elf.sectionNames[1], ".debug_abbrev");
  EXPECT_EQ(r.run.elf.sectionNames[b.ShstrtabIndex()], "");
  EXPECT_NE(r.run.elf.directory.InfoIndex, 0);
  EXPECT_NE(r.console.find("(the first is section 3, sh_name"), std::string::npos) << r.console;
}

TEST(DamagedHeader, TooManyEntriesStopsSilently) {
  ElfBuilder b(false, 40);
  b.AddSection(".debug_info", UnitHeader(4, 4));
  b.AddProgramHeader(ElfProgramSpec{});
  std::vector<uint8_t> image = b.Build();
  std::vector<uint8_t> many_programs = image, many_sections = image;
  // Offset 44 is e_phnum and 48 is e_shnum. A table of 1025 entries would also run past the end of
  // this image, so the count has to be tested before the range, or a message would appear.
  PutField(many_programs, 44, 1025, 2, false);
  PutField(many_sections, 48, 1025, 2, false);

  ElfRun p(many_programs);
  p.GetSection();
  EXPECT_TRUE(p.run.elf.programs.empty());
  EXPECT_TRUE(p.run.elf.sections.empty());
  ElfRun s(many_sections);
  s.GetSection();
  // The program table was complete before the section count was refused, so its entry stays.
  EXPECT_EQ(s.run.elf.programs.size(), 1u);
  EXPECT_TRUE(s.run.elf.sections.empty());
  EXPECT_EQ(p.console + s.console, "");
}

TEST(DamagedHeader, TruncatedImages) {
  ElfBuilder b(true, 42);
  b.AddSection(".debug_info", UnitHeader(4, 4));
  const std::vector<uint8_t> image = b.Build();
  // Every prefix of the image: nothing is read beyond it, and whatever
  // lies beyond is reported rather than read.
  for (size_t size = 4; size < image.size(); ++size) {
    ElfRun r(std::vector<uint8_t>(image.begin(), image.begin() + size), /*trace=*/true);
    r.GetSection();
    EXPECT_EQ(r.run.elf.directory.InfoIndex, 0) << size;
    // A 32-bit ELF header is 52 bytes. Prefixes of 4 and 5 bytes lack the class or byte order in
    // e_ident, so this message is not required of them.
    if (size >= 6 && size < 52) {
      EXPECT_NE(r.console.find("too short to hold an ELF header"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vetrasc::testing
