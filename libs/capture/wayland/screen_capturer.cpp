#include "capture/wayland/screen_capturer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <future>

#include "base/diag.h"
#include "base/thread_name.h"
#include "capture/desktop_scale.h"
#include "capture/frame_copy.h"
#include "capture/wayland/pipewire_stream.h"
#include "capture/wayland/portal.h"

namespace pivra::capture::wayland {

namespace {

// The part of a stream frame an area keeps, in stream pixels.
struct Crop {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

}  // namespace

struct WaylandScreenCapturer::Shared {
  std::mutex mutex;
  std::condition_variable first;
  std::vector<std::uint8_t> latest;  // BGRA, cut to the crop
  std::uint32_t width = 0, height = 0;
  // The stream's display in global points; its pixels per point are its
  // frames' width over this width (0: not known, the desktop's scale).
  CaptureRect display;
  std::optional<AreaSource> area;  // the part kept, in points of the display
  std::optional<CaptureRect> rect;
  std::optional<std::pair<std::int32_t, std::int32_t>> last_cursor;
  std::optional<std::string> ended;  // why the stream ended by itself
  EventSink events;
  SessionClock clock;

  // Frames handed on lend one of these and get it back on release, so a
  // frame costs one copy of `latest` and no allocation (nor page faults) of
  // its size. Its own mutex: a consumer releasing never waits on take().
  struct Lent {
    std::vector<std::uint8_t> bytes;
    PixelBuffer buffer;
  };
  static constexpr std::size_t kKeptBuffers = 4;
  std::mutex lent_mutex;
  std::vector<std::shared_ptr<Lent>> free_buffers;

  std::shared_ptr<Lent> borrow() {
    std::lock_guard lock(lent_mutex);
    if (free_buffers.empty()) return std::make_shared<Lent>();
    auto lent = std::move(free_buffers.back());
    free_buffers.pop_back();
    return lent;
  }
  void give_back(std::shared_ptr<Lent> lent) {
    std::lock_guard lock(lent_mutex);
    if (free_buffers.size() < kKeptBuffers) free_buffers.push_back(std::move(lent));
  }

