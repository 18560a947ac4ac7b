#include "ui/x11_win/capture_exclusion.h"

#include <QWidget>

#include <algorithm>

#include "base/ascii.h"
#include "capture/x11/window_cover.h"
#include "capture/x11/x11.h"
#include "gui/app.h"
#include "gui/window.h"
#include "ui/x11_win/native.h"

namespace pivra::x11_win {

namespace {
constexpr std::string_view kOverlay = "Pivra Overlay";
constexpr std::string_view kExcluded[] = {kOverlay,
                                          "Pivra Shot",
                                          "Pivra Camera",
                                          "Pivra Shot OCR",
                                          "Pivra Shot Menu",
                                          "Pivra Shot Toast",
                                          "Pivra Shot Scroll",
                                          "Pivra Shot Overlay",
                                          "Pivra Shot Overlay Toast",
                                          "Pivra Shot Scroll Preview"};
// The windows a take shows only where the user asked for the bars in it
// (Recording › Hide the Recording Bars off); the camera bubble among them,
// since the editor lays the camera out from its own track.
constexpr std::string_view kBars[] = {"Pivra Record Bar", "Pivra Capture Bar", "Pivra Area Guide", "Pivra Camera"};
constexpr std::string_view kProperty = "_PIVRA_CAPTURE_EXCLUDED";
// The Qt property of a window kept out of capture for good.
constexpr const char* kKeptOut = "pivra-kept-out-of-capture";
// The Qt property holding what was last written to the window's X property,
// as "id:value": the verdicts are applied to every window many times over
// (each step of a screenshot), and each write wakes the X server and comes
// back to us as an event.
constexpr const char* kWritten = "pivra-capture-verdict";
// The Qt property of a framework window kept unmapped: the X window of our
// own that shows it, and carries its verdict.
constexpr const char* kStandIn = "pivra-capture-stand-in";

// The X window that carries a framework window's verdict.
std::uint32_t shown_by(gui::Window& window) {
  QWidget* widget = window.qt_widget();
  if (const std::uint32_t stand_in = widget ? widget->property(kStandIn).toUInt() : 0) return stand_in;
  return native_window(window);
}

void write_verdict(std::uint32_t id, bool captured, QWidget* widget) {
  auto conn = capture::x11::shared_connection();
  if (!conn) return;
  auto& c = **conn;
  const std::uint32_t value = captured ? 0 : 1;
  const QString written = QString::number(id) + ':' + QString::number(value);
  if (!widget || widget->property(kWritten).toString() != written) {
    xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, id, c.atom(kProperty), XCB_ATOM_CARDINAL, 32, 1, &value);
    xcb_flush(c.get());
    if (widget) widget->setProperty(kWritten, written);
  }
  // Our own screen streams cover the window in each frame they take.
  capture::x11::cover_window(id, !captured);
}

template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view t) {
  return std::ranges::find(list, t) != std::end(list);
}
}  // namespace

CaptureSwitches& capture_switches() {
  static CaptureSwitches switches;
  return switches;
}

bool is_capture_excluded_title(std::string_view title) {
  const std::string_view t = base::trim_space(title);
  return listed(kExcluded, t) || (t.starts_with(kOverlay) && t.size() > kOverlay.size() && t[kOverlay.size()] == ' ');
}

bool window_captured(std::string_view title, std::int64_t number, double width, double height,
                     const CaptureSwitchValues& s) {
  const std::string_view t = base::trim_space(title);
  if (t == "Settings" || t == "设置") return true;
  if (s.followed_window > 0 && number == s.followed_window) return s.shows_bars;
  if (listed(kBars, t)) return s.shows_bars;
  // Untitled popups and dropdowns travel with the bars.
  if (t.empty() && (width < 400 || height < 400)) return s.shows_bars;
  if (t == "Pivra Shot OCR") return s.shows_own_windows || s.shows_ocr_window;
  if (is_capture_excluded_title(t)) return s.shows_own_windows;
  return true;
}

void set_window_captured(gui::Window& window, bool captured) {
  if (const std::uint32_t id = shown_by(window)) write_verdict(id, captured, window.qt_widget());
}

void mark_window_captured(std::uint32_t window, bool captured) {
  if (window) write_verdict(window, captured, nullptr);
}

void set_capture_stand_in(gui::Window& window, std::uint32_t stand_in) {
  if (QWidget* widget = window.qt_widget()) widget->setProperty(kStandIn, stand_in);
}

void keep_out_of_capture(gui::Window& window) {
  if (QWidget* q = window.qt_widget()) q->setProperty(kKeptOut, true);
  set_window_captured(window, false);
}

CaptureSwitchValues capture_switch_values() {
  const auto& s = capture_switches();
  return {s.shows_bars.load(), s.shows_own_windows.load(), s.shows_ocr_window.load(), s.followed_window.load()};
}

void exclude_windows_from_capture(gui::App& app) {
  if (!on_main_thread()) return;
  const CaptureSwitchValues values = capture_switch_values();
  for (gui::Window* w : app.windows()) {
    if (w->qt_widget() && w->qt_widget()->property(kKeptOut).toBool()) {
      set_window_captured(*w, false);
      continue;
    }
    const auto size = w->native_bounds().size;
    set_window_captured(*w, window_captured(window_name(*w), std::int64_t(shown_by(*w)), size.width, size.height, values));
  }
}

bool window_marked_captured(std::uint32_t window) {
  auto conn = capture::x11::shared_connection();
  if (!conn) return true;
  const auto v = capture::x11::cardinal_property(**conn, window, kProperty, XCB_ATOM_CARDINAL);
  return v.empty() || v[0] == 0;
}

}  // namespace pivra::x11_win
