#include "lines/line_program.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "base/messages.h"
#include "base/text.h"
#include "dwarf/forms.h"
#include "lines/line_rows.h"
#include "lines/line_run.h"
#include "trace/names.h"

namespace vetrasc {

namespace {

constexpr char kSection[] = ".debug_line";

// The standard opcodes whose operands the decoder knows (1 to 9); the
// lengths of higher ones come from the header.
constexpr uint8_t kFirstUnknownStandard = DW_LNS_fixed_advance_pc + 1;

void Report(const LineRun& run, const ImageRange& section, size_t position, const char* what) {
  ReportDamagedUnit(run.messages, kSection, position - section.begin, what);
}

void Append(std::string* text, const char* format, ...) VETRASC_PRINTF(2, 3);
void Append(std::string* text, const char* format, ...) {
  if (text == nullptr) return;
  char buffer[128];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length > 0) text->append(buffer, static_cast<size_t>(length) < sizeof buffer ? length : sizeof buffer - 1);
}

void TraceHeader(const LineRun& run, OutputFile* lxx, const LineUnitHeader& h, const std::vector<uint8_t>& first_lengths) {
  auto field = [&](const char* label, uint32_t value, int width) {
    TraceValues(run.messages, lxx, label, &value, 1, width);
  };
  field("/length", h.unitLength, 4);
  field("/version", h.version, 2);
  field("/prologue", h.headerLength, 4);
  field("/min", h.minInstLength, 1);
  if (h.version == 4) field("/max_ops", h.maxOpsPerInst, 1);
  field("/stmt", h.defaultIsStmt, 1);
  field("/l_base", static_cast<uint8_t>(h.lineBase), 1);
  field("/l_range", h.lineRange, 1);
  field("/o_base", h.opcodeBase, 1);
  std::vector<uint32_t> lengths(first_lengths.begin(), first_lengths.end());
  TraceValues(run.messages, lxx, "/opcode", lengths.data(), static_cast<int>(lengths.size()), 1);
}

// Appends a file to the unit's file table; `own_path`, when not empty, is
// the folder the file names itself, added as a directory of its own.
void AddFile(const LineRun& run, OutputFile* lxx, FileEntry entry, const std::string& own_path) {
  LineState& lines = run.lines;
  Messages& m = run.messages;
  const bool trace = m.TraceOn();
  if (!own_path.empty()) {
    entry.directoryIndex = AddDirectory(lines, own_path);
    entry.directory = lines.directories.back();
    if (trace)
      m.TracePrintf(lxx, "/----- DirName[%s] Index[%d] -----\n", entry.directory.c_str(),
                    static_cast<int>(entry.directoryIndex));
  }
  if (trace)
    m.TracePrintf(lxx, "/----- FileName[%s] Index[%d] Time[%d] Length[%d] -----\n", entry.name.c_str(),
                  static_cast<int>(entry.directoryIndex), static_cast<int>(entry.time),
                  static_cast<int>(entry.length));
  lines.files.push_back(std::move(entry));
}

// Reads the directory and file tables of the header into run.lines; false
// (after a message) when an entry is cut off by the end of the header.
bool ReadTables(const LineRun& run, OutputFile* lxx, const ImageRange& section, const LineUnitHeader& h) {
  LineState& lines = run.lines;
  Messages& m = run.messages;
  const bool trace = m.TraceOn();
  lines.directories.clear();
  lines.files.clear();
  if (h.tableStart >= h.programStart) return true;  // no room for tables

  DataCursor tables = run.elf.Cursor(h.tableStart, h.programStart);
  if (trace) {
    DataCursor first = tables;
    std::string text(first.CString());
    m.TracePrintf(lxx, "/directories {%s}\n", text.c_str());
  }
  while (!tables.AtEnd() && tables.PeekU8() != 0) {
    std::string directory(tables.CString());
    if (tables.Failed()) break;
    uint32_t index = AddDirectory(lines, directory);
    if (trace)
      m.TracePrintf(lxx, "/----- DirName[%s] Index[%d] -----\n", lines.directories.back().c_str(),
                    static_cast<int>(index));
  }
  if (tables.Ok() && !tables.AtEnd()) tables.Skip(1);  // the empty text that ends the list

  while (tables.Ok() && !tables.AtEnd() && tables.PeekU8() != 0 && lines.files.size() < LineState::kMaxFiles) {
    SplitFile split = SplitFileEntry(tables);
    if (tables.Failed()) break;
    FileEntry entry;
    entry.name = std::move(split.name);
    entry.time = split.time;
    entry.length = split.length;
    const bool indexed = split.directory >= 1;
    if (indexed) {
      entry.directoryIndex = split.directory;
      if (split.directory <= lines.directories.size()) entry.directory = lines.directories[split.directory - 1];
    }
    AddFile(run, lxx, std::move(entry), indexed ? std::string() : split.path);
  }
  if (tables.Failed()) {
    Report(run, section, tables.ErrorOffset(), "a directory or file entry runs past the end of the unit header");
    return false;
  }
  if (lines.files.empty()) lines.files.emplace_back();
  return true;
}

// DWARF 5 line table headers ----------------------------------------------

struct EntryFormat {
  uint32_t content = 0;
  uint32_t form = 0;
};

// Reads an entry format (a count byte, then content and form pairs) and
// traces it by name under `label`.
bool ReadEntryFormat(const LineRun& run, OutputFile* lxx, DataCursor& c, const char* label,
                     std::vector<EntryFormat>& format) {
  const uint8_t count = c.U8();
  std::string text;
  for (uint8_t i = 0; i < count && c.Ok(); ++i) {
    EntryFormat f;
    f.content = c.ULEB128();
    f.form = c.ULEB128();
    if (c.Failed()) break;
    format.push_back(f);
    if (run.messages.TraceOn()) text += " " + LineContentName(f.content) + " " + FormName(f.form);
  }
  if (c.Failed()) return false;
  run.messages.TracePrintf(lxx, "/%s {%s }\n", label, text.c_str());
  return true;
}

// One directory or file entry by its format: the path text and the numbers.
struct Entry5 {
  std::string path;
  uint32_t directory = 0;
  uint32_t time = 0;
  uint32_t length = 0;
};

bool ReadEntry5(const FormContext& forms, DataCursor& c, const std::vector<EntryFormat>& format, Entry5& entry) {
  AttributeValue value;
  for (const EntryFormat& f : format) {
    value.Clear();
    // A pair of the format reads as an attribute specification (a header
    // holds no implicit constants).
    AttributeSpec spec;
    spec.attribute = f.content;
    spec.form = f.form;
    DecodeForm(forms, spec, value, c, f.content == DW_LNCT_path);
    if (c.Failed()) return false;
    switch (f.content) {
      case DW_LNCT_path:
        entry.path = value.text;
        break;
      case DW_LNCT_directory_index:
        entry.directory = value.Value();
        break;
      case DW_LNCT_timestamp:
        entry.time = value.Value();
        break;
      case DW_LNCT_size:
        entry.length = value.Value();
        break;
      default:
        break;  // the MD5 sum and vendor contents are not used
    }
  }
  return true;
}

// Whether a unit's program records rows and whether it ever selects file 0:
// its operations decoded once without being carried out, up to where
// RunLineProgram stops on an operation cut off by the end of the unit.
struct FileUse {
  bool rows = false;
  bool file0 = false;
};

FileUse ScanFileUse(const LineRun& run, const LineUnitHeader& h) {
  FileUse use;
  DataCursor c = run.elf.Cursor(h.programStart, h.unitEnd);
  while (!c.AtEnd() && c.Ok() && !(use.rows && use.file0)) {
    const LineInstruction op = DecodeLineInstruction(c, h);
    const bool standard = op.kind == LineInstruction::Kind::kStandard;
    if (op.kind == LineInstruction::Kind::kSpecial || (standard && op.opcode == DW_LNS_copy))
      use.rows = true;
    else if (standard && op.opcode == DW_LNS_set_file && op.complete && op.operand == 0)
      use.file0 = true;
  }
  return use;
}

// The directory table of a version 5 header: its entry format, its count
// and its entries. Directory 0 is traced as the implicit directory; the
// others are added to the unit's table. False when an entry is cut off, or
// reads nothing (an empty format, or only forms without data, would repeat
// for ever).
bool ReadDirectories5(const LineRun& run, OutputFile* lxx, const FormContext& forms, DataCursor& c, size_t& count) {
  Messages& m = run.messages;
  std::vector<EntryFormat> format;
  if (!ReadEntryFormat(run, lxx, c, "directory_entry_format", format)) return false;
  const uint32_t directory_count = c.ULEB128();
  if (c.Failed()) return false;
  for (uint32_t i = 0; i < directory_count; ++i) {
    Entry5 entry;
    const size_t before = c.Position();
    if (!ReadEntry5(forms, c, format, entry) || c.Position() == before) return false;
    ++count;
    if (i == 0) {
      m.TracePrintf(lxx, "/directories {%s}\n", entry.path.c_str());
      continue;
    }
    uint32_t index = AddDirectory(run.lines, entry.path);
    if (m.TraceOn())
      m.TracePrintf(lxx, "/----- DirName[%s] Index[%d] -----\n", run.lines.directories.back().c_str(),
                    static_cast<int>(index));
  }
  return true;
}

// The file table of a version 5 header (at most one more file than a unit
// keeps); false as for the directories.
bool ReadFiles5(const LineRun& run, OutputFile* lxx, const FormContext& forms, DataCursor& c,
                std::vector<Entry5>& files) {
  std::vector<EntryFormat> format;
  if (!ReadEntryFormat(run, lxx, c, "file_name_entry_format", format)) return false;
  const uint32_t file_count = c.ULEB128();
  if (c.Failed()) return false;
  for (uint32_t i = 0; i < file_count && files.size() <= LineState::kMaxFiles; ++i) {
    Entry5 entry;
    const size_t before = c.Position();
    if (!ReadEntry5(forms, c, format, entry) || c.Position() == before) return false;
    files.push_back(std::move(entry));
  }
  return true;
}

// Adds the files of a version 5 table to the unit's table in the order of
// DWARF 4 (see ReadTables5); `directory_count` directories were read.
void AddFiles5(const LineRun& run, OutputFile* lxx, const std::vector<Entry5>& files, size_t directory_count,
               bool keep_file0) {
  LineState& lines = run.lines;
  // File 0 last, unless file 1 is the same file.
  std::vector<const Entry5*> order;
  for (size_t i = 1; i < files.size(); ++i) order.push_back(&files[i]);
  const bool repeated = files.size() >= 2 && files[1].path == files[0].path &&
                        files[1].directory == files[0].directory;
  if (!files.empty() && !repeated) {
    if (keep_file0)
      order.push_back(&files[0]);
    else
      run.messages.TracePrintf(
          lxx, "/----- FileName[%s] Index[0] left out: no row of the program lies in it -----\n",
          files[0].path.c_str());
  }

  for (const Entry5* source : order) {
    if (lines.files.size() >= LineState::kMaxFiles) break;
    FileEntry entry;
    std::string name = source->path;
    std::string path;
    size_t separator = name.rfind('/');
    if (separator == std::string::npos) separator = name.rfind('\\');
    if (separator != std::string::npos) {
      path = name.substr(0, separator);
      name.erase(0, separator + 1);
    }
    entry.name = std::move(name);
    entry.time = source->time;
    entry.length = source->length;
    const bool indexed = source->directory >= 1 && source->directory < directory_count;
    if (indexed) {
      entry.directoryIndex = source->directory;
      entry.directory = lines.directories[source->directory - 1];
    }
    AddFile(run, lxx, std::move(entry), indexed ? std::string() : path);
  }
  if (lines.files.empty()) lines.files.emplace_back();
}

// The directory and file tables of a DWARF 5 header, given as the tables of
// DWARF 4 give the same program: directory 0 (the compilation directory) is
// the implicit directory of DWARF 4 and the others keep their numbers; the
// files keep their numbers from 1 on, and file 0 (the primary source file)
// comes after them unless file 1 names it already, so a program's file
// numbers 1 and up name the same files. A file named with a path in
// directory 0 is split as in DWARF 4.
//
// DWARF 5 always lists file 0, DWARF 4 only the files something refers to:
// when the program has rows and none of them lies in file 0 (a unit whose
// code all comes from files it includes), file 0 is left out, as the DWARF 4
// table of the same unit does not have it. A unit without rows keeps it: its
// DWARF 4 table names the file for the unit's own declarations.
bool ReadTables5(const LineRun& run, OutputFile* lxx, const ImageRange& section, const FormContext& forms,
                 DataCursor& c, bool keep_file0) {
  run.lines.directories.clear();
  run.lines.files.clear();
  const size_t table_start = c.Position();
  size_t directory_count = 0;
  std::vector<Entry5> files;
  if (!ReadDirectories5(run, lxx, forms, c, directory_count) || !ReadFiles5(run, lxx, forms, c, files)) {
    Report(run, section, c.Failed() ? c.ErrorOffset() : table_start,
           "a directory or file entry runs past the end of the unit header");
    return false;
  }
  AddFiles5(run, lxx, files, directory_count, keep_file0);
  return true;
}

}  // namespace

