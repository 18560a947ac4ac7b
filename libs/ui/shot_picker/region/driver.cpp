// The area recording's capture driver: a thread that grabs the area at the
// chosen rate by due times on the recording clock, and the X11 grabber it
// reads the screen with.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/thread_name.h"
#include "capture/desktop_scale.h"
#include "capture/x11/shm_grabber.h"
#include "capture/x11/x11.h"
#include "ui/shot_picker/region/region.h"

namespace pivra::shot_picker {

namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

// While paused the thread looks again this often (a resume also wakes it).
constexpr auto kPausedPoll = 50ms;

class SteadyClock final : public RegionClock {
 public:
  RegionInstant now() override { return std::chrono::steady_clock::now(); }
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, RegionInstant until) override {
    wake.wait_until(lock, until);
  }
};

// The picker draws over the area only where its own pixels are; there the
// last picture seen without them stands in.
class X11RegionGrabber final : public RegionGrabber {
 public:
  X11RegionGrabber(std::shared_ptr<const std::vector<std::uint8_t>> clean, std::uint32_t width, std::uint32_t height)
      : plate_(clean ? *clean : std::vector<std::uint8_t>{}), plate_width_(width), plate_height_(height) {}

  // The area is in points; the root is read in its device pixels (two a
  // point on a 200 % desktop), the take keeping every pixel of it.
  std::optional<RegionGrab> grab(const settings::CaptureArea& area) override {
    if (!grabber_ && !open()) return std::nullopt;
    const capture::AreaSource pixels =
        capture::area_in_pixels({area.x, area.y, area.width, area.height}, capture::desktop_scale());
    auto frame = grabber_->grab(grabber_->connection().root(), pixels.x, pixels.y, pixels.width, pixels.height,
                                capture::x11::AlphaPass::opaque);
    if (!frame) return std::nullopt;
    RegionGrab out;
    const auto px = frame->pixels();
    out.bgra.assign(px.begin(), px.end());
    out.width = frame->width;
    out.height = frame->height;
    frame->release_now();
    cover_own_pixels(out, area);
    return out;
  }

  void set_own(OwnPixels own) {
    std::lock_guard lock(own_mutex_);
    // The rectangles shown until now stay covered for one more grab: the
    // window may not have been repainted yet.
    previous_own_ = std::move(own_);
    own_ = std::move(own);
    keep_previous_ = true;
  }

 private:
  bool open() {
    auto conn = capture::x11::Connection::open();
    if (!conn) return false;
    auto made = capture::x11::ShmGrabber::create(*conn, 1);
    if (!made) return false;
    grabber_ = std::move(*made);
    return true;
  }

  // The own rectangles are in the area's points, the grab in its pixels.
  void cover_own_pixels(RegionGrab& g, const settings::CaptureArea& area) {
    const float sx = float(g.width) / float(std::max<std::uint32_t>(area.width, 1));
    const float sy = float(g.height) / float(std::max<std::uint32_t>(area.height, 1));
    std::vector<gui::Bounds> rects;
    {
      std::lock_guard lock(own_mutex_);
      rects = own_.rects;
      if (keep_previous_) rects.insert(rects.end(), previous_own_.rects.begin(), previous_own_.rects.end());
      keep_previous_ = false;
    }
    const bool plate_fits = plate_width_ == g.width && plate_height_ == g.height &&
                            plate_.size() == std::size_t(g.width) * g.height * 4;
    if (plate_fits) {
      const std::size_t stride = std::size_t(g.width) * 4;
      for (const gui::Bounds& r : rects) {
        const auto x0 = std::uint32_t(std::clamp(std::floor(r.left() * sx), 0.0f, float(g.width)));
        const auto x1 = std::uint32_t(std::clamp(std::ceil(r.right() * sx), 0.0f, float(g.width)));
        const auto y0 = std::uint32_t(std::clamp(std::floor(r.top() * sy), 0.0f, float(g.height)));
        const auto y1 = std::uint32_t(std::clamp(std::ceil(r.bottom() * sy), 0.0f, float(g.height)));
        for (std::uint32_t y = y0; y < y1 && x0 < x1; ++y)
          std::memcpy(&g.bgra[y * stride + x0 * 4], &plate_[y * stride + x0 * 4], std::size_t(x1 - x0) * 4);
      }
    }
    // What was grabbed, covered, is the clean picture from now on.
    plate_ = g.bgra;
    plate_width_ = g.width;
    plate_height_ = g.height;
  }

  std::unique_ptr<capture::x11::ShmGrabber> grabber_;
  std::vector<std::uint8_t> plate_;
  std::uint32_t plate_width_ = 0, plate_height_ = 0;
  std::mutex own_mutex_;
  OwnPixels own_, previous_own_;
  bool keep_previous_ = false;
};

}  // namespace

