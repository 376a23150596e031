/*
 * Collects line-to-address rows for one unit at a time and writes them as text lines, together
 * with the directory and file lines that mark a source. The Record functions fill a table held in
 * LineState, and FlushLineRows sorts, writes and empties it. WriteSourceMarker has to find a
 * source file before a flush, since the flush drops rows while unitMarked is false. With a null
 * output file no text is written, yet rows are still counted and the shared state changes in the
 * same way.
 */
#include "lines/line_rows.h"

#include <algorithm>
#include <string_view>

#include "base/messages.h"
#include "base/text.h"
#include "lines/line_run.h"

namespace vetrasc {

namespace {

// The two per-line arrays are allocated on first use, so functions that index them take the table
// from here rather than from lines.rows directly.
LineRowTable& Rows(LineState& lines) {
  LineRowTable& rows = lines.rows;
  if (rows.filled.empty()) {
    rows.address.assign(LineRowTable::kLines, 0);
    rows.filled.assign(LineRowTable::kLines, 0);
  }
  return rows;
}

void Fill(LineRowTable& rows, uint32_t line, uint32_t address) {
  rows.address[line] = address;
  rows.filled[line] = 1;
  if (rows.lines.empty() || line > rows.highest) rows.highest = line;
  rows.lines.push_back(line);
}

// Resets only the flags of listed lines, which avoids sweeping all 100000. Old addresses stay
// behind, harmless because filled is tested before they are read.
void Empty(LineRowTable& rows) {
  for (uint32_t line : rows.lines) rows.filled[line] = 0;
  rows.lines.clear();
}

void WriteRow(const LineRun& run, OutputFile* lxx, uint32_t address, uint32_t line) {
  run.CountLine();
  if (lxx == nullptr) return;
  // The longest row takes 23 bytes: lead, "0x", 8 hex digits, a space, 10 decimal digits and the
  // newline.
  char text[32];
  size_t length = FormatRowLine(text, '+', address, line);
  lxx->Write(std::string_view(text, length));
}

// A directory line or file line of a marker: "<lead>****  <text>\n".
void WriteMarkerLine(OutputFile* lxx, char lead, const std::string& text) {
  if (lxx == nullptr) return;
  std::string line;
  line.reserve(text.size() + 8);
  line += lead;
  line += "****  ";
  line += text;
  line += '\n';
  lxx->Write(line);
}

// The texts a new name must equal (folded) to be the same file as
// `registered` under MatchToken(registered, new name): every prefix of the
// registered name that is followed by a byte whose signed value is 32 or
// less, the terminator included.
template <typename Visit>
void ForEachMatchKey(const std::string& registered, Visit visit) {
  // For "My File.c" the visits are "my", at the space, and "my file.c", at the end. Bytes from
  // 0x80 up are negative as signed char, so they also end a key.
  std::string folded;
  folded.reserve(registered.size());
  for (size_t k = 0;; ++k) {
    signed char next = k < registered.size() ? static_cast<signed char>(registered[k]) : 0;
    if (next <= 32) visit(folded);
    if (k == registered.size()) return;
    folded += static_cast<char>(FoldAscii(static_cast<unsigned char>(registered[k])));
  }
}

std::string Folded(const std::string& text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
  return folded;
}

}  // namespace

size_t FormatRowLine(char* out, char lead, uint32_t address, uint32_t line) {
  static const char kDigits[] = "0123456789ABCDEF";
  size_t n = 0;
  out[n++] = lead;
  out[n++] = '0';
  out[n++] = 'x';
  for (int shift = 28; shift >= 0; shift -= 4) out[n++] = kDigits[(address >> shift) & 15];
  out[n++] = ' ';
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + line % 10);
    line /= 10;
  } while (line != 0);
  for (int pad = count; pad < 5; ++pad) out[n++] = ' ';
  while (count > 0) out[n++] = digits[--count];
  out[n++] = '\n';
  return n;
}

bool IsSourceFile(const std::string& name) {
  static const char* const kSourceExtensions[] = {".c", ".cpp", ".cc", ".cxx", ".s", ".asm", ".src", ".s37"};
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const char* extension = name.c_str() + dot;
  for (const char* source : kSourceExtensions)
    if (MatchToken(extension, source) != nullptr) return true;
  return false;
}

uint32_t AddDirectory(LineState& lines, const std::string& text) {
  std::string directory = text;
  if (!directory.empty() && directory.back() == '\\') directory.pop_back();
  lines.directories.push_back(std::move(directory));
  // The size after the push is the 1-based index of the new entry.
  return static_cast<uint32_t>(lines.directories.size());
}

// Also restarts the extraCount budget, which a flush leaves as it is.
void ClearLineRows(LineState& lines) {
  Empty(Rows(lines));
  lines.extra.clear();
  lines.extraCount = 0;
}

// The first address of a line wins; a later, different one is discarded here, whereas
// RecordCopyRow keeps it as an extra.
void RecordSpecialRow(LineState& lines, uint32_t line, uint32_t address) {
  if (line == 0 || line >= LineRowTable::kLines) return;
  LineRowTable& rows = Rows(lines);
  if (!rows.filled[line]) Fill(rows, line, address);
}

