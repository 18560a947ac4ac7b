#include "capture/types.h"

#include <utility>

namespace pivra::capture {

CapturedFrame& CapturedFrame::operator=(CapturedFrame&& other) noexcept {
  if (this == &other) return *this;
  release_now();
  bgra = std::move(other.bgra);
  t_ns = other.t_ns;
  release = std::move(other.release);
  pixel_buffer = std::exchange(other.pixel_buffer, nullptr);
  other.release = nullptr;
  width = other.width;
  height = other.height;
  return *this;
}

std::span<const std::uint8_t> CapturedFrame::pixels() const {
  if (pixel_buffer) return pixel_buffer->bytes;
  return bgra;
}

void CapturedFrame::release_now() {
  auto fn = std::exchange(release, nullptr);
  auto* buffer = std::exchange(pixel_buffer, nullptr);
  if (fn) fn(buffer);
}

std::uint64_t event_t_ms(const CaptureEvent& event) {
  return std::visit([](const auto& e) { return e.t_ms; }, event);
}

}  // namespace pivra::capture
