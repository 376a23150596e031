/*
 * Replaces compressed debug sections by their expanded bytes. ExpandCompressedSections reads a
 * section's header for the method and the claimed size, checks that claim against the limits, and
 * has InflateStream expand the stream into a fresh vector. Only full success touches the image:
 * the bytes are appended to elf.expanded, and elf.data, elf.size and the section header are moved
 * to them together. When the header, the limits or the stream fail, the section's offset and size
 * are cleared instead. Section names must be filled in before this runs, and whatever records
 * section offsets must run after it.
 */
#include "elf/compressed.h"

#include <zlib.h>

#include <cstring>

#ifdef VETRASC_HAVE_ZSTD
#include <zstd.h>
#endif

#include "base/messages.h"
#include "elf/elf_image.h"

namespace vetrasc {

namespace {

constexpr size_t kChdrSize = 12;       // ch_type, ch_size, ch_addralign
constexpr size_t kZdebugHeader = 12;   // "ZLIB" and the big-endian size

bool IsDebugName(const std::string& name) {
  return name.rfind(".debug_", 0) == 0 || name.rfind(".zdebug_", 0) == 0;
}

// The output grows with what the stream gives (doubling, up to the claimed
// size), so a header that claims more than its stream holds costs nothing.
size_t NextOutputSize(size_t current, uint64_t expected) {
  // The first size is 64 KiB; for 200000 expected bytes the sizes run 65536, 131072, 200000. The
  // result never exceeds `expected`.
  const uint64_t grown = current == 0 ? uint64_t{1} << 16 : uint64_t{current} * 2;
  return static_cast<size_t>(grown < expected ? grown : expected);
}

// Succeeds only when the stream reaches its own end with exactly `expected` bytes; input after
// that end is not looked at. On failure `out` may hold part of the data.
bool InflateZlib(const uint8_t* data, size_t size, uint64_t expected, std::vector<uint8_t>& out,
                 std::string& why) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) {
    why = "zlib could not be started";
    return false;
  }
  out.clear();
  out.resize(NextOutputSize(0, expected));
  // Fed in pieces that fit zlib's 32-bit counters.
  const size_t kPiece = size_t{1} << 30;
  size_t in_done = 0, out_done = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    // Growing can move the buffer, so next_out is computed again from out_done on each turn. After
    // this line out_left is 0 only when all `expected` bytes are written.
    if (out_done == out.size() && out.size() < expected) out.resize(NextOutputSize(out.size(), expected));
    size_t in_left = size - in_done, out_left = out.size() - out_done;
    z.next_in = const_cast<Bytef*>(data + in_done);
    z.avail_in = static_cast<uInt>(in_left < kPiece ? in_left : kPiece);
    // One spare byte beyond the claimed size shows a stream that is longer.
    uint8_t spare = 0;
    if (out_left == 0) {
      // With the output full, inflate may still need a turn to read the stream's closing checksum
      // and report Z_STREAM_END. A byte written to `spare` proves that the stream is too long.
      z.next_out = &spare;
      z.avail_out = 1;
    } else {
      z.next_out = out.data() + out_done;
      z.avail_out = static_cast<uInt>(out_left < kPiece ? out_left : kPiece);
    }
    const uInt avail_in = z.avail_in, avail_out = z.avail_out;
    status = inflate(&z, Z_NO_FLUSH);
    // avail_in and avail_out hold what was offered and z holds what is left, so the differences
    // are the amounts used in this turn.
    in_done += avail_in - z.avail_in;
    const size_t produced = avail_out - z.avail_out;
    if (out_left == 0 && produced > 0) {
      inflateEnd(&z);
      why = FormatText("the stream holds more than the %llu bytes its header gives",
                       static_cast<unsigned long long>(expected));
      return false;
    }
    out_done += produced;
    // No progress in either direction: the stream is cut short.
    if (status == Z_OK && avail_in == z.avail_in && produced == 0) status = Z_BUF_ERROR;
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) {
    why = status == Z_BUF_ERROR ? "the stream is cut short" : "the stream is damaged";
    return false;
  }
  // Only a stream that is too short fails here, since surplus bytes have already returned from
  // inside the loop.
  if (out_done != expected) {
    why = FormatText("the stream holds %zu bytes, its header gives %llu", out_done,
                     static_cast<unsigned long long>(expected));
    return false;
  }
  out.resize(out_done);
  return true;
}

