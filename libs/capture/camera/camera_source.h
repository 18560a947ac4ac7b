#pragma once
// What the camera thread needs of a camera back end: listing, opening one
// camera by index in a requested format, starting and stopping its stream and
// a next-frame call that waits at most a given time. V4L2 serves real cameras;
// the fake source serves tests and machines without a camera.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pivra::capture::camera {

enum class PixelFormat { mjpeg, yuyv, nv12, rgb24, bgr24, grey };

struct FrameSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const FrameSize&) const = default;
};

struct FormatRequest {
  std::optional<PixelFormat> format;  // none: the camera's own choice
  FrameSize size;
  std::uint32_t fps = 30;
};

// One frame as the camera delivered it; the bytes stay valid until the next call on the stream.
struct RawFrame {
  PixelFormat format = PixelFormat::mjpeg;
  FrameSize size;
  std::uint32_t stride = 0;  // bytes per row for the uncompressed formats
  std::span<const std::uint8_t> bytes;
};

struct NextFrameError {
  enum class Kind { timed_out, failed, disconnected };
  Kind kind;
  std::string text;

  const std::string& message() const { return text; }
};

class CameraStream {
 public:
  virtual ~CameraStream() = default;
  virtual std::expected<void, std::string> start() = 0;
  virtual void stop() = 0;
  virtual std::expected<RawFrame, NextFrameError> next_frame(std::chrono::milliseconds wait) = 0;
};

struct CameraInfo {
  std::uint32_t index = 0;  // the system's number for the camera
  std::string name;
};

class CameraProvider {
 public:
  virtual ~CameraProvider() = default;
  virtual std::expected<std::vector<CameraInfo>, std::string> list() = 0;
  virtual std::expected<std::unique_ptr<CameraStream>, std::string> open(std::uint32_t index,
                                                                         const FormatRequest& request) = 0;
};

// The size among `offered` closest to `wanted` (by the sum of the differences of the sides).
std::optional<FrameSize> closest_size(std::span<const FrameSize> offered, FrameSize wanted);

// V4L2 cameras (/dev/videoN through libv4l2).
std::shared_ptr<CameraProvider> v4l2_provider();

// The cameras a recording and the camera menu use: V4L2's. A build with
// tests, started with this variable set, has one fake camera instead
// ("Test Camera", 640 × 480 motion JPEG at 30 fps, numbered frames), so
// that the application can record a camera on a machine without one.
inline constexpr const char* kFakeCameraVariable = "PIVRA_TEST_FAKE_CAMERA";
std::shared_ptr<CameraProvider> system_provider();

}  // namespace pivra::capture::camera
