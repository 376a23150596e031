// Helpers for the tests of the DWARF walk: a ".debug_info" writer whose
// entries refer to each other by label, an ELF image around the DWARF
// sections, and a run of the whole converter on it with its SYM and MEB
// records parsed back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dwarf/attributes.h"
#include "dwarf/forms.h"
#include "support/dwarf_builder.h"
#include "support/elf_builder.h"
#include "support/test_support.h"

namespace vetrasc::testing {

constexpr uint16_t kMachineArm = 40;   // processor code 80
constexpr uint16_t kMachineRx = 173;
constexpr uint16_t kMachineSh = 42;    // with e_flags 0
constexpr uint16_t kMachineH8s = 48;

// ".debug_info" units. Entries are labelled; references are written as
// placeholders and filled in by Bytes().
class InfoWriter {
 public:
  explicit InfoWriter(bool big_endian = false) : out_(big_endian) {}

  InfoWriter& BeginUnit(uint16_t version = 2, uint32_t abbrev_offset = 0, uint8_t address_size = 4) {
    unit_start_ = out_.size();
    out_.U32(0).U16(version).U32(abbrev_offset).U8(address_size);
    return *this;
  }
  // A DWARF 5 unit header: `unit_type` 1 (compile) or 2 (type; then the
  // signature and the unit offset of the entry labelled `type_label`).
  InfoWriter& BeginUnit5(uint8_t unit_type = 1, uint32_t abbrev_offset = 0, uint64_t signature = 0,
                         const std::string& type_label = "") {
    unit_start_ = out_.size();
    out_.U32(0).U16(5).U8(unit_type).U8(4).U32(abbrev_offset);
    if (unit_type == 2) {
      out_.Field(signature, 8);
      RefUnit(type_label);
    }
    return *this;
  }
  // A unit of ".debug_types" (version 4) whose type entry is `type_label`.
  InfoWriter& BeginTypeUnit4(uint64_t signature, const std::string& type_label, uint32_t abbrev_offset = 0) {
    unit_start_ = out_.size();
    out_.U32(0).U16(4).U32(abbrev_offset).U8(4).Field(signature, 8);
    RefUnit(type_label);
    return *this;
  }
  InfoWriter& EndUnit() {
    out_.PatchU32(unit_start_, static_cast<uint32_t>(out_.size() - unit_start_ - 4));
    return *this;
  }
  // An entry's abbreviation code, with an optional label for references.
  InfoWriter& Entry(uint32_t code, const std::string& label = "") {
    if (!label.empty()) labels_[label] = {out_.size(), unit_start_};
    out_.ULEB(code);
    return *this;
  }
  InfoWriter& Null() {
    out_.U8(0);
    return *this;
  }
  // A reference to `label`: its section offset, or its offset in its own
  // unit, in 4 or 2 bytes.
  InfoWriter& RefAddr(const std::string& label) { return Ref(label, false, 4); }
  InfoWriter& RefUnit(const std::string& label) { return Ref(label, true, 4); }
  InfoWriter& Ref2(const std::string& label) { return Ref(label, true, 2); }
  ByteWriter& w() { return out_; }

  size_t Offset(const std::string& label) const { return labels_.at(label).offset; }
  size_t UnitOffset(const std::string& label) const {
    return labels_.at(label).offset - labels_.at(label).unit;
  }
  size_t UnitStart(const std::string& label) const { return labels_.at(label).unit; }
  size_t size() const { return out_.size(); }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> bytes = out_.bytes();
    for (const Fixup& f : fixups_) {
      const Label& target = labels_.at(f.label);
      uint32_t value = static_cast<uint32_t>(f.unit_relative ? target.offset - target.unit : target.offset);
      for (size_t i = 0; i < f.size; ++i) {
        size_t shift = 8 * (out_.big_endian() ? f.size - 1 - i : i);
        bytes[f.at + i] = static_cast<uint8_t>(value >> shift);
      }
    }
    return bytes;
  }

