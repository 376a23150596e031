// Attribute rules that depend on attribute order, location lists, static
// locals with "-g", labels, bit fields, and the two helpers CopyUntil and
// DropFrameBaseOps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dwarf/attributes.h"
#include "symbols/symbol_record.h"
#include "walk_fixture.h"

namespace vetrasc {
namespace {

using namespace testing;

TEST(RulesTest, StaticLocalsAreCopiedAsGlobalsWithG) {
  // A function-static variable inside f, and a file-static one after f.
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "lib/st.c");
  Base(w, "int", "int", 4);
  Function(w, "f", "f_end", "f", true, 0x1000, 0x1040);
  w.Entry(kStatic).w().String("fs");
  w.RefAddr("int");
  w.w().U8(0);
  AddrBlock(w, 0x2000);
  w.Null();
  w.Entry(kStatic, "f_end").w().String("gs");
  w.RefAddr("int");
  w.w().U8(0);
  AddrBlock(w, 0x2004);
  w.Null().EndUnit();
  const DwarfImage image = Image(w);

  Converted plain = Convert(image);
  EXPECT_EQ(plain.One("fs")["ident"], "LOCAL_S");
  EXPECT_EQ(plain.One("gs")["ident"], "LOCAL_S");
  EXPECT_TRUE(plain.Named("fs@f").empty());

  Converted g = Convert(image, {"-g"});
  EXPECT_EQ(g.One("fs")["ident"], "LOCAL_S");
  Record fs = g.One("fs@f");
  EXPECT_EQ(fs["ident"], "VARIABLE");
  EXPECT_EQ(fs["location"], "0x2000");
  EXPECT_EQ(fs["typen"], "int");
  Record gs = g.One("gs@st.c");
  EXPECT_EQ(gs["ident"], "VARIABLE");
  EXPECT_EQ(gs["location"], "0x2004");

  // With "-l" as well the locals are dropped, and so are their copies.
  Converted gl = Convert(image, {"-g", "-l"});
  EXPECT_TRUE(gl.Named("fs").empty());
  EXPECT_TRUE(gl.Named("fs@f").empty());
  EXPECT_TRUE(gl.Named("@f").empty());
}

// "-g" copies a static local once, when it is finished: a structure's copy
// shares the original's member list, and a local whose class is known
// before its type is walked gets no further copies from the type entries.
TEST(RulesTest, StaticCopiesAreMadeOncePerFinishedEntry) {
  constexpr uint32_t kEarlyStatic = 100;  // variable: name, external, type (section offset), location
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "st.c");
  Base(w, "int", "int", 4);
  w.Entry(kStruct, "pair");
  w.RefUnit("trio");
  w.w().String("pair").U8(8);
  Member(w, "a", "int", 0);
  Member(w, "b", "int", 4);
  w.Null();
  w.Entry(kStruct, "trio");
  w.RefUnit("word");
  w.w().String("trio").U8(12);
  Member(w, "x", "int", 0);
  Member(w, "y", "int", 4);
  Member(w, "z", "int", 8);
  w.Null();
  w.Entry(kTypedef, "word").w().String("word");
  w.RefUnit("int");
  Global(w, "g_pair", "pair", 0x2000);
  Function(w, "f", "f_end", "f", true, 0x1000, 0x1040);
  w.Entry(kStatic).w().String("st");
  w.RefAddr("trio");
  w.w().U8(0);
  AddrBlock(w, 0x2010);
  w.Entry(kEarlyStatic).w().String("early").U8(0);
  w.RefAddr("word");
  AddrBlock(w, 0x2020);
  w.Null();
  w.Entry(kBase, "f_end").w().String("char").U8(1).U8(8);
  w.Null().EndUnit();
  DwarfImage image = Image(w);
  image.abbrevs.push_back({kEarlyStatic, DW_TAG_variable, false,
                           {{DW_AT_name, DW_FORM_string}, {DW_AT_external, DW_FORM_flag},
                            {DW_AT_type, DW_FORM_ref_addr}, {DW_AT_location, DW_FORM_block1}}});
  Converted c = Convert(image, {"-g"});
  // The structure local's members follow g_pair's two in the MEB file.
  Record st = c.One("st");
  EXPECT_EQ(st["mebtop"], "2");
  EXPECT_EQ(st["mebend"], "4");
  Record copy = c.One("st@f");
  EXPECT_EQ(copy["ident"], "VARIABLE");
  EXPECT_EQ(copy["location"], "0x2010");
  EXPECT_EQ(copy["kind"], "STRUCT ");
  EXPECT_EQ(copy["mebtop"], "2");
  EXPECT_EQ(copy["mebend"], "4");
  EXPECT_EQ(copy["struct_len"], "12");
  // A typedef and a base type lie under `early`: still one copy.
  EXPECT_EQ(c.One("early")["ident"], "LOCAL_S");
  Record early = c.One("early@f");
  EXPECT_EQ(early["location"], "0x2020");
  EXPECT_EQ(early["typen"], "int");
  EXPECT_EQ(early["total_byte"], "4");
}

