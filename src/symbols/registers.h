// Register and register-relative location texts in each processor's
// notation (R5, ER2, @(.8+R14), @(.-4+FB), R5<R4).
#pragma once

#include <cstdint>
#include <string>

#include "base/dwarf_codes.h"

namespace vetrasc {

// A value held in two plain registers is located by a pair code: the
// DW_OP_reg code of its high register times 256 plus that of its low one
// (see PairRegisters). Every pair code is at least this.
constexpr int32_t kPairCodeFirst = DW_OP_reg0 * 256;

// Renders the location (`code`, `op1`, `op2`) for `processor`. Returns
// false, leaving `out` untouched, when the processor has no text for it.
bool RegisterText(uint32_t processor, std::string& out, int32_t code, int32_t op1, int32_t op2);

bool PairText(uint32_t processor, std::string& out, int32_t code);
bool PlainRegisterText(uint32_t processor, std::string& out, int32_t code);
bool BasedRegisterText(uint32_t processor, std::string& out, int32_t code, int32_t offset);
bool NumberedRegisterText(uint32_t processor, std::string& out, uint32_t number);
bool NumberedBasedText(uint32_t processor, std::string& out, int32_t reg, int32_t offset);
bool FrameBaseText(std::string& out, int32_t offset);

}  // namespace vetrasc
