// libFuzzer target: one location expression, operation by operation. Input:
// two switch bytes (first: bit 0 big-endian, 1 trace, bits 2-3 address
// size; second: the processor), then the expression.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "symbols/locations.h"

using namespace vetrasc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBytes input(data, size);
  const uint8_t switches = input.Byte();
  const uint8_t processor = input.Byte();
  fuzz::SectionImage image;
  const uint16_t expression = image.Add(".debug_info", input.Rest());

  fuzz::WalkContext& context = fuzz::WalkContext::Fresh(image, (switches & 1) != 0, (switches & 2) != 0);
  WalkRun& run = context.run;
  const bool trace = context.options.Trace;
  run.elf.header.e_machine = fuzz::ProcessorOf(processor);
  run.elf.directory.AddressSize = fuzz::AddressSizeOf(switches >> 2);

  // Every operation reads at least its code, so the loop ends at the end
  // of the expression.
  DataCursor cursor = run.elf.Cursor(image.Range(expression));
  LocationOperand operand;
  operand.Clear();
  while (!cursor.AtEnd() && cursor.Ok()) {
    std::string text;
    DecodeOperation(run, trace ? &text : nullptr, operand, cursor);
    if (text.size() > 255) __builtin_trap();  // the text is kept to 255 characters
  }
  return 0;
}
