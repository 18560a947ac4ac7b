#pragma once
// Copies a whole frame's pixels. A 1080p BGRA frame (8 MB) is larger than the
// caches it would pass through, so past a threshold the destination is written
// with streaming stores: no read of the old destination lines, and the caches
// keep what the consumer works on instead of the copy.

#include <cstddef>
#include <cstdint>
#include <span>

namespace pivra::capture {

// Copies from.size() bytes into the start of `to`; `to` must be at least that
// large. Any alignment of either span is fine.
void copy_frame_bytes(std::span<std::uint8_t> to, std::span<const std::uint8_t> from);

// Copies at or above this many bytes take the streaming path.
inline constexpr std::size_t kStreamingCopyBytes = std::size_t{1} << 20;

}  // namespace pivra::capture
