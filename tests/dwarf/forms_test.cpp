#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "driver/run.h"
#include "dwarf/forms.h"
#include "dwarf/units.h"
#include "support/dwarf_builder.h"
#include "support/elf_builder.h"

namespace vetrasc {
namespace {

using testing::BuildAbbrevTable;
using testing::ByteWriter;

// The specification of an attribute of `form` (attribute 0, no constant).
AttributeSpec SpecOf(uint32_t form) {
  AttributeSpec spec;
  spec.form = form;
  return spec;
}

// A run whose image is `bytes` and whose console is captured.
class FormsTest : public ::testing::Test {
 protected:
  FormsTest() : messages(options, [this](std::string_view t) { console.append(t); }), run(options, messages) {}

  void SetImage(std::vector<uint8_t> bytes) {
    image = std::move(bytes);
    run.elf.data = image.data();
    run.elf.size = image.size();
  }
  DataCursor Cursor(bool big_endian = false) { return DataCursor(image.data(), image.size(), 0, image.size(), big_endian); }
  // The forms of a unit of the image at `address_size`, with no sections,
  // whose once-per-run messages go to the console: no run is needed.
  FormContext Context(uint32_t address_size = 4) {
    FormContext context;
    context.addressSize = address_size;
    context.image = image.data();
    context.imageSize = image.size();
    context.reporter = FormReporter{&messages, &given};
    return context;
  }

  ConversionOptions options;
  std::string console;
  Messages messages;
  Conversion run;
  std::vector<uint8_t> image;
  std::vector<std::string> given;  // keys of the messages given once
};

TEST_F(FormsTest, Leb128Numbers) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t unsigned_value;
    int32_t signed_value;
  };
  const Case cases[] = {
      {{0x85, 0x01}, 133, 133},
      {{0x7F}, 127, -1},
      {{0x80, 0x7F}, 0x3F80, -128},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF, -1},
      {{0x02}, 2, 2},
      // Bits at position 32 and above are lost; there is no byte limit.
      {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 1, 1},
      // A five-byte number is not sign-extended further.
      {{0x80, 0x80, 0x80, 0x80, 0x40}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    SetImage(c.bytes);
    DataCursor u = Cursor();
    EXPECT_EQ(u.ULEB128(), c.unsigned_value);
    EXPECT_TRUE(u.Ok());
    EXPECT_EQ(u.Position(), c.bytes.size());
    DataCursor s = Cursor();
    EXPECT_EQ(s.SLEB128(), c.signed_value);
    EXPECT_EQ(s.Position(), c.bytes.size());
  }
  SetImage({0x80, 0x80});  // unterminated
  DataCursor cut = Cursor();
  cut.ULEB128();
  EXPECT_TRUE(cut.Failed());
  EXPECT_EQ(cut.ErrorOffset(), 0u);
}

struct FormCase {
  const char* name;
  uint32_t form;
  std::vector<uint8_t> bytes;
  bool big_endian;
  uint32_t address_size;
  size_t consumed;
  std::string text;
  std::vector<uint8_t> value;  // expected first bytes of AttributeValue::bytes
  uint32_t real_form;          // the form after decoding (DW_FORM_indirect)
};

