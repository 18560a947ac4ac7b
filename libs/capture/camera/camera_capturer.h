#pragma once
// The face camera of a recording. The capturer owns one camera thread that
// opens the camera (motion JPEG near the requested size at 30 fps, else YUYV,
// else the camera's own format), reports its set-up once, waits for the
// recording's clock origin and then hands every frame to the sink as BGRA,
// stamped with the time since that origin.

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/camera/camera_source.h"
#include "capture/channel.h"
#include "capture/clock.h"
#include "capture/error.h"
#include "capture/interfaces.h"
#include "capture/types.h"

namespace pivra::capture {

struct CameraDevice {
  std::string id;  // the system's number in decimal
  std::string name;
  std::uint32_t index = 0;
  bool operator==(const CameraDevice&) const = default;
};

namespace camera {
// The cameras in the system's order; blank names become "Camera " and the 1-based position.
CaptureResult<std::vector<CameraDevice>> list_camera_devices(
    const std::shared_ptr<CameraProvider>& provider = system_provider());

// A camera that delivers nothing for this long has gone away; its thread ends with an error.
inline constexpr std::chrono::milliseconds kFrameWatchdog{3000};
}  // namespace camera

class V4l2CameraCapturer {
 public:
  // Sides below 2 count as 2.
  V4l2CameraCapturer(std::uint32_t device_index, std::uint32_t max_width, std::uint32_t max_height,
                     std::optional<MonoInstant> start_at = std::nullopt,
                     std::shared_ptr<camera::CameraProvider> provider = camera::system_provider());
  V4l2CameraCapturer(const V4l2CameraCapturer&) = delete;
  V4l2CameraCapturer& operator=(const V4l2CameraCapturer&) = delete;
  // Stops the thread and discards its result.
  ~V4l2CameraCapturer();

  // Spawns the camera thread; the set-up outcome comes through take_setup_result.
  CaptureResult<> start(FrameSink on_frame);
  // Never blocks: nothing until the report arrived, then the report once.
  std::optional<CaptureResult<>> take_setup_result();
  // The recording's clock origin; frames are stamped from it. Ignored once the thread is gone.
  void begin(MonoInstant origin);
  // True once the thread ended on its own (set-up failure, camera unplugged); stop gives the reason.
  bool has_ended() const;
  // Stops and joins the thread and returns its result; success when none runs.
  CaptureResult<> stop();

 private:
  std::shared_ptr<camera::CameraProvider> provider_;
  std::uint32_t device_index_;
  std::uint32_t max_width_;
  std::uint32_t max_height_;
  std::optional<MonoInstant> start_at_;
  std::optional<std::future<CaptureResult<>>> setup_;
  ChannelPtr<MonoInstant> begin_;
  std::optional<std::future<CaptureResult<>>> result_;
  std::jthread thread_;
};

static_assert(CameraCapturer<V4l2CameraCapturer>);

}  // namespace pivra::capture