 private:
  struct Label {
    size_t offset;
    size_t unit;
  };
  struct Fixup {
    size_t at;
    std::string label;
    bool unit_relative;
    size_t size;
  };
  InfoWriter& Ref(const std::string& label, bool unit_relative, size_t size) {
    fixups_.push_back({out_.size(), label, unit_relative, size});
    out_.Field(0, size);
    return *this;
  }

  ByteWriter out_;
  size_t unit_start_ = 0;
  std::map<std::string, Label> labels_;
  std::vector<Fixup> fixups_;
};

// An ELF image holding the DWARF sections of a test.
struct DwarfImage {
  uint16_t machine = kMachineArm;
  uint32_t flags = 0;
  bool big_endian = false;
  std::vector<AbbrevDecl> abbrevs;
  ImplicitConsts implicitConsts;
  std::vector<uint8_t> info;
  std::vector<uint8_t> loc;  // ".debug_loc" when not empty
  // Further sections (".debug_str_offsets", ".debug_types", ...), after
  // the others; `extraFlags` gives their sh_flags (0 when not given).
  std::vector<std::pair<std::string, std::vector<uint8_t>>> extra;
  std::vector<uint32_t> extraFlags;
  std::vector<ElfSymbolSpec> symbols;

  std::vector<uint8_t> Build() const {
    ElfBuilder elf(big_endian, machine, flags);
    elf.AddSection(".text", std::vector<uint8_t>(16, 0), kShtProgbits, kShfAlloc | kShfExecInstr, 0x1000);
    elf.AddSection(".debug_abbrev", BuildAbbrevTable(abbrevs, implicitConsts));
    elf.AddSection(".debug_info", info);
    if (!loc.empty()) elf.AddSection(".debug_loc", loc);
    for (size_t i = 0; i < extra.size(); ++i)
      elf.AddSection(extra[i].first, extra[i].second, kShtProgbits, i < extraFlags.size() ? extraFlags[i] : 0);
    for (const ElfSymbolSpec& s : symbols) elf.AddSymbol(s);
    return elf.Build();
  }
};

// One record block of a SYM or MEB file: its fields by name ("name",
// "typen", "kind", ...), each the text between the brackets.
struct Record {
  std::map<std::string, std::string> fields;
  std::vector<std::string> floc;
  std::string operator[](const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() ? std::string("<none>") : it->second;
  }
  bool Has(const std::string& key) const { return fields.count(key) != 0; }
};

inline std::vector<Record> ParseRecords(const std::string& text) {
  std::vector<Record> records;
  Record current;
  bool open = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = end + 1;
    if (line.rfind(": index[", 0) == 0) {
      current = Record();
      current.fields["index"] = line.substr(8, line.size() - 9);
      open = true;
    } else if (open && line == "=") {
      records.push_back(current);
      open = false;
    } else if (open && line.rfind("+ ", 0) == 0) {
      size_t bracket = line.find('[');
      std::string key = line.substr(2, bracket - 2);
      std::string value = line.substr(bracket + 1, line.size() - bracket - 2);
      if (key == "floc") current.floc.push_back(value);
      else current.fields[key] = value;
    }
  }
  return records;
}

// The outcome of one run of the converter.
struct Converted {
  int status = 0;
  std::string console;
  std::string sym;  // the SYM file ("" when it was not kept)
  std::string meb;
  std::string lin;
  std::string mot;  // with "-a"
  std::vector<Record> records;
  std::vector<Record> members;

  // The records named `name` (in file order).
  std::vector<Record> Named(const std::string& name) const {
    std::vector<Record> found;
    for (const Record& r : records)
      if (r["name"] == name) found.push_back(r);
    return found;
  }
  // The single record named `name`; fails the test when there is not one.
  Record One(const std::string& name) const {
    std::vector<Record> found = Named(name);
    EXPECT_EQ(found.size(), 1u) << "records named " << name << "\n" << sym;
    return found.empty() ? Record() : found[0];
  }
  size_t Count(const std::string& needle) const {
    size_t n = 0;
    for (size_t p = console.find(needle); p != std::string::npos; p = console.find(needle, p + 1)) ++n;
    return n;
  }
};

