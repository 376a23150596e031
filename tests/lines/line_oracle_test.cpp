// The LIN rows of real compiler output against llvm-dwarfdump: the rows of
// the line tables as llvm-dwarfdump decoded them (saved beside the images
// with "--debug-line --verbose") are turned into the rows the line file
// must hold, and every sequence whose rows all come from its unit's primary
// source file must appear there, in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <map>
#include <sstream>

#include "lines_test_helpers.h"

namespace vetrasc::testing {
namespace {

struct OracleRow {
  uint32_t address = 0;
  int64_t line = 0;
  uint32_t file = 0;
  char kind = 0;        // 'c' DW_LNS_copy, 's' special opcode, 'e' end of sequence
  int64_t delta = 0;    // line advance of a special opcode
};

// One stretch of rows the converter flushes together: a sequence, or the
// part of it before or after a file switch that found rows waiting.
struct OracleSegment {
  std::vector<OracleRow> rows;
  bool ends_sequence = false;
};

struct OracleUnit {
  std::vector<std::string> files;
  std::vector<std::vector<OracleSegment>> sequences;
};

bool IsSourceName(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "c" || ext == "cpp" || ext == "cc" || ext == "cxx" || ext == "s" || ext == "asm" || ext == "src" ||
         ext == "s37";
}

// A row the converter records: DW_LNS_copy, or a special opcode that does
// not lower the line, for lines 1 to 99999.
bool Recorded(const OracleRow& row) {
  return (row.kind == 'c' || (row.kind == 's' && row.delta >= 0)) && row.line >= 1 && row.line <= 99999;
}

// The parts of llvm-dwarfdump's verbose line-table lines the test needs.
bool OpcodeLine(const std::string& line, std::string& text) {
  // "0x0000003b: 03 DW_LNS_advance_line (32)"
  if (line.size() < 16 || line.compare(0, 2, "0x") != 0 || line[10] != ':') return false;
  text = line.substr(15);
  return true;
}

bool RowLine(const std::string& line, OracleRow& row) {
  // "            0x0000000000001006     33      3      1   0   0  is_stmt"
  if (line.empty() || line[0] != ' ') return false;
  unsigned long long address = 0;
  long long number = 0;
  unsigned column = 0, file = 0;
  if (std::sscanf(line.c_str(), " 0x%16llx %lld %u %u", &address, &number, &column, &file) != 4) return false;
  row.address = static_cast<uint32_t>(address);
  row.line = number;
  row.file = file;
  return true;
}

bool NameLine(const std::string& line, std::string& name) {
  // "           name: \"main.c\""
  size_t at = line.find("name: \"");
  if (at == std::string::npos || line.back() != '"') return false;
  name = line.substr(at + 7, line.size() - at - 8);
  return true;
}

std::vector<OracleUnit> ParseVerboseDump(const std::string& text) {
  std::vector<OracleUnit> units;
  std::istringstream in(text);
  std::string line, last_opcode, field;
  bool pending = false;  // rows recorded since the last flush
  auto segment = [&]() -> OracleSegment& { return units.back().sequences.back().back(); };
  auto new_sequence = [&]() {
    units.back().sequences.emplace_back();
    units.back().sequences.back().emplace_back();
  };
  while (std::getline(in, line)) {
    OracleRow row;
    if (line.rfind("debug_line[", 0) == 0) {
      units.emplace_back();
      new_sequence();
      pending = false;
    } else if (units.empty()) {
      continue;
    } else if (NameLine(line, field)) {
      units.back().files.push_back(field);
    } else if (OpcodeLine(line, last_opcode)) {
      if (last_opcode.rfind("DW_LNS_set_file", 0) == 0 && pending) {
        segment().ends_sequence = false;
        units.back().sequences.back().emplace_back();
        pending = false;
      }
    } else if (RowLine(line, row)) {
      unsigned long advance = 0;
      long long delta = 0;
      if (last_opcode == "DW_LNS_copy") {
        row.kind = 'c';
      } else if (std::sscanf(last_opcode.c_str(), "address += %lu, line += %lld", &advance, &delta) == 2) {
        row.kind = 's';
        row.delta = delta;
      } else if (last_opcode == "DW_LNE_end_sequence") {
        row.kind = 'e';
      }
      EXPECT_NE(row.kind, 0) << "row after " << last_opcode;
      segment().rows.push_back(row);
      if (Recorded(row)) pending = true;
      if (row.kind == 'e') {
        segment().ends_sequence = true;
        new_sequence();
        pending = false;
      }
    }
  }
  return units;
}

// The rows a segment gives, as the row store defines them: per line the
// first recorded address, then the line's further DW_LNS_copy addresses;
// at the end of a sequence the end address as the start of the line after
// the highest, unless a recorded line starts there.
std::vector<std::pair<uint32_t, uint32_t>> ExpectedRows(const OracleSegment& segment) {
  std::map<int64_t, uint32_t> first;
  std::map<int64_t, std::vector<uint32_t>> further;
  for (const OracleRow& row : segment.rows) {
    if (!Recorded(row)) continue;
    auto it = first.find(row.line);
    if (it == first.end())
      first[row.line] = row.address;
    else if (row.kind == 'c' && it->second != row.address)
      further[row.line].push_back(row.address);
  }
  if (segment.ends_sequence && !first.empty()) {
    uint32_t end = segment.rows.back().address;
    int64_t next = first.rbegin()->first + 1;
    bool starts_there = false;
    for (const auto& [l, a] : first) starts_there |= a == end;
    if (next <= 99999 && !starts_there) first[next] = end;
  }
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  for (const auto& [l, a] : first) {
    rows.emplace_back(a, static_cast<uint32_t>(l));
    for (uint32_t extra : further[l]) rows.emplace_back(extra, static_cast<uint32_t>(l));
  }
  return rows;
}

// The rows of a LIN file, in order, whatever block they belong to.
std::vector<std::pair<uint32_t, uint32_t>> LinRows(const std::string& lin) {
  std::vector<std::pair<uint32_t, uint32_t>> rows;
  std::istringstream in(lin);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 3 || (line[0] != '+' && line[0] != '>') || line[1] != '0') continue;
    unsigned address = 0, number = 0;
    if (std::sscanf(line.c_str() + 1, "0x%x %u", &address, &number) == 2) rows.emplace_back(address, number);
  }
  return rows;
}

