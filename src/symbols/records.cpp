// The record block the debugger host reads from the SYM and MEB files: one
// line per field, in a fixed order, each field written only when it means
// something for the record's kind.
#include "symbols/records.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/text.h"
#include "dwarf/walk_run.h"
#include "symbols/symbol_table.h"

namespace vetrasc {

namespace {

const char* IdentityWord(uint32_t ident) {
  switch (ident) {
    case LABEL: return "LABEL";
    case VARIABLE: return "VARIABLE";
    case MEMBER: return "MEMBER";
    case PROGRAM: return "PROGRAM";
    case S_PROGRAM: return "S_PROGRAM";
    case LOCAL_S: return "LOCAL_S";
    case LOCAL_R: return "LOCAL_R";
    case LOCAL_F: return "LOCAL_F";
    case UNIT: return "UNIT";
    case NON: return "NON";
    default: return "";
  }
}

std::string KindWords(uint32_t kind) {
  std::string words;
  if (kind & ARRAY) words += "ARRAY ";
  if (kind & POINTER) words += "POINTER ";
  if (kind & STRUCT) words += "STRUCT ";
  if (kind & BIT) words += "BIT ";
  if (words.empty()) words = "SIMPLE ";
  return words;
}

// A text field up to its terminator, never past the field.
template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The dimensions are kept in declaration order and written innermost first.
void ReverseDimensions(SymbolRecord& record) {
  const int count = std::clamp(record.dim_count, 0, 6);
  if (count >= 2) std::reverse(record.ele, record.ele + count);
}

}  // namespace

int WriteRecord(WalkRun& run, OutputFile* file, SymbolRecord& record, int index) {
  if (!record.HasName()) return 0;
  Messages& out = run.messages;
  const char* ident_word = IdentityWord(record.ident);
  PrepareRecordForOutput(run, record);
  const std::string kind_words = KindWords(record.kind);

  uint32_t start = record.fstart != 0 ? record.fstart : record.floc_start[0];
  uint32_t end = record.fend;
  if (end == 0)
    for (int i = kLocationSlots; i-- > 0;)
      if (record.floc_end[i] != 0) {
        end = record.floc_end[i];
        break;
      }

  out.RecordPrintf(file, ": index[%d]\n", index);
  out.RecordPrintf(file, "+ nest[%d]\n", record.nest);
  if (record.struct_name[0] != '\0') out.RecordPrintf(file, "+ struct[%s]\n", Text(record.struct_name).c_str());
  out.RecordPrintf(file, "+ name[%s]\n", Text(record.name).c_str());
  out.RecordPrintf(file, "+ location[0x%X]\n", record.location);
  if (record.typen[0] != '\0')
    out.RecordPrintf(file, "+ typen[%s]\n", Text(record.typen).c_str());
  else
    out.RecordPrintf(file, "+ typen[void]\n");
  out.RecordPrintf(file, "+ ident[%s]\n", ident_word);
  out.RecordPrintf(file, "+ kind[%s]\n", kind_words.c_str());
  if (record.kind & STRUCT) {
    out.RecordPrintf(file, "+ mebtop[%d]\n", record.mebtop);
    out.RecordPrintf(file, "+ mebend[%d]\n", record.mebend);
  }
  if (record.kind & ARRAY) {
    ReverseDimensions(record);
    out.RecordPrintf(file, "+ ele[%d %d %d %d %d %d %d]\n", record.dim_count, record.ele[0], record.ele[1],
                     record.ele[2], record.ele[3], record.ele[4], record.ele[5]);
  }
  out.RecordPrintf(file, "+ fstart[0x%X]\n", start);
  out.RecordPrintf(file, "+ fend[0x%X]\n", end);
  if (record.kind & BIT) {
    out.RecordPrintf(file, "+ bit_off[0x%X]\n", static_cast<uint32_t>(record.bit_off));
    out.RecordPrintf(file, "+ bit_size[0x%X]\n", static_cast<uint32_t>(record.bit_size));
  } else {
    out.RecordPrintf(file, "+ one_byte[%d]\n", record.one_byte);
    out.RecordPrintf(file, "+ total_byte[%d]\n", record.total_byte);
  }
  if (record.kind & STRUCT) out.RecordPrintf(file, "+ struct_len[%d]\n", record.struct_len);
  if (record.regn[0] != '\0') {
    out.RecordPrintf(file, "+ regn[%s]\n", Text(record.regn).c_str());
    out.RecordPrintf(file, "+ regcode[0x%X]\n", static_cast<uint32_t>(record.regcode));
    out.RecordPrintf(file, "+ regop1[%d]\n", record.regop1);
    out.RecordPrintf(file, "+ regop2[%d]\n", record.regop2);
    for (int i = 0; i < kLocationSlots && (record.floc_start[i] != 0 || record.floc_end[i] != 0); ++i)
      out.RecordPrintf(file, "+ floc[%d 0x%X 0x%X 0x%X %d %d]\n", i, record.floc_start[i], record.floc_end[i],
                       static_cast<uint32_t>(record.floc_code[i]), record.floc_op1[i], record.floc_op2[i]);
  }
  out.RecordPrintf(file, "=\n");
  return 1;
}

void GetDebugMemberAll(WalkRun& run, OutputFile* meb_file) {
  SymbolState& symbols = run.symbols;
  if (!symbols.memberTablePresent) return;
  const int count = std::min<int>(symbols.MemberCount, static_cast<int>(symbols.members.size()));
  for (int i = 0; i < count; ++i) {
    SymbolRecord& record = symbols.members[i];
    if (record.kind & STRUCT) record.mebtop = i + 1;  // its own members follow it
    if (!record.HasName()) CopyText(record.name, sizeof record.name, FormatText("?%d", i).c_str());
    WriteRecord(run, meb_file, record, i);
  }
}

}  // namespace vetrasc
