// The process-wide switches and the parsed command line.
#pragma once

#include <cstdint>
#include <string>

#include "dwarf/walk_run.h"
#include "lines/line_run.h"

namespace vetrasc {

// Every switch: the walk's (with the messages'), the line steps', and those
// only the run itself reads.
struct ConversionOptions : WalkOptions, LineOptions {
  bool SRecords = false;       // -a
  bool SortLines = true;       // -s: accepted, changes nothing

  bool operator==(const ConversionOptions&) const = default;
};

// What parsing produces besides the switches.
struct CommandLine {
  std::string InputName;   // at most 255 characters; empty when none given
  std::string OutputBase;  // at most 255 characters; empty without -o
  std::string CommandEcho; // "/usage: " + program + " arg"...; no final "\n" yet
};

// Longest command echo kept before the final "\n".
constexpr size_t kCommandEchoLimit = 254;

// Parses argv[1..argc-1] into `options` and `command`. The too-long message
// goes through `messages` (before the mailbox is opened).
void ParseOptions(Messages& messages, ConversionOptions& options, CommandLine& command, int argc,
                  const char* const* argv);

}  // namespace vetrasc