  void take(const pipewire::Frame& frame) {
    std::unique_lock lock(mutex);
    if (frame.width == 0 || frame.height == 0) return;
    const double scale = display.width > 0 ? double(frame.width) / display.width : desktop_scale();
    Crop c{0, 0, frame.width, frame.height};
    if (area) {
      const AreaSource px = area_in_pixels(*area, scale);
      const auto x0 = std::clamp<std::int64_t>(px.x, 0, frame.width - 1);
      const auto y0 = std::clamp<std::int64_t>(px.y, 0, frame.height - 1);
      c = {std::int32_t(x0), std::int32_t(y0),
           std::uint32_t(std::clamp<std::int64_t>(px.width, 1, frame.width - x0)),
           std::uint32_t(std::clamp<std::int64_t>(px.height, 1, frame.height - y0))};
    }
    latest.resize(std::size_t(c.width) * c.height * 4);
    if (c.width == frame.width) {  // whole rows: one block
      copy_frame_bytes(latest, frame.bgra.subspan(std::size_t(c.y) * frame.width * 4, latest.size()));
    } else {
      for (std::uint32_t row = 0; row < c.height; ++row) {
        const auto* src = frame.bgra.data() + (std::size_t(c.y + row) * frame.width + std::size_t(c.x)) * 4;
        std::copy_n(src, std::size_t(c.width) * 4, latest.data() + std::size_t(row) * c.width * 4);
      }
    }
    const bool was_empty = width == 0;
    width = c.width, height = c.height;
    if (frame.cursor && frame.cursor != last_cursor && events) {
      last_cursor = frame.cursor;
      events(CursorMove{clock.t_ms(), display.x + frame.cursor->first / scale, display.y + frame.cursor->second / scale});
    }
    lock.unlock();
    if (was_empty) first.notify_all();
  }
};

// A portal session and its stream, delivering into `shared`.
struct WaylandScreenCapturer::Opened {
  CaptureSource source;
  portal::ScreenCastSession session;
  std::unique_ptr<pipewire::Stream> stream;
  std::shared_ptr<Shared> shared;
};

struct WaylandScreenCapturer::Running {
  std::unique_ptr<Opened> opened;
  std::jthread pacer;  // ends first: declared last
};

namespace {

// The portal's stream delivers its first picture within a second on a live
// desktop, later on a loaded one; one that sends none is a failure.
constexpr auto kFirstFrameWait = std::chrono::seconds(10);

}  // namespace

namespace {

// What a take of a source records: the display whose stream it reads (none
// when the application told no layout: whichever the portal shares) and,
// for an area, the part of that display kept, in its points.
struct Target {
  std::optional<DesktopDisplay> display;
  std::optional<AreaSource> area;
  std::optional<std::size_t> index;  // the display's in `displays`
  std::vector<DesktopDisplay> displays;
};

CaptureResult<Target> target_of(const CaptureSource& source) {
  Target target;
  target.displays = desktop_displays();
  const std::vector<DesktopDisplay>& displays = target.displays;
  if (const auto* d = std::get_if<DisplaySource>(&source)) {
    if (d->index < displays.size()) target.display = displays[d->index], target.index = d->index;
    else if (!displays.empty()) return std::unexpected(CaptureError::target_unavailable("The display is not connected"));
  } else if (const auto* area = std::get_if<AreaSource>(&source)) {
    if (displays.empty()) {
      target.area = *area;
      return target;
    }
    const auto holding = display_holding(*area, displays);
    if (!holding) return std::unexpected(CaptureError::target_unavailable("The framed area lies on no display"));
    target.display = displays[*holding];
    target.index = holding;
    target.area = area_on_display(*area, *target.display);
    // The encoder takes pictures of 2 × 2 pixels and more.
    const AreaSource pixels = area_in_pixels(*target.area, target.display->scale);
    if (pixels.width < 2 || pixels.height < 2)
      return std::unexpected(CaptureError::target_unavailable("The framed area is too small to record"));
  }
  return target;
}

// Whether the portal's stream is `display`: its pixels the display's points
// at its scale, at the display's place where the portal tells one (wlr's
// says 0,0 for every output).
bool stream_is(const portal::StreamInfo& info, const DesktopDisplay& display) {
  const CaptureRect& d = display.points;
  const auto near = [](double pixels, double want) { return std::abs(pixels - want) <= 2; };
  if (!near(info.width, d.width * display.scale) || !near(info.height, d.height * display.scale)) return false;
  return (info.x == 0 && info.y == 0) || (std::lround(d.x) == info.x && std::lround(d.y) == info.y);
}

// The display other than the chosen one that the stream is, if any.
std::optional<std::size_t> other_display_streamed(const portal::StreamInfo& info, const Target& target) {
  for (std::size_t i = 0; i < target.displays.size(); ++i)
    if (i != target.index && stream_is(info, target.displays[i])) return i;
  return std::nullopt;
}

// Whether the stream can be of the chosen display: it is, or it is no other
// display (a desktop may draw at a scale its windows see rounded, 150 % as
// 200 %, and stream a size no display has). Outputs of one size and scale
// are not told apart so where the portal tells no place: each display's own
// kept grant keeps them apart.
bool stream_fits(const portal::StreamInfo& info, const Target& target) {
  if (info.width == 0 || info.height == 0 || !target.display) return true;  // nothing to tell by
  return stream_is(info, *target.display) || !other_display_streamed(info, target);
}

// Why a take of the chosen display does not record what the desktop shared.
CaptureError shared_another(const portal::StreamInfo& info, const Target& target) {
  const std::size_t chosen = target.index.value_or(0) + 1;
  return CaptureError::target_unavailable(fmt::format(
      "The desktop shared Display {} instead of Display {}: start again and choose Display {} in the desktop's dialog",
      other_display_streamed(info, target).value_or(0) + 1, chosen, chosen));
}

}  // namespace

CaptureResult<std::unique_ptr<WaylandScreenCapturer::Opened>> WaylandScreenCapturer::open_stream(
    const CaptureSource& source, std::shared_ptr<Shared> shared, bool pointer_left_out) {
  auto target = target_of(source);
  if (!target) return std::unexpected(target.error());
  const auto kind = std::holds_alternative<WindowSource>(source) ? portal::SourceKind::Window
                                                                 : portal::SourceKind::Monitor;
  const auto pointer = pointer_left_out ? portal::PointerInStream::LeftOut : portal::PointerInStream::Followed;
  // Each display has a grant of its own: the portal's token names one output.
  const std::string display_name = target->display ? target->display->name : std::string();
  auto session = portal::open_remembered(kind, pointer, display_name);
  if (!session) return std::unexpected(session.error());
  if (kind == portal::SourceKind::Monitor && !stream_fits(session->streams().front(), *target)) {
    // The kept grant was given for another output: the desktop is asked
    // again, the stale session closed first.
    diag::log(fmt::format("screen cast: the stream is not display {}; asking again", target->index.value_or(0) + 1));
    session = std::unexpected(CaptureError::cancelled());
    session = portal::open_remembered(kind, pointer, display_name, portal::Choice::Asked);
    if (!session) return std::unexpected(session.error());
    if (!stream_fits(session->streams().front(), *target)) {
      portal::memory::remember(kind, std::nullopt, display_name);  // the next take asks again
      return std::unexpected(shared_another(session->streams().front(), *target));
    }
  }
  auto remote = session->open_pipewire_remote();
  if (!remote) return std::unexpected(remote.error());
  const portal::StreamInfo info = session->streams().front();

  {
    std::lock_guard lock(shared->mutex);
    shared->latest.clear();
    shared->width = shared->height = 0;
    shared->ended.reset();
    // Without a layout the stream is the display at the portal's place, in
    // the desktop's scale.
    shared->display = target->display ? target->display->points : CaptureRect{double(info.x), double(info.y), 0, 0};
    shared->area.reset();
    if (std::holds_alternative<WindowSource>(source)) {
      shared->rect = CaptureRect{0, 0, double(info.width), double(info.height)};
    } else if (target->area && !target->display) {
      const AreaSource& a = *target->area;
      AreaSource kept{a.x - info.x, a.y - info.y, std::max(a.width, 1u), std::max(a.height, 1u)};
      if (info.width > 0 && info.height > 0) {  // only the part on the output can be recorded
        kept.x = std::clamp<std::int32_t>(kept.x, 0, std::int32_t(info.width) - 1);
        kept.y = std::clamp<std::int32_t>(kept.y, 0, std::int32_t(info.height) - 1);
        kept.width = std::min(kept.width, info.width - std::uint32_t(kept.x));
        kept.height = std::min(kept.height, info.height - std::uint32_t(kept.y));
      }
      shared->area = kept;
      shared->rect = CaptureRect{double(info.x + kept.x), double(info.y + kept.y), double(kept.width),
                                 double(kept.height)};
    } else if (target->area) {
      shared->area = target->area;
      const CaptureRect& d = target->display->points;
      shared->rect = CaptureRect{d.x + target->area->x, d.y + target->area->y, double(target->area->width),
                                 double(target->area->height)};
    } else if (target->display) {
      shared->rect = target->display->points;
    } else {
      shared->rect = CaptureRect{double(info.x), double(info.y), double(info.width), double(info.height)};
    }
  }
  auto stream = pipewire::Stream::open(std::move(*remote), info.node,
                                       {[shared](const pipewire::Frame& f) { shared->take(f); },
                                        [shared](const std::string& why) {
                                          {
                                            std::lock_guard lock(shared->mutex);
                                            shared->ended = why;
                                          }
                                          shared->first.notify_all();
                                        }});
  if (!stream) return std::unexpected(stream.error());
  return std::make_unique<Opened>(Opened{source, std::move(*session), std::move(*stream), std::move(shared)});
}

namespace {

// The stream opened ahead of a take (open_ahead): at most one, for one
// source, kept until a start takes it or it is closed. An opening still
// under way is waited for by whoever asks for the same source, so that one
// portal session serves the countdown and the start.
struct Ahead {
  std::mutex mutex;
  std::uint64_t generation = 0;  // a new opening or a close: the older opening's result is let go
  std::optional<CaptureSource> source;
  std::shared_future<CaptureResult<>> ready;
  std::unique_ptr<WaylandScreenCapturer::Opened> opened;
};
Ahead& ahead() {
  static Ahead a;
  return a;
}

}  // namespace

CaptureResult<> WaylandScreenCapturer::open_ahead(const CaptureSource& source) {
  Ahead& a = ahead();
  std::unique_lock lock(a.mutex);
  const bool under_way = a.ready.valid() && a.ready.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  if (a.source == source && (a.opened || under_way)) {
    auto ready = a.ready;
    lock.unlock();
    return ready.get();
  }
  std::unique_ptr<Opened> older = std::move(a.opened);
  std::promise<CaptureResult<>> promise;
  const std::uint64_t generation = ++a.generation;
  a.source = source;
  a.ready = promise.get_future().share();
  lock.unlock();
  older.reset();  // its portal session closed before the next one opens

  CaptureResult<> result;
  auto opened = open_stream(source, std::make_shared<Shared>());
  if (!opened) {
    result = std::unexpected(opened.error());
  } else {
    Shared& shared = *(*opened)->shared;
    std::unique_lock frame_lock(shared.mutex);
    if (!shared.first.wait_for(frame_lock, kFirstFrameWait, [&] { return shared.width > 0 || shared.ended; }))
      result = std::unexpected(CaptureError::target_unavailable("The screen stream sent no picture"));
    else if (shared.ended)
      result = std::unexpected(CaptureError::stream_ended(*shared.ended));
  }
  lock.lock();
  if (result && a.generation == generation) a.opened = std::move(*opened);
  lock.unlock();
  promise.set_value(result);
  return result;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> WaylandScreenCapturer::source_size(const CaptureSource& source) {
  Ahead& a = ahead();
  {
    std::lock_guard lock(a.mutex);
    if (a.opened && a.source == source) {
      std::lock_guard frame_lock(a.opened->shared->mutex);
      if (a.opened->shared->width > 0) return std::pair{a.opened->shared->width, a.opened->shared->height};
    }
  }
  if (std::holds_alternative<AreaSource>(source)) {
    auto target = target_of(source);
    if (!target || !target->area) return std::nullopt;
    const AreaSource pixels = area_in_pixels(*target->area, target->display ? target->display->scale : desktop_scale());
    return std::pair{std::max(pixels.width, 1u), std::max(pixels.height, 1u)};
  }
  return std::nullopt;
}

void WaylandScreenCapturer::close_opened_ahead() {
  Ahead& a = ahead();
  std::unique_lock lock(a.mutex);
  std::unique_ptr<Opened> opened = std::move(a.opened);
  ++a.generation;
  a.source.reset();
  a.ready = {};
  lock.unlock();
}

std::unique_ptr<WaylandScreenCapturer::Opened> WaylandScreenCapturer::take_opened_ahead(const CaptureSource& source) {
  Ahead& a = ahead();
  std::unique_lock lock(a.mutex);
  if (a.source != source || !a.ready.valid()) return nullptr;
  auto ready = a.ready;
  lock.unlock();
  ready.wait();  // an opening under way
  lock.lock();
  if (a.source != source) return nullptr;
  std::unique_ptr<Opened> opened = std::move(a.opened);
  a.source.reset();
  a.ready = {};
  return opened;
}

WaylandScreenCapturer::WaylandScreenCapturer(SessionClock clock, std::uint32_t, std::optional<std::int32_t>)
    : clock_(clock), shared_(std::make_shared<Shared>()) {
  shared_->clock = clock;
}

WaylandScreenCapturer::~WaylandScreenCapturer() { (void)stop(); }

CaptureResult<> WaylandScreenCapturer::warmup() {
  if (portal::ScreenCastSession::probe().version == 0) {
    return std::unexpected(CaptureError::permission_denied(
        "Screen Recording (this Wayland desktop offers no screen-sharing portal: install "
        "xdg-desktop-portal and the portal of your desktop, then try again)"));
  }
  return {};
}

CaptureResult<> WaylandScreenCapturer::attach_events(EventSink sink) {
  std::lock_guard lock(shared_->mutex);
  shared_->events = std::move(sink);
  events_attached_ = true;
  return {};
}

std::optional<CaptureRect> WaylandScreenCapturer::capture_rect() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->rect;
}

CaptureResult<> WaylandScreenCapturer::start(CaptureSource source, FrameSink on_frame, EventSink) {
  if (std::holds_alternative<IosDeviceSource>(source)) {
    return std::unexpected(CaptureError::target_unavailable("iOS device capture does not use the screen portal"));
  }
  (void)stop();
  // A stream opened ahead is a recording's, which shows the pointer.
  std::unique_ptr<Opened> opened = pointer_left_out_ ? nullptr : take_opened_ahead(source);
  if (opened) {
    // The stream opened ahead delivers into its own record: the events and
    // the clock of this capture go there.
    std::lock_guard lock(opened->shared->mutex);
    // Its sharing stopped after it opened (during a countdown): nothing to record.
    if (opened->shared->ended) return std::unexpected(CaptureError::stream_ended(*opened->shared->ended));
    opened->shared->events = std::move(shared_->events);
    opened->shared->clock = clock_;
    shared_ = opened->shared;
  } else {
    auto fresh = open_stream(source, shared_, pointer_left_out_);
    if (!fresh) return std::unexpected(fresh.error());
    opened = std::move(*fresh);
  }

  running_ = std::make_unique<Running>(Running{std::move(opened), {}});
  running_->pacer = std::jthread([shared = shared_, fps = fps_, clock = clock_,
                                  sink = std::move(on_frame)](std::stop_token stop) mutable {
    base::set_current_thread_name("pivra-wl-frames");
    const auto period = std::chrono::nanoseconds(1'000'000'000 / fps);
    auto next = MonoClock::now();
    std::mutex wait_mutex;
    std::condition_variable_any wait;
    while (!stop.stop_requested()) {
      CapturedFrame frame;
      {
        std::unique_lock lock(shared->mutex);
        if (!shared->first.wait_for(lock, std::chrono::milliseconds(50),
                                    [&] { return shared->width > 0 || shared->ended; }))
          continue;
        // A stream that ended sends nothing more: its last picture repeated
        // would pass for the screen as it is now. The recording stops on
        // ended().
        if (shared->ended) return;
        auto lent = shared->borrow();
        lent->bytes.resize(shared->latest.size());
        copy_frame_bytes(lent->bytes, shared->latest);
        lent->buffer = {std::span(lent->bytes), shared->width, shared->height};
        frame.pixel_buffer = &lent->buffer;
        frame.release = [shared, lent](PixelBuffer*) { shared->give_back(lent); };
        frame.width = shared->width, frame.height = shared->height;
      }
      frame.t_ns = clock.now_ns();
      sink(std::move(frame));
      next += period;
      const auto now = MonoClock::now();
      if (next < now) next = now;  // a slow consumer: no burst to catch up
      std::unique_lock lock(wait_mutex);
      wait.wait_until(lock, stop, next, [] { return false; });
    }
  });
  return {};
}

std::optional<std::string> WaylandScreenCapturer::ended() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->ended;
}

CaptureResult<> WaylandScreenCapturer::stop() {
  running_.reset();
  return {};
}

}  // namespace pivra::capture::wayland