// Decoding one operation -------------------------------------------------------

namespace {

// Opcode 0: the length, then (when it is not 0) the sub-opcode and the
// bytes after it, which must all lie inside the unit.
void DecodeExtended(DataCursor& cursor, LineInstruction& op) {
  op.kind = LineInstruction::Kind::kExtended;
  op.length = cursor.ULEB128();
  if (cursor.Failed()) return;
  if (op.length > cursor.Remaining()) {
    cursor.Fail(cursor.Position());
    return;
  }
  if (op.length == 0) return;
  op.subOpcode = cursor.U8();
  op.operands = cursor.Bytes(op.length - 1);
  if (op.subOpcode == DW_LNE_set_address && !op.operands.empty() && op.operands.size() <= 8) {
    // The operand is as wide as the operation says.
    DataCursor operand(reinterpret_cast<const uint8_t*>(op.operands.data()), op.operands.size(), 0,
                       op.operands.size(), cursor.BigEndian());
    op.operand = static_cast<uint32_t>(operand.Unsigned(op.operands.size()));
    op.addressGiven = true;
  }
}

void DecodeStandard(DataCursor& cursor, const LineUnitHeader& h, LineInstruction& op) {
  op.kind = LineInstruction::Kind::kStandard;
  switch (op.opcode) {
    case DW_LNS_advance_pc:
    case DW_LNS_set_file:
    case DW_LNS_set_column:
      op.operand = cursor.ULEB128();
      break;
    case DW_LNS_advance_line:
      op.operand = static_cast<uint32_t>(cursor.SLEB128());
      break;
    case DW_LNS_fixed_advance_pc:
      op.operand = cursor.U16();
      break;
    case DW_LNS_copy:
    case DW_LNS_negate_stmt:
    case DW_LNS_set_basic_block:
    case DW_LNS_const_add_pc:
      break;
    default: {
      // A standard opcode this decoder has no use for (10 up to
      // opcode_base - 1): its LEB128 operands, as many as the header says.
      const size_t start = cursor.Position();
      const size_t known = op.opcode - 1u;
      op.operandCount = known < h.standardOpcodeLengths.size() ? h.standardOpcodeLengths[known] : 0;
      for (uint32_t i = 0; i < op.operandCount && cursor.Ok(); ++i) cursor.ULEB128();
      op.operands = std::string_view(reinterpret_cast<const char*>(cursor.Image() + start),
                                     cursor.Position() - start);
      break;
    }
  }
}

}  // namespace

