#include "ui/x11_win/frozen_desktop.h"

#include <xcb/xcb.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/diag.h"
#include "capture/x11/still_capture.h"
#include "capture/x11/x11.h"
#include "ui/x11_win/darken.h"

namespace pivra::x11_win {

namespace {

// The still as an opaque image over its own buffer: no copy of the pixels,
// and drawn without a conversion (a desktop has no transparency). The image
// keeps the buffer alive through its cleanup, which Qt calls with it.
std::shared_ptr<const gui::RenderImage> drawable_of(std::shared_ptr<const std::vector<std::uint8_t>> bgra,
                                                    std::uint32_t width, std::uint32_t height) {
  auto keep = std::make_unique<std::shared_ptr<const std::vector<std::uint8_t>>>(bgra);
  QImage image(
      bgra->data(), int(width), int(height), int(width) * 4, QImage::Format_RGB32,
      [](void* info) { std::unique_ptr<std::shared_ptr<const std::vector<std::uint8_t>>> owned(
                           static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(info)); },
      keep.get());
  (void)keep.release();  // owned by the image from now on
  return gui::RenderImage::from_qimage(std::move(image));
}

// A still of the display `rect` from its pixels, drawable, and dimmed by
// `dim` when above 0.
FrozenScreen frozen_of(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                       const capture::CaptureRect& rect, double scale, float dim) {
  FrozenScreen s;
  s.width = width;
  s.height = height;
  s.rect = rect;
  s.scale = scale;
  if (dim > 0) {
    const auto keep = std::uint32_t(std::lround(std::clamp(1 - dim, 0.0f, 1.0f) * 256));
    auto dark = std::make_shared<std::vector<std::uint8_t>>(pixels.size());
    darken_opaque(pixels, *dark, keep);
    s.dimmed = drawable_of(std::move(dark), s.width, s.height);
    s.dim = dim;
  }
  s.bgra = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
  s.image = drawable_of(s.bgra, s.width, s.height);
  return s;
}

// The screen DISPLAY names (":0.1" is screen 1).
int screen_number() {
  int screen = 0;
  char* host = nullptr;
  int display = 0;
  if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) return 0;
  std::free(host);
  return screen;
}

}  // namespace

std::optional<capture::StillImage> FrozenScreen::crop(double x, double y, double w, double h) const {
  if (!usable()) return std::nullopt;
  const auto px = [&](double v, std::uint32_t limit) {
    return std::clamp<std::int64_t>(std::llround(v * scale), 0, limit);
  };
  const std::int64_t left = px(x, width), top = px(y, height);
  const std::int64_t right = px(x + w, width), bottom = px(y + h, height);
  if (right <= left || bottom <= top) return std::nullopt;
  capture::StillImage out;
  out.width = std::uint32_t(right - left);
  out.height = std::uint32_t(bottom - top);
  out.pixels.resize(std::size_t(out.width) * out.height * 4);
  const std::size_t row = std::size_t(out.width) * 4;
  for (std::uint32_t r = 0; r < out.height; ++r)
    std::memcpy(out.pixels.data() + r * row,
                bgra->data() + (std::size_t(top) + r) * std::size_t(width) * 4 + std::size_t(left) * 4, row);
  out.rect = {rect.x + double(left) / scale, rect.y + double(top) / scale, double(out.width) / scale,
              double(out.height) / scale};
  return out;
}

std::optional<FrozenScreen> grab_frozen_screen(capture::StillCapturer& capturer, const capture::CaptureRect& display,
                                               const capture::StillOptions& options, float dim) {
  const capture::AreaSource area{std::int32_t(std::lround(display.x)), std::int32_t(std::lround(display.y)),
                                 std::uint32_t(std::max(std::lround(display.width), 1L)),
                                 std::uint32_t(std::max(std::lround(display.height), 1L))};
  auto still = capturer.capture_still(area, options);
  if (!still || still->width == 0 || still->height == 0 ||
      still->pixels.size() < std::size_t(still->width) * still->height * 4)
    return std::nullopt;
  return frozen_of(std::move(still->pixels), still->width, still->height, display,
                   std::max(double(still->width) / std::max(display.width, 1.0), 1.0), dim);
}

