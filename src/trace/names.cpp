#include "trace/names.h"

#include <array>
#include <cstring>
#include <iterator>
#include <span>

#include "base/dwarf_codes.h"

namespace vetrasc {

namespace {

// A name for one code.
struct CodeName {
  uint32_t code;
  const char* name;
};

// A code of the standard list, with its name and the DWARF version that
// brought it.
struct StandardName {
  uint32_t code;
  const char* name;
  int version;
};

// "name(0x..)" with at least `min_digits` upper-case hex digits, then the
// blanks that fill the text to `width` when the code has `min_digits`
// digits (a longer code makes the text longer, never the blanks fewer).
std::string Compose(const char* name, const char* mark, uint32_t code, int min_digits, size_t width) {
  static const char kHex[] = "0123456789ABCDEF";
  int digits = 1;
  while (digits < 8 && (code >> (4 * digits)) != 0) ++digits;
  if (digits < min_digits) digits = min_digits;
  std::string text(name);
  text += mark;
  text += "(0x";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += kHex[(code >> shift) & 0xF];
  text += ')';
  const size_t base = std::strlen(name) + std::strlen(mark) + 4 + static_cast<size_t>(min_digits);
  if (base < width) text.append(width - base, ' ');
  return text;
}

template <size_t N>
const char* Find(const CodeName (&table)[N], uint32_t code) {
  for (const CodeName& entry : table)
    if (entry.code == code) return entry.name;
  return nullptr;
}

// The trace's names of one family of standard codes: the standard names of
// dwarf_codes.def, except where the trace spells a code its own way (the
// DWARF 2 name of a code renamed later, a few misspellings), and except the
// standard codes it has no name for (they print as unknown codes).
struct Vocabulary {
  std::span<const StandardName> standard;
  std::span<const CodeName> spellings;
  std::span<const uint32_t> unnamed;
};

// One past the largest code of `table`.
constexpr size_t CodeEnd(std::span<const StandardName> table) {
  size_t end = 0;
  for (const StandardName& entry : table)
    if (entry.code >= end) end = entry.code + 1;
  return end;
}

// The names of a vocabulary indexed by code (a null name where the trace
// has none), made when the program is compiled.
template <size_t End>
constexpr std::array<StandardName, End> IndexByCode(const Vocabulary& vocabulary) {
  std::array<StandardName, End> names{};
  for (const StandardName& standard : vocabulary.standard) names[standard.code] = standard;
  for (const CodeName& own : vocabulary.spellings) names[own.code].name = own.name;
  for (uint32_t unnamed : vocabulary.unnamed) names[unnamed].name = nullptr;
  return names;
}

// The trace's name of `code` with the version of the code, or a null name.
template <size_t End>
StandardName Lookup(const std::array<StandardName, End>& names, uint32_t code) {
  return code < End ? names[code] : StandardName{code, nullptr, 0};
}

// Attributes, 41 wide: the standard codes (those of DWARF 3 marked "{3}"),
// then vendor codes with four digits.
#define HANDLE_DW_AT(ID, NAME, VERSION) {ID, "DW_AT_" #NAME, VERSION},
constexpr StandardName kAttributes[] = {
#include "base/dwarf_codes.def"
};
constexpr CodeName kAttributeSpellings[] = {
    {DW_AT_bit_stride, "DW_AT_stride_size"},
    {DW_AT_declaration, "DW_AT_declaretion"},
};
constexpr uint32_t kUnnamedAttributes[] = {DW_AT_static_link};
constexpr Vocabulary kAttributeVocabulary{kAttributes, kAttributeSpellings, kUnnamedAttributes};
constexpr auto kAttributeNames = IndexByCode<CodeEnd(kAttributes)>(kAttributeVocabulary);

const CodeName kVendorAttributes[] = {
    {0x2000, "DW_AT_lo_user"},
    {0x2001, "DW_AT_MIPS_fde"},
    {0x2002, "DW_AT_MIPS_loop_begin"},
    {0x2003, "DW_AT_MIPS_tail_loop_begin"},
    {0x2004, "DW_AT_MIPS_epilog_begin"},
    {0x2005, "DW_AT_MIPS_loop_unroll_factor"},
    {0x2006, "DW_AT_MIPS_software_pipeline_depth"},
    {0x2007, "DW_AT_MIPS_linkage_name"},
    {0x2008, "DW_AT_MIPS_stride"},
    {0x2009, "DW_AT_MIPS_abstract_name"},
    {0x200a, "DW_AT_MIPS_clone_origin"},
    {0x200b, "DW_AT_MIPS_has_inlines"},
    {0x200c, "DW_AT_MIPS_stride_byte"},
    {0x200d, "DW_AT_MIPS_stride_elem"},
    {0x200e, "DW_AT_MIPS_ptr_dopetype"},
    {0x200f, "DW_AT_MIPS_allocatable_dopetype"},
    {0x2010, "DW_AT_MIPS_assumed_shape_dopetype"},
    {0x2011, "DW_AT_MIPS_assumed_size"},
    {0x2101, "DW_AT_sf_names"},
    {0x2102, "DW_AT_src_info"},
    {0x2103, "DW_AT_mac_info"},
    {0x2104, "DW_AT_src_coords"},
    {0x2105, "DW_AT_body_begin"},
    {0x2106, "DW_AT_body_end"},
    {0x2107, "DW_AT_GNU_vector"},
    {0x2108, "DW_AT_GNU_guarded_by"},
    {0x2109, "DW_AT_GNU_pt_guarded_by"},
    {0x210a, "DW_AT_GNU_guarded"},
    {0x210b, "DW_AT_GNU_pt_guarded"},
    {0x210c, "DW_AT_GNU_locks_excluded"},
    {0x210d, "DW_AT_GNU_exclusive_locks_required"},
    {0x210e, "DW_AT_GNU_shared_locks_required"},
    {0x210f, "DW_AT_GNU_odr_signature"},
    {0x2110, "DW_AT_GNU_template_name"},
    {0x2111, "DW_AT_GNU_call_site_value"},
    {0x2112, "DW_AT_GNU_call_site_data_value"},
    {0x2113, "DW_AT_GNU_call_site_target"},
    {0x2114, "DW_AT_GNU_call_site_target_clobbered"},
    {0x2115, "DW_AT_GNU_tail_call"},
    {0x2116, "DW_AT_GNU_all_tail_call_sites"},
    {0x2117, "DW_AT_GNU_all_call_sites"},
    {0x2118, "DW_AT_GNU_all_source_call_sites"},
    {0x2119, "DW_AT_GNU_macros"},
    {0x2766, "DW_AT_IAR_stmt_list"},
    {0x2767, "DW_AT_IAR_source_line_sequence"},
    {0x2768, "DW_AT_IAR_static_storage_duration"},
    {0x276a, "DW_AT_IAR_decl_end_column"},
    {0x276d, "DW_AT_IAR_lo_user_1901"},
    {0x3fff, "DW_AT_hi_user"},
};

constexpr size_t kAttributeWidth = 41;

// Encodings, 27 wide: the DWARF 2 encodings of integers, characters,
// booleans and real floating point.
#define HANDLE_DW_ATE(ID, NAME, VERSION) {ID, "DW_ATE_" #NAME, VERSION},
constexpr StandardName kEncodings[] = {
#include "base/dwarf_codes.def"
};
constexpr CodeName kEncodingSpellings[] = {
    {DW_ATE_unsigned_char, "DW_ATE_undigned_char"},
};
constexpr uint32_t kUnnamedEncodings[] = {
    DW_ATE_address,        DW_ATE_complex_float, DW_ATE_imaginary_float, DW_ATE_packed_decimal,
    DW_ATE_numeric_string, DW_ATE_edited,        DW_ATE_signed_fixed,    DW_ATE_unsigned_fixed,
    DW_ATE_decimal_float,  DW_ATE_UTF,           DW_ATE_UCS,             DW_ATE_ASCII,
};
constexpr Vocabulary kEncodingVocabulary{kEncodings, kEncodingSpellings, kUnnamedEncodings};
constexpr auto kEncodingNames = IndexByCode<CodeEnd(kEncodings)>(kEncodingVocabulary);

constexpr size_t kEncodingWidth = 27;

// Forms, every one by its standard name.
#define HANDLE_DW_FORM(ID, NAME, VERSION) {ID, "DW_FORM_" #NAME, VERSION},
constexpr StandardName kForms[] = {
#include "base/dwarf_codes.def"
};
constexpr Vocabulary kFormVocabulary{kForms, {}, {}};
constexpr auto kFormNames = IndexByCode<CodeEnd(kForms)>(kFormVocabulary);

constexpr size_t kFormWidth = 24;
constexpr size_t kExprlocWidth = 23;  // one blank short of the others

// Content codes of the entry formats of DWARF 5 line table headers, every
// one by its standard name.
#define HANDLE_DW_LNCT(ID, NAME, VERSION) {ID, "DW_LNCT_" #NAME, VERSION},
constexpr StandardName kLineContents[] = {
#include "base/dwarf_codes.def"
};
constexpr Vocabulary kLineContentVocabulary{kLineContents, {}, {}};
constexpr auto kLineContentNames = IndexByCode<CodeEnd(kLineContents)>(kLineContentVocabulary);

// Tags: those of DWARF 2 (compile_unit with its own spelling, and the two
// template parameters by their DWARF 2 names) 36 wide, those of later
// versions 40 wide, vendor tags 42 wide.
#define HANDLE_DW_TAG(ID, NAME, VERSION) {ID, "DW_TAG_" #NAME, VERSION},
constexpr StandardName kTags[] = {
#include "base/dwarf_codes.def"
};
constexpr CodeName kTagSpellings[] = {
    {DW_TAG_compile_unit, "DW_TAG_compiler_unit"},
    {DW_TAG_template_type_parameter, "DW_TAG_template_type_param"},
    {DW_TAG_template_value_parameter, "DW_TAG_template_value_param"},
};
constexpr uint32_t kUnnamedTags[] = {
    DW_TAG_entry_point,  DW_TAG_imported_declaration, DW_TAG_string_type, DW_TAG_variant,
    DW_TAG_common_block, DW_TAG_common_inclusion,     DW_TAG_module,      DW_TAG_set_type,
    DW_TAG_with_stmt,    DW_TAG_file_type,            DW_TAG_namelist,    DW_TAG_namelist_item,
    DW_TAG_packed_type,  DW_TAG_variant_part,
};
constexpr Vocabulary kTagVocabulary{kTags, kTagSpellings, kUnnamedTags};
constexpr auto kTagNames = IndexByCode<CodeEnd(kTags)>(kTagVocabulary);

const CodeName kVendorTags[] = {
    {0x4080, "DW_TAG_lo_user"},
    {0x4081, "DW_TAG_MIPS_loop"},
    {0x4101, "DW_TAG_format_label"},
    {0x4102, "DW_TAG_function_template"},
    {0x4103, "DW_TAG_class_template"},
    {0x4104, "DW_TAG_GNU_BINCL"},
    {0x4105, "DW_TAG_GNU_EINCL"},
    {0x4106, "DW_TAG_GNU_template_template_param"},
    {0x4107, "DW_TAG_GNU_template_parameter_pack"},
    {0x4108, "DW_TAG_GNU_formal_parameter_pack"},
    {0x4109, "DW_TAG_GNU_call_site"},
    {0x410a, "DW_TAG_GNU_call_site_parameter"},
    {0xffff, "DW_TAG_hi_user"},
};

constexpr size_t kTagWidth = 36;
constexpr size_t kTypedefWidth = 35;  // one blank short of the other tags
constexpr size_t kDwarf3TagWidth = 40;
constexpr size_t kVendorTagWidth = 42;

// Line-program opcodes in the trace's own spelling (the standard opcodes
// without the "LNS_" of their names); opcode 0 introduces an extended
// opcode, and the opcodes after DW_LNS_fixed_advance_pc show as special.
constexpr CodeName kLineOpcodes[] = {
    {0, "DW_LNS_extended"},
    {DW_LNS_copy, "DW_copy"},
    {DW_LNS_advance_pc, "DW_advence_pc"},
    {DW_LNS_advance_line, "DW_advence_line"},
    {DW_LNS_set_file, "DW_set_file"},
    {DW_LNS_set_column, "DW_set_column"},
    {DW_LNS_negate_stmt, "DW_negate_stmt"},
    {DW_LNS_set_basic_block, "DW_set_basic_block"},
    {DW_LNS_const_add_pc, "DW_const_add_pc"},
    {DW_LNS_fixed_advance_pc, "DW_fixed_advence_pc"},
};

// True when every entry sits at the position of its code (LineOpcodeName
// reads kLineOpcodes by position).
constexpr bool IndexedByCode(std::span<const CodeName> table) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].code != i) return false;
  return true;
}
static_assert(IndexedByCode(kLineOpcodes));

