// Memory for large buffers: every byte of each block is zero and can be
// written, blocks do not overlap, and freeing them leaves the others intact.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace vetrasc::platform {
namespace {

TEST(AllocatePages, BlocksOfEverySizeAreZeroedWritableAndSeparate) {
  // Around a page and around the large page (2 MB), where the block's
  // rounding and trimming change.
  const size_t sizes[] = {1, 4095, 4097, (size_t{2} << 20) - 1, size_t{2} << 20, (size_t{2} << 20) + 1,
                          (size_t{5} << 20) + 12345};
  struct Block {
    unsigned char* bytes;
    size_t size;
  };
  std::vector<Block> blocks;
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    auto* bytes = static_cast<unsigned char*>(AllocatePages(size));
    ASSERT_NE(bytes, nullptr);
    // Zero throughout, first byte to last.
    std::vector<unsigned char> zeros(size);
    EXPECT_EQ(std::memcmp(bytes, zeros.data(), size), 0);
    std::memset(bytes, static_cast<int>(blocks.size() + 1), size);
    blocks.push_back({bytes, size});
  }
  // Every block still holds its own fill; free them from the middle out.
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(blocks[i].size);
    std::vector<unsigned char> fill(blocks[i].size, static_cast<unsigned char>(i + 1));
    EXPECT_EQ(std::memcmp(blocks[i].bytes, fill.data(), blocks[i].size), 0);
  }
  for (size_t i : {3u, 0u, 6u, 1u, 5u, 2u, 4u}) {
    FreePages(blocks[i].bytes, blocks[i].size);
    for (size_t j = 0; j < blocks.size(); ++j) {
      if (j == i || blocks[j].bytes == nullptr) continue;
      EXPECT_EQ(blocks[j].bytes[0], j + 1);
      EXPECT_EQ(blocks[j].bytes[blocks[j].size - 1], j + 1);
    }
    blocks[i].bytes = nullptr;
  }
  EXPECT_EQ(AllocatePages(0), nullptr);
}

}  // namespace
}  // namespace vetrasc::platform