void RecordCopyRow(LineState& lines, uint32_t line, uint32_t address) {
  if (line == 0 || line >= LineRowTable::kLines) return;
  LineRowTable& rows = Rows(lines);
  if (!rows.filled[line]) {
    Fill(rows, line, address);
    return;
  }
  if (rows.address[line] == address) return;
  // extraCount is separate from extra.size() because flushes empty the vector, while the limit
  // runs on until ClearLineRows.
  if (lines.extraCount < LineState::kMaxExtra) {
    lines.extra.emplace_back(address, line);
    ++lines.extraCount;
  }
}

void RecordEndRow(LineState& lines, uint32_t end_address) {
  LineRowTable& rows = Rows(lines);
  if (rows.lines.empty()) return;
  uint32_t next = rows.highest + 1;
  if (next >= LineRowTable::kLines) return;
  for (uint32_t line : rows.lines)
    if (rows.address[line] == end_address) return;
  Fill(rows, next, end_address);
}

void FlushLineRows(const LineRun& run, OutputFile* lxx) {
  LineState& lines = run.lines;
  LineRowTable& rows = Rows(lines);
  if (rows.lines.empty()) return;
  if (!lines.unitMarked) {
    run.messages.TracePrintf(lxx, "/rows[%d] of a unit without a source file dropped\n",
                             static_cast<int>(rows.lines.size() + lines.extra.size()));
    Empty(rows);
    lines.extra.clear();
    return;
  }
  std::sort(rows.lines.begin(), rows.lines.end());
  // Every further address waits for a line that is filled and differs from
  // that line's first address, so all of them are written in this flush,
  // each after its line, in the order met.
  const bool extras = !run.options.InlineDelete && !lines.extra.empty();
  if (extras)
    std::stable_sort(lines.extra.begin(), lines.extra.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
  auto extra = lines.extra.begin();
  for (uint32_t line : rows.lines) {
    WriteRow(run, lxx, rows.address[line], line);
    if (!extras) continue;
    while (extra != lines.extra.end() && extra->second < line) ++extra;
    for (; extra != lines.extra.end() && extra->second == line; ++extra)
      if (extra->first != rows.address[line]) WriteRow(run, lxx, extra->first, line);
  }
  Empty(rows);
  lines.extra.clear();  // written, or not wanted with "-i"
}

void WriteDirectoryLine(const LineRun& run, OutputFile* lxx, uint32_t directory_index) {
  const LineState& lines = run.lines;
  // An index equal to the size is valid, as numbering starts at 1.
  if (directory_index > lines.directories.size()) {
    if (lxx != nullptr)
      lxx->Write(FormatText("/****  DirNameOverIndex(%d) Regs(%d)\n", static_cast<int>(directory_index),
                            static_cast<int>(lines.directories.size())));
    return;
  }
  if (directory_index == 0) return;
  WriteMarkerLine(lxx, run.options.DirectoryInfo ? '-' : '/', lines.directories[directory_index - 1]);
}

// The index is only checked against the table size; it does not select the file. With "a.h" and
// "b.c" in the table, index 1 still marks "b.c". If no entry has a source extension, nothing is
// written and unitMarked keeps its value.
void WriteSourceMarker(const LineRun& run, OutputFile* lxx, uint32_t file_index) {
  LineState& lines = run.lines;
  if (file_index > lines.files.size()) {
    if (lxx != nullptr)
      lxx->Write(FormatText("/****  SrcNameOverIndex(%d) Regs(%d)\n", static_cast<int>(file_index),
                            static_cast<int>(lines.files.size())));
    return;
  }
  for (FileEntry& entry : lines.files) {
    if (!IsSourceFile(entry.name)) continue;
    WriteDirectoryLine(run, lxx, entry.directoryIndex);
    WriteMarkerLine(lxx, '+', entry.name);
    lines.unitMarked = true;
    // Set before registering, because RegisterIncludeFile reads this flag and copies the entry.
    entry.emitted = 0xFF;
    RegisterIncludeFile(run, entry);
    return;
  }
}

void RegisterIncludeFile(const LineRun& run, const FileEntry& entry) {
  if (!run.options.AllIncludes) return;
  LineState& lines = run.lines;
  // The lookup comes before the size limit, so a full registry can still mark its existing entries
  // as emitted.
  auto found = lines.includeIndex.find(Folded(entry.name));
  if (found != lines.includeIndex.end()) {
    if (entry.emitted == 0xFF) lines.includes[found->second].emitted = 0xFF;
    return;
  }
  if (lines.includes.size() >= LineState::kMaxIncludes) return;
  uint32_t position = static_cast<uint32_t>(lines.includes.size());
  lines.includes.push_back(entry);
  // emplace leaves an existing key alone, so a key shared by two names stays with the earlier
  // entry. Positions are stored because they remain valid when the vector grows.
  ForEachMatchKey(entry.name, [&](const std::string& key) { lines.includeIndex.emplace(key, position); });
}

void WriteIncludeSequence(const LineRun& run, OutputFile* lxx, const FileEntry& entry) {
  if (lxx == nullptr) return;
  lxx->Write(kSequenceStart);
  // The directory text comes from the entry's own copy, as an index would refer to the current
  // unit's table.
  if (!entry.directory.empty()) WriteMarkerLine(lxx, run.options.DirectoryInfo ? '-' : '/', entry.directory);
  if (!entry.name.empty()) WriteMarkerLine(lxx, '+', entry.name);
  lxx->Write(kSequenceEnd);
}

}  // namespace vetrasc