#ifdef VETRASC_HAVE_ZSTD
// Keeps the same contract as InflateZlib, but zstd tracks both positions itself in in.pos and
// dst.pos. ZSTD_decompressStream returns 0 once a frame is complete and flushed; status starts at
// 1 to enter the loop.
bool InflateZstd(const uint8_t* data, size_t size, uint64_t expected, std::vector<uint8_t>& out,
                 std::string& why) {
  out.clear();
  out.resize(NextOutputSize(0, expected));
  ZSTD_DCtx* ctx = ZSTD_createDCtx();
  if (ctx == nullptr) {
    why = "zstd could not be started";
    return false;
  }
  ZSTD_inBuffer in{data, size, 0};
  ZSTD_outBuffer dst{out.data(), out.size(), 0};
  size_t status = 1;
  while (status != 0) {
    if (dst.pos == dst.size && out.size() < expected) {
      out.resize(NextOutputSize(out.size(), expected));
      // dst.pos is an offset and survives a move of the buffer; the pointer and the size do not.
      dst.dst = out.data();
      dst.size = out.size();
    }
    const size_t in_before = in.pos, out_before = dst.pos;
    status = ZSTD_decompressStream(ctx, &dst, &in);
    if (ZSTD_isError(status)) {
      ZSTD_freeDCtx(ctx);
      why = std::string("the stream is damaged (") + ZSTD_getErrorName(status) + ")";
      return false;
    }
    // A turn that takes no input and makes no output would repeat forever. A buffer that is full
    // here has reached `expected`, as it would have grown otherwise.
    if (status != 0 && in.pos == in_before && dst.pos == out_before) {
      ZSTD_freeDCtx(ctx);
      why = dst.pos == dst.size ? FormatText("the stream holds more than the %llu bytes its header gives",
                                             static_cast<unsigned long long>(expected))
                                : "the stream is cut short";
      return false;
    }
  }
  ZSTD_freeDCtx(ctx);
  if (dst.pos != expected) {
    why = FormatText("the stream holds %zu bytes, its header gives %llu", dst.pos,
                     static_cast<unsigned long long>(expected));
    return false;
  }
  return true;
}
#endif

}  // namespace

bool ZstdAvailable() {
#ifdef VETRASC_HAVE_ZSTD
  return true;
#else
  return false;
#endif
}

// A build without zstd answers kElfCompressZstd with "unknown method"; ExpandCompressedSections
// asks ZstdAvailable first so that it can give the more exact reason.
bool InflateStream(uint32_t method, const uint8_t* data, size_t size, uint64_t expected,
                   std::vector<uint8_t>& out, std::string& why) {
  if (method == kElfCompressZlib) return InflateZlib(data, size, expected, out, why);
#ifdef VETRASC_HAVE_ZSTD
  if (method == kElfCompressZstd) return InflateZstd(data, size, expected, out, why);
#endif
  why = "unknown method";
  return false;
}

