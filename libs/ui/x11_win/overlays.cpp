#include "ui/x11_win/overlays.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <charconv>
#include <limits>

#include "base/ascii.h"
#include "capture/x11/shareable_content.h"
#include "gui/app.h"
#include "gui/window.h"
#include "ui/x11_win/native.h"

namespace pivra::x11_win {

namespace {
constexpr std::string_view kOverlay = "Pivra Overlay";

// The RandR monitors, the primary one first: the display list of capture,
// whose indices the overlays' titles name.
std::vector<gui::Bounds> display_list() {
  std::vector<gui::Bounds> out;
  if (auto content = capture::screen::query_shareable_content())
    for (const auto& d : (*content)->displays)
      out.push_back({{float(d.bounds.x), float(d.bounds.y)}, {float(d.bounds.width), float(d.bounds.height)}});
  return out;
}

QRect rect_of(const gui::Bounds& b) {
  return QRect(int(b.origin.x), int(b.origin.y), int(b.size.width), int(b.size.height));
}
}  // namespace

std::atomic<std::uint32_t>& overlay_skip_window() {
  static std::atomic<std::uint32_t> skip{0};
  return skip;
}

bool is_overlay_title(std::string_view title) {
  return title == kOverlay || (title.starts_with(kOverlay) && title.size() > kOverlay.size() &&
                               title[kOverlay.size()] == ' ');
}

std::optional<std::uint32_t> overlay_display_number(std::string_view title) {
  if (!is_overlay_title(title)) return std::nullopt;
  std::string_view rest = base::trim_space(title.substr(kOverlay.size()));
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint32_t n = 0;
  const auto [end, err] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (err != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return n;
}

void prepare_overlay_windows(gui::App& app) {
  if (!on_main_thread()) return;
  const auto displays = display_list();
  for (gui::Window* w : app.windows()) {
    const std::string title = window_name(*w);
    if (!is_overlay_title(title)) continue;
    const std::uint32_t id = native_window(*w);
    if (!id) continue;
    const std::uint32_t skip = overlay_skip_window().load();
    if (skip != 0 && skip == id) continue;
    QWidget* q = w->qt_widget();
    std::optional<QRect> target;
    if (auto n = overlay_display_number(title); n && *n < displays.size()) target = rect_of(displays[*n]);
    if (!target) {
      // The display the window is on: the one holding its centre.
      const QPoint centre = q->geometry().center();
      for (const auto& d : displays)
        if (centre.x() >= d.left() && centre.x() < d.right() && centre.y() >= d.top() && centre.y() < d.bottom())
          target = rect_of(d);
    }
    if (!target) continue;  // on no display
    set_window_flags(q, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus);
    q->setGeometry(*target);
    q->show();
    // Again once Qt has mapped the window anew: it writes the states of its own flags on mapping.
    auto states = [q] {
      set_net_states(std::uint32_t(q->winId()),
                     {NetState::Above, NetState::Sticky, NetState::SkipTaskbar, NetState::SkipPager}, true);
      set_on_all_desktops(std::uint32_t(q->winId()));
    };
    states();
    QTimer::singleShot(50, q, states);
    q->raise();
    q->activateWindow();
    q->setFocus();
    w->refresh();
  }
}

void hide_shot_overlays(gui::App& app) {
  if (!on_main_thread()) return;
  for (gui::Window* w : app.windows()) {
    if (window_name(*w) != "Pivra Shot Overlay") continue;
    w->hide_native();
    if (const std::uint32_t id = native_window(*w)) set_input_transparent(id);
  }
}

void begin_window_drag(gui::Window& window) {
  if (native_window(window) && QGuiApplication::mouseButtons()) window.start_window_move();
}

std::optional<gui::Bounds> screen_bounds_at(const std::vector<gui::Bounds>& displays, double x, double y) {
  if (displays.empty()) return std::nullopt;
  for (const auto& d : displays)
    if (x >= d.left() && x < d.right() && y >= d.top() && y < d.bottom()) return d;
  return gui::Bounds{{0, 0}, displays.front().size};
}

std::optional<gui::Bounds> screen_bounds_at(double x, double y) {
  if (!on_main_thread()) return std::nullopt;
  return screen_bounds_at(display_list(), x, y);
}

std::string png_data_of(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

}  // namespace pivra::x11_win
