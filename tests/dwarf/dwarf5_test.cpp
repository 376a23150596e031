// DWARF 5 units, type units and compressed debug sections, on small crafted
// images: each new form, each kind of .debug_loclists entry, the type
// entries of type units followed like entries of the referring unit, and
// compressed sections that are whole or damaged. The expected values are
// those the images were built with.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "base/messages.h"
#include "walk_fixture.h"

namespace vetrasc {
namespace {

using namespace testing;

// Attribute and form codes of DWARF 5 not named by the program's headers.
enum : uint32_t {
  kAtConstValue = 0x1C, kAtSignature = 0x69, kAtStrOffsetsBase = 0x72, kAtAddrBase = 0x73,
  kAtLoclistsBase = 0x8C, kTagTypeUnit = 0x41,
};

// A string section: each text once, its offset remembered.
class StringSection {
 public:
  uint32_t Add(const std::string& text) {
    auto it = offsets_.find(text);
    if (it != offsets_.end()) return it->second;
    const uint32_t offset = static_cast<uint32_t>(out_.size());
    out_.String(text);
    offsets_[text] = offset;
    return offset;
  }
  const std::vector<uint8_t>& bytes() const { return out_.bytes(); }

 private:
  ByteWriter out_;
  std::map<std::string, uint32_t> offsets_;
};

// A contribution with a DWARF 5 header of `header_size` bytes (unit
// length, version 5, then `tail`) followed by `body`.
std::vector<uint8_t> Contribution(const std::vector<uint8_t>& tail, const std::vector<uint8_t>& body) {
  ByteWriter out;
  out.U32(static_cast<uint32_t>(2 + tail.size() + body.size())).U16(5).Raw(tail).Raw(body);
  return out.bytes();
}

// ---------------------------------------------------------------------------
// The indexed and new forms

enum FormCode : uint32_t {
  kCu5 = 1, kBase5, kVarStrx, kVarStrx2, kVarStrx3, kVarStrx4, kFuncAddrx, kFuncAddrx1, kFuncAddrx2,
  kFuncAddrx3, kFuncAddrx4, kVarData16, kFunc5, kParamList, kParamListx,
};

std::vector<AbbrevDecl> FormAbbrevs() {
  const uint32_t ref4 = DW_FORM_ref4, present = DW_FORM_flag_present, exprloc = DW_FORM_exprloc;
  auto var = [&](uint32_t code, uint32_t name_form) {
    return AbbrevDecl{code, DW_TAG_variable, false,
                      {{DW_AT_name, name_form}, {DW_AT_type, ref4}, {DW_AT_external, present}, {DW_AT_location, exprloc}}};
  };
  auto func = [&](uint32_t code, uint32_t low_form) {
    return AbbrevDecl{code, DW_TAG_subprogram, false,
                      {{DW_AT_name, DW_FORM_string}, {DW_AT_external, present}, {DW_AT_low_pc, low_form},
                       {DW_AT_high_pc, DW_FORM_data4}}};
  };
  return {
      {kCu5, DW_TAG_compile_unit, true,
       {{DW_AT_producer, DW_FORM_strx1}, {DW_AT_name, DW_FORM_strx1}, {kAtStrOffsetsBase, DW_FORM_sec_offset},
        {kAtAddrBase, DW_FORM_sec_offset}, {kAtLoclistsBase, DW_FORM_sec_offset}, {DW_AT_low_pc, DW_FORM_addrx},
        {DW_AT_high_pc, DW_FORM_data4}}},
      {kBase5, DW_TAG_base_type, false,
       {{DW_AT_name, DW_FORM_line_strp}, {DW_AT_byte_size, DW_FORM_implicit_const}, {DW_AT_encoding, DW_FORM_data1}}},
      var(kVarStrx, DW_FORM_strx), var(kVarStrx2, DW_FORM_strx2), var(kVarStrx3, DW_FORM_strx3),
      var(kVarStrx4, DW_FORM_strx4),
      func(kFuncAddrx, DW_FORM_addrx), func(kFuncAddrx1, DW_FORM_addrx1), func(kFuncAddrx2, DW_FORM_addrx2),
      func(kFuncAddrx3, DW_FORM_addrx3), func(kFuncAddrx4, DW_FORM_addrx4),
      {kVarData16, DW_TAG_variable, false,
       {{DW_AT_name, DW_FORM_string}, {kAtConstValue, DW_FORM_data16}, {DW_AT_type, ref4}, {DW_AT_external, present},
        {DW_AT_location, exprloc}}},
      {kFunc5, DW_TAG_subprogram, true,
       {{DW_AT_name, DW_FORM_string}, {DW_AT_external, present}, {DW_AT_low_pc, DW_FORM_addr},
        {DW_AT_high_pc, DW_FORM_data4}, {DW_AT_frame_base, exprloc}}},
      {kParamList, DW_TAG_formal_parameter, false,
       {{DW_AT_name, DW_FORM_string}, {DW_AT_type, ref4}, {DW_AT_location, DW_FORM_sec_offset}}},
      {kParamListx, DW_TAG_formal_parameter, false,
       {{DW_AT_name, DW_FORM_string}, {DW_AT_type, ref4}, {DW_AT_location, DW_FORM_loclistx}}},
  };
}

// The addresses of .debug_addr, by index.
const uint32_t kAddresses[] = {0x1000, 0x1100, 0x3000, 0x4000, 0x4010, 0x2000, 0x2004};

// .debug_str_offsets, .debug_addr and .debug_line_str of the form images;
// the string offsets table gives index i the offset of strings[i].
struct FormSections {
  StringSection str, line_str;
  std::vector<std::string> strings;
  uint32_t Index(const std::string& text) {
    for (size_t i = 0; i < strings.size(); ++i)
      if (strings[i] == text) return static_cast<uint32_t>(i);
    str.Add(text);
    strings.push_back(text);
    return static_cast<uint32_t>(strings.size() - 1);
  }
  void AddTo(DwarfImage& image) {
    ByteWriter offsets;
    for (const std::string& s : strings) offsets.U32(str.Add(s));
    ByteWriter addresses;
    for (uint32_t a : kAddresses) addresses.U32(a);
    image.extra.push_back({".debug_str", str.bytes()});
    image.extra.push_back({".debug_str_offsets", Contribution({0, 0}, offsets.bytes())});
    image.extra.push_back({".debug_addr", Contribution({4, 0}, addresses.bytes())});
    image.extra.push_back({".debug_line_str", line_str.bytes()});
  }
};

// The compile unit entry and the base type "int" (labelled "int").
void FormUnitStart(InfoWriter& w, FormSections& s) {
  const uint32_t producer = s.Index("GNU C17 12.2.1 -gdwarf-5");
  const uint32_t name = s.Index("forms.c");
  w.Entry(kCu5).w().U8(producer).U8(name).U32(8).U32(8).U32(12).ULEB(0).U32(0x100);
  w.Entry(kBase5, "int").w().U32(s.line_str.Add("int")).U8(5);
}

TEST(Dwarf5Test, IndexedStringsAndAddressesNameAndPlaceTheSymbols) {
  FormSections s;
  InfoWriter w;
  w.BeginUnit5();
  FormUnitStart(w, s);
  // A variable named by each string form, placed by DW_OP_addrx (index 5
  // and 6) or DW_OP_addr.
  struct Var {
    uint32_t code;
    const char* name;
    size_t index_size;  // 0 for ULEB128
    bool indexed_address;
    uint32_t address;
  };
  const Var vars[] = {{kVarStrx, "v_strx", 0, true, 0x2000},
                      {kVarStrx2, "v_strx2", 2, false, 0x2010},
                      {kVarStrx3, "v_strx3", 3, true, 0x2004},
                      {kVarStrx4, "v_strx4", 4, false, 0x2020}};
  for (const Var& v : vars) {
    w.Entry(v.code);
    const uint32_t index = s.Index(v.name);
    if (v.index_size == 0) w.w().ULEB(index);
    else w.w().Field(index, v.index_size);
    w.RefUnit("int");
    if (v.indexed_address) w.w().U8(2).U8(0xA1).ULEB(v.address == 0x2000 ? 5 : 6);
    else w.w().U8(5).U8(0x03).U32(v.address);
  }
  // A function placed by each address form (indexes 2, 3 and 4).
  struct Func {
    uint32_t code;
    const char* name;
    size_t index_size;
    uint32_t index;
  };
  const Func funcs[] = {{kFuncAddrx, "f_addrx", 0, 2},
                        {kFuncAddrx1, "f_addrx1", 1, 3},
                        {kFuncAddrx2, "f_addrx2", 2, 4},
                        {kFuncAddrx3, "f_addrx3", 3, 2},
                        {kFuncAddrx4, "f_addrx4", 4, 3}};
  for (const Func& f : funcs) {
    w.Entry(f.code).w().String(f.name);
    if (f.index_size == 0) w.w().ULEB(f.index);
    else w.w().Field(f.index, f.index_size);
    w.w().U32(0x10);
  }
  // A 16-byte constant before the type and location of a variable.
  w.Entry(kVarData16).w().String("wide").Raw(std::vector<uint8_t>(16, 0xEE));
  w.RefUnit("int");
  w.w().U8(5).U8(0x03).U32(0x2030);
  w.Null().EndUnit();

  DwarfImage image;
  image.abbrevs = FormAbbrevs();
  image.implicitConsts = {{kBase5, {4}}};
  image.info = w.Bytes();
  s.AddTo(image);
  Converted c = Convert(image);
  ASSERT_TRUE(c.status == 0 || c.status == -4) << c.status << c.console;

  for (const Var& v : vars) {
    SCOPED_TRACE(v.name);
    Record r = c.One(v.name);
    EXPECT_EQ(r["location"], FormatText("0x%X", v.address));
    EXPECT_EQ(r["typen"], "int");  // through DW_FORM_line_strp
    EXPECT_EQ(r["one_byte"], "4");  // DW_FORM_implicit_const in the abbreviation
  }
  for (const Func& f : funcs) {
    SCOPED_TRACE(f.name);
    Record r = c.One(f.name);
    EXPECT_EQ(r["location"], FormatText("0x%X", kAddresses[f.index]));
  }
  EXPECT_EQ(c.One("wide")["location"], "0x2030");
  // The unit's name through DW_FORM_strx1 and its low address through addrx.
  EXPECT_NE(c.console.find("unit[forms.c]"), std::string::npos) << c.console;
}

TEST(Dwarf5Test, IndexesOutsideTheirTablesLeaveTheValueEmpty) {
  FormSections s;
  InfoWriter w;
  w.BeginUnit5();
  FormUnitStart(w, s);
  w.Entry(kVarStrx).w().ULEB(500);  // no such string
  w.RefUnit("int");
  w.w().U8(2).U8(0xA1).ULEB(5);
  w.Entry(kFuncAddrx).w().String("far").ULEB(1000).U32(0x10);  // no such address
  w.Entry(kVarData16).w().String("later").Raw(std::vector<uint8_t>(16, 0));
  w.RefUnit("int");
  w.w().U8(5).U8(0x03).U32(0x2040);
  w.Null().EndUnit();
  DwarfImage image;
  image.abbrevs = FormAbbrevs();
  image.implicitConsts = {{kBase5, {4}}};
  image.info = w.Bytes();
  s.AddTo(image);
  Converted c = Convert(image);
  EXPECT_NE(c.console.find("DW_FORM_strx: index 500"), std::string::npos) << c.console;
  EXPECT_NE(c.console.find("DW_FORM_addrx: index 1000"), std::string::npos) << c.console;
  // The entries after them are read as usual.
  EXPECT_EQ(c.One("later")["location"], "0x2040");
}

// ---------------------------------------------------------------------------
// .debug_loclists: every entry kind

TEST(Dwarf5Test, EveryLocationListEntryKindGivesItsRange) {
  // List A (section offset 16) uses every kind; list B is reached through
  // DW_FORM_loclistx (offset table entry 0).
  ByteWriter lists;
  lists.U32(0).U16(5).U8(4).U8(0).U32(1);  // header; one offset entry
  const size_t table = lists.size();
  lists.U32(0);                            // patched: list B's offset from the table
  const size_t list_a = lists.size();
  lists.U8(4).ULEB(0x0).ULEB(0x4).ULEB(1).U8(0x50);       // offset_pair from the unit base 0x1000
  lists.U8(1).ULEB(2);                                    // base_addressx: 0x3000
  lists.U8(4).ULEB(0x10).ULEB(0x14).ULEB(1).U8(0x51);     // offset_pair
  lists.U8(2).ULEB(3).ULEB(4).ULEB(1).U8(0x52);           // startx_endx 0x4000..0x4010
  lists.U8(3).ULEB(3).ULEB(8).ULEB(1).U8(0x53);           // startx_length 0x4000+8
  lists.U8(6).U32(0x5000);                                // base_address
  lists.U8(4).ULEB(0).ULEB(2).ULEB(1).U8(0x54);           // offset_pair
  lists.U8(7).U32(0x6000).U32(0x6010).ULEB(1).U8(0x55);   // start_end
  lists.U8(8).U32(0x7000).ULEB(0x20).ULEB(1).U8(0x56);    // start_length
  lists.U8(5).ULEB(1).U8(0x57);                           // default_location: no range
  lists.U8(0);                                            // end_of_list
  const size_t list_b = lists.size();
  lists.U8(8).U32(0x1000).ULEB(0x40).ULEB(2).U8(0x7D).U8(0x04);  // start_length, breg13 +4
  lists.U8(0);
  std::vector<uint8_t> bytes = lists.bytes();
  const uint32_t length = static_cast<uint32_t>(bytes.size() - 4);
  const uint32_t b_offset = static_cast<uint32_t>(list_b - table);
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    bytes[table + static_cast<size_t>(i)] = static_cast<uint8_t>(b_offset >> (8 * i));
  }

