// The fixed-width names of DWARF codes in the trace: exact texts (with
// their misspellings and trailing blanks) and the width of every code.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/dwarf_codes.h"
#include "base/messages.h"
#include "trace/names.h"

namespace vetrasc {
namespace {

// `text` followed by blanks up to `width` characters.
std::string Padded(const std::string& text, size_t width) {
  // The test comes before the subtraction because sizes are unsigned: a text longer than width
  // would otherwise ask for a huge number of blanks. Such a text comes back unchanged.
  // "DW_AT_signature(0x69)" has 21 characters and gets 20 blanks to reach 41.
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// Holds the naming function as a pointer, so one table and one loop can serve all the code
// families.
struct NameCase {
  std::string (*name)(uint32_t);
  uint32_t code;
  std::string text;
};

const NameCase kNameCases[] = {
    // Attributes, 41 wide.
    {AttributeName, 0x03, "DW_AT_name(0x03)                         "},
    {AttributeName, 0x3c, Padded("DW_AT_declaretion(0x3C)", 41)},
    {AttributeName, 0x48, Padded("DW_AT_?????\?(0x0048)", 41)},
    {AttributeName, 0x2e, Padded("DW_AT_stride_size(0x2E)", 41)},
    {AttributeName, 0x4d, Padded("DW_AT_vtable_elem_location(0x4D)", 41)},
    {AttributeName, 0x4e, Padded("DW_AT_allocated{3}(0x4E)", 41)},
    {AttributeName, 0x55, Padded("DW_AT_ranges{3}(0x55)", 41)},
    {AttributeName, 0x68, Padded("DW_AT_recursive{3}(0x68)", 41)},
    {AttributeName, 0x69, Padded("DW_AT_signature(0x69)", 41)},
    {AttributeName, 0x6e, Padded("DW_AT_linkage_name(0x6E)", 41)},
    {AttributeName, 0x6f, Padded("DW_AT_string_length_bit_size(0x6F)", 41)},
    {AttributeName, 0x75, Padded("DW_AT_?????\?(0x0075)", 41)},
    {AttributeName, 0x8d, Padded("DW_AT_?????\?(0x008D)", 41)},
    {AttributeName, 0x2000, Padded("DW_AT_lo_user(0x2000)", 41)},
    {AttributeName, 0x2001, Padded("DW_AT_MIPS_fde(0x2001)", 41)},
    {AttributeName, 0x2766, Padded("DW_AT_IAR_stmt_list(0x2766)", 41)},
    {AttributeName, 0x276d, Padded("DW_AT_IAR_lo_user_1901(0x276D)", 41)},
    {AttributeName, 0x3fff, Padded("DW_AT_hi_user(0x3FFF)", 41)},
    {AttributeName, 0x2006, "DW_AT_MIPS_software_pipeline_depth(0x2006)"},
    {AttributeName, 0x210d, "DW_AT_GNU_exclusive_locks_required(0x210D)"},
    {AttributeName, 0x2114, "DW_AT_GNU_call_site_target_clobbered(0x2114)"},
    // The longest text: the fallback with an eight-digit code.
    {AttributeName, 0x12345678, "DW_AT_?????\?(0x12345678)                     "},
    // Encodings, 27 wide.
    {EncodingName, 0x01, "DW_ATE_?????\?(0x01)        "},
    {EncodingName, 0x02, "DW_ATE_boolean(0x02)       "},
    {EncodingName, 0x04, "DW_ATE_float(0x04)         "},
    {EncodingName, 0x05, "DW_ATE_signed(0x05)        "},
    {EncodingName, 0x06, "DW_ATE_signed_char(0x06)   "},
    {EncodingName, 0x07, "DW_ATE_unsigned(0x07)      "},
    {EncodingName, 0x08, "DW_ATE_undigned_char(0x08) "},
    // Forms, 24 wide except exprloc (23) and flag_present (26).
    {FormName, 0x01, "DW_FORM_addr(0x01)      "},
    {FormName, 0x03, "DW_FORM_block2(0x03)    "},
    {FormName, 0x04, "DW_FORM_block4(0x04)    "},
    {FormName, 0x05, "DW_FORM_data2(0x05)     "},
    {FormName, 0x06, "DW_FORM_data4(0x06)     "},
    {FormName, 0x07, "DW_FORM_data8(0x07)     "},
    {FormName, 0x08, "DW_FORM_string(0x08)    "},
    {FormName, 0x09, "DW_FORM_block(0x09)     "},
    {FormName, 0x0a, "DW_FORM_block1(0x0A)    "},
    {FormName, 0x0b, "DW_FORM_data1(0x0B)     "},
    {FormName, 0x0c, "DW_FORM_flag(0x0C)      "},
    {FormName, 0x0d, "DW_FORM_sdata(0x0D)     "},
    {FormName, 0x0e, "DW_FORM_strp(0x0E)      "},
    {FormName, 0x0f, "DW_FORM_udata(0x0F)     "},
    {FormName, 0x10, "DW_FORM_ref_addr(0x10)  "},
    {FormName, 0x11, "DW_FORM_ref1(0x11)      "},
    {FormName, 0x12, "DW_FORM_ref2(0x12)      "},
    {FormName, 0x13, "DW_FORM_ref4(0x13)      "},
    {FormName, 0x14, "DW_FORM_ref8(0x14)      "},
    {FormName, 0x15, "DW_FORM_ref_udata(0x15) "},
    {FormName, 0x16, "DW_FORM_indirect(0x16)  "},
    {FormName, 0x17, "DW_FORM_sec_offset(0x17)"},
    {FormName, 0x18, "DW_FORM_exprloc(0x18)  "},
    {FormName, 0x19, "DW_FORM_flag_present(0x19)"},
    {FormName, 0x02, "DW_?????\?(0x02)         "},
    {FormName, 0x20, "DW_FORM_ref_sig8(0x20)  "},
    {FormName, 0x21, "DW_FORM_implicit_const(0x21)"},
    {FormName, 0x2c, "DW_FORM_addrx4(0x2C)    "},
    {FormName, 0x2d, "DW_?????\?(0x2D)         "},
    {AttributeName, 0x72, Padded("DW_AT_str_offsets_base(0x72)", 41)},
    {AttributeName, 0x8c, Padded("DW_AT_loclists_base(0x8C)", 41)},
    {LineContentName, 0x01, "DW_LNCT_path(0x01)"},
    {LineContentName, 0x05, "DW_LNCT_MD5(0x05)"},
    {LineContentName, 0x2001, "DW_LNCT_?????\?(0x2001)"},
    // Tags.
    {TagName, 0x11, Padded("DW_TAG_compiler_unit(0x11)", 36)},
    {TagName, 0x03, Padded("DW_TAG_?????\?(0x03)", 36)},
    {TagName, 0x16, Padded("DW_TAG_typedef(0x16)", 35)},
    {TagName, 0x2f, Padded("DW_TAG_template_type_param(0x2F)", 36)},
    {TagName, 0x30, Padded("DW_TAG_template_value_param(0x30)", 36)},
    {TagName, 0x34, Padded("DW_TAG_variable(0x34)", 36)},
    {TagName, 0x36, Padded("DW_TAG_dwarf_procedure(0x36)", 40)},
    {TagName, 0x42, Padded("DW_TAG_rvalue_reference_type(0x42)", 40)},
    {TagName, 0x43, Padded("DW_TAG_template_alias(0x43)", 40)},
    {TagName, 0x44, Padded("DW_TAG_coarray_type(0x44)", 40)},
    {TagName, 0x4b, Padded("DW_TAG_immutable_type(0x4B)", 40)},
    {TagName, 0x4c, Padded("DW_TAG_?????\?(0x4C)", 36)},
    {TagName, 0x4080, Padded("DW_TAG_lo_user(0x4080)", 42)},
    {TagName, 0x410a, Padded("DW_TAG_GNU_call_site_parameter(0x410A)", 42)},
    {TagName, 0x4106, "DW_TAG_GNU_template_template_param(0x4106)"},
    {TagName, 0x4107, "DW_TAG_GNU_template_parameter_pack(0x4107)"},
    {TagName, 0xffff, Padded("DW_TAG_hi_user(0xFFFF)", 42)},
    // Line-program opcodes, 26 wide.
    {LineOpcodeName, 0, "DW_LNS_extended(0x00)     "},
    {LineOpcodeName, 1, "DW_copy(0x01)             "},
    {LineOpcodeName, 2, "DW_advence_pc(0x02)       "},
    {LineOpcodeName, 3, "DW_advence_line(0x03)     "},
    {LineOpcodeName, 4, "DW_set_file(0x04)         "},
    {LineOpcodeName, 5, "DW_set_column(0x05)       "},
    {LineOpcodeName, 6, "DW_negate_stmt(0x06)      "},
    {LineOpcodeName, 7, "DW_set_basic_block(0x07)  "},
    {LineOpcodeName, 8, "DW_const_add_pc(0x08)     "},
    {LineOpcodeName, 9, "DW_fixed_advence_pc(0x09) "},
    {LineOpcodeName, 10, "DW_special(0x0A)          "},
    {LineOpcodeName, 0x1F, "DW_special(0x1F)          "},
    {LineOpcodeName, 255, "DW_special(0xFF)          "},
    // Extended sub-opcodes, 22 wide; nothing for the others.
    {ExtendedOpcodeName, 1, "DW_end_sequence(0x01) "},
    {ExtendedOpcodeName, 2, "DW_set_address(0x02)  "},
    {ExtendedOpcodeName, 3, "DW_define_file(0x03)  "},
    {ExtendedOpcodeName, 0, ""},
    {ExtendedOpcodeName, 4, ""},
    {ExtendedOpcodeName, 0x80, ""},
};

TEST(TraceNames, ExactTexts) {
  // EXPECT rather than ASSERT lets the loop go on, so one run lists every text that differs.
  for (const NameCase& c : kNameCases) EXPECT_EQ(c.name(c.code), c.text) << std::hex << c.code;
}

// Codes by their names in the code list, with the values the DWARF
// standard gives them, and the trace's text for each: the standard name,
// the trace's own spelling, or the unknown-code text for a standard code
// the trace leaves unnamed and for the first code after each family's last.
// Families without trace names of their own here are checked by value.
struct StandardCase {
  std::string (*name)(uint32_t);  // null: value only
  // Taken from the constants of the code list, while the next field repeats the value as a
  // literal; a mistyped constant makes the two differ.
  uint32_t code;
  uint32_t standard;
  std::string text;
};

// An empty text means two things. In rows with a null function it is not looked at; in the
// DW_LNE_set_discriminator row it is the expected result, since the trace has no text for that
// sub-opcode.
const StandardCase kStandardCases[] = {
    {TagName, DW_TAG_structure_type, 0x13, Padded("DW_TAG_structure_type(0x13)", 36)},
    {TagName, DW_TAG_compile_unit, 0x11, Padded("DW_TAG_compiler_unit(0x11)", 36)},
    {TagName, DW_TAG_template_value_parameter, 0x30, Padded("DW_TAG_template_value_param(0x30)", 36)},
    {TagName, DW_TAG_variant_part, 0x33, Padded("DW_TAG_?????\?(0x33)", 36)},
    {TagName, DW_TAG_namespace, 0x39, Padded("DW_TAG_namespace(0x39)", 40)},
    {TagName, DW_TAG_immutable_type + 1, 0x4c, Padded("DW_TAG_?????\?(0x4C)", 36)},
    {AttributeName, DW_AT_bit_stride, 0x2e, Padded("DW_AT_stride_size(0x2E)", 41)},
    {AttributeName, DW_AT_static_link, 0x48, Padded("DW_AT_?????\?(0x0048)", 41)},
    {AttributeName, DW_AT_use_UTF8, 0x53, Padded("DW_AT_use_UTF8{3}(0x53)", 41)},
    {AttributeName, DW_AT_data_bit_offset, 0x6b, Padded("DW_AT_data_bit_offset(0x6B)", 41)},
    {AttributeName, DW_AT_loclists_base + 1, 0x8d, Padded("DW_AT_?????\?(0x008D)", 41)},
    {FormName, DW_FORM_implicit_const, 0x21, "DW_FORM_implicit_const(0x21)"},
    {FormName, DW_FORM_exprloc, 0x18, "DW_FORM_exprloc(0x18)  "},
    {FormName, DW_FORM_addrx4 + 1, 0x2d, "DW_?????\?(0x2D)         "},
    {EncodingName, DW_ATE_unsigned_char, 0x08, "DW_ATE_undigned_char(0x08) "},
    {EncodingName, DW_ATE_UTF, 0x10, "DW_ATE_?????\?(0x10)        "},
    {LineContentName, DW_LNCT_directory_index, 0x02, "DW_LNCT_directory_index(0x02)"},
    {LineContentName, DW_LNCT_MD5 + 1, 0x06, "DW_LNCT_?????\?(0x0006)"},
    {LineOpcodeName, DW_LNS_fixed_advance_pc, 0x09, "DW_fixed_advence_pc(0x09) "},
    {LineOpcodeName, DW_LNS_set_prologue_end, 0x0a, "DW_special(0x0A)          "},
    {ExtendedOpcodeName, DW_LNE_set_address, 0x02, "DW_set_address(0x02)  "},
    {ExtendedOpcodeName, DW_LNE_set_discriminator, 0x04, ""},
    {nullptr, DW_OP_piece, 0x93, ""},
    {nullptr, DW_OP_call_frame_cfa, 0x9c, ""},
    {nullptr, DW_OP_reinterpret, 0xa9, ""},
    {nullptr, DW_LLE_offset_pair, 4, ""},
    {nullptr, DW_RLE_start_length, 7, ""},
    {nullptr, DW_UT_split_type, 6, ""},
};

TEST(TraceNames, StandardCodesByName) {
  for (const StandardCase& c : kStandardCases) {
    // Checked for every row, also those without a naming function.
    EXPECT_EQ(c.code, c.standard) << c.text;
    if (c.name != nullptr) {
      // Calls the function with the literal value, so the text check does not depend on the
      // constant being right.
      EXPECT_EQ(c.name(c.standard), c.text) << std::hex << c.standard;
    }
  }
}

// The star takes the digit count from the arguments, so digits must come before code. It is a
// minimum: 0x8D with four digits gives "(0x008D)", and a longer code is printed in full.
std::string CodeText(uint32_t code, int digits) { return FormatText("(0x%0*X)", digits, code); }

// Every code 0 to 0xFFFF: the code in parentheses, then blanks to 41.
TEST(TraceNames, EveryAttributeCodeAt41) {
  // The codes up to 0x8c for which the trace has no name. Despite the variable's name, 0x48 is a
  // standard code, DW_AT_static_link, that the trace leaves unnamed. A name added to the trace for
  // one of these must be taken out of this set.
  const std::set<uint32_t> undefined = {0x00, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0a, 0x0e, 0x0f, 0x14,
                                        0x1f, 0x23, 0x24, 0x26, 0x28, 0x29, 0x2b, 0x2d, 0x30, 0x48, 0x75};
  // Their texts have 42, 42 and 44 characters, more than the column holds, so they are printed
  // without any blanks.
  const std::set<uint32_t> longer = {0x2006, 0x210d, 0x2114};
  size_t vendor_names = 0;
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    const std::string text = AttributeName(code);
    // Searching backwards from position 0 tests for a prefix. ASSERT stops at the first bad code,
    // where EXPECT could print up to 65536 messages.
    ASSERT_EQ(text.rfind("DW_AT_", 0), 0u) << code;
    // Decides the number of digits: a named code up to 0x8c has two, while unnamed ones and
    // everything above have at least four.
    const bool standard = code <= 0x8c && !undefined.count(code);
    const std::string tail = CodeText(code, standard ? 2 : 4);
    // One past the last character that is not a blank. The prefix check above makes sure there is
    // such a character.
    const size_t end = text.find_last_not_of(' ') + 1;
    // The code in parentheses must be the last thing before the blanks. For 0x03,
    // "DW_AT_name(0x03)" ends at 16 and its tail has 6 characters, so the comparison starts at 10.
    ASSERT_EQ(text.substr(0, end).substr(end - tail.size()), tail) << text;
    if (longer.count(code)) {
      EXPECT_EQ(end, text.size()) << text;
    } else {
      ASSERT_EQ(text.size(), 41u) << text;
    }
    const bool fallback = text.rfind("DW_AT_?????\?(", 0) == 0;
    if (code <= 0x8c) {
      EXPECT_EQ(fallback, undefined.count(code) == 1) << text;
    }
    // Above 0x8c there is no list to compare with, so the named codes are counted instead.
    if (code > 0x8c && !fallback) ++vendor_names;
    // The {3} mark must appear for every code from 0x4e to 0x68 and for no other.
    EXPECT_EQ(text.find("{3}") != std::string::npos, code >= 0x4e && code <= 0x68) << text;
  }
  // Adding or dropping a name above 0x8c in the trace means changing this number too.
  EXPECT_EQ(vendor_names, 49u);
}

TEST(TraceNames, EveryByteCodeAtItsWidth) {
  // The tags below 0x36 that the trace names. 0x33, DW_TAG_variant_part, is absent because the
  // trace gives it the unknown-code text.
  const std::set<uint32_t> dwarf2_tags = {0x01, 0x02, 0x04, 0x05, 0x0a, 0x0b, 0x0d, 0x0f, 0x10, 0x11, 0x13,
                                          0x15, 0x16, 0x17, 0x18, 0x1c, 0x1d, 0x1f, 0x21, 0x23, 0x24, 0x25,
                                          0x26, 0x27, 0x28, 0x2a, 0x2e, 0x2f, 0x30, 0x31, 0x32, 0x34, 0x35};
  for (uint32_t code = 0; code <= 0xFF; ++code) {
    SCOPED_TRACE(code);
    const std::string two = CodeText(code, 2);
    EXPECT_EQ(EncodingName(code).size(), 27u);
    EXPECT_NE(EncodingName(code).find(two), std::string::npos);
    // Three forms leave the 24 columns: 0x18 is padded one short, to 23, while the texts of 0x19
    // and 0x21 are 26 and 28 long by themselves and get no blanks.
    EXPECT_EQ(FormName(code).size(), code == 0x18 ? 23u : code == 0x19 ? 26u : code == 0x21 ? 28u : 24u);
    EXPECT_NE(FormName(code).find(two), std::string::npos);
    EXPECT_EQ(LineOpcodeName(code).size(), 26u);
    EXPECT_NE(LineOpcodeName(code).find(two), std::string::npos);
    // Sub-opcodes other than 1 to 3 give an empty text, without the code or any padding.
    EXPECT_EQ(ExtendedOpcodeName(code).size(), code >= 1 && code <= 3 ? 22u : 0u);

    const std::string tag = TagName(code);
    // No parenthesis follows the question marks here, so no trigraph can arise and the backslash
    // is not needed.
    const bool named = tag.rfind("DW_TAG_??????", 0) != 0;
    EXPECT_EQ(named, dwarf2_tags.count(code) == 1 || (code >= 0x36 && code <= 0x4b)) << tag;
    // The typedef tag is one column short of its neighbours, and the tags from 0x36 to 0x4b are
    // four wider. Unnamed tags use 36 on both sides of that range, for example 0x33 and 0x4c.
    const size_t width = code == 0x16 ? 35 : code >= 0x36 && code <= 0x4b ? 40 : 36;
    EXPECT_EQ(tag.size(), width) << tag;
    EXPECT_NE(tag.find(two), std::string::npos);
  }
  // Tags above one byte are listed one by one, since the loop before ends at 0xFF.
  for (uint32_t code : {0x4080, 0x4081, 0x4101, 0x4102, 0x4103, 0x4104, 0x4105, 0x4106, 0x4107, 0x4108, 0x4109,
                        0x410a, 0xffff}) {
    const std::string tag = TagName(code);
    // The two longest texts, for 0x4106 and 0x4107, fill these 42 columns exactly, so they have no
    // trailing blank.
    EXPECT_EQ(tag.size(), 42u) << tag;
    EXPECT_NE(tag.find(CodeText(code, 4)), std::string::npos) << tag;
    // A result other than position 0 means that the text does not begin with the unknown-code
    // form, so each of these tags must have a name.
    EXPECT_NE(tag.rfind("DW_TAG_??????", 0), 0u) << tag;
  }
}

}  // namespace
}  // namespace vetrasc
