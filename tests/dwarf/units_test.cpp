// The compile-unit loop on crafted images: the entry index per processor,
// references across units, the cycle check, the limits, unit headers this
// converter does not read, the progress line, "-?", and damaged data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/messages.h"
#include "trace/names.h"
#include "walk_fixture.h"

namespace vetrasc {
namespace {

using namespace testing;

// Two units laid out alike (same name length, so the same unit offsets):
// each has a base type at the same unit offset and a pointer to it; the
// second unit's global "g1" points at `g1_type` ("ptr0" or "ptr1").
InfoWriter TwinUnits(const std::string& first_name, const std::string& second_name,
                     const std::string& g1_type = "ptr1") {
  InfoWriter w;
  const std::string names[2] = {first_name, second_name};
  const std::string bases[2] = {"int", "chr"};
  for (int u = 0; u < 2; ++u) {
    const std::string tag = std::to_string(u);
    w.BeginUnit();
    Cu(w, names[u]);
    Base(w, "base" + tag, bases[u], static_cast<uint8_t>(u == 0 ? 4 : 1));
    w.Entry(kPointer, "ptr" + tag);
    w.RefUnit("base" + tag);
    Global(w, "g" + tag, u == 0 ? "ptr0" : g1_type, 0x2000 + 4 * u);
    w.Null().EndUnit();
  }
  return w;
}

TEST(UnitsTest, IndexPerProcessor) {
  struct Case {
    uint16_t machine;
    const char* second_name;
    const char* g1_type;
    const char* typen;  // type name of the second unit's global
    int name_lines;     // "/::[0000] DW_AT_name" lines of the pre-scans
  };
  const Case cases[] = {
      // RX, different names: the index starts afresh with the second unit,
      // so its own entries resolve and the first unit's do not.
      {kMachineRx, "b.c", "ptr1", "chr", 2},
      {kMachineRx, "b.c", "ptr0", "void", 2},
      // RX, the same name (case ignored): the second unit is not indexed; its
      // references resolve against the first unit's entries.
      {kMachineRx, "A.C", "ptr0", "int", 1},
      {kMachineRx, "A.C", "ptr1", "void", 1},
      // H8S: the index grows over all units; below the top level the unit
      // offset resolves to the first unit's entry.
      {kMachineH8s, "b.c", "ptr1", "int", 1},
      // SuperH and ARM behave like RX.
      {kMachineSh, "b.c", "ptr1", "chr", 2},
      {kMachineArm, "a.c", "ptr0", "int", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.machine) + " " + k.second_name + " " + k.g1_type);
    Converted c = Convert(Image(TwinUnits("a.c", k.second_name, k.g1_type), k.machine), {"-d"});
    EXPECT_EQ(c.One("g0")["typen"], "int");
    Record g1 = c.One("g1");
    EXPECT_EQ(g1["typen"], k.typen);
    EXPECT_EQ(g1["kind"], std::string(k.typen) == "void" ? "SIMPLE " : "POINTER ");
    std::string name_line = "/::[0000] " + AttributeName(DW_AT_name);
    EXPECT_EQ(static_cast<int>(TraceLines(c.sym, name_line).size()), k.name_lines);
  }
}

TEST(UnitsTest, Ref2InTheThirdUnitIsRelativeToThatUnit) {
  InfoWriter w;
  for (int u = 0; u < 3; ++u) {
    const std::string tag = std::to_string(u);
    w.BeginUnit();
    Cu(w, "u" + tag + ".c");
    Base(w, "base" + tag, u == 2 ? "short" : "int", static_cast<uint8_t>(u == 2 ? 2 : 4));
    if (u == 2) {
      w.Entry(kGlobalRef2).w().String("s");
      w.Ref2("base2");
      w.w().U8(1);
      AddrBlock(w, 0x3000);
    }
    w.Null().EndUnit();
  }
  Converted c = Convert(Image(w));
  Record s = c.One("s");
  EXPECT_EQ(s["typen"], "short");
  EXPECT_EQ(s["one_byte"], "2");
}

// A plain unit, a unit whose typedefs form a cycle of `length` entries and
// a global of the first typedef, then another plain unit.
InfoWriter CycleUnits(int length) {
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "first.c");
  Base(w, "int0", "int", 4);
  Global(w, "before", "int0", 0x2008);
  w.Null().EndUnit();
  w.BeginUnit();
  Cu(w, "cyc.c");
  for (int i = 0; i < length; ++i) {
    w.Entry(kTypedef, "t" + std::to_string(i)).w().String("t" + std::to_string(i));
    w.RefUnit("t" + std::to_string((i + 1) % length));
  }
  Global(w, "looped", "t0", 0x2000);
  w.Null().EndUnit();
  w.BeginUnit();
  Cu(w, "next.c");
  Base(w, "int", "int", 4);
  Global(w, "fine", "int", 0x2004);
  w.Null().EndUnit();
  return w;
}

