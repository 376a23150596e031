// The record block of the SYM and MEB files, line by line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/test_support.h"
#include "symbols/records.h"
#include "symbols/symbol_table.h"
#include "symbols_fixture.h"

namespace vetrasc {
namespace {

using testing::SymbolsFixture;

// Checks the text WriteRecord gives for one symbol record and the walk GetDebugMemberAll makes
// over the member table. Tests start from Counter, a cleared record with a few plain values,
// change the fields they are about and compare the lines that come out. Block captures those lines
// through the console with no output file, while two tests write a real file to see its line ends.
// WriteRecord may rewrite the record it is given, so loops build a new one for each pass.
SymbolRecord Counter() {
  SymbolRecord r;
  r.Clear();
  std::strcpy(r.name, "counter");
  std::strcpy(r.typen, "int");
  r.location = 0x1000;
  r.ident = VARIABLE;
  r.one_byte = 4;
  r.total_byte = 4;
  return r;
}

// The lines WriteRecord gives for `record` (records reach the console with
// "-d", so the console shows exactly what the file receives).
std::string Block(SymbolsFixture& f, SymbolRecord& record, int index = 0) {
  // Without Trace nothing reaches the console, and with a null file the text would then go
  // nowhere.
  f.options.Trace = true;
  // A fixture may serve several calls in one test, so the text of the call before is dropped
  // first.
  f.console.clear();
  WriteRecord(f.run, nullptr, record, index);
  return f.console;
}

// The smallest block: the struct, mebtop, ele, regn and bit lines are left out because their
// fields are unset. Each kind word is followed by a space, which is why SIMPLE has one before its
// bracket.
TEST(WriteRecord, ExampleBlock) {
  SymbolsFixture f;
  SymbolRecord r = Counter();
  EXPECT_EQ(Block(f, r),
            ": index[0]\n"
            "+ nest[0]\n"
            "+ name[counter]\n"
            "+ location[0x1000]\n"
            "+ typen[int]\n"
            "+ ident[VARIABLE]\n"
            "+ kind[SIMPLE ]\n"
            "+ fstart[0x0]\n"
            "+ fend[0x0]\n"
            "+ one_byte[4]\n"
            "+ total_byte[4]\n"
            "=\n");
}

TEST(WriteRecord, FileGetsTheBlockWithCarriageReturns) {
  SymbolsFixture f;
  testing::TempDir dir;
  OutputFile file;
  ASSERT_TRUE(file.Create(dir.File("out.SYM")));
  SymbolRecord r = Counter();
  // The result is 1 for a record that was written; a record without a name gives 0.
  EXPECT_EQ(WriteRecord(f.run, &file, r, 7), 1);
  // The file is closed before it is read back, so the comparison sees the finished file.
  ASSERT_TRUE(file.Close());
  std::string text = testing::ReadFile(dir.File("out.SYM"));
  // The first three lines take 12, 11 and 17 characters with their two-character line ends, which
  // makes the 40 compared here.
  EXPECT_EQ(text.substr(0, 40), ": index[7]\r\n+ nest[0]\r\n+ name[counter]\r\n");
  EXPECT_EQ(text.substr(text.size() - 3), "=\r\n");
  EXPECT_EQ(f.console, "");  // without "-d" nothing reaches the console
}

TEST(WriteRecord, FileGetsEveryLineFeedAsCarriageReturnLineFeedWithAndWithoutTrace) {
  // A name may hold a line feed of its own: it is written as the line ends
  // are, whether the record also goes to the console ("-d") or not.
  for (const char* name : {"counter", "two\nlines\n"}) {
    // Both trace settings must give the same bytes in the file, so sending a record to the console
    // as well cannot alter what the file receives.
    for (const bool trace : {false, true}) {
      SCOPED_TRACE(std::string(name) + (trace ? " -d" : ""));
      // A new fixture and directory for each pass keep console text, options and files from
      // carrying over to the next combination.
      SymbolsFixture f;
      f.options.Trace = trace;
      testing::TempDir dir;
      OutputFile file;
      ASSERT_TRUE(file.Create(dir.File("out.SYM")));
      SymbolRecord r = Counter();
      std::strcpy(r.name, name);
      EXPECT_EQ(WriteRecord(f.run, &file, r, 3), 1);
      ASSERT_TRUE(file.Close());
      // The second name ends in a line feed, so its closing bracket starts a line of its own. Each
      // line feed becomes exactly one carriage return and line feed, with no doubled carriage
      // return.
      const std::string expected = std::string(": index[3]\r\n+ nest[0]\r\n+ name[") +
                                   (std::strchr(name, '\n') ? "two\r\nlines\r\n" : "counter") +
                                   "]\r\n+ location[0x1000]\r\n+ typen[int]\r\n+ ident[VARIABLE]\r\n"
                                   "+ kind[SIMPLE ]\r\n+ fstart[0x0]\r\n+ fend[0x0]\r\n+ one_byte[4]\r\n"
                                   "+ total_byte[4]\r\n=\r\n";
      EXPECT_EQ(testing::ReadFile(dir.File("out.SYM")), expected);
    }
  }
}

TEST(WriteRecord, NamelessRecordWritesNothing) {
  SymbolsFixture f;
  SymbolRecord r = Counter();
  r.name[0] = '\0';
  // Trace is on so that an empty console proves the record was skipped, not merely that console
  // output was off.
  f.options.Trace = true;
  EXPECT_EQ(WriteRecord(f.run, nullptr, r, 0), 0);
  EXPECT_EQ(f.console, "");
}

// An empty typen is written as void, and an ident that has no word leaves its brackets empty. The
// location has its top bit set and must come out as unsigned hex. The name holds a percent sign,
// so it must be written as data and not used as a format.
TEST(WriteRecord, VoidTypeUnknownIdentAndTopBitLocation) {
  SymbolsFixture f;
  for (uint32_t ident : {0u, 3u, 0x400u}) {
    // Built anew in each pass, because WriteRecord may change fields such as typen.
    SymbolRecord r = Counter();
    r.typen[0] = '\0';
    r.ident = ident;
    r.location = 0x80000010;
    r.nest = 2;
    std::strcpy(r.name, "a%sb");  // an ordinary character in a name
    EXPECT_EQ(Block(f, r, 3),
              ": index[3]\n"
              "+ nest[2]\n"
              "+ name[a%sb]\n"
              "+ location[0x80000010]\n"
              "+ typen[void]\n"
              "+ ident[]\n"
              "+ kind[SIMPLE ]\n"
              "+ fstart[0x0]\n"
              "+ fend[0x0]\n"
              "+ one_byte[4]\n"
              "+ total_byte[4]\n"
              "=\n");
  }
}

TEST(WriteRecord, NumbersAtTheLimitsOfTheirFields) {
  SymbolsFixture f;
  SymbolRecord r = Counter();
  // Spelled as a subtraction because 2147483648 does not fit a 32-bit int, so the lowest value
  // cannot be written as a negated int literal.
  r.nest = -2147483647 - 1;
  r.location = 0xFFFFFFFF;
  r.one_byte = 2147483647;
  r.total_byte = -1;
  std::strcpy(r.regn, "R0");
  r.regcode = -2147483647 - 1;
  r.regop1 = 10;
  r.regop2 = -10;
  // The record has no fstart or fend of its own, so the block takes both from this entry, even
  // though the end here lies below the start.
  r.floc[0].start = 0xABCDEF01;
  r.floc[0].end = 0x10;
  r.floc[0].code = 0x7FFFFFFF;
  r.floc[0].op1 = 1000000000;
  r.floc[0].op2 = -999999999;
  // A name that fills its field to the last byte, without a terminator.
  std::memset(r.name, 'n', sizeof r.name);
  // The unterminated name must stop at the size of its field; a writer that looked for a
  // terminator would run on into whatever follows it.
  const std::string block = Block(f, r, 2147483647);
  // The same lowest int appears in two forms: nest is signed decimal, -2147483648, while regcode
  // is unsigned hex, 0x80000000. The operands stay signed decimal in both the regop and the floc
  // lines.
  EXPECT_EQ(block,
            ": index[2147483647]\n"
            "+ nest[-2147483648]\n"
            "+ name[" + std::string(sizeof r.name, 'n') + "]\n"
            "+ location[0xFFFFFFFF]\n"
            "+ typen[int]\n"
            "+ ident[VARIABLE]\n"
            "+ kind[SIMPLE ]\n"
            "+ fstart[0xABCDEF01]\n"
            "+ fend[0x10]\n"
            "+ one_byte[2147483647]\n"
            "+ total_byte[-1]\n"
            "+ regn[R0]\n"
            "+ regcode[0x80000000]\n"
            "+ regop1[10]\n"
            "+ regop2[-10]\n"
            "+ floc[0 0xABCDEF01 0x10 0x7FFFFFFF 1000000000 -999999999]\n"
            "=\n");
}

TEST(WriteRecord, IdentityWords) {
  const std::pair<uint32_t, const char*> words[] = {
      {LABEL, "LABEL"},     {VARIABLE, "VARIABLE"}, {MEMBER, "MEMBER"}, {PROGRAM, "PROGRAM"}, {S_PROGRAM, "S_PROGRAM"},
      {LOCAL_S, "LOCAL_S"}, {LOCAL_R, "LOCAL_R"},   {LOCAL_F, "LOCAL_F"}, {UNIT, "UNIT"},     {NON, "NON"}};
  SymbolsFixture f;
  for (auto [ident, word] : words) {
    SymbolRecord r = Counter();
    r.ident = ident;
    // Searching for the whole line with its closing bracket keeps PROGRAM from passing on the
    // strength of S_PROGRAM or a longer word.
    EXPECT_NE(Block(f, r).find(std::string("+ ident[") + word + "]\n"), std::string::npos) << word;
  }
}

// A bit field ends with bit_off and bit_size in place of one_byte and total_byte, although Counter
// set both sizes to 4. A filled struct_name adds the struct line between nest and name. Both bit
// values are hex: 26 is written as 0x1A.
TEST(WriteRecord, BitFieldMember) {
  SymbolsFixture f;
  SymbolRecord r = Counter();
  std::strcpy(r.name, "flag");
  std::strcpy(r.struct_name, "flags_t");
  std::strcpy(r.typen, "unsigned int");
  r.ident = MEMBER;
  r.kind = BIT;
  r.location = 4;
  r.nest = 1;
  r.bit_off = 26;
  r.bit_size = 0x11;
  r.fstart = 0x100;
  r.fend = 0x180;
  EXPECT_EQ(Block(f, r, 12),
            ": index[12]\n"
            "+ nest[1]\n"
            "+ struct[flags_t]\n"
            "+ name[flag]\n"
            "+ location[0x4]\n"
            "+ typen[Uint]\n"
            "+ ident[MEMBER]\n"
            "+ kind[BIT ]\n"
            "+ fstart[0x100]\n"
            "+ fend[0x180]\n"
            "+ bit_off[0x1A]\n"
            "+ bit_size[0x11]\n"
            "=\n");
  EXPECT_STREQ(r.typen, "Uint");  // the rewritten name stays in the record
}

TEST(WriteRecord, StructureArrayWithReversedDimensions) {
  SymbolsFixture f;
  SymbolRecord r = Counter();
  std::strcpy(r.typen, "pair_t");
  // Kind values are flags that combine, and their words come out in a fixed order on one line.
  r.kind = ARRAY | POINTER | STRUCT;
  // The ele line starts with this count and then gives six values, the used dimensions in reverse:
  // 2, 3, 4 becomes 3 4 3 2 0 0 0.
  r.dim_count = 3;
  r.ele[0] = 2;
  r.ele[1] = 3;
  r.ele[2] = 4;
  r.mebtop = 10;
  r.mebend = 12;
  r.one_byte = 4;
  r.total_byte = 96;
  r.struct_len = 8;
  EXPECT_EQ(Block(f, r),
            ": index[0]\n"
            "+ nest[0]\n"
            "+ name[counter]\n"
            "+ location[0x1000]\n"
            "+ typen[pair_t]\n"
            "+ ident[VARIABLE]\n"
            "+ kind[ARRAY POINTER STRUCT ]\n"
            "+ mebtop[10]\n"
            "+ mebend[12]\n"
            "+ ele[3 4 3 2 0 0 0]\n"
            "+ fstart[0x0]\n"
            "+ fend[0x0]\n"
            "+ one_byte[4]\n"
            "+ total_byte[96]\n"
            "+ struct_len[8]\n"
            "=\n");
  // Two dimensions are swapped, one stays; unused values are written as held.
  SymbolRecord two = Counter();
  two.kind = ARRAY;
  two.dim_count = 2;
  two.ele[0] = 5;
  two.ele[1] = 7;
  // This value lies beyond dim_count, so it keeps its place. Only the first two values trade
  // places, giving 7 5 0 0 9 0 after the count.
  two.ele[4] = 9;
  EXPECT_NE(Block(f, two).find("+ ele[2 7 5 0 0 9 0]\n"), std::string::npos);
  SymbolRecord one = Counter();
  one.kind = ARRAY;
  one.dim_count = 1;
  one.ele[0] = 5;
  EXPECT_NE(Block(f, one).find("+ kind[ARRAY ]\n+ ele[1 5 0 0 0 0 0]\n"), std::string::npos);
}

// A filled regn brings out regcode, regop1 and regop2, even where an operand is zero, followed by
// the location list. Each floc line holds its position, start, end, code and two operands.
TEST(WriteRecord, RegisterLinesAndLocationList) {
  SymbolsFixture f;
  SymbolRecord r = Counter();
  r.ident = LOCAL_R;
  r.location = 0;
  std::strcpy(r.regn, "R5");
  r.regcode = 0x55;
  r.regop1 = -4;
  r.regop2 = 0;
  r.floc[0].start = 0x100;
  r.floc[0].end = 0x120;
  r.floc[0].code = 0x55;
  r.floc[1].start = 0x120;
  r.floc[1].end = 0x140;
  r.floc[1].code = 0x91;
  r.floc[1].op1 = -8;
  r.floc[1].op2 = 3;
  r.floc[3].code = 0x56;  // beyond the first empty position: not written
  r.floc[3].start = 0x200;
  // This end still sets fend to 0x240 though its entry gets no floc line: the search for the range
  // looks past the empty position 2, while the writing stops there.
  r.floc[3].end = 0x240;
  EXPECT_EQ(Block(f, r),
            ": index[0]\n"
            "+ nest[0]\n"
            "+ name[counter]\n"
            "+ location[0x0]\n"
            "+ typen[int]\n"
            "+ ident[LOCAL_R]\n"
            "+ kind[SIMPLE ]\n"
            "+ fstart[0x100]\n"
            "+ fend[0x240]\n"
            "+ one_byte[4]\n"
            "+ total_byte[4]\n"
            "+ regn[R5]\n"
            "+ regcode[0x55]\n"
            "+ regop1[-4]\n"
            "+ regop2[0]\n"
            "+ floc[0 0x100 0x120 0x55 0 0]\n"
            "+ floc[1 0x120 0x140 0x91 -8 3]\n"
            "=\n");

  // fstart and fend of the record win over the list; a negative code is
  // written as unsigned hex.
  SymbolRecord own = r;
  own.fstart = 0x80;
  own.fend = 0x90;
  own.regcode = -1;
  std::string block = Block(f, own);
  EXPECT_NE(block.find("+ fstart[0x80]\n+ fend[0x90]\n"), std::string::npos);
  EXPECT_NE(block.find("+ regcode[0xFFFFFFFF]\n"), std::string::npos);

  // Without regn neither register nor floc lines.
  SymbolRecord bare = r;
  bare.regn[0] = '\0';
  block = Block(f, bare);
  // One search for this prefix covers the regn, regcode, regop1 and regop2 lines together.
  EXPECT_EQ(block.find("+ reg"), std::string::npos);
  EXPECT_EQ(block.find("+ floc"), std::string::npos);
}

TEST(WriteRecord, AtMost48LocationLines) {
  SymbolsFixture f;
  SymbolRecord r = Counter();
  std::strcpy(r.regn, "R1");
  for (int i = 0; i < kLocationSlots; ++i) {
    r.floc[i].start = 0x100 + i;
    r.floc[i].end = 0x200 + i;
    r.floc[i].code = 0x51;
  }
  std::string block = Block(f, r);
  size_t count = 0;
  // Moving one character past each match is what ends the loop; without it find would return the
  // same line again.
  for (size_t at = 0; (at = block.find("+ floc[", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 48u);
  // Position 47 is 0x2F, so its entry runs from 0x12F to 0x22F, and the end mark must follow it
  // directly.
  EXPECT_NE(block.find("+ floc[47 0x12F 0x22F 0x51 0 0]\n=\n"), std::string::npos);
  EXPECT_NE(block.find("+ fend[0x22F]\n"), std::string::npos);
}

TEST(WriteRecord, TypeNameAndPointerWidthApplied) {
  SymbolsFixture f;
  // For a pointer record this width replaces both sizes, so the 4 and 4 from Counter are written
  // as 2 and 2.
  f.options.PointerWidth = 2;
  SymbolRecord r = Counter();
  std::strcpy(r.typen, "unsigned char");
  r.kind = POINTER;
  EXPECT_NE(Block(f, r).find("+ typen[Uchar]\n+ ident[VARIABLE]\n+ kind[POINTER ]\n+ fstart[0x0]\n+ fend[0x0]\n"
                             "+ one_byte[2]\n+ total_byte[2]\n"),
            std::string::npos);
}

// ---- the MEB file ----

TEST(GetDebugMemberAll, WritesEveryRecordWithItsPosition) {
  SymbolsFixture f;
  f.options.Trace = true;
  SymbolState& s = f.run.symbols;
  SymbolRecord inner = Counter();
  std::strcpy(inner.name, "inner");
  std::strcpy(inner.typen, "in_t");
  inner.ident = MEMBER;
  inner.kind = STRUCT;
  inner.mebend = 5;
  inner.mebtop = 99;
  SymbolRecord unnamed = Counter();
  unnamed.name[0] = '\0';
  unnamed.ident = MEMBER;
  s.members = {Counter(), inner, unnamed};
  s.MemberCount = 3;
  GetDebugMemberAll(f.run, nullptr);
  EXPECT_NE(f.console.find(": index[1]\n+ nest[0]\n+ name[inner]\n"), std::string::npos);
  EXPECT_NE(f.console.find("+ mebtop[2]\n+ mebend[5]\n"), std::string::npos);
  EXPECT_NE(f.console.find(": index[2]\n+ nest[0]\n+ name[?2]\n"), std::string::npos);
  // The written records are copies: the table keeps what it was given.
  EXPECT_STREQ(s.members[2].name, "");
  EXPECT_EQ(s.members[1].mebtop, 99);
  EXPECT_EQ(f.console.find(": index[3]"), std::string::npos);
}

// A table large enough to be written in parts side by side gives the file
// that writing it record by record (as with the trace) gives: every member
// at its position, the unnamed ones named by it, the structures followed by
// their own members.
TEST(GetDebugMemberAll, ALargeTableWrittenInPartsIsTheTableWrittenInOrder) {
  std::string files[2];
  for (const bool trace : {false, true}) {
    SymbolsFixture f;
    f.options.Trace = trace;
    SymbolState& s = f.run.symbols;
    for (int i = 0; i < 40000; ++i) {
      SymbolRecord r = Counter();
      std::snprintf(r.name, sizeof r.name, "m%d", i);
      if (i % 7 == 0) r.name[0] = '\0';
      if (i % 5 == 0) r.kind = STRUCT;
      r.location = static_cast<uint32_t>(4 * i);
      r.ident = MEMBER;
      s.members.Append(r);
    }
    s.MemberCount = 40000;
    testing::TempDir dir;
    OutputFile file;
    ASSERT_TRUE(file.Create(dir.File("out.MEB")));
    GetDebugMemberAll(f.run, &file);
    ASSERT_TRUE(file.Close());
    files[trace ? 1 : 0] = testing::ReadFile(dir.File("out.MEB"));
  }
  EXPECT_NE(files[0].find(": index[39999]\r\n+ nest[0]\r\n+ name[m39999]\r\n"), std::string::npos);
  EXPECT_NE(files[0].find(": index[35]\r\n+ nest[0]\r\n+ name[?35]\r\n"), std::string::npos);
  EXPECT_NE(files[0].find("+ mebtop[20001]\r\n"), std::string::npos);
  EXPECT_TRUE(files[0] == files[1]) << files[0].size() << " against " << files[1].size();
}

TEST(GetDebugMemberAll, EmptyOrAbsentTableWritesNothing) {
  SymbolsFixture f;
  f.options.Trace = true;
  f.run.symbols.members = {Counter()};
  // The count decides how far the walk goes, not the number of records held, so the one record
  // here is passed over.
  f.run.symbols.MemberCount = 0;
  GetDebugMemberAll(f.run, nullptr);
  EXPECT_EQ(f.console, "");
  f.run.symbols.MemberCount = 1;
  // With the count back at 1, this flag alone must keep the table from being written.
  f.run.symbols.memberTablePresent = false;
  GetDebugMemberAll(f.run, nullptr);
  EXPECT_EQ(f.console, "");
}

}  // namespace
}  // namespace vetrasc
