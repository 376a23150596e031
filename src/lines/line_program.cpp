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

enum : uint8_t {
  DW_LNS_copy = 1, DW_LNS_advance_pc, DW_LNS_advance_line, DW_LNS_set_file, DW_LNS_set_column,
  DW_LNS_negate_stmt, DW_LNS_set_basic_block, DW_LNS_const_add_pc, DW_LNS_fixed_advance_pc,
};
enum : uint8_t { DW_LNE_end_sequence = 1, DW_LNE_set_address = 2 };

// The standard opcodes whose operands the decoder knows (1 to 9); the
// lengths of higher ones come from the header.
constexpr uint8_t kFirstUnknownStandard = 10;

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

// DW_LNCT content codes of the entry formats.
enum : uint32_t { DW_LNCT_path = 1, DW_LNCT_directory_index = 2, DW_LNCT_timestamp = 3, DW_LNCT_size = 4 };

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
// one pass over the opcodes without effects, stopping where RunLineProgram
// would stop on an operation cut off by the end of the unit.
struct FileUse {
  bool rows = false;
  bool file0 = false;
};

FileUse ScanFileUse(const LineRun& run, const LineUnitHeader& h) {
  FileUse use;
  DataCursor c = run.elf.Cursor(h.programStart, h.unitEnd);
  while (!c.AtEnd() && c.Ok() && !(use.rows && use.file0)) {
    const uint8_t opcode = c.U8();
    if (opcode != 0 && opcode >= h.opcodeBase) {
      use.rows = true;
      continue;
    }
    switch (opcode) {
      case 0: {
        const uint32_t length = c.ULEB128();
        if (c.Ok()) c.Skip(length);
        break;
      }
      case DW_LNS_copy:
        use.rows = true;
        break;
      case DW_LNS_advance_line:
        c.SLEB128();
        break;
      case DW_LNS_set_file:
        if (c.ULEB128() == 0 && c.Ok()) use.file0 = true;
        break;
      case DW_LNS_advance_pc:
      case DW_LNS_set_column:
        c.ULEB128();
        break;
      case DW_LNS_negate_stmt:
      case DW_LNS_set_basic_block:
      case DW_LNS_const_add_pc:
        break;
      case DW_LNS_fixed_advance_pc:
        c.U16();
        break;
      default:
        for (uint8_t i = 0; i < h.standardOpcodeLengths[opcode - 1] && c.Ok(); ++i) c.ULEB128();
        break;
    }
  }
  return use;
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
  LineState& lines = run.lines;
  Messages& m = run.messages;
  const bool trace = m.TraceOn();
  lines.directories.clear();
  lines.files.clear();
  const size_t table_start = c.Position();
  auto cut = [&]() {
    Report(run, section, c.Failed() ? c.ErrorOffset() : table_start,
           "a directory or file entry runs past the end of the unit header");
    return false;
  };

  std::vector<EntryFormat> directory_format;
  if (!ReadEntryFormat(run, lxx, c, "directory_entry_format", directory_format)) return cut();
  const uint32_t directory_count = c.ULEB128();
  if (c.Failed()) return cut();
  std::vector<std::string> directories;
  for (uint32_t i = 0; i < directory_count; ++i) {
    Entry5 entry;
    // An entry that reads nothing (an empty format, or only forms without
    // data) would repeat for ever: the table is taken as damaged.
    const size_t before = c.Position();
    if (!ReadEntry5(forms, c, directory_format, entry) || c.Position() == before) return cut();
    directories.push_back(entry.path);
    if (i == 0) {
      m.TracePrintf(lxx, "/directories {%s}\n", entry.path.c_str());
      continue;
    }
    uint32_t index = AddDirectory(lines, entry.path);
    if (trace)
      m.TracePrintf(lxx, "/----- DirName[%s] Index[%d] -----\n", lines.directories.back().c_str(),
                    static_cast<int>(index));
  }

  std::vector<EntryFormat> file_format;
  if (!ReadEntryFormat(run, lxx, c, "file_name_entry_format", file_format)) return cut();
  const uint32_t file_count = c.ULEB128();
  if (c.Failed()) return cut();
  std::vector<Entry5> files;
  for (uint32_t i = 0; i < file_count && files.size() <= LineState::kMaxFiles; ++i) {
    Entry5 entry;
    const size_t before = c.Position();
    if (!ReadEntry5(forms, c, file_format, entry) || c.Position() == before) return cut();
    files.push_back(std::move(entry));
  }
  // File 0 last, unless file 1 is the same file.
  std::vector<const Entry5*> order;
  for (size_t i = 1; i < files.size(); ++i) order.push_back(&files[i]);
  const bool repeated = files.size() >= 2 && files[1].path == files[0].path &&
                        files[1].directory == files[0].directory;
  if (!files.empty() && !repeated) {
    if (keep_file0)
      order.push_back(&files[0]);
    else
      m.TracePrintf(lxx, "/----- FileName[%s] Index[0] left out: no row of the program lies in it -----\n",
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
    const bool indexed = source->directory >= 1 && source->directory < directories.size();
    if (indexed) {
      entry.directoryIndex = source->directory;
      entry.directory = lines.directories[source->directory - 1];
    }
    AddFile(run, lxx, std::move(entry), indexed ? std::string() : path);
  }
  if (lines.files.empty()) lines.files.emplace_back();
  return true;
}

}  // namespace

