// libFuzzer target: the line-number programs of one ".debug_line" section.
// Input: a switch byte (bit 0 big-endian, 1 trace, 2 "-f", 3 "-i", 4 "-r",
// 5 "-m"), then the ".debug_line_str" and ".debug_str" sections as sized
// pieces (two length bytes, little-endian, before each) for the names of
// version 5 headers, then ".debug_line".
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "lines/line_program.h"
#include "lines/line_rows.h"
#include "lines/line_run.h"

using namespace vetrasc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WalkInput in(data, size, 1, {".debug_line_str", ".debug_str", ".debug_line"});
  WalkRun& dwarf = in.run;
  const uint8_t switches = in.switches[0];
  dwarf.elf.directory.LineStrIndex = in.sections[0];
  dwarf.elf.directory.StrIndex = in.sections[1];
  dwarf.elf.directory.LineIndex = in.sections[2];

  LineOptions options;
  options.AllIncludes = (switches & 4) != 0;
  options.InlineDelete = (switches & 8) != 0;
  options.DirectoryInfo = (switches & 16) == 0;
  options.ViewMerge = (switches & 32) != 0 && !options.InlineDelete;
  LineState lines;
  uint32_t line_count = 0;
  const std::string command_echo;
  std::vector<std::string> failed_outputs;
  const LineRun run{FormContextOf(dwarf), dwarf.elf, in.context.messages, options, lines, line_count, command_echo, failed_outputs};
  GetDebugLineAll(run, nullptr);
  return 0;
}
