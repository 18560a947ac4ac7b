#include "capture/x11/still_capture.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "base/thread_name.h"
#include "capture/desktop_scale.h"
#include "capture/opaque_alpha.h"
#include "capture/x11/content_filter.h"
#include "capture/x11/shm_grabber.h"
#include "capture/x11/sources.h"
#include "capture/x11/x11.h"

namespace pivra::capture::roduzeda {

namespace {

struct Region {
  std::int32_t x, y;
  std::uint32_t width, height;
};

// Reads a region of a drawable as opaque BGRA.
CaptureResult<std::vector<std::uint8_t>> read_pixels(x11::Connection& c, xcb_drawable_t drawable,
                                                     Region r) {
  xcb_generic_error_t* raw_error = nullptr;
  x11::Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
      c.get(),
      xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(r.x),
                    static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.width),
                    static_cast<std::uint16_t>(r.height), ~0u),
      &raw_error));
  x11::Reply<xcb_generic_error_t> error(raw_error);
  if (!reply)
    return std::unexpected(CaptureError::encoder(fmt::format(
        "failed to capture screenshot: X error {}", error ? int(error->error_code) : 0)));
  const std::size_t bytes = std::size_t(r.width) * r.height * 4;
  if (std::size_t(xcb_get_image_data_length(reply.get())) < bytes)
    return std::unexpected(CaptureError::encoder("failed to read screenshot pixels: short image"));
  std::vector<std::uint8_t> pixels(bytes);
  std::memcpy(pixels.data(), xcb_get_image_data(reply.get()), bytes);
  if (reply->depth != 32) make_opaque(pixels);
  return pixels;
}

// The same through one MIT-SHM segment (a whole display's pixels never pass
// through the socket); none when the server offers no MIT-SHM or refuses
// the read, and the socket read is taken. The segment is kept while stills
// follow one another (a scrolling capture's frames) and let go once none
// came for a few seconds: a screenshot or a take's frozen desktop would
// otherwise hold a display's worth of shared memory for the process.
constexpr auto kSegmentKeptFor = std::chrono::seconds(5);

struct KeptSegment {
  std::mutex mutex;
  x11::Connection* conn = nullptr;
  std::unique_ptr<x11::ShmGrabber> grabber;
  bool unavailable = false;
  std::chrono::steady_clock::time_point last_use;
  bool letting_go = false;  // the thread below waits to let go of the segment
  std::condition_variable_any idle;
  std::jthread let_go;  // last: stopped and joined before the rest goes

  // Under the mutex, after a use.
  void let_go_when_idle() {
    last_use = std::chrono::steady_clock::now();
    if (letting_go) return;
    if (let_go.joinable()) let_go.join();  // ended, or ending once it has the mutex back
    letting_go = true;
    let_go = std::jthread([this](std::stop_token stop) {
      base::set_current_thread_name("pivra-still-shm");
      std::unique_lock lock(mutex);
      while (!stop.stop_requested()) {
        const auto until = last_use + kSegmentKeptFor;
        if (std::chrono::steady_clock::now() >= until) {
          grabber.reset();
          conn = nullptr;
          break;
        }
        idle.wait_until(lock, stop, until, [] { return false; });
      }
      letting_go = false;
    });
  }
};

KeptSegment& kept_segment() {
  static KeptSegment kept;
  return kept;
}

std::optional<std::vector<std::uint8_t>> read_pixels_shm(x11::Connection& c, xcb_drawable_t drawable, Region r) {
  KeptSegment& kept = kept_segment();
  std::lock_guard lock(kept.mutex);
  if (kept.unavailable) return std::nullopt;
  if (kept.conn != &c || !kept.grabber) {
    kept.grabber.reset();
    auto conn = x11::shared_connection();
    if (!conn || conn->get() != &c || !x11::shm_available(c)) {
      kept.unavailable = conn && conn->get() == &c;
      return std::nullopt;
    }
    auto made = x11::ShmGrabber::create(*conn, 1);
    if (!made) return std::nullopt;
    kept.grabber = std::move(*made);
    kept.conn = &c;
  }
  kept.let_go_when_idle();
  auto frame = kept.grabber->grab(drawable, r.x, r.y, r.width, r.height, x11::AlphaPass::opaque);
  if (!frame) return std::nullopt;
  const auto px = frame->pixels();
  return std::vector<std::uint8_t>(px.begin(), px.end());
}

CaptureResult<std::vector<std::uint8_t>> read_window_pixels(x11::Connection& c, xcb_window_t window,
                                                            Region r) {
  if (const auto composite = x11::CompositeWindow::redirect(c, window)) {
    const auto pixmap = composite->name_pixmap();
    auto pixels = read_pixels(c, pixmap, {0, 0, r.width, r.height});
    xcb_free_pixmap(c.get(), pixmap);
    if (pixels) return pixels;
  }
  return read_pixels(c, c.root(), r);
}

CaptureResult<std::vector<std::uint8_t>> read_root(x11::Connection& c, Region r) {
  if (auto shm = read_pixels_shm(c, c.root(), r)) return std::move(*shm);
  return read_pixels(c, c.root(), r);
}

}  // namespace