  FormSections s;
  InfoWriter w;
  w.BeginUnit5();
  FormUnitStart(w, s);
  w.Entry(kFunc5).w().String("f").U32(0x1000).U32(0x100).U8(1).U8(0x5D);  // frame base reg13
  w.Entry(kParamList).w().String("a");
  w.RefUnit("int");
  w.w().U32(static_cast<uint32_t>(list_a));
  w.Entry(kParamListx).w().String("b");
  w.RefUnit("int");
  w.w().ULEB(0);
  w.Null();
  w.Null().EndUnit();
  DwarfImage image;
  image.abbrevs = FormAbbrevs();
  image.implicitConsts = {{kBase5, {4}}};
  image.info = w.Bytes();
  s.AddTo(image);
  image.extra.push_back({".debug_loclists", bytes});
  Converted c = Convert(image);
  ASSERT_TRUE(c.status == 0 || c.status == -4) << c.status << c.console;

  Record a = c.One("a");
  EXPECT_EQ(a["ident"], "LOCAL_R");
  EXPECT_EQ(a.floc, (std::vector<std::string>{
                        "0 0x1000 0x1004 0x50 0 0", "1 0x3010 0x3014 0x51 0 0", "2 0x4000 0x4010 0x52 0 0",
                        "3 0x4000 0x4008 0x53 0 0", "4 0x5000 0x5002 0x54 0 0", "5 0x6000 0x6010 0x55 0 0",
                        "6 0x7000 0x7020 0x56 0 0"}));
  Record b = c.One("b");
  EXPECT_EQ(b.floc, (std::vector<std::string>{"0 0x1000 0x1040 0x7D 4 0"}));
}

// ---------------------------------------------------------------------------
// Type units

enum TypeCode : uint32_t {
  kTCu = 1, kTBase, kTStruct, kTMember, kTVarSig, kTStub, kTVarRef, kTTypeUnit, kTMemberSig,
};

std::vector<AbbrevDecl> TypeAbbrevs() {
  const uint32_t str = DW_FORM_string, ref4 = DW_FORM_ref4;
  return {
      {kTCu, DW_TAG_compile_unit, true, {{DW_AT_producer, str}, {DW_AT_name, str}, {DW_AT_low_pc, DW_FORM_addr}}},
      {kTBase, DW_TAG_base_type, false,
       {{DW_AT_name, str}, {DW_AT_byte_size, DW_FORM_data1}, {DW_AT_encoding, DW_FORM_data1}}},
      {kTStruct, DW_TAG_structure_type, true, {{DW_AT_name, str}, {DW_AT_byte_size, DW_FORM_data1}}},
      {kTMember, DW_TAG_member, false,
       {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_data_member_location, DW_FORM_data1}}},
      {kTVarSig, DW_TAG_variable, false,
       {{DW_AT_name, str}, {DW_AT_type, DW_FORM_ref_sig8}, {DW_AT_external, DW_FORM_flag_present},
        {DW_AT_location, DW_FORM_exprloc}}},
      {kTStub, DW_TAG_structure_type, false, {{kAtSignature, DW_FORM_ref_sig8}}},
      {kTVarRef, DW_TAG_variable, false,
       {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_external, DW_FORM_flag_present}, {DW_AT_location, DW_FORM_exprloc}}},
      {kTTypeUnit, kTagTypeUnit, true, {{DW_AT_producer, str}}},
      {kTMemberSig, DW_TAG_member, false,
       {{DW_AT_name, str}, {DW_AT_type, DW_FORM_ref_sig8}, {DW_AT_data_member_location, DW_FORM_data1}}},
  };
}

