#include "capture/x11/window_cover.h"

#include <xcb/shape.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <span>

namespace pivra::capture::x11 {

namespace {

using namespace std::chrono_literals;

// How often the plate takes the picture anew: what a window that appears
// later is covered with is at most this old.
constexpr auto kPlateRefresh = 250ms;
// How long a stream's first covered frame waits for the ground's first
// reading (a few round trips to the X server).
constexpr auto kFirstGroundWait = 100ms;

struct Registry {
  std::mutex mutex;
  std::vector<std::uint32_t> windows;
  // Apart from the list's: the watcher is told outside that lock, and one
  // stopped is never told again, nor while it stops.
  std::mutex watching;
  std::function<void(std::uint32_t, bool)> watcher;
};
Registry& registry() {
  static Registry r;
  return r;
}

struct Local {
  std::uint32_t x0, y0, x1, y1;  // frame pixels, [x0, x1) × [y0, y1)
};

std::optional<Local> clip(const PixelRect& r, std::int32_t x, std::int32_t y, std::uint32_t w,
                          std::uint32_t h) {
  const std::int64_t x0 = std::max<std::int64_t>(std::int64_t(r.x) - x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(std::int64_t(r.y) - y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(r.x) + r.width - x, w);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(r.y) + r.height - y, h);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return Local{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1), std::uint32_t(y1)};
}

// The mean colour of the pixels in a 4-pixel ring around `r` that no
// covered rectangle holds: a shaped window (rounded corners) comes as a
// stack of rectangles, and the ring of each lies mostly on its neighbours,
// which show the window itself.
std::array<std::uint8_t, 4> ring_mean(std::span<const std::uint8_t> px, std::uint32_t w,
                                      std::uint32_t h, Local r, std::span<const Local> covered) {
  constexpr std::uint32_t kRing = 4;
  const std::uint32_t x0 = r.x0 >= kRing ? r.x0 - kRing : 0, y0 = r.y0 >= kRing ? r.y0 - kRing : 0;
  const std::uint32_t x1 = std::min(r.x1 + kRing, w), y1 = std::min(r.y1 + kRing, h);
  const auto held = [&](std::uint32_t xx, std::uint32_t yy) {
    return std::ranges::any_of(covered, [&](const Local& c) { return xx >= c.x0 && xx < c.x1 && yy >= c.y0 && yy < c.y1; });
  };
  std::uint64_t sum[3] = {0, 0, 0}, n = 0;
  for (std::uint32_t yy = y0; yy < y1; ++yy) {
    const bool inside_rows = yy >= r.y0 && yy < r.y1;
    for (std::uint32_t xx = x0; xx < x1; ++xx) {
      if (inside_rows && xx == r.x0) xx = r.x1;  // skip the rectangle itself
      if (xx >= x1) break;
      if (held(xx, yy)) continue;
      const std::uint8_t* p = px.data() + (std::size_t(yy) * w + xx) * 4;
      sum[0] += p[0], sum[1] += p[1], sum[2] += p[2];
      ++n;
    }
  }
  if (n == 0) return {0, 0, 0, 255};
  return {std::uint8_t(sum[0] / n), std::uint8_t(sum[1] / n), std::uint8_t(sum[2] / n), 255};
}

}  // namespace

void cover_window(std::uint32_t window, bool covered) {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    const auto it = std::find(r.windows.begin(), r.windows.end(), window);
    const bool changed = covered ? it == r.windows.end() : it != r.windows.end();
    if (!changed) return;
    if (covered) r.windows.push_back(window);
    else r.windows.erase(it);
  }
  std::lock_guard telling(r.watching);
  if (r.watcher) r.watcher(window, covered);
}

void watch_covered_windows(std::function<void(std::uint32_t window, bool covered)> watcher) {
  Registry& r = registry();
  std::lock_guard lock(r.watching);
  r.watcher = std::move(watcher);
}

std::vector<std::uint32_t> covered_windows() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.windows;
}

std::optional<WindowCover::Questions> WindowCover::ask(Connection& c) {
  const std::vector<std::uint32_t> windows = covered_windows();
  if (windows.empty()) return std::nullopt;
  xcb_connection_t* conn = c.get();
  Questions q;
  q.shapes = c.extension_opcode("SHAPE").has_value();
  q.asked.reserve(windows.size());
  // Every question first, then the answers: one round trip for all windows.
  for (std::uint32_t w : windows) {
    WindowQuestion a{w, xcb_get_window_attributes(conn, w).sequence,
                     xcb_translate_coordinates(conn, w, c.root(), 0, 0).sequence, 0, 0};
    if (q.shapes)
      a.shape = xcb_shape_get_rectangles(conn, w, XCB_SHAPE_SK_BOUNDING).sequence;
    else
      a.geometry = xcb_get_geometry(conn, w).sequence;
    q.asked.push_back(a);
  }
  return q;
}

