// The record block the debugger host reads from the SYM and MEB files: one
// line per field, in a fixed order, each field written only when it means
// something for the record's kind.
#include "symbols/records.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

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

// The kind's words: ARRAY, POINTER, STRUCT and BIT in that order, or SIMPLE.
const char* KindWords(uint32_t kind) {
  static const char* const kWords[16] = {
      "SIMPLE ",
      "ARRAY ",
      "POINTER ",
      "ARRAY POINTER ",
      "STRUCT ",
      "ARRAY STRUCT ",
      "POINTER STRUCT ",
      "ARRAY POINTER STRUCT ",
      "BIT ",
      "ARRAY BIT ",
      "POINTER BIT ",
      "ARRAY POINTER BIT ",
      "STRUCT BIT ",
      "ARRAY STRUCT BIT ",
      "POINTER STRUCT BIT ",
      "ARRAY POINTER STRUCT BIT ",
  };
  return kWords[kind & (ARRAY | POINTER | STRUCT | BIT)];
}

// The lines of one record, built directly (they are written for every
// symbol and member). Each line is what "%d", "0x%X" and "%s" give. Without
// the trace they are built with the file's line ends (every "\n" as
// "\r\n", as OutputFile::Write makes them) and handed over whole; with it,
// line by line through RecordPrintf. The buffers are reused from record to
// record.
class RecordLines {
 public:
  explicit RecordLines(bool file_line_ends)
      : crlf_(file_line_ends), lines_(Buffers().text), ends_(Buffers().ends) {
    lines_.clear();
    ends_.clear();
  }
  RecordLines& Text(const char* text) {
    lines_.append(text);
    return *this;
  }
  // A text field up to its terminator, never past the field.
  template <size_t N>
  RecordLines& Field(const char (&field)[N]) {
    const size_t length = strnlen(field, N);
    if (!crlf_ || std::memchr(field, '\n', length) == nullptr) {
      lines_.append(field, length);
      return *this;
    }
    for (size_t i = 0; i < length; ++i) {
      if (field[i] == '\n') lines_.push_back('\r');
      lines_.push_back(field[i]);
    }
    return *this;
  }
  RecordLines& Decimal(int32_t number) {
    char digits[12];
    char* at = digits + sizeof digits;
    // The magnitude as unsigned, so that the most negative number works.
    uint32_t magnitude = number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
    do {
      *--at = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0) *--at = '-';
    lines_.append(at, static_cast<size_t>(digits + sizeof digits - at));
    return *this;
  }
  RecordLines& Hex(uint32_t number) {
    static const char kDigits[] = "0123456789ABCDEF";
    char digits[10];
    char* at = digits + sizeof digits;
    do {
      *--at = kDigits[number & 15];
      number >>= 4;
    } while (number != 0);
    *--at = 'x';
    *--at = '0';
    lines_.append(at, static_cast<size_t>(digits + sizeof digits - at));
    return *this;
  }
  // Ends a line (its end is kept only for the line-by-line trace).
  void End() {
    if (crlf_) {
      lines_.append("]\r\n");
      return;
    }
    lines_.append("]\n");
    ends_.push_back(lines_.size());
  }
  void EndBare() {
    if (crlf_) {
      lines_.append("\r\n");
      return;
    }
    lines_.append("\n");
    ends_.push_back(lines_.size());
  }
  // The lines with the file's line ends, after `text`.
  void AppendTo(std::string& text) const { text.append(lines_); }
  // Writes the lines as RecordPrintf would, one by one.
  void WriteTo(Messages& out, OutputFile* file) {
    if (crlf_) {
      if (file != nullptr) file->WriteRaw(lines_);
      return;
    }
    size_t begin = 0;
    for (size_t end : ends_) {
      out.RecordPrintf(file, "%s", lines_.substr(begin, end - begin).c_str());
      begin = end;
    }
  }