constexpr uint64_t kSignature = 0x1122334455667788ull;

// The type unit's entries: "struct pair { int a; int b; }".
void TypeUnitEntries(InfoWriter& t) {
  t.Entry(kTTypeUnit).w().String("GNU C17 12.2.1");
  t.Entry(kTBase, "t_int").w().String("int").U8(4).U8(5);
  t.Entry(kTStruct, "pair").w().String("pair").U8(8);
  t.Entry(kTMember).w().String("a");
  t.RefUnit("t_int");
  t.w().U8(0);
  t.Entry(kTMember).w().String("b");
  t.RefUnit("t_int");
  t.w().U8(4);
  t.Null();
  t.Null().EndUnit();
}

// The referring unit: p1 names the type by signature, p2 through a stand-in
// with DW_AT_signature, q by a signature no unit has; after them "after",
// an int, shows that the rest of the unit is read.
void ReferringUnit(InfoWriter& w, uint16_t version, const std::string& producer = "GNU C17 12.2.1") {
  if (version == 5) w.BeginUnit5();
  else w.BeginUnit(4);
  w.Entry(kTCu).w().String(producer).String("types.c").U32(0x1000);
  w.Entry(kTBase, "int").w().String("int").U8(4).U8(5);
  w.Entry(kTVarSig).w().String("p1").Field(kSignature, 8).U8(5).U8(0x03).U32(0x2000);
  w.Entry(kTStub, "stub").w().Field(kSignature, 8);
  w.Entry(kTVarRef).w().String("p2");
  w.RefUnit("stub");
  w.w().U8(5).U8(0x03).U32(0x2008);
  w.Entry(kTVarSig).w().String("q").Field(0xDEADull, 8).U8(5).U8(0x03).U32(0x2010);
  w.Entry(kTVarRef).w().String("after");
  w.RefUnit("int");
  w.w().U8(5).U8(0x03).U32(0x2018);
  w.Null().EndUnit();
}