std::vector<PixelRect> WindowCover::answer(Connection& c, Questions& q) {
  xcb_connection_t* conn = c.get();
  std::vector<PixelRect> out;
  for (const WindowQuestion& a : q.asked) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(conn, {a.attributes}, nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(conn, {a.origin}, nullptr));
    Reply<xcb_shape_get_rectangles_reply_t> shape(q.shapes ? xcb_shape_get_rectangles_reply(conn, {a.shape}, nullptr)
                                                           : nullptr);
    Reply<xcb_get_geometry_reply_t> geometry(q.shapes ? nullptr : xcb_get_geometry_reply(conn, {a.geometry}, nullptr));
    if (!attributes) {
      cover_window(a.window, false);  // gone
      continue;
    }
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || !origin) continue;
    if (shape) {
      const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(shape.get());
      for (int i = 0, n = xcb_shape_get_rectangles_rectangles_length(shape.get()); i < n; ++i)
        out.push_back({origin->dst_x + r[i].x, origin->dst_y + r[i].y, r[i].width, r[i].height});
    } else if (geometry) {
      out.push_back({origin->dst_x, origin->dst_y, geometry->width, geometry->height});
    }
  }
  q.asked.clear();
  return out;
}

void WindowCover::cover(CapturedFrame& frame, std::int32_t x, std::int32_t y,
                        const std::vector<PixelRect>& rects, GroundSource* ground) {
  const std::uint32_t w = frame.width, h = frame.height;
  std::span<std::uint8_t> px =
      frame.pixel_buffer ? frame.pixel_buffer->bytes : std::span<std::uint8_t>(frame.bgra);
  if (w == 0 || h == 0 || px.size() < std::size_t(w) * h * 4) return;
  std::vector<Local> local;
  for (const PixelRect& r : rects)
    if (auto l = clip(r, x, y, w, h)) local.push_back(*l);
  // The covered part of the frame, on the root: what the ground is read for.
  PixelRect box;
  if (!local.empty()) {
    Local b = local.front();
    for (const Local& l : local)
      b = {std::min(b.x0, l.x0), std::min(b.y0, l.y0), std::max(b.x1, l.x1), std::max(b.y1, l.y1)};
    box = {x + std::int32_t(b.x0), y + std::int32_t(b.y0), std::int32_t(b.x1 - b.x0), std::int32_t(b.y1 - b.y0)};
  }
  if (ground) ground->want(box);
  // The ground's pixels on the plate where the windows lie.
  const auto lay_ground = [&](const GroundPicture& g) {
    for (const Local& l : local) {
      const std::int64_t gx0 = std::int64_t(g.box.x) - x, gy0 = std::int64_t(g.box.y) - y;
      const std::int64_t x0 = std::max<std::int64_t>(l.x0, gx0), x1 = std::min<std::int64_t>(l.x1, gx0 + g.box.width);
      const std::int64_t y0 = std::max<std::int64_t>(l.y0, gy0), y1 = std::min<std::int64_t>(l.y1, gy0 + g.box.height);
      if (x1 <= x0 || y1 <= y0) continue;
      for (std::int64_t yy = y0; yy < y1; ++yy) {
        std::uint8_t* to = plate_.data() + (std::size_t(yy) * w + std::size_t(x0)) * 4;
        const std::uint8_t* from = g.bgra.data() + (std::size_t(yy - gy0) * std::size_t(g.box.width) + std::size_t(x0 - gx0)) * 4;
        for (std::int64_t n = x1 - x0; n > 0; --n, to += 4, from += 4)
          if (from[3] != 0) std::memcpy(to, from, 4);  // the pixels it knows
      }
    }
    ground_id_ = g.id;
  };

  const auto now = std::chrono::steady_clock::now();
  if (plate_.empty() || plate_width_ != w || plate_height_ != h || plate_x_ != x || plate_y_ != y) {
    // A new picture: what the covered windows hide was never seen. The
    // ground's first reading is worth a short wait at a stream's start;
    // without one, the colour around each window.
    plate_.assign(px.begin(), px.begin() + std::ptrdiff_t(std::size_t(w) * h * 4));
    plate_width_ = w, plate_height_ = h, plate_x_ = x, plate_y_ = y;
    for (const Local& l : local) {
      const auto mean = ring_mean(px, w, h, l, local);
      for (std::uint32_t yy = l.y0; yy < l.y1; ++yy)
        for (std::uint32_t xx = l.x0; xx < l.x1; ++xx)
          std::memcpy(plate_.data() + (std::size_t(yy) * w + xx) * 4, mean.data(), 4);
    }
    if (ground && !local.empty())
      if (const auto g = ground->latest(box, kFirstGroundWait)) lay_ground(*g);
    refreshed_ = now;
  } else if (ground && !local.empty()) {
    if (const auto g = ground->latest(box, {}); g && g->id != ground_id_) lay_ground(*g);
  }
  for (const Local& l : local) {
    const std::size_t row = std::size_t(l.x1 - l.x0) * 4;
    for (std::uint32_t yy = l.y0; yy < l.y1; ++yy) {
      const std::size_t at = (std::size_t(yy) * w + l.x0) * 4;
      std::memcpy(px.data() + at, plate_.data() + at, row);
    }
  }
  // The covered frame, whose covered parts are the plate's already, is the new plate.
  if (now - refreshed_ >= kPlateRefresh) {
    std::memcpy(plate_.data(), px.data(), plate_.size());
    refreshed_ = now;
  }
}

}  // namespace pivra::capture::x11
