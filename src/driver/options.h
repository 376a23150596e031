// The process-wide switches and the parsed command line.
#pragma once

#include <cstdint>
#include <string>

namespace vetrasc {

class Messages;

struct ConversionOptions {
  bool Trace = false;          // -d
  bool TraceEcho = true;       // -p turns it off
  bool SRecords = false;       // -a
  bool UseMailbox = false;     // -adef
  uint32_t PointerWidth = 4;   // -2 gives 2
  bool DirectoryInfo = true;   // -r turns it off
  bool SortLines = true;       // -s: accepted, changes nothing
  bool StaticAsGlobal = false; // -g
  bool InlineDelete = false;   // -i
  bool AllIncludes = false;    // -f
  bool ViewMerge = false;      // -m (forced off by -i)
  bool NoLocals = false;       // -l
  bool TraceUnit = false;      // -?hex
  uint32_t TraceUnitPosition = 0;
  bool NoLocalStructs = false; // -x
  bool NoMembers = false;      // -z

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
