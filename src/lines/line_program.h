// The line-number programs of ".debug_line", written as the intermediate
// line file (LXX).
#pragma once

namespace vetrasc {

struct Conversion;
class OutputFile;

void GetDebugLineAll(Conversion& run, OutputFile* lxx_file);

}  // namespace vetrasc
