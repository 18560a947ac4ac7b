#include "ui/preview/frame_stream.h"

namespace pivra::preview {

Taken take_frame(FrameStream& stream, bool playing, std::uint64_t target_ms) {
  std::optional<PreviewFrame> newest;
  for (;;) {
    const bool held = stream.held.has_value();
    std::optional<PreviewFrame> next = held ? std::exchange(stream.held, std::nullopt) : stream.frames.try_recv();
    if (!next) break;
    if (!held) ++stream.received;
    if (playing && next->time_ms > target_ms) {
      stream.held = std::move(next);  // its time has not come
      break;
    }
    if (newest) {
      ++stream.passed_over;
      give_back(std::move(*newest));  // late: its buffer serves a later frame
    }
    newest = std::move(next);
  }
  if (newest) return std::move(*newest);
  if (!stream.held && stream.frames.disconnected()) return StreamEnded{};
  return NoFrame{};
}

}  // namespace pivra::preview
