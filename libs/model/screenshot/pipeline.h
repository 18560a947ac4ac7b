#pragma once
// Taking a screenshot: stage the desktop, take one still, note the pointer,
// save it when the settings ask, keep one pixel per point when asked, and
// enter every saved file in the history of the screenshot folder. No window
// and no state between calls; everything blocks, so call it off the UI thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "capture/still.h"
#include "model/screenshot/error.h"
#include "model/screenshot/records.h"
#include "model/settings/settings.h"
#include "recognize/ocr_layout.h"

namespace pivra::screenshot {

using capture::CaptureTarget;
using capture::StillImage;

// The desktop staging that recordings use, as a screenshot borrows it. The
// recording stage fills it in; tests pass a fake.
class DesktopStaging {
 public:
  virtual ~DesktopStaging() = default;
  // True only when this call staged something; the screenshot then owns it.
  virtual bool apply_for_screenshot(const settings::StageOptions& options) = 0;
  // Restores in the background a staging that a screenshot owns; else nothing.
  virtual void restore_if_shot_owned() = 0;
};

struct CapturedShot {
  std::optional<capture::PointerLocation> cursor;  // with include_cursor, when readable
  StillImage still;                                // one pixel per point with retina_1x
  std::optional<std::filesystem::path> saved_path;  // written by auto-save
  // Why auto-save wrote no file (a folder that cannot be written, a full
  // disk): the shot itself is whole and goes on to the clipboard and the overlay.
  std::optional<ScreenshotError> save_error;
};

// "display", "window" or "area" by what was captured.
ShotCaptureMode mode_of(const CaptureTarget& target);

class ScreenshotPipeline {
 public:
  // Both must outlive the pipeline. `settle` is the pause after staging.
  ScreenshotPipeline(capture::StillCapturer& capturer, DesktopStaging& staging,
                     std::chrono::milliseconds settle = std::chrono::milliseconds(300))
      : capturer_(capturer), staging_(staging), settle_(settle) {}

  // With `keep_every_pixel` the shot's still stays as captured where the
  // settings save the file at one pixel per point (the file is reduced all
  // the same).
  ShotResult<CapturedShot> capture(const CaptureTarget& target, const settings::Settings& settings,
                                   bool keep_every_pixel = false);

  // One still (no staging, no saving) and the text lines or codes read in it.
  capture::CaptureResult<std::pair<StillImage, recognize::OcrLayout>> capture_text_layout(
      const CaptureTarget& target, const settings::Settings& settings);
  capture::CaptureResult<std::pair<StillImage, recognize::OcrLayout>> capture_qr_layout(
      const CaptureTarget& target, const settings::Settings& settings);

  // After the still: pointer, auto-save, one pixel per point.
  ShotResult<CapturedShot> finish_capture(StillImage still, ShotCaptureMode mode,
                                          const settings::Settings& settings, bool keep_every_pixel = false);

  // Saves under the next free shot name of the screenshot folder.
  static ShotResult<std::filesystem::path> save(std::span<const std::uint8_t> pixels,
                                                std::uint32_t width, std::uint32_t height,
                                                ShotCaptureMode mode,
                                                std::optional<CaptureRect> capture_rect,
                                                const settings::Settings& settings);
  // Saves as PNG at the path (its extension made "png") and records it;
  // returns the path written.
  static ShotResult<std::filesystem::path> save_to(std::span<const std::uint8_t> pixels,
                                                   std::uint32_t width, std::uint32_t height,
                                                   ShotCaptureMode mode,
                                                   std::optional<CaptureRect> capture_rect,
                                                   const settings::Settings& settings,
                                                   const std::filesystem::path& path);
  // Enters a written file in the history of the screenshot folder. A history
  // that cannot be written is not reported: the shot is saved all the same.
  static ShotResult<std::filesystem::path> record_saved(const std::filesystem::path& path,
                                                        std::uint32_t width, std::uint32_t height,
                                                        ShotCaptureMode mode,
                                                        std::optional<CaptureRect> capture_rect,
                                                        const settings::Settings& settings);

 private:
  capture::CaptureResult<StillImage> take_still(const CaptureTarget& target,
                                                const settings::Settings& settings);

  capture::StillCapturer& capturer_;
  DesktopStaging& staging_;
  std::chrono::milliseconds settle_;
};

}  // namespace pivra::screenshot
