#include "ui/preview/play_frames.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/thread_name.h"
#include "media/frame_seeker.h"
#include "ui/preview/play_decoder.h"

namespace pivra::preview {
namespace {

using media::HeldFrame;

constexpr std::chrono::milliseconds kSlowRead{100};

struct Player {
  const VideoRequest& r;
  const VideoPlan& plan;
  media::FrameSeeker& movie;
  PlayOutput& out;
  std::uint64_t limit = plan.frames.value_or(std::numeric_limits<std::uint64_t>::max());
  double seek_us = static_cast<double>(plan.seek_ms) * 1000;
  double step_us = 1e6 * static_cast<double>(plan.rate) / static_cast<double>(plan.fps);
  std::uint64_t n = 0;         // the output frame next to be filled
  bool previous_sent = false;  // the held previous frame has gone out
  std::chrono::steady_clock::time_point late_sent{};  // when a frame behind the due one last went out
  std::uint64_t passed_late = 0;

  // The frames due, while output frame n is two frames or more behind them.
  std::optional<std::uint64_t> behind_due() {
    const auto due = out.due_ms();
    if (!due) return std::nullopt;
    const double step_ms = 1000 / static_cast<double>(plan.fps);
    if (static_cast<double>(frame_time_ms(r, plan, n)) + 2 * step_ms >= static_cast<double>(*due)) return std::nullopt;
    return due;
  }

  // Whether output frame n is too far behind the frames due to be made into a
  // picture: two frames behind, and a late one went out within kLateFrameEvery.
  bool too_late() {
    if (!behind_due()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - late_sent >= kLateFrameEvery) {
      late_sent = now;
      return false;
    }
    ++passed_late;
    return true;
  }

  // The moment due on the movie's axis (microseconds from its start) while
  // output frame n is two frames or more behind it: the movie is then read
  // in a hurry (FrameSeeker::advance), the frames it passes over cheaper
  // or not decoded at all.
  std::optional<std::int64_t> behind_until_us() {
    const auto due = behind_due();
    if (!due) return std::nullopt;
    // Frame times and the movie's own move together from the start.
    return static_cast<std::int64_t>(seek_us + static_cast<double>(*due - std::min(*due, r.start_ms)) * 1000);
  }

  // Where output frame n stops taking frames of the movie: half a step past
  // its moment, a hair earlier so that a frame exactly there, as rounded to
  // microseconds, goes to the next.
  double bound_us(std::uint64_t k) const { return seek_us + (static_cast<double>(k) + 0.5) * step_us - 0.5; }

  // The frame's size: the movie's picture fitted inside the box of the
  // moment, its aspect kept.
  std::pair<std::uint32_t, std::uint32_t> frame_size() {
    const auto [w, h] = out.box();
    const auto source = movie.source_size();
    if (!source || w == 0 || h == 0) return {w, h};
    const media::FittedRect fit = media::fit_inside(source->first, source->second, w, h);
    return {fit.width, fit.height};
  }

  // False when nobody takes the frame or it could not be made.
  bool send(HeldFrame which) {
    const auto [w, h] = frame_size();
    if (w == 0 || h == 0) return false;
    return out.put(movie, which, w, h, n);
  }

  // The current frame has come: every output frame whose span it starts
  // after shows the previous one, sent at the first of them. False once the
  // stream is done.
  bool arrived(double at_us) {
    while (n < limit && at_us >= bound_us(n)) {
      const auto previous = movie.held_time_us(HeldFrame::previous);
      if (previous && !previous_sent && static_cast<double>(*previous) < bound_us(n)) {
        if (!too_late() && !send(HeldFrame::previous)) return false;
        previous_sent = true;
      }
      ++n;
    }
    return n < limit;
  }

