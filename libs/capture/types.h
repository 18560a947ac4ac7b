#pragma once
// The records that pass between the capturers and the recording thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace pivra::capture {

// What the screen capturer records or a still captures.
struct DisplaySource {
  std::uint32_t index = 0;  // position in the display list
  bool operator==(const DisplaySource&) const = default;
};
struct WindowSource {
  std::uint32_t window = 0;  // X window id of the client window
  bool operator==(const WindowSource&) const = default;
};
struct AreaSource {  // global screen points; width and height count as at least 1
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool operator==(const AreaSource&) const = default;
};
struct IosDeviceSource {
  std::string device_id;
  bool operator==(const IosDeviceSource&) const = default;
};
using CaptureSource = std::variant<DisplaySource, WindowSource, AreaSource, IosDeviceSource>;
using CaptureTarget = CaptureSource;

struct CaptureRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const CaptureRect&) const = default;
};

// Pixels a capturer lends to a frame: packed BGRA rows, top-down. The capturer
// gets it back through the frame's release.
struct PixelBuffer {
  std::span<std::uint8_t> bytes;
  std::uint32_t width = 0, height = 0;
};

// One video frame. Move-only: `release` runs exactly once, when the consumer
// calls release_now() or when the frame is destroyed, so a dropped frame still
// hands its buffer back.
class CapturedFrame {
 public:
  std::vector<std::uint8_t> bgra;  // empty when the frame carries a pixel buffer
  std::uint64_t t_ns = 0;
  std::function<void(PixelBuffer*)> release;
  PixelBuffer* pixel_buffer = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  CapturedFrame() = default;
  CapturedFrame(CapturedFrame&& other) noexcept { *this = std::move(other); }
  CapturedFrame& operator=(CapturedFrame&& other) noexcept;
  CapturedFrame(const CapturedFrame&) = delete;
  CapturedFrame& operator=(const CapturedFrame&) = delete;
  ~CapturedFrame() { release_now(); }

  // The BGRA bytes, wherever they live (width × height × 4).
  std::span<const std::uint8_t> pixels() const;
  void release_now();
};

enum class MouseButton { left, right, middle };

struct CursorMove {
  std::uint64_t t_ms = 0;
  double x = 0, y = 0;
  bool operator==(const CursorMove&) const = default;
};
struct Click {
  std::uint64_t t_ms = 0;
  MouseButton button = MouseButton::left;
  double x = 0, y = 0;
  bool operator==(const Click&) const = default;
};
struct KeyPress {
  std::uint64_t t_ms = 0;
  std::string key;
  bool operator==(const KeyPress&) const = default;
};
using CaptureEvent = std::variant<CursorMove, Click, KeyPress>;
std::uint64_t event_t_ms(const CaptureEvent& event);

// One system-audio buffer as the sound server delivers it.
struct AudioChunk {
  std::vector<float> samples;  // interleaved
  std::uint64_t t_ns = 0;      // 0: not stamped
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// One block of interleaved signed 16-bit system-audio samples.
struct PcmChunk {
  std::vector<std::int16_t> samples;
  std::uint64_t timestamp = 0;  // 0: no time supplied
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// Sinks run on the producing threads and own what they capture.
using FrameSink = std::move_only_function<void(CapturedFrame)>;
using EventSink = std::move_only_function<void(CaptureEvent)>;
using AudioSink = std::move_only_function<void(AudioChunk)>;
using PcmSink = std::move_only_function<void(PcmChunk)>;

}  // namespace pivra::capture
