#pragma once
// The frames of a running video preview as the editor takes them: every
// frame that has arrived is taken and the newest kept, except that during
// playback a frame whose time lies ahead of the playhead waits in the
// stream until the playhead reaches it. The stream ends once its process
// has delivered everything.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/bounded_channel.h"
#include "ui/preview/preview.h"

namespace pivra::preview {

struct FrameStream {
  explicit FrameStream(base::BoundedReceiver<PreviewFrame> receiver, std::string label = {})
      : frames(std::move(receiver)), label(std::move(label)) {}
  base::BoundedReceiver<PreviewFrame> frames;
  std::string label;                  // "screen", "camera", for the log
  std::optional<PreviewFrame> held;  // arrived ahead of the playhead
  std::uint64_t passed_over = 0;     // frames taken with a newer one behind them: late, never shown
  std::uint64_t received = 0;        // frames that came out of the channel: none once it ended, nothing decoded
};

struct NoFrame {};
struct StreamEnded {};
using Taken = std::variant<NoFrame, PreviewFrame, StreamEnded>;

// While `playing`, frames after `target_ms` stay in the stream; paused, the
// newest frame is taken whatever its time. Of the frames due, the newest is
// shown and the older ones, late, are dropped.
Taken take_frame(FrameStream& stream, bool playing, std::uint64_t target_ms);

}  // namespace pivra::preview
