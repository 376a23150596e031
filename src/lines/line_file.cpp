// The finalizer reads the LXX file back into blocks (one per file marker,
// with the rows that follow it), marks blocks that repeat a file, with "-i"
// marks the later blocks of each sequence, and writes the blocks to the LIN
// file in the order read.
#include "lines/line_file.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/large_buffer.h"
#include "base/output_files.h"
#include "base/text.h"
#include "elf/elf_image.h"
#include "lines/line_rows.h"
#include "lines/line_run.h"
#include "platform/platform.h"

namespace vetrasc {

namespace {

enum LineBlockKind : uint32_t {
  kMiddle = 0x00,
  kSequenceFirst = 0x11,
  kSequenceLast = 0xFF,
  kWholeSequence = 0x77,
  kDuplicateFile = 0x22,
  kOtherFile = 0x33,
  kDropped = 0xDD,
};

struct LineBlock {
  std::string directoryLine;  // with its "\n"; empty when none
  std::string fileLine;       // with its "\n"
  uint32_t kind = kMiddle;
  uint32_t rowCount = 0;
  size_t rowStart = 0;
};

struct BlockList {
  std::vector<LineBlock> blocks;
  LargeBuffer<uint32_t> rowAddresses;
  LargeBuffer<uint32_t> rowLines;
};

using LxxText = LargeBuffer<char>;

bool ReadWholeFile(const std::string& name, LxxText& bytes) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  // Room for a regular file at once; anything beyond is appended.
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size > 0) bytes.reserve(bytes.size() + static_cast<size_t>(size));
    std::rewind(file);
  }
  char block[1 << 16];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
  std::fclose(file);
  return true;
}

// The intermediate file's text: seen in place where the system allows,
// else read into `bytes`.
bool OpenLineText(const std::string& name, LxxText& bytes, std::unique_ptr<platform::FileView>& view,
                  std::string_view& text) {
#ifndef VETRASC_HEAP_ONLY
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  view = platform::ViewFile(file, SIZE_MAX);
  std::fclose(file);
  if (view != nullptr) {
    text = std::string_view(reinterpret_cast<const char*>(view->Data()), view->Size());
    return true;
  }
#endif
  if (!ReadWholeFile(name, bytes)) return false;
  text = std::string_view(bytes.data(), bytes.size());
  return true;
}

