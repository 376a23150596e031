// The row store, the source markers and the "-f" registry.
#include <gtest/gtest.h>

#include "base/text.h"
#include "lines/line_rows.h"
#include "lines_test_helpers.h"

namespace vetrasc::testing {
namespace {

// One step on the row store: S special row, C copy row, E end row, F flush,
// X clear (a new unit).
struct RowOp {
  // 'E' uses the address alone, 'F' and 'X' neither number; the defaults let the tables leave them
  // out.
  char kind;
  uint32_t line = 0;
  uint32_t address = 0;
};

struct RowCase {
  const char* name;
  std::vector<RowOp> ops;
  std::string rows;         // the LXX rows written
  // With "-i" a line keeps its first address and loses the further ones.
  std::string inline_rows;  // the same with "-i"
};

// Plays the steps on a new run and returns the text written. `counted` may be null; otherwise it
// receives LineCount, which is summed over all flushes and is not reset by an 'X' step.
std::string RunRows(const std::vector<RowOp>& ops, bool inline_delete, uint32_t* counted = nullptr) {
  LinesRun r;
  r.options.InlineDelete = inline_delete;
  ClearLineRows(r.run.lines);
  // Set once, before the steps. It outlasts an 'X' step, as rows recorded after one are still
  // expected in the output.
  r.run.lines.unitMarked = true;  // the rows of a unit with a source file
  std::string text = r.Capture([&](OutputFile* lxx) {
    for (const RowOp& op : ops) {
      switch (op.kind) {
        case 'S': RecordSpecialRow(r.run.lines, op.line, op.address); break;
        case 'C': RecordCopyRow(r.run.lines, op.line, op.address); break;
        case 'E': RecordEndRow(r.run.lines, op.address); break;
        case 'F': FlushLineRows(r.run.Lines(), lxx); break;
        case 'X': ClearLineRows(r.run.lines); break;
      }
    }
  });
  if (counted) *counted = r.run.LineCount;
  return text;
}

TEST(LineRows, RecordedAndFlushedInLineOrder) {
  const RowCase cases[] = {
      {"two copies of one line: both, first first; with -i only the first",
       {{'C', 5, 0x100}, {'C', 5, 0x120}, {'F'}},
       "+0x00000100     5\n+0x00000120     5\n",
       "+0x00000100     5\n"},
      {"a special row keeps the first address of its line",
       {{'S', 5, 0x100}, {'S', 5, 0x140}, {'F'}},
       "+0x00000100     5\n", "+0x00000100     5\n"},
      {"rows come out by line, not in the order met",
       {{'S', 7, 0x20}, {'S', 3, 0x10}, {'F'}},
       "+0x00000010     3\n+0x00000020     7\n", "+0x00000010     3\n+0x00000020     7\n"},
      {"further addresses follow their own line, in the order met",
       {{'C', 5, 0x100}, {'C', 3, 0x50}, {'C', 5, 0x120}, {'C', 3, 0x60}, {'C', 5, 0x100}, {'C', 5, 0x120}, {'F'}},
       "+0x00000050     3\n+0x00000060     3\n+0x00000100     5\n+0x00000120     5\n+0x00000120     5\n",
       "+0x00000050     3\n+0x00000100     5\n"},
      {"the end of a sequence starts the line after the highest",
       {{'S', 3, 0x10}, {'S', 5, 0x20}, {'E', 0, 0x30}, {'F'}},
       "+0x00000010     3\n+0x00000020     5\n+0x00000030     6\n",
       "+0x00000010     3\n+0x00000020     5\n+0x00000030     6\n"},
      {"no end row where a recorded line already starts",
       {{'S', 3, 0x10}, {'S', 5, 0x20}, {'E', 0, 0x10}, {'F'}},
       "+0x00000010     3\n+0x00000020     5\n", "+0x00000010     3\n+0x00000020     5\n"},
      {"no end row without rows", {{'E', 0, 0x10}, {'F'}}, "", ""},
      {"lines 0 and 100000 up are never recorded; 99999 is, without an end row after it",
       {{'S', 0, 1}, {'C', 0, 2}, {'S', 100000, 3}, {'C', 0xFFFFFFFF, 4}, {'S', 99999, 5}, {'E', 0, 6}, {'F'}},
       "+0x00000005 99999\n", "+0x00000005 99999\n"},
      {"each flush empties the store",
       {{'S', 2, 0x10}, {'F'}, {'S', 2, 0x20}, {'S', 1, 0x30}, {'F'}, {'F'}},
       "+0x00000010     2\n+0x00000030     1\n+0x00000020     2\n",
       "+0x00000010     2\n+0x00000030     1\n+0x00000020     2\n"},
      {"a new unit discards waiting rows",
       {{'S', 2, 0x10}, {'C', 2, 0x14}, {'X'}, {'S', 4, 0x40}, {'F'}},
       "+0x00000040     4\n", "+0x00000040     4\n"},
      {"the widest address and line",
       {{'S', 123456 % 100000, 0xFFFFFFFF}, {'F'}}, "+0xFFFFFFFF 23456\n", "+0xFFFFFFFF 23456\n"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t counted = 0;
    std::string rows = RunRows(c.ops, false, &counted);
    EXPECT_EQ(rows, c.rows);
    // One text line per counted row, so LineCount is tied to what was written and not to what was
    // recorded.
    EXPECT_EQ(counted, static_cast<uint32_t>(std::count(rows.begin(), rows.end(), '\n')));
    EXPECT_EQ(RunRows(c.ops, true), c.inline_rows);
  }
}

TEST(LineRows, AtMostTenThousandFurtherAddressesPerUnit) {
  // The first copy takes the line's own place and does not use up the list of further addresses.
  // Of the 10001 copies that follow, those at 1 to 10000 fit and the last is dropped.
  std::vector<RowOp> ops = {{'C', 1, 0}};
  for (uint32_t i = 1; i <= 10001; ++i) ops.push_back({'C', 1, i});
  ops.push_back({'F'});
  ops.push_back({'C', 2, 0});
  ops.push_back({'C', 2, 1});  // the unit's list is used up
  ops.push_back({'F'});
  ops.push_back({'X'});
  ops.push_back({'C', 3, 0});
  ops.push_back({'C', 3, 1});  // a new unit may record again
  ops.push_back({'F'});
  uint32_t counted = 0;
  std::string rows = RunRows(ops, false, &counted);
  EXPECT_EQ(counted, 1u + 10000u + 1u + 2u);
  EXPECT_NE(rows.find("+0x00002710     1\n+0x00000000     2\n+0x00000000     3\n+0x00000001     3\n"),
            std::string::npos);
}

TEST(LineRows, SourceFilesByExtension) {
  // The text after the last dot has to match as a whole and without regard to case: "main.c~" and
  // "main.cppx" fail, "dir.c/x" ends in "c/x", and a name without a dot has no extension.
  const std::pair<const char*, bool> cases[] = {
      {"main.c", true},  {"MAIN.C", true},   {"start.S37", true}, {"boot.s", true},    {"x.asm", true},
      {"x.src", true},   {"main.c~", false}, {"main.h", false},   {"main", false},     {"a.b.c", true},
      {"c", false},      {".c", true},       {"dir.c/x", false},
      // C++ sources.
      {"main.cpp", true}, {"io.cc", true},   {"IO.CXX", true},    {"main.C", true},    {"main.hpp", false},
      {"main.cppx", false},
  };
  for (const auto& [name, source] : cases) EXPECT_EQ(IsSourceFile(name), source) << name;
}

struct MarkerCase {
  const char* name;
  std::vector<std::string> directories;
  std::vector<FileEntry> files;
  // Decides between a marker and an over-index comment, not which file is named. 0 is accepted,
  // and so is an index up to the size of the table.
  uint32_t file_index;
  // Passed to DirectoryInfo; false turns the directory line into a comment and leaves the file
  // line as it is.
  bool directory_info;
  std::string lines;
};

TEST(LineMarkers, NameTheFirstSourceFileOfTheTable) {
  // The two over-index cases differ in what they stop: a file index beyond the table leaves just
  // the comment, while a directory index beyond it costs the directory line and the file is still
  // named.
  const MarkerCase cases[] = {
      {"inc.h before main.c: main.c, also for file 1",
       {"C:\\work"}, {{"C:\\work", "inc.h", 1}, {"C:\\work", "main.c", 1}}, 1, true,
       "-****  C:\\work\n+****  main.c\n"},
      {"any index inside the table gives the same marker",
       {"C:\\work"}, {{"C:\\work", "inc.h", 1}, {"C:\\work", "main.c", 1}}, 0, true,
       "-****  C:\\work\n+****  main.c\n"},
      {"no source file: nothing", {}, {{"", "main.hpp"}, {"", "main.h"}}, 1, true, ""},
      {"a C++ source", {}, {{"", "main.h"}, {"", "main.cpp"}}, 1, true, "+****  main.cpp\n"},
      {"an index beyond the table", {}, {{"", "a.c"}, {"", "b.c"}}, 3, true, "/****  SrcNameOverIndex(3) Regs(2)\n"},
      {"no directory", {}, {{"", "a.c", 0}}, 1, true, "+****  a.c\n"},
      {"a directory index beyond the table", {"d"}, {{"", "a.c", 4}}, 1, true,
       "/****  DirNameOverIndex(4) Regs(1)\n+****  a.c\n"},
      {"-r: the directory as a comment", {"C:\\src"}, {{"C:\\src", "a.c", 1}}, 1, false,
       "/****  C:\\src\n+****  a.c\n"},
      {"an empty file table", {}, {}, 1, true, "/****  SrcNameOverIndex(1) Regs(0)\n"},
  };
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.name);
    LinesRun r;
    r.options.DirectoryInfo = c.directory_info;
    r.run.lines.directories = c.directories;
    r.run.lines.files = c.files;
    EXPECT_EQ(r.Capture([&](OutputFile* lxx) { WriteSourceMarker(r.run.Lines(), lxx, c.file_index); }), c.lines);
    // The mark must be 0xFF for exactly the file whose name was written and 0 for the others.
    // Include brackets depend on it, since a marked file gets none.
    for (const FileEntry& f : r.run.lines.files)
      EXPECT_EQ(f.emitted, c.lines.find("+****  " + f.name + "\n") != std::string::npos ? 0xFF : 0) << f.name;
  }
}

TEST(LineMarkers, DirectoriesLoseOneTrailingBackslash) {
  LineState lines;
  // The return value is the 1-based index that file entries use. One backslash is taken off at
  // most, so a name ending in two keeps one, and a path without a trailing backslash is stored
  // unchanged.
  EXPECT_EQ(AddDirectory(lines, "D:\\lib\\"), 1u);
  EXPECT_EQ(AddDirectory(lines, "C:\\a\\\\"), 2u);
  EXPECT_EQ(AddDirectory(lines, "/usr/include"), 3u);
  EXPECT_EQ(lines.directories, (std::vector<std::string>{"D:\\lib", "C:\\a\\", "/usr/include"}));
}

// The registry finds a file by the registered name's MatchToken against
// the new name; its index must agree with that comparison.
TEST(IncludeRegistry, SameFileAsMatchTokenSaysAndEmittedOnce) {
  const char* names[] = {"util.h",  "UTIL.H", "util.h x", "util",   "util.hpp", "io\x83\x40.h", "io",
                         "",        "a b",    "a",        "A B",    "b"};
  LinesRun r;
  r.options.AllIncludes = true;
  // Built by a linear search, as a model for the registry's index. The registered name is the
  // first argument of MatchToken and the new one the second; swapping them could change the
  // answer.
  std::vector<std::string> expected;  // a plain list searched with MatchToken
  for (const char* name : names) {
    FileEntry entry;
    entry.name = name;
    bool known = false;
    for (const std::string& registered : expected)
      if (MatchToken(registered.c_str(), name) != nullptr) known = true;
    if (!known) expected.push_back(name);
    RegisterIncludeFile(r.run.Lines(), entry);
  }
  std::vector<std::string> got;
  for (const FileEntry& e : r.run.lines.includes) got.push_back(e.name);
  EXPECT_EQ(got, expected);

  // A later registration as a primary source marks the first entry.
  FileEntry marked;
  // Spelled unlike the stored "util.h", so the mark has to reach the existing entry and not create
  // a new one. Later entries stay unmarked.
  marked.name = "Util.H";
  marked.emitted = 0xFF;
  RegisterIncludeFile(r.run.Lines(), marked);
  EXPECT_EQ(r.run.lines.includes[0].emitted, 0xFF);
  EXPECT_EQ(r.run.lines.includes[1].emitted, 0);

  // With the option off a registration leaves the list as it is, even for a new name.
  r.options.AllIncludes = false;
  FileEntry other;
  other.name = "other.h";
  RegisterIncludeFile(r.run.Lines(), other);
  EXPECT_EQ(r.run.lines.includes.size(), got.size());
}

TEST(IncludeRegistry, KeepsAtMost2047Files) {
  LinesRun r;
  r.options.AllIncludes = true;
  // The names are distinct, so the limit alone keeps files out: f0 to f2046 are stored and the 53
  // after them are dropped without disturbing the list.
  for (int i = 0; i < 2100; ++i) {
    FileEntry entry;
    entry.name = "f" + std::to_string(i) + ".h";
    RegisterIncludeFile(r.run.Lines(), entry);
  }
  EXPECT_EQ(r.run.lines.includes.size(), 2047u);
  EXPECT_EQ(r.run.lines.includes.back().name, "f2046.h");
}

TEST(IncludeRegistry, EmptyBracketWithDirectoryAndName) {
  LinesRun r;
  // The directory text comes from the entry itself. The run's directory table is empty here, yet
  // index 1 brings no over-index comment.
  FileEntry entry{"C:\\inc", "inc.h", 1};
  EXPECT_EQ(r.Capture([&](OutputFile* lxx) { WriteIncludeSequence(r.run.Lines(), lxx, entry); }),
            "#LNE_start_sequence#\n-****  C:\\inc\n+****  inc.h\n$LNE_end_sequence=\n");
  r.options.DirectoryInfo = false;
  EXPECT_EQ(r.Capture([&](OutputFile* lxx) { WriteIncludeSequence(r.run.Lines(), lxx, entry); }),
            "#LNE_start_sequence#\n/****  C:\\inc\n+****  inc.h\n$LNE_end_sequence=\n");
  // Without a directory and a name both lines are left out, but the bracket is still opened and
  // closed.
  FileEntry bare;
  EXPECT_EQ(r.Capture([&](OutputFile* lxx) { WriteIncludeSequence(r.run.Lines(), lxx, bare); }),
            "#LNE_start_sequence#\n$LNE_end_sequence=\n");
}

}  // namespace
}  // namespace vetrasc::testing
