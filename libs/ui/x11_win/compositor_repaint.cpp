#include "ui/x11_win/compositor_repaint.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/diag.h"
#include "capture/desktop_scale.h"
#include "capture/x11/x11.h"
#include "ui/x11_win/frozen_desktop.h"

namespace pivra::x11_win {

namespace {

using Clock = std::chrono::steady_clock;

// Where the compositing manager has to paint again: each window widened by
// the margin, in device pixels of the root window.
std::vector<capture::AreaSource> vacated_pixels(std::span<const VacatedWindow> windows, double pixels_per_point) {
  std::vector<capture::AreaSource> out;
  for (const VacatedWindow& w : windows) {
    const gui::Bounds& b = w.bounds;
    const capture::AreaSource points{std::int32_t(std::floor(b.left() - kShadowMargin)),
                                     std::int32_t(std::floor(b.top() - kShadowMargin)),
                                     std::uint32_t(std::ceil(b.size.width + 2 * kShadowMargin)),
                                     std::uint32_t(std::ceil(b.size.height + 2 * kShadowMargin))};
    out.push_back(capture::area_in_pixels(points, pixels_per_point));
  }
  return out;
}

bool overlaps(const xcb_rectangle_t& r, const capture::AreaSource& a) {
  return r.x < a.x + std::int64_t(a.width) && a.x < r.x + std::int64_t(r.width) && r.y < a.y + std::int64_t(a.height) &&
         a.y < r.y + std::int64_t(r.height);
}

// The damage of the root window reported rectangle by rectangle: what the
// compositing manager paints there, and what windows it does not redirect
// draw. Gone with the value.
class RootDamage {
 public:
  RootDamage(capture::x11::Connection& c, std::uint8_t first_event) : c_(c), notify_(first_event + XCB_DAMAGE_NOTIFY) {
    id_ = xcb_generate_id(c.get());
    xcb_damage_create(c.get(), id_, c.root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(c.get());
  }
  ~RootDamage() {
    xcb_damage_destroy(c_.get(), id_);
    xcb_flush(c_.get());
  }
  RootDamage(const RootDamage&) = delete;
  RootDamage& operator=(const RootDamage&) = delete;
  // Reads what has come; whether some of it fell on one of the areas.
  bool touched(std::span<const capture::AreaSource> areas) {
    bool hit = false;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c_.get())) {
      if ((ev->response_type & 0x7f) == notify_) {
        const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(ev);
        hit = hit || std::ranges::any_of(areas, [&](const capture::AreaSource& a) { return overlaps(d->area, a); });
      }
      std::free(ev);
    }
    return hit;
  }

 private:
  capture::x11::Connection& c_;
  std::uint8_t notify_;
  xcb_damage_damage_t id_ = 0;
};

}  // namespace

void wait_until_vacated(std::span<const VacatedWindow> windows, std::chrono::milliseconds limit,
                        std::chrono::milliseconds quiet) {
  if (windows.empty()) return;
  const Clock::time_point start = Clock::now(), deadline = start + limit;
  auto conn = capture::x11::Connection::open();
  if (!conn) return;
  capture::x11::Connection& c = **conn;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c.get(), &xcb_damage_id);
  if (!ext || !ext->present) return;
  capture::x11::Reply<xcb_damage_query_version_reply_t> version(
      xcb_damage_query_version_reply(c.get(), xcb_damage_query_version(c.get(), 1, 1), nullptr));
  if (!version) return;
  const std::vector<capture::AreaSource> areas = vacated_pixels(windows, capture::desktop_scale());
  // Watched before the windows are known to be gone, so that no paint after
  // their unmap is missed.
  RootDamage damage(c, ext->first_event);
  bool unmapped = false;
  Clock::time_point last_change = start;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (!unmapped) {
      unmapped = std::ranges::none_of(windows, [&](const VacatedWindow& w) {
        return w.id != 0 && capture::x11::window_viewable(c, xcb_window_t(w.id));
      });
      // The quiet counts from the unmap: what the manager paints is after it.
      if (unmapped) last_change = now;
    }
    if (damage.touched(areas)) last_change = Clock::now();
    if (unmapped && Clock::now() - last_change >= quiet) return;
    if (Clock::now() >= deadline) break;
    // Until the next report, or the moment the place counts as quiet; a
    // window not yet unmapped is asked again every few milliseconds.
    const auto until_quiet = unmapped ? last_change + quiet : Clock::now() + std::chrono::milliseconds(5);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min(until_quiet, deadline) - Clock::now());
    if (!capture::x11::wait_readable(c, int(std::max<std::int64_t>(wait.count(), 1))) && c.broken()) return;
  }
  diag::log(fmt::format("wait_until_vacated: still painted after {} ms", limit.count()));
}

}  // namespace pivra::x11_win