TEST_F(FormsTest, DecodesEveryForm) {
  const FormCase cases[] = {
      {"data2 little", DW_FORM_data2, {0x01, 0x02}, false, 4, 2, "0x01 0x02 ", {0x01, 0x02, 0, 0}, DW_FORM_data2},
      {"data2 big", DW_FORM_data2, {0x01, 0x02}, true, 4, 2, "0x01 0x02 ", {0x02, 0x01, 0, 0}, DW_FORM_data2},
      {"data4 big", DW_FORM_data4, {1, 2, 3, 4}, true, 4, 4, "0x01 0x02 0x03 0x04 ", {4, 3, 2, 1}, DW_FORM_data4},
      {"data8", DW_FORM_data8, {1, 2, 3, 4, 5, 6, 7, 8}, false, 4, 8, "0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 ",
       {1, 2, 3, 4, 5, 6, 7, 8}, DW_FORM_data8},
      {"data1", DW_FORM_data1, {0xFE}, false, 4, 1, "0xFE ", {0xFE, 0, 0, 0}, DW_FORM_data1},
      {"flag", DW_FORM_flag, {0x01}, false, 4, 1, "0x01 ", {1, 0}, DW_FORM_flag},
      {"ref1", DW_FORM_ref1, {0x33}, false, 4, 1, "0x33 ", {0x33, 0}, DW_FORM_ref1},
      {"ref2 big", DW_FORM_ref2, {0x12, 0x34}, true, 4, 2, "0x12 0x34 ", {0x34, 0x12, 0}, DW_FORM_ref2},
      {"ref4", DW_FORM_ref4, {0x10, 0, 0, 0}, false, 4, 4, "0x10 0x00 0x00 0x00 ", {0x10, 0, 0, 0}, DW_FORM_ref4},
      {"ref8 as it stands", DW_FORM_ref8, {1, 2, 3, 4, 5, 6, 7, 8}, true, 4, 8,
       "0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 ", {1, 2, 3, 4, 5, 6, 7, 8}, DW_FORM_ref8},
      {"addr size 4", DW_FORM_addr, {0x00, 0x10, 0, 0}, false, 4, 4, "0x00 0x10 0x00 0x00 ", {0, 0x10, 0, 0},
       DW_FORM_addr},
      {"addr size 2 big", DW_FORM_addr, {0x12, 0x34, 0x56}, true, 2, 2, "0x12 0x34 ", {0x34, 0x12, 0, 0},
       DW_FORM_addr},
      {"ref_addr is 4 bytes whatever the address size", DW_FORM_ref_addr, {1, 0, 0, 0}, false, 2, 4,
       "0x01 0x00 0x00 0x00 ", {1, 0, 0, 0}, DW_FORM_ref_addr},
      {"sec_offset takes the address size", DW_FORM_sec_offset, {0x20, 0, 0, 0, 0x99}, false, 2, 2,
       "0x20 0x00 ", {0x20, 0, 0, 0}, DW_FORM_sec_offset},
      {"sec_offset of 4 bytes", DW_FORM_sec_offset, {0x20, 0, 0, 1, 0x99}, false, 4, 4,
       "0x20 0x00 0x00 0x01 ", {0x20, 0, 0, 1}, DW_FORM_sec_offset},
      {"string", DW_FORM_string, {'a', 'b', 'c', 0, 'x'}, false, 4, 4, "abc", {0, 0}, DW_FORM_string},
      {"empty string", DW_FORM_string, {0}, false, 4, 1, "", {0}, DW_FORM_string},
      {"udata", DW_FORM_udata, {0x80, 0x01}, false, 4, 2, "0x80", {0x80, 0, 0, 0}, DW_FORM_udata},
      {"ref_udata", DW_FORM_ref_udata, {0x85, 0x01}, false, 4, 2, "0x85", {0x85, 0, 0, 0}, DW_FORM_ref_udata},
      {"sdata negative", DW_FORM_sdata, {0x80, 0x7F}, false, 4, 2, "0xFFFFFF80", {0x80, 0xFF, 0xFF, 0xFF},
       DW_FORM_sdata},
      {"block1", DW_FORM_block1, {3, 0xAA, 0xBB, 0xCC, 0xDD}, false, 4, 4, "0xAA 0xBB 0xCC ",
       {0xAA, 0xBB, 0xCC, 0}, DW_FORM_block1},
      {"block2 big", DW_FORM_block2, {0, 2, 0x91, 0x7C}, true, 4, 4, "0x91 0x7C ", {0x91, 0x7C, 0}, DW_FORM_block2},
      {"block4", DW_FORM_block4, {1, 0, 0, 0, 0x50}, false, 4, 5, "0x50 ", {0x50, 0}, DW_FORM_block4},
      {"block", DW_FORM_block, {2, 0x03, 0x04}, false, 4, 3, "0x03 0x04 ", {3, 4, 0}, DW_FORM_block},
      {"exprloc", DW_FORM_exprloc, {1, 0x50}, false, 4, 2, "0x50 ", {0x50, 0}, DW_FORM_exprloc},
      {"empty block", DW_FORM_block1, {0}, false, 4, 1, "", {0}, DW_FORM_block1},
      {"flag_present", DW_FORM_flag_present, {0x77}, false, 4, 0, "", {1, 0}, DW_FORM_flag_present},
      {"indirect data1", DW_FORM_indirect, {DW_FORM_data1, 0x07}, false, 4, 2, "<0x07 >", {7, 0}, DW_FORM_data1},
      {"indirect indirect udata", DW_FORM_indirect, {DW_FORM_indirect, DW_FORM_udata, 0x05}, false, 4, 3,
       "<<0x5>>", {5, 0}, DW_FORM_udata},
      {"decoder chosen by the low eight bits", 0x100 | DW_FORM_data1, {0x09}, false, 4, 1, "0x09 ", {9, 0},
       0x100 | DW_FORM_data1},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetImage(c.bytes);
    const FormContext context = Context(c.address_size);
    // With and without the printable text: the same value either way.
    for (bool want_text : {true, false}) {
      SCOPED_TRACE(want_text);
      DataCursor cursor = Cursor(c.big_endian);
      AttributeValue value;
      value.Clear();
      const uint32_t form = DecodeForm(context, SpecOf(c.form), value, cursor, want_text);
      EXPECT_TRUE(cursor.Ok());
      EXPECT_EQ(cursor.Position(), c.consumed);
      if (want_text) {
        EXPECT_EQ(std::string(value.text), c.text);
      }
      EXPECT_EQ(std::vector<uint8_t>(value.bytes, value.bytes + c.value.size()), c.value);
      EXPECT_EQ(form, c.real_form);
    }
  }
}