size_t DecodeLineUnit5(const LineRun& run, OutputFile* lxx, const ImageRange& section, LineUnitHeader& h,
                       DataCursor& cursor) {
  const size_t unit_start = h.unitStart;
  const uint8_t address_size = cursor.U8();
  const uint8_t selector_size = cursor.U8();
  h.headerLength = cursor.U32();
  if (cursor.Failed()) {
    Report(run, section, unit_start, "the unit header is cut off by the end of the unit");
    return h.unitEnd;
  }
  if (h.headerLength > cursor.Remaining()) {
    Report(run, section, unit_start, "header_length points past the end of the unit");
    return h.unitEnd;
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
    return h.unitEnd;
  }
  const size_t length_count = h.opcodeBase > 0 ? h.opcodeBase - 1u : 0u;
  std::string_view lengths = header.Bytes(length_count);
  if (header.Failed()) {
    Report(run, section, unit_start, "the standard opcode lengths run past the end of the unit header");
    return h.unitEnd;
  }
  h.standardOpcodeLengths.assign(lengths.begin(), lengths.end());
  if (run.messages.TraceOn()) {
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
  if (h.lineRange == 0) {
    Report(run, section, unit_start, "line_range is 0");
    return h.unitEnd;
  }
  h.tableStart = header.Position();
  // The header's forms, read as the walk reads them (at the image's address
  // size), in this unit's version.
  FormContext forms = run.forms;
  forms.version = h.version;
  const FileUse use = ScanFileUse(run, h);
  if (!ReadTables5(run, lxx, section, forms, header, use.file0 || !use.rows)) return h.unitEnd;

  RunLineProgram(run, lxx, section, h);
  for (const FileEntry& entry : run.lines.files)
    if (entry.emitted == 0) RegisterIncludeFile(run, entry);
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
  h.unitLength = cursor.U32();
  if (cursor.Failed()) {
    Report(run, section, unit_start, "the unit header is cut off by the end of the section");
    return section.end;
  }
  if (h.unitLength == 0xFFFFFFFFu) {
    Report(run, section, unit_start, "a 64-bit DWARF unit is not read");
    uint64_t length = cursor.U64();
    if (cursor.Failed() || length > cursor.Remaining()) return section.end;
    return cursor.Position() + static_cast<size_t>(length);
  }
  if (h.unitLength > cursor.Remaining()) {
    Report(run, section, unit_start, "unit_length points past the end of the section");
    return section.end;
  }
  h.unitEnd = cursor.Position() + h.unitLength;
  cursor.Limit(h.unitEnd);
  h.version = cursor.U16();
  if (h.version == 5 && cursor.Ok()) return DecodeLineUnit5(run, lxx, section, h, cursor);
  h.headerLength = cursor.U32();
  if (cursor.Failed()) {
    Report(run, section, unit_start, "the unit header is cut off by the end of the unit");
    return h.unitEnd;
  }
  if (h.version >= 5) {
    Report(run, section, unit_start, FormatText("a version %u line table is not read", h.version).c_str());
    return h.unitEnd;
  }
  if (h.headerLength > cursor.Remaining()) {
    Report(run, section, unit_start, "header_length points past the end of the unit");
    return h.unitEnd;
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
    return h.unitEnd;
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
    return h.unitEnd;
  }
  // Opcodes from 10 up to opcode_base - 1 are skipped with their operands,
  // so their lengths must be known.
  if (h.standardOpcodeLengths.size() < length_count && h.opcodeBase > kFirstUnknownStandard) {
    Report(run, section, unit_start, "the standard opcode lengths run past the end of the unit header");
    return h.unitEnd;
  }
  // The directory and file tables follow the opcode_base - 1 standard
  // opcode lengths, in every version.
  h.tableStart = lengths_start + length_count;
  if (!ReadTables(run, lxx, section, h)) return h.unitEnd;

  RunLineProgram(run, lxx, section, h);
  for (const FileEntry& entry : run.lines.files)
    if (entry.emitted == 0) RegisterIncludeFile(run, entry);
  return h.unitEnd;
}

void RunLineProgram(const LineRun& run, OutputFile* lxx, const ImageRange& section, const LineUnitHeader& h) {
  LineState& lines = run.lines;
  const bool trace = run.messages.TraceOn();
  if (lxx != nullptr) lxx->Write(kSequenceStart);
  lines.unitMarked = false;
  WriteSourceMarker(run, lxx, 1);

  uint32_t address = 0;
  uint32_t line = 1;  // a signed register, kept in two's complement
  bool markers_suppressed = false;
  std::string trace_text;
  std::string* text = trace ? &trace_text : nullptr;

  // Opcode 8 and the special opcodes: the 16-bit arithmetic of the decoder.
  auto special = [&](int adjusted, bool row) {
    int16_t adjusted16 = static_cast<int16_t>(adjusted);
    int16_t line_delta = static_cast<int16_t>(h.lineBase + adjusted16 % h.lineRange);
    int16_t address_delta = static_cast<int16_t>((adjusted16 / h.lineRange) * h.minInstLength);
    if (!row) line_delta = 0;
    line += static_cast<uint32_t>(static_cast<int32_t>(line_delta));
    address += static_cast<uint32_t>(static_cast<int32_t>(address_delta));
    Append(text, "dl(%d) line(%d) da(0x%X) adr(0x%X) ", line_delta, static_cast<int32_t>(line),
           static_cast<uint32_t>(static_cast<int32_t>(address_delta)), address);
    if (row && line_delta >= 0) RecordSpecialRow(lines, line, address);
  };

  DataCursor cursor = run.elf.Cursor(h.programStart, h.unitEnd);
  while (!cursor.AtEnd()) {
    size_t operation = cursor.Position();
    uint8_t opcode = cursor.U8();
    if (trace) trace_text = LineOpcodeName(opcode);
    if (opcode != 0 && opcode >= h.opcodeBase) {
      // Every opcode from opcode_base up is special, also below 10.
      special(opcode - h.opcodeBase, true);
      if (trace) run.messages.TracePrintf(lxx, "/ %s\n", trace_text.c_str());
      continue;
    }
    switch (opcode) {
      case 0: {
        uint32_t length = cursor.ULEB128();
        if (cursor.Failed()) break;
        if (length > cursor.Remaining()) {
          cursor.Fail(cursor.Position());
          break;
        }
        Append(text, "length(0x%X) ", length);
        if (length == 0) break;
        uint8_t sub_opcode = cursor.U8();
        std::string_view operands = cursor.Bytes(length - 1);
        if (trace) {
          trace_text += ExtendedOpcodeName(sub_opcode);
          for (unsigned char b : operands) Append(text, "sub(0x%X) ", b);
        }
        if (sub_opcode == DW_LNE_end_sequence) {
          RecordEndRow(lines, address);
          line = 1;
          FlushLineRows(run, lxx);
        } else if (sub_opcode == DW_LNE_set_address && !operands.empty() && operands.size() <= 8) {
          // The operand is as wide as the operation says.
          DataCursor operand(reinterpret_cast<const uint8_t*>(operands.data()), operands.size(), 0,
                             operands.size(), cursor.BigEndian());
          address = static_cast<uint32_t>(operand.Unsigned(operands.size()));
        }
        break;
      }
      case DW_LNS_copy:
        RecordCopyRow(lines, line, address);
        Append(text, "Lines(%d) Address(0x%X) ", static_cast<int32_t>(line), address);
        break;
      case DW_LNS_advance_pc: {
        uint32_t n = cursor.ULEB128();
        if (cursor.Failed()) break;
        address += n * h.minInstLength;
        Append(text, "pc(0x%x) adr(0x%X) ", n, address);
        break;
      }
      case DW_LNS_advance_line: {
        int32_t n = cursor.SLEB128();
        if (cursor.Failed()) break;
        line += static_cast<uint32_t>(n);
        Append(text, "op(%d) line(%d) ", n, static_cast<int32_t>(line));
        break;
      }
      case DW_LNS_set_file: {
        if (HasPendingRows(lines)) {
          FlushLineRows(run, lxx);
          markers_suppressed = true;
        }
        uint32_t file = cursor.ULEB128();
        if (cursor.Failed()) break;
        // File 0 of a version 5 table is the primary file, which the unit's
        // opening marker names already (DWARF 4 has no set_file for it).
        if (!markers_suppressed && !(h.version >= 5 && file == 0)) WriteSourceMarker(run, lxx, file);
        Append(text, "op(0x%X) ", file);
        break;
      }
      case DW_LNS_set_column: {
        uint32_t column = cursor.ULEB128();
        Append(text, "op(0x%X) ", column);
        break;
      }
      case DW_LNS_negate_stmt:
      case DW_LNS_set_basic_block:
        break;
      case DW_LNS_const_add_pc:
        special(255 - h.opcodeBase, false);
        break;
      case DW_LNS_fixed_advance_pc: {
        uint32_t n = cursor.U16();
        if (cursor.Failed()) break;
        address += n;
        Append(text, "fix(0x%x) adr(0x%X) ", n, address);
        break;
      }
      default:
        // A standard opcode this decoder has no use for (10 up to
        // opcode_base - 1): step over its LEB128 operands.
        for (uint8_t i = 0; i < h.standardOpcodeLengths[opcode - 1] && cursor.Ok(); ++i) {
          uint32_t operand = cursor.ULEB128();
          Append(text, "op(0x%X) ", operand);
        }
        break;
    }
    if (cursor.Failed()) {
      run.messages.PutMessage(FormatText(
          "%s offset 0x%08zX: the line-number operation there runs past the end of the unit; the rest of the "
          "unit is skipped\n",
          kSection, operation - section.begin));
      break;
    }
    if (trace) run.messages.TracePrintf(lxx, "/ %s\n", trace_text.c_str());
  }
  if (lxx != nullptr) lxx->Write(kSequenceEnd);
}

}  // namespace vetrasc