 private:
  struct LineBuffers {
    std::string text;
    std::vector<size_t> ends;
  };
  static LineBuffers& Buffers() {
    thread_local LineBuffers buffers;
    return buffers;
  }

  bool crlf_;
  std::string& lines_;
  std::vector<size_t>& ends_;
};

// The dimensions are kept in declaration order and written innermost first.
void ReverseDimensions(SymbolRecord& record) {
  const int count = std::clamp(record.dim_count, 0, kMaxDimensions);
  if (count >= 2) std::reverse(record.ele, record.ele + count);
}

// The lines of a named record.
void BuildRecordLines(WalkRun& run, SymbolRecord& record, int index, RecordLines& lines) {
  const char* ident_word = IdentityWord(record.ident);
  PrepareRecordForOutput(run, record);
  const char* const kind_words = KindWords(record.kind);

  uint32_t start = record.fstart != 0 ? record.fstart : record.floc[0].start;
  uint32_t end = record.fend;
  if (end == 0)
    for (int i = kLocationSlots; i-- > 0;)
      if (record.floc[i].end != 0) {
        end = record.floc[i].end;
        break;
      }

  lines.Text(": index[").Decimal(index).End();
  lines.Text("+ nest[").Decimal(record.nest).End();
  if (record.struct_name[0] != '\0') lines.Text("+ struct[").Field(record.struct_name).End();
  lines.Text("+ name[").Field(record.name).End();
  lines.Text("+ location[").Hex(record.location).End();
  if (record.typen[0] != '\0')
    lines.Text("+ typen[").Field(record.typen).End();
  else
    lines.Text("+ typen[void").End();
  lines.Text("+ ident[").Text(ident_word).End();
  lines.Text("+ kind[").Text(kind_words).End();
  if (record.kind & STRUCT) {
    lines.Text("+ mebtop[").Decimal(record.mebtop).End();
    lines.Text("+ mebend[").Decimal(record.mebend).End();
  }
  if (record.kind & ARRAY) {
    ReverseDimensions(record);
    lines.Text("+ ele[").Decimal(record.dim_count);
    for (int i = 0; i < kMaxDimensions; ++i) lines.Text(" ").Decimal(record.ele[i]);
    lines.End();
  }
  lines.Text("+ fstart[").Hex(start).End();
  lines.Text("+ fend[").Hex(end).End();
  if (record.kind & BIT) {
    lines.Text("+ bit_off[").Hex(static_cast<uint32_t>(record.bit_off)).End();
    lines.Text("+ bit_size[").Hex(static_cast<uint32_t>(record.bit_size)).End();
  } else {
    lines.Text("+ one_byte[").Decimal(record.one_byte).End();
    lines.Text("+ total_byte[").Decimal(record.total_byte).End();
  }
  if (record.kind & STRUCT) lines.Text("+ struct_len[").Decimal(record.struct_len).End();
  if (record.regn[0] != '\0') {
    lines.Text("+ regn[").Field(record.regn).End();
    lines.Text("+ regcode[").Hex(static_cast<uint32_t>(record.regcode)).End();
    lines.Text("+ regop1[").Decimal(record.regop1).End();
    lines.Text("+ regop2[").Decimal(record.regop2).End();
    for (int i = 0; i < kLocationSlots && (record.floc[i].start != 0 || record.floc[i].end != 0); ++i) {
      const LocationSlot& slot = record.floc[i];
      lines.Text("+ floc[").Decimal(i).Text(" ").Hex(slot.start).Text(" ").Hex(slot.end);
      lines.Text(" ").Hex(static_cast<uint32_t>(slot.code)).Text(" ").Decimal(slot.op1);
      lines.Text(" ").Decimal(slot.op2).End();
    }
  }
  lines.Text("=").EndBare();
}

}  // namespace

int WriteRecord(WalkRun& run, OutputFile* file, SymbolRecord& record, int index) {
  if (!record.HasName()) return 0;
  // With the trace ("-d") each line is also a message.
  RecordLines lines(!run.Tracing());
  BuildRecordLines(run, record, index, lines);
  lines.WriteTo(run.messages, file);
  return 1;
}

