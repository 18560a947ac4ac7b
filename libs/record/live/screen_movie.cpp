#include "record/live/screen_movie.h"

#include <fmt/format.h>

#include "base/diag.h"
#include "record/live/screen_movie_process.h"

namespace pivra::live {

InProcessScreenMovie::InProcessScreenMovie(std::filesystem::path movie, std::uint32_t fps, ScreenNotices notices)
    : notices_(std::move(notices)) {
  slot_->encoder.emplace(std::move(movie), fps);
}

void InProcessScreenMovie::prepare(std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas) {
  if (!canvas) return;
  if (auto r = slot_->encoder->prepare_canvas(canvas->first, canvas->second); !r) diag::warn(r.error().message());
}

capture::FrameSink InProcessScreenMovie::frame_sink() const {
  return screen_frame_sink(notices_.samples, slot_, notices_.frame_counter, notices_.fail);
}

capture::CaptureResult<> InProcessScreenMovie::start(const ScreenStart& start) {
  stream_ = start.stream;
  if (!stream_) return {};
  // No sink for events: the take's events come from the stream it attached
  // them to, and a screen movie process would start event threads of its own
  // only to discard what they read.
  return stream_->start(start.source, frame_sink(), capture::EventSink{});
}

std::optional<capture::CaptureRect> InProcessScreenMovie::capture_rect() const {
  return stream_ ? stream_->capture_rect() : std::nullopt;
}

std::optional<std::string> InProcessScreenMovie::ended() const { return stream_ ? stream_->ended() : std::nullopt; }

void InProcessScreenMovie::stop_window_follow() {
  if (stream_) stream_->stop_window_follow();
}

capture::CaptureResult<> InProcessScreenMovie::stop() { return stream_ ? stream_->stop() : capture::CaptureResult<>{}; }

std::expected<MovieSummary, std::string> InProcessScreenMovie::finish() {
  auto taken = take_encoder(std::move(slot_));
  if (!taken) return std::unexpected(taken.error());
  MovieSummary summary;
  if (!*taken || !(*taken)->dimensions()) return summary;
  auto& encoder = **taken;
  summary.canvas = encoder.dimensions();
  summary.codec = encoder.codec();
  summary.dropped = encoder.dropped_frames();
  if (auto r = encoder.finish(); !r)
    summary.failed = TakeStop::failed(r.error().message(), r.error().kind() == capture::CaptureError::Kind::DiskFull);
  return summary;
}

std::unique_ptr<ScreenMovie> open_screen_movie(const capture::backend::Backend& backend,
                                               const std::filesystem::path& movie, std::uint32_t fps,
                                               ScreenNotices notices) {
  switch (backend.kind) {
    case capture::backend::Kind::X11:
      if (auto child = spawn_screen_movie(movie, fps, notices)) return child;
      break;
    case capture::backend::Kind::Wayland: break;  // the portal's stream stays with its session (screen_movie_process.h)
  }
  return std::make_unique<InProcessScreenMovie>(movie, fps, std::move(notices));
}

}  // namespace pivra::live
