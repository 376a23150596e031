// The DWARF codes as enumerations, one per family, made from the list in
// dwarf_codes.def (DW_TAG_structure_type, DW_AT_name, DW_FORM_strp, ...).
#pragma once

#include <cstdint>

namespace vetrasc {

enum DwarfTag : uint32_t {
#define HANDLE_DW_TAG(ID, NAME, VERSION) DW_TAG_##NAME = ID,
#include "base/dwarf_codes.def"
};

enum DwarfAttribute : uint32_t {
#define HANDLE_DW_AT(ID, NAME, VERSION) DW_AT_##NAME = ID,
#include "base/dwarf_codes.def"
};

enum DwarfForm : uint32_t {
#define HANDLE_DW_FORM(ID, NAME, VERSION) DW_FORM_##NAME = ID,
#include "base/dwarf_codes.def"
};

enum DwarfOperation : uint32_t {
#define HANDLE_DW_OP(ID, NAME, VERSION) DW_OP_##NAME = ID,
#include "base/dwarf_codes.def"
};

enum DwarfLineOpcode : uint32_t {
#define HANDLE_DW_LNS(ID, NAME, VERSION) DW_LNS_##NAME = ID,
#include "base/dwarf_codes.def"
};

enum DwarfLineExtendedOpcode : uint32_t {
#define HANDLE_DW_LNE(ID, NAME, VERSION) DW_LNE_##NAME = ID,
#include "base/dwarf_codes.def"
};

enum DwarfLineContent : uint32_t {
#define HANDLE_DW_LNCT(ID, NAME, VERSION) DW_LNCT_##NAME = ID,
#include "base/dwarf_codes.def"
};

enum DwarfLocationListEntry : uint32_t {
#define HANDLE_DW_LLE(ID, NAME, VERSION) DW_LLE_##NAME = ID,
#include "base/dwarf_codes.def"
};

enum DwarfRangeListEntry : uint32_t {
#define HANDLE_DW_RLE(ID, NAME, VERSION) DW_RLE_##NAME = ID,
#include "base/dwarf_codes.def"
};

enum DwarfUnitType : uint32_t {
#define HANDLE_DW_UT(ID, NAME, VERSION) DW_UT_##NAME = ID,
#include "base/dwarf_codes.def"
};

enum DwarfEncoding : uint32_t {
#define HANDLE_DW_ATE(ID, NAME, VERSION) DW_ATE_##NAME = ID,
#include "base/dwarf_codes.def"
};

// The walk acts on a tag or form by its low eight bits (every standard tag
// and form fits in them), so a longer code stands for the standard code
// that ends in the same byte.
constexpr uint32_t LowByte(uint32_t code) { return code & 0xFF; }

}  // namespace vetrasc