TEST_F(FormsTest, LongValuesAreCutToTheirBuffers) {
  // A block of 300 bytes: the text shows the first 51 bytes in full (255
  // characters), the buffer keeps the first 256 bytes, the cursor moves past
  // the whole block.
  ByteWriter block;
  block.U16(300);
  for (int i = 0; i < 300; ++i) block.U8(i);
  block.U8(0xEE);
  SetImage(block.bytes());
  DataCursor cursor = Cursor();
  AttributeValue value;
  value.Clear();
  DecodeForm(Context(), SpecOf(DW_FORM_block2), value, cursor);
  EXPECT_EQ(cursor.Position(), 302u);
  EXPECT_EQ(std::strlen(value.text), 255u);
  EXPECT_EQ(std::string(value.text).substr(250), "0x32 ");
  EXPECT_EQ(value.bytes[255], 255);

  std::string long_name(300, 'n');
  ByteWriter text;
  text.String(long_name);
  SetImage(text.bytes());
  cursor = Cursor();
  value.Clear();
  DecodeForm(Context(), SpecOf(DW_FORM_string), value, cursor);
  EXPECT_EQ(cursor.Position(), 301u);
  EXPECT_EQ(std::string(value.text), long_name.substr(0, 255));
}

TEST_F(FormsTest, ValuesThatRunPastTheEndFailTheCursor) {
  struct Case {
    const char* name;
    uint32_t form;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"data4 cut", DW_FORM_data4, {1, 2, 3}},
      {"data1 at the end", DW_FORM_data1, {}},
      {"ref2 cut", DW_FORM_ref2, {1}},
      {"ref_addr cut", DW_FORM_ref_addr, {1, 2}},
      {"addr cut", DW_FORM_addr, {1}},
      {"block1 longer than the data", DW_FORM_block1, {5, 1, 2}},
      {"block4 huge length", DW_FORM_block4, {0xFF, 0xFF, 0xFF, 0xFF, 1}},
      {"block length unterminated", DW_FORM_block, {0x80, 0x80}},
      {"string unterminated", DW_FORM_string, {'a', 'b'}},
      {"udata unterminated", DW_FORM_udata, {0xFF}},
      {"strp cut", DW_FORM_strp, {0, 0}},
      {"indirect without a form", DW_FORM_indirect, {0x80}},
      {"a form of unknown size", 0x2D, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"strx4 cut", DW_FORM_strx4, {1, 2, 3}},
      {"strx3 cut", DW_FORM_strx3, {1, 2}},
      {"strx unterminated", DW_FORM_strx, {0x80}},
      {"addrx2 cut", DW_FORM_addrx2, {1}},
      {"line_strp cut", DW_FORM_line_strp, {0, 0, 0}},
      {"data16 cut", DW_FORM_data16, std::vector<uint8_t>(15, 1)},
      {"ref_sig8 cut", DW_FORM_ref_sig8, {1, 2, 3, 4, 5, 6, 7}},
      {"loclistx unterminated", DW_FORM_loclistx, {0xFF, 0xFF}},
      {"indirect to a form of unknown size", DW_FORM_indirect, {0x02, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetImage(c.bytes);
    const FormContext context = Context();
    // The readable range ends before the image does: nothing past it is read.
    // Reading without the text fails at the same place.
    size_t error_offset = 0;
    for (bool want_text : {true, false}) {
      SCOPED_TRACE(want_text);
      DataCursor cursor(image.data(), image.size(), 0, image.size(), false);
      AttributeValue value;
      value.Clear();
      DecodeForm(context, SpecOf(c.form), value, cursor, want_text);
      EXPECT_TRUE(cursor.Failed());
      EXPECT_EQ(cursor.ErrorOffset() <= image.size(), true);
      EXPECT_EQ(cursor.Position(), image.size());
      if (want_text) error_offset = cursor.ErrorOffset();
      else EXPECT_EQ(cursor.ErrorOffset(), error_offset);
    }
  }
}

TEST_F(FormsTest, StrpWithoutStringSectionGivesEmptyTextAndOneMessage) {
  SetImage({4, 0, 0, 0, 8, 0, 0, 0});
  for (int i = 0; i < 2; ++i) {
    DataCursor cursor = Cursor();
    cursor.Skip(i * 4);
    AttributeValue value;
    value.Clear();
    std::strcpy(value.text, "old");
    DecodeForm(Context(), SpecOf(DW_FORM_strp), value, cursor);
    EXPECT_TRUE(cursor.Ok());
    EXPECT_EQ(cursor.Position(), 4u * (i + 1));
    EXPECT_EQ(std::string(value.text), "");
    EXPECT_EQ(value.Value(), i == 0 ? 4u : 8u);
  }
  EXPECT_EQ(console, "DW_FORM_strp: the image has no .debug_str section; such names are left empty\n");
}

TEST_F(FormsTest, StrpReadsDebugStrWithinItsBounds) {
  testing::ElfBuilder builder(false, 40);
  // The last string has no terminator: it is taken up to the section end.
  builder.AddSection(".debug_str", {'a', 'b', 0, 'c', 'd', 'e', 0, 'x', 'y'});
  builder.AddSection(".data", {0x11, 0x22, 0x33});
  SetImage(builder.Build());
  GetSection(run.elf, messages, nullptr);
  ASSERT_NE(run.elf.directory.StrIndex, 0);
  FormContext context = Context();
  ASSERT_TRUE(run.elf.SectionRange(run.elf.directory.StrIndex, context.str.range));
  context.str.present = true;
  const std::pair<uint32_t, const char*> cases[] = {{0, "ab"}, {1, "b"}, {3, "cde"}, {7, "xy"}, {9, ""}, {500, ""}};
  for (const auto& [offset, text] : cases) {
    SCOPED_TRACE(offset);
    std::vector<uint8_t> field = {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8), 0, 0};
    DataCursor cursor(field.data(), field.size(), 0, field.size(), false);
    AttributeValue value;
    value.Clear();
    DecodeForm(context, SpecOf(DW_FORM_strp), value, cursor);
    EXPECT_TRUE(cursor.Ok());
    EXPECT_STREQ(value.text, text);
    EXPECT_EQ(value.Value(), offset);
  }
  EXPECT_EQ(console,
            "DW_FORM_strp: offset 0x9 lies past the end of .debug_str (0x9 bytes); such names are left empty\n");
}

