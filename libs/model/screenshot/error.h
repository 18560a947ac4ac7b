#pragma once
// The one error type of the screenshot model, with its display texts.

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>

#include "capture/error.h"

namespace pivra::screenshot {

class ScreenshotError {
 public:
  // SharingEnded: the desktop's screen sharing stopped while frames were taken.
  enum class Kind : std::uint8_t { Capture, Io, Encode, Cancelled, AccessibilityRequired, SharingEnded };

  static ScreenshotError capture(capture::CaptureError error);
  static ScreenshotError io(std::error_code error);
  static ScreenshotError encode(std::string message);
  static ScreenshotError cancelled() { return ScreenshotError(Kind::Cancelled, "cancelled"); }
  static ScreenshotError accessibility_required() {
    return ScreenshotError(Kind::AccessibilityRequired,
                           "scrolling capture needs Accessibility permission");
  }

  Kind kind() const { return kind_; }
  // "capture failed: ...", "I/O error: ...", "encode failed: ...", "cancelled", ...
  const std::string& message() const { return message_; }
  std::error_code io_error() const { return io_; }

  bool operator==(const ScreenshotError&) const = default;

 private:
  ScreenshotError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
  std::error_code io_;
};

template <class T = void>
using ShotResult = std::expected<T, ScreenshotError>;

}  // namespace pivra::screenshot