void ExpectPairs(const Converted& c) {
  ASSERT_TRUE(c.status == 0 || c.status == -4) << c.status << c.console;
  for (const char* name : {"p1", "p2"}) {
    SCOPED_TRACE(name);
    Record r = c.One(name);
    EXPECT_NE(r["kind"].find("STRUCT"), std::string::npos) << r["kind"];
    EXPECT_EQ(r["struct_len"], "8");
  }
  EXPECT_EQ(c.One("q")["location"], "0x2010");
  EXPECT_EQ(c.One("after")["location"], "0x2018");
  EXPECT_EQ(c.One("after")["typen"], "int");
  // Members a and b, one list for both structures.
  std::vector<std::string> members;
  for (const Record& m : c.members) members.push_back(m["name"] + "@" + m["location"]);
  EXPECT_EQ(members, (std::vector<std::string>{"a@0x0", "b@0x4"}));
  EXPECT_EQ(c.One("p1")["mebtop"], c.One("p2")["mebtop"]);
}

TEST(Dwarf5Test, Dwarf4TypeUnitsOfDebugTypes) {
  InfoWriter t;
  t.BeginTypeUnit4(kSignature, "pair");
  TypeUnitEntries(t);
  InfoWriter w;
  ReferringUnit(w, 4);
  DwarfImage image;
  image.abbrevs = TypeAbbrevs();
  image.info = w.Bytes();
  image.extra.push_back({".debug_types", t.Bytes()});
  ExpectPairs(Convert(image));
}