// Runs the converter on `image` with the given switches, in `environment`
// (its console and mailbox names are the tests' own).
inline Converted Convert(const std::vector<uint8_t>& image, const std::vector<std::string>& switches,
                         RunEnvironment environment) {
  TempDir dir;
  const std::string input = dir.File("in.elf");
  WriteBytes(input, image);
  std::vector<std::string> args{input};
  args.insert(args.end(), switches.begin(), switches.end());
  args.push_back("-o");
  args.push_back(dir.File("out"));
  environment.mailbox = NoHostMailboxNames();
  RunResult result = RunInProcess(args, std::move(environment));
  Converted c;
  c.status = result.status;
  c.console = result.console;
  if (FileExists(dir.File("out.SYM"))) c.sym = ReadFile(dir.File("out.SYM"));
  if (FileExists(dir.File("out.MEB"))) c.meb = ReadFile(dir.File("out.MEB"));
  if (FileExists(dir.File("out.LIN"))) c.lin = ReadFile(dir.File("out.LIN"));
  if (FileExists(dir.File("out.mot"))) c.mot = ReadFile(dir.File("out.mot"));
  c.records = ParseRecords(c.sym);
  c.members = ParseRecords(c.meb);
  return c;
}

inline Converted Convert(const std::vector<uint8_t>& image, const std::vector<std::string>& switches = {}) {
  return Convert(image, switches, RunEnvironment{});
}

inline Converted Convert(const DwarfImage& image, const std::vector<std::string>& switches = {}) {
  return Convert(image.Build(), switches);
}

// `text` without the lines that start with one of `prefixes`.
inline std::string WithoutLines(const std::string& text, std::initializer_list<const char*> prefixes) {
  std::string kept;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(pos, end - pos);
    bool dropped = false;
    for (const char* prefix : prefixes) dropped = dropped || line.rfind(prefix, 0) == 0;
    if (!dropped) kept += line;
    pos = end;
  }
  return kept;
}

// An output text without the lines that name the input or the DWARF
// version (the command echo and "/Dwarf-Version[...]"), for comparing the
// outputs of two images.
inline std::string Comparable(const std::string& text) { return WithoutLines(text, {"/usage: ", "/Dwarf-Version["}); }

// The trace lines (those that start with "/") of a SYM text that contain
// `needle`, in order.
inline std::vector<std::string> TraceLines(const std::string& sym, const std::string& needle) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < sym.size()) {
    size_t end = sym.find('\n', pos);
    if (end == std::string::npos) end = sym.size();
    std::string line = sym.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(needle) != std::string::npos) lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

// ---------------------------------------------------------------------------
// Declarations and entries shared by the walk tests.

// Abbreviation codes of the declarations most tests use.
enum Code : uint32_t {
  kCu = 1,
  kBase,
  kGlobal,     // name, type (section offset), external, location
  kFunction,   // decl_file, sibling, name, external, frame_base, low_pc, high_pc
  kLocal,      // name, type (section offset), location
  kStruct,     // sibling, name, byte_size
  kMember,     // name, type (unit offset), data_member_location
  kPointer,    // type (unit offset)
  kArray,      // type (unit offset)
  kSubrange,   // upper_bound
  kTypedef,    // name, type (unit offset)
  kParam,      // name, type (section offset), location
  kTypeFirst,  // variable: type (section offset), name, external, location
  kLabel,      // external, name, low_pc
  kLabelLate,  // name, external, low_pc
  kBitMember,  // name, type (unit offset), byte_size, bit_size, bit_offset, data_member_location
  kListLocal,  // name, type (section offset), location (list)
  kStatic,     // name, type (section offset), external, location (function or file static)
  kVendor,     // tag 0x4101: type (unit offset)
  kCount,      // subrange: count
  kCuData4,    // compile unit: name, low_pc, high_pc (data4)
  kGlobalRef2, // variable: name, type (ref2), external, location
  kListFunction, // decl_file, sibling, name, external, frame_base (list), low_pc, high_pc
  kVoidPointer,  // pointer_type: byte_size only (a pointer to void as GCC writes it)
  kBarePointer,  // pointer_type without attributes (as clang writes a pointer to void)
};

