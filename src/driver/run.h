// One conversion: the output file names, the input image, the counters and
// every table the steps fill, owned together so each run (and each test)
// starts from a clean state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/large_buffer.h"
#include "base/messages.h"
#include "base/output_file.h"
#include "driver/lines_beside.h"
#include "driver/options.h"
#include "dwarf/walk_run.h"
#include "lines/line_rows.h"
#include "lines/line_run.h"
#include "platform/platform.h"

namespace vetrasc {

// The input image: read over at once, so its memory is not zeroed first.
using InputBytes = LargeBuffer<uint8_t>;

struct OutputFileSet {
  std::string InputName;
  std::string OutputBase;
  std::string LxxName;
  std::string LinName;
  std::string SymName;
  std::string MebName;
  std::string MotName;  // empty unless "-a"
};

// The run owns every table: those of the walk as its WalkRun part (which the
// walk's steps are handed), the line tables, and what only the run uses.
struct Conversion : WalkRun {
  Conversion(ConversionOptions& options, Messages& messages);

  // Every switch; the walk sees its own part of the same object as
  // WalkRun::options.
  ConversionOptions& options;
  CommandLine command;
  OutputFileSet names;
  InputBytes input;  // the InputImage, when it is read rather than seen in place
  std::unique_ptr<platform::FileView> inputView;  // the InputImage seen in place

  uint32_t LineCount = 0;
  LineState lines;

  // Output files that could not be created or written in full; each was
  // reported and deleted, and the run ends with kStatusOutputFault.
  std::vector<std::string> failedOutputs;
  bool OutputFailed() const { return !failedOutputs.empty(); }
  bool OutputFailed(const std::string& name) const;

  // What the line steps read and fill, handed to them.
  LineRun Lines();
  // The line programs when they were read beside the walk.
  std::unique_ptr<LinesBeside> linesBeside;
};

// Exit statuses of a run.
constexpr int kStatusComplete = 0;      // symbols and lines written
constexpr int kStatusNoInput = -1;      // no input name (usage shown), the input is missing or empty, or it
                                        // was cut short while it was converted
constexpr int kStatusNotElf = -2;       // the input is not an ELF file; nothing written
constexpr int kStatusNoSymbols = -3;    // no symbol written
constexpr int kStatusNoLines = -4;      // symbols but no line written
constexpr int kStatusOutputFault = -5;  // an output file could not be created or written in full, or an
                                        // output name is the input file itself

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
void WriteSymbolFileHeader(Conversion& run, OutputFile& file);

// Where the run sends its console output and which mailbox it opens; tests
// give their own.
struct RunEnvironment {
  Messages::ConsoleSink console;
  platform::MailboxNames mailbox = platform::DefaultMailboxNames();
  // For the tests of the kept type walks: every walk played back is also
  // made and the two compared, and the run's counts are given back here
  // (when not null).
  bool verifyTypeWalks = false;
  // Units walked side by side at most; 0 for the default (the processors,
  // or VETRASC_THREADS), 1 for one at a time.
  unsigned unitWorkers = 0;
  TypeWalkStatistics* typeWalks = nullptr;
  // The program's own run: its tables are left to the system, which takes
  // the memory of an ending process back at once, instead of being freed
  // one by one (a tenth of a small image's time).
  bool leaveRunAtExit = false;
};

// The whole program: returns the exit status (one of the kStatus values
// above).
int RunConverter(int argc, const char* const* argv, const RunEnvironment& environment = {});

}  // namespace vetrasc
