// The record block of the SYM and MEB files, and the MEB writer.
#pragma once

#include <string>

namespace vetrasc {

struct WalkRun;
struct SymbolRecord;
class OutputFile;

// Writes one record block with `index`; 0 (nothing written) for a record
// without a name. The record is changed as the output rules say.
int WriteRecord(WalkRun& run, OutputFile* file, SymbolRecord& record, int index);
// The lines WriteRecord writes without the trace, after `text`.
void AppendRecordText(WalkRun& run, SymbolRecord& record, int index, std::string& text);
// Writes the whole member table to the MEB file.
void GetDebugMemberAll(WalkRun& run, OutputFile* meb_file);

}  // namespace vetrasc