TEST(Dwarf5Test, TypeUnitsOfTheTargetToolChain) {
  // A unit read by the target tool chain's rules: its references to type
  // units are followed too, and the rest of the unit is read.
  InfoWriter t;
  t.BeginTypeUnit4(kSignature, "pair");
  TypeUnitEntries(t);
  InfoWriter w;
  ReferringUnit(w, 4, "IAR ANSI C/C++ Compiler V9.60.3.422/W64 for ARM");
  DwarfImage image;
  image.abbrevs = TypeAbbrevs();
  image.info = w.Bytes();
  image.extra.push_back({".debug_types", t.Bytes()});
  Converted c = Convert(image, {"-d"});
  ASSERT_NE(c.sym.find("/references[producer rules]"), std::string::npos);
  ExpectPairs(c);
}

TEST(Dwarf5Test, Dwarf5TypeUnitsOfDebugInfo) {
  // The type unit first, then the compile unit, in one section.
  InfoWriter w;
  w.BeginUnit5(2, 0, kSignature, "pair");
  TypeUnitEntries(w);
  ReferringUnit(w, 5);
  DwarfImage image;
  image.abbrevs = TypeAbbrevs();
  image.info = w.Bytes();
  Converted c = Convert(image);
  ExpectPairs(c);
  // The type unit itself is read only through its signature.
  EXPECT_EQ(c.console.find("unit[]"), std::string::npos) << c.console;
}

TEST(Dwarf5Test, DamagedTypeUnitCostsOnlyItsType) {
  // The type unit's member runs past its unit: the type is left incomplete
  // with a message, the referring unit is read to its end.
  InfoWriter t;
  t.BeginTypeUnit4(kSignature, "pair");
  t.Entry(kTTypeUnit).w().String("GNU C17 12.2.1");
  t.Entry(kTBase, "t_int").w().String("int").U8(4).U8(5);
  t.Entry(kTStruct, "pair").w().String("pair").U8(8);
  t.Entry(kTMember).w().String("a");
  t.EndUnit();  // cut inside the member
  InfoWriter w;
  ReferringUnit(w, 4);
  DwarfImage image;
  image.abbrevs = TypeAbbrevs();
  image.info = w.Bytes();
  image.extra.push_back({".debug_types", t.Bytes()});
  Converted c = Convert(image);
  EXPECT_NE(c.console.find("type unit with signature 0x1122334455667788"), std::string::npos) << c.console;
  EXPECT_EQ(c.One("after")["location"], "0x2018");
}

TEST(Dwarf5Test, TypeUnitsThatNameThemselvesEnd) {
  // The structure's member has the structure's own signature as its type;
  // a second unit claims the same signature (the first one counts), and a
  // third names a type entry outside itself (it is not recorded).
  InfoWriter t;
  t.BeginTypeUnit4(kSignature, "pair");
  t.Entry(kTTypeUnit).w().String("GNU C17 12.2.1");
  t.Entry(kTStruct, "pair").w().String("pair").U8(8);
  t.Entry(kTMemberSig).w().String("self").Field(kSignature, 8).U8(0);
  t.Null();
  t.Null().EndUnit();
  t.BeginTypeUnit4(kSignature, "other");
  t.Entry(kTTypeUnit).w().String("GNU C17 12.2.1");
  t.Entry(kTBase, "other").w().String("other").U8(2).U8(5);
  t.Null().EndUnit();
  std::vector<uint8_t> types = t.Bytes();
  ByteWriter outside;
  outside.U32(23 + 1).U16(4).U32(0).U8(4).Field(0x99ull, 8).U32(0x7FFFFFFF).U8(0);
  types.insert(types.end(), outside.bytes().begin(), outside.bytes().end());
  InfoWriter w;
  w.BeginUnit(4);
  w.Entry(kTCu).w().String("GNU C17 12.2.1").String("self.c").U32(0x1000);
  w.Entry(kTVarSig).w().String("s").Field(kSignature, 8).U8(5).U8(0x03).U32(0x2000);
  w.Entry(kTVarSig).w().String("o").Field(0x99ull, 8).U8(5).U8(0x03).U32(0x2008);
  w.Null().EndUnit();
  DwarfImage image;
  image.abbrevs = TypeAbbrevs();
  image.info = w.Bytes();
  image.extra.push_back({".debug_types", types});
  Converted c = Convert(image);
  ASSERT_TRUE(c.status == 0 || c.status == -4) << c.console;
  EXPECT_EQ(c.One("s")["location"], "0x2000");
  EXPECT_EQ(c.One("o")["location"], "0x2008");
}