std::shared_ptr<RegionClock> steady_region_clock() { return std::make_shared<SteadyClock>(); }

std::shared_ptr<RegionGrabber> x11_region_grabber(std::shared_ptr<const std::vector<std::uint8_t>> clean_bgra,
                                                  std::uint32_t clean_width, std::uint32_t clean_height) {
  return std::make_shared<X11RegionGrabber>(std::move(clean_bgra), clean_width, clean_height);
}

void set_own_pixels(RegionGrabber& grabber, OwnPixels own) {
  if (auto* x11 = dynamic_cast<X11RegionGrabber*>(&grabber)) x11->set_own(std::move(own));
}

// ---- the recording clock

void RegionTimeline::start(RegionInstant now) {
  started_ = now;
  paused_total_ = microseconds{0};
  paused_at_.reset();
}

void RegionTimeline::pause(RegionInstant now) {
  if (!paused_at_) paused_at_ = now;
}

void RegionTimeline::resume(RegionInstant now) {
  if (!paused_at_) return;
  paused_total_ += std::chrono::duration_cast<microseconds>(now - *paused_at_);
  paused_at_.reset();
}

microseconds RegionTimeline::elapsed(RegionInstant now) const {
  const RegionInstant until = paused_at_ ? *paused_at_ : now;
  const auto run = std::chrono::duration_cast<microseconds>(until - started_) - paused_total_;
  return std::max(run, microseconds{0});
}

// ---- the driver

RegionDriver::RegionDriver(settings::CaptureArea area, std::uint32_t fps, std::shared_ptr<RegionGrabber> grabber,
                           std::shared_ptr<RegionClock> clock)
    : area_(area), fps_(std::max<std::uint32_t>(fps, 1)), grabber_(std::move(grabber)), clock_(std::move(clock)) {}

RegionDriver::~RegionDriver() { stop(); }

void RegionDriver::start() {
  {
    std::lock_guard lock(mutex_);
    timeline_.start(clock_->now());
  }
  thread_ = std::thread([this] {
    base::set_current_thread_name("pivra-region-cap");
    loop();
  });
}

void RegionDriver::run_here() {
  {
    std::lock_guard lock(mutex_);
    timeline_.start(clock_->now());
  }
  loop();
}

void RegionDriver::pause() {
  std::lock_guard lock(mutex_);
  timeline_.pause(clock_->now());
  wake_.notify_all();
}

void RegionDriver::resume() {
  std::lock_guard lock(mutex_);
  timeline_.resume(clock_->now());
  wake_.notify_all();
}

void RegionDriver::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void RegionDriver::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const RegionInstant now = clock_->now();
    if (timeline_.paused()) {
      clock_->wait_until(lock, wake_, now + kPausedPoll);
      continue;
    }
    const auto at = timeline_.elapsed(now);
    const auto due_of = [this](std::uint64_t k) { return microseconds(std::int64_t(k * 1'000'000 / fps_)); };
    if (due_of(next_frame_) > at) {
      clock_->wait_until(lock, wake_, now + (due_of(next_frame_) - at));
      continue;
    }
    // A grab that ran past the next due times gives those up: the frame
    // taken now stands for the latest time that is due.
    while (due_of(next_frame_ + 1) <= at) {
      ++next_frame_;
      ++skipped_;
    }
    const std::uint64_t t_ms = std::uint64_t(due_of(next_frame_).count() / 1000);
    ++next_frame_;
    lock.unlock();
    std::optional<RegionGrab> grabbed = grabber_->grab(area_);
    if (grabbed && grabbed->width && grabbed->height) {
      // Stored under its own lock, so the UI's clock reads never wait on it.
      std::lock_guard take_lock(take_mutex_);
      (void)take_.add(t_ms, grabbed->bgra, grabbed->width, grabbed->height);
    }
    lock.lock();
  }
}

bool RegionDriver::paused() const {
  std::lock_guard lock(mutex_);
  return timeline_.paused();
}

std::uint64_t RegionDriver::elapsed_ms() const {
  std::lock_guard lock(mutex_);
  return std::uint64_t(timeline_.elapsed(clock_->now()).count() / 1000);
}

std::size_t RegionDriver::frame_count() const {
  std::lock_guard lock(take_mutex_);
  return take_.frames().size();
}

std::uint64_t RegionDriver::skipped() const {
  std::lock_guard lock(mutex_);
  return skipped_;
}

std::optional<region_record::RegionFrame> RegionDriver::latest_frame() const {
  std::lock_guard lock(take_mutex_);
  if (take_.frames().empty()) return std::nullopt;
  return take_.frames().back();
}

std::vector<region_record::RegionFrame> RegionDriver::frames() const {
  std::lock_guard lock(take_mutex_);
  return take_.frames();
}

}  // namespace pivra::shot_picker
