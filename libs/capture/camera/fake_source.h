#pragma once
// A camera back end without hardware, for tests and CI: cameras that offer
// chosen formats and sizes, deliver numbered frames at their rate in motion
// JPEG or YUYV, and can fail to open, deliver a damaged frame or be unplugged.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/camera/camera_source.h"

namespace pivra::capture::camera {

struct FakeCamera {
  std::string name;
  struct Offer {
    PixelFormat format;
    FrameSize size;
  };
  std::vector<Offer> offers;          // the first one is the camera's own choice
  std::uint32_t fps = 30;
  std::optional<std::string> open_error;   // every open fails with this
  std::optional<std::string> start_error;  // the stream does not start
  std::optional<int> damaged_frame;        // this frame number arrives as broken JPEG
  std::optional<int> unplug_after;         // frames delivered before the camera goes away
  std::optional<int> stall_after;          // frames delivered before the camera falls silent
};

class FakeCameraProvider final : public CameraProvider {
 public:
  explicit FakeCameraProvider(std::vector<FakeCamera> cameras) : cameras_(std::move(cameras)) {}

  std::expected<std::vector<CameraInfo>, std::string> list() override;
  std::expected<std::unique_ptr<CameraStream>, std::string> open(std::uint32_t index,
                                                                 const FormatRequest& request) override;
  // What the last successful open asked for and got.
  std::optional<FormatRequest> last_request() const;
  std::optional<FakeCamera::Offer> last_opened() const;

 private:
  std::vector<FakeCamera> cameras_;
  mutable std::mutex mutex_;
  std::optional<FormatRequest> last_request_;
  std::optional<FakeCamera::Offer> last_opened_;
};

// The picture of frame `n`: a grey ramp whose brightness steps with n, so tests can tell frames apart.
std::vector<std::uint8_t> fake_picture(FrameSize size, int n);
// Its brightness as a decoded frame shows it (the mean of the green channel).
int fake_picture_level(int n);

}  // namespace pivra::capture::camera
