#include "driver/run.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <new>
#include <system_error>

#include "base/japanese_texts.h"
#include "base/output_files.h"
#include "base/text.h"
#include "dwarf/unit_workers.h"
#include "dwarf/units.h"
#include "elf/srec.h"
#include "elf/symtab.h"
#include "lines/line_file.h"
#include "lines/line_program.h"
#include "symbols/records.h"

namespace vetrasc {

namespace {

constexpr char kBanner[] = "IAR-ICC ELF/Dwarf Symbol Converter Tool Ver4.00D\n";

// The name with its extension (from the dot on) replaced by ".`extension`".
std::string WithExtension(const std::string& base, const char* extension) {
  size_t dot = FindExtension(base);
  std::string name = base.substr(0, dot);
  name += '.';
  name += extension;
  return name;
}

uint32_t KindOfExtension(const char* extension) {
  if (MatchToken(extension, "x")) return kInputX;
  if (MatchToken(extension, "elf")) return kInputElf;
  if (MatchToken(extension, "abs")) return kInputAbs;
  if (MatchToken(extension, "out")) return kInputOut;
  return 0;
}

// A 32-bit ELF file addresses at most 4 GiB; reading stops there, so a
// device or endless stream given as the input cannot exhaust the memory.
constexpr size_t kInputLimit = 0xFFFFFFFFu;

std::FILE* OpenInput(const std::string& name) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) file = std::fopen(name.c_str(), "rb");  // one more try
  return file;
}

// Reads the whole file; false (and no bytes) when it is larger than a 32-bit
// image can be or cannot be held in memory.
bool ReadWholeFile(std::FILE* file, InputBytes& bytes) {
  bytes.clear();
  try {
    // A regular file is read in one piece into memory of its size; what
    // follows picks up anything beyond that (or a stream of unknown size).
    if (std::fseek(file, 0, SEEK_END) == 0) {
      const long size = std::ftell(file);
      std::rewind(file);
      if (size > 0 && static_cast<unsigned long>(size) <= kInputLimit) {
        bytes.resize(static_cast<size_t>(size));
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
      }
    }
    uint8_t block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
      if (got > kInputLimit - bytes.size()) {
        bytes.clear();
        return false;
      }
      bytes.insert(bytes.end(), block, block + got);
    }
  } catch (const std::bad_alloc&) {
    bytes.clear();
    bytes.shrink_to_fit();
    return false;
  }
  return true;
}

// True when `output` names the input file itself: the same file by identity
// (a link, another spelling of the folder, or on Windows a name differing
// only in case all lead there), or the same path once made absolute.
bool SameFile(const std::string& input, const std::string& output) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::equivalent(input, output, error) && !error) return true;
  fs::path a = fs::absolute(input, error).lexically_normal();
  if (error) return false;
  fs::path b = fs::absolute(output, error).lexically_normal();
  if (error) return false;
#if defined(_WIN32)
  std::wstring x = a.native(), y = b.native();
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (towlower(x[i]) != towlower(y[i])) return false;
  return true;
#else
  return a == b;
#endif
}

// The output name of this run that would overwrite the input, or none.
const std::string* OutputOverInput(const OutputFileSet& names) {
  for (const std::string* output : {&names.LxxName, &names.LinName, &names.SymName, &names.MebName, &names.MotName})
    if (!output->empty() && SameFile(names.InputName, *output)) return output;
  return nullptr;
}

}  // namespace

Conversion::Conversion(ConversionOptions& options_in, Messages& messages_in)
    : WalkRun(options_in, messages_in), options(options_in) {}

LineRun Conversion::Lines() {
  return LineRun{FormContextOf(*this), elf, messages, options, lines, LineCount, command.CommandEcho, failedOutputs};
}

bool Conversion::OutputFailed(const std::string& name) const {
  for (const std::string& failed : failedOutputs)
    if (failed == name) return true;
  return false;
}

namespace {

bool CreateOutputFile(Conversion& run, OutputFile& file, const std::string& name) {
  return CreateOutputFile(run.messages, run.failedOutputs, file, name);
}

bool CloseOutputFile(Conversion& run, OutputFile& file) {
  return CloseOutputFile(run.messages, run.failedOutputs, file);
}

}  // namespace

size_t FindExtension(const std::string& name) {
  for (size_t i = name.size(); i-- > 0;) {
    char c = name[i];
    if (c == '.') return i;
    if (c == '\\' || c == '/') return name.size();
  }
  return name.size();
}