LineInstruction DecodeLineInstruction(DataCursor& cursor, const LineUnitHeader& header) {
  LineInstruction op;
  op.position = cursor.Position();
  op.opcode = cursor.U8();
  // Every opcode from opcode_base up is special, also below 10.
  if (op.opcode != 0 && op.opcode >= header.opcodeBase) return op;
  if (op.opcode == 0)
    DecodeExtended(cursor, op);
  else
    DecodeStandard(cursor, header, op);
  op.complete = cursor.Ok();
  return op;
}

// Carrying it out ----------------------------------------------------------------

namespace {

// The registers of the state machine that the rows use, and what the last
// special opcode (or DW_LNS_const_add_pc) moved them by.
struct LineRegisters {
  uint32_t address = 0;
  uint32_t line = 1;  // a signed register, kept in two's complement
  int16_t lineDelta = 0;
  int16_t addressDelta = 0;
};

// Where a unit's rows go: the row store, flushed to the LXX file in a
// bracket under the unit's source markers.
class LineRowSink {
 public:
  LineRowSink(const LineRun& run, OutputFile* lxx, uint32_t version) : run_(run), lxx_(lxx), version_(version) {}

  // The bracket's opening line and the marker of the unit's primary file.
  void Open() {
    if (lxx_ != nullptr) lxx_->Write(kSequenceStart);
    run_.lines.unitMarked = false;
    WriteSourceMarker(run_, lxx_, 1);
  }
  void Close() {
    if (lxx_ != nullptr) lxx_->Write(kSequenceEnd);
  }
  void SpecialRow(uint32_t line, uint32_t address) { RecordSpecialRow(run_.lines, line, address); }
  void CopyRow(uint32_t line, uint32_t address) { RecordCopyRow(run_.lines, line, address); }
  // The end of a sequence: its end row, and every row waiting is written.
  void EndSequence(uint32_t end_address) {
    RecordEndRow(run_.lines, end_address);
    FlushLineRows(run_, lxx_);
  }
  // DW_LNS_set_file, before its operand: the rows waiting are written, and
  // from then on the unit writes no more markers.
  void FileChanging() {
    if (!HasPendingRows(run_.lines)) return;
    FlushLineRows(run_, lxx_);
    markersSuppressed_ = true;
  }
  // File 0 of a version 5 table is the primary file, which the unit's
  // opening marker names already (DWARF 4 has no set_file for it).
  void FileChanged(uint32_t file) {
    if (!markersSuppressed_ && !(version_ >= 5 && file == 0)) WriteSourceMarker(run_, lxx_, file);
  }