TEST(Dwarf5Test, BasesAndListOffsetsOutsideTheirSectionsAreReported) {
  FormSections s;
  InfoWriter w;
  w.BeginUnit5();
  const uint32_t producer = s.Index("GNU C17 12.2.1 -gdwarf-5");
  const uint32_t name = s.Index("bases.c");
  // Every base far beyond its section.
  w.Entry(kCu5).w().U8(producer).U8(name).U32(0xFFFFFF00u).U32(0xFFFFFF00u).U32(0xFFFFFF00u).ULEB(0).U32(0x100);
  w.Entry(kBase5, "int").w().U32(s.line_str.Add("int")).U8(5);
  w.Entry(kFunc5).w().String("f").U32(0x1000).U32(0x100).U8(1).U8(0x5D);
  w.Entry(kParamList).w().String("a");
  w.RefUnit("int");
  w.w().U32(0x7FFFFFF0u);  // a list offset past .debug_loclists
  w.Entry(kParamListx).w().String("b");
  w.RefUnit("int");
  w.w().ULEB(7);
  w.Null();
  w.Entry(kVarData16).w().String("later").Raw(std::vector<uint8_t>(16, 0));
  w.RefUnit("int");
  w.w().U8(5).U8(0x03).U32(0x2040);
  w.Null().EndUnit();
  DwarfImage image;
  image.abbrevs = FormAbbrevs();
  image.implicitConsts = {{kBase5, {4}}};
  image.info = w.Bytes();
  s.AddTo(image);
  image.extra.push_back({".debug_loclists", Contribution({4, 0, 0, 0, 0, 0}, {0})});
  Converted c = Convert(image);
  for (const char* message : {"DW_FORM_strx: index", "DW_FORM_addrx: index", "DW_FORM_loclistx: index",
                              ".debug_loclists location list"})
    EXPECT_NE(c.console.find(message), std::string::npos) << message << "\n" << c.console;
  EXPECT_EQ(c.One("later")["location"], "0x2040");
}

