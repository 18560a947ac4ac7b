#include "model/screenshot/pipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "base/part_file.h"
#include "base/unique_fd.h"

#include "model/screenshot/image.h"
#include "model/screenshot/library.h"
#include "model/screenshot/naming.h"
#include "recognize/vision_ocr.h"

namespace pivra::screenshot {

namespace fs = std::filesystem;

namespace {

ShotResult<> create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ScreenshotError::io(ec));
  return {};
}

// Pixels per point of a still; at least 1.
double pixel_scale(std::uint32_t pixel_width, double point_width) {
  return std::max(double(pixel_width) / std::max(point_width, 1.0), 1.0);
}

// Takes the next free shot name by creating it, so that two saves at once
// never pick the same one.
ShotResult<fs::path> reserve_shot_path(const fs::path& folder) {
  for (;;) {
    auto path = next_shot_path(folder);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST)
      return std::unexpected(ScreenshotError::io({errno, std::generic_category()}));
  }
}

// A new shot is written as ".cobrune-shot-<process>-<serial>.png.part"
// before it takes its name: hidden, one per save.
constexpr base::PartFileKind kShotPart{"cobrune-shot-", ".png.part"};

// Gives the whole file at `part` the next free shot name, so that the name
// never shows an empty or part-written file to whoever opens it as it
// appears: a hard link, which a taken name refuses (two saves at once never
// share one). Where the file system has no hard links the name is taken by
// creating it empty, and the file renamed over it.
ShotResult<fs::path> publish_shot(const fs::path& part, const fs::path& folder) {
  const auto io = [](int err) { return std::unexpected(ScreenshotError::io({err, std::generic_category()})); };
  for (;;) {
    auto path = next_shot_path(folder);
    if (::link(part.c_str(), path.c_str()) == 0) {
      ::unlink(part.c_str());
      if (const base::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.get() >= 0)
        ::fsync(dir.get());  // the new name as lasting as the file
      return path;
    }
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return io(errno);
    break;
  }
  auto path = reserve_shot_path(folder);
  if (!path) return path;
  if (::rename(part.c_str(), path->c_str()) != 0) {
    const int err = errno;
    ::unlink(path->c_str());
    return io(err);
  }
  return path;
}

// Writes the picture, at one pixel per point where the settings ask, as a
// PNG at `path` (whatever its extension); the size written.
ShotResult<std::pair<std::uint32_t, std::uint32_t>> write_still(std::span<const std::uint8_t> pixels,
                                                                std::uint32_t width, std::uint32_t height,
                                                                std::optional<CaptureRect> capture_rect,
                                                                const settings::Settings& settings,
                                                                const fs::path& path) {
  std::optional<BgraImage> reduced;
  if (settings.screenshot.retina_1x && capture_rect && capture_rect->width > 0 &&
      capture_rect->height > 0) {
    reduced = downscale_to_1x(pixels, width, height, pixel_scale(width, capture_rect->width));
    pixels = reduced->pixels;
    width = reduced->width;
    height = reduced->height;
  }
  if (path.has_parent_path())
    if (auto made = create_folder(path.parent_path()); !made)
      return std::unexpected(std::move(made.error()));
  if (auto w = save_png(path, pixels, width, height); !w) return std::unexpected(std::move(w.error()));
  return std::pair{width, height};
}

}  // namespace

ShotCaptureMode mode_of(const CaptureTarget& target) {
  if (std::holds_alternative<capture::WindowSource>(target)) return ShotCaptureMode::window;
  if (std::holds_alternative<capture::AreaSource>(target)) return ShotCaptureMode::area;
  return ShotCaptureMode::display;
}

capture::CaptureResult<StillImage> ScreenshotPipeline::take_still(
    const CaptureTarget& target, const settings::Settings& settings) {
  return capturer_.capture_still(target, {.include_menu_bar = settings.recording.include_menu_bar,
                                          .exclude_own_windows = !settings.screenshot.include_pivra,
                                          .window_only = true});
}

ShotResult<CapturedShot> ScreenshotPipeline::capture(const CaptureTarget& target,
                                                     const settings::Settings& settings, bool keep_every_pixel) {
  const auto options =
      settings.screenshot.clean_desktop ? settings.recording.stage_options() : settings::StageOptions{};
  if (staging_.apply_for_screenshot(options)) std::this_thread::sleep_for(settle_);
  auto still = take_still(target, settings);
  ShotResult<CapturedShot> result =
      still ? finish_capture(std::move(*still), mode_of(target), settings, keep_every_pixel)
            : std::unexpected(ScreenshotError::capture(std::move(still.error())));
  staging_.restore_if_shot_owned();
  return result;
}

