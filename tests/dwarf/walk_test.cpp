// The entry walker and the attribute rules on crafted units: how entries
// become symbol records, how type references are followed into the same
// slot, how structure members take their own slots, and the switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/messages.h"
#include "walk_fixture.h"
#include "trace/names.h"

namespace vetrasc {
namespace {

using namespace testing;
using testing::Convert;
using testing::Converted;
using testing::DwarfImage;
using testing::InfoWriter;
using testing::Record;
using testing::TraceLines;

TEST(WalkTest, BaseTypeVariableAndItsInterleavedTrace) {
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "src/prog.c");
  Base(w, "int", "int", 4);
  Global(w, "counter", "int", 0x2000);
  w.Null().EndUnit();
  Converted c = Convert(Image(w), {"-d"});
  Record r = c.One("counter");
  EXPECT_EQ(r["ident"], "VARIABLE");
  EXPECT_EQ(r["location"], "0x2000");
  EXPECT_EQ(r["typen"], "int");
  EXPECT_EQ(r["kind"], "SIMPLE ");
  EXPECT_EQ(r["one_byte"], "4");
  EXPECT_EQ(r["fstart"], "0x1000");  // the unit range
  EXPECT_EQ(r["fend"], "0x1100");
  // The compile unit has neither address nor type: no record.
  EXPECT_TRUE(c.Named("prog.c").empty());

  // The variable's attribute lines (nest 0) are interrupted at DW_AT_type
  // by the base type's lines (nest 1), which end with its own null line.
  const uint32_t base = static_cast<uint32_t>(w.Offset("int"));
  std::vector<std::string> walk;
  for (const std::string& line : TraceLines(c.sym, "/"))
    if (line.rfind("/<0x", 0) == 0 || line.rfind("/Null entry<", 0) == 0) walk.push_back(line);
  const std::string var_tag = TagName(DW_TAG_variable), base_tag = TagName(DW_TAG_base_type);
  auto attr = [](uint32_t offset, int nest, const std::string& tag, uint32_t name, uint32_t form) {
    return FormatText("/<0x%04X>[%2d] Tag[%s] %s %s ", offset, nest, tag.c_str(), AttributeName(name).c_str(),
                      FormName(form).c_str());
  };
  std::vector<std::string> expected_prefixes = {
      attr(0, 0, var_tag, DW_AT_name, DW_FORM_string),
      attr(0, 0, var_tag, DW_AT_type, DW_FORM_ref_addr),
      attr(base, 1, base_tag, DW_AT_name, DW_FORM_string),
      attr(base, 1, base_tag, DW_AT_byte_size, DW_FORM_data1),
      attr(base, 1, base_tag, DW_AT_encoding, DW_FORM_data1),
      FormatText("/Null entry<0x%04X>[ 1] Tag[%s]", base, base_tag.c_str()),
      attr(0, 0, var_tag, DW_AT_external, DW_FORM_flag),
      attr(0, 0, var_tag, DW_AT_location, DW_FORM_block1),
      FormatText("/Null entry<0x0000>[ 0] Tag[%s]", var_tag.c_str()),
  };
  // The walk lines of the variable are the last nine of the unit's walk.
  ASSERT_GE(walk.size(), expected_prefixes.size());
  std::vector<std::string> tail(walk.end() - static_cast<long>(expected_prefixes.size()), walk.end());
  for (size_t i = 0; i < expected_prefixes.size(); ++i)
    EXPECT_EQ(tail[i].substr(0, expected_prefixes[i].size()), expected_prefixes[i]) << i;
  // The encoding's name follows the value of DW_AT_encoding.
  EXPECT_NE(tail[4].find(EncodingName(5)), std::string::npos);
}

// A structure type "pair" { int a at 0; char b at 4 } of 8 bytes.
void PairStruct(InfoWriter& w) {
  Base(w, "int", "int", 4);
  Base(w, "char", "char", 1);
  w.Entry(kStruct, "pair");
  w.RefUnit("pair_end");
  w.w().String("pair").U8(8);
  Member(w, "a", "int", 0);
  Member(w, "b", "char", 4);
  w.Null();
  w.Entry(kBase, "pair_end").w().String("long").U8(4).U8(5);
}

TEST(WalkTest, StructureVariableWithMembers) {
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "s.c");
  PairStruct(w);
  Global(w, "p1", "pair", 0x2000);
  Global(w, "p2", "pair", 0x2010);
  w.Null().EndUnit();
  Converted c = Convert(Image(w));
  Record p1 = c.One("p1"), p2 = c.One("p2");
  EXPECT_EQ(p1["kind"], "STRUCT ");
  EXPECT_EQ(p1["struct_len"], "8");
  EXPECT_EQ(p1["typen"], "void");  // a structure type gives no type name
  // Both variables share one member list of two records.
  EXPECT_EQ(p1["mebtop"], "0");
  EXPECT_EQ(p1["mebend"], "1");
  EXPECT_EQ(p2["mebtop"], "0");
  EXPECT_EQ(p2["mebend"], "1");
  ASSERT_EQ(c.members.size(), 2u);
  const Record& a = c.members[0];
  const Record& b = c.members[1];
  EXPECT_EQ(a["name"], "a");
  EXPECT_EQ(a["struct"], "pair");
  EXPECT_EQ(a["ident"], "MEMBER");
  EXPECT_EQ(a["nest"], "1");
  EXPECT_EQ(a["location"], "0x0");
  EXPECT_EQ(a["typen"], "int");
  EXPECT_EQ(a["one_byte"], "4");
  EXPECT_EQ(b["name"], "b");
  EXPECT_EQ(b["location"], "0x4");
  EXPECT_EQ(b["typen"], "char");
  EXPECT_EQ(b["one_byte"], "1");
  // The members do not reach the SYM file, and the member entries met by
  // the unit loop itself make no symbol.
  EXPECT_TRUE(c.Named("a").empty());
  EXPECT_TRUE(c.Named("b").empty());
}