TEST(RulesTest, TypeBeforeNameAndFunctionNames) {
  InfoWriter w;
  w.BeginUnit();
  w.Entry(kCuData4).w().String("C:\\src\\m.c").U32(0x1000).U32(0x200);
  Base(w, "int", "int", 4);
  w.Entry(kTypeFirst).w();
  w.RefAddr("int");
  w.w().String("early").U8(1);
  AddrBlock(w, 0x2000);
  Function(w, "main", "main_end", "main(void)", true, 0x1100, 0x1180);
  w.Null();
  w.Entry(kBase, "main_end").w().String("char").U8(1).U8(8);
  Function(w, "s", "s_end", "helper", false, 0x1180, 0x11A0);
  w.Null();
  w.Entry(kBase, "s_end").w().String("short").U8(2).U8(5);
  w.Null().EndUnit();
  Converted c = Convert(Image(w));
  // DW_AT_type before DW_AT_name: the type still lands in slot 0.
  Record early = c.One("early");
  EXPECT_EQ(early["typen"], "int");
  EXPECT_EQ(early["one_byte"], "4");
  EXPECT_EQ(early["ident"], "VARIABLE");
  EXPECT_TRUE(c.Named("?").empty());
  // A name is cut at its parenthesis.
  Record main = c.One("main");
  EXPECT_EQ(main["ident"], "PROGRAM");
  EXPECT_EQ(main["location"], "0x1100");
  // A static function takes the unit's range, whose end comes from
  // DW_AT_high_pc of form data4 (an offset from the low address).
  Record helper = c.One("helper");
  EXPECT_EQ(helper["ident"], "S_PROGRAM");
  EXPECT_EQ(helper["fstart"], "0x1000");
  EXPECT_EQ(helper["fend"], "0x1200");
}

TEST(RulesTest, LabelsNeedExternalBeforeTheirName) {
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "l.s");
  w.Entry(kLabel).w().U8(1).String("start").U32(0x1010);
  w.Entry(kLabel).w().U8(0).String("local_label").U32(0x1020);
  w.Entry(kLabelLate).w().String("late").U8(1).U32(0x1030);
  w.Null().EndUnit();
  Converted c = Convert(Image(w));
  Record start = c.One("start");
  EXPECT_EQ(start["ident"], "LABEL");
  EXPECT_EQ(start["location"], "0x1010");
  EXPECT_EQ(start["kind"], "SIMPLE ");
  EXPECT_TRUE(c.Named("local_label").empty());
  EXPECT_TRUE(c.Named("late").empty());
}