constexpr size_t kLineOpcodeWidth = 26;

// Extended opcodes in the trace's own spelling (without the "LNE_").
const CodeName kExtendedOpcodes[] = {
    {DW_LNE_end_sequence, "DW_end_sequence"},
    {DW_LNE_set_address, "DW_set_address"},
    {DW_LNE_define_file, "DW_define_file"},
};

constexpr size_t kExtendedOpcodeWidth = 22;

}  // namespace

std::string AttributeName(uint32_t code) {
  const StandardName standard = Lookup(kAttributeNames, code);
  if (standard.name != nullptr)
    return Compose(standard.name, standard.version == 3 ? "{3}" : "", code, 2, kAttributeWidth);
  if (const char* name = Find(kVendorAttributes, code)) return Compose(name, "", code, 4, kAttributeWidth);
  return Compose("DW_AT_??????", "", code, 4, kAttributeWidth);
}

std::string EncodingName(uint32_t code) {
  const char* name = Lookup(kEncodingNames, code).name;
  return Compose(name ? name : "DW_ATE_??????", "", code, 2, kEncodingWidth);
}

std::string FormName(uint32_t code) {
  if (const char* name = Lookup(kFormNames, code).name)
    return Compose(name, "", code, 2, code == DW_FORM_exprloc ? kExprlocWidth : kFormWidth);
  return Compose("DW_??????", "", code, 2, kFormWidth);
}

