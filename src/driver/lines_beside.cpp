#include "driver/lines_beside.h"

#include <algorithm>
#include <exception>

#include "base/output_files.h"
#include "driver/run.h"
#include "base/dwarf_codes.h"
#include "dwarf/forms.h"
#include "lines/line_file.h"
#include "lines/line_program.h"

namespace vetrasc {

namespace {

// Whether a value of `form` in a version 5 line header reads nothing the
// walk leaves behind (the bases of a unit, the type units).
bool ReadAlone(uint32_t form) {
  switch (form) {
    case DW_FORM_string:
    case DW_FORM_strp:
    case DW_FORM_line_strp:
    case DW_FORM_udata:
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_data16:
    case DW_FORM_block:
      return true;
    default:
      return false;
  }
}

// Passes over a value of `form` (one that ReadAlone accepts); false when it
// is a string offset outside its section, which would be reported once per
// run, in order with the walk's reports.
bool SkipValue(const FormContext& forms, DataCursor& c, uint32_t form) {
  switch (form) {
    case DW_FORM_string: c.CString(); return true;
    case DW_FORM_strp:
    case DW_FORM_line_strp: {
      const FormSection& strings = form == DW_FORM_strp ? forms.str : forms.lineStr;
      const uint32_t offset = c.U32();
      return strings.present && offset < strings.range.size();
    }
    case DW_FORM_udata: c.ULEB128(); return true;
    case DW_FORM_data1: c.Skip(1); return true;
    case DW_FORM_data2: c.Skip(2); return true;
    case DW_FORM_data4: c.Skip(4); return true;
    case DW_FORM_data8: c.Skip(8); return true;
    case DW_FORM_data16: c.Skip(16); return true;
    case DW_FORM_block: c.Skip(c.ULEB128()); return true;
    default: return false;
  }
}

// Whether the directory and file tables of a version 5 header (`c` just
// past its version) read only values that ReadAlone accepts, each there.
bool TablesReadAlone(const FormContext& forms, DataCursor& c) {
  c.Skip(2);  // address and selector sizes
  c.U32();    // header length
  c.Skip(5);  // instruction length, operations, is_stmt, line base and range
  const uint8_t opcode_base = c.U8();
  if (opcode_base > 0) c.Skip(opcode_base - 1u);
  for (int table = 0; table < 2 && c.Ok(); ++table) {
    const uint8_t format_count = c.U8();
    std::vector<uint32_t> format(format_count);
    for (uint32_t& form : format) {
      c.ULEB128();  // the content
      form = c.ULEB128();
      if (!ReadAlone(form)) return false;
    }
    const uint32_t entries = c.ULEB128();
    // Every value takes at least a byte: the count is passed or the cursor
    // runs out.
    if (format.empty()) continue;
    for (uint32_t entry = 0; entry < entries && c.Ok(); ++entry)
      for (uint32_t form : format)
        if (!SkipValue(forms, c, form)) return false;
  }
  return c.Ok();
}

// The forms of the line headers, from the image alone: what a header may
// read is checked by TablesReadAlone, and nothing is reported through them.
FormContext ImageForms(Conversion& run) {
  FormContext forms = FormContextOf(run);
  forms.typeUnits = nullptr;
  forms.reporter = FormReporter{};
  return forms;
}

}  // namespace

bool LinesBeside::Possible(Conversion& run, unsigned walks) {
  if (walks < 2 || run.options.Trace || run.options.TraceUnit || run.messages.TraceOn()) return false;
  ImageRange section;
  if (!run.elf.SectionRange(run.elf.directory.LineIndex, section)) return false;
  const FormContext forms = ImageForms(run);
  // Every unit header whole in the section, in the 32-bit format; each step
  // passes at least its length field.
  for (size_t pos = section.begin; pos < section.end;) {
    DataCursor cursor = run.elf.Cursor(pos, section.end);
    const uint32_t length = cursor.U32();
    if (!cursor.Ok() || length >= 0xfffffff0u || length > section.end - pos - 4) return false;
    cursor.Limit(pos + 4 + length);
    const uint16_t version = cursor.U16();
    if (!cursor.Ok() || version < 2 || version > 5) return false;
    if (version == 5 && !TablesReadAlone(forms, cursor)) return false;
    pos += size_t{4} + length;
  }
  return true;
}

LinesBeside::LinesBeside(Conversion& run, OutputFile& lxx)
    : run_(run),
      lxx_(lxx),
      messages_(quiet_, [this](std::string_view text) { kept_[step_].emplace_back(text); }),
      forms_(ImageForms(run)) {
  thread_ = std::thread([this] { Run(); });
}

LinesBeside::~LinesBeside() {
  {
    const std::lock_guard lock(mutex_);
    if (walk_ == Walk::kOn) walk_ = Walk::kAbandoned;
  }
  finished_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LinesBeside::WalkDone() {
  {
    const std::lock_guard lock(mutex_);
    walk_ = Walk::kDone;
  }
  finished_.notify_all();
}

void LinesBeside::Run() {
  try {
    const LineRun lines{forms_,    run_.elf,   messages_, run_.options, run_.lines, run_.LineCount,
                        run_.command.CommandEcho, failed_};
    GetDebugLineAll(lines, &lxx_);
    Finish(kLines);
    CloseOutputFile(messages_, failed_, lxx_);
    Finish(kClose);
    // The line file's header gives the DWARF version the walk leaves.
    {
      std::unique_lock lock(mutex_);
      finished_.wait(lock, [&] { return walk_ != Walk::kOn; });
      if (walk_ == Walk::kAbandoned) throw Abandoned{};
    }
    // A line file made from an incomplete intermediate file would lack rows.
    if (std::find(failed_.begin(), failed_.end(), run_.names.LxxName) != failed_.end())
      DeleteOutputFile(run_.names.LinName);
    else
      FinishLineFile(lines, run_.names.LinName, run_.names.LxxName);
  } catch (const Abandoned&) {
    // The run ended without the rest of its steps.
  } catch (...) {
    // Given on the run's thread, at the step it was met in.
    const std::lock_guard lock(mutex_);
    error_ = std::current_exception();
  }
  const std::lock_guard lock(mutex_);
  stepsDone_ = kSteps;
  finished_.notify_all();
}

void LinesBeside::Finish(Step step) {
  const std::lock_guard lock(mutex_);
  stepsDone_ = step + 1;
  if (step + 1 < kSteps) step_ = static_cast<Step>(step + 1);
  finished_.notify_all();
}

void LinesBeside::Give(Step step) {
  {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return stepsDone_ > step; });
    if (error_ != nullptr && step_ == step) std::rethrow_exception(error_);
  }
  for (const std::string& message : kept_[step]) run_.messages.PutMessage(message);
}

void LinesBeside::GiveLineMessages() { Give(kLines); }
void LinesBeside::GiveCloseMessages() { Give(kClose); }
void LinesBeside::GiveLineFileMessages() { Give(kLineFile); }

void LinesBeside::Join() {
  if (!thread_.joinable()) return;
  thread_.join();
  run_.failedOutputs.insert(run_.failedOutputs.end(), failed_.begin(), failed_.end());
}

}  // namespace vetrasc
