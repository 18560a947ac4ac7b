#include "capture/x11/content_filter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "capture/diagnostics.h"
#include "capture/x11/sources.h"

namespace pivra::capture::screen {

namespace {
std::uint32_t scaled(double points, double scale) {
  return static_cast<std::uint32_t>(std::max(std::lround(points * scale), 2l));
}
double display_scale(const DisplayDesc& d) {
  return double(d.pixel_width) / std::max(d.bounds.width, 1.0);
}
}  // namespace

double top_panel_band(const DisplayDesc& display, const std::vector<TopStrut>& struts) {
  const CaptureRect& b = display.bounds;
  double band = 0;
  for (const TopStrut& s : struts) {
    if (s.x1 < b.x || s.x0 >= b.x + b.width) continue;  // over another display's columns
    band = std::max(band, s.bottom - b.y);
  }
  return std::clamp(band, 0.0, std::max(b.height - 2, 0.0));
}

CaptureRect screen_bounds(const ShareableContent& content) {
  if (content.displays.empty()) return {};
  double x0 = content.displays.front().bounds.x, y0 = content.displays.front().bounds.y;
  double x1 = x0, y1 = y0;
  for (const auto& d : content.displays) {
    x0 = std::min(x0, d.bounds.x);
    y0 = std::min(y0, d.bounds.y);
    x1 = std::max(x1, d.bounds.x + std::max(d.bounds.width, 1.0));
    y1 = std::max(y1, d.bounds.y + std::max(d.bounds.height, 1.0));
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

std::optional<DisplayDesc> display_containing(const ShareableContent& content, double x, double y) {
  if (content.displays.empty()) return std::nullopt;
  for (const auto& d : content.displays) {
    const auto& b = d.bounds;
    if (b.x <= x && x < b.x + std::max(b.width, 1.0) && b.y <= y &&
        y < b.y + std::max(b.height, 1.0))
      return d;
  }
  return content.displays.front();
}

CaptureResult<ContentFilterResult> build_content_filter(const CaptureSource& source,
                                                        const ShareableContent& content,
                                                        std::uint32_t flags) {
  log_line(fmt::format("screen display length = {}", content.displays.size()));
  const bool exclude_own = flags & kExcludeOwnWindows;
  ContentFilterResult result;
  if (const auto* d = std::get_if<DisplaySource>(&source)) {
    if (d->index >= content.displays.size())
      return std::unexpected(CaptureError::target_unavailable(
          fmt::format("display index {} does not exist ({} displays available)", d->index,
                      content.displays.size())));
    const auto& display = content.displays[d->index];
    result.filter = {ContentFilter::Kind::Display, display, 0, exclude_own};
    result.rect = display.bounds;
    result.rect.width = std::max(result.rect.width, 1.0);
    result.rect.height = std::max(result.rect.height, 1.0);
    result.width = std::max<std::uint32_t>(display.pixel_width, 2);
    result.height = std::max<std::uint32_t>(display.pixel_height, 2);
    // Without the top bar: the band the top panels keep is left out, the
    // display below it recorded.
    if (const double band = flags & kIncludeMenuBar ? 0 : top_panel_band(display, content.top_struts); band > 0) {
      result.mode = ContentFilterResult::Mode::Cropped;
      result.source_rect = {0, band, result.rect.width, result.rect.height - band};
      result.rect = {result.rect.x, result.rect.y + band, result.rect.width, result.rect.height - band};
      result.height = scaled(result.rect.height, display_scale(display));
    }
    return result;
  }
  if (const auto* w = std::get_if<WindowSource>(&source)) {
    const auto* window = content.find_window(w->window);
    if (!window)
      return std::unexpected(CaptureError::target_unavailable(
          fmt::format("window id {} does not exist or is closed", w->window)));
    const auto& f = window->frame;
    auto display = display_containing(content, f.x + f.width / 2, f.y + f.height / 2);
    if (!display)
      return std::unexpected(
          CaptureError::target_unavailable("no display is available for window capture"));
    const double scale = display_scale(*display);
    CaptureRect rect = sources::window_bounds(w->window).value_or(f);
    if (flags & kWindowOnly) {
      result.filter = {ContentFilter::Kind::Window, *display, w->window, exclude_own};
      result.rect = rect;
      result.width = scaled(rect.width, scale);
      result.height = scaled(rect.height, scale);
      return result;
    }
    const auto crop = sources::window_crop_rect(display->bounds, rect, window->pid);
    result.mode = ContentFilterResult::Mode::Cropped;
    result.filter = {ContentFilter::Kind::Display, *display, 0, exclude_own};
    result.source_rect = {std::max(crop.x - display->bounds.x, 0.0),
                          std::max(crop.y - display->bounds.y, 0.0), crop.width, crop.height};
    result.rect = crop;
    result.width = scaled(crop.width, scale);
    result.height = scaled(crop.height, scale);
    return result;
  }
  if (const auto* a = std::get_if<AreaSource>(&source)) {
    const double aw = std::max<std::uint32_t>(a->width, 1),
                 ah = std::max<std::uint32_t>(a->height, 1);
    auto display = display_containing(content, a->x + aw / 2, a->y + ah / 2);
    if (!display)
      return std::unexpected(CaptureError::target_unavailable("no display is available"));
    // The area is a rectangle of the root window, which spans every display:
    // it is cut to the screen on each side and keeps its own position.
    const CaptureRect screen = screen_bounds(content);
    const double ax = a->x, ay = a->y;
    const double x0 = std::max(ax, screen.x), y0 = std::max(ay, screen.y);
    const double x1 = std::min(ax + aw, screen.x + screen.width);
    const double y1 = std::min(ay + ah, screen.y + screen.height);
    if (x1 <= x0 || y1 <= y0)
      return std::unexpected(CaptureError::target_unavailable(fmt::format(
          "the area ({}, {}, {} x {}) lies outside the screen", a->x, a->y, a->width, a->height)));
    const CaptureRect chosen{ax, ay, aw, ah};
    const CaptureRect clipped{x0, y0, x1 - x0, y1 - y0};
    const auto& b = display->bounds;
    const double scale = display_scale(*display);
    result.mode = ContentFilterResult::Mode::Cropped;
    result.filter = {ContentFilter::Kind::Display, *display, 0, exclude_own};
    result.source_rect = {clipped.x - b.x, clipped.y - b.y, clipped.width, clipped.height};
    result.rect = clipped;
    if (clipped != chosen) {
      result.clipped_from = chosen;
      log_line(fmt::format("area ({}, {}, {} x {}) clipped to the screen: ({}, {}, {} x {})", chosen.x,
                           chosen.y, chosen.width, chosen.height, clipped.x, clipped.y,
                           clipped.width, clipped.height));
    }
    result.width = scaled(clipped.width, scale);
    result.height = scaled(clipped.height, scale);
    return result;
  }
  return std::unexpected(
      CaptureError::target_unavailable("iOS device capture does not use ScreenCaptureKit"));
}

std::pair<std::uint32_t, std::uint32_t> refine_output_size(const ContentFilterResult& result,
                                                           std::uint32_t width,
                                                           std::uint32_t height) {
  const double scale = display_scale(result.filter.display);
  if (result.mode == ContentFilterResult::Mode::Cropped) {
    if (std::isfinite(scale) && scale > 1.01)
      return {scaled(result.source_rect.width, scale), scaled(result.source_rect.height, scale)};
    return {width, height};
  }
  const auto cw = static_cast<std::uint32_t>(result.rect.width * scale);
  const auto ch = static_cast<std::uint32_t>(result.rect.height * scale);
  if (cw >= 2 && ch >= 2 && !(cw * 1.4 < width && ch * 1.4 < height)) return {cw, ch};
  return {width, height};
}

}  // namespace pivra::capture::screen