TEST(RulesTest, BitFieldMembers) {
  // struct flags { unsigned a : 3; unsigned b : 5; } in 4 bytes.
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "b.c");
  Base(w, "uint", "unsigned int", 4);
  w.Entry(kStruct, "flags");
  w.RefUnit("flags_end");
  w.w().String("flags").U8(4);
  w.Entry(kBitMember).w().String("a");
  w.RefUnit("uint");
  w.w().U8(4).U8(3).U8(29).U8(2).U8(0x23).U8(0);
  w.Entry(kBitMember).w().String("b");
  w.RefUnit("uint");
  w.w().U8(4).U8(5).U8(24).U8(2).U8(0x23).U8(0);
  w.Null();
  w.Entry(kBase, "flags_end").w().String("char").U8(1).U8(8);
  Global(w, "f", "flags", 0x2000);
  w.Null().EndUnit();
  Converted c = Convert(Image(w));
  ASSERT_EQ(c.members.size(), 2u) << c.meb;
  EXPECT_EQ(c.members[0]["kind"], "BIT ");
  EXPECT_EQ(c.members[0]["bit_off"], "0x1D");
  EXPECT_EQ(c.members[0]["bit_size"], "0x3");
  EXPECT_FALSE(c.members[0].Has("one_byte"));
  EXPECT_EQ(c.members[0]["typen"], "Uint");
  EXPECT_EQ(c.members[1]["bit_off"], "0x18");
  EXPECT_EQ(c.members[1]["bit_size"], "0x5");
}

TEST(RulesTest, LocationLists) {
  // ".debug_loc": the function's frame base list at 0, a list of fbreg
  // operations at 0x20, a list of registers at 0x40 (ranges relative to the
  // unit's low address 0x1000; expression lengths of 2 bytes).
  ByteWriter loc;
  loc.U32(0x0).U32(0x4).U16(2).U8(0x7D).U8(0x00);   // breg13 +0
  loc.U32(0x4).U32(0x40).U16(2).U8(0x7D).U8(0x08);  // breg13 +8
  loc.U32(0).U32(0);
  ASSERT_EQ(loc.size(), 0x20u);
  loc.U32(0x4).U32(0x10).U16(2).U8(0x91).U8(0x78);  // fbreg -8
  loc.U32(0x10).U32(0x40).U16(2).U8(0x91).U8(0x74); // fbreg -12
  loc.U32(0).U32(0);
  ASSERT_EQ(loc.size(), 0x40u);
  loc.U32(0x0).U32(0x10).U16(1).U8(0x54);  // reg4
  loc.U32(0x10).U32(0x40).U16(1).U8(0x55); // reg5
  loc.U32(0).U32(0);

  InfoWriter w;
  w.BeginUnit();
  Cu(w, "loc.c");
  Base(w, "int", "int", 4);
  w.Entry(kListFunction, "f").w().U8(1);
  w.RefUnit("f_end");
  w.w().String("f").U8(1).U32(0).U32(0x1000).U32(0x1040);
  w.Entry(kListLocal).w().String("framed");
  w.RefAddr("int");
  w.w().U32(0x20);
  w.Entry(kListLocal).w().String("inregs");
  w.RefAddr("int");
  w.w().U32(0x40);
  w.Null();
  w.Entry(kBase, "f_end").w().String("char").U8(1).U8(8);
  w.Null().EndUnit();
  DwarfImage image = Image(w);
  image.loc = loc.bytes();
  Converted c = Convert(image);

  // The fbreg operations give way to the function's frame-base list.
  Record framed = c.One("framed");
  EXPECT_EQ(framed["ident"], "LOCAL_F");
  EXPECT_EQ(framed["regcode"], "0x91");
  EXPECT_EQ(framed["regop1"], "-8");
  EXPECT_EQ(framed["regn"], "@(.-8+FB)");
  EXPECT_EQ(framed.floc, (std::vector<std::string>{"0 0x1000 0x1004 0x7D 0 0", "1 0x1004 0x1040 0x7D 8 0"}));
  // Without fbreg: a register local, its code from the first operation.
  Record inregs = c.One("inregs");
  EXPECT_EQ(inregs["ident"], "LOCAL_R");
  EXPECT_EQ(inregs["regcode"], "0x54");
  EXPECT_EQ(inregs["regn"], "R4");
  EXPECT_EQ(inregs.floc, (std::vector<std::string>{"0 0x1000 0x1010 0x54 0 0", "1 0x1010 0x1040 0x55 0 0"}));
  // The function itself carries its frame-base list.
  Record f = c.One("f");
  EXPECT_EQ(f["regcode"], "0x7D");
  EXPECT_EQ(f["regn"], "@(.0+R13)");
}