ShotResult<CapturedShot> ScreenshotPipeline::finish_capture(StillImage still, ShotCaptureMode mode,
                                                            const settings::Settings& settings, bool keep_every_pixel) {
  CapturedShot shot;
  if (settings.screenshot.include_cursor) shot.cursor = capturer_.pointer_location();
  if (settings.screenshot.auto_save_to_file) {
    auto saved = save(still.pixels, still.width, still.height, mode, still.rect, settings);
    if (saved) shot.saved_path = std::move(*saved);
    else shot.save_error = std::move(saved.error());
  }
  if (settings.screenshot.retina_1x && !keep_every_pixel) {
    auto one = downscale_to_1x(still.pixels, still.width, still.height,
                               pixel_scale(still.width, still.rect.width));
    still.pixels = std::move(one.pixels);
    still.width = one.width;
    still.height = one.height;
  }
  shot.still = std::move(still);
  return shot;
}

namespace {
template <class Recognise>
capture::CaptureResult<std::pair<StillImage, recognize::OcrLayout>> still_and_layout(
    capture::CaptureResult<StillImage> still, Recognise recognise) {
  if (!still) return std::unexpected(std::move(still.error()));
  auto layout = recognise(still->pixels, still->width, still->height);
  if (!layout) return std::unexpected(std::move(layout.error()));
  return std::pair{std::move(*still), std::move(*layout)};
}
}  // namespace

capture::CaptureResult<std::pair<StillImage, recognize::OcrLayout>>
ScreenshotPipeline::capture_text_layout(const CaptureTarget& target,
                                        const settings::Settings& settings) {
  return still_and_layout(take_still(target, settings), recognize::vision_ocr::recognize_layout);
}

capture::CaptureResult<std::pair<StillImage, recognize::OcrLayout>>
ScreenshotPipeline::capture_qr_layout(const CaptureTarget& target,
                                      const settings::Settings& settings) {
  return still_and_layout(take_still(target, settings),
                          recognize::vision_ocr::recognize_qr_layout);
}

ShotResult<fs::path> ScreenshotPipeline::save(std::span<const std::uint8_t> pixels,
                                              std::uint32_t width, std::uint32_t height,
                                              ShotCaptureMode mode,
                                              std::optional<CaptureRect> capture_rect,
                                              const settings::Settings& settings) {
  const auto folder = settings.screenshot.screenshot_dir();
  if (auto made = create_folder(folder); !made) return std::unexpected(std::move(made.error()));
  // Written and named while this process holds its part file.
  auto saved = [&]() -> ShotResult<std::pair<fs::path, std::pair<std::uint32_t, std::uint32_t>>> {
    const base::PartFile part(folder, kShotPart);
    auto written = write_still(pixels, width, height, capture_rect, settings, part.path());
    if (!written) return std::unexpected(std::move(written.error()));
    auto path = publish_shot(part.path(), folder);
    if (!path) return std::unexpected(std::move(path.error()));
    return std::pair{std::move(*path), *written};
  }();
  // The next save into a folder clears what a crash left there.
  base::remove_stale_parts(folder, kShotPart);
  if (!saved) return std::unexpected(std::move(saved.error()));
  const auto [width_written, height_written] = saved->second;
  return record_saved(saved->first, width_written, height_written, mode, capture_rect, settings);
}

ShotResult<fs::path> ScreenshotPipeline::save_to(std::span<const std::uint8_t> pixels,
                                                 std::uint32_t width, std::uint32_t height,
                                                 ShotCaptureMode mode,
                                                 std::optional<CaptureRect> capture_rect,
                                                 const settings::Settings& settings,
                                                 const fs::path& target) {
  const auto path = with_png_extension(target);
  auto written = write_still(pixels, width, height, capture_rect, settings, path);
  if (!written) return std::unexpected(std::move(written.error()));
  return record_saved(path, written->first, written->second, mode, capture_rect, settings);
}

ShotResult<fs::path> ScreenshotPipeline::record_saved(const fs::path& path, std::uint32_t width,
                                                      std::uint32_t height, ShotCaptureMode mode,
                                                      std::optional<CaptureRect> capture_rect,
                                                      const settings::Settings& settings) {
  const auto folder = settings.screenshot.screenshot_dir();
  if (auto made = create_folder(folder); !made) return std::unexpected(std::move(made.error()));
  std::lock_guard lock(ScreenshotLibrary::process_mutex());
  auto history = ScreenshotLibrary::read(
      folder, std::max<std::uint32_t>(settings.screenshot.history_retention_days, 1));
  history.record({.path = path,
                  .created_unix = unix_now(),
                  .width = width,
                  .height = height,
                  .mode = mode,
                  .capture_rect = capture_rect,
                  .baked = false});
  return path;
}

}  // namespace pivra::screenshot
