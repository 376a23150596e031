// Turns the intermediate line file (LXX) into the final line file (LIN).
#pragma once

#include <string>

namespace vetrasc {

struct Conversion;

void FinishLineFile(Conversion& run, const std::string& lin_name, const std::string& lxx_name);

}  // namespace vetrasc
