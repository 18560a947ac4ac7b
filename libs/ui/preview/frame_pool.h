#pragma once
// The pixel buffers of a played stream's frames, lent out and handed back
// once the picture made of them is let go: a stream playing at 60 frames a
// second allocates (and the kernel maps in) a frame's memory a few times,
// not for every frame. Shared between the decoding thread, the editor and
// whichever thread lets a picture go.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pivra::preview {

class FramePool {
 public:
  // How many handed-back buffers wait for the next frames by default; more are freed.
  static constexpr std::size_t kKeptIdle = 4;
  explicit FramePool(std::size_t kept_idle = kKeptIdle) : kept_idle_(kept_idle) {}

  // A buffer of `bytes` bytes, its contents unspecified: a handed-back one
  // when one is large enough.
  std::vector<std::uint8_t> take(std::size_t bytes);
  void give_back(std::vector<std::uint8_t>&& pixels);
  std::size_t idle() const;
  // Buffers taken and not handed back yet.
  std::size_t lent() const;

 private:
  const std::size_t kept_idle_;
  mutable std::mutex mutex_;
  std::size_t lent_ = 0;
  std::vector<std::vector<std::uint8_t>> idle_;
};

}  // namespace pivra::preview