TEST(WalkTest, SelfReferencingStructureIsExpandedOnce) {
  // struct node { int v; struct node* next; }
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "n.c");
  Base(w, "int", "int", 4);
  w.Entry(kStruct, "node");
  w.RefUnit("node_end");
  w.w().String("node").U8(8);
  Member(w, "v", "int", 0);
  Member(w, "next", "ptr", 4);
  w.Null();
  w.Entry(kPointer, "ptr");
  w.RefUnit("node");
  w.Entry(kBase, "node_end").w().String("short").U8(2).U8(5);
  Global(w, "head", "node", 0x3000);
  w.Null().EndUnit();
  Converted c = Convert(Image(w));
  EXPECT_EQ(c.One("head")["kind"], "STRUCT ");
  ASSERT_EQ(c.members.size(), 2u) << c.meb;
  EXPECT_EQ(c.members[0]["name"], "v");
  EXPECT_EQ(c.members[1]["name"], "next");
  EXPECT_EQ(c.members[1]["kind"], "POINTER ");
  EXPECT_EQ(c.members[1]["one_byte"], "4");
}

// A chain of `depth` structures, each holding an int and a pointer to the
// next (the last only the int), a global `g` of the first, and after it a
// global `p` of a two-member structure. A structure reached through a
// member lies one nest deeper than that member, so the last structure's
// members have nest `depth`.
Converted StructureChain(int depth) {
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "chain.c");
  Base(w, "int", "int", 4);
  for (int i = 0; i < depth; ++i) {
    const std::string s = "s" + std::to_string(i);
    const bool last = i + 1 == depth;
    StructHead(w, s, s + "_end", last ? 4 : 8);
    Member(w, "v" + std::to_string(i), "int", 0);
    if (!last) Member(w, "next" + std::to_string(i), "p" + std::to_string(i + 1), 4);
    w.Null();
    w.Entry(kPointer, s + "_end");
    w.RefUnit(s);
    w.Entry(kPointer, "p" + std::to_string(i));
    w.RefUnit(s);
  }
  Global(w, "g", "s0", 0x2000);
  PairStruct(w);
  Global(w, "p", "pair", 0x2100);
  w.Null().EndUnit();
  return Convert(Image(w));
}