bool LoadInput(Conversion& run) {
  OutputFileSet& names = run.names;
  names.InputName = run.command.InputName;
  names.OutputBase = run.command.OutputBase;
  if (names.OutputBase.empty()) names.OutputBase = names.InputName;
  if (FindExtension(names.InputName) == names.InputName.size()) names.InputName += ".x";

  names.LxxName = WithExtension(names.OutputBase, "LXX");
  names.LinName = WithExtension(names.OutputBase, "LIN");
  names.SymName = WithExtension(names.OutputBase, "SYM");
  names.MebName = WithExtension(names.OutputBase, "MEB");
  names.MotName.clear();
  if (run.options.SRecords) names.MotName = WithExtension(names.OutputBase, "mot");

  std::FILE* file = OpenInput(names.InputName);
  if (file == nullptr) return false;
  size_t dot = FindExtension(names.InputName);
  run.InputKind = KindOfExtension(names.InputName.c_str() + std::min(dot + 1, names.InputName.size()));
  run.input.clear();
#ifndef VETRASC_HEAP_ONLY
  // Seen in place where the system allows (the sanitizer builds read it
  // into the heap, where reads past its end are caught).
  run.inputView = platform::ViewFile(file, kInputLimit);
  if (run.inputView != nullptr) {
    std::fclose(file);
    run.elf.data = run.inputView->Data();
    run.elf.size = run.inputView->Size();
    return true;
  }
#endif
  InputBytes bytes;
  bool read = ReadWholeFile(file, bytes);
  std::fclose(file);
  if (!read || bytes.empty()) return false;
  run.input = std::move(bytes);
  run.elf.data = run.input.data();
  run.elf.size = run.input.size();
  return true;
}

void OpenMemberMapping(Conversion& run) {
  // The member table is memory of this process, taken as it fills up.
  run.symbols.memberTablePresent = true;
}

void CloseMemberMapping(Conversion& run) {
  // Nothing reads the member table after the conversion steps.
  run.symbols.memberTablePresent = false;
}

void WriteSymbolFileHeader(Conversion& run, OutputFile& file) {
  file.Write(kHeaderLine1);
  file.Write(kHeaderLine2);
  file.Write(run.command.CommandEcho);
  file.Write("/MemberAdd\n");
}

void ConvertImage(Conversion& run) {
  Messages& messages = run.messages;
  run.symbols.MemberCount = 0;
  run.symbols.listFirst.clear();
  run.symbols.listLast.clear();
  run.symbols.structVariables.clear();
  run.labels.Clear();

  OutputFile lxx, sym, mot;
  if (!CreateOutputFile(run, lxx, run.names.LxxName)) return;
  WriteLineFileHeader(lxx, run.options, run.command.CommandEcho);
  if (!CreateOutputFile(run, sym, run.names.SymName)) {
    CloseOutputFile(run, lxx);
    return;
  }
  WriteSymbolFileHeader(run, sym);
  bool have_mot = !run.names.MotName.empty() && CreateOutputFile(run, mot, run.names.MotName);

  messages.PutMessage("GetSection()\n");
  GetSection(run.elf, messages, &sym);
  if (!run.options.NoLocals) {
    messages.PutMessage("GetDebugLocAll()\n");
    GetDebugLocAll(run, &sym);
  }
  messages.PutMessage("GetDebugSymTabAll()\n");
  GetDebugSymTabAll(run.elf, messages, run.labels, &sym);
  messages.PutMessage("GetDebugInfoAll()\n");
  std::unique_ptr<LinesBeside> beside;
  if (LinesBeside::Possible(run, UnitWorkersOf(run).workers))
    beside = std::make_unique<LinesBeside>(run, lxx);
  GetDebugInfoAll(run, &sym);
  if (beside != nullptr) beside->WalkDone();
  // The member table is complete: its file's text is made while the line
  // programs are read.
  MemberFileText member_text(run);
  messages.PutMessage("GetDebugLineAll()\n");
  if (beside != nullptr)
    beside->GiveLineMessages();
  else
    GetDebugLineAll(run.Lines(), &lxx);

  if (run.symbols.memberTablePresent) {
    OutputFile meb;
    if (CreateOutputFile(run, meb, run.names.MebName)) {
      WriteSymbolFileHeader(run, meb);
      messages.PutMessage("GetDebugMemberAll()\n");
      member_text.Write(&meb);
      CloseOutputFile(run, meb);
    }
  }
  if (have_mot) {
    WriteSRecords(run.elf, messages, mot, run.names.MotName);
    CloseOutputFile(run, mot);
  }
  CloseOutputFile(run, sym);
  if (beside != nullptr) {
    beside->GiveCloseMessages();
    run.linesBeside = std::move(beside);
  } else {
    CloseOutputFile(run, lxx);
  }
}

