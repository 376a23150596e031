// Helpers of the ELF container tests: a conversion over an image held in
// memory with its messages captured, readers of the llvm-readelf and
// S-record texts saved beside the fixtures, and a runner for tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "support/test_support.h"

namespace vetrasc::testing {

// A conversion over `bytes`, with everything said on the console kept.
// The image is held in a block of exactly its size, so a read past its end
// is caught by the sanitizers.
struct ElfRun {
  explicit ElfRun(const std::vector<uint8_t>& bytes, bool trace = false) {
    options.Trace = trace;
    run.input.assign(bytes.begin(), bytes.end());
    run.input.shrink_to_fit();
    run.elf.data = run.input.data();
    run.elf.size = run.input.size();
  }
  void GetSection(OutputFile* sym = nullptr) { vetrasc::GetSection(run.elf, messages, sym); }

  ConversionOptions options;
  std::string console;
  Messages messages{options, [this](std::string_view text) { console.append(text); }};
  Conversion run{options, messages};
};

inline std::string ArmDemoPath(const std::string& name) { return FixturePath("elf/armdemo/" + name); }

// What llvm-readelf says about an image (the parts the tests use).
struct ReadelfSection {
  uint32_t index = 0;
  std::string name;
  std::string type;
  uint32_t addr = 0, offset = 0, size = 0;
  std::string flags;
};
struct ReadelfProgram {
  std::string type;
  uint32_t offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0;
};
struct ReadelfSymbol {
  uint32_t value = 0, size = 0;
  std::string type, bind, name;
};
struct Readelf {
  uint32_t entry = 0, flags = 0, phoff = 0, shoff = 0, shstrndx = 0;
  std::string machine;
  bool big_endian = false;
  std::vector<ReadelfSection> sections;
  std::vector<ReadelfProgram> programs;
  std::vector<ReadelfSymbol> symbols;

  const ReadelfSection* Section(const std::string& name) const {
    for (const ReadelfSection& s : sections)
      if (s.name == name) return &s;
    return nullptr;
  }
};

inline uint32_t Hex(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 16)); }

inline Readelf ParseReadelf(const std::string& text) {
  Readelf r;
  std::istringstream in(text);
  std::string line;
  const std::regex header(R"(^\s+([A-Za-z ]+):\s+(.*)$)");
  const std::regex section(
      R"(^\s*\[\s*(\d+)\] (\S*)\s+(\S+)\s+([0-9a-f]{8}) ([0-9a-f]{6}) ([0-9a-f]{6}) [0-9a-f]{2} ([A-Za-z ]{3}))");
  const std::regex program(
      R"(^\s+([A-Z_]+)\s+0x([0-9a-f]+) 0x([0-9a-f]+) 0x([0-9a-f]+) 0x([0-9a-f]+) 0x([0-9a-f]+) )");
  const std::regex symbol(R"(^\s*\d+: ([0-9a-f]{8})\s+(\d+) (\S+)\s+(\S+)\s+\S+\s+\S+ ?(.*)$)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, section)) {
      ReadelfSection s;
      s.index = static_cast<uint32_t>(std::stoul(m[1]));
      s.name = m[2];
      s.type = m[3];
      s.addr = Hex(m[4]);
      s.offset = Hex(m[5]);
      s.size = Hex(m[6]);
      s.flags = m[7];
      r.sections.push_back(s);
    } else if (std::regex_search(line, m, program)) {
      r.programs.push_back(ReadelfProgram{m[1], Hex(m[2]), Hex(m[3]), Hex(m[4]), Hex(m[5]), Hex(m[6])});
    } else if (std::regex_search(line, m, symbol)) {
      r.symbols.push_back(
          ReadelfSymbol{Hex(m[1]), static_cast<uint32_t>(std::stoul(m[2])), m[3], m[4], m[5]});
    } else if (std::regex_search(line, m, header)) {
      const std::string key = m[1], value = m[2];
      if (key == "Entry point address") r.entry = Hex(value);
      if (key == "Flags") r.flags = Hex(value);
      if (key == "Machine") r.machine = value;
      if (key == "Data") r.big_endian = value.find("big endian") != std::string::npos;
      if (key == "Start of program headers") r.phoff = static_cast<uint32_t>(std::stoul(value));
      if (key == "Start of section headers") r.shoff = static_cast<uint32_t>(std::stoul(value));
      if (key == "Section header string table index") r.shstrndx = static_cast<uint32_t>(std::stoul(value));
    }
  }
  return r;
}

// The lines of a text file, without their "\r\n" or "\n" ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The data bytes of an S-record text by address (S1, S2 and S3 records).
inline std::map<uint32_t, uint8_t> SRecordBytes(const std::vector<std::string>& lines) {
  std::map<uint32_t, uint8_t> bytes;
  for (const std::string& line : lines) {
    if (line.size() < 4 || line[0] != 'S' || line[1] < '1' || line[1] > '3') continue;
    const size_t address_digits = 2 * static_cast<size_t>(line[1] - '0' + 1);
    const size_t count = Hex(line.substr(2, 2));
    uint32_t address = Hex(line.substr(4, address_digits));
    const size_t data_bytes = count - address_digits / 2 - 1;
    for (size_t i = 0; i < data_bytes; ++i) bytes[address++] = static_cast<uint8_t>(Hex(line.substr(4 + address_digits + 2 * i, 2)));
  }
  return bytes;
}

// Whether a tool can be run from the shell.
inline bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace vetrasc::testing