inline std::vector<AbbrevDecl> Abbrevs() {
  const uint32_t ref_addr = DW_FORM_ref_addr, ref4 = DW_FORM_ref4, str = DW_FORM_string;
  return {
      {kCu, DW_TAG_compile_unit, true, {{DW_AT_name, str}, {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_addr}}},
      {kBase, DW_TAG_base_type, false, {{DW_AT_name, str}, {DW_AT_byte_size, DW_FORM_data1}, {DW_AT_encoding, DW_FORM_data1}}},
      {kGlobal, DW_TAG_variable, false,
       {{DW_AT_name, str}, {DW_AT_type, ref_addr}, {DW_AT_external, DW_FORM_flag}, {DW_AT_location, DW_FORM_block1}}},
      {kFunction, DW_TAG_subprogram, true,
       {{DW_AT_decl_file, DW_FORM_data1}, {DW_AT_sibling, ref4}, {DW_AT_name, str}, {DW_AT_external, DW_FORM_flag},
        {DW_AT_frame_base, DW_FORM_block1}, {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_addr}}},
      {kLocal, DW_TAG_variable, false, {{DW_AT_name, str}, {DW_AT_type, ref_addr}, {DW_AT_location, DW_FORM_block1}}},
      {kStruct, DW_TAG_structure_type, true, {{DW_AT_sibling, ref4}, {DW_AT_name, str}, {DW_AT_byte_size, DW_FORM_data1}}},
      {kMember, DW_TAG_member, false,
       {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_data_member_location, DW_FORM_block1}}},
      {kPointer, DW_TAG_pointer_type, false, {{DW_AT_type, ref4}}},
      {kArray, DW_TAG_array_type, true, {{DW_AT_type, ref4}}},
      {kSubrange, DW_TAG_subrange_type, false, {{DW_AT_upper_bound, DW_FORM_data1}}},
      {kTypedef, DW_TAG_typedef, false, {{DW_AT_name, str}, {DW_AT_type, ref4}}},
      {kParam, DW_TAG_formal_parameter, false, {{DW_AT_name, str}, {DW_AT_type, ref_addr}, {DW_AT_location, DW_FORM_block1}}},
      {kTypeFirst, DW_TAG_variable, false,
       {{DW_AT_type, ref_addr}, {DW_AT_name, str}, {DW_AT_external, DW_FORM_flag}, {DW_AT_location, DW_FORM_block1}}},
      {kLabel, DW_TAG_label, false, {{DW_AT_external, DW_FORM_flag}, {DW_AT_name, str}, {DW_AT_low_pc, DW_FORM_addr}}},
      {kLabelLate, DW_TAG_label, false, {{DW_AT_name, str}, {DW_AT_external, DW_FORM_flag}, {DW_AT_low_pc, DW_FORM_addr}}},
      {kBitMember, DW_TAG_member, false,
       {{DW_AT_name, str}, {DW_AT_type, ref4}, {DW_AT_byte_size, DW_FORM_data1}, {DW_AT_bit_size, DW_FORM_data1},
        {DW_AT_bit_offset, DW_FORM_data1}, {DW_AT_data_member_location, DW_FORM_block1}}},
      {kListLocal, DW_TAG_variable, false, {{DW_AT_name, str}, {DW_AT_type, ref_addr}, {DW_AT_location, DW_FORM_data4}}},
      {kStatic, DW_TAG_variable, false,
       {{DW_AT_name, str}, {DW_AT_type, ref_addr}, {DW_AT_external, DW_FORM_flag}, {DW_AT_location, DW_FORM_block1}}},
      {kVendor, 0x4101, true, {{DW_AT_type, ref4}}},
      {kCount, DW_TAG_subrange_type, false, {{DW_AT_count, DW_FORM_data1}}},
      {kCuData4, DW_TAG_compile_unit, true, {{DW_AT_name, str}, {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_data4}}},
      {kGlobalRef2, DW_TAG_variable, false,
       {{DW_AT_name, str}, {DW_AT_type, DW_FORM_ref2}, {DW_AT_external, DW_FORM_flag}, {DW_AT_location, DW_FORM_block1}}},
      {kListFunction, DW_TAG_subprogram, true,
       {{DW_AT_decl_file, DW_FORM_data1}, {DW_AT_sibling, ref4}, {DW_AT_name, str}, {DW_AT_external, DW_FORM_flag},
        {DW_AT_frame_base, DW_FORM_data4}, {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_addr}}},
      {kVoidPointer, DW_TAG_pointer_type, false, {{DW_AT_byte_size, DW_FORM_data1}}},
      {kBarePointer, DW_TAG_pointer_type, false, {}},
  };
}