// The indexed forms of DWARF 5 look their values up through the unit's
// bases: strx in .debug_str_offsets (4-byte entries from
// DW_AT_str_offsets_base, each an offset into .debug_str), addrx in
// .debug_addr (entries of the address size from DW_AT_addr_base),
// loclistx and rnglistx in the offsets after a list table's header (the
// list lies at the base plus the entry), ref_sig8 by the type unit's
// signature. All of it comes from the context alone.
class IndexedFormsTest : public FormsTest {
 protected:
  IndexedFormsTest() {
    ByteWriter w;
    w.String("main").String("count");         // .debug_str: "main" at 0, "count" at 5
    while (w.size() < 16) w.U8(0xEE);
    w.U32(0).U32(0).U32(5).U32(0).U32(99);     // .debug_str_offsets: header, then 5, 0, 99
    while (w.size() < 40) w.U8(0xEE);
    w.U32(0).U32(0).U32(0x08001000).U32(0x20000010);  // .debug_addr: header, two addresses
    while (w.size() < 64) w.U8(0xEE);
    w.U32(0).U32(0).U32(0).U32(0x10).U32(0x20);       // .debug_rnglists: header, offsets 0x10, 0x20
    w.U32(0).U32(0).U32(0).U32(0x8);                  // .debug_loclists (at 84): header, offset 0x8
    SetImage(w.bytes());
    context = Context();
    context.str = {true, {0, 11}};
    context.strOffsets = {true, {16, 36}};
    context.addr = {true, {40, 56}};
    context.rngLists = {true, {64, 84}};
    context.locLists = {true, {84, 100}};
    context.typeUnits = &signatures;
    signatures[0x0123456789ABCDEFull] = 3;
  }
  // Decodes `form` from `bytes` (their own cursor) with the text.
  std::tuple<uint32_t, uint32_t, std::string> Decode(uint32_t form, std::vector<uint8_t> bytes) {
    DataCursor cursor(bytes.data(), bytes.size(), 0, bytes.size(), false);
    AttributeValue value;
    value.Clear();
    const uint32_t given_form = DecodeForm(context, SpecOf(form), value, cursor, true);
    EXPECT_TRUE(cursor.Ok());
    EXPECT_EQ(cursor.Position(), bytes.size());
    return {given_form, value.Value(), value.text};
  }

