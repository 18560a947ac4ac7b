#include "model/screenshot/error.h"

namespace pivra::screenshot {

ScreenshotError ScreenshotError::capture(capture::CaptureError error) {
  // A capture the user called off (the desktop's share dialog cancelled) stays a cancellation.
  if (error.is_cancelled()) return cancelled();
  return ScreenshotError(error.is_stream_ended() ? Kind::SharingEnded : Kind::Capture,
                         "capture failed: " + error.message());
}

ScreenshotError ScreenshotError::io(std::error_code error) {
  ScreenshotError e(Kind::Io, "I/O error: " + error.message());
  e.io_ = error;
  return e;
}

ScreenshotError ScreenshotError::encode(std::string message) {
  return ScreenshotError(Kind::Encode, "encode failed: " + message);
}

}  // namespace pivra::screenshot