// Hands out the lines of a text one by one, each with a single "\n" at its
// end whatever it ended with ("\r\n", "\n", or nothing at the very end).
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool Next(std::string& line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    size_t next = end == std::string::npos ? text_.size() : end + 1;
    if (end == std::string::npos) end = text_.size();
    size_t stop = end;
    if (stop > pos_ && text_[stop - 1] == '\r' && end < text_.size()) --stop;
    line.assign(text_, pos_, stop - pos_);
    line += '\n';
    pos_ = next;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

bool IsSeparator(char c) { return static_cast<signed char>(c) <= 32; }

// The next token of `text` from `pos`: bytes whose signed value is 32 or less
// are skipped first; at most 255 bytes are taken.
std::string NextToken(const std::string& text, size_t& pos) {
  while (pos < text.size() && IsSeparator(text[pos])) ++pos;
  size_t start = pos;
  while (pos < text.size() && !IsSeparator(text[pos]) && pos - start < 255) ++pos;
  return text.substr(start, pos - start);
}

void ParseRowLine(BlockList& list, LineBlock& block, const std::string& text) {
  size_t pos = 1;  // after the "+"
  uint32_t address = 0, line = 0;
  std::string token = NextToken(text, pos);
  ParseHex(address, token.c_str());
  token = NextToken(text, pos);
  ParseDecimal(line, token.c_str());
  list.rowAddresses.push_back(address);
  list.rowLines.push_back(line);
  ++block.rowCount;
}

// What blocks that name the same file share: the file line with its ASCII
// letters folded. (The lines hold no zero byte: the names they carry were
// read as zero-terminated strings.)
std::string FileKey(const LineBlock& block) {
  std::string folded(block.fileLine);
  for (char& c : folded) c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
  return folded;
}

bool SameFile(const LineBlock& a, const LineBlock& b) { return FileKey(a) == FileKey(b); }

// Blocks that repeat a file: of several with rows, all but the first become
// DuplicateFile; blocks without rows that share their file with another
// block are dropped.
void MarkDuplicateBlocks(BlockList& list) {
  std::vector<LineBlock>& blocks = list.blocks;
  if (blocks.size() < 2) return;
  std::unordered_map<std::string, std::vector<size_t>> by_file;
  for (size_t i = 0; i < blocks.size(); ++i) by_file[FileKey(blocks[i])].push_back(i);
  for (auto& [file, members] : by_file) {
    if (members.size() < 2) continue;
    bool first_with_rows = true;
    for (size_t i : members) {
      LineBlock& block = blocks[i];
      if (block.rowCount == 0) {
        block.kind = kDropped;
      } else if (first_with_rows) {
        first_with_rows = false;
      } else {
        block.kind = kDuplicateFile;
      }
    }
  }
}

bool ReadLineBlocks(const LineRun& run, OutputFile& lin, std::string_view lxx_text, BlockList& list) {
  LineReader reader(lxx_text);
  std::string line;
  if (!reader.Next(line) || MatchPrefix(line.c_str(), kHeaderLine1) == nullptr) return false;
  WriteLineFileHeader(lin, run.options, run.commandEcho);
  WriteDwarfVersion(&lin, run.elf.directory.DwarfVersion);

  std::vector<LineBlock>& blocks = list.blocks;
  bool start_pending = false;
  bool bracket_has_file = false;  // a file line since the last bracket start
  std::string directory_line;
  while (reader.Next(line)) {
    char first = line[0];
    char second = line.size() > 1 ? line[1] : '\0';
    if (first == '-' && second == '*') {
      directory_line = line;
    } else if (first == '+' && second == '*') {
      LineBlock block;
      block.directoryLine = std::move(directory_line);
      block.fileLine = line;
      block.kind = start_pending ? kSequenceFirst : kMiddle;
      block.rowStart = list.rowAddresses.size();
      blocks.push_back(std::move(block));
      start_pending = false;
      bracket_has_file = true;
      directory_line.clear();
    } else if (first == '+' && second == '0') {
      // Rows before the first file line of their bracket have no file to
      // belong to (the previous bracket's file is another unit's).
      if (bracket_has_file && !blocks.empty()) ParseRowLine(list, blocks.back(), line);
    } else if (first == '#') {
      start_pending = true;
      bracket_has_file = false;
    } else if (first == '$' && bracket_has_file && !blocks.empty()) {
      LineBlock& last = blocks.back();
      last.kind = (last.rowCount != 0 && last.kind == kMiddle) ? kSequenceLast : kWholeSequence;
    }
  }
  MarkDuplicateBlocks(list);
  return true;
}

// "-i": the later blocks of each sequence become DuplicateFile when they
// repeat the sequence's first file, OtherFile when they name another.
void MarkInlineBlocks(BlockList& list) {
  std::vector<LineBlock>& blocks = list.blocks;
  size_t count = blocks.size();
  if (count < 2) return;
  // The end of the sequence that starts at a block: the first block at or
  // after it without a file line or of kind SequenceLast (or itself when
  // there is none). The marks below only touch blocks before the next
  // search start, so the ends can be found before marking.
  std::vector<size_t> next_end(count + 1, count);
  for (size_t i = count; i-- > 0;)
    next_end[i] = (blocks[i].fileLine.empty() || blocks[i].kind == kSequenceLast) ? i : next_end[i + 1];
  for (size_t a = 0; a < count;) {
    const LineBlock& first = blocks[a];
    if (first.fileLine.empty() || first.kind != kSequenceFirst) {
      ++a;
      continue;
    }
    size_t e = next_end[a] == count ? a : next_end[a];
    if (e == a) {
      ++a;
      continue;
    }
    for (size_t j = a + 1; j <= e; ++j) {
      if (blocks[j].fileLine.empty()) continue;
      blocks[j].kind = SameFile(first, blocks[j]) ? kDuplicateFile : kOtherFile;
    }
    a = e + 1;
  }
}

void WriteMarked(OutputFile& lin, const std::string& line, char lead) {
  if (line.empty()) return;
  if (lead == '\0') {
    lin.Write(line);
    return;
  }
  lin.Write(std::string_view(&lead, 1));
  lin.Write(std::string_view(line).substr(1));
}

void WriteLineBlocks(OutputFile& lin, const BlockList& list) {
  const std::vector<LineBlock>& blocks = list.blocks;
  // The last block written closes the file's last bracket, also when dropped
  // blocks follow it: otherwise the file would end inside a bracket.
  size_t last_written = blocks.size();
  for (size_t i = blocks.size(); i-- > 0;)
    if (blocks[i].kind != kDropped) {
      last_written = i;
      break;
    }
  for (size_t i = 0; i < blocks.size(); ++i) {
    const LineBlock& block = blocks[i];
    if (block.kind == kDropped) continue;
    if (block.kind == kSequenceFirst || block.kind == kWholeSequence) lin.Write(kSequenceStart);
    char lead = block.kind == kDuplicateFile ? '=' : block.kind == kOtherFile ? '>' : '\0';
    WriteMarked(lin, block.directoryLine, lead);
    WriteMarked(lin, block.fileLine, lead);
    char row_lead = lead == '>' ? '>' : '+';
    for (uint32_t r = 0; r < block.rowCount; ++r) {
      char text[32];
      size_t length = FormatRowLine(text, row_lead, list.rowAddresses[block.rowStart + r],
                                    list.rowLines[block.rowStart + r]);
      lin.Write(std::string_view(text, length));
    }
    if (block.kind == kSequenceLast || block.kind == kWholeSequence || i == last_written)
      lin.Write(kSequenceEnd);
  }
}

}  // namespace

void WriteLineFileHeader(OutputFile& file, const LineOptions& options, const std::string& command_echo) {
  file.Write(kHeaderLine1);
  file.Write(kHeaderLine2);
  file.Write(command_echo);
  if (!options.InlineDelete) file.Write("/InlineDel=OFF\n");
  if (options.ViewMerge) file.Write("/ViewMerg=ON\n");
}

void FinishLineFile(const LineRun& run, const std::string& lin_name, const std::string& lxx_name) {
  OutputFile lin;
  if (!CreateOutputFile(run.messages, run.failedOutputs, lin, lin_name)) return;
  LxxText lxx_text;
  std::unique_ptr<platform::FileView> view;
  std::string_view text;
  if (OpenLineText(lxx_name, lxx_text, view, text)) {
    BlockList list;
    if (ReadLineBlocks(run, lin, text, list)) {
      if (run.options.InlineDelete) MarkInlineBlocks(list);
      WriteLineBlocks(lin, list);
    }
  }
  if (!CloseOutputFile(run.messages, run.failedOutputs, lin)) return;
  if (view != nullptr && view->Changed()) {
    // Part of the intermediate file read as zeros: the line file lacks rows.
    run.messages.PutMessage("cannot read file " + lxx_name + " (it was cut short); " + lin_name + " deleted\n");
    DeleteOutputFile(lin_name);
    run.failedOutputs.push_back(lin_name);
  }
}

}  // namespace vetrasc
