// Compressed debug sections: SHF_COMPRESSED sections (an Elf32_Chdr, then a
// zlib or zstd stream) and the older ".zdebug_*" sections ("ZLIB", an
// 8-byte big-endian size, then a zlib stream). Each is expanded once, after
// the sections are named: the expanded bytes are appended to a private copy
// of the image and the section's offset and size are made to point at them,
// so every later step reads it like any other section. A ".zdebug_NAME"
// section is renamed ".debug_NAME".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vetrasc {

struct ElfImage;
class Messages;

constexpr uint32_t kShfCompressed = 0x800;
constexpr uint32_t kElfCompressZlib = 1;
constexpr uint32_t kElfCompressZstd = 2;
// A section's expanded size may be at most this many times its stored size
// (deflate's own limit is about 1032 to 1): a larger claim is damage.
constexpr uint64_t kMaxExpansionRatio = 1032;
// And all expanded sections of one image together at most this many bytes.
constexpr uint64_t kMaxExpandedTotal = uint64_t{1} << 30;

// Whether the program was built with zstd.
bool ZstdAvailable();

// Expands every compressed section whose name begins with ".debug_" or
// ".zdebug_". A section that cannot be expanded (an unknown or unavailable
// method, a size beyond the limits, a stream that fails or gives another
// size) is reported and then treated as absent.
void ExpandCompressedSections(ElfImage& elf, Messages& messages);

// Expands one stream into `out` (which holds `expected` bytes on success).
// `method` is kElfCompressZlib or kElfCompressZstd. On failure returns
// false with the reason in `why`.
bool InflateStream(uint32_t method, const uint8_t* data, size_t size, uint64_t expected,
                   std::vector<uint8_t>& out, std::string& why);

}  // namespace vetrasc
