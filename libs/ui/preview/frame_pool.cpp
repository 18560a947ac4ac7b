#include "ui/preview/frame_pool.h"

#include <algorithm>

namespace pivra::preview {

std::vector<std::uint8_t> FramePool::take(std::size_t bytes) {
  std::vector<std::uint8_t> pixels;
  {
    std::lock_guard lock(mutex_);
    ++lent_;
    const auto fits = std::find_if(idle_.begin(), idle_.end(), [&](const auto& p) { return p.capacity() >= bytes; });
    if (fits != idle_.end()) {
      pixels = std::move(*fits);
      idle_.erase(fits);
    }
  }
  pixels.resize(bytes);
  return pixels;
}

void FramePool::give_back(std::vector<std::uint8_t>&& pixels) {
  if (pixels.capacity() == 0) return;
  std::vector<std::uint8_t> freed;  // let go outside the lock
  std::lock_guard lock(mutex_);
  if (lent_ > 0) --lent_;
  if (idle_.size() < kept_idle_) {
    idle_.push_back(std::move(pixels));
  } else {
    freed = std::move(pixels);
  }
}

std::size_t FramePool::idle() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

std::size_t FramePool::lent() const {
  std::lock_guard lock(mutex_);
  return lent_;
}

}  // namespace pivra::preview
