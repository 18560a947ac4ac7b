#pragma once
// The one error type of the capture layer, with its display texts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace pivra::capture {

class CaptureError {
 public:
  enum class Kind { PermissionDenied, TargetUnavailable, Encoder, DiskFull, Io, Other };

  // `what` names the permission and how to grant it.
  static CaptureError permission_denied(std::string_view what);
  static CaptureError target_unavailable(std::string text);
  static CaptureError encoder(std::string text);
  static CaptureError disk_full();
  // A write the disk refused: the bytes it still had to write and the bytes free on that disk then.
  static CaptureError disk_full(std::uint64_t need, std::uint64_t available);
  static CaptureError io(std::error_code error);
  // Wraps another error: its display text, and the text of its own cause when it has one.
  static CaptureError other(std::string text, std::optional<std::string> source = std::nullopt);
  // The caller asked the operation to stop: an Encoder error with the text "cancelled".
  static CaptureError cancelled();
  // A stream that was running ended by itself (the desktop's screen sharing
  // stopped): a TargetUnavailable error saying so, with why.
  static CaptureError stream_ended(std::string_view why);

  Kind kind() const { return kind_; }
  // A refused write's bytes still to write and the bytes free then, when the write told them.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> space() const { return space_; }
  bool is_cancelled() const { return cancelled_; }
  bool is_stream_ended() const { return stream_ended_; }
  const std::string& payload() const { return payload_; }
  std::string message() const;
  // Variant name and payload in parentheses, e.g. `Encoder("x")`.
  std::string debug() const;
  // The underlying cause: the I/O error's text for Io, the wrapped error's cause for Other.
  std::optional<std::string> source() const;
  std::optional<std::error_code> io_error() const;

  bool operator==(const CaptureError&) const = default;

 private:
  CaptureError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::string payload_;
  std::error_code io_;
  std::optional<std::string> source_;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> space_;  // a full disk's need and available bytes
  bool cancelled_ = false;
  bool stream_ended_ = false;
};

template <class T = void>
using CaptureResult = std::expected<T, CaptureError>;

// What the lists, still capture and stream starts say when the X server cannot be used.
inline constexpr std::string_view kScreenRecordingPermission =
    "Screen Recording (screen capture needs an X11 session: log in to an X11 session, then try "
    "again)";

}  // namespace pivra::capture
