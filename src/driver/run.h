// One conversion: the output file names, the input image, the counters and
// every table the steps fill, owned together so each run (and each test)
// starts from a clean state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/messages.h"
#include "driver/options.h"
#include "dwarf/forms.h"
#include "dwarf/units.h"
#include "dwarf/walk_context.h"
#include "elf/elf_image.h"
#include "elf/symtab.h"
#include "lines/line_rows.h"
#include "symbols/locations.h"
#include "symbols/symbol_table.h"

namespace vetrasc {

struct OutputFileSet {
  std::string InputName;
  std::string OutputBase;
  std::string LxxName;
  std::string LinName;
  std::string SymName;
  std::string MebName;
  std::string MotName;  // empty unless "-a"
};

// Bits of InputKind, from the input name's extension.
enum InputKindBits : uint32_t { kInputX = 1, kInputElf = 2, kInputAbs = 4, kInputOut = 8 };

struct Conversion {
  Conversion(ConversionOptions& options, Messages& messages);

  ConversionOptions& options;
  Messages& messages;
  CommandLine command;
  OutputFileSet names;
  uint32_t InputKind = 0;
  std::vector<uint8_t> input;  // the InputImage
  ElfImage elf;

  uint32_t SymbolCount = 0;
  uint32_t LineCount = 0;
  void CountSymbol() { ++SymbolCount; }
  void CountLine() { ++LineCount; }

  LabelTable labels;
  LocationState locations;
  AbbrevTable abbrevs;
  UnitState units;
  WalkContext walk;
  SymbolState symbols;
  LineState lines;

  // Messages that are given once per run, keyed by a short name.
  bool ReportOnce(const char* key);
  std::vector<std::string> reported;

  // Output files that could not be created or written in full; each was
  // reported and deleted, and the run ends with kStatusOutputFault.
  std::vector<std::string> failedOutputs;
  bool OutputFailed() const { return !failedOutputs.empty(); }
  bool OutputFailed(const std::string& name) const;
};

// The first header line of every output file but the .mot one; the line
// file finalizer also recognises the intermediate file by it.
inline constexpr char kHeaderLine1[] = "/Velmo(IAR-ELF/Dwarf)-Symbol-Converter\n";

// Exit status of a run that could not write one of its output files.
constexpr int kStatusOutputFault = -5;

// Creates an output file; on failure reports it ("cannot create file ...")
// and records it in failedOutputs.
bool CreateOutputFile(Conversion& run, OutputFile& file, const std::string& name);
// Closes an output file; when any write to it failed, reports it ("cannot
// write file ..."), deletes the file (it would claim more than it holds) and
// records it. False on failure.
bool CloseOutputFile(Conversion& run, OutputFile& file);

// Position of the extension dot of `name` (a '\\' or '/' ends the search),
// or name.size() when there is none.
size_t FindExtension(const std::string& name);
// Derives the output names and InputKind, reads the input; false when the
// file cannot be opened or is empty.
bool LoadInput(Conversion& run);
// The conversion steps, with their files.
void ConvertImage(Conversion& run);
// Makes the member table available for the run, and releases it again.
void OpenMemberMapping(Conversion& run);
void CloseMemberMapping(Conversion& run);
void WriteLineFileHeader(Conversion& run, OutputFile& file);
void WriteSymbolFileHeader(Conversion& run, OutputFile& file);

// Where the run sends its console output and which mailbox it opens; tests
// give their own.
struct RunEnvironment {
  Messages::ConsoleSink console;
  platform::MailboxNames mailbox = platform::DefaultMailboxNames();
};

// The whole program: returns the exit status (0, -1 to -4, or
// kStatusOutputFault).
int RunConverter(int argc, const char* const* argv, const RunEnvironment& environment = {});

}  // namespace vetrasc
