// The S-record image: exact lines for the record rules, and the records of
// real images compared with objcopy's of the same files.
#include <gtest/gtest.h>

#include <algorithm>

#include "elf/srec.h"
#include "elf_test_helpers.h"
#include "support/elf_builder.h"

namespace vetrasc::testing {
namespace {

// Writes the S-records of `r` as "ab.mot" (or `name`) and gives the lines.
std::vector<std::string> WriteMot(ElfRun& r, const std::string& name = "ab.mot") {
  TempDir dir;
  OutputFile mot;
  EXPECT_TRUE(mot.Create(dir.File("out.mot")));
  WriteSRecords(r.run.elf, r.messages, mot, name);
  EXPECT_TRUE(mot.Close());
  const std::string text = ReadFile(dir.File("out.mot"));
  // Every line ends with a carriage return and a line feed.
  size_t line_feeds = 0, pairs = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      ++line_feeds;
      if (i > 0 && text[i - 1] == '\r') ++pairs;
    }
  EXPECT_EQ(line_feeds, pairs);
  return Lines(text);
}

std::vector<uint8_t> Counting(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

struct SectionCase {
  const char* name;
  uint32_t type, flags, addr;
  std::vector<uint8_t> bytes;
};

struct SRecordCase {
  const char* what;
  std::vector<SectionCase> sections;
  uint32_t entry;
  std::vector<std::string> lines;  // after the header record
};

// Expected lines: the worked examples of the record format, and lines
// objcopy -O srec --srec-len=16 writes for the same bytes where it chooses
// the same record type.
const SRecordCase kCases[] = {
    {"20 bytes at 0x1000: records of 16 and 4 bytes",
     {{".text", kShtProgbits, kShfAlloc | kShfExecInstr, 0x1000, Counting(20)}},
     0x8000,
     {"S1131000000102030405060708090A0B0C0D0E0F64", "S10710101011121392", "S90380007C"}},
    {"16 bytes at 0xFFF8: one type 1 record",
     {{".rodata", kShtProgbits, kShfAlloc, 0xFFF8, Counting(16)}},
     0xFFFF,
     {"S113FFF8000102030405060708090A0B0C0D0E0F7D", "S903FFFFFE"}},
    {"type chosen per record across 0x10000",
     {{".data", kShtProgbits, kShfAlloc | kShfWrite, 0xFFF8, Counting(20)}},
     0x10000,
     {"S113FFF8000102030405060708090A0B0C0D0E0F7D", "S20801000810111213A8", "S804010000FA"}},
    {"type 2 to type 3 across 0x1000000",
     {{".text", kShtProgbits, kShfAlloc, 0xFFFFF8, Counting(20)}},
     0xFFFFFF,
     {"S214FFFFF8000102030405060708090A0B0C0D0E0F7D", "S3090100000810111213A7", "S804FFFFFFFE"}},
    {"only allocated program data with flags 2, 3 or 6 is written",
     {{".wax", kShtProgbits, kShfAlloc | kShfWrite | kShfExecInstr, 0x100, {1, 2}},
      {".bss", kShtNobits, kShfAlloc | kShfWrite, 0x200, std::vector<uint8_t>(8)},
      {".debug_info", kShtProgbits, 0, 0, {1, 2, 3}},
      {".empty", kShtProgbits, kShfAlloc, 0x300, {}},
      {".symtab_alloc", kShtSymtab, kShfAlloc, 0x380, std::vector<uint8_t>(16)},
      {".rodata.str", kShtProgbits, kShfAlloc | 0x30, 0x400, {0xAB, 0xCD}}},
     0x1000000,
     {"S1050400ABCD7E", "S70501000000F9"}},
    {"no allocated program data: header and end record only",
     {{".debug_line", kShtProgbits, 0, 0, {1, 2, 3}}},
     0x8000,
     {"S90380007C"}},
};

TEST(SRecords, RecordRules) {
  for (const SRecordCase& c : kCases) {
    SCOPED_TRACE(c.what);
    ElfBuilder b(false, 42, 0, c.entry);
    for (const SectionCase& s : c.sections) {
      ElfSectionSpec spec;
      spec.name = s.name;
      spec.type = s.type;
      spec.flags = s.flags;
      spec.addr = s.addr;
      spec.bytes = s.bytes;
      spec.nobits_size = static_cast<uint32_t>(s.bytes.size());
      b.AddSection(spec);
    }
    ElfRun r(b.Build());
    r.GetSection();
    std::vector<std::string> lines = WriteMot(r);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "S009000061622E6D6F74B5");
    lines.erase(lines.begin());
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(r.console, "");
  }
}

TEST(SRecords, HeaderHoldsTheFirst40CharactersOfTheName) {
  ElfBuilder b(false, 42, 0, 0);
  ElfRun r(b.Build());
  r.GetSection();
  const std::vector<std::string> lines = WriteMot(r, "dir\\sub\\" + std::string(40, 'n') + ".mot");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "S02B00006469725C7375625C6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6E6ED3",
                       "S9030000FC"}));
}