 private:
  const LineRun& run_;
  OutputFile* lxx_;
  uint32_t version_;
  bool markersSuppressed_ = false;
};

// Opcode 8 and the special opcodes: the 16-bit arithmetic of the decoder.
// Opcode 8 (`row` false) moves the address only.
void Advance(const LineUnitHeader& h, int adjusted, bool row, LineRegisters& r) {
  int16_t adjusted16 = static_cast<int16_t>(adjusted);
  int16_t line_delta = static_cast<int16_t>(h.lineBase + adjusted16 % h.lineRange);
  int16_t address_delta = static_cast<int16_t>((adjusted16 / h.lineRange) * h.minInstLength);
  if (!row) line_delta = 0;
  r.line += static_cast<uint32_t>(static_cast<int32_t>(line_delta));
  r.address += static_cast<uint32_t>(static_cast<int32_t>(address_delta));
  r.lineDelta = line_delta;
  r.addressDelta = address_delta;
}

void ExecuteStandard(const LineInstruction& op, const LineUnitHeader& h, LineRegisters& r, LineRowSink& sink) {
  switch (op.opcode) {
    case DW_LNS_copy:
      sink.CopyRow(r.line, r.address);
      break;
    case DW_LNS_advance_pc:
      r.address += op.operand * h.minInstLength;
      break;
    case DW_LNS_advance_line:
      r.line += op.operand;
      break;
    case DW_LNS_set_file:
      sink.FileChanged(op.operand);
      break;
    case DW_LNS_const_add_pc:
      Advance(h, 255 - h.opcodeBase, false, r);
      break;
    case DW_LNS_fixed_advance_pc:
      r.address += op.operand;
      break;
    default:
      break;  // set_column, negate_stmt, set_basic_block and the opcodes from 10 up change nothing used
  }
}

// Carries out `op` on the registers, its rows given to `sink`. Of an
// operation cut off by the end of the unit only what comes before its
// operand is done: DW_LNS_set_file writes the rows waiting.
void ExecuteLineInstruction(const LineInstruction& op, const LineUnitHeader& h, LineRegisters& r,
                            LineRowSink& sink) {
  if (op.kind == LineInstruction::Kind::kStandard && op.opcode == DW_LNS_set_file) sink.FileChanging();
  if (!op.complete) return;
  switch (op.kind) {
    case LineInstruction::Kind::kSpecial:
      Advance(h, op.opcode - h.opcodeBase, true, r);
      // A special opcode that moves the line back records no row.
      if (r.lineDelta >= 0) sink.SpecialRow(r.line, r.address);
      break;
    case LineInstruction::Kind::kExtended:
      if (op.length == 0) break;
      if (op.subOpcode == DW_LNE_end_sequence) {
        sink.EndSequence(r.address);
        r.line = 1;
      } else if (op.subOpcode == DW_LNE_set_address && op.addressGiven) {
        r.address = op.operand;
      }
      break;
    case LineInstruction::Kind::kStandard:
      ExecuteStandard(op, h, r, sink);
      break;
  }
}

// Tracing it ------------------------------------------------------------------

void AppendAdvance(std::string* text, const LineRegisters& r) {
  Append(text, "dl(%d) line(%d) da(0x%X) adr(0x%X) ", r.lineDelta, static_cast<int32_t>(r.line),
         static_cast<uint32_t>(static_cast<int32_t>(r.addressDelta)), r.address);
}

void AppendStandard(std::string* text, const LineInstruction& op, const LineRegisters& r) {
  switch (op.opcode) {
    case DW_LNS_copy:
      Append(text, "Lines(%d) Address(0x%X) ", static_cast<int32_t>(r.line), r.address);
      break;
    case DW_LNS_advance_pc:
      Append(text, "pc(0x%x) adr(0x%X) ", op.operand, r.address);
      break;
    case DW_LNS_advance_line:
      Append(text, "op(%d) line(%d) ", static_cast<int32_t>(op.operand), static_cast<int32_t>(r.line));
      break;
    case DW_LNS_set_file:
    case DW_LNS_set_column:
      Append(text, "op(0x%X) ", op.operand);
      break;
    case DW_LNS_negate_stmt:
    case DW_LNS_set_basic_block:
      break;
    case DW_LNS_const_add_pc:
      AppendAdvance(text, r);
      break;
    case DW_LNS_fixed_advance_pc:
      Append(text, "fix(0x%x) adr(0x%X) ", op.operand, r.address);
      break;
    default: {
      DataCursor operands(reinterpret_cast<const uint8_t*>(op.operands.data()), op.operands.size(), 0,
                          op.operands.size(), false);
      for (uint32_t i = 0; i < op.operandCount && operands.Ok(); ++i) Append(text, "op(0x%X) ", operands.ULEB128());
      break;
    }
  }
}

// The trace line of a carried-out operation: its name, its operands and
// what it made of the registers.
void TraceLineInstruction(Messages& messages, OutputFile* lxx, const LineInstruction& op, const LineRegisters& r) {
  std::string text = LineOpcodeName(op.opcode);
  switch (op.kind) {
    case LineInstruction::Kind::kSpecial:
      AppendAdvance(&text, r);
      break;
    case LineInstruction::Kind::kExtended:
      Append(&text, "length(0x%X) ", op.length);
      if (op.length == 0) break;
      text += ExtendedOpcodeName(op.subOpcode);
      for (unsigned char b : op.operands) Append(&text, "sub(0x%X) ", b);
      break;
    case LineInstruction::Kind::kStandard:
      AppendStandard(&text, op, r);
      break;
  }
  messages.TracePrintf(lxx, "/ %s\n", text.c_str());
}

// Reading a unit header ----------------------------------------------------------

// The unit length at the cursor (left after it, limited to the unit): false
// with a message, and `next` set to where the next unit starts, when the
// unit cannot be read.
bool ReadUnitLength(const LineRun& run, const ImageRange& section, LineUnitHeader& h, DataCursor& cursor,
                    size_t& next) {
  h.unitLength = cursor.U32();
  next = section.end;
  if (cursor.Failed()) {
    Report(run, section, h.unitStart, "the unit header is cut off by the end of the section");
    return false;
  }
  if (h.unitLength == 0xFFFFFFFFu) {
    Report(run, section, h.unitStart, "a 64-bit DWARF unit is not read");
    uint64_t length = cursor.U64();
    if (!cursor.Failed() && length <= cursor.Remaining()) next = cursor.Position() + static_cast<size_t>(length);
    return false;
  }
  if (h.unitLength > cursor.Remaining()) {
    Report(run, section, h.unitStart, "unit_length points past the end of the section");
    return false;
  }
  h.unitEnd = cursor.Position() + h.unitLength;
  cursor.Limit(h.unitEnd);
  return true;
}

// The header of versions 2 to 4 after its version: the fixed fields, the
// standard opcode lengths (traced), up to where the tables start. False
// after a message when the unit cannot be read.
bool ReadHeader(const LineRun& run, OutputFile* lxx, const ImageRange& section, LineUnitHeader& h,
                DataCursor& cursor) {
  const size_t unit_start = h.unitStart;
  h.headerLength = cursor.U32();
  if (cursor.Failed()) {
    Report(run, section, unit_start, "the unit header is cut off by the end of the unit");
    return false;
  }
  if (h.version >= 5) {
    Report(run, section, unit_start, FormatText("a version %u line table is not read", h.version).c_str());
    return false;
  }
  if (h.headerLength > cursor.Remaining()) {
    Report(run, section, unit_start, "header_length points past the end of the unit");
    return false;
  }
  h.programStart = cursor.Position() + h.headerLength;

  // The fixed fields, then the standard opcode lengths; all of them must lie
  // inside the header.
  DataCursor header = run.elf.Cursor(cursor.Position(), h.programStart);
  h.minInstLength = header.U8();
  if (h.version == 4) h.maxOpsPerInst = header.U8();
  h.defaultIsStmt = header.U8();
  h.lineBase = static_cast<int8_t>(header.U8());
  h.lineRange = header.U8();
  h.opcodeBase = header.U8();
  if (header.Failed()) {
    Report(run, section, unit_start, "header_length is too small for the header fields");
    return false;
  }
  size_t lengths_start = header.Position();
  size_t length_count = h.opcodeBase > 0 ? h.opcodeBase - 1u : 0u;
  std::string_view lengths = header.Bytes(std::min(length_count, header.Remaining()));
  h.standardOpcodeLengths.assign(lengths.begin(), lengths.end());

  if (run.messages.TraceOn()) {
    // Nine lengths as the header of versions 2 and 3 holds them.
    DataCursor first = run.elf.Cursor(lengths_start, h.programStart);
    std::string_view nine = first.Bytes(std::min<size_t>(9, first.Remaining()));
    TraceHeader(run, lxx, h, std::vector<uint8_t>(nine.begin(), nine.end()));
  }
  if (h.lineRange == 0) {
    Report(run, section, unit_start, "line_range is 0");
    return false;
  }
  // Opcodes from 10 up to opcode_base - 1 are skipped with their operands,
  // so their lengths must be known.
  if (h.standardOpcodeLengths.size() < length_count && h.opcodeBase > kFirstUnknownStandard) {
    Report(run, section, unit_start, "the standard opcode lengths run past the end of the unit header");
    return false;
  }
  // The directory and file tables follow the opcode_base - 1 standard
  // opcode lengths, in every version.
  h.tableStart = lengths_start + length_count;
  return true;
}

void TraceHeader5(const LineRun& run, OutputFile* lxx, const LineUnitHeader& h, uint8_t address_size,
                  uint8_t selector_size) {
  auto field = [&](const char* label, uint32_t value, int width) {
    TraceValues(run.messages, lxx, label, &value, 1, width);
  };
  field("/length", h.unitLength, 4);
  field("/version", h.version, 2);
  field("/address_size", address_size, 1);
  field("/seg_size", selector_size, 1);
  field("/prologue", h.headerLength, 4);
  field("/min", h.minInstLength, 1);
  field("/max_ops", h.maxOpsPerInst, 1);
  field("/stmt", h.defaultIsStmt, 1);
  field("/l_base", static_cast<uint8_t>(h.lineBase), 1);
  field("/l_range", h.lineRange, 1);
  field("/o_base", h.opcodeBase, 1);
  std::vector<uint32_t> all(h.standardOpcodeLengths.begin(), h.standardOpcodeLengths.end());
  TraceValues(run.messages, lxx, "/opcode", all.data(), static_cast<int>(all.size()), 1);
}

// The header of version 5 after its version, up to its tables (traced):
// false after a message when the unit cannot be read.
bool ReadHeader5(const LineRun& run, OutputFile* lxx, const ImageRange& section, LineUnitHeader& h,
                 DataCursor& cursor) {
  const size_t unit_start = h.unitStart;
  const uint8_t address_size = cursor.U8();
  const uint8_t selector_size = cursor.U8();
  h.headerLength = cursor.U32();
  if (cursor.Failed()) {
    Report(run, section, unit_start, "the unit header is cut off by the end of the unit");
    return false;
  }
  if (h.headerLength > cursor.Remaining()) {
    Report(run, section, unit_start, "header_length points past the end of the unit");
    return false;
  }
  h.programStart = cursor.Position() + h.headerLength;
  DataCursor header = run.elf.Cursor(cursor.Position(), h.programStart);
  h.minInstLength = header.U8();
  h.maxOpsPerInst = header.U8();
  h.defaultIsStmt = header.U8();
  h.lineBase = static_cast<int8_t>(header.U8());
  h.lineRange = header.U8();
  h.opcodeBase = header.U8();
  if (header.Failed()) {
    Report(run, section, unit_start, "header_length is too small for the header fields");
    return false;
  }
  const size_t length_count = h.opcodeBase > 0 ? h.opcodeBase - 1u : 0u;
  std::string_view lengths = header.Bytes(length_count);
  if (header.Failed()) {
    Report(run, section, unit_start, "the standard opcode lengths run past the end of the unit header");
    return false;
  }
  h.standardOpcodeLengths.assign(lengths.begin(), lengths.end());
  if (run.messages.TraceOn()) TraceHeader5(run, lxx, h, address_size, selector_size);
  if (h.lineRange == 0) {
    Report(run, section, unit_start, "line_range is 0");
    return false;
  }
  h.tableStart = header.Position();
  return true;
}

// The program of a unit whose tables are read, then with "-f" the
// registration of the files no marker named.
void RunUnitProgram(const LineRun& run, OutputFile* lxx, const ImageRange& section, const LineUnitHeader& h) {
  RunLineProgram(run, lxx, section, h);
  for (const FileEntry& entry : run.lines.files)
    if (entry.emitted == 0) RegisterIncludeFile(run, entry);
}

}  // namespace