namespace {

// The tables of the program's own run, left to the system at exit (held
// here, so that a leak checker finds them still reachable).
Conversion* volatile runLeftAtExit = nullptr;

// Leaves the run to the system when the environment says so, whichever way
// RunConverter returns. The sanitizer builds free it, where a leak checker
// looks at what is left.
struct RunOwner {
  std::unique_ptr<Conversion> run;
  bool leaveAtExit;
  ~RunOwner() {
#ifndef VETRASC_HEAP_ONLY
    if (leaveAtExit) runLeftAtExit = run.release();
#endif
  }
};

}  // namespace

int RunConverter(int argc, const char* const* argv, const RunEnvironment& environment) {
  ConversionOptions options;
  Messages messages(options, environment.console);
  const RunOwner owner{std::make_unique<Conversion>(options, messages), environment.leaveRunAtExit};
  Conversion& run = *owner.run;

  ParseOptions(messages, options, run.command, argc, argv);
  if (options.UseMailbox) options.UseMailbox = messages.OpenHostMailbox(environment.mailbox);

  run.command.CommandEcho += "\n";
  messages.PutMessage(run.command.CommandEcho);
  messages.PutMessage(kBanner);

  if (run.command.InputName.empty()) {
    messages.PutMessage(texts::kUsage);
    return kStatusNoInput;
  }
  if (!LoadInput(run)) {
    messages.PutMessage(run.names.InputName + texts::kInputMissingSuffix);
    return kStatusNoInput;
  }
  // Writing the outputs would destroy the input: refused before any file
  // is created.
  if (const std::string* output = OutputOverInput(run.names)) {
    messages.PutMessage("cannot create file " + *output + " (it is the input file)\n");
    return kStatusOutputFault;
  }
  static const char kElfMagic[] = "\x7F" "ELF";
  if (run.elf.size < 4 || std::memcmp(run.elf.data, kElfMagic, 4) != 0) {
    messages.PutMessage(texts::kNotElf);
    return kStatusNotElf;
  }

  run.typeCache.verify = environment.verifyTypeWalks;
  run.unitWorkers = environment.unitWorkers;
  OpenMemberMapping(run);
  ConvertImage(run);
  if (run.linesBeside != nullptr) run.linesBeside->Join();
  CloseMemberMapping(run);
  if (environment.typeWalks != nullptr) *environment.typeWalks = run.typeCache.statistics;
  if (run.inputView != nullptr && run.inputView->Changed()) {
    // Part of the input read as zeros: nothing made from it is kept.
    messages.PutMessage(run.names.InputName + " was cut short while it was converted; no file is written\n");
    for (const std::string* name : {&run.names.LxxName, &run.names.SymName, &run.names.LinName, &run.names.MebName,
                                    &run.names.MotName})
      if (!name->empty()) DeleteOutputFile(*name);
    if (options.UseMailbox) messages.CloseHostMailbox();
    return kStatusNoInput;
  }

  // A line file made from an incomplete intermediate file would lack rows.
  if (run.linesBeside != nullptr)
    run.linesBeside->GiveLineFileMessages();
  else if (run.OutputFailed(run.names.LxxName))
    DeleteOutputFile(run.names.LinName);
  else
    FinishLineFile(run.Lines(), run.names.LinName, run.names.LxxName);
  // Kept while the trace is on ("-d", or from the unit "-?hex" names on).
  if (!messages.TraceOn()) DeleteOutputFile(run.names.LxxName);

  messages.PutMessage(FormatText("complete symbols=%u lines=%u\n", run.SymbolCount, run.LineCount));
  if (options.UseMailbox) messages.CloseHostMailbox();
  if (run.SymbolCount == 0) DeleteOutputFile(run.names.SymName);
  if (run.LineCount == 0) DeleteOutputFile(run.names.LinName);

  if (run.OutputFailed()) return kStatusOutputFault;
  if (run.SymbolCount == 0) return kStatusNoSymbols;
  if (run.LineCount == 0) return kStatusNoLines;
  return kStatusComplete;
}

}  // namespace vetrasc