  FormContext context;
  std::unordered_map<uint64_t, uint32_t> signatures;
};

TEST_F(IndexedFormsTest, IndexesAreLookedUpThroughTheBases) {
  struct Case {
    const char* name;
    uint32_t form;
    std::vector<uint8_t> bytes;
    uint32_t real_form;
    uint32_t value;
    std::string text;
  };
  const std::vector<uint8_t> known_signature = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
  const Case cases[] = {
      {"strx1 0", DW_FORM_strx1, {0}, DW_FORM_strp, 0, "count"},
      {"strx2 1", DW_FORM_strx2, {1, 0}, DW_FORM_strp, 1, "main"},
      {"strx3 1", DW_FORM_strx3, {1, 0, 0}, DW_FORM_strp, 1, "main"},
      {"addrx 1", DW_FORM_addrx, {1}, DW_FORM_addr, 0x20000010, "0x20000010"},
      {"addrx4 0", DW_FORM_addrx4, {0, 0, 0, 0}, DW_FORM_addr, 0x08001000, "0x8001000"},
      {"rnglistx 1", DW_FORM_rnglistx, {1}, DW_FORM_sec_offset, 12 + 0x20, "0x2C"},
      {"loclistx 0", DW_FORM_loclistx, {0}, DW_FORM_sec_offset, 12 + 0x8, "0x14"},
      {"known signature", DW_FORM_ref_sig8, known_signature, DW_FORM_ref_addr, kForeignReference | 3,
       "0x0123456789ABCDEF"},
      {"unknown signature", DW_FORM_ref_sig8, {1, 0, 0, 0, 0, 0, 0, 0}, DW_FORM_ref_addr, 0, "0x0000000000000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.form, c.bytes), std::make_tuple(c.real_form, c.value, c.text));
  }
  EXPECT_EQ(console, "");
}

TEST_F(IndexedFormsTest, IndexesOutsideTheirTablesAreReportedOncePerForm) {
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    // Entry 2 of the string offsets (99) lies past .debug_str; entry 3 is
    // not there.
    EXPECT_EQ(Decode(DW_FORM_strx, {2}), std::make_tuple(uint32_t{DW_FORM_strp}, 2u, std::string()));
    EXPECT_EQ(Decode(DW_FORM_strx, {3}), std::make_tuple(uint32_t{DW_FORM_strp}, 3u, std::string()));
    EXPECT_EQ(Decode(DW_FORM_addrx, {2}), std::make_tuple(uint32_t{DW_FORM_addr}, 0u, std::string("0x0")));
    // A list offset no section holds.
    EXPECT_EQ(Decode(DW_FORM_loclistx, {1}),
              std::make_tuple(uint32_t{DW_FORM_sec_offset}, 0xFFFFFFFFu, std::string("0xFFFFFFFF")));
  }
  EXPECT_EQ(console,
            "DW_FORM_strx: offset 0x63 lies past the end of .debug_str (0xB bytes); such names are left empty\n"
            "DW_FORM_strx: index 3 lies outside the unit's part of .debug_str_offsets; such values are left empty\n"
            "DW_FORM_addrx: index 2 lies outside the unit's part of .debug_addr; such values are left empty\n"
            "DW_FORM_loclistx: index 1 lies outside the unit's part of .debug_loclists; such values are left "
            "empty\n");
}

