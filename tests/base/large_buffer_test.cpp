// A large buffer keeps its contents while it grows from heap memory into
// whole pages and shrinks back, like any vector.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/large_buffer.h"

namespace vetrasc {
namespace {

TEST(LargeBuffer, KeepsItsContentsAcrossTheMoveToPagesAndBack) {
  LargeBuffer<uint32_t> buffer;
  // 3 M values: the block moves from the heap to pages on the way.
  const uint32_t count = 3u << 20;
  for (uint32_t i = 0; i < count; ++i) buffer.push_back(i * 2654435761u);
  for (uint32_t i = 0; i < count; i += 4099) ASSERT_EQ(buffer[i], i * 2654435761u) << i;
  EXPECT_EQ(buffer.back(), (count - 1) * 2654435761u);
  buffer.resize(1000);
  buffer.shrink_to_fit();
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(buffer[i], i * 2654435761u) << i;
  // Copies and assignments between buffers.
  LargeBuffer<uint32_t> copy(count, 7u);
  copy = buffer;
  EXPECT_EQ(copy, buffer);
  copy.insert(copy.end(), buffer.begin(), buffer.end());
  EXPECT_EQ(copy.size(), 2000u);
  EXPECT_EQ(copy[1999], 999u * 2654435761u);
}

}  // namespace
}  // namespace vetrasc