TEST(WalkTest, MembersDeeperThanTheRecordsNestLeaveTheSymbolWithItsDirectMembers) {
  struct Case {
    int depth;
    std::vector<std::string> members;  // "name/nest" in file order, g's list first
  };
  const Case cases[] = {
      // Seven levels: every member is listed.
      {7, {"v0/1", "next0/1", "v1/2", "next1/2", "v2/3", "next2/3", "v3/4", "next3/4", "v4/5", "next4/5",
           "v5/6", "next5/6", "v6/7", "a/1", "b/1"}},
      // An eighth level: g stays with its direct members, the next global
      // is not touched.
      {8, {"v0/1", "next0/1", "a/1", "b/1"}},
      {12, {"v0/1", "next0/1", "a/1", "b/1"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.depth);
    Converted c = StructureChain(k.depth);
    const Record g = c.One("g");
    EXPECT_EQ(g["kind"], "STRUCT ");
    EXPECT_EQ(g["struct_len"], "8");
    EXPECT_EQ(c.One("p")["kind"], "STRUCT ");
    std::vector<std::string> listed;
    for (const Record& m : c.members) listed.push_back(m["name"] + "/" + m["nest"]);
    EXPECT_EQ(listed, k.members) << c.meb;
    ASSERT_GE(c.members.size(), 2u);
    EXPECT_EQ(c.members[1]["kind"], "POINTER STRUCT ");
    EXPECT_EQ(c.members[1]["one_byte"], "4");
  }
}

TEST(WalkTest, PointersToVoidAreAddressSized) {
  // struct holder { void *p; int x; }; void *vp; struct holder hold;
  // once with GCC's pointer entry (a byte size, no type), once with
  // clang's (no attributes at all).
  for (const Code pointer : {kVoidPointer, kBarePointer}) {
    SCOPED_TRACE(pointer);
    InfoWriter w;
    w.BeginUnit();
    Cu(w, "v.c");
    Base(w, "int", "int", 4);
    w.Entry(pointer, "voidp");
    if (pointer == kVoidPointer) w.w().U8(4);
    StructHead(w, "holder", "holder_end", 8);
    Member(w, "p", "voidp", 0);
    Member(w, "x", "int", 4);
    w.Null();
    w.Entry(kBase, "holder_end").w().String("char").U8(1).U8(6);
    Global(w, "vp", "voidp", 0x2000);
    Global(w, "hold", "holder", 0x2004);
    w.Null().EndUnit();
    const DwarfImage image = Image(w);
    for (const std::string width : {"", "-2"}) {
      SCOPED_TRACE(width);
      const std::string size = width.empty() ? "4" : "2";
      Converted c = Convert(image, width.empty() ? std::vector<std::string>{} : std::vector<std::string>{width});
      const Record vp = c.One("vp");
      EXPECT_EQ(vp["kind"], "POINTER ");
      EXPECT_EQ(vp["one_byte"], size);
      EXPECT_EQ(vp["total_byte"], size);
      ASSERT_EQ(c.members.size(), 2u) << c.meb;
      EXPECT_EQ(c.members[0]["name"], "p");
      EXPECT_EQ(c.members[0]["kind"], "POINTER ");
      EXPECT_EQ(c.members[0]["total_byte"], size);
      EXPECT_EQ(c.members[1]["kind"], "SIMPLE ");
    }
  }
}

// An array variable of int with the given subranges (upper bounds, or
// counts when negative).
Converted ArrayOf(const std::vector<int>& bounds, bool vendor = false) {
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "a.c");
  Base(w, "int", "int", 4);
  w.Entry(vendor ? kVendor : kArray, "array");
  w.RefUnit("int");
  for (int b : bounds) {
    if (b >= 0) w.Entry(kSubrange).w().U8(static_cast<uint8_t>(b));
    else w.Entry(kCount).w().U8(static_cast<uint8_t>(-b));
  }
  w.Null();
  Global(w, "table", "array", 0x4000);
  w.Null().EndUnit();
  return Convert(Image(w), {"-d"});
}

TEST(WalkTest, ArrayDimensions) {
  struct Case {
    std::vector<int> bounds;
    std::string ele;  // as written: dim_count, then the dimensions reversed
    std::string total;
  };
  const Case cases[] = {
      {{1, 2}, "2 3 2 0 0 0 0", "24"},                        // int[2][3]
      {{-10}, "1 10 0 0 0 0 0", "40"},                        // DW_AT_count 10
      {{9}, "1 10 0 0 0 0 0", "40"},                          // DW_AT_upper_bound 9
      {{0, 1, 2, 3, 4, 5, 6}, "6 6 5 4 3 2 1", "2880"},       // the seventh is not recorded
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ele);
    Converted c = ArrayOf(k.bounds);
    Record r = c.One("table");
    EXPECT_EQ(r["kind"], "ARRAY ");
    EXPECT_EQ(r["ele"], k.ele);
    EXPECT_EQ(r["typen"], "int");
    EXPECT_EQ(r["one_byte"], "4");
    EXPECT_EQ(r["total_byte"], k.total);
  }
}

TEST(WalkTest, VendorTagIsWalkedUnderItsLowEightBits) {
  Converted c = ArrayOf({1, 2}, true);
  Record r = c.One("table");
  EXPECT_EQ(r["kind"], "ARRAY ");
  EXPECT_EQ(r["ele"], "2 3 2 0 0 0 0");
  // The unit loop names the full tag, the walker the eight-bit one.
  EXPECT_FALSE(TraceLines(c.sym, "Tag[" + TagName(0x4101) + "] Used").empty());
  EXPECT_FALSE(TraceLines(c.sym, "Tag[" + TagName(0x01) + "] " + AttributeName(DW_AT_type)).empty());
}