TEST_F(IndexedFormsTest, NothingIsLookedUpWhileTheBasesArePending) {
  context.basesPending = true;
  EXPECT_EQ(Decode(DW_FORM_strx1, {0}), std::make_tuple(uint32_t{DW_FORM_strp}, 0u, std::string()));
  EXPECT_EQ(Decode(DW_FORM_addrx, {1}), std::make_tuple(uint32_t{DW_FORM_addr}, 0u, std::string("0x0")));
  EXPECT_EQ(Decode(DW_FORM_rnglistx, {7}), std::make_tuple(uint32_t{DW_FORM_sec_offset}, 12u, std::string("0xC")));
  EXPECT_EQ(console, "");
}

TEST(BaseNameTest, TextAfterTheLastSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"/main.c", "main.c"},     {"C:\\work\\src\\io.c", "io.c"}, {"main.c", "main.c"},
      {"a/b\\c:d.c", "d.c"},     {"dir/", ""},                    {"", ""},
      {"C:main.c", "main.c"},
  };
  for (const auto& [text, name] : cases) EXPECT_STREQ(BaseName(text), name) << text;
}

// Abbreviation tables are loaded from an image that holds the section after
// a few bytes of padding (offset 0 of an image is never a declaration).
class AbbrevTest : public FormsTest {
 protected:
  static constexpr size_t kPadding = 16;
  void SetSection(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> padded(kPadding, 0xEE);
    for (uint8_t b : bytes) padded.push_back(b);
    SetImage(padded);
  }
  bool Load(uint32_t offset) {
    ImageRange section{kPadding, image.size()};
    return LoadAbbrevTable(run, nullptr, section, offset);
  }
  EntryHeader Entry(const std::vector<uint8_t>& info, DataCursor& cursor) {
    info_ = info;
    cursor = DataCursor(info_.data(), info_.size(), 0, info_.size(), false);
    return ReadEntryHeader(run, cursor);
  }
  std::vector<uint8_t> info_;
};

TEST_F(AbbrevTest, DeclarationsAreFoundByTheirCode) {
  // Codes 133 (two LEB128 bytes, first byte 0x85), 300 (first byte 0xAC)
  // and 44 and 172, which the first bytes would alias.
  std::vector<testing::AbbrevDecl> declarations = {
      {1, 0x11, true, {{0x03, DW_FORM_string}, {0x10, DW_FORM_data4}}},
      {133, 0x34, false, {{0x03, DW_FORM_strp}}},
      {300, 0x24, false, {{0x0B, DW_FORM_data1}}},
      {44, 0x16, false, {}},
      {172, 0x0F, false, {{0x49, DW_FORM_ref4}}},
      {70000, 0x2E, true, {{0x3F, DW_FORM_flag_present}}},
  };
  SetSection(BuildAbbrevTable(declarations));
  ASSERT_TRUE(Load(0));
  EXPECT_EQ(console, "");
  for (const testing::AbbrevDecl& d : declarations) {
    SCOPED_TRACE(d.code);
    DataCursor cursor;
    std::vector<uint8_t> info = testing::ULEB128(d.code);
    info.push_back(0x5A);
    EntryHeader header = Entry(info, cursor);
    ASSERT_FALSE(header.isNull);
    EXPECT_EQ(header.code, d.code);
    EXPECT_EQ(header.tag, d.tag);
    EXPECT_EQ(header.attrPos, info.size() - 1);
    EXPECT_EQ(cursor.Position(), info.size() - 1);
    DataCursor specs = AttributeSpecCursor(run, header);
    std::vector<std::pair<uint32_t, uint32_t>> read;
    AttributeSpec spec;
    while (NextAttributeSpec(specs, spec)) read.emplace_back(spec.attribute, spec.form);
    EXPECT_TRUE(specs.Ok());
    EXPECT_EQ(read, d.specs);
  }
  // Codes without a declaration, and code 0, are null entries.
  for (uint32_t code : {0u, 2u, 134u, 301u}) {
    DataCursor cursor;
    std::vector<uint8_t> info = testing::ULEB128(code);
    EntryHeader header = Entry(info, cursor);
    EXPECT_TRUE(header.isNull) << code;
    EXPECT_EQ(header.attrPos, info.size());
  }
}