// Entry writers for the declarations above.
inline void Cu(InfoWriter& w, const std::string& name, uint32_t low = 0x1000, uint32_t high = 0x1100) {
  w.Entry(kCu).w().String(name).U32(low).U32(high);
}
inline void Base(InfoWriter& w, const std::string& label, const std::string& name, uint8_t size) {
  w.Entry(kBase, label).w().String(name).U8(size).U8(5);
}
// A block of DW_OP_addr `address`.
inline void AddrBlock(InfoWriter& w, uint32_t address) { w.w().U8(5).U8(0x03).U32(address); }
// A global labelled with its own name.
inline void Global(InfoWriter& w, const std::string& name, const std::string& type, uint32_t address) {
  w.Entry(kGlobal, name).w().String(name);
  w.RefAddr(type);
  w.w().U8(1);
  AddrBlock(w, address);
}
// The head of a structure entry labelled `label`: its sibling (the entry
// labelled `sibling`), name and size; its members and null entry follow.
inline void StructHead(InfoWriter& w, const std::string& label, const std::string& sibling, uint8_t size) {
  w.Entry(kStruct, label);
  w.RefUnit(sibling);
  w.w().String(label).U8(size);
}
inline void Member(InfoWriter& w, const std::string& name, const std::string& type, uint8_t offset) {
  w.Entry(kMember).w().String(name);
  w.RefUnit(type);
  w.w().U8(2).U8(0x23).U8(offset);  // DW_OP_plus_uconst
}
// A function with a DW_OP_reg `frame_register` frame base; its children
// follow (the caller writes them and the null entry).
inline void Function(InfoWriter& w, const std::string& label, const std::string& sibling, const std::string& name,
              bool external, uint32_t low, uint32_t high, uint8_t frame_register = 0x5E) {
  w.Entry(kFunction, label).w().U8(1);
  w.RefUnit(sibling);
  w.w().String(name).U8(external ? 1 : 0).U8(1).U8(frame_register).U32(low).U32(high);
}

// The committed fixture images, relative to the fixture folder (the cached
// images of real/cache/ aside, which are links to elsewhere), in order.
inline std::vector<std::string> CommittedImages() {
  std::vector<std::string> images;
  // The fixture folder, without its trailing separator.
  const std::filesystem::path root = std::filesystem::path(FixturePath("")).parent_path();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = entry.path().lexically_relative(root).generic_string();
    if (entry.is_regular_file() && entry.path().extension() == ".elf" && relative.rfind("real/cache/", 0) != 0)
      images.push_back(relative);
  }
  std::sort(images.begin(), images.end());
  return images;
}

inline DwarfImage Image(const InfoWriter& w, uint16_t machine = testing::kMachineArm) {
  DwarfImage image;
  image.machine = machine;
  image.abbrevs = Abbrevs();
  image.info = w.Bytes();
  return image;
}

}  // namespace vetrasc::testing