// Initialised data runs at one address and is stored at another.
TEST(SRecords, LoadAddressFromProgramHeaders) {
  ElfBuilder b(true, 42, 0, 0x8000);
  const uint16_t data = b.AddSection(".data", {1, 2, 3, 4}, kShtProgbits, kShfAlloc | kShfWrite, 0x20000000);
  const uint16_t zero_paddr = b.AddSection(".zp", {5, 6}, kShtProgbits, kShfAlloc | kShfWrite, 0x2000);
  const uint16_t same = b.AddSection(".same", {7}, kShtProgbits, kShfAlloc, 0x3000);
  b.AddProgramHeader({kPtLoad, same, 0, 0x3000, 0x3000, 1, 1, 4, 4});         // run = load
  b.AddProgramHeader({kPtLoad, zero_paddr, 0, 0x2000, 0, 2, 2, 6, 4});        // no load address
  b.AddProgramHeader({kPtLoad, data, 0, 0x20000004, 0x1300, 4, 4, 6, 4});     // other run address
  b.AddProgramHeader({kPtLoad, data, 0, 0x20000000, 0x1200, 4, 4, 6, 4});     // this one
  b.AddProgramHeader({kPtLoad, data, 0, 0x20000000, 0x1400, 4, 4, 6, 4});     // first match wins
  ElfRun r(b.Build());
  r.GetSection();
  EXPECT_EQ(LoadAddress(r.run.elf, r.run.elf.sections[data]), 0x1200u);
  EXPECT_EQ(LoadAddress(r.run.elf, r.run.elf.sections[zero_paddr]), 0x2000u);
  EXPECT_EQ(LoadAddress(r.run.elf, r.run.elf.sections[same]), 0x3000u);
  const std::vector<std::string> lines = WriteMot(r);
  EXPECT_EQ(lines, (std::vector<std::string>{"S009000061622E6D6F74B5", "S107120001020304DC", "S10520000506CF",
                                             "S104300007C4", "S90380007C"}));
}

// Without a usable image the file is still a valid, empty image.
TEST(SRecords, UnusableImageGivesHeaderAndEndRecordAtZero) {
  ElfBuilder b(false, 40, 0, 0x8000);
  b.AddSection(".text", Counting(4), kShtProgbits, kShfAlloc | kShfExecInstr, 0x1000);
  std::vector<uint8_t> image = b.Build();
  image[4] = 2;  // a 64-bit image
  ElfRun r(image);
  r.GetSection();
  EXPECT_EQ(WriteMot(r), (std::vector<std::string>{"S009000061622E6D6F74B5", "S9030000FC"}));
}

TEST(SRecords, SectionOutsideTheFileIsReportedAndSkipped) {
  ElfBuilder b(false, 40, 0, 0x8000);
  b.AddSection(".text", Counting(4), kShtProgbits, kShfAlloc | kShfExecInstr, 0x1000);
  b.AddSection(".rodata", {5, 6}, kShtProgbits, kShfAlloc, 0x2000);
  std::vector<uint8_t> image = b.Build();
  PutField(image, b.SectionHeaderOffset(1) + 20, 0x7FFFFFF0u, 4, false);  // .text's size
  ElfRun r(image);
  r.GetSection();
  EXPECT_EQ(WriteMot(r), (std::vector<std::string>{"S009000061622E6D6F74B5", "S10520000506CF", "S90380007C"}));
  EXPECT_NE(r.console.find("section 1 \".text\""), std::string::npos) << r.console;
  EXPECT_NE(r.console.find("not written to the S-record file"), std::string::npos);
  EXPECT_EQ(Lines(r.console).size(), 1u);
}

// ---- Real images against objcopy -O srec of the same files ------------------

class ArmDemoSRecords : public ::testing::TestWithParam<const char*> {
 protected:
  std::string Path(const char* extension) const { return ArmDemoPath(std::string(GetParam()) + extension); }
};

