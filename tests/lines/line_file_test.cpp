// The line file finalizer: LXX texts in, LIN texts out.
#include <gtest/gtest.h>

#include "lines/line_file.h"
#include "lines_test_helpers.h"

namespace vetrasc::testing {
namespace {

// These lines already end in "\r\n", so Body joins them to the text without OnDisk, which would
// double each "\r". "/InlineDel=OFF" stays here even in cases that set InlineDelete, and the LIN
// is then expected without it: the switch lines of the LIN follow the run's options, not the LXX.
const char kLxxHeader[] = "/Velmo(IAR-ELF/Dwarf)-Symbol-Converter\r\n/Ver4.00D\r\n/usage: vetrasc a.elf\r\n"
                          "/InlineDel=OFF\r\n";
// Holds just the header lines that are the same for every switch; Body adds the others. The ends
// are plain "\n" because the comparison is made on text that went through ShowLineEnds.
const char kLinHeader[] = "/Velmo(IAR-ELF/Dwarf)-Symbol-Converter\n/Ver4.00D\n/usage: vetrasc a.elf\n";

// "\n" in a test text stands for the "\r\n" of the files.
std::string OnDisk(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The "\r" goes in ahead of its "\n", so "a\nb" becomes "a\r\nb". Input must not hold "\r\n"
    // yet, or it would come out as "\r\r\n".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Drives the finalizer on real files in the temporary folder of its LinesRun. Switches have to be
// set on `r.options` before Run or Body is called. One Finisher can run several texts in turn,
// since each Run writes a.LXX again.
struct Finisher {
  // Writes `lxx` (already as on disk), runs the finalizer and returns the
  // LIN file as read back, "\r\n" shown as "\n".
  std::string Run(const std::string& lxx) {
    // Must stay equal to the usage line in kLinHeader, as the expected header is compared
    // character by character.
    r.run.command.CommandEcho = "/usage: vetrasc a.elf\n";
    // Gives the "/Dwarf-Version[3]" line that closes the expected header.
    r.run.elf.directory.DwarfVersion = 3;
    WriteFile(r.dir.File("a.LXX"), lxx);
    FinishLineFile(r.run.Lines(), r.dir.File("a.LIN"), r.dir.File("a.LXX"));
    return ShowLineEnds(ReadFile(r.dir.File("a.LIN")));
  }
  // The LIN text after its header lines for an LXX body.
  std::string Body(const std::string& body) {
    std::string lin = Run(kLxxHeader + OnDisk(body));
    std::string header = kLinHeader;
    // The switch lines have a fixed order: InlineDel, then ViewMerg, then the version. InlineDel
    // is named when it is off, ViewMerg when it is on.
    if (!r.options.InlineDelete) header += "/InlineDel=OFF\n";
    if (r.options.ViewMerge) header += "/ViewMerg=ON\n";
    header += "/Dwarf-Version[3]\n";
    EXPECT_EQ(lin.substr(0, header.size()), header);
    // substr throws when its start lies past the end. With the start capped at the size, a LIN
    // shorter than the header fails the comparison above and gives an empty body instead of ending
    // the test with an exception.
    return lin.substr(std::min(header.size(), lin.size()));
  }
  LinesRun r;
};

// The first main.c block has no rows and a later one has, so the first is dropped, and the start
// marker before it goes too: the expected text opens directly with the directory line. inc.h has
// no rows either, but no other block names that file, so it stays.
TEST(LineFile, WorkedExample) {
  Finisher f;
  EXPECT_EQ(f.Body("#LNE_start_sequence#\n"
                   "-****  C:\\src\n+****  main.c\n"
                   "-****  C:\\src\n+****  main.c\n"
                   "+0x00000100     1\n+0x00000104     2\n+0x00000108     3\n"
                   "$LNE_end_sequence=\n"
                   "#LNE_start_sequence#\n"
                   "-****  C:\\src\n+****  util.c\n"
                   "+0x00000200     5\n+0x00000204     6\n"
                   "$LNE_end_sequence=\n"
                   "#LNE_start_sequence#\n"
                   "-****  C:\\inc\n+****  inc.h\n"
                   "$LNE_end_sequence=\n"),
            "-****  C:\\src\n+****  main.c\n"
            "+0x00000100     1\n+0x00000104     2\n+0x00000108     3\n"
            "$LNE_end_sequence=\n"
            "#LNE_start_sequence#\n"
            "-****  C:\\src\n+****  util.c\n"
            "+0x00000200     5\n+0x00000204     6\n"
            "$LNE_end_sequence=\n"
            "#LNE_start_sequence#\n"
            "-****  C:\\inc\n+****  inc.h\n"
            "$LNE_end_sequence=\n");
}

// Both texts are bodies without header lines, with "\n" ends; `inline_delete` stands for the
// switch -i, and `name` labels a failure.
struct BlockCase {
  const char* name;
  bool inline_delete;
  std::string lxx;
  std::string lin;
};

TEST(LineFile, Blocks) {
  const BlockCase cases[] = {
      {"only the header lines", false, "", ""},
      {"a repeated file with rows is marked with '='", false,
       "#LNE_start_sequence#\n-****  d\n+****  main.c\n+0x00000010     1\n$LNE_end_sequence=\n"
       "#LNE_start_sequence#\n-****  d\n+****  MAIN.C\n+0x00000020     2\n$LNE_end_sequence=\n",
       "#LNE_start_sequence#\n-****  d\n+****  main.c\n+0x00000010     1\n$LNE_end_sequence=\n"
       "=****  d\n=****  MAIN.C\n+0x00000020     2\n$LNE_end_sequence=\n"},
      {"a block without rows before one with rows of its file is left out", false,
       "#LNE_start_sequence#\n+****  a.c\n$LNE_end_sequence=\n"
       "#LNE_start_sequence#\n+****  a.c\n+0x00000010     1\n$LNE_end_sequence=\n",
       "#LNE_start_sequence#\n+****  a.c\n+0x00000010     1\n$LNE_end_sequence=\n"},
      {"and after it", false,
       "#LNE_start_sequence#\n+****  a.c\n+0x00000010     1\n$LNE_end_sequence=\n"
       "#LNE_start_sequence#\n-****  d\n+****  a.c\n$LNE_end_sequence=\n",
       "#LNE_start_sequence#\n+****  a.c\n+0x00000010     1\n$LNE_end_sequence=\n"},
      {"two blocks without rows of one file are both left out, end line included", false,
       "#LNE_start_sequence#\n+****  b.c\n+0x00000010     1\n$LNE_end_sequence=\n"
       "#LNE_start_sequence#\n+****  a.h\n$LNE_end_sequence=\n#LNE_start_sequence#\n+****  A.H\n$LNE_end_sequence=\n",
       "#LNE_start_sequence#\n+****  b.c\n+0x00000010     1\n$LNE_end_sequence=\n"},
      {"one file in two directories is one file", false,
       "#LNE_start_sequence#\n-****  one\n+****  util.c\n+0x00000010     1\n$LNE_end_sequence=\n"
       "#LNE_start_sequence#\n-****  two\n+****  util.c\n+0x00000020     1\n$LNE_end_sequence=\n",
       "#LNE_start_sequence#\n-****  one\n+****  util.c\n+0x00000010     1\n$LNE_end_sequence=\n"
       "=****  two\n=****  util.c\n+0x00000020     1\n$LNE_end_sequence=\n"},
      {"the last block ends with an end line", false, "+****  a.c\n+0x00000010     1\n",
       "+****  a.c\n+0x00000010     1\n$LNE_end_sequence=\n"},
      {"the last block written ends with an end line when dropped blocks follow it", false,
       "#LNE_start_sequence#\n+****  a.c\n+0x00000010     1\n$LNE_end_sequence=\n"
       "#LNE_start_sequence#\n+****  b.c\n+0x00000020     2\n+****  a.c\n$LNE_end_sequence=\n",
       "#LNE_start_sequence#\n+****  a.c\n+0x00000010     1\n$LNE_end_sequence=\n"
       "#LNE_start_sequence#\n+****  b.c\n+0x00000020     2\n$LNE_end_sequence=\n"},
      {"directory lines of -r are comments", false,
       "#LNE_start_sequence#\n/****  C:\\src\n+****  a.c\n+0x00000010     1\n$LNE_end_sequence=\n",
       "#LNE_start_sequence#\n+****  a.c\n+0x00000010     1\n$LNE_end_sequence=\n"},
      {"an end line before any file line, trace lines, rows before the first marker: ignored", false,
       "$LNE_end_sequence=\n+0x00000001     1\n/ DW_copy(0x01)\n/length   0x01 \n#LNE_start_sequence#\n"
       "+****  a.c\n+0x00000010     1\nnoise\n$LNE_end_sequence=\n",
       "#LNE_start_sequence#\n+****  a.c\n+0x00000010     1\n$LNE_end_sequence=\n"},
      {"rows of a bracket without a file line belong to no block", false,
       "#LNE_start_sequence#\n+****  a.c\n+0x00000010     1\n+****  b.c\n+0x00000018     3\n$LNE_end_sequence=\n"
       "#LNE_start_sequence#\n+0x00000020     7\n$LNE_end_sequence=\n",
       "#LNE_start_sequence#\n+****  a.c\n+0x00000010     1\n+****  b.c\n+0x00000018     3\n$LNE_end_sequence=\n"},
      {"a directory line belongs only to the next file line", false,
       "#LNE_start_sequence#\n-****  old\n-****  d\n+****  a.c\n+****  b.c\n+0x00000010     1\n$LNE_end_sequence=\n",
       "#LNE_start_sequence#\n-****  d\n+****  a.c\n+****  b.c\n+0x00000010     1\n$LNE_end_sequence=\n"},
      {"rows parsed as hexadecimal address and decimal line", false,
       "+****  a.c\n+0x0000ABCD 65535\n+0x123456789 7\n+0x10\n",
       "+****  a.c\n+0x0000ABCD 65535\n+0xFFFFFFFF     7\n+0x00000010     0\n$LNE_end_sequence=\n"},
      {"-i: another file inside a sequence is written with '>'", true,
       "#LNE_start_sequence#\n-****  d\n+****  main.c\n+0x00000100     1\n-****  i\n+****  inc.h\n"
       "+0x00000200     5\n$LNE_end_sequence=\n"
       "#LNE_start_sequence#\n+****  util.c\n+0x00000300     1\n$LNE_end_sequence=\n",
       "#LNE_start_sequence#\n-****  d\n+****  main.c\n+0x00000100     1\n>****  i\n>****  inc.h\n"
       ">0x00000200     5\n"
       "#LNE_start_sequence#\n+****  util.c\n+0x00000300     1\n$LNE_end_sequence=\n"},
      {"without -i the same bracket is written unchanged", false,
       "#LNE_start_sequence#\n-****  d\n+****  main.c\n+0x00000100     1\n-****  i\n+****  inc.h\n"
       "+0x00000200     5\n$LNE_end_sequence=\n",
       "#LNE_start_sequence#\n-****  d\n+****  main.c\n+0x00000100     1\n-****  i\n+****  inc.h\n"
       "+0x00000200     5\n$LNE_end_sequence=\n"},
      {"-i: blocks dropped before are marked anew: the sequence's own file with '=', others with '>'", true,
       "#LNE_start_sequence#\n+****  main.c\n+0x00000100     1\n+****  x.h\n+****  main.c\n+****  y.h\n"
       "+0x00000200     5\n$LNE_end_sequence=\n#LNE_start_sequence#\n+****  x.h\n+0x00000300     1\n"
       "$LNE_end_sequence=\n",
       "#LNE_start_sequence#\n+****  main.c\n+0x00000100     1\n>****  x.h\n=****  main.c\n>****  y.h\n"
       ">0x00000200     5\n#LNE_start_sequence#\n+****  x.h\n+0x00000300     1\n$LNE_end_sequence=\n"},
      {"-i: a sequence whose last block became a duplicate reaches no end and is left as it is", true,
       "#LNE_start_sequence#\n+****  main.c\n+0x00000100     1\n+****  MAIN.C\n+0x00000200     5\n"
       "$LNE_end_sequence=\n",
       "#LNE_start_sequence#\n+****  main.c\n+0x00000100     1\n=****  MAIN.C\n+0x00000200     5\n"
       "$LNE_end_sequence=\n"},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Finisher per case keeps files and switches of one case out of the next.
    Finisher f;
    // Set before Body, which also reads it to build the header it expects.
    f.r.options.InlineDelete = c.inline_delete;
    EXPECT_EQ(f.Body(c.lxx), c.lin);
  }
}

TEST(LineFile, LongLinesAndManyRowsAreKeptWhole) {
  Finisher f;
  std::string name(300, 'n');
  name += ".c";
  std::string lxx = "#LNE_start_sequence#\n-****  " + std::string(280, 'd') + "\n+****  " + name + "\n";
  std::string rows;
  for (uint32_t i = 0; i < 200005; ++i) {
    char row[32];
    std::snprintf(row, sizeof row, "+0x%08X %5u\n", i * 2, i % 99999 + 1);
    rows += row;
  }
  std::string lin = f.Body(lxx + rows + "$LNE_end_sequence=\n");
  // Nothing is dropped, merged or cut, so the body has to come back exactly as it went in.
  EXPECT_EQ(lin, lxx + rows + "$LNE_end_sequence=\n");
}

// An LXX that does not begin with the converter's own header line, is empty or does not exist
// yields a LIN that exists but holds nothing, not even header lines. Run is used here because Body
// would expect a header.
TEST(LineFile, MissingOrForeignLxxGivesAnEmptyLin) {
  Finisher f;
  EXPECT_EQ(f.Run("/Other header\r\n+****  a.c\r\n+0x00000010     1\r\n"), "");
  EXPECT_TRUE(FileExists(f.r.dir.File("a.LIN")));
  EXPECT_EQ(f.Run(""), "");
  std::remove(f.r.dir.File("a.LXX").c_str());
  // Called directly, since Run would write the LXX that was just removed.
  FinishLineFile(f.r.run.Lines(), f.r.dir.File("a.LIN"), f.r.dir.File("a.LXX"));
  EXPECT_TRUE(FileExists(f.r.dir.File("a.LIN")));
  EXPECT_EQ(ReadFile(f.r.dir.File("a.LIN")), "");
}

// This LXX has just the first header line and no end line, yet the LIN gets the full header and a
// closing end line. With both switches on, "/ViewMerg=ON" appears and the InlineDel line does not.
TEST(LineFile, HeaderFollowsTheSwitchesAndPlainLineEndsAreRead) {
  Finisher f;
  f.r.options.InlineDelete = true;
  f.r.options.ViewMerge = true;
  // An LXX with plain "\n" line ends is read the same way.
  std::string lin = f.Run("/Velmo(IAR-ELF/Dwarf)-Symbol-Converter\n+****  a.c\n+0x00000010     1\n");
  EXPECT_EQ(lin, std::string(kLinHeader) + "/ViewMerg=ON\n/Dwarf-Version[3]\n+****  a.c\n+0x00000010     1\n"
                                           "$LNE_end_sequence=\n");
}

}  // namespace
}  // namespace vetrasc::testing