std::optional<FrozenScreen> FrozenScreen::patched(const capture::CaptureRect& area, std::span<const std::uint8_t> pixels,
                                                  std::uint32_t w, std::uint32_t h) const {
  if (!usable() || !w || !h || pixels.size() < std::size_t(w) * h * 4) return std::nullopt;
  // The area in the still's pixels, clipped to it; each of its pixels takes
  // the patch's nearest one.
  const auto px = [&](double v, std::uint32_t limit) { return std::clamp<std::int64_t>(std::llround(v * scale), 0, limit); };
  const std::int64_t left = px(area.x - rect.x, width), top = px(area.y - rect.y, height);
  const std::int64_t right = px(area.x - rect.x + area.width, width), bottom = px(area.y - rect.y + area.height, height);
  const double aw = std::max(area.width * scale, 1.0), ah = std::max(area.height * scale, 1.0);
  const std::int64_t ax = std::llround((area.x - rect.x) * scale), ay = std::llround((area.y - rect.y) * scale);
  std::vector<std::uint8_t> out(*bgra);
  for (std::int64_t y = top; y < bottom; ++y) {
    const auto sy = std::min<std::int64_t>(std::int64_t(double(y - ay) * h / ah), h - 1);
    for (std::int64_t x = left; x < right; ++x) {
      const auto sx = std::min<std::int64_t>(std::int64_t(double(x - ax) * w / aw), w - 1);
      std::memcpy(&out[(std::size_t(y) * width + std::size_t(x)) * 4], &pixels[(std::size_t(sy) * w + std::size_t(sx)) * 4], 4);
    }
  }
  return frozen_of(std::move(out), width, height, rect, scale, dim);
}

std::vector<std::optional<FrozenScreen>> grab_frozen_desktop(capture::StillCapturer& capturer,
                                                            std::span<const capture::CaptureRect> displays,
                                                            const capture::StillOptions& options, float dim) {
  std::vector<std::optional<FrozenScreen>> out;
  out.reserve(displays.size());
  for (const auto& d : displays) out.push_back(grab_frozen_screen(capturer, d, options, dim));
  return out;
}

gui::Element frozen_backdrop(const FrozenScreen& screen, float dim) {
  auto root = gui::div().absolute().left(0).top(0).size_full();
  if (dim > 0 && screen.dimmed && screen.dim == dim) {
    root.child(gui::img(screen.dimmed).size_full());
    return root;
  }
  if (screen.image) root.child(gui::img(screen.image).absolute().left(0).top(0).size_full());
  if (dim > 0) root.child(gui::div().absolute().left(0).top(0).size_full().bg(gui::Rgba{0, 0, 0, dim}));
  return root;
}

gui::Element frozen_window(const FrozenScreen& screen, gui::Bounds rect, gui::Size element) {
  auto cut = gui::div().absolute().left(rect.left()).top(rect.top()).w(rect.size.width).h(rect.size.height).overflow_hidden();
  if (screen.image)
    cut.child(gui::img(screen.image).absolute().left(-rect.left()).top(-rect.top()).w(element.width).h(element.height));
  return cut;
}

bool compositor_running() {
  auto conn = capture::x11::shared_connection();
  if (!conn) return false;
  auto& c = **conn;
  const xcb_atom_t selection = c.atom("_NET_WM_CM_S" + std::to_string(screen_number()));
  if (selection == XCB_ATOM_NONE) return false;
  capture::x11::Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c.get(), xcb_get_selection_owner(c.get(), selection), nullptr));
  return owner && owner->owner != XCB_NONE;
}

std::vector<Backdrop> frozen_desktop(const std::vector<gui::Bounds>& areas) {
  std::vector<Backdrop> out(areas.size());
  if (areas.empty() || compositor_running()) return out;
  std::vector<capture::CaptureRect> rects;
  for (const gui::Bounds& a : areas) rects.push_back({a.origin.x, a.origin.y, a.size.width, a.size.height});
  capture::roduzeda::X11StillCapturer capturer;
  auto stills = grab_frozen_desktop(capturer, rects);
  for (std::size_t i = 0; i < stills.size(); ++i)
    if (stills[i]) out[i] = stills[i]->image;
    else diag::log("frozen desktop: no still of display " + std::to_string(i));
  return out;
}

}  // namespace pivra::x11_win
