#include "ui/x11_win/overlays.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <charconv>
#include <limits>

#include "base/ascii.h"
#include "gui/app.h"
#include "gui/window.h"
#include "ui/x11_win/native.h"

namespace pivra::x11_win {

namespace {
constexpr std::string_view kOverlay = "Pivra Overlay";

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
  const auto displays = gui::displays();
  for (gui::Window* w : app.windows()) {
    const std::string title = w->title();
    if (!is_overlay_title(title)) continue;
    const std::uint32_t id = native_window(*w);
    if (!id) continue;
    const std::uint32_t skip = overlay_skip_window().load();
    if (skip != 0 && skip == id) continue;
    QWidget* q = w->qt_widget();
    std::optional<QRect> target;
    if (auto n = overlay_display_number(title); n && *n < displays.size()) target = rect_of(displays[*n].bounds);
    if (!target) {
      QScreen* s = q->screen();
      if (!s) continue;
      target = s->geometry();
    }
    // Frameless, above everything, on every workspace, out of the taskbar.
    Qt::WindowFlags flags = q->windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    flags &= ~Qt::WindowDoesNotAcceptFocus;
    if (flags != q->windowFlags()) {
      q->setWindowFlags(flags);
    }
    q->setGeometry(*target);
    q->show();
    set_net_states(std::uint32_t(q->winId()),
                   {NetState::Above, NetState::Sticky, NetState::SkipTaskbar, NetState::SkipPager}, true);
    q->raise();
    q->activateWindow();
    q->setFocus();
    w->refresh();
  }
}

void hide_shot_overlays(gui::App& app) {
  if (!on_main_thread()) return;
  for (gui::Window* w : app.windows()) {
    if (w->title() != "Pivra Shot Overlay") continue;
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
  std::vector<gui::Bounds> list;
  for (const auto& d : gui::displays()) {
    if (d.primary) list.insert(list.begin(), d.bounds);
    else list.push_back(d.bounds);
  }
  return screen_bounds_at(list, x, y);
}

std::string png_data_of(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

}  // namespace pivra::x11_win
