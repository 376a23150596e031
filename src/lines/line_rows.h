// Line rows of one .debug_line unit, its directory and file tables, the
// source markers and the "-f" include registry, and the lines they write to
// the intermediate line file (LXX).
//
// For every line number the row store keeps the first code address recorded
// since the last flush (and, unless "-i", further addresses of the same line
// met by DW_LNS_copy); a flush writes them in ascending line order under the
// marker of the unit's primary source file, the first file of its table
// whose extension is a source extension.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vetrasc {

struct LineRun;
class OutputFile;

struct FileEntry {
  std::string directory;  // text of its DirectoryTable entry; empty when none
  std::string name;       // without its path
  uint32_t directoryIndex = 0;  // 1-based; 0 when the file has no directory
  uint32_t time = 0;
  uint32_t length = 0;
  uint8_t emitted = 0;  // 0xFF once a source marker named it
};

// Rows waiting to be written: one address per line number 1..99999, and
// the filled line numbers in the order filled, so that recording, the end
// row and a flush cost what is filled, not the whole line range.
struct LineRowTable {
  static constexpr uint32_t kLines = 100000;
  std::vector<uint32_t> address;  // per line; meaningful where `filled`
  std::vector<uint8_t> filled;
  std::vector<uint32_t> lines;    // filled line numbers
  uint32_t highest = 0;           // highest filled line, valid while `lines` is not empty
};

struct LineState {
  // The tables of the current unit. Directories are numbered from 1.
  std::vector<std::string> directories;
  static constexpr size_t kMaxFiles = 256;
  std::vector<FileEntry> files;

  LineRowTable rows;
  // A source marker was written for the current unit: its rows have a file
  // of their own (without one they are dropped, see FlushLineRows).
  bool unitMarked = false;
  // Further addresses of lines already filled, waiting for the next flush
  // (address, line), in the order met; at most kMaxExtra per unit.
  static constexpr uint32_t kMaxExtra = 10000;
  std::vector<std::pair<uint32_t, uint32_t>> extra;
  uint32_t extraCount = 0;

  // "-f": every file named by any unit, in order of registration.
  static constexpr size_t kMaxIncludes = 2047;
  std::vector<FileEntry> includes;
  // Each registered name's case-folded prefixes that a new name may equal
  // (see RegisterIncludeFile), to the first entry that has them.
  std::unordered_map<std::string, uint32_t> includeIndex;
};

// True when `name`'s extension (from its last '.') is .c, .cpp, .cc, .cxx,
// .s, .asm, .src or .s37, ignoring case.
bool IsSourceFile(const std::string& name);

// Appends a directory, without one trailing backslash; returns its index.
uint32_t AddDirectory(LineState& lines, const std::string& text);

void ClearLineRows(LineState& lines);
void RecordSpecialRow(LineState& lines, uint32_t line, uint32_t address);
void RecordCopyRow(LineState& lines, uint32_t line, uint32_t address);
// The end address of a sequence becomes the start of the line after the
// highest line recorded, unless a recorded line already starts there.
void RecordEndRow(LineState& lines, uint32_t end_address);
inline bool HasPendingRows(const LineState& lines) { return !lines.rows.lines.empty(); }
// Writes the waiting rows in line order (each line's further addresses right
// after it) and empties the store; counts every row line. The rows of a unit
// that has no source marker have no file to be written under: they are
// dropped, with a trace line.
void FlushLineRows(const LineRun& run, OutputFile* lxx);

// The marker of the unit's primary source file (or the over-index comment
// when `file_index` lies beyond the file table).
void WriteSourceMarker(const LineRun& run, OutputFile* lxx, uint32_t file_index);
void WriteDirectoryLine(const LineRun& run, OutputFile* lxx, uint32_t directory_index);

// "-f" registry: keeps a copy of the file unless one of the same name is
// there (marks that one emitted when this one is).
void RegisterIncludeFile(const LineRun& run, const FileEntry& entry);
// The empty bracket of a registered file.
void WriteIncludeSequence(const LineRun& run, OutputFile* lxx, const FileEntry& entry);

// Bracket lines of the LXX and LIN files.
inline constexpr char kSequenceStart[] = "#LNE_start_sequence#\n";
inline constexpr char kSequenceEnd[] = "$LNE_end_sequence=\n";

// Formats a row line "<lead>0x%08X % 5u\n" into `out` (at least 32 bytes);
// returns its length.
size_t FormatRowLine(char* out, char lead, uint32_t address, uint32_t line);

}  // namespace vetrasc