CaptureResult<StillImage> capture_still(const CaptureTarget& target, std::uint32_t flags) {
  auto content = screen::fetch_shareable_content();
  if (!content) return std::unexpected(content.error());
  auto built = screen::build_content_filter(target, **content, flags);
  if (!built && std::holds_alternative<WindowSource>(target)) {
    // The window may be newer than the cached content.
    auto fresh = screen::query_shareable_content();
    if (!fresh) return std::unexpected(CaptureError::permission_denied(kScreenRecordingPermission));
    screen::store_shareable_content(*fresh);
    content = fresh;
    built = screen::build_content_filter(target, **content, flags);
  }
  if (!built) return std::unexpected(built.error());
  auto conn = x11::shared_connection();
  if (!conn) return std::unexpected(conn.error());
  auto& c = **conn;

  if (const auto* area = std::get_if<AreaSource>(&target)) {
    const double aw = area->width, ah = area->height;
    const auto display = screen::display_at_point(**content, area->x + std::max(aw, 1.0) / 2,
                                                  area->y + std::max(ah, 1.0) / 2);
    if (!display)
      return std::unexpected(
          CaptureError::target_unavailable("no display is available for area capture"));
    const auto& d = display->bounds;
    const std::int64_t img_w = display->pixel_width, img_h = display->pixel_height;
    const double scale = std::max(
        {double(img_w) / std::max(d.width, 1.0), double(img_h) / std::max(d.height, 1.0), 1.0});
    const auto clamp = [](std::int64_t v, std::int64_t lo, std::int64_t hi) {
      return std::max(lo, std::min(v, hi));
    };
    const std::int64_t left =
        clamp(std::int64_t(std::floor(scale * (area->x - d.x))), 0, img_w - 1);
    const std::int64_t top = clamp(std::int64_t(std::floor(scale * (area->y - d.y))), 0, img_h - 1);
    const std::int64_t right =
        std::max(clamp(std::int64_t(std::ceil(scale * (area->x - d.x + aw))), 0, img_w), left + 1);
    const std::int64_t bottom =
        std::max(clamp(std::int64_t(std::ceil(scale * (area->y - d.y + ah))), 0, img_h), top + 1);
    if (right - left < 2 || bottom - top < 2)
      return std::unexpected(CaptureError::encoder("area crop empty"));
    // Only the crop is read: the same pixels as cutting it out of the whole display.
    const Region region{std::int32_t(d.x + left), std::int32_t(d.y + top),
                        std::uint32_t(right - left), std::uint32_t(bottom - top)};
    auto pixels = read_root(c, region);
    if (!pixels) return std::unexpected(pixels.error());
    return StillImage{std::move(*pixels),
                      {double(area->x), double(area->y), aw, ah},
                      region.width,
                      region.height};
  }

  const auto [w, h] = screen::refine_output_size(*built, built->width, built->height);
  const auto& d = built->filter.display.bounds;
  if (built->filter.kind == screen::ContentFilter::Kind::Window) {
    const auto window = built->filter.window;
    const auto rect = x11::window_rect_on_root(c, window);
    if (!rect)
      return std::unexpected(
          CaptureError::encoder("failed to capture screenshot: the window is gone"));
    const Region region{rect->x, rect->y, std::max<std::uint32_t>(rect->width, 1),
                        std::max<std::uint32_t>(rect->height, 1)};
    auto pixels = read_window_pixels(c, window, region);
    if (!pixels) return std::unexpected(pixels.error());
    return StillImage{std::move(*pixels), built->rect, region.width, region.height};
  }
  const auto& src = built->mode == screen::ContentFilterResult::Mode::Cropped
                        ? built->source_rect
                        : CaptureRect{0, 0, d.width, d.height};
  const Region region{std::int32_t(std::lround(d.x + src.x)),
                      std::int32_t(std::lround(d.y + src.y)), std::max<std::uint32_t>(w, 2),
                      std::max<std::uint32_t>(h, 2)};
  auto pixels = read_root(c, region);
  if (!pixels) return std::unexpected(pixels.error());
  return StillImage{std::move(*pixels), built->rect, region.width, region.height};
}

std::optional<PointerLocation> pointer_location() {
  const auto point = sources::cursor_event_point();
  if (!point) return std::nullopt;
  return PointerLocation{point->first, point->second};
}

CaptureResult<StillImage> X11StillCapturer::capture_still(const CaptureTarget& target,
                                                          const StillOptions& options) {
  std::uint32_t flags = 0;
  if (options.include_menu_bar) flags |= screen::kIncludeMenuBar;
  if (options.exclude_own_windows) flags |= screen::kExcludeOwnWindows;
  if (options.window_only) flags |= screen::kWindowOnly;
  // The application's area is in points, the root's pixels are device
  // pixels: the one conversion between them, both ways.
  const double scale = desktop_scale();
  CaptureTarget in_pixels = target;
  if (auto* area = std::get_if<AreaSource>(&in_pixels)) *area = area_in_root_pixels(*area, scale);
  auto still = roduzeda::capture_still(in_pixels, flags);
  if (!still) return still;
  // An area's still is of the area as it was framed, whatever pixel its
  // edges fell on.
  if (const auto* area = std::get_if<AreaSource>(&target))
    still->rect = {double(area->x), double(area->y), double(area->width), double(area->height)};
  else
    still->rect = rect_in_root_points(still->rect, scale);
  return still;
}

std::optional<PointerLocation> X11StillCapturer::pointer_location() {
  auto at = roduzeda::pointer_location();
  if (!at) return at;
  const CaptureRect point = rect_in_root_points({at->x, at->y, 0, 0}, desktop_scale());
  return PointerLocation{point.x, point.y};
}

}  // namespace pivra::capture::roduzeda
