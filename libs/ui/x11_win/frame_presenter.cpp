#include "ui/x11_win/frame_presenter.h"

#include <sys/ipc.h>
#include <unistd.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/thread_name.h"
#include "base/thread_priority.h"
#include "base/thread_raise/thread_raise.h"
#include "capture/x11/x11.h"
#include "gui/paint.h"
#include "gui/window.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/pixel_format.h"

namespace pivra::x11_win {

namespace {

using capture::x11::Reply;
using Clock = gui::FramePresenter::Clock;

// The rectangle of device pixels a rectangle of whole window points covers.
xcb_rectangle_t rectangle(const gui::Bounds& b, int scale) {
  return {std::int16_t(std::lround(b.left()) * scale), std::int16_t(std::lround(b.top()) * scale),
          std::uint16_t(std::max(std::lround(b.size.width), 0L) * scale),
          std::uint16_t(std::max(std::lround(b.size.height), 0L) * scale)};
}

// No frame is planned further ahead than this: a moment past it is another
// clock's (a test's), and the picture is put at once.
constexpr auto kMostAhead = std::chrono::milliseconds(250);
// Frames waiting for their moments: the one composed ahead, and the one the
// window's frame handed over before it.
constexpr std::size_t kMostWaiting = 4;

// The thread wakes for a put of some 50 us: a short slice asked of the
// scheduler (no privilege needed) puts it ahead of threads that run long
// turns when it wakes, as an interactive thread is.
constexpr std::chrono::microseconds kPresentTurn{100};  // the shortest slice the kernel takes

// The connection, and with it what the server keeps for it (the segment
// attached, the graphics context).
struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

struct Detach {
  void operator()(void* memory) const { ::shmdt(memory); }
};

// A System V segment the server reads the pictures from.
struct Shared {
  std::unique_ptr<void, Detach> memory;
  std::size_t bytes = 0;
  xcb_shm_seg_t segment = 0;
};

class X11FramePresenter final : public gui::FramePresenter {
 public:
  X11FramePresenter(Connection connection, xcb_window_t window, std::uint8_t depth)
      : connection_(std::move(connection)), window_(window), depth_(depth) {
    xcb_connection_t* c = connection_.get();
    gc_ = xcb_generate_id(c);
    const std::uint32_t no_exposures = 0;
    xcb_create_gc(c, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
    xcb_flush(c);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  // The thread stops and joins first (declared last); the connection then
  // closes, and the server lets go of its segment and context with it.
  ~X11FramePresenter() override = default;

  void place(std::optional<Place> where) override {
    std::lock_guard lock(mutex_);
    if (where == place_) return;
    place_ = std::move(where);
    clip_.reset();
    changed_locked();
  }
  std::optional<Place> placed() const override {
    std::lock_guard lock(mutex_);
    return broken_ ? std::nullopt : place_;
  }
  void accept(std::optional<std::uint64_t> series) override {
    std::lock_guard lock(mutex_);
    if (series == series_) return;
    series_ = series;
    std::erase_if(waiting_, [&](const Job& j) { return j.series != series; });
    if (shown_ && shown_series_ != series) shown_.reset();
    changed_locked();
  }
  void show_at(Picture picture, std::uint64_t series, std::uint64_t frame_ms, Clock::time_point at) override {
    if (!picture) return;
    std::lock_guard lock(mutex_);
    if (broken_ || series_ != series) return;
    if ((!waiting_.empty() && waiting_.back().frame_ms >= frame_ms) || (shown_ && shown_->frame_ms >= frame_ms)) return;
    if (waiting_.size() >= kMostWaiting) waiting_.pop_front();
    waiting_.push_back(Job{std::move(picture), series, frame_ms, std::min(at, Clock::now() + kMostAhead)});
    changed_locked();
  }
  std::optional<Shown> shown() const override {
    std::lock_guard lock(mutex_);
    return broken_ ? std::nullopt : shown_;
  }
  std::uint64_t puts() const override { return puts_.load(); }
  void hold() override {
    std::lock_guard lock(mutex_);
    ++holds_;
    changed_locked();
  }
  void release() override {
    // What the window sent on Qt's connection before is on the window once
    // the server answers there; with no series there is nothing to put (a
    // paused stage repaints without waiting for the server).
    bool presenting = false;
    {
      std::lock_guard lock(mutex_);
      presenting = series_.has_value();
    }
    if (presenting) sync_with_server();
    std::lock_guard lock(mutex_);
    if (holds_ > 0) --holds_;
    changed_locked();
  }

 private:
  struct Job {
    Picture picture;
    std::uint64_t series = 0, frame_ms = 0;
    Clock::time_point at;
  };

  void changed_locked() {
    ++changes_;
    wake_.notify_one();
  }

  void run(std::stop_token stop) {
    base::set_current_thread_name("pivra-present");
    (void)base::ask_short_turns(kPresentTurn);
    base::raise_current_thread();
    std::unique_lock lock(mutex_);
    while (wake_.wait(lock, stop, [&] { return !waiting_.empty() && holds_ == 0; })) {
      const auto lead = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(handled_ms_));
      // Of the frames whose moment has come, the newest; else the first to come.
      std::size_t pick = 0;
      while (pick + 1 < waiting_.size() && waiting_[pick + 1].at - lead <= Clock::now()) ++pick;
      const Job job = waiting_[pick];
      const std::uint64_t seen = changes_;
      const int scale = place_ ? place_->scale : 1;
      // Device pixels a pixel of the picture: none where its pixels do not
      // fall on whole device pixels.
      const int spread = spread_of(job.picture->image, scale);
      // The picture goes into the shared memory ahead of its moment, so
      // that at the moment only the request is sent.
      if (copied_ != job.picture || copied_scale_ != spread) {
        lock.unlock();
        const bool copied = copy_in(job.picture->image, spread);
        lock.lock();
        copied_ = copied ? job.picture : nullptr;
        copied_scale_ = spread;
        if (!copied) {
          if (changes_ == seen) waiting_.erase(waiting_.begin(), waiting_.begin() + std::ptrdiff_t(pick) + 1);
          continue;
        }
        if (changes_ != seen) continue;  // another picture, or another place: look again
      }
      if (wake_.wait_until(lock, stop, job.at - lead, [&] { return changes_ != seen; })) continue;
      if (stop.stop_requested()) return;
      // A later frame came due while this one waited: that one goes instead.
      if (pick + 1 < waiting_.size() && waiting_[pick + 1].at - lead <= Clock::now()) continue;
      waiting_.erase(waiting_.begin(), waiting_.begin() + std::ptrdiff_t(pick) + 1);
      const QImage& image = job.picture->image;
      const QSizeF points = image.deviceIndependentSize();
      if (broken_ || series_ != job.series || !place_ || place_->scale != scale ||
          place_->size != gui::Size{float(points.width()), float(points.height())})
        continue;
      xcb_connection_t* c = connection_.get();
      if (!clip_) {
        clip_.emplace();
        for (const gui::Bounds& b : place_->shown)
          if (const xcb_rectangle_t r = rectangle(b, scale); r.width > 0 && r.height > 0) clip_->push_back(r);
        xcb_set_clip_rectangles(c, XCB_CLIP_ORDERING_UNSORTED, gc_, 0, 0, std::uint32_t(clip_->size()), clip_->data());
      }
      if (clip_->empty()) continue;
      const auto width = std::uint16_t(image.width() * spread), height = std::uint16_t(image.height() * spread);
      xcb_shm_put_image(c, window_, gc_, width, height, 0, 0, width, height,
                        std::int16_t(std::lround(place_->origin.x * scale)),
                        std::int16_t(std::lround(place_->origin.y * scale)), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                        shared_.segment, 0);
      const xcb_get_input_focus_cookie_t handled = xcb_get_input_focus(c);
      xcb_flush(c);
      const Clock::time_point sent = Clock::now();
      shown_ = Shown{job.picture, job.frame_ms};
      shown_series_ = job.series;
      ++puts_;
      lock.unlock();
      // The server has read the memory once it answers what was asked after
      // the put; errors (the window gone) are ours alone.
      Reply<xcb_get_input_focus_reply_t> answer(xcb_get_input_focus_reply(c, handled, nullptr));
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
      lock.lock();
      if (!answer || xcb_connection_has_error(c)) {
        broken_ = true;
        shown_.reset();
        waiting_.clear();
        continue;
      }
      // A server that was busy says nothing of the usual put.
      if (ms < 4) handled_ms_ += (ms - handled_ms_) / 16;
    }
  }

  // Device pixels (across and down) a pixel of `image` covers on a window
  // of `scale` device pixels a point; 0 where that is not a whole number.
  static int spread_of(const QImage& image, int scale) {
    const int ratio = int(std::lround(image.devicePixelRatio()));
    return ratio >= 1 && image.devicePixelRatio() == ratio && scale % ratio == 0 ? scale / ratio : 0;
  }

  // Into the shared memory, made larger when the picture needs it, each
  // pixel on `scale` × `scale` device pixels as the window's own paint
  // draws it (unsmoothed).
  bool copy_in(const QImage& image, int scale) {
    if (image.isNull() || image.depth() != 32 || scale < 1) return false;
    const std::size_t row = std::size_t(image.width()) * 4;
    const std::size_t out_row = row * std::size_t(scale), bytes = out_row * std::size_t(image.height() * scale);
    if (bytes > shared_.bytes && !share(bytes)) return false;
    auto* to = static_cast<std::uint8_t*>(shared_.memory.get());
    if (scale == 1 && std::size_t(image.bytesPerLine()) == row) {
      std::memcpy(to, image.constBits(), bytes);
      return true;
    }
    for (int y = 0; y < image.height(); ++y) {
      auto* first = to + out_row * std::size_t(y * scale);
      const auto* from = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
      if (scale == 1) {
        std::memcpy(first, from, row);
        continue;
      }
      auto* px = reinterpret_cast<std::uint32_t*>(first);
      for (int x = 0; x < image.width(); ++x) px = std::fill_n(px, scale, from[x]);
      for (int k = 1; k < scale; ++k) std::memcpy(first + out_row * std::size_t(k), first, out_row);
    }
    return true;
  }

  bool share(std::size_t bytes) {
    xcb_connection_t* c = connection_.get();
    if (shared_.segment) xcb_shm_detach(c, shared_.segment);
    shared_ = {};
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = ::shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
      ::shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    shared_.memory.reset(memory);
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    // The segment goes once both sides have let go of it.
    Reply<xcb_generic_error_t> refused(xcb_request_check(c, xcb_shm_attach_checked(c, segment, std::uint32_t(id), 1)));
    ::shmctl(id, IPC_RMID, nullptr);
    if (refused) return false;
    shared_.segment = segment;
    shared_.bytes = bytes;
    return true;
  }

  Connection connection_;
  const xcb_window_t window_;
  const std::uint8_t depth_;
  xcb_gcontext_t gc_ = 0;
  Shared shared_;  // the thread's alone

  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::optional<Place> place_;
  std::optional<std::vector<xcb_rectangle_t>> clip_;  // set on the context for `place_`
  std::optional<std::uint64_t> series_;
  std::deque<Job> waiting_;  // by their frames' times
  Picture copied_;           // what the shared memory holds (the thread's)
  int copied_scale_ = 1;     // and at what scale
  std::optional<Shown> shown_;
  std::uint64_t shown_series_ = 0;
  std::uint64_t changes_ = 0;
  int holds_ = 0;  // the window is painting the rectangles placed: nothing is put
  bool broken_ = false;  // the connection failed or the window went: the window's paint shows all
  double handled_ms_ = 0.5;  // a put's handling by the server (running mean)
  std::atomic<std::uint64_t> puts_{0};
  // Last: told to stop and joined first.
  std::jthread thread_;
};

class X11FramePresenters final : public gui::FramePresenters {
 public:
  std::unique_ptr<gui::FramePresenter> open(gui::Window& window) override { return open_frame_presenter(window); }
};

}  // namespace

std::unique_ptr<gui::FramePresenter> open_frame_presenter(gui::Window& window) {
  if (QGuiApplication::platformName() != "xcb") return nullptr;
  const xcb_window_t target = native_window(window);
  if (!target) return nullptr;
  Connection connection(xcb_connect(nullptr, nullptr));
  xcb_connection_t* c = connection.get();
  if (xcb_connection_has_error(c)) return nullptr;
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
  if (!shm || !shm->present) return nullptr;
  const auto geometry_asked = xcb_get_geometry(c, target);
  const auto attributes_asked = xcb_get_window_attributes(c, target);
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometry_asked, nullptr));
  Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, attributes_asked, nullptr));
  if (!geometry || !attributes || !format_for(xcb_get_setup(c), geometry->depth, attributes->visual)) return nullptr;
  return std::make_unique<X11FramePresenter>(std::move(connection), target, geometry->depth);
}

void install_frame_presenters(gui::App& app) {
  if (QGuiApplication::platformName() == "xcb") gui::set_frame_presenters(app, std::make_shared<X11FramePresenters>());
}

}  // namespace pivra::x11_win