// A list of more fbreg operations than the record holds (real images have
// them for long functions): all of them give way to the frame-base list.
TEST(RulesTest, LocationListFullOfFrameBaseOperations) {
  ByteWriter loc;
  loc.U32(0x0).U32(0x40).U16(2).U8(0x7D).U8(0x08);  // frame base: breg13 +8
  loc.U32(0).U32(0);
  ASSERT_EQ(loc.size(), 0x14u);
  for (uint32_t i = 0; i < 60; ++i) loc.U32(i).U32(i + 1).U16(2).U8(0x91).U8(0x78);  // fbreg -8
  loc.U32(0).U32(0);

  InfoWriter w;
  w.BeginUnit();
  Cu(w, "loc.c");
  Base(w, "int", "int", 4);
  w.Entry(kListFunction, "f").w().U8(1);
  w.RefUnit("f_end");
  w.w().String("f").U8(1).U32(0).U32(0x1000).U32(0x1040);
  w.Entry(kListLocal).w().String("spilled");
  w.RefAddr("int");
  w.w().U32(0x14);
  w.Null();
  w.Entry(kBase, "f_end").w().String("char").U8(1).U8(8);
  w.Null().EndUnit();
  DwarfImage image = Image(w);
  image.loc = loc.bytes();
  Converted c;
  EndsWithin(20, "a local with 60 fbreg operations", [&] { c = Convert(image); });
  Record spilled = c.One("spilled");
  EXPECT_EQ(spilled["ident"], "LOCAL_F");
  EXPECT_EQ(spilled["regcode"], "0x91");
  EXPECT_EQ(spilled["regop1"], "-8");
  EXPECT_EQ(spilled.floc, (std::vector<std::string>{"0 0x1000 0x1040 0x7D 8 0"}));
}

