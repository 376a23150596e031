// Placeholder until the register names land.
#include "symbols/registers.h"

namespace vetrasc {
bool RegisterText(uint32_t, std::string&, int32_t, int32_t, int32_t) { return false; }
bool PairText(uint32_t, std::string&, int32_t) { return false; }
bool PlainRegisterText(uint32_t, std::string&, int32_t) { return false; }
bool BasedRegisterText(uint32_t, std::string&, int32_t, int32_t) { return false; }
bool NumberedRegisterText(uint32_t, std::string&, uint32_t) { return false; }
bool NumberedBasedText(uint32_t, std::string&, int32_t, int32_t) { return false; }
bool FrameBaseText(std::string&, int32_t) { return false; }
}  // namespace vetrasc
