// What the per-parser fuzz targets share: switch bytes taken from the front
// of the input, and an in-memory image that holds the rest as sections of
// their own, with the walk context the DWARF parsers read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "dwarf/walk_run.h"
#include "elf/elf_image.h"

namespace vetrasc::fuzz {

// The input read from the front: single switch bytes and sized pieces, then
// the rest. A piece cut off by the end of the input is as long as it goes.
class FuzzBytes {
 public:
  FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return used_ < size_ ? data_[used_++] : 0; }
  // A piece whose length is the next two bytes (little-endian).
  std::string_view Piece() {
    size_t length = Byte();
    length |= size_t{Byte()} << 8;
    return Take(length);
  }
  std::string_view Rest() { return Take(size_ - used_); }

 private:
  std::string_view Take(size_t length) {
    if (length > size_ - used_) length = size_ - used_;
    std::string_view piece(reinterpret_cast<const char*>(data_ + used_), length);
    used_ += length;
    return piece;
  }
  const uint8_t* data_;
  size_t size_;
  size_t used_ = 0;
};

// An image made of sections only: each added piece is copied after the ones
// before it (the first after a few padding bytes, as section offset 0 means
// absent), and Finish puts them into one block of exactly the image size, so
// a read past the last section is caught by the address sanitizer.
class SectionImage {
 public:
  SectionImage() {
    bytes_.assign(kPadding, 0xEE);
    elf_.sections.emplace_back();
    elf_.sectionNames.emplace_back();
  }
  // Adds `contents` as section `name`; returns its section number.
  uint16_t Add(const char* name, std::string_view contents, uint32_t flags = 0) {
    SectionHeader header;
    header.sh_type = 1;  // SHT_PROGBITS
    header.sh_flags = flags;
    header.sh_offset = static_cast<uint32_t>(bytes_.size());
    header.sh_size = static_cast<uint32_t>(contents.size());
    bytes_.insert(bytes_.end(), contents.begin(), contents.end());
    elf_.sections.push_back(header);
    elf_.sectionNames.emplace_back(name);
    return static_cast<uint16_t>(elf_.sections.size() - 1);
  }
  // Adds the sections `names` from the input: each but the last as a sized
  // piece, the last as the rest. Returns their section numbers in order.
  std::vector<uint16_t> AddFrom(FuzzBytes& input, std::initializer_list<const char*> names) {
    std::vector<uint16_t> numbers;
    for (const char* name : names)
      numbers.push_back(Add(name, numbers.size() + 1 < names.size() ? input.Piece() : input.Rest()));
    return numbers;
  }
  ImageRange Range(uint16_t section) const {
    ImageRange range;
    elf_.SectionRange(section, range);
    return range;
  }
  // Moves the image into `elf` (byte order from `big_endian`).
  void Finish(ElfImage& elf, bool big_endian) {
    block_.reset(new uint8_t[bytes_.size()]);
    std::copy(bytes_.begin(), bytes_.end(), block_.get());
    elf_.data = block_.get();
    elf_.size = bytes_.size();
    elf_.ImageByteOrder = big_endian ? 2 : 1;
    elf_.HeaderLoaded = true;
    elf = elf_;
  }

 private:
  static constexpr size_t kPadding = 16;
  std::vector<uint8_t> bytes_;
  std::unique_ptr<uint8_t[]> block_;
  ElfImage elf_;
};

// The processors whose register names the location texts know, by a
// switch byte.
inline uint32_t ProcessorOf(uint8_t selector) {
  static const uint32_t kProcessors[] = {kProcessorArm, kProcessorSuperH, kProcessorRx,
                                         kProcessorH8S, kProcessorH8300,  kProcessorH8300H};
  return kProcessors[selector % (sizeof kProcessors / sizeof kProcessors[0])];
}

// The address sizes a unit may give, by two switch bits (8 is read as its
// low 32 bits, 1 and 2 by the small-target rules).
inline uint32_t AddressSizeOf(uint8_t bits) {
  static const uint32_t kSizes[] = {4, 2, 8, 1};
  return kSizes[bits & 3];
}

// The walk context of the fuzz inputs: switches, silent messages, the run.
// Making a run costs far more than a parser reading one input (its symbol
// tables are made whole), so one is made per process and Fresh gives it
// back with every part a parser reads or fills as a new run has it, the
// trace switch set and `image` as its image.
struct WalkContext {
  static WalkContext& Fresh(SectionImage& image, bool big_endian, bool trace) {
    static WalkContext* context = new WalkContext;
    context->Reset();
    context->options.Trace = trace;
    image.Finish(context->run.elf, big_endian);
    return *context;
  }
  WalkOptions options;
  Messages messages;
  WalkRun run;

 private:
  WalkContext() : messages(options, [](std::string_view) {}), run(options, messages) {}
  void Reset() {
    options = WalkOptions{};
    run.InputKind = 0;
    run.elf = ElfImage{};
    run.locations = LocationState{};
    run.abbrevs.Clear();
    run.abbrevs.noSection = false;
    run.abbrevs.sectionEnd = 0;
    run.units.info.bases = UnitBases{};
    run.units.info.version = 0;
    run.units.typeUnits = TypeUnits{};
    run.reported.clear();
  }
};

// The common input of the walk's parser targets: `switch_count` switch
// bytes (bit 0 of the first: big-endian, bit 1: trace), then the sections
// `names` (see SectionImage::AddFrom), in the fresh walk context.
struct WalkInput {
  WalkInput(const uint8_t* data, size_t size, int switch_count, std::initializer_list<const char*> names)
      : input(data, size),
        switches{switch_count > 0 ? input.Byte() : uint8_t{0}, switch_count > 1 ? input.Byte() : uint8_t{0}},
        sections(image.AddFrom(input, names)),
        context(WalkContext::Fresh(image, (switches[0] & 1) != 0, (switches[0] & 2) != 0)),
        run(context.run) {}
  FuzzBytes input;
  uint8_t switches[2];
  SectionImage image;
  std::vector<uint16_t> sections;
  WalkContext& context;
  WalkRun& run;
};

}  // namespace vetrasc::fuzz