struct Checked {
  int sequences = 0;
  int rows = 0;
};

// Every qualifying sequence's segments appear in the LIN rows as runs, in
// section order.
Checked CompareWithOracle(const std::string& lin, const std::string& dump) {
  std::vector<OracleUnit> units = ParseVerboseDump(dump);
  std::vector<std::pair<uint32_t, uint32_t>> actual = LinRows(lin);
  Checked checked;
  size_t from = 0;
  for (const OracleUnit& unit : units) {
    uint32_t primary = 0;
    for (size_t i = 0; i < unit.files.size() && primary == 0; ++i)
      if (IsSourceName(unit.files[i])) primary = static_cast<uint32_t>(i + 1);
    if (primary == 0) continue;  // no marker: its rows have no block
    for (const auto& sequence : unit.sequences) {
      bool qualifies = !sequence.back().rows.empty() && sequence.back().ends_sequence;
      for (const OracleSegment& segment : sequence)
        for (const OracleRow& row : segment.rows) qualifies &= row.file == primary;
      if (!qualifies) continue;
      for (const OracleSegment& segment : sequence) {
        std::vector<std::pair<uint32_t, uint32_t>> expected = ExpectedRows(segment);
        if (expected.empty()) continue;
        auto found = std::search(actual.begin() + static_cast<std::ptrdiff_t>(from), actual.end(), expected.begin(),
                                 expected.end());
        if (found == actual.end()) {
          ADD_FAILURE() << "rows of a sequence at 0x" << std::hex << segment.rows.front().address
                        << " are not in the line file in order";
          return checked;
        }
        from = static_cast<size_t>(found - actual.begin()) + expected.size();
        checked.rows += static_cast<int>(expected.size());
      }
      ++checked.sequences;
    }
  }
  return checked;
}

