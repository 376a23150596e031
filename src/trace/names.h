// Fixed-width names of DWARF codes for the diagnostic trace: the name, the
// code in hexadecimal in parentheses, and blanks up to the column width.
// The texts (including their misspellings) are the trace's own vocabulary.
// Callers only ask for them while the trace is on.
#pragma once

#include <cstdint>
#include <string>

namespace vetrasc {

std::string AttributeName(uint32_t code);  // DW_AT_*, 41 wide
std::string EncodingName(uint32_t code);   // DW_ATE_*, 27 wide
std::string FormName(uint32_t code);       // DW_FORM_*, 24 wide
std::string TagName(uint32_t code);        // DW_TAG_*, 36/40/42 wide
std::string LineOpcodeName(uint32_t opcode);        // 26 wide
std::string ExtendedOpcodeName(uint32_t subopcode); // 22 wide; "" if unknown
std::string LineContentName(uint32_t code);         // DW_LNCT_*, no padding

}  // namespace vetrasc