void AppendRecordText(WalkRun& run, SymbolRecord& record, int index, std::string& text) {
  if (!record.HasName()) return;
  RecordLines lines(true);
  BuildRecordLines(run, record, index, lines);
  lines.AppendTo(text);
}

namespace {

// A member as the member file writes it: its own members follow it, and an
// unnamed one is named by its position.
void MemberForOutput(const MemberTable& members, int index, MemberRecord& member, SymbolRecord& scratch) {
  members.Unpack(static_cast<size_t>(index), member);
  if (member.kind & STRUCT) member.mebtop = index + 1;
  if (!member.HasName()) CopyText(member.name, sizeof member.name, FormatText("?%d", index).c_str());
  member.CopyTo(scratch);
}

// Members formatted together, and the most threads formatting them.
constexpr int kMembersPerPart = 8192;
constexpr unsigned kMaxMemberThreads = 4;

// The text of members [first, end).
void FormatMembers(WalkRun& run, int first, int end, std::string& text) {
  SymbolRecord scratch;
  scratch.Clear();
  MemberRecord member;
  for (int i = first; i < end; ++i) {
    MemberForOutput(run.symbols.members, i, member, scratch);
    AppendRecordText(run, scratch, i, text);
  }
}

}  // namespace

MemberFileText::MemberFileText(WalkRun& run) : run_(run) {
  const SymbolState& symbols = run.symbols;
  if (!symbols.memberTablePresent) return;
  count_ = std::min<int>(symbols.MemberCount, static_cast<int>(symbols.members.size()));
  const unsigned threads = std::min(platform::UsableProcessors(), kMaxMemberThreads);
  // With the trace each line is also a message, in order: written in place.
  if (run.Tracing() || run.options.Trace || run.options.TraceUnit || threads < 2 || count_ < 2 * kMembersPerPart)
    return;
  parts_.resize(static_cast<size_t>((count_ + kMembersPerPart - 1) / kMembersPerPart));
  made_.assign(parts_.size(), 0);
  for (unsigned t = 0; t < threads; ++t)
    threads_.emplace_back([this, t, threads] {
      for (size_t part = t; part < parts_.size(); part += threads) {
        const int begin = static_cast<int>(part) * kMembersPerPart;
        try {
          FormatMembers(run_, begin, std::min(count_, begin + kMembersPerPart), parts_[part]);
          made_[part] = 1;
        } catch (const std::bad_alloc&) {
          std::string().swap(parts_[part]);  // Write makes this part itself
        }
      }
    });
}

MemberFileText::~MemberFileText() { Join(); }

void MemberFileText::Join() {
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void MemberFileText::Write(OutputFile* meb_file) {
  if (!run_.symbols.memberTablePresent) return;
  if (parts_.empty()) {
    // Each member is written from a full record whose location arrays stay
    // zero: a member has no location list, and the writer changes those
    // arrays only where they hold one. Only the head is copied in.
    SymbolRecord scratch;
    scratch.Clear();
    MemberRecord member;
    for (int i = 0; i < count_; ++i) {
      MemberForOutput(run_.symbols.members, i, member, scratch);
      WriteRecord(run_, meb_file, scratch, i);
    }
    return;
  }
  Join();
  for (size_t part = 0; part < parts_.size(); ++part) {
    if (made_[part] == 0) {
      const int begin = static_cast<int>(part) * kMembersPerPart;
      FormatMembers(run_, begin, std::min(count_, begin + kMembersPerPart), parts_[part]);
    }
    if (meb_file != nullptr) meb_file->WriteRaw(parts_[part]);
    std::string().swap(parts_[part]);
  }
}

void GetDebugMemberAll(WalkRun& run, OutputFile* meb_file) { MemberFileText(run).Write(meb_file); }

}  // namespace vetrasc