void ExpandCompressedSections(ElfImage& elf, Messages& messages) {
  uint64_t total = 0;
  std::vector<uint8_t>* image = nullptr;
  for (size_t i = 1; i < elf.sections.size(); ++i) {
    SectionHeader& s = elf.sections[i];
    std::string& name = elf.sectionNames[i];
    const bool zdebug = name.rfind(".zdebug_", 0) == 0;
    if (!IsDebugName(name) || (!zdebug && (s.sh_flags & kShfCompressed) == 0)) continue;
    ImageRange range;
    if (!elf.SectionRange(static_cast<uint16_t>(i), range)) continue;  // reported with the directory
    const std::string label = FormatText("ELF: compressed section %zu \"%s\"", i, name.c_str());
    // Offset 0 is what SectionRange and the directory take for absent. The label was built
    // earlier, so the message shows the old name, while ".zdebug_info" loses its 8-character
    // prefix and becomes ".debug_info".
    auto give_up = [&](const std::string& why) {
      messages.PutMessage(label + ": " + why + "; it is treated as absent.\n");
      s.sh_offset = 0;
      s.sh_size = 0;
      if (zdebug) name = ".debug_" + name.substr(8);
    };
    DataCursor header = elf.Cursor(range);
    uint32_t method = kElfCompressZlib;
    uint64_t expected = 0;
    size_t header_size = 0;
    // A ".zdebug_" section that also carries the flag is read with the ELF compression header, not
    // the "ZLIB" one.
    if (zdebug && (s.sh_flags & kShfCompressed) == 0) {
      std::string_view magic = header.Bytes(4);
      // The size is big-endian even in a little-endian image, so it gets its own cursor with the
      // order fixed.
      DataCursor size_field(elf.data, elf.size, header.Position(), range.end, true);
      expected = size_field.U64();
      if (header.Failed() || size_field.Failed() || magic != "ZLIB") {
        give_up("it does not begin with \"ZLIB\" and an 8-byte size");
        continue;
      }
      header_size = kZdebugHeader;
    } else {
      method = header.U32();
      expected = header.U32();
      header.U32();  // ch_addralign
      if (header.Failed()) {
        give_up("the section is too short for its compression header");
        continue;
      }
      header_size = kChdrSize;
      if (method == kElfCompressZstd && !ZstdAvailable()) {
        give_up("it is compressed with zstd, which this build of the program cannot read");
        continue;
      }
      if (method != kElfCompressZlib && method != kElfCompressZstd) {
        give_up(FormatText("unknown compression method %u", method));
        continue;
      }
    }
    // Cannot go below zero, because the header was read inside the range.
    const uint64_t stored = range.size() - header_size;
    // The ratio comes first: 100 stored bytes allow at most 103200, and a huge 64-bit claim is
    // refused before it can wrap the two sums that follow.
    if (expected > stored * kMaxExpansionRatio || total + expected > kMaxExpandedTotal ||
        elf.size + expected > 0xFFFFFFFFull) {
      give_up(FormatText("its header gives %llu expanded bytes, more than %llu stored bytes can hold",
                         static_cast<unsigned long long>(expected), static_cast<unsigned long long>(stored)));
      continue;
    }
    std::vector<uint8_t> expanded;
    std::string why;
    if (!InflateStream(method, elf.data + range.begin + header_size, static_cast<size_t>(stored), expected,
                       expanded, why)) {
      give_up(why);
      continue;
    }
    if (image == nullptr) {
      // The copy is made at the first success only. The original bytes keep their offsets in it,
      // so the ranges of later sections stay valid.
      elf.expanded = std::make_shared<std::vector<uint8_t>>(elf.data, elf.data + elf.size);
      image = elf.expanded.get();
    }
    // Sections keep the image's alignment of 4 so their offsets stay apart
    // from the original bytes.
    while (image->size() % 4 != 0) image->push_back(0);
    s.sh_offset = static_cast<uint32_t>(image->size());
    s.sh_size = static_cast<uint32_t>(expanded.size());
    s.sh_flags &= ~kShfCompressed;
    image->insert(image->end(), expanded.begin(), expanded.end());
    // insert may have moved the vector, so the pointer is taken again after each section.
    elf.data = image->data();
    elf.size = image->size();
    total += expected;
    if (zdebug) name = ".debug_" + name.substr(8);
  }
}

}  // namespace vetrasc
