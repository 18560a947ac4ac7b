#include "capture/x11/scroll_target.h"

#include <unistd.h>
#include <xcb/xfixes.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "capture/desktop_scale.h"
#include "capture/key_names.h"
#include "capture/x11/accessibility.h"
#include "capture/x11/sources.h"
#include "capture/x11/x11.h"

namespace pivra::capture {

namespace {

using namespace std::chrono_literals;

std::mutex handler_mutex;
std::function<void(bool)> click_through_handler;
std::atomic<int> click_through_depth{0};
std::atomic<std::int32_t> last_target{0};

void apply_click_through(bool on) {
  std::lock_guard lock(handler_mutex);
  if (click_through_handler) click_through_handler(on);
}

// Raises click-through for the lifetime of the value.
struct ClickThrough {
  ClickThrough() {
    if (click_through_depth.fetch_add(1) == 0) {
      apply_click_through(true);
      std::this_thread::sleep_for(16ms);  // let the UI thread apply it
    }
  }
  ~ClickThrough() {
    if (click_through_depth.fetch_sub(1) == 1) apply_click_through(false);
  }
};

std::optional<ScrollTarget> target_at(double x, double y) {
  const auto me = static_cast<std::int32_t>(::getpid());
  const auto rows = remembered_scroll_zorder();
  const auto fresh = sources::on_screen_windows();
  for (const auto* list : {rows ? &*rows : nullptr, &fresh}) {
    if (!list) continue;
    for (const auto& r : *list) {
      if (r.layer != 0 || r.owner_pid == me) continue;
      if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
        return ScrollTarget{r.number, r.owner_pid, r.x, r.y, double(r.width), double(r.height)};
    }
  }
  if (auto pid = sources::app_pid_at_point(x, y)) return ScrollTarget{0, *pid, 0, 0, 0, 0};
  return std::nullopt;
}

void activate_window(x11::Connection& c, xcb_window_t window) {
  x11::request_activation(c, window);
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c.get(), window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  xcb_flush(c.get());
}

void fake(x11::Connection& c, std::uint8_t type, std::uint8_t detail, std::int16_t x = 0,
          std::int16_t y = 0) {
  xcb_test_fake_input(c.get(), type, detail, XCB_CURRENT_TIME,
                      type == XCB_MOTION_NOTIFY ? c.root() : xcb_window_t(XCB_WINDOW_NONE), x, y,
                      0);
  xcb_flush(c.get());
}

}  // namespace

void set_click_through_handler(std::function<void(bool)> handler) {
  std::lock_guard lock(handler_mutex);
  click_through_handler = std::move(handler);
}

void set_own_overlays_click_through(bool on) { apply_click_through(on); }

std::int32_t last_scroll_target_pid() { return last_target.load(); }

void forget_scroll_target() { last_target.store(0); }

WheelSteps wheel_steps(std::int32_t value, bool horizontal) {
  // Positive values scroll up (or left); one wheel click per line.
  const std::uint8_t button = horizontal ? (value > 0 ? 6 : 7) : (value > 0 ? 4 : 5);
  return {button, static_cast<std::uint32_t>(std::abs(value))};
}

std::optional<ScrollTarget> prepare_scroll_target(std::optional<ScrollTarget> known, bool click,
                                                  double x, double y) {
  auto target = known ? known : target_at(x, y);
  auto conn = x11::shared_connection();
  bool document = false;
  if (target && target->pid >= 1) {
    last_target.store(target->pid);
    document = is_document_scroll_family(sources::bundle_id_for_pid(target->pid).value_or(""));
    if (conn && target->window)
      activate_window(**conn, target->window);
    else
      sources::activate_app_by_pid(target->pid);
  }
  if (!click || !conn) return target;
  auto& c = **conn;
  if (target) std::this_thread::sleep_for(40ms);
  {
    ClickThrough through;
    std::this_thread::sleep_for(40ms);
    const auto owner = sources::app_pid_at_point(x, y);
    fake(c, XCB_MOTION_NOTIFY, 0, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    // X has no per-process event posting: the click goes in only when the target owns the point.
    if (target && !document && owner == target->pid) {
      fake(c, XCB_BUTTON_PRESS, 1);
      std::this_thread::sleep_for(30ms);
      fake(c, XCB_BUTTON_RELEASE, 1);
      std::this_thread::sleep_for(30ms);
    }
    std::this_thread::sleep_for(80ms);
  }
  return target;
}

void post_scroll_wheel(std::int32_t amount, std::uint32_t count, bool reverse, bool horizontal) {
  auto conn = x11::shared_connection();
  if (!conn) return;
  std::int32_t value = std::max(std::abs(amount), 1);
  if (reverse) value = -value;
  const auto steps = wheel_steps(value, horizontal);
  ClickThrough through;
  for (std::uint32_t i = 0; i < std::max<std::uint32_t>(count, 1); ++i) {
    for (std::uint32_t k = 0; k < steps.clicks; ++k) {
      fake(**conn, XCB_BUTTON_PRESS, steps.button);
      fake(**conn, XCB_BUTTON_RELEASE, steps.button);
    }
  }
}

bool post_scroll_keys(std::uint32_t count, bool reverse, bool horizontal) {
  auto conn = x11::shared_connection();
  if (!conn || !(*conn)->extension_opcode("XTEST")) return false;
  // Left, Up, Right, Down.
  constexpr xcb_keysym_t kLeft = 0xff51, kUp = 0xff52, kRight = 0xff53, kDown = 0xff54;
  const xcb_keysym_t sym = horizontal ? (reverse ? kLeft : kRight) : (reverse ? kUp : kDown);
  std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> syms(xcb_key_symbols_alloc((*conn)->get()),
                                                                          &xcb_key_symbols_free);
  if (!syms) return false;
  std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(xcb_key_symbols_get_keycode(syms.get(), sym), &std::free);
  if (!codes || *codes == XCB_NO_SYMBOL) return false;
  for (std::uint32_t i = 0; i < std::max<std::uint32_t>(count, 1); ++i) {
    fake(**conn, XCB_KEY_PRESS, *codes);
    fake(**conn, XCB_KEY_RELEASE, *codes);
  }
  return true;
}

X11ScrollDriver::~X11ScrollDriver() { show_pointer(); }

bool X11ScrollDriver::input_trusted() {
  // X grants synthetic input to every client whose server has XTest.
  auto conn = x11::shared_connection();
  return conn && (*conn)->extension_opcode("XTEST").has_value();
}

// The driver is told places in points; the X server's windows and pointer
// are in device pixels (two a point on a 200 % desktop).
std::optional<ScrollTarget> X11ScrollDriver::prepare_target(double x, double y, bool click) {
  const double scale = desktop_scale();
  auto target = prepare_scroll_target(std::nullopt, click, x * scale, y * scale);
  if (target) {
    const CaptureRect r = rect_in_points({target->x, target->y, target->width, target->height}, scale);
    target->x = r.x, target->y = r.y, target->width = r.width, target->height = r.height;
  }
  return target;
}

std::int32_t X11ScrollDriver::last_target_pid() { return last_scroll_target_pid(); }

std::optional<std::string> X11ScrollDriver::app_id_for_pid(std::int32_t pid) {
  return sources::bundle_id_for_pid(pid);
}

void X11ScrollDriver::activate_app(std::int32_t pid) { sources::activate_app_by_pid(pid); }

void X11ScrollDriver::post_scroll_wheel(std::int32_t amount, std::uint32_t count, bool reverse,
                                        bool horizontal) {
  capture::post_scroll_wheel(amount, count, reverse, horizontal);
}

bool X11ScrollDriver::post_scroll_keys(std::uint32_t count, bool reverse, bool horizontal) {
  return capture::post_scroll_keys(count, reverse, horizontal);
}

void X11ScrollDriver::hide_pointer() {
  if (hidden_on_) return;
  auto conn = x11::shared_connection();
  if (!conn) return;
  auto* c = (*conn)->get();
  // XFixes answers cursor requests only after this client asked for its version.
  x11::Reply<xcb_xfixes_query_version_reply_t> version(
      xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
  if (!version) return;
  xcb_xfixes_hide_cursor(c, (*conn)->root());
  xcb_flush(c);
  hidden_on_ = *conn;
}

void X11ScrollDriver::show_pointer() {
  if (!hidden_on_) return;
  xcb_xfixes_show_cursor(hidden_on_->get(), hidden_on_->root());
  xcb_flush(hidden_on_->get());
  hidden_on_.reset();
}

void X11ScrollDriver::warp_pointer(double x, double y) {
  auto conn = x11::shared_connection();
  if (!conn) return;
  auto* c = (*conn)->get();
  const double scale = desktop_scale();
  xcb_warp_pointer(c, XCB_WINDOW_NONE, (*conn)->root(), 0, 0, 0, 0, static_cast<std::int16_t>(std::lround(x * scale)),
                   static_cast<std::int16_t>(std::lround(y * scale)));
  xcb_flush(c);
}

}  // namespace pivra::capture
