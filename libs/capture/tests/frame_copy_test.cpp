#include "capture/frame_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pivra::capture {
namespace {

// Small and streaming copies, misaligned on either side, with tails shorter
// than a cache line: every byte arrives and nothing around the copy changes.
TEST(CopyFrameBytes, CopiesExactlyTheSourceAtAnyAlignment) {
  struct Case {
    std::size_t from_offset, to_offset, bytes;
  };
  constexpr std::size_t big = kStreamingCopyBytes;
  const Case cases[] = {{0, 0, 0},          {0, 0, 1},           {3, 5, 63},
                        {0, 0, 1920 * 4},   {0, 0, big},         {1, 0, big + 1},
                        {0, 7, big + 63},   {13, 9, big + 65},   {5, 15, 3 * big + 17},
                        {0, 1, big - 1}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> source(c.from_offset + c.bytes);
    for (std::size_t i = 0; i < source.size(); ++i)
      source[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
    std::vector<std::uint8_t> dest(c.to_offset + c.bytes + 32, 0xa5);
    copy_frame_bytes(std::span(dest).subspan(c.to_offset),
                     std::span<const std::uint8_t>(source).subspan(c.from_offset, c.bytes));
    for (std::size_t i = 0; i < dest.size(); ++i) {
      const bool inside = i >= c.to_offset && i < c.to_offset + c.bytes;
      ASSERT_EQ(dest[i], inside ? source[c.from_offset + i - c.to_offset] : 0xa5)
          << "from +" << c.from_offset << " to +" << c.to_offset << " bytes " << c.bytes
          << " at " << i;
    }
  }
}

}  // namespace
}  // namespace pivra::capture