TEST(UnitsTest, ReferenceCyclesSkipTheUnit) {
  for (int length : {1, 2, 3}) {
    SCOPED_TRACE(length);
    InfoWriter w = CycleUnits(length);
    // The first entry in index order with a type reference is t0 (index 1,
    // after the compile unit).
    const std::string message = FormatText("/??Error!! self-destruct entry[0x%X] index[1]\n",
                                           static_cast<unsigned>(w.Offset("t0")));
    Converted arm = Convert(Image(w, kMachineArm));
    EXPECT_EQ(arm.Count(message), 1u) << arm.console;
    EXPECT_TRUE(arm.Named("looped").empty());
    EXPECT_EQ(arm.Named("before").size(), 1u);
    EXPECT_EQ(arm.Named("fine").size(), 1u);  // the index restarts with the next unit
    Converted h8s = Convert(Image(w, kMachineH8s));
    EXPECT_EQ(h8s.Count("self-destruct"), 2u) << h8s.console;  // the grown index still holds the cycle
    EXPECT_EQ(h8s.Named("before").size(), 1u);
    EXPECT_TRUE(h8s.Named("fine").empty());
  }
}

// A unit: a chain of `length` typedefs ending in int, and a global of the
// chain's head (`tag` keeps the labels of several units apart).
void AddTypedefChain(InfoWriter& w, int length, const std::string& tag = "") {
  w.BeginUnit();
  Cu(w, "deep" + tag + ".c");
  Base(w, "int" + tag, "int", 4);
  for (int i = 0; i < length; ++i) {
    w.Entry(kTypedef, tag + "t" + std::to_string(i)).w().String("t");
    w.RefUnit(i + 1 < length ? tag + "t" + std::to_string(i + 1) : "int" + tag);
  }
  Global(w, "deep" + tag, tag + "t0", 0x2000);
  w.Null().EndUnit();
}

InfoWriter TypedefChain(int length) {
  InfoWriter w;
  AddTypedefChain(w, length);
  return w;
}

TEST(UnitsTest, LongReferenceChains) {
  // Within the follow limit the base type is reached.
  Converted shallow = Convert(Image(TypedefChain(200)));
  EXPECT_EQ(shallow.One("deep")["typen"], "int");
  EXPECT_EQ(shallow.Count("nested deeper"), 0u);
  // A chain of 40,000: followed to the limit, one message, the symbol kept.
  Converted deep = Convert(Image(TypedefChain(40000)));
  EXPECT_EQ(deep.Count("type references nested deeper than 256"), 1u) << deep.console.substr(0, 2000);
  EXPECT_EQ(deep.One("deep")["location"], "0x2000");
  // A unit of 100,000 entries is indexed and walked whole.
  Converted huge = Convert(Image(TypedefChain(100000)));
  EXPECT_EQ(huge.Count("limit over"), 0u) << huge.console.substr(0, 2000);
  EXPECT_EQ(huge.One("deep")["location"], "0x2000");
}

TEST(UnitsTest, AnIndexCarriedOverUnitsStopsAtItsCapacity) {
  // On a processor whose index grows over all units of the target tool
  // chain, the unit that would take it past 50,000 entries is refused,
  // and so is every later one; a unit of that size read first is not.
  InfoWriter w;
  AddTypedefChain(w, 60000, "a");
  AddTypedefChain(w, 10, "b");
  AddTypedefChain(w, 10, "c");
  Converted c = Convert(Image(w, kMachineH8s));
  EXPECT_EQ(c.One("deepa")["location"], "0x2000");
  EXPECT_TRUE(c.Named("deepb").empty());
  EXPECT_TRUE(c.Named("deepc").empty());
  EXPECT_EQ(c.Count("Tag Size[60003] limit over!!\n"), 2u) << c.console.substr(0, 2000);
}