struct Converted {
  RunResult result;
  std::string lin;
  bool lin_kept = false;
  bool lxx_kept = false;
  unsigned symbols = 0, lines = 0;
};

Converted Convert(const std::vector<uint8_t>& image, const std::vector<std::string>& switches = {}) {
  TempDir dir;
  std::string input = dir.File("image.elf");
  WriteBytes(input, image);
  std::vector<std::string> args = {input};
  args.insert(args.end(), switches.begin(), switches.end());
  args.push_back("-o");
  args.push_back(dir.File("out"));
  Converted c;
  c.result = RunInProcess(args);
  c.lin = ShowLineEnds(ReadFile(dir.File("out.LIN")));
  c.lin_kept = FileExists(dir.File("out.LIN"));
  c.lxx_kept = FileExists(dir.File("out.LXX"));
  size_t totals = c.result.console.find("complete symbols=");
  EXPECT_NE(totals, std::string::npos) << c.result.console;
  if (totals != std::string::npos)
    std::sscanf(c.result.console.c_str() + totals, "complete symbols=%u lines=%u", &c.symbols, &c.lines);
  return c;
}

class ClangImages : public ::testing::TestWithParam<const char*> {};

TEST_P(ClangImages, LinRowsAgreeWithLlvmDwarfdump) {
  std::string base = FixturePath(std::string("lines/multi/") + GetParam());
  Converted c = Convert(ReadBytes(base + ".elf"));
  ASSERT_FALSE(c.lin.empty()) << c.result.console;
  EXPECT_EQ(c.result.console.find("offset 0x"), std::string::npos) << c.result.console;
  Checked checked = CompareWithOracle(c.lin, ReadFile(base + ".lines"));
  EXPECT_GT(checked.sequences, 0);
  // Every row the decoder wrote reached the line file, and was counted.
  EXPECT_EQ(c.lines, LinRows(c.lin).size());
  EXPECT_FALSE(c.lxx_kept);
}

INSTANTIATE_TEST_SUITE_P(Multi, ClangImages,
                         ::testing::Values("multi-v2-O0", "multi-v2-O2", "multi-v3-O0", "multi-v3-O2", "multi-v4-O0",
                                           "multi-v4-O2", "multi-v4-O2-fs"));

TEST(TargetToolchainImage, LinRowsAgreeWithLlvmDwarfdump) {
  std::string image = ArmSamplePath();
  ASSERT_TRUE(FileExists(image)) << image;
  Converted c = Convert(ReadBytes(image), {"-d"});
  ASSERT_FALSE(c.lin.empty());
  Checked checked = CompareWithOracle(c.lin, ReadFile(FixturePath("lines/iar-arm-v4.lines")));
  EXPECT_GE(checked.sequences, 10);
  EXPECT_TRUE(c.lxx_kept);
}

TEST(LineRun, ImageWithoutLineInformation) {
  // The multi-file image with its ".debug_line" section renamed.
  std::vector<uint8_t> image = ReadBytes(FixturePath("lines/multi/multi-v4-O0.elf"));
  const std::string name(".debug_line\0", 12);
  auto at = std::search(image.begin(), image.end(), name.begin(), name.end());
  ASSERT_NE(at, image.end());
  *(at + 1) = 'x';
  for (const char* trace : {"", "-d"}) {
    SCOPED_TRACE(trace);
    std::vector<std::string> switches;
    if (*trace) switches.push_back(trace);
    Converted c = Convert(image, switches);
    EXPECT_EQ(c.lines, 0u);
    EXPECT_FALSE(c.lin_kept);
    EXPECT_EQ(c.lxx_kept, *trace != '\0');
    EXPECT_GT(c.symbols, 0u);
    EXPECT_EQ(c.result.status, -4);
  }
}

}  // namespace
}  // namespace vetrasc::testing
