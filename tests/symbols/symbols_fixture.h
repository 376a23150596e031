// A conversion set up for the symbol tests: options, a captured console,
// and an image held in memory whose processor and byte order the test
// chooses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/run.h"
#include "symbols/symbol_record.h"

namespace vetrasc::testing {

struct SymbolsFixture {
  ConversionOptions options;
  std::string console;
  Messages messages{options, [this](std::string_view text) { console += text; }};
  Conversion run{options, messages};

  explicit SymbolsFixture(uint32_t processor = kProcessorSuperH, bool big_endian = false) {
    run.elf.header.e_machine = processor;
    run.elf.ImageByteOrder = big_endian ? 2 : 1;
    run.elf.directory.AddressSize = 4;
  }

  // Makes `bytes` the image.
  void SetImage(std::vector<uint8_t> bytes) {
    run.input.assign(bytes.begin(), bytes.end());
    run.elf.data = run.input.data();
    run.elf.size = run.input.size();
  }
  // An image whose bytes from `loc_at` on are the ".debug_loc" section.
  void SetLocationSection(std::vector<uint8_t> section, size_t loc_at = 0x20) {
    std::vector<uint8_t> image(loc_at, 0xEE);
    image.insert(image.end(), section.begin(), section.end());
    SetImage(std::move(image));
    run.locations.present = true;
    run.locations.range = ImageRange{loc_at, loc_at + section.size()};
  }
};

// Little helpers to write bytes in either order.
struct Bytes {
  bool big = false;
  std::vector<uint8_t> data;
  Bytes& U8(uint32_t v) {
    data.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& U16(uint32_t v) {
    return big ? U8(v >> 8).U8(v) : U8(v).U8(v >> 8);
  }
  Bytes& U32(uint32_t v) {
    return big ? U16(v >> 16).U16(v) : U16(v).U16(v >> 16);
  }
  Bytes& Raw(std::initializer_list<uint8_t> bytes) {
    data.insert(data.end(), bytes);
    return *this;
  }
  size_t size() const { return data.size(); }
};

}  // namespace vetrasc::testing
