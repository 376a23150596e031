// Placeholder until the line file finalizer lands: writes the header only.
#include "lines/line_file.h"

#include "driver/run.h"

namespace vetrasc {
void FinishLineFile(Conversion& run, const std::string& lin_name, const std::string&) {
  OutputFile lin;
  if (!lin.Create(lin_name)) return;
  WriteLineFileHeader(run, lin);
  WriteDwarfVersion(&lin, run.elf.directory.DwarfVersion);
  lin.Close();
}
}  // namespace vetrasc