  void run() {
    if (!movie.play_from(plan.seek_ms)) {
      diag::log(fmt::format("preview video: no frame at {} ms in {}", plan.seek_ms, r.media.string()));
      return;
    }
    for (;;) {
      if (out.gone()) return;
      if (!arrived(static_cast<double>(movie.held_time_us(HeldFrame::current).value_or(0)))) return;
      const auto behind = behind_until_us();
      const auto read_from = std::chrono::steady_clock::now();
      if (!movie.advance(behind)) break;
      // A slow read is what a picture held behind it waited for.
      if (const auto took = std::chrono::steady_clock::now() - read_from; took > kSlowRead)
        diag::log(fmt::format("preview video: a frame took {} ms to read{}, now at {} us",
                              std::chrono::duration_cast<std::chrono::milliseconds>(took).count(),
                              behind ? " in a hurry" : "", movie.held_time_us(HeldFrame::current).value_or(0)));
      previous_sent = false;
    }
    // The movie's last frame shows from its place on.
    if (n < limit) (void)send(HeldFrame::current);
    if (passed_late > 0)
      diag::log(fmt::format("preview video: {} frames passed over behind the playhead, {} of the movie's packets left undecoded",
                            passed_late, movie.counts().packets_passed_over));
  }
};

// The stream's frames into the channel of this process, in buffers of its
// pool, which the editor hands back once it lets a picture go.
class ChannelOutput final : public PlayOutput {
 public:
  ChannelOutput(const VideoRequest& r, const VideoPlan& plan, base::BoundedSender<PreviewFrame>& sender,
                std::shared_ptr<FramePool> pool)
      : r_(r), plan_(plan), sender_(sender), pool_(std::move(pool)) {}
  bool gone() override { return sender_.receiver_gone(); }
  std::pair<std::uint32_t, std::uint32_t> box() override {
    return r_.size ? r_.size->get() : std::pair{r_.width, r_.height};
  }
  std::optional<std::uint64_t> due_ms() override {
    if (!r_.due_ms) return std::nullopt;
    return r_.due_ms->load(std::memory_order_relaxed);
  }
  bool put(media::FrameSeeker& movie, HeldFrame which, std::uint32_t w, std::uint32_t h, std::uint64_t n) override {
    PreviewFrame frame;
    frame.pixels = pool_->take(std::size_t{w} * h * 4);
    if (!movie.scale_held(which, media::ScaleQuality::fast, w, h, frame.pixels)) {
      diag::log(fmt::format("preview video: cannot scale a frame of {}", r_.media.string()));
      return false;
    }
    frame.generation = r_.generation;
    frame.time_ms = frame_time_ms(r_, plan_, n);
    frame.width = w;
    frame.height = h;
    frame.pool = pool_;
    return sender_.send(std::move(frame));
  }

 private:
  const VideoRequest& r_;
  const VideoPlan& plan_;
  base::BoundedSender<PreviewFrame>& sender_;
  std::shared_ptr<FramePool> pool_;
};

}  // namespace

void play_into(const VideoRequest& r, const VideoPlan& plan, media::FrameSeeker& movie, PlayOutput& out) {
  Player{r, plan, movie, out}.run();
}

std::size_t play_ring_frames(std::uint32_t width, std::uint32_t height) {
  const std::size_t frame = std::max<std::size_t>(std::size_t{width} * height * 4, 1);
  return std::clamp<std::size_t>(kPlayRingBytes / frame, 2, kPlayRingFrames);
}

base::BoundedReceiver<PreviewFrame> play_frames(const VideoRequest& r, const VideoPlan& plan) {
  const auto [box_w, box_h] = r.size ? r.size->get() : std::pair{r.width, r.height};
  const std::size_t ring = play_ring_frames(box_w, box_h);
  if (auto in_child = play_frames_in_decoder(r, plan, ring)) return std::move(*in_child);
  auto [sender, receiver] = base::bounded_channel<PreviewFrame>(ring);
  std::thread([sender = std::move(sender), r, plan, ring]() mutable {
    base::set_current_thread_name("pivra-play");
    if (!r.size && (r.width == 0 || r.height == 0)) return;
    auto movie = media::FrameSeeker::open(r.media, kPlayDecodeThreads);
    if (!movie) {
      diag::log(fmt::format("preview video: {}: {}", r.media.string(), movie.error().message()));
      return;
    }
    // The ring's buffers, the one being filled and the picture shown come back to be filled again.
    ChannelOutput out(r, plan, sender, std::make_shared<FramePool>(ring + 2));
    play_into(r, plan, *movie, out);
  }).detach();
  return std::move(receiver);
}

}  // namespace pivra::preview
