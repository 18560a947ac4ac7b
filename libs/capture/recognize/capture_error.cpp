#include "capture/recognize/capture_error.h"

#include <fmt/format.h>

namespace pivra::capture {

std::string CaptureError::display() const {
  switch (kind) {
    case Kind::PermissionDenied:
      return fmt::format("missing capture permission: {} (grant access in the desktop's settings)",
                         text);
    case Kind::TargetUnavailable: return fmt::format("capture target unavailable: {}", text);
    case Kind::Encoder: return fmt::format("encoder error: {}", text);
    case Kind::DiskFull: return "not enough disk space";
    case Kind::Io: return fmt::format("I/O error: {}", text);
    case Kind::Other: return text;
  }
  return text;
}

}  // namespace pivra::capture