TEST_P(ArmDemoSRecords, SameBytesAtTheSameAddressesAsObjcopy) {
  const Readelf tool = ParseReadelf(ReadFile(Path(".readelf")));
  const std::vector<std::string> theirs = Lines(ReadFile(Path(".srec")));
  ElfRun r(ReadBytes(Path(".elf")));
  r.GetSection();
  const std::vector<std::string> ours = WriteMot(r);
  EXPECT_EQ(r.console, "");

  // Every data record we write is one objcopy writes too (both split each
  // section into records of 16 bytes from its load address).
  for (size_t i = 1; i + 1 < ours.size(); ++i)
    EXPECT_NE(std::find(theirs.begin(), theirs.end(), ours[i]), theirs.end()) << ours[i];
  EXPECT_EQ(ours.back(), theirs.back());  // the entry address
  EXPECT_EQ(ours.back().substr(0, 8), FormatText("S903%04X", tool.entry));

  // We write exactly the allocated program data sections, .data at the
  // address where it is stored; objcopy writes the same bytes there.
  const std::map<uint32_t, uint8_t> our_bytes = SRecordBytes(ours);
  const std::map<uint32_t, uint8_t> their_bytes = SRecordBytes(theirs);
  size_t expected_count = 0;
  for (const ReadelfSection& s : tool.sections) {
    if (s.type != "PROGBITS" || s.flags.find('A') == std::string::npos) continue;
    uint32_t load = s.addr;
    for (const ReadelfProgram& p : tool.programs)
      if (p.type == "LOAD" && p.offset == s.offset && p.vaddr == s.addr && p.paddr != p.vaddr) load = p.paddr;
    if (s.name == ".data") {
      EXPECT_NE(load, s.addr);
    }
    for (uint32_t a = load; a < load + s.size; ++a) {
      ASSERT_EQ(our_bytes.count(a), 1u) << s.name << " " << std::hex << a;
      ASSERT_EQ(their_bytes.count(a), 1u) << s.name << " " << std::hex << a;
      EXPECT_EQ(our_bytes.at(a), their_bytes.at(a)) << s.name << " " << std::hex << a;
    }
    expected_count += s.size;
  }
  EXPECT_EQ(our_bytes.size(), expected_count);
}

// objcopy reads our file back (it checks every checksum) into the bytes we
// meant to write.
TEST_P(ArmDemoSRecords, ObjcopyReadsTheRecordsBack) {
  if (!HaveTool("objcopy")) GTEST_SKIP() << "objcopy is not installed";
  ElfRun r(ReadBytes(Path(".elf")));
  r.GetSection();
  TempDir dir;
  OutputFile mot;
  ASSERT_TRUE(mot.Create(dir.File("x.mot")));
  WriteSRecords(r.run.elf, r.messages, mot, "x.mot");
  ASSERT_TRUE(mot.Close());
  const std::string command = "objcopy -I srec -O binary '" + dir.File("x.mot") + "' '" + dir.File("x.bin") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::map<uint32_t, uint8_t> bytes = SRecordBytes(Lines(ReadFile(dir.File("x.mot"))));
  const std::vector<uint8_t> binary = ReadBytes(dir.File("x.bin"));
  const uint32_t first = bytes.begin()->first;
  ASSERT_EQ(binary.size(), bytes.rbegin()->first - first + 1);
  for (const auto& [address, byte] : bytes) EXPECT_EQ(binary[address - first], byte);
}

// The whole program with "-a": the .mot file beside the other outputs.
TEST_P(ArmDemoSRecords, ConverterWritesTheMotFile) {
  TempDir dir;
  const std::string input = dir.File("demo.elf");
  WriteBytes(input, ReadBytes(Path(".elf")));
  const RunResult result = RunInProcess({input, "-a", "-o", dir.File("out")});
  ASSERT_TRUE(FileExists(dir.File("out.mot"))) << result.console;
  const std::vector<std::string> lines = Lines(ReadFile(dir.File("out.mot")));

  ElfRun r(ReadBytes(Path(".elf")));
  r.GetSection();
  const std::string name = dir.File("out.mot");
  EXPECT_EQ(lines, WriteMot(r, name));
  const std::string header_name = name.substr(0, 40);
  EXPECT_EQ(lines[0].substr(8, 2 * header_name.size()),
            FormatHexBytes(reinterpret_cast<const uint8_t*>(header_name.data()), header_name.size()));
}

INSTANTIATE_TEST_SUITE_P(LittleAndBigEndian, ArmDemoSRecords, ::testing::Values("demo-le", "demo-be"));

TEST(SRecords, ConverterOnAnUnusableImage) {
  ElfBuilder b(false, 40, 0, 0x8000);
  b.AddSection(".text", Counting(4), kShtProgbits, kShfAlloc | kShfExecInstr, 0x1000);
  std::vector<uint8_t> image = b.Build();
  image[5] = 0;  // no byte order
  TempDir dir;
  WriteBytes(dir.File("bad.elf"), image);
  const RunResult result = RunInProcess({dir.File("bad.elf"), "-a", "-o", dir.File("ab")});
  const std::vector<std::string> lines = Lines(ReadFile(dir.File("ab.mot")));
  ASSERT_EQ(lines.size(), 2u) << result.console;
  EXPECT_EQ(lines[0].substr(0, 2), "S0");
  EXPECT_EQ(lines[1], "S9030000FC");
  EXPECT_EQ(result.status, -3);
}

}  // namespace
}  // namespace vetrasc::testing