TEST_F(AbbrevTest, DecodedSpecificationsReadAsTheSectionDoes) {
  // Written by hand: declaration 1 holds a pair that decodes to (0, 0) but
  // is not the two zero bytes that end the list (attribute 0x00, form 0x80
  // 0x00), and an implicit constant of -5.
  SetSection({1, 0x11, 1,  0x03, 0x08,  0x00, 0x80, 0x00,  0x3F, 0x21, 0x7B,  0, 0,
              2, 0x34, 0,  0x49, 0x13,  0, 0,  0});
  ASSERT_TRUE(Load(0));
  using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
  auto read_all = [&](size_t spec_pos) {
    SpecReader specs(run, spec_pos);
    Pairs read;
    uint32_t attribute, form;
    while (specs.Next(attribute, form)) read.emplace_back(attribute, form);
    return read;
  };
  DataCursor cursor;
  const EntryHeader first = Entry({1}, cursor);
  ASSERT_FALSE(first.isNull);
  EXPECT_TRUE(first.hasChildren);
  EXPECT_EQ(first.specPos, kPadding + 3);
  EXPECT_EQ(read_all(first.specPos), (Pairs{{0x03, 0x08}, {0, 0}, {0x3F, DW_FORM_implicit_const}}));
  const EntryHeader second = Entry({2}, cursor);
  ASSERT_FALSE(second.isNull);
  EXPECT_FALSE(second.hasChildren);
  EXPECT_EQ(second.tag, 0x34u);
  EXPECT_EQ(read_all(second.specPos), (Pairs{{0x49, DW_FORM_ref4}}));
  // A position inside a list is no declaration's start: read from the section.
  EXPECT_EQ(read_all(first.specPos + 2), (Pairs{{0, 0}, {0x3F, DW_FORM_implicit_const}}));

}

TEST_F(AbbrevTest, AnImplicitConstantIsTheOneOfItsOwnSpecification) {
  // Declaration 1: DW_AT_decl_file (0x3A) with the constant -5 (0x7B),
  // declaration 2: DW_AT_decl_line (0x3B) with 0x1234 (0xB4 0x24), each
  // after a DW_AT_name string pair.
  SetSection({1, 0x34, 0,  0x03, 0x08,  0x3A, 0x21, 0x7B,  0, 0,
              2, 0x34, 0,  0x03, 0x08,  0x3B, 0x21, 0xB4, 0x24,  0, 0,  0});
  ASSERT_TRUE(Load(0));
  DataCursor cursor;
  const size_t first = Entry({1}, cursor).specPos;
  const size_t second = Entry({2}, cursor).specPos;
  // Readers from the loaded table, and from the section (a position inside
  // a list is no declaration's start), each stopped at its constant pair.
  auto at_constant = [&](size_t spec_pos) {
    auto reader = std::make_unique<SpecReader>(run, spec_pos);
    uint32_t attribute = 0, form = 0;
    while (reader->Next(attribute, form) && form != DW_FORM_implicit_const) {
    }
    EXPECT_EQ(form, static_cast<uint32_t>(DW_FORM_implicit_const));
    return reader;
  };
  auto decoded = [&](const SpecReader& reader) {
    AttributeValue value;
    value.Clear();
    DataCursor none;  // the value takes no bytes of the entry
    const uint32_t form = DecodeForm(Context(), reader.Current(), value, none, true);
    return std::make_tuple(form, value.Value(), std::string(value.text));
  };
  for (size_t skip : {size_t{0}, size_t{2}}) {
    SCOPED_TRACE(skip);
    // Both specifications are read before either value is decoded.
    const auto own = at_constant(first + skip);
    const auto other = at_constant(second + skip);
    EXPECT_EQ(decoded(*own), std::make_tuple(uint32_t{DW_FORM_sdata}, 0xFFFFFFFBu, std::string("0xFFFFFFFB")));
    EXPECT_EQ(decoded(*other), std::make_tuple(uint32_t{DW_FORM_data2}, 0x1234u, std::string("0x1234")));
  }
  // The section reader gives the constant with its pair.
  DataCursor specs = run.elf.Cursor(second, image.size());
  AttributeSpec spec;
  ASSERT_TRUE(NextAttributeSpec(specs, spec));
  ASSERT_TRUE(NextAttributeSpec(specs, spec));
  EXPECT_EQ(spec.attribute, 0x3Bu);
  EXPECT_EQ(spec.implicitConst, 0x1234);
  EXPECT_FALSE(NextAttributeSpec(specs, spec));
  EXPECT_TRUE(specs.Ok());
}