// A local whose location list uses DW_OP_fbreg in a function whose frame
// base is one expression: nothing is appended (the list at offset 0 of
// ".debug_loc" belongs to another function), and the operations are placed
// as a single DW_OP_fbreg would be.
TEST(RulesTest, FrameRelativeListsUnderASingleExpressionFrameBase) {
  ByteWriter loc;
  loc.U32(0x0).U32(0x4).U16(2).U8(0x7D).U8(0x08);  // another function's frame base: breg13 +8
  loc.U32(0).U32(0);
  ASSERT_EQ(loc.size(), 0x14u);
  loc.U32(0x4).U32(0x10).U16(2).U8(0x91).U8(0x78);   // fbreg -8
  loc.U32(0x10).U32(0x40).U16(2).U8(0x91).U8(0x74);  // fbreg -12
  loc.U32(0).U32(0);

  constexpr uint32_t kGnuCu = 100;  // compile unit: producer, name, low_pc, high_pc
  struct Case {
    const char* what;
    bool gnu;
    uint8_t frame_base;  // the one operation of the function's frame base
    bool regn;
    std::string regcode, text;
    std::vector<std::string> floc;
  };
  const Case cases[] = {
      {"DW_OP_reg11", false, 0x5B, true, "0x7B", "@(.-8+R11)",
       {"0 0x1004 0x1010 0x7B -8 0", "1 0x1010 0x1040 0x7B -12 0"}},
      {"DW_OP_call_frame_cfa of GCC", true, 0x9C, false, "", "", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    InfoWriter w;
    w.BeginUnit();
    if (k.gnu) w.Entry(kGnuCu).w().String("GNU C17 12.2.1").String("loc.c").U32(0x1000).U32(0x1100);
    else Cu(w, "loc.c");
    Base(w, "int", "int", 4);
    Function(w, "f", "f_end", "f", true, 0x1000, 0x1040, k.frame_base);
    w.Entry(kListLocal).w().String("spilled");
    w.RefAddr("int");
    w.w().U32(0x14);
    w.Null();
    w.Entry(kBase, "f_end").w().String("char").U8(1).U8(8);
    w.Null().EndUnit();
    DwarfImage image = Image(w);
    image.abbrevs.push_back({kGnuCu, DW_TAG_compile_unit, true,
                             {{DW_AT_producer, DW_FORM_string}, {DW_AT_name, DW_FORM_string},
                              {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_addr}}});
    image.loc = loc.bytes();
    Converted c = Convert(image);
    Record spilled = c.One("spilled");
    EXPECT_EQ(spilled["ident"], "LOCAL_F");
    EXPECT_EQ(spilled["fstart"], "0x1000");
    EXPECT_EQ(spilled["fend"], "0x1040");
    ASSERT_EQ(spilled.Has("regn"), k.regn) << spilled["regn"];
    if (!k.regn) continue;
    EXPECT_EQ(spilled["regn"], k.text);
    EXPECT_EQ(spilled["regcode"], k.regcode);
    EXPECT_EQ(spilled["regop1"], "-8");
    EXPECT_EQ(spilled.floc, k.floc);
  }
}

TEST(RulesTest, CopyUntilStopsAtTheCharacterOr255) {
  char out[300];
  CopyUntil(out, "main(void)", '(');
  EXPECT_STREQ(out, "main");
  CopyUntil(out, "plain", '(');
  EXPECT_STREQ(out, "plain");
  std::string long_name(400, 'x');
  CopyUntil(out, long_name.c_str(), '(');
  EXPECT_EQ(std::string(out), std::string(255, 'x'));
}

TEST(RulesTest, DropFrameBaseOps) {
  struct Case {
    const char* what;
    std::vector<int32_t> codes;     // floc[].code from position 0
    std::vector<int32_t> expected;  // what is left, in order
  };
  std::vector<Case> cases = {
      {"only fbreg", {0x91, 0x91}, {}},
      {"one in the middle", {0x54, 0x91, 0x55}, {0x54, 0x55}},
      {"several", {0x91, 0x54, 0x91, 0x91, 0x55}, {0x54, 0x55}},
      {"none", {0x54, 0x55}, {0x54, 0x55}},
      // Full lists, where no empty position follows the one removed.
      {"all 48 fbreg", std::vector<int32_t>(kLocationSlots, 0x91), {}},
      {"fbreg in the last position", std::vector<int32_t>(kLocationSlots, 0x54),
       std::vector<int32_t>(kLocationSlots - 1, 0x54)},
      {"47 fbreg, then a register", std::vector<int32_t>(kLocationSlots, 0x91), {0x50}},
  };
  cases[5].codes.back() = 0x91;
  cases[6].codes.back() = 0x50;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SymbolRecord record;
    record.Clear();
    for (size_t i = 0; i < k.codes.size(); ++i) {
      record.floc[i].code = k.codes[i];
      record.floc[i].op1 = static_cast<int32_t>(i);
      record.floc[i].start = 0x100 + static_cast<uint32_t>(i);
    }
    int n = -1;
    EndsWithin(10, std::string("DropFrameBaseOps, ") + k.what, [&] { n = DropFrameBaseOps(record); });
    ASSERT_EQ(n, static_cast<int>(k.expected.size()));
    for (int i = 0; i < n; ++i) EXPECT_EQ(record.floc[i].code, k.expected[i]);
    // Nothing is left behind the operations that remain.
    for (int i = n; i < kLocationSlots; ++i) {
      EXPECT_EQ(record.floc[i].code, 0) << i;
      EXPECT_EQ(record.floc[i].start, 0u) << i;
    }
    // The other fields move with their operation.
    for (int i = 0; i < n; ++i) EXPECT_EQ(k.codes[static_cast<size_t>(record.floc[i].op1)], k.expected[i]);
  }
}

}  // namespace
}  // namespace vetrasc
