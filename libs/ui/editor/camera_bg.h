#pragma once
// The camera's background removed by the maker's service: one camera frame
// sent as a JPEG, the cut-out with transparency read back from the answer.
// It blocks (at most 45 s) and keeps nothing between calls; the editor runs
// it on the background executor, one frame at a time.

#include <QImage>
#include <expected>
#include <optional>
#include <string>

namespace pivra::camera_bg {

// Where the frames go: the service's base address (always https; a frame
// never travels in the clear) and, for tests with their own server, the
// certificates trusted instead of the system's.
struct Service {
  std::string base;
  std::string ca_file;
  static Service maker();
};

struct RemoveError {
  enum class Kind : std::uint8_t { network, failed };
  Kind kind = Kind::network;
  std::optional<std::string> message;  // the service's own words, for failed
  // What the user is told, in the current locale; the service's own words
  // shortened to a toast's length.
  std::string as_message() const;
};

// The frame (any size above 0 and up to 65535 a side) with its background
// cut away, as ARGB32.
std::expected<QImage, RemoveError> remove_frame(const Service& service, const QImage& frame,
                                                const std::string& installation_id);

// How long a removal's own words may be in a toast.
inline constexpr std::size_t kMessageChars = 140;

}  // namespace pivra::camera_bg
