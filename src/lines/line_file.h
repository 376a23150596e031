// Turns the intermediate line file (LXX) into the final line file (LIN).
#pragma once

#include <string>

namespace vetrasc {

class OutputFile;
struct LineOptions;
struct LineRun;

// The header lines of the intermediate and the final line file.
void WriteLineFileHeader(OutputFile& file, const LineOptions& options, const std::string& command_echo);

void FinishLineFile(const LineRun& run, const std::string& lin_name, const std::string& lxx_name);

}  // namespace vetrasc