TEST_F(AbbrevTest, TablesAreReadFromTheirOffsetAndRefilledPerUnit) {
  std::vector<uint8_t> first = BuildAbbrevTable({{1, 0x11, true, {}}, {2, 0x24, false, {}}});
  std::vector<uint8_t> second = BuildAbbrevTable({{1, 0x2E, false, {}}});
  std::vector<uint8_t> section = first;
  section.insert(section.end(), second.begin(), second.end());
  SetSection(section);
  DataCursor cursor;
  ASSERT_TRUE(Load(static_cast<uint32_t>(first.size())));
  EXPECT_EQ(Entry({1}, cursor).tag, 0x2Eu);
  EXPECT_TRUE(Entry({2}, cursor).isNull);
  ASSERT_TRUE(Load(0));
  EXPECT_EQ(Entry({2}, cursor).tag, 0x24u);

  // A table that begins with a zero byte is empty.
  SetSection({0, 1, 0x11, 0, 0, 0});
  ASSERT_TRUE(Load(0));
  EXPECT_TRUE(Entry({1}, cursor).isNull);
  // One that reaches the section end after a whole declaration is complete.
  SetSection({1, 0x11, 0, 0x03, 0x08, 0, 0});
  ASSERT_TRUE(Load(0));
  EXPECT_EQ(Entry({1}, cursor).tag, 0x11u);
  EXPECT_EQ(console, "");
}

TEST_F(AbbrevTest, DamagedTablesAreReportedAndEmptied) {
  std::vector<uint8_t> table = BuildAbbrevTable(
      {{1, 0x11, true, {{0x03, DW_FORM_string}}}, {200, 0x2E, false, {{0x3A, DW_FORM_data1}, {0x3B, DW_FORM_data2}}}});
  // Every cut inside a declaration leaves it incomplete. Cuts right after a
  // whole declaration (after 7 bytes, and after the last) keep the table.
  for (size_t cut = 1; cut < table.size() - 1; ++cut) {
    SCOPED_TRACE(cut);
    SetSection(std::vector<uint8_t>(table.begin(), table.begin() + cut));
    console.clear();
    bool loaded = Load(0);
    if (cut == 7) {
      EXPECT_TRUE(loaded);
      continue;
    }
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(run.abbrevs.noSection);
    EXPECT_NE(console.find(".debug_abbrev offset 0x"), std::string::npos) << console;
    EXPECT_NE(console.find("unit skipped"), std::string::npos);
    DataCursor cursor;
    EXPECT_TRUE(Entry({1}, cursor).isNull);
  }
  // An unterminated LEB128 code, and an offset outside the section.
  SetSection({0x81, 0x82, 0x83});
  console.clear();
  EXPECT_FALSE(Load(0));
  EXPECT_EQ(console, ".debug_abbrev offset 0x00000000: an abbreviation declaration runs past the end of the section; "
                     "unit skipped\n");
  SetSection(table);
  console.clear();
  EXPECT_FALSE(Load(static_cast<uint32_t>(table.size())));
  EXPECT_NE(console.find("outside the section"), std::string::npos);
}

TEST_F(AbbrevTest, NoSectionStopsTheReading) {
  SetSection({1, 0x11, 0, 0, 0, 0});
  EXPECT_FALSE(LoadAbbrevTable(run, nullptr, 0));
  EXPECT_TRUE(run.abbrevs.noSection);
  EXPECT_EQ(console, "");
}

TEST_F(AbbrevTest, EntryCodeCutByTheUnitEndFailsTheCursor) {
  SetSection(BuildAbbrevTable({{1, 0x11, false, {}}}));
  ASSERT_TRUE(Load(0));
  DataCursor cursor;
  EntryHeader header = Entry({0x81}, cursor);
  EXPECT_TRUE(header.isNull);
  EXPECT_TRUE(cursor.Failed());
}

TEST_F(AbbrevTest, TraceNamesEachDeclarationWithItsFileOffset) {
  options.Trace = true;
  SetSection(BuildAbbrevTable({{1, 0x11, true, {}}, {133, 0x34, false, {}}}));
  ASSERT_TRUE(Load(0));
  // The second declaration starts 5 bytes into the section.
  EXPECT_NE(console.find("/----- .debug_addrev Section [  1] [0x0010]-\n"), std::string::npos) << console;
  EXPECT_NE(console.find("/----- .debug_addrev Section [ 133] [0x0015]-\n"), std::string::npos) << console;
}

}  // namespace
}  // namespace vetrasc
