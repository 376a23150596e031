// The output files of a run: their common first header lines, and creating
// and closing them with every failure reported and remembered.
#pragma once

#include <string>
#include <vector>

#include "base/messages.h"
#include "base/output_file.h"

namespace vetrasc {

// The header lines every output file but the .mot one starts with; the line
// file finalizer also recognises the intermediate file by the first.
inline constexpr char kHeaderLine1[] = "/Velmo(IAR-ELF/Dwarf)-Symbol-Converter\n";
inline constexpr char kHeaderLine2[] = "/Ver4.00D\n";

// Creates an output file; on failure reports it ("cannot create file ...")
// and records its name in `failed`.
bool CreateOutputFile(Messages& messages, std::vector<std::string>& failed, OutputFile& file,
                      const std::string& name);
// Closes an output file; when any write to it failed, reports it ("cannot
// write file ..."), deletes the file (it would claim more than it holds) and
// records its name in `failed`. False on failure.
bool CloseOutputFile(Messages& messages, std::vector<std::string>& failed, OutputFile& file);

// Deletes an output file. Only files are removed: a folder that happens to
// carry an output name is left alone.
void DeleteOutputFile(const std::string& name);

}  // namespace vetrasc