// ---------------------------------------------------------------------------
// Compressed sections

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<uint8_t> out(size);
  EXPECT_EQ(compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

// SHF_COMPRESSED contents: the Elf32_Chdr (type, size, alignment), then the
// stream.
std::vector<uint8_t> Chdr(uint32_t type, uint32_t size, const std::vector<uint8_t>& stream) {
  ByteWriter out;
  out.U32(type).U32(size).U32(1).Raw(stream);
  return out.bytes();
}

// ".zdebug_*" contents: "ZLIB", the big-endian size, the stream.
std::vector<uint8_t> Zdebug(uint64_t size, const std::vector<uint8_t>& stream) {
  ByteWriter out(true);
  out.Raw({'Z', 'L', 'I', 'B'}).Field(size, 8).Raw(stream);
  return out.bytes();
}

// The type-unit program of the tests above with .debug_info (and its
// abbreviations) held in `info_name` with `info_bytes`.
DwarfImage TypesImage(const std::string& info_name, const std::vector<uint8_t>& info_bytes, uint32_t flags) {
  DwarfImage image;
  image.abbrevs = TypeAbbrevs();
  image.info.clear();
  image.extra.push_back({info_name, info_bytes});
  image.extraFlags.push_back(flags);
  return image;
}

std::vector<uint8_t> TypesInfo() {
  InfoWriter w;
  w.BeginUnit5(2, 0, kSignature, "pair");
  TypeUnitEntries(w);
  ReferringUnit(w, 5);
  return w.Bytes();
}

constexpr uint32_t kShfCompressedFlag = 0x800;

TEST(Dwarf5Test, CompressedSectionsReadAsTheirContents) {
  const std::vector<uint8_t> info = TypesInfo();
  const std::vector<uint8_t> stream = Deflate(info);
  const uint32_t size = static_cast<uint32_t>(info.size());
  // The plain section is empty and comes first: the later one is read.
  ExpectPairs(Convert(TypesImage(".debug_info", Chdr(1, size, stream), kShfCompressedFlag)));
  ExpectPairs(Convert(TypesImage(".zdebug_info", Zdebug(size, stream), 0)));
}

TEST(Dwarf5Test, DamagedCompressedSectionsAreTreatedAsAbsent) {
  const std::vector<uint8_t> info = TypesInfo();
  const std::vector<uint8_t> stream = Deflate(info);
  const uint32_t size = static_cast<uint32_t>(info.size());
  std::vector<uint8_t> flipped = stream;
  flipped[flipped.size() / 2] ^= 0xFF;
  const std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
  struct Case {
    const char* what;
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t flags;
    const char* message;
  };
  const Case cases[] = {
      {"size too small", ".debug_info", Chdr(1, size - 1, stream), kShfCompressedFlag, "more than"},
      {"size too large", ".debug_info", Chdr(1, size + 1, stream), kShfCompressedFlag, "holds"},
      {"size beyond any stream", ".debug_info", Chdr(1, 0xFFFFFFF0u, stream), kShfCompressedFlag, "more than"},
      {"flipped stream", ".debug_info", Chdr(1, size, flipped), kShfCompressedFlag, "stream"},
      {"cut stream", ".debug_info", Chdr(1, size, cut), kShfCompressedFlag, "cut short"},
      {"unknown method", ".debug_info", Chdr(77, size, stream), kShfCompressedFlag, "unknown compression method"},
      {"header cut", ".debug_info", {1, 0, 0}, kShfCompressedFlag, "too short"},
      {"zdebug without magic", ".zdebug_info", Chdr(1, size, stream), 0, "ZLIB"},
      {"zdebug lying", ".zdebug_info", Zdebug(uint64_t{1} << 40, stream), 0, "more than"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Converted c = Convert(TypesImage(k.name, k.bytes, k.flags));
    EXPECT_NE(c.console.find("treated as absent"), std::string::npos) << c.console;
    EXPECT_NE(c.console.find(k.message), std::string::npos) << c.console;
    EXPECT_TRUE(c.records.empty());
  }
}

// ---------------------------------------------------------------------------
// Line tables of version 5

// A version 5 line unit (address size 4, opcode base 13, the standard
// opcode lengths) whose directory and file tables `tables` writes, then
// `program`; its unit and header lengths filled in.
std::vector<uint8_t> LineUnit5(const std::function<void(ByteWriter&)>& tables, const std::vector<uint8_t>& program) {
  ByteWriter line;
  line.U32(0).U16(5).U8(4).U8(0);
  const size_t header_length_at = line.size();
  line.U32(0);
  const size_t header_start = line.size();
  line.U8(1).U8(1).U8(1).U8(static_cast<uint8_t>(-5)).U8(14).U8(13);
  line.Raw({0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1});
  tables(line);
  const uint32_t header_length = static_cast<uint32_t>(line.size() - header_start);
  line.Raw(program);
  std::vector<uint8_t> bytes = line.bytes();
  const uint32_t length = static_cast<uint32_t>(bytes.size() - 4);
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    bytes[header_length_at + static_cast<size_t>(i)] = static_cast<uint8_t>(header_length >> (8 * i));
  }
  return bytes;
}

TEST(Dwarf5Test, LineTableOfVersion5GivesTheRowsOfItsVersion4Twin) {
  // The same program and files; version 5 names the primary file as file 0
  // (and file 1 again), and its directory 0 is the compilation directory.
  LineProgram program;
  program.SetAddress(0x1000).AdvanceLine(9).Copy();
  program.SetFile(2).AdvancePc(4).AdvanceLine(5).Copy();
  program.SetFile(1).AdvancePc(4).AdvanceLine(-3).Copy().AdvancePc(2).EndSequence();
  LineUnitSpec v4;
  v4.version = 4;
  v4.opcode_base = 13;
  v4.include_directories = {"src"};
  v4.files = {{"main.c", 1}, {"util.h", 1}};
  v4.program = program.bytes();
  LineUnitSpec v5 = v4;
  v5.version = 5;
  v5.include_directories = {"build", "src"};
  v5.files = {{"main.c", 1}, {"main.c", 1}, {"util.h", 1}};

  auto lin = [](const LineUnitSpec& unit) {
    DwarfImage image;
    InfoWriter w;
    w.BeginUnit();
    Cu(w, "main.c");
    Base(w, "int", "int", 4);
    Global(w, "g", "int", 0x2000);
    w.Null().EndUnit();
    image.abbrevs = Abbrevs();
    image.info = w.Bytes();
    image.extra.push_back({".debug_line", BuildLineUnit(unit)});
    Converted c = Convert(image);
    EXPECT_EQ(c.status, 0) << c.console;
    // The command echo and the version line differ.
    return Comparable(c.lin);
  };
  const std::string four = lin(v4);
  EXPECT_NE(four.find("+0x00001000    10"), std::string::npos) << four;
  EXPECT_EQ(lin(v5), four);
}

TEST(Dwarf5Test, LineTableEntriesThatReadNothingEndTheUnit) {
  // Directories of a format whose only form holds no data, four billion of
  // them: the table (at 0x1E, after the opcode lengths) is damaged, not
  // read for ever.
  const std::vector<uint8_t> bytes = LineUnit5(
      [](ByteWriter& line) {
        line.U8(1).ULEB(1).ULEB(DW_FORM_flag_present).ULEB(0xFFFFFFFFu);
        line.U8(1).ULEB(1).ULEB(DW_FORM_string).ULEB(1).String("a.c");
      },
      LineProgram().SetAddress(0x1000).Copy().AdvancePc(2).EndSequence().bytes());
  InfoWriter w;
  w.BeginUnit();
  Cu(w, "a.c");
  Base(w, "int", "int", 4);
  Global(w, "g", "int", 0x2000);
  w.Null().EndUnit();
  DwarfImage image = Image(w);
  image.extra.push_back({".debug_line", bytes});
  Converted c = Convert(image);
  EXPECT_NE(c.console.find(".debug_line offset 0x0000001E: a directory or file entry runs past the end of the unit "
                           "header; unit skipped"),
            std::string::npos)
      << c.console;
  EXPECT_EQ(c.One("g")["location"], "0x2000");
}

}  // namespace
}  // namespace vetrasc

