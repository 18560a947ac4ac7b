#pragma once
// A scrolling screenshot: the area's first frame, then the page scrolled by
// synthetic wheel steps (automatic) or by the user (manual), each settled
// frame handed to the stitcher, until the page stops growing, the height cap
// is reached or the window sets the stop flag. Everything blocks: run it on
// a worker thread. The pointer stays hidden over the area while a session lives.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "capture/scroll.h"
#include "capture/still.h"
#include "model/screenshot/error.h"
#include "model/screenshot/scrolling.h"

namespace pivra::screenshot {

struct ScrollArea {  // global points
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScrollArea&) const = default;
};

struct ScrollCaptureRequest {
  ScrollArea area;
  // Cancels an automatic session, ends a manual one.
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<ScrollPreviewSlot> preview;
  // Told, on the session's thread, when the page is lost (a frame shares no
  // rows with the last one taken: scrolled more than a screen at once) and
  // when it is found again.
  std::function<void(bool lost)> on_lost;
  std::uint32_t max_px = 32768;  // height cap, clamped to 4096 … 32768
  bool horizontal = false;
  bool manual = false;
};

// The pauses of a session; tests shorten them.
struct ScrollPacing {
  std::chrono::milliseconds before_first_step{300};
  std::chrono::milliseconds after_scroll{50};
  std::chrono::milliseconds after_push{10};
  std::chrono::milliseconds settle_first{12};  // then each wait one half longer
  std::chrono::milliseconds settle_longest{80};
  std::chrono::milliseconds manual_interval{140};
};

struct ScrollResult {
  std::vector<std::uint8_t> pixels;  // BGRA
  std::uint32_t width = 0, height = 0;
  bool full = false;  // the height cap was reached
  bool grew = false;  // longer than one frame in the scrolling direction
  bool lost = false;  // the last frames could not be joined: the page's end is not in the image
};

class ScrollCaptureSession {
 public:
  static constexpr std::uint32_t kMinCap = 4096, kMaxCap = 32768;

  // Both back ends must outlive the session. An automatic session needs a
  // driver that may post input; a manual one does not.
  static ShotResult<ScrollCaptureSession> begin(ScrollCaptureRequest request,
                                                capture::StillCapturer& capturer,
                                                capture::ScrollDriver& driver,
                                                ScrollPacing pacing = {});

  // A stop by the user returns what was stitched so far.
  static ShotResult<ScrollResult> run(ScrollCaptureSession session);

  std::uint32_t cap() const { return cap_; }

 private:
  struct ShowPointer {
    void operator()(capture::ScrollDriver* driver) const { driver->show_pointer(); }
  };

  ScrollCaptureSession(capture::StillCapturer& capturer, capture::ScrollDriver& driver,
                       Stitcher stitcher)
      : capturer_(capturer), driver_(driver), stitcher_(std::move(stitcher)) {}

  ShotResult<ScrollResult> run_automatic();
  ShotResult<ScrollResult> run_manual();
  // The frame once two captures agree, or nothing for a miss.
  ShotResult<std::optional<std::vector<std::uint8_t>>> settled_frame();
  capture::CaptureResult<capture::StillImage> capture_area();
  // The frame stitched on, the page's loss or finding told.
  StitchOutcome push(std::vector<std::uint8_t> frame);
  void publish();
  bool stopped() const { return stop_ && stop_->load(); }
  void sleep(std::chrono::milliseconds pause) const;
  void bring_target_to_front();
  ScrollResult finish();

  capture::StillCapturer& capturer_;
  capture::ScrollDriver& driver_;
  std::unique_ptr<capture::ScrollDriver, ShowPointer> pointer_hidden_;
  std::optional<capture::ScrollTarget> target_;
  std::int32_t target_pid_ = 0;
  double centre_x_ = 0, centre_y_ = 0;
  Stitcher stitcher_;
  capture::AreaSource area_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<ScrollPreviewSlot> preview_;
  std::function<void(bool)> on_lost_;
  bool lost_ = false;
  std::uint32_t cap_ = kMaxCap;
  bool horizontal_ = false;
  bool manual_ = false;
  std::uint32_t frame_width_ = 0, frame_height_ = 0;
  ScrollPacing pacing_;
};

}  // namespace pivra::screenshot
