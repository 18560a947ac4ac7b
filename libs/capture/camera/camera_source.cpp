#include "capture/camera/camera_source.h"

#include <cstdlib>

#include "capture/camera/fake_source.h"

namespace pivra::capture::camera {

std::optional<FrameSize> closest_size(std::span<const FrameSize> offered, FrameSize wanted) {
  std::optional<FrameSize> best;
  std::uint64_t best_distance = 0;
  for (const auto& size : offered) {
    const auto diff = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; };
    const std::uint64_t distance = std::uint64_t{diff(size.width, wanted.width)} + diff(size.height, wanted.height);
    if (!best || distance < best_distance) {
      best = size;
      best_distance = distance;
    }
  }
  return best;
}

std::shared_ptr<CameraProvider> system_provider() {
#ifdef PIVRA_FAKE_CAMERA_HOOK
  if (const char* fake = std::getenv(kFakeCameraVariable); fake && *fake) {
    FakeCamera camera;
    camera.name = "Test Camera";
    camera.offers = {{PixelFormat::mjpeg, {640, 480}}, {PixelFormat::yuyv, {640, 480}}};
    return std::make_shared<FakeCameraProvider>(std::vector<FakeCamera>{std::move(camera)});
  }
#endif
  return v4l2_provider();
}

}  // namespace pivra::capture::camera