size_t DecodeLineUnit5(const LineRun& run, OutputFile* lxx, const ImageRange& section, LineUnitHeader& h,
                       DataCursor& cursor) {
  if (!ReadHeader5(run, lxx, section, h, cursor)) return h.unitEnd;
  // The header's forms, read as the walk reads them (at the image's address
  // size), in this unit's version.
  FormContext forms = run.forms;
  forms.version = h.version;
  DataCursor tables = run.elf.Cursor(h.tableStart, h.programStart);
  const FileUse use = ScanFileUse(run, h);
  if (!ReadTables5(run, lxx, section, forms, tables, use.file0 || !use.rows)) return h.unitEnd;
  RunUnitProgram(run, lxx, section, h);
  return h.unitEnd;
}

SplitFile SplitFileEntry(DataCursor& cursor) {
  SplitFile file;
  file.name = std::string(cursor.CString());
  file.directory = cursor.ULEB128();
  file.time = cursor.ULEB128();
  file.length = cursor.ULEB128();
  if (!file.name.empty()) {
    size_t separator = file.name.rfind('/');
    if (separator == std::string::npos) separator = file.name.rfind('\\');
    if (separator != std::string::npos) {
      file.path = file.name.substr(0, separator);
      file.name.erase(0, separator + 1);
    }
  }
  return file;
}

