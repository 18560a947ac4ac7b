#include "model/screenshot/scroll_session.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "base/diag.h"

namespace pivra::screenshot {

namespace {

constexpr std::uint32_t kVerticalSteps = 220, kHorizontalSteps = 400;
constexpr std::uint32_t kMissesBeforeStop = 7;  // the eighth miss in a row ends the run
constexpr std::uint32_t kSettleCaptures = 30;
constexpr std::uint32_t kKeysPerStep = 5;  // arrow presses a step: a few text lines

// Every still of the session: the menu bar in, the application's own windows out.
constexpr capture::StillOptions kStillOptions{.include_menu_bar = true,
                                              .exclude_own_windows = true,
                                              .window_only = true};

void log(std::string_view line) { diag::log(fmt::format("scroll.session: {}", line)); }

std::string_view mode_name(const ScrollCaptureRequest& request) {
  if (request.manual) return request.horizontal ? "manual-horizontal" : "manual-vertical";
  return request.horizontal ? "auto-horizontal" : "auto-vertical";
}

}  // namespace

ShotResult<ScrollCaptureSession> ScrollCaptureSession::begin(ScrollCaptureRequest request,
                                                             capture::StillCapturer& capturer,
                                                             capture::ScrollDriver& driver,
                                                             ScrollPacing pacing) {
  const auto& a = request.area;
  log(fmt::format("begin area=({},{},{},{}) max_px={} mode={}", a.x, a.y, a.width, a.height,
                  request.max_px, mode_name(request)));
  // The user scrolls a manual session: it needs no input of ours.
  if (!request.manual && !driver.input_trusted()) return std::unexpected(ScreenshotError::accessibility_required());
  if (request.stop && request.stop->load()) return std::unexpected(ScreenshotError::cancelled());

  const capture::AreaSource area{a.x, a.y, std::uint32_t(std::max(a.width, 0)),
                                 std::uint32_t(std::max(a.height, 0))};
  auto first = capturer.capture_still(area, kStillOptions);
  if (!first) return std::unexpected(ScreenshotError::capture(first.error()));
  if (first->width == 0 || first->height == 0)
    return std::unexpected(ScreenshotError::encode("empty first frame"));

  const std::uint32_t cap = std::clamp(request.max_px, kMinCap, kMaxCap);
  const std::uint32_t w = first->width, h = first->height;
  auto stitcher = request.horizontal
                      ? Stitcher(scrolling::transpose_bgra(first->pixels, w, h), h, w,
                                 std::max(cap, w), true)
                      : Stitcher(first->pixels, w, h, std::max(cap, h), false);
  ScrollCaptureSession session(capturer, driver, std::move(stitcher));
  session.area_ = area;
  session.stop_ = std::move(request.stop);
  session.preview_ = std::move(request.preview);
  session.on_lost_ = std::move(request.on_lost);
  session.cap_ = cap;
  session.horizontal_ = request.horizontal;
  session.manual_ = request.manual;
  session.frame_width_ = w;
  session.frame_height_ = h;
  session.pacing_ = pacing;

  const auto& rect = first->rect;
  session.centre_x_ = rect.x + rect.width / 2;
  session.centre_y_ = rect.y + rect.height / 2;
  driver.hide_pointer();
  session.pointer_hidden_.reset(&driver);

  session.target_ = driver.prepare_target(session.centre_x_, session.centre_y_, false);
  session.target_pid_ = driver.last_target_pid();
  if (const auto& t = session.target_) {
    const auto app = driver.app_id_for_pid(t->pid);
    log(fmt::format("target pid={} window={} app={} injection={}", t->pid, t->window,
                    app.value_or("-"), driver.injection_mode()));
  }
  driver.warp_pointer(session.centre_x_, session.centre_y_);
  if (session.target_pid_ > 0) driver.activate_app(session.target_pid_);
  session.publish();
  return session;
}

ShotResult<ScrollResult> ScrollCaptureSession::run(ScrollCaptureSession session) {
  return session.manual_ ? session.run_manual() : session.run_automatic();
}

ShotResult<ScrollResult> ScrollCaptureSession::run_automatic() {
  sleep(pacing_.before_first_step);
  const std::uint32_t limit = horizontal_ ? kHorizontalSteps : kVerticalSteps;
  std::string_view reason = "max_frames";
  std::uint32_t misses = 0;
  // A page that ignores the wheel (a pager in a terminal) is scrolled with
  // its arrow keys instead, once the first wheel step left it as it was.
  enum class Input : std::uint8_t { Wheel, KeysNext, Keys } input = Input::Wheel;
  bool moved = false;
  for (std::uint32_t n = 0; n < limit; ++n) {
    if (stopped()) {
      reason = "cancelled";
      break;
    }
    if (input == Input::Wheel) {
      driver_.post_scroll_wheel(1, 3, true, horizontal_);
    } else if (driver_.post_scroll_keys(kKeysPerStep, false, horizontal_)) {
      input = Input::Keys;
    } else {
      log("no arrow keys to post");
      input = Input::Wheel;
      driver_.post_scroll_wheel(1, 3, true, horizontal_);
    }
    sleep(pacing_.after_scroll);
    auto frame = settled_frame();
    if (!frame) return std::unexpected(frame.error());
    bool miss = true;
    if (*frame) {
      const auto outcome = push(std::move(**frame));
      if (outcome.kind == StitchOutcome::Kind::Appended) {
        publish();
        log(fmt::format("Appended delta_px={}", outcome.rows));
        misses = 0;
        miss = false;
        moved = true;
      } else if (outcome.kind == StitchOutcome::Kind::Full) {
        log("Full (height cap)");
        reason = "full";
        break;
      } else {
        log(fmt::format("no progress {}", outcome.name()));
        if (!moved && n == 0 && outcome.kind == StitchOutcome::Kind::Identical) {
          log("the wheel did not move the page: arrow keys from now on");
          input = Input::KeysNext;
          miss = false;
        }
      }
    }
    if (miss) {
      if (misses >= kMissesBeforeStop) {
        log(fmt::format("stop match_not_found after frame={}", n));
        reason = "match_not_found";
        break;
      }
      ++misses;
    }
    sleep(pacing_.after_push);
  }
  auto result = finish();
  log(fmt::format("auto done reason={} size={}x{} grew={}", reason, result.width, result.height,
                  result.grew));
  bring_target_to_front();
  return result;
}

ShotResult<ScrollResult> ScrollCaptureSession::run_manual() {
  if (!stop_) return std::unexpected(ScreenshotError::encode("manual scroll session requires ctl"));
  for (bool done = false; !done;) {
    sleep(pacing_.manual_interval);
    // Done takes one frame more: what the user scrolled to since the last
    // frame (up to an interval before the press) is theirs too.
    done = stopped();
    auto still = capture_area();
    if (!still) return std::unexpected(ScreenshotError::capture(still.error()));
    if (still->width != frame_width_ || still->height != frame_height_) break;
    // The user scrolls at will: past the cap the stitcher simply stays full.
    if (push(std::move(still->pixels)).kind == StitchOutcome::Kind::Appended) publish();
  }
  auto result = finish();
  bring_target_to_front();
  return result;
}

ShotResult<std::optional<std::vector<std::uint8_t>>> ScrollCaptureSession::settled_frame() {
  std::optional<std::vector<std::uint8_t>> previous;
  auto wait = pacing_.settle_first;
  for (std::uint32_t i = 0; i < kSettleCaptures; ++i) {
    if (i > 0) {
      sleep(wait);
      wait = std::min(wait + wait / 2, pacing_.settle_longest);
    }
    if (stopped()) return std::optional<std::vector<std::uint8_t>>();
    auto still = capture_area();
    if (!still) return std::unexpected(ScreenshotError::capture(still.error()));
    if (still->width != frame_width_ || still->height != frame_height_)
      return std::optional<std::vector<std::uint8_t>>();
    if (previous && *previous == still->pixels) break;
    previous = std::move(still->pixels);
  }
  return previous;
}

capture::CaptureResult<capture::StillImage> ScrollCaptureSession::capture_area() {
  return capturer_.capture_still(area_, kStillOptions);
}

StitchOutcome ScrollCaptureSession::push(std::vector<std::uint8_t> frame) {
  if (horizontal_) frame = scrolling::transpose_bgra(frame, frame_width_, frame_height_);
  const StitchOutcome outcome = stitcher_.push(frame);
  const bool lost = outcome.kind == StitchOutcome::Kind::Unmatched;
  if (lost != lost_) {
    lost_ = lost;
    log(lost ? "lost the page: the frame shares no rows with the last one" : "found the page again");
    if (on_lost_) on_lost_(lost);
  }
  return outcome;
}

void ScrollCaptureSession::publish() {
  if (preview_) scrolling::publish_preview(stitcher_, *preview_);
}

void ScrollCaptureSession::sleep(std::chrono::milliseconds pause) const {
  if (pause.count() > 0) std::this_thread::sleep_for(pause);
}

void ScrollCaptureSession::bring_target_to_front() {
  if (target_pid_ > 0) driver_.activate_app(target_pid_);
}

ScrollResult ScrollCaptureSession::finish() {
  ScrollResult result;
  const std::uint32_t length = stitcher_.height_now();
  result.full = stitcher_.full();
  result.lost = lost_;
  result.grew = length > stitcher_.frame_height();
  if (horizontal_) {
    result.pixels = scrolling::transpose_bgra(stitcher_.output(), stitcher_.width(), length);
    result.width = length;
    result.height = stitcher_.width();
  } else {
    result.pixels = stitcher_.take_output();
    result.width = stitcher_.width();
    result.height = length;
  }
  return result;
}

}  // namespace pivra::screenshot
