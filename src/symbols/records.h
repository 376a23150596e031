// The record block of the SYM and MEB files, and the MEB writer.
#pragma once

#include <string>
#include <thread>
#include <vector>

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

// The member file's text, made on threads of its own from when it is
// begun (without the trace, for a large table), while the run goes on with
// what does not change the member table; Write writes it (or, where it was
// not begun, makes and writes it there, as GetDebugMemberAll does).
class MemberFileText {
 public:
  explicit MemberFileText(WalkRun& run);
  ~MemberFileText();
  MemberFileText(const MemberFileText&) = delete;
  MemberFileText& operator=(const MemberFileText&) = delete;
  void Write(OutputFile* meb_file);

 private:
  void Join();

  WalkRun& run_;
  int count_ = 0;
  std::vector<std::string> parts_;
  std::vector<char> made_;  // each part made whole by its thread
  std::vector<std::thread> threads_;
};

}  // namespace vetrasc