// Twenty globals whose member lists differ and hold 8,100 members each (a
// structure of 100 members, each a structure of 80 ints), so that the
// member table passes 150,000 records at the 19th; then more globals in
// the same unit and in a second one.
TEST(UnitsTest, SymbolsAfterTheMemberLimitAreStillWritten) {
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "big.c");
  Base(w, "int", "int", 4);
  StructHead(w, "inner", "inner_end", 0);
  for (int i = 0; i < 80; ++i) Member(w, "i" + std::to_string(i), "int", 0);
  w.Null();
  w.Entry(kBase, "inner_end").w().String("char").U8(1).U8(6);
  for (int k = 0; k < 20; ++k) {
    const std::string outer = "outer" + std::to_string(k);
    StructHead(w, outer, outer + "_end", 0);
    for (int i = 0; i < 100; ++i) Member(w, "o" + std::to_string(k) + "_" + std::to_string(i), "inner", 0);
    w.Null();
    w.Entry(kBase, outer + "_end").w().String("long").U8(4).U8(5);
    Global(w, "big" + std::to_string(k), outer, 0x20000000u + 0x10000u * k);
  }
  Global(w, "after", "int", 0x2000);
  w.Null().EndUnit();
  w.BeginUnit();
  Cu(w, "next.c");
  Base(w, "int2", "int", 4);
  Global(w, "later", "int2", 0x2004);
  w.Null().EndUnit();
  Converted c = Convert(Image(w));
  EXPECT_EQ(c.Count("Struct MemberSize[153900] limit over!!\n"), 1u) << c.console.substr(0, 2000);
  // The member lists written up to the limit stay; the globals after it
  // are written without members.
  EXPECT_EQ(c.members.size(), 153900u);
  EXPECT_EQ(c.One("big18")["mebend"], "153899");
  const Record big19 = c.One("big19");
  EXPECT_EQ(big19["kind"], "STRUCT ");
  EXPECT_LT(std::stoi(big19["mebend"]), std::stoi(big19["mebtop"]));  // an empty list
  EXPECT_EQ(c.One("after")["location"], "0x2000");
  EXPECT_EQ(c.One("later")["location"], "0x2004");
}

TEST(UnitsTest, ProgressLineAndTraceFromAUnitOrEntry) {
  InfoWriter w = TwinUnits("a.c", "b.c");
  DwarfImage image = Image(w);
  std::vector<uint8_t> bytes = image.Build();
  Converted c = Convert(bytes);
  // The unit's file offset: find the ".debug_info" bytes in the file.
  std::vector<uint8_t> info = w.Bytes();
  size_t info_at = std::search(bytes.begin(), bytes.end(), info.begin(), info.end()) - bytes.begin();
  const uint32_t second = static_cast<uint32_t>(info_at + w.UnitStart("base1"));
  EXPECT_EQ(c.Count(FormatText("{0x%08X}.debug_info[   0] time[", static_cast<unsigned>(info_at))), 1u) << c.console;
  EXPECT_EQ(c.Count(FormatText("{0x%08X}.debug_info[   1] time[", second)), 1u) << c.console;
  EXPECT_EQ(c.Count("ms] Member[       0] unit[b.c]\n"), 1u);
  EXPECT_EQ(c.sym.find("/<0x"), std::string::npos);

  // "-?" with the second unit's position: the trace starts there.
  Converted from_unit = Convert(bytes, {FormatText("-?%X", second)});
  EXPECT_TRUE(TraceLines(from_unit.sym, ".debug_info Section [  0]").empty());
  EXPECT_EQ(TraceLines(from_unit.sym, ".debug_info Section [  1]").size(), 1u);
  // "-?" with the section offset of the second global: its walk is traced,
  // nothing before it.
  const uint32_t g1 = static_cast<uint32_t>(w.Offset("g1"));
  Converted from_entry = Convert(bytes, {FormatText("-?%X", g1)});
  EXPECT_TRUE(TraceLines(from_entry.sym, ".debug_info Section").empty());
  EXPECT_FALSE(TraceLines(from_entry.sym, "/Null entry<0x0000>[ 0] Tag[" + TagName(DW_TAG_variable)).empty());
  EXPECT_TRUE(TraceLines(from_entry.sym, "Tag[" + TagName(DW_TAG_compile_unit)).empty());
}

