#include "ui/x11_win/dialogs.h"

#include <QGuiApplication>
#include <QPalette>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "gui/app.h"
#include "gui/placement.h"
#include "gui/window.h"
#include "ui/x11_win/capture_exclusion.h"
#include "ui/x11_win/native.h"

namespace pivra::x11_win {

void DialogList::remember(std::uint32_t window) {
  std::lock_guard lock(mutex_);
  std::erase(ids_, window);
  ids_.push_back(window);
}

void DialogList::forget(std::uint32_t window) {
  std::lock_guard lock(mutex_);
  std::erase(ids_, window);
}

bool DialogList::contains(std::uint32_t window) const {
  std::lock_guard lock(mutex_);
  return std::ranges::find(ids_, window) != ids_.end();
}

std::vector<std::uint32_t> DialogList::snapshot() const {
  std::lock_guard lock(mutex_);
  return ids_;
}

DialogList& dialog_list() {
  static DialogList list;
  return list;
}

namespace {

// Stays above ordinary windows. Through Qt's own flag, so that Qt keeps the
// state when it maps the window again.
void keep_above(QWidget* w) {
  set_window_flags(w, Qt::WindowStaysOnTopHint);
  // No window manager reads the states of a window that bypasses it (its
  // place is its stacking order): asking would cost three round trips.
  if (w->windowFlags().testFlag(Qt::X11BypassWindowManagerHint)) return;
  set_net_states(static_cast<std::uint32_t>(w->winId()), {NetState::Above}, true);
}

// Back at the level of ordinary windows: under those of an application the user went to.
void leave_above(QWidget* w) {
  set_window_flags(w, {}, Qt::WindowStaysOnTopHint);
  if (w->windowFlags().testFlag(Qt::X11BypassWindowManagerHint)) return;
  set_net_states(static_cast<std::uint32_t>(w->winId()), {NetState::Above}, false);
}

gui::Window* window_with_id(gui::App& app, std::uint32_t id) {
  for (gui::Window* w : app.windows())
    if (native_window(*w) == id) return w;
  return nullptr;
}

void order_front(QWidget* w) {
  w->show();
  w->raise();
}

}  // namespace

void register_dialog_window(gui::Window& window) {
  const std::uint32_t id = native_window(window);
  if (!id) return;
  QWidget* w = window.qt_widget();
  keep_above(w);
  dialog_list().remember(id);
  order_front(w);
}

void promote_if_dialog(gui::Window& window) {
  const std::uint32_t id = native_window(window);
  if (id && dialog_list().contains(id)) register_dialog_window(window);
}

void forget_dialog_window(gui::Window& window) {
  if (const std::uint32_t id = native_window(window)) dialog_list().forget(id);
}

void order_dialogs_front(gui::App& app) {
  if (!on_main_thread()) return;
  const auto kept = dialog_list().prune([&](std::uint32_t id) { return window_with_id(app, id) != nullptr; });
  for (std::uint32_t id : kept)
    if (gui::Window* w = window_with_id(app, id)) {
      keep_above(w->qt_widget());
      order_front(w->qt_widget());
    }
}

void lower_dialogs(gui::App& app) {
  if (!on_main_thread()) return;
  for (std::uint32_t id : dialog_list().snapshot())
    if (gui::Window* w = window_with_id(app, id)) leave_above(w->qt_widget());
}

void force_window_front(gui::Window& window) {
  const std::uint32_t id = native_window(window);
  if (!id) return;
  order_front(window.qt_widget());
  window.qt_widget()->activateWindow();
  request_activation(id);
}

void raise_window(gui::Window& window) {
  if (native_window(window)) order_front(window.qt_widget());
}

void raise_to_status_level(gui::Window& window) {
  if (!native_window(window)) return;
  keep_above(window.qt_widget());
  force_window_front(window);
}

void hide_native_window(gui::Window& window) {
  if (native_window(window)) window.hide_native();
}

void tint_named_window(gui::App& app, std::string_view title, float red, float green, float blue) {
  if (!on_main_thread()) return;
  const QColor colour = QColor::fromRgbF(std::clamp(red, 0.0f, 1.0f), std::clamp(green, 0.0f, 1.0f),
                                         std::clamp(blue, 0.0f, 1.0f));
  for (gui::Window* w : app.windows()) {
    if (window_name(*w) != title) continue;
    QWidget* q = w->qt_widget();
    QPalette p = q->palette();
    p.setColor(QPalette::Window, colour);
    q->setPalette(p);
    q->update();
  }
}

void set_window_level(gui::Window& window) {
  if (native_window(window)) keep_above(window.qt_widget());
}

void set_window_frame(gui::Window& window, double x, double y, double width, double height) {
  const double w = std::max(width, 80.0), h = std::max(height, 60.0);
  if (!native_window(window)) {
    if (on_main_thread()) window.resize({float(w), float(h)});
    return;
  }
  QWidget* q = window.qt_widget();
  q->move(int(std::lround(x)), int(std::lround(y)));
  window.resize({float(w), float(h)});
}

namespace {
// The window's Qt flags replaced whole, its type among them (Tool and
// Window share bits, so no flag can be added or taken alone).
void replace_window_flags(QWidget* w, Qt::WindowFlags flags) { set_window_flags(w, flags, ~flags); }
QRect whole(gui::Bounds b) {
  return {int(std::lround(b.left())), int(std::lround(b.top())), std::max(int(std::lround(b.size.width)), 1),
          std::max(int(std::lround(b.size.height)), 1)};
}
}  // namespace

void make_managed_window(gui::Window& window, gui::Bounds frame, gui::Size min_size) {
  if (!native_window(window)) return;
  QWidget* w = window.qt_widget();
  w->hide();
  replace_window_flags(w, Qt::Window | Qt::FramelessWindowHint);
  // What the overlay asked of the manager for itself goes with it (on the
  // window the platform made anew for the change).
  const std::uint32_t id = shown_native_window(window);
  set_net_states(id, {NetState::Above, NetState::Sticky, NetState::SkipTaskbar, NetState::SkipPager}, false);
  w->setAttribute(Qt::WA_ShowWithoutActivating, false);
  w->setMinimumSize(int(std::lround(min_size.width)), int(std::lround(min_size.height)));
  w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  w->setGeometry(whole(frame));
  w->show();
  w->raise();
  w->activateWindow();
  request_activation(id);
}

void make_overlay_window(gui::Window& window, gui::Bounds frame) {
  if (!native_window(window)) return;
  QWidget* w = window.qt_widget();
  w->hide();
  replace_window_flags(w, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
  const QRect r = whole(frame);
  w->setFixedSize(r.size());
  w->move(r.topLeft());
  w->show();
  order_front(w);
}

std::optional<gui::Bounds> fitted_dropdown_frame(gui::Bounds frame, std::optional<gui::Bounds> visible,
                                                 gui::Size size, DropdownEdge keep) {
  float x = frame.origin.x;
  if (visible) {
    x = std::min(frame.origin.x, visible->right() - 8 - size.width);
    x = std::max(x, visible->left() + 8);
  }
  if (std::abs(frame.size.width - size.width) < 0.5f && std::abs(frame.size.height - size.height) < 0.5f &&
      std::abs(frame.origin.x - x) < 0.5f)
    return std::nullopt;
  float y = frame.origin.y;
  if (keep == DropdownEdge::Bottom) {
    // The bottom edge stays next to the bar; a popup that grows upwards stops below the area's top.
    y = frame.origin.y + frame.size.height - size.height;
    if (visible) y = std::max(y, visible->top() + 8);
  }
  return gui::Bounds{{x, y}, size};
}

std::optional<gui::Bounds> work_area(gui::Window& window) {
  if (!native_window(window)) return std::nullopt;
  QScreen* s = window.qt_widget()->screen();
  if (!s) return std::nullopt;
  return gui::screen_work_area(*s);
}

void fit_dropdown_window(gui::Window& window, float width, float height, DropdownEdge keep) {
  if (!on_main_thread()) return;
  const gui::Size size{width, height};
  if (!native_window(window)) {
    if (window.viewport_size() != size) window.resize_to_content(size);
    return;
  }
  QWidget* q = window.qt_widget();
  const auto fitted = fitted_dropdown_frame(window.native_bounds(), work_area(window), size, keep);
  if (!fitted) {
    if (window.viewport_size() != size) window.resize_to_content(size);
    return;
  }
  window.move_to(fitted->origin);
  window.resize_to_content(size);
  keep_above(q);
  set_window_captured(window, capture_switches().shows_bars.load());
}

}  // namespace pivra::x11_win
