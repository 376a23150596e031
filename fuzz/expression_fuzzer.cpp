// libFuzzer target: one location expression, operation by operation. Input:
// two switch bytes (first: bit 0 big-endian, 1 trace, bits 2-3 address
// size; second: the processor), then the expression.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "symbols/locations.h"

using namespace vetrasc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WalkInput in(data, size, 2, {".debug_info"});
  WalkRun& run = in.run;
  const bool trace = run.options.Trace;
  run.elf.header.e_machine = fuzz::ProcessorOf(in.switches[1]);
  run.elf.directory.AddressSize = fuzz::AddressSizeOf(in.switches[0] >> 2);

  // Every operation reads at least its code, so the loop ends at the end
  // of the expression.
  DataCursor cursor = run.elf.Cursor(in.image.Range(in.sections[0]));
  LocationOperand operand;
  operand.Clear();
  while (!cursor.AtEnd() && cursor.Ok()) {
    std::string text;
    DecodeOperation(run, trace ? &text : nullptr, operand, cursor);
    if (text.size() > 255) __builtin_trap();  // the text is kept to 255 characters
  }
  return 0;
}