// A normal unit, a unit header written by hand, then another normal unit.
// (The first unit gives the address size of the whole image.)
std::vector<uint8_t> WithMiddleUnit(const std::vector<uint8_t>& middle) {
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "ok.c");
  Base(w, "int", "int", 4);
  Global(w, "kept", "int", 0x2000);
  w.Null().EndUnit();
  w.w().Raw(middle);
  w.BeginUnit();
  Cu(w, "ok2.c");
  Base(w, "short", "short", 2);
  Global(w, "after", "short", 0x2004);
  w.Null().EndUnit();
  return w.Bytes();
}

TEST(UnitsTest, UnitsThatAreNotReadAreSkippedWhole) {
  struct Case {
    const char* what;
    std::vector<uint8_t> unit;
    const char* message;
  };
  std::vector<uint8_t> dwarf64 = {0xFF, 0xFF, 0xFF, 0xFF, 16, 0, 0, 0, 0, 0, 0, 0,  // length 16
                                  4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1, 0, 0, 0, 0};
  std::vector<uint8_t> version6 = {9, 0, 0, 0, 6, 0, 1, 4, 0, 0, 0, 0, 0};
  std::vector<uint8_t> skeleton = {17, 0, 0, 0, 5, 0, 4, 4, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0};
  std::vector<uint8_t> tiny = {2, 0, 0, 0, 2, 0};
  const Case cases[] = {
      {"64-bit", dwarf64, "the 64-bit DWARF format is not supported; unit skipped"},
      {"version 6", version6, "DWARF version 6 is not supported; unit skipped"},
      {"DWARF 5 skeleton", skeleton, "unit type DW_UT_skeleton (0x04) is not supported; unit skipped"},
      {"too short", tiny, "too short for its header; unit skipped"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DwarfImage image;
    image.abbrevs = Abbrevs();
    image.info = WithMiddleUnit(k.unit);
    Converted c = Convert(image);
    EXPECT_EQ(c.Count(k.message), 1u) << c.console;
    EXPECT_EQ(c.One("kept")["typen"], "int");
    EXPECT_EQ(c.One("after")["typen"], "short");
  }
}

TEST(UnitsTest, DamagedInfoGivesMessagesAndNoCrash) {
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "dmg.c");
  Base(w, "int", "int", 4);
  w.Entry(kStruct, "pair");
  w.RefUnit("pair_end");
  w.w().String("pair").U8(8);
  Member(w, "a", "int", 0);
  Member(w, "b", "int", 4);
  w.Null();
  w.Entry(kBase, "pair_end").w().String("char").U8(1).U8(8);
  Global(w, "p", "pair", 0x2000);
  Global(w, "i", "int", 0x2008);
  w.Null().EndUnit();
  const std::vector<uint8_t> info = w.Bytes();

  // A unit length that runs past the section end: the unit ends there, and
  // its entries up to that point are read.
  {
    std::vector<uint8_t> lying = info;
    lying[0] = 0xF0;
    lying[1] = 0x10;
    DwarfImage image = Image(w);
    image.info = lying;
    Converted c = Convert(image);
    EXPECT_EQ(c.Count("runs past the section end"), 1u) << c.console;
    EXPECT_EQ(c.Named("i").size(), 1u);
  }
  // Cut at every offset (the unit length left as it was): a message, no
  // crash, and what was complete before the cut is still written.
  for (size_t cut = 0; cut < info.size(); ++cut) {
    SCOPED_TRACE(cut);
    DwarfImage image = Image(w);
    image.info.assign(info.begin(), info.begin() + static_cast<long>(cut));
    Converted c = Convert(image);
    if (cut == 0) continue;
    EXPECT_NE(c.console.find(".debug_info offset 0x"), std::string::npos) << c.console;
    if (cut >= w.Offset("p") + 14) {
      EXPECT_EQ(c.Named("p").size(), 1u);
    }
  }
  // An abbreviation code that is not declared.
  {
    std::vector<uint8_t> bad = info;
    bad[w.Offset("p")] = 99;
    DwarfImage image = Image(w);
    image.info = bad;
    Converted c = Convert(image);
    EXPECT_EQ(c.Count("abbreviation code 99 is not declared"), 1u) << c.console;
    EXPECT_EQ(c.Named("p").size(), 0u);
  }
}

}  // namespace
}  // namespace vetrasc
