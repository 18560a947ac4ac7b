#include "capture/error.h"

#include <fmt/format.h>

#include "base/byte_size.h"

namespace pivra::capture {

CaptureError CaptureError::permission_denied(std::string_view what) {
  return {Kind::PermissionDenied, std::string(what)};
}
CaptureError CaptureError::target_unavailable(std::string text) {
  return {Kind::TargetUnavailable, std::move(text)};
}
CaptureError CaptureError::encoder(std::string text) { return {Kind::Encoder, std::move(text)}; }
CaptureError CaptureError::disk_full() { return {Kind::DiskFull, {}}; }
CaptureError CaptureError::disk_full(std::uint64_t need, std::uint64_t available) {
  CaptureError e{Kind::DiskFull, {}};
  e.space_ = std::pair(need, available);
  return e;
}
CaptureError CaptureError::io(std::error_code error) {
  CaptureError e{Kind::Io, error.message()};
  e.io_ = error;
  return e;
}
CaptureError CaptureError::other(std::string text, std::optional<std::string> source) {
  CaptureError e{Kind::Other, std::move(text)};
  e.source_ = std::move(source);
  return e;
}

CaptureError CaptureError::cancelled() {
  CaptureError e{Kind::Encoder, "cancelled"};
  e.cancelled_ = true;
  return e;
}

CaptureError CaptureError::stream_ended(std::string_view why) {
  CaptureError e{Kind::TargetUnavailable, fmt::format("the screen sharing ended ({})", why)};
  e.stream_ended_ = true;
  return e;
}

std::string CaptureError::message() const {
  switch (kind_) {
    case Kind::PermissionDenied:
      return fmt::format("missing capture permission: {} (grant access in the desktop's settings)",
                         payload_);
    case Kind::TargetUnavailable:
      return fmt::format("capture target unavailable: {}", payload_);
    case Kind::Encoder:
      return fmt::format("encoder error: {}", payload_);
    case Kind::DiskFull:
      // The same words as the check before a take, when the failed write told its figures.
      if (space_)
        return fmt::format("not enough disk space: need {}, {} available", base::format_bytes(space_->first),
                           base::format_bytes(space_->second));
      return "not enough disk space";
    case Kind::Io:
      return fmt::format("I/O error: {}", payload_);
    case Kind::Other:
      return payload_;
  }
  return payload_;
}

std::string CaptureError::debug() const {
  static constexpr std::string_view names[] = {
      "PermissionDenied", "TargetUnavailable", "Encoder", "DiskFull", "Io", "Other"};
  const auto name = names[static_cast<int>(kind_)];
  if (kind_ == Kind::DiskFull) {
    if (space_) return fmt::format("{}(need {}, available {})", name, space_->first, space_->second);
    return std::string(name);
  }
  return fmt::format("{}({:?})", name, payload_);
}

std::optional<std::string> CaptureError::source() const {
  if (kind_ == Kind::Io) return payload_;
  if (kind_ == Kind::Other) return source_;
  return std::nullopt;
}

std::optional<std::error_code> CaptureError::io_error() const {
  if (kind_ == Kind::Io) return io_;
  return std::nullopt;
}

}  // namespace pivra::capture
