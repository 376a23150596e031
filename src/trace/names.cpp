// Placeholder until the trace name tables land.
#include "trace/names.h"

namespace vetrasc {
std::string AttributeName(uint32_t) { return {}; }
std::string EncodingName(uint32_t) { return {}; }
std::string FormName(uint32_t) { return {}; }
std::string TagName(uint32_t) { return {}; }
std::string LineOpcodeName(uint32_t) { return {}; }
std::string ExtendedOpcodeName(uint32_t) { return {}; }
}  // namespace vetrasc
