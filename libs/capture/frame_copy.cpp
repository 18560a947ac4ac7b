#include "capture/frame_copy.h"

#include <cassert>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <emmintrin.h>
#define PIVRA_STREAMING_COPY 1
#endif

namespace pivra::capture {

namespace {

#ifdef PIVRA_STREAMING_COPY
// SSE2 is in every x86-64; wider stores gain nothing once memory is the limit.
void stream_copy(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  constexpr std::size_t kLine = 64;
  // Streaming stores need 16-byte aligned destinations: the head goes by memcpy.
  std::size_t i = (16 - (reinterpret_cast<std::uintptr_t>(to) & 15)) & 15;
  if (i > n) i = n;
  std::memcpy(to, from, i);
  for (; i + kLine <= n; i += kLine) {
    const auto* s = reinterpret_cast<const __m128i*>(from + i);
    auto* d = reinterpret_cast<__m128i*>(to + i);
    const __m128i a = _mm_loadu_si128(s);
    const __m128i b = _mm_loadu_si128(s + 1);
    const __m128i c = _mm_loadu_si128(s + 2);
    const __m128i e = _mm_loadu_si128(s + 3);
    _mm_stream_si128(d, a);
    _mm_stream_si128(d + 1, b);
    _mm_stream_si128(d + 2, c);
    _mm_stream_si128(d + 3, e);
  }
  // Streaming stores are weakly ordered: make them visible before the tail
  // and before whoever is handed the copy reads it.
  _mm_sfence();
  std::memcpy(to + i, from + i, n - i);
}
#endif

}  // namespace

void copy_frame_bytes(std::span<std::uint8_t> to, std::span<const std::uint8_t> from) {
  assert(to.size() >= from.size());
#ifdef PIVRA_STREAMING_COPY
  if (from.size() >= kStreamingCopyBytes) {
    stream_copy(to.data(), from.data(), from.size());
    return;
  }
#endif
  if (!from.empty()) std::memcpy(to.data(), from.data(), from.size());
}

}  // namespace pivra::capture
