#pragma once
// The capture layer's error: a kind and its text, shown through display().

#include <string>

namespace pivra::capture {

struct CaptureError {
  enum class Kind { PermissionDenied, TargetUnavailable, Encoder, DiskFull, Io, Other };

  Kind kind = Kind::Other;
  std::string text;

  static CaptureError target_unavailable(std::string text) {
    return {Kind::TargetUnavailable, std::move(text)};
  }
  static CaptureError encoder(std::string text) { return {Kind::Encoder, std::move(text)}; }

  // "capture target unavailable: ...", "encoder error: ..." and so on.
  std::string display() const;

  bool operator==(const CaptureError&) const = default;
};

}  // namespace pivra::capture