std::string LineContentName(uint32_t code) {
  if (const char* name = Lookup(kLineContentNames, code).name) return Compose(name, "", code, 2, 0);
  return Compose("DW_LNCT_??????", "", code, 4, 0);
}

std::string TagName(uint32_t code) {
  const StandardName standard = Lookup(kTagNames, code);
  if (standard.name != nullptr) {
    const size_t width = code == DW_TAG_typedef ? kTypedefWidth : standard.version == 2 ? kTagWidth : kDwarf3TagWidth;
    return Compose(standard.name, "", code, 2, width);
  }
  // Vendor codes print four digits through the two-digit format.
  if (const char* name = Find(kVendorTags, code)) return Compose(name, "", code, 4, kVendorTagWidth);
  return Compose("DW_TAG_??????", "", code, 2, kTagWidth);
}

std::string LineOpcodeName(uint32_t opcode) {
  const char* name = opcode < std::size(kLineOpcodes) ? kLineOpcodes[opcode].name : "DW_special";
  return Compose(name, "", opcode, 2, kLineOpcodeWidth);
}

std::string ExtendedOpcodeName(uint32_t subopcode) {
  const char* name = Find(kExtendedOpcodes, subopcode);
  return name ? Compose(name, "", subopcode, 2, kExtendedOpcodeWidth) : std::string();
}

}  // namespace vetrasc