TEST(WalkTest, SwitchesThatDropMembersAndLocals) {
  // A global and a local structure variable, a local int, a parameter.
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "sw.c");
  PairStruct(w);
  Global(w, "gpair", "pair", 0x2000);
  Function(w, "f", "f_end", "f", true, 0x1000, 0x1040);
  w.Entry(kParam).w().String("arg");
  w.RefAddr("int");
  w.w().U8(2).U8(0x91).U8(0x7C);  // DW_OP_fbreg -4
  w.Entry(kLocal).w().String("lpair");
  w.RefAddr("pair");
  w.w().U8(2).U8(0x91).U8(0x78);
  w.Entry(kLocal).w().String("li");
  w.RefAddr("int");
  w.w().U8(1).U8(0x55);  // DW_OP_reg5
  w.Null();
  w.Entry(kBase, "f_end").w().String("unsigned int").U8(4).U8(7);
  w.Null().EndUnit();
  const DwarfImage image = Image(w);

  Converted plain = Convert(image);
  EXPECT_EQ(plain.One("gpair")["kind"], "STRUCT ");
  EXPECT_EQ(plain.One("lpair")["ident"], "LOCAL_F");
  EXPECT_EQ(plain.One("arg")["ident"], "LOCAL_F");
  EXPECT_EQ(plain.One("li")["ident"], "LOCAL_R");
  EXPECT_EQ(plain.members.size(), 2u);

  Converted z = Convert(image, {"-z"});  // no members anywhere
  EXPECT_EQ(z.One("gpair")["kind"], "STRUCT ");
  EXPECT_EQ(z.One("lpair")["kind"], "STRUCT ");
  EXPECT_TRUE(z.members.empty());

  Converted x = Convert(image, {"-x"});  // no local structures
  EXPECT_EQ(x.Named("gpair").size(), 1u);
  EXPECT_TRUE(x.Named("lpair").empty());
  EXPECT_EQ(x.Named("li").size(), 1u);

  Converted l = Convert(image, {"-l"});  // no locals, no parameters
  EXPECT_EQ(l.Named("gpair").size(), 1u);
  EXPECT_EQ(l.Named("f").size(), 1u);
  EXPECT_TRUE(l.Named("lpair").empty());
  EXPECT_TRUE(l.Named("li").empty());
  EXPECT_TRUE(l.Named("arg").empty());
}

TEST(WalkTest, RegisterLocationsAndFrameBase) {
  // A function whose frame base is DW_OP_reg14 (0x5E), with a parameter at
  // DW_OP_fbreg -4, a local in DW_OP_reg5, and one in DW_OP_regx 4 + piece.
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "r.c");
  Base(w, "int", "int", 4);
  Function(w, "f", "f_end", "f", true, 0x1000, 0x1040, 0x5E);
  w.Entry(kParam).w().String("arg");
  w.RefAddr("int");
  w.w().U8(2).U8(0x91).U8(0x7C);
  w.Entry(kLocal).w().String("r5");
  w.RefAddr("int");
  w.w().U8(1).U8(0x55);
  w.Entry(kLocal).w().String("pieced");
  w.RefAddr("int");
  w.w().U8(4).U8(0x90).U8(0x04).U8(0x93).U8(0x04);
  w.Entry(kLocal).w().String("regx");
  w.RefAddr("int");
  w.w().U8(2).U8(0x90).U8(0x03);
  w.Null();
  w.Entry(kBase, "f_end").w().String("char").U8(1).U8(8);
  w.Null().EndUnit();
  Converted c = Convert(Image(w));
  Record arg = c.One("arg");
  EXPECT_EQ(arg["ident"], "LOCAL_F");
  EXPECT_EQ(arg["regcode"], "0x7E");
  EXPECT_EQ(arg["regop1"], "-4");
  EXPECT_EQ(arg["regn"], "@(.-4+R14)");
  EXPECT_EQ(arg["fstart"], "0x1000");
  EXPECT_EQ(arg["fend"], "0x1040");
  Record r5 = c.One("r5");
  EXPECT_EQ(r5["ident"], "LOCAL_R");
  EXPECT_EQ(r5["regcode"], "0x55");
  EXPECT_EQ(r5["regn"], "R5");
  Record pieced = c.One("pieced");
  EXPECT_EQ(pieced["regcode"], "0x57");
  EXPECT_EQ(pieced["regop1"], "0");
  EXPECT_EQ(pieced["regn"], "R7");
  Record regx = c.One("regx");
  EXPECT_EQ(regx["regcode"], "0x90");
  EXPECT_EQ(regx["regop1"], "3");
  EXPECT_EQ(regx["regn"], "R3");
  Record f = c.One("f");
  EXPECT_EQ(f["ident"], "PROGRAM");
  EXPECT_EQ(f["location"], "0x1000");
  EXPECT_EQ(f["fstart"], "0x0");
}

}  // namespace
}  // namespace vetrasc