void GetDebugLineAll(const LineRun& run, OutputFile* lxx_file) {
  ImageRange section;
  if (!run.elf.SectionRange(run.elf.directory.LineIndex, section)) return;
  DecodeLineSection(run, lxx_file, section);
}

void DecodeLineSection(const LineRun& run, OutputFile* lxx_file, const ImageRange& section) {
  LineState& lines = run.lines;
  lines.includes.clear();
  lines.includeIndex.clear();
  int unit = 0;
  for (size_t position = section.begin; position < section.end; ++unit) {
    ClearLineRows(lines);
    run.messages.TracePrintf(lxx_file,
                             "/<<<<<<<<<<<<<<<<<<<< .debug_line Section [% 3d] >>>>>>>>>>>>>>>>>>>>\n", unit);
    position = DecodeLineUnit(run, lxx_file, section, position);
  }
  if (run.options.AllIncludes) {
    for (const FileEntry& entry : lines.includes)
      if (entry.emitted == 0) WriteIncludeSequence(run, lxx_file, entry);
  }
}

size_t DecodeLineUnit(const LineRun& run, OutputFile* lxx, const ImageRange& section, size_t unit_start) {
  LineUnitHeader h;
  h.unitStart = unit_start;
  DataCursor cursor = run.elf.Cursor(unit_start, section.end);
  size_t next = section.end;
  if (!ReadUnitLength(run, section, h, cursor, next)) return next;
  h.version = cursor.U16();
  if (h.version == 5 && cursor.Ok()) return DecodeLineUnit5(run, lxx, section, h, cursor);
  if (!ReadHeader(run, lxx, section, h, cursor) || !ReadTables(run, lxx, section, h)) return h.unitEnd;
  RunUnitProgram(run, lxx, section, h);
  return h.unitEnd;
}

void RunLineProgram(const LineRun& run, OutputFile* lxx, const ImageRange& section, const LineUnitHeader& h) {
  const bool trace = run.messages.TraceOn();
  LineRowSink sink(run, lxx, h.version);
  sink.Open();
  LineRegisters registers;
  DataCursor cursor = run.elf.Cursor(h.programStart, h.unitEnd);
  while (!cursor.AtEnd()) {
    const LineInstruction op = DecodeLineInstruction(cursor, h);
    ExecuteLineInstruction(op, h, registers, sink);
    if (!op.complete) {
      run.messages.PutMessage(FormatText(
          "%s offset 0x%08zX: the line-number operation there runs past the end of the unit; the rest of the "
          "unit is skipped\n",
          kSection, op.position - section.begin));
      break;
    }
    if (trace) TraceLineInstruction(run.messages, lxx, op, registers);
  }
  sink.Close();
}

}  // namespace vetrasc
