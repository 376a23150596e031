#include "trace/names.h"

#include <cstring>

namespace vetrasc {

namespace {

// A name for one code.
struct CodeName {
  uint32_t code;
  const char* name;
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

const char* Find(const CodeName* table, size_t count, uint32_t code) {
  for (size_t i = 0; i < count; ++i)
    if (table[i].code == code) return table[i].name;
  return nullptr;
}

template <size_t N>
const char* Find(const CodeName (&table)[N], uint32_t code) {
  return Find(table, N, code);
}

// DW_AT codes 0x01 to 0x6e; the DWARF 2 names up to 0x4d, DWARF 3 names
// (marked "{3}") from 0x4e to 0x68, DWARF 4 names after that.
const CodeName kAttributes[] = {
    {0x01, "DW_AT_sibling"},
    {0x02, "DW_AT_location"},
    {0x03, "DW_AT_name"},
    {0x09, "DW_AT_ordering"},
    {0x0b, "DW_AT_byte_size"},
    {0x0c, "DW_AT_bit_offset"},
    {0x0d, "DW_AT_bit_size"},
    {0x10, "DW_AT_stmt_list"},
    {0x11, "DW_AT_low_pc"},
    {0x12, "DW_AT_high_pc"},
    {0x13, "DW_AT_language"},
    {0x15, "DW_AT_discr"},
    {0x16, "DW_AT_discr_value"},
    {0x17, "DW_AT_visibility"},
    {0x18, "DW_AT_import"},
    {0x19, "DW_AT_string_length"},
    {0x1a, "DW_AT_common_reference"},
    {0x1b, "DW_AT_comp_dir"},
    {0x1c, "DW_AT_const_value"},
    {0x1d, "DW_AT_containing_type"},
    {0x1e, "DW_AT_default_value"},
    {0x20, "DW_AT_inline"},
    {0x21, "DW_AT_is_optional"},
    {0x22, "DW_AT_lower_bound"},
    {0x25, "DW_AT_producer"},
    {0x27, "DW_AT_prototyped"},
    {0x2a, "DW_AT_return_addr"},
    {0x2c, "DW_AT_start_scope"},
    {0x2e, "DW_AT_stride_size"},
    {0x2f, "DW_AT_upper_bound"},
    {0x31, "DW_AT_abstract_origin"},
    {0x32, "DW_AT_accessibility"},
    {0x33, "DW_AT_address_class"},
    {0x34, "DW_AT_artificial"},
    {0x35, "DW_AT_base_types"},
    {0x36, "DW_AT_calling_convention"},
    {0x37, "DW_AT_count"},
    {0x38, "DW_AT_data_member_location"},
    {0x39, "DW_AT_decl_column"},
    {0x3a, "DW_AT_decl_file"},
    {0x3b, "DW_AT_decl_line"},
    {0x3c, "DW_AT_declaretion"},
    {0x3d, "DW_AT_discr_list"},
    {0x3e, "DW_AT_encoding"},
    {0x3f, "DW_AT_external"},
    {0x40, "DW_AT_frame_base"},
    {0x41, "DW_AT_friend"},
    {0x42, "DW_AT_identifier_case"},
    {0x43, "DW_AT_macro_info"},
    {0x44, "DW_AT_namelist_item"},
    {0x45, "DW_AT_priority"},
    {0x46, "DW_AT_segment"},
    {0x47, "DW_AT_specification"},
    {0x49, "DW_AT_type"},
    {0x4a, "DW_AT_use_location"},
    {0x4b, "DW_AT_variable_parameter"},
    {0x4c, "DW_AT_virtuality"},
    {0x4d, "DW_AT_vtable_elem_location"},
    {0x4e, "DW_AT_allocated"},
    {0x4f, "DW_AT_associated"},
    {0x50, "DW_AT_data_location"},
    {0x51, "DW_AT_byte_stride"},
    {0x52, "DW_AT_entry_pc"},
    {0x53, "DW_AT_use_UTF8"},
    {0x54, "DW_AT_extension"},
    {0x55, "DW_AT_ranges"},
    {0x56, "DW_AT_trampoline"},
    {0x57, "DW_AT_call_column"},
    {0x58, "DW_AT_call_file"},
    {0x59, "DW_AT_call_line"},
    {0x5a, "DW_AT_description"},
    {0x5b, "DW_AT_binary_scale"},
    {0x5c, "DW_AT_decimal_scale"},
    {0x5d, "DW_AT_small"},
    {0x5e, "DW_AT_decimal_sign"},
    {0x5f, "DW_AT_digit_count"},
    {0x60, "DW_AT_picture_string"},
    {0x61, "DW_AT_mutable"},
    {0x62, "DW_AT_threads_scaled"},
    {0x63, "DW_AT_explicit"},
    {0x64, "DW_AT_object_pointer"},
    {0x65, "DW_AT_endianity"},
    {0x66, "DW_AT_elemental"},
    {0x67, "DW_AT_pure"},
    {0x68, "DW_AT_recursive"},
    {0x69, "DW_AT_signature"},
    {0x6a, "DW_AT_main_subprogram"},
    {0x6b, "DW_AT_data_bit_offset"},
    {0x6c, "DW_AT_const_expr"},
    {0x6d, "DW_AT_enum_class"},
    {0x6e, "DW_AT_linkage_name"},
    {0x6f, "DW_AT_string_length_bit_size"},
    {0x70, "DW_AT_string_length_byte_size"},
    {0x71, "DW_AT_rank"},
    {0x72, "DW_AT_str_offsets_base"},
    {0x73, "DW_AT_addr_base"},
    {0x74, "DW_AT_rnglists_base"},
    {0x76, "DW_AT_dwo_name"},
    {0x77, "DW_AT_reference"},
    {0x78, "DW_AT_rvalue_reference"},
    {0x79, "DW_AT_macros"},
    {0x7a, "DW_AT_call_all_calls"},
    {0x7b, "DW_AT_call_all_source_calls"},
    {0x7c, "DW_AT_call_all_tail_calls"},
    {0x7d, "DW_AT_call_return_pc"},
    {0x7e, "DW_AT_call_value"},
    {0x7f, "DW_AT_call_origin"},
    {0x80, "DW_AT_call_parameter"},
    {0x81, "DW_AT_call_pc"},
    {0x82, "DW_AT_call_tail_call"},
    {0x83, "DW_AT_call_target"},
    {0x84, "DW_AT_call_target_clobbered"},
    {0x85, "DW_AT_call_data_location"},
    {0x86, "DW_AT_call_data_value"},
    {0x87, "DW_AT_noreturn"},
    {0x88, "DW_AT_alignment"},
    {0x89, "DW_AT_export_symbols"},
    {0x8a, "DW_AT_deleted"},
    {0x8b, "DW_AT_defaulted"},
    {0x8c, "DW_AT_loclists_base"},
};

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

const CodeName kEncodings[] = {
    {0x02, "DW_ATE_boolean"},  {0x04, "DW_ATE_float"},    {0x05, "DW_ATE_signed"},
    {0x06, "DW_ATE_signed_char"}, {0x07, "DW_ATE_unsigned"}, {0x08, "DW_ATE_undigned_char"},
};

constexpr size_t kEncodingWidth = 27;

const CodeName kForms[] = {
    {0x01, "DW_FORM_addr"},      {0x03, "DW_FORM_block2"},   {0x04, "DW_FORM_block4"},
    {0x05, "DW_FORM_data2"},     {0x06, "DW_FORM_data4"},    {0x07, "DW_FORM_data8"},
    {0x08, "DW_FORM_string"},    {0x09, "DW_FORM_block"},    {0x0a, "DW_FORM_block1"},
    {0x0b, "DW_FORM_data1"},     {0x0c, "DW_FORM_flag"},     {0x0d, "DW_FORM_sdata"},
    {0x0e, "DW_FORM_strp"},      {0x0f, "DW_FORM_udata"},    {0x10, "DW_FORM_ref_addr"},
    {0x11, "DW_FORM_ref1"},      {0x12, "DW_FORM_ref2"},     {0x13, "DW_FORM_ref4"},
    {0x14, "DW_FORM_ref8"},      {0x15, "DW_FORM_ref_udata"}, {0x16, "DW_FORM_indirect"},
    {0x17, "DW_FORM_sec_offset"}, {0x18, "DW_FORM_exprloc"}, {0x19, "DW_FORM_flag_present"},
    {0x1a, "DW_FORM_strx"},      {0x1b, "DW_FORM_addrx"},    {0x1c, "DW_FORM_ref_sup4"},
    {0x1d, "DW_FORM_strp_sup"},  {0x1e, "DW_FORM_data16"},   {0x1f, "DW_FORM_line_strp"},
    {0x20, "DW_FORM_ref_sig8"},  {0x21, "DW_FORM_implicit_const"}, {0x22, "DW_FORM_loclistx"},
    {0x23, "DW_FORM_rnglistx"},  {0x24, "DW_FORM_ref_sup8"}, {0x25, "DW_FORM_strx1"},
    {0x26, "DW_FORM_strx2"},     {0x27, "DW_FORM_strx3"},    {0x28, "DW_FORM_strx4"},
    {0x29, "DW_FORM_addrx1"},    {0x2a, "DW_FORM_addrx2"},   {0x2b, "DW_FORM_addrx3"},
    {0x2c, "DW_FORM_addrx4"},
};

// DW_LNCT codes of the entry formats of DWARF 5 line table headers.
const CodeName kLineContents[] = {
    {0x01, "DW_LNCT_path"}, {0x02, "DW_LNCT_directory_index"}, {0x03, "DW_LNCT_timestamp"},
    {0x04, "DW_LNCT_size"}, {0x05, "DW_LNCT_MD5"},
};

constexpr size_t kFormWidth = 24;
constexpr size_t kExprlocWidth = 23;  // one blank short of the others

// DW_TAG codes: the DWARF 2 tags kept (0x11 with its own spelling), then the
// DWARF 3 and 4 tags, then vendor tags.
const CodeName kDwarf2Tags[] = {
    {0x01, "DW_TAG_array_type"},
    {0x02, "DW_TAG_class_type"},
    {0x04, "DW_TAG_enumeration_type"},
    {0x05, "DW_TAG_formal_parameter"},
    {0x0a, "DW_TAG_label"},
    {0x0b, "DW_TAG_lexical_block"},
    {0x0d, "DW_TAG_member"},
    {0x0f, "DW_TAG_pointer_type"},
    {0x10, "DW_TAG_reference_type"},
    {0x11, "DW_TAG_compiler_unit"},
    {0x13, "DW_TAG_structure_type"},
    {0x15, "DW_TAG_subroutine_type"},
    {0x16, "DW_TAG_typedef"},
    {0x17, "DW_TAG_union_type"},
    {0x18, "DW_TAG_unspecified_parameters"},
    {0x1c, "DW_TAG_inheritance"},
    {0x1d, "DW_TAG_inlined_subroutine"},
    {0x1f, "DW_TAG_ptr_to_member_type"},
    {0x21, "DW_TAG_subrange_type"},
    {0x23, "DW_TAG_access_declaration"},
    {0x24, "DW_TAG_base_type"},
    {0x25, "DW_TAG_catch_block"},
    {0x26, "DW_TAG_const_type"},
    {0x27, "DW_TAG_constant"},
    {0x28, "DW_TAG_enumerator"},
    {0x2a, "DW_TAG_friend"},
    {0x2e, "DW_TAG_subprogram"},
    {0x2f, "DW_TAG_template_type_param"},
    {0x30, "DW_TAG_template_value_param"},
    {0x31, "DW_TAG_thrown_type"},
    {0x32, "DW_TAG_try_block"},
    {0x34, "DW_TAG_variable"},
    {0x35, "DW_TAG_volatile_type"},
};

const CodeName kDwarf3Tags[] = {
    {0x36, "DW_TAG_dwarf_procedure"},
    {0x37, "DW_TAG_restrict_type"},
    {0x38, "DW_TAG_interface_type"},
    {0x39, "DW_TAG_namespace"},
    {0x3a, "DW_TAG_imported_module"},
    {0x3b, "DW_TAG_unspecified_type"},
    {0x3c, "DW_TAG_partial_unit"},
    {0x3d, "DW_TAG_imported_unit"},
    {0x3e, "DW_TAG_mutable_type"},
    {0x3f, "DW_TAG_condition"},
    {0x40, "DW_TAG_shared_type"},
    {0x41, "DW_TAG_type_unit"},
    {0x42, "DW_TAG_rvalue_reference_type"},
    {0x43, "DW_TAG_template_alias"},
    {0x44, "DW_TAG_coarray_type"},
    {0x45, "DW_TAG_generic_subrange"},
    {0x46, "DW_TAG_dynamic_type"},
    {0x47, "DW_TAG_atomic_type"},
    {0x48, "DW_TAG_call_site"},
    {0x49, "DW_TAG_call_site_parameter"},
    {0x4a, "DW_TAG_skeleton_unit"},
    {0x4b, "DW_TAG_immutable_type"},
};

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

const char* const kLineOpcodes[] = {
    "DW_LNS_extended", "DW_copy",         "DW_advence_pc",      "DW_advence_line",   "DW_set_file",
    "DW_set_column",   "DW_negate_stmt",  "DW_set_basic_block", "DW_const_add_pc",   "DW_fixed_advence_pc",
};

constexpr size_t kLineOpcodeWidth = 26;

const CodeName kExtendedOpcodes[] = {
    {1, "DW_end_sequence"},
    {2, "DW_set_address"},
    {3, "DW_define_file"},
};

constexpr size_t kExtendedOpcodeWidth = 22;

}  // namespace

std::string AttributeName(uint32_t code) {
  if (code <= 0x8c) {  // DWARF 2 to 5
    if (const char* name = Find(kAttributes, code)) {
      const char* mark = code >= 0x4e && code <= 0x68 ? "{3}" : "";
      return Compose(name, mark, code, 2, kAttributeWidth);
    }
  } else if (const char* name = Find(kVendorAttributes, code)) {
    return Compose(name, "", code, 4, kAttributeWidth);
  }
  return Compose("DW_AT_??????", "", code, 4, kAttributeWidth);
}

std::string EncodingName(uint32_t code) {
  const char* name = Find(kEncodings, code);
  return Compose(name ? name : "DW_ATE_??????", "", code, 2, kEncodingWidth);
}

std::string FormName(uint32_t code) {
  if (const char* name = Find(kForms, code))
    return Compose(name, "", code, 2, code == 0x18 ? kExprlocWidth : kFormWidth);
  return Compose("DW_??????", "", code, 2, kFormWidth);
}

std::string LineContentName(uint32_t code) {
  if (const char* name = Find(kLineContents, code)) return Compose(name, "", code, 2, 0);
  return Compose("DW_LNCT_??????", "", code, 4, 0);
}

std::string TagName(uint32_t code) {
  if (const char* name = Find(kDwarf2Tags, code)) return Compose(name, "", code, 2, code == 0x16 ? kTypedefWidth : kTagWidth);
  if (const char* name = Find(kDwarf3Tags, code)) return Compose(name, "", code, 2, kDwarf3TagWidth);
  // Vendor codes print four digits through the two-digit format.
  if (const char* name = Find(kVendorTags, code)) return Compose(name, "", code, 4, kVendorTagWidth);
  return Compose("DW_TAG_??????", "", code, 2, kTagWidth);
}

std::string LineOpcodeName(uint32_t opcode) {
  const char* name = opcode < 10 ? kLineOpcodes[opcode] : "DW_special";
  return Compose(name, "", opcode, 2, kLineOpcodeWidth);
}

std::string ExtendedOpcodeName(uint32_t subopcode) {
  const char* name = Find(kExtendedOpcodes, subopcode);
  return name ? Compose(name, "", subopcode, 2, kExtendedOpcodeWidth) : std::string();
}

}  // namespace vetrasc
