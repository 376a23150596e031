// Twin images (tests/fixtures/twins, see build.sh there): the same programs
// built with DWARF 4 and with DWARF 5, with and without type units, with
// and without compressed debug sections, by arm-none-eabi-gcc and by clang.
// Every twin converts to the same SYM, MEB and LIN files as its DWARF 4
// base, the line that names the DWARF version aside; each base's records
// agree with what llvm-dwarfdump says about it, so the twins are not only
// equal but right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "dump_facts.h"
#include "elf/compressed.h"
#include "walk_fixture.h"

namespace vetrasc {
namespace {

using namespace testing;

std::string Twin(const std::string& name) { return FixturePath("twins/" + name + ".elf"); }

Converted ConvertTwin(const std::string& name) { return Convert(ReadBytes(Twin(name))); }

struct TwinPair {
  const char* base;
  const char* twin;
};

class TwinTest : public ::testing::TestWithParam<TwinPair> {};

TEST_P(TwinTest, ConvertsToTheFilesOfItsDwarf4Base) {
  const Converted base = ConvertTwin(GetParam().base);
  const Converted twin = ConvertTwin(GetParam().twin);
  ASSERT_EQ(base.status, 0) << base.console;
  ASSERT_EQ(twin.status, 0) << twin.console;
  ASSERT_NE(base.sym.find("\n: index"), std::string::npos) << "the base has no record";
  EXPECT_EQ(Comparable(twin.sym), Comparable(base.sym));
  EXPECT_EQ(Comparable(twin.meb), Comparable(base.meb));
  EXPECT_EQ(Comparable(twin.lin), Comparable(base.lin));
  // Nothing of the twin was skipped or found damaged.
  for (const char* word : {"unit skipped", "not supported", "treated as absent", "cannot be read"})
    EXPECT_EQ(twin.console.find(word), std::string::npos) << word << "\n" << twin.console;
}

const TwinPair kPairs[] = {
    {"gcc-d4", "gcc-d5"},
    {"gcc-d4", "gcc-d4-types"},
    {"gcc-d4", "gcc-d5-types"},
    {"gcc-d4", "gcc-d4-gz"},
    {"gcc-d4", "gcc-d5-gz"},
    {"gcc-d4", "gcc-d5-types-zlib"},
    {"gcc-d4", "gcc-d4-zdebug"},
    {"gcc-d4", "gcc-d5-gaslines"},
    {"gcc-d4", "gcc-plain-g"},
    {"gcc-be-d4", "gcc-be-d5"},
    {"gcc-libc-d4", "gcc-libc-d5"},
    {"gcc-libc-d4", "gcc-libc-d4-types"},
    {"gcc-libc-d4", "gcc-libc-d5-types"},
    {"gcc-libc-d4", "gcc-libc-d4-gz"},
    {"gcc-libc-d4", "gcc-libc-d5-gz"},
    {"gcc-libc-d4", "gcc-libc-d5-types-zlib"},
    {"gcc-libc-d4", "gcc-libc-d5-gaslines"},
    {"clang-d4", "clang-d5"},
    {"clang-d4", "clang-d4-types"},
    {"clang-d4", "clang-d5-types"},
    {"clang-d4", "clang-d4-gz"},
    {"clang-d4", "clang-d5-gz"},
    {"clang-d4", "clang-d5-types-zlib"},
};

INSTANTIATE_TEST_SUITE_P(Twins, TwinTest, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<TwinPair>& info) {
                           std::string name = info.param.twin;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// zstd-compressed sections: read where the program was built with libzstd,
// else skipped with a message that says so.
TEST(TwinTest, ZstdSectionsAreReadOrSkippedWithAMessage) {
  const Converted base = ConvertTwin("gcc-d4");
  const Converted twin = ConvertTwin("gcc-d5-zstd");
  if (ZstdAvailable()) {
    ASSERT_EQ(twin.status, 0) << twin.console;
    EXPECT_EQ(Comparable(twin.sym), Comparable(base.sym));
    EXPECT_EQ(Comparable(twin.meb), Comparable(base.meb));
    EXPECT_EQ(Comparable(twin.lin), Comparable(base.lin));
  } else {
    EXPECT_NE(twin.console.find("compressed with zstd, which this build of the program cannot read"),
              std::string::npos)
        << twin.console;
  }
}

// Units whose code all comes from files they include (tests/fixtures/lines/
// file0): their DWARF 5 tables list the unit's own file as file 0 although
// no row lies in it, their DWARF 4 tables do not list it at all. The line
// file is the same for both, with and without the include brackets of
// "-f", and names none of those unused files: they get no bracket of their
// own, empty or with the included file's rows.
TEST(TwinTest, UnusedFileZeroGivesTheLineFileOfDwarf4) {
  const std::string dir = FixturePath("lines/file0/");
  // From llvm-dwarfdump: the names of the files 0 of units with rows, none
  // of which lies in file 0.
  std::vector<std::string> unused;
  {
    std::istringstream dump(ReadFile(dir + "file0-d5.lines"));
    std::string line, file0;
    bool rows = false, used = false;
    auto unit_done = [&]() {
      if (!file0.empty() && rows && !used) unused.push_back(file0);
      file0.clear();
      rows = used = false;
    };
    bool in_file0 = false;
    while (std::getline(dump, line)) {
      unsigned long long address = 0;
      unsigned number = 0, column = 0, file = 0;
      if (line.rfind("debug_line[", 0) == 0) {
        unit_done();
      } else if (line.rfind("file_names[", 0) == 0) {
        in_file0 = line.find("[  0]") != std::string::npos;
      } else if (in_file0 && line.find("name: \"") != std::string::npos) {
        file0 = line.substr(line.find('"') + 1);
        file0.pop_back();
        in_file0 = false;
      } else if (std::sscanf(line.c_str(), "0x%llx %u %u %u", &address, &number, &column, &file) == 4) {
        rows = true;
        used |= file == 0;
      }
    }
    unit_done();
  }
  ASSERT_EQ(unused, (std::vector<std::string>{"header.c", "unity.c"}));

  for (const std::vector<std::string>& switches : {std::vector<std::string>{}, std::vector<std::string>{"-f"}}) {
    SCOPED_TRACE(switches.empty() ? "no switches" : switches[0]);
    const Converted base = Convert(ReadBytes(dir + "file0-d4.elf"), switches);
    const Converted twin = Convert(ReadBytes(dir + "file0-d5.elf"), switches);
    ASSERT_EQ(base.status, 0) << base.console;
    ASSERT_EQ(twin.status, 0) << twin.console;
    EXPECT_EQ(Comparable(twin.lin), Comparable(base.lin));
    for (const std::string& name : unused) EXPECT_EQ(twin.lin.find("  " + name), std::string::npos) << name;
    // The included half.c takes the rows of unity.c; data.c, without code,
    // keeps the bracket that its DWARF 4 table gives it.
    for (const char* name : {"+****  half.c", "+****  data.c"})
      EXPECT_NE(twin.lin.find(name), std::string::npos) << name << "\n" << twin.lin;
  }
}

// The DWARF 4 bases against llvm-dwarfdump.
class TwinBaseTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TwinBaseTest, RecordsMatchTheDwarfDump) {
  const std::string image = std::string("twins/") + GetParam();
  Converted c = Convert(ReadBytes(FixturePath(image) + ".elf"));
  ASSERT_EQ(c.status, 0) << c.console;
  EXPECT_EQ(c.Count(".debug_info offset"), 0u) << c.console;
  dump_facts::ExpectRecordsMatchFacts(c, image, 1);
}

INSTANTIATE_TEST_SUITE_P(Twins, TwinBaseTest, ::testing::Values("gcc-d4", "clang-d4", "gcc-libc-d4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The type units of the twins are really used: the DWARF 4 image with
// .debug_types gives the structure members through DW_AT_signature and
// DW_FORM_ref_sig8 only.
TEST(TwinTest, TypeUnitImagesHoldTheirStructuresInTypeUnits) {
  Converted c = Convert(ReadBytes(Twin("gcc-d4-types")), {"-d"});
  ASSERT_EQ(c.status, 0) << c.console;
  EXPECT_NE(c.sym.find("/>>type unit["), std::string::npos);
  // The global "cursor" (struct point) and its members come from the type
  // unit: its record is a structure of 8 bytes.
  bool found = false;
  for (const Record& r : c.Named("cursor"))
    if (r["ident"] == "VARIABLE") {
      found = true;
      EXPECT_NE(r["kind"].find("STRUCT"), std::string::npos) << r["kind"];
      EXPECT_EQ(r["struct_len"], "8");
    }
  EXPECT_TRUE(found);
}

// The trace names what DWARF 5 adds: the unit type, the new forms, and the
// entry formats of the line tables.
TEST(TwinTest, TraceNamesTheStructuresOfDwarf5) {
  TempDir dir;
  WriteBytes(dir.File("in.elf"), ReadBytes(Twin("clang-d5")));
  RunResult result = RunInProcess({dir.File("in.elf"), "-d", "-p", "-o", dir.File("out")});
  ASSERT_EQ(result.status, 0) << result.console;
  const std::string sym = ReadFile(dir.File("out.SYM"));
  for (const char* text : {"/unit_type[DW_UT_compile]", "DW_FORM_strx1(0x25)", "DW_FORM_addrx(0x1B)",
                           "DW_AT_str_offsets_base(0x72)", "DW_OP_addrx(0xA1)"})
    EXPECT_NE(sym.find(text), std::string::npos) << text;
  const std::string lxx = ReadFile(dir.File("out.LXX"));
  EXPECT_NE(lxx.find("/file_name_entry_format { DW_LNCT_path(0x01) DW_FORM_line_strp(0x1F)"), std::string::npos);
  EXPECT_NE(lxx.find("/directory_entry_format { DW_LNCT_path(0x01) DW_FORM_line_strp(0x1F)"), std::string::npos);
}

}  // namespace
}  // namespace vetrasc