namespace vetrasc {
namespace {

// The line file and the console of a conversion without what differs from
// run to run (the command line, the times); the DWARF version line stays.
struct LineOutcome {
  std::string lin, console;
  bool operator==(const LineOutcome&) const = default;
};
LineOutcome LinesOf(const DwarfImage& image, unsigned walks) {
  RunEnvironment environment;
  environment.unitWorkers = walks;
  const Converted c = Convert(image.Build(), {}, std::move(environment));
  return {WithoutLines(c.lin, {"/usage: "}),
          std::regex_replace(WithoutLines(c.console, {"/usage: "}), std::regex(R"(time\[ *[0-9]+ms\])"), "")};
}

TEST(Dwarf5Test, LineTablesReadBesideTheWalkGiveWhatOneWalkGives) {
  // A version 5 unit whose file names take `form`: read beside the walk
  // only where nothing the walk leaves reaches them. The info unit is of
  // version 5, the image's last, so the line file's header gives version 5.
  enum class Name { kInHeader, kLineStr, kPastLineStr, kStrx };
  const struct {
    const char* what;
    Name name;
  } cases[] = {
      {"a name in the header", Name::kInHeader},
      {"a name in .debug_line_str", Name::kLineStr},
      {"an offset past .debug_line_str", Name::kPastLineStr},
      {"a name by the unit's string offsets", Name::kStrx},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FormSections s;
    InfoWriter w;
    w.BeginUnit5();
    FormUnitStart(w, s);
    w.Null().EndUnit();
    const uint32_t in_line_str = s.line_str.Add("a.c");
    const uint32_t index = s.Index("a.c");
    const uint32_t form = c.name == Name::kInHeader ? DW_FORM_string
                          : c.name == Name::kStrx   ? DW_FORM_strx1
                                                    : DW_FORM_line_strp;
    const std::vector<uint8_t> bytes = LineUnit5(
        [&](ByteWriter& line) {
          line.U8(1).ULEB(DW_LNCT_path).ULEB(DW_FORM_string).ULEB(1).String("src");
          line.U8(2).ULEB(DW_LNCT_path).ULEB(form).ULEB(DW_LNCT_directory_index).ULEB(DW_FORM_udata).ULEB(2);
          for (int file = 0; file < 2; ++file) {
            switch (c.name) {
              case Name::kInHeader: line.String("a.c"); break;
              case Name::kLineStr: line.U32(in_line_str); break;
              case Name::kPastLineStr: line.U32(0x400); break;
              case Name::kStrx: line.U8(static_cast<uint8_t>(index)); break;
            }
            line.ULEB(0);
          }
        },
        LineProgram().SetAddress(0x1000).AdvanceLine(4).Copy().AdvancePc(2).EndSequence().bytes());
    DwarfImage image;
    image.abbrevs = FormAbbrevs();
    image.implicitConsts = {{kBase5, {4}}};
    image.info = w.Bytes();
    s.AddTo(image);
    image.extra.push_back({".debug_line", bytes});
    const LineOutcome one = LinesOf(image, 1);
    if (c.name == Name::kPastLineStr) {
      // The file has no name: its rows are dropped, and no line file is left.
      EXPECT_NE(one.console.find("DW_FORM_line_strp: offset 0x400 lies past the end of .debug_line_str"),
                std::string::npos)
          << one.console;
    } else {
      EXPECT_NE(one.lin.find("/Dwarf-Version[5]"), std::string::npos) << one.lin;
      EXPECT_NE(one.lin.find("+0x00001000     5"), std::string::npos) << one.lin;
    }
    EXPECT_EQ(LinesOf(image, 4), one);
  }
}

}  // namespace
}  // namespace vetrasc
