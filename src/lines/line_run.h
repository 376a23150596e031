// What the line steps of one run read and fill: the image, the line tables,
// the line count, the switches they read and the messages. The run hands it
// down; every member refers to state the run owns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dwarf/forms.h"

namespace vetrasc {

class Messages;
struct ElfImage;
struct LineState;

// The switches the line steps read.
struct LineOptions {
  bool DirectoryInfo = true;   // -r turns it off
  bool InlineDelete = false;   // -i
  bool AllIncludes = false;    // -f
  bool ViewMerge = false;      // -m (forced off by -i)

  bool operator==(const LineOptions&) const = default;
};

struct LineRun {
  // The version 5 header tables hold attribute forms, read like the walk's:
  // with the image's sections and type units, and the bases the walk left.
  // Each unit reads them in its own version.
  FormContext forms;
  const ElfImage& elf;
  Messages& messages;
  const LineOptions& options;
  LineState& lines;
  uint32_t& LineCount;
  // The command echo of the file headers.
  const std::string& commandEcho;
  // Output files that could not be created or written in full.
  std::vector<std::string>& failedOutputs;

  void CountLine() const { ++LineCount; }
};

}  // namespace vetrasc
