#include "capture/camera/fake_source.h"

#include <chrono>
#include <thread>

#include "capture/camera/frame_decode.h"

namespace pivra::capture::camera {
namespace {

class FakeStream final : public CameraStream {
 public:
  FakeStream(const FakeCamera& camera, FakeCamera::Offer offer) : camera_(camera), offer_(offer) {}

  std::expected<void, std::string> start() override {
    if (camera_.start_error) return std::unexpected(*camera_.start_error);
    started_ = true;
    next_at_ = std::chrono::steady_clock::now();
    return {};
  }
  void stop() override { started_ = false; }

  std::expected<RawFrame, NextFrameError> next_frame(std::chrono::milliseconds wait) override {
    if (!started_) return std::unexpected(NextFrameError{NextFrameError::Kind::failed, "not streaming"});
    if (camera_.unplug_after && count_ >= *camera_.unplug_after) {
      std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(20)));
      return std::unexpected(NextFrameError{NextFrameError::Kind::disconnected, "No such device"});
    }
    const auto now = std::chrono::steady_clock::now();
    if ((camera_.stall_after && count_ >= *camera_.stall_after) || next_at_ > now + wait) {
      std::this_thread::sleep_for(wait);
      return std::unexpected(NextFrameError{NextFrameError::Kind::timed_out, "no frame"});
    }
    std::this_thread::sleep_until(next_at_);
    next_at_ += std::chrono::microseconds(1'000'000 / std::max<std::uint32_t>(camera_.fps, 1));
    const int n = count_++;
    const auto picture = fake_picture(offer_.size, n);
    if (offer_.format == PixelFormat::mjpeg) {
      bytes_ = encode_jpeg(picture, offer_.size);
      if (camera_.damaged_frame && n == *camera_.damaged_frame) bytes_.resize(bytes_.size() / 3);
      return RawFrame{PixelFormat::mjpeg, offer_.size, 0, bytes_};
    }
    // YUYV of the grey picture: luma from green, neutral chroma.
    bytes_.assign(static_cast<std::size_t>(offer_.size.width) * offer_.size.height * 2, 128);
    for (std::size_t i = 0; i < static_cast<std::size_t>(offer_.size.width) * offer_.size.height; ++i) {
      bytes_[i * 2] = static_cast<std::uint8_t>(16 + picture[i * 4 + 1] * 219 / 255);
    }
    return RawFrame{PixelFormat::yuyv, offer_.size, offer_.size.width * 2, bytes_};
  }

 private:
  FakeCamera camera_;
  FakeCamera::Offer offer_;
  bool started_ = false;
  int count_ = 0;
  std::chrono::steady_clock::time_point next_at_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::vector<std::uint8_t> fake_picture(FrameSize size, int n) {
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(size.width) * size.height * 4, 255);
  const auto level = static_cast<std::uint8_t>(fake_picture_level(n));
  for (std::size_t i = 0; i < static_cast<std::size_t>(size.width) * size.height; ++i) {
    bgra[i * 4] = bgra[i * 4 + 1] = bgra[i * 4 + 2] = level;
  }
  return bgra;
}

int fake_picture_level(int n) { return 40 + (n * 20) % 180; }

std::expected<std::vector<CameraInfo>, std::string> FakeCameraProvider::list() {
  std::vector<CameraInfo> out;
  for (std::uint32_t i = 0; i < cameras_.size(); ++i) out.push_back({i, cameras_[i].name});
  return out;
}

std::expected<std::unique_ptr<CameraStream>, std::string> FakeCameraProvider::open(std::uint32_t index,
                                                                                   const FormatRequest& request) {
  if (index >= cameras_.size()) return std::unexpected(std::string("no camera with that number"));
  const FakeCamera& camera = cameras_[index];
  if (camera.open_error) return std::unexpected(*camera.open_error);
  std::optional<FakeCamera::Offer> chosen;
  if (!request.format) {
    if (!camera.offers.empty()) chosen = camera.offers.front();
  } else {
    std::vector<FrameSize> sizes;
    for (const auto& offer : camera.offers) {
      if (offer.format == *request.format) sizes.push_back(offer.size);
    }
    if (auto size = closest_size(sizes, request.size)) chosen = FakeCamera::Offer{*request.format, *size};
  }
  if (!chosen) return std::unexpected(std::string("the camera offers no such format"));
  std::lock_guard lock(mutex_);
  last_request_ = request;
  last_opened_ = chosen;
  return std::make_unique<FakeStream>(camera, *chosen);
}

std::optional<FormatRequest> FakeCameraProvider::last_request() const {
  std::lock_guard lock(mutex_);
  return last_request_;
}

std::optional<FakeCamera::Offer> FakeCameraProvider::last_opened() const {
  std::lock_guard lock(mutex_);
  return last_opened_;
}

}  // namespace pivra::capture::camera
