#include "ui/x11_win/bar_window.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "gui/placement.h"
#include "gui/window.h"
#include "ui/x11_win/capture_exclusion.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/native.h"

namespace pivra::x11_win {

namespace {
bool differs(gui::Size a, gui::Size b) {
  return std::abs(a.width - b.width) >= 0.5f || std::abs(a.height - b.height) >= 0.5f;
}

// A bar's window is of fixed size, which only setFixedSize changes.
void resize_widget(QWidget* widget, gui::Size size) {
  const int w = int(std::lround(size.width)), h = int(std::lround(size.height));
  if (widget->minimumSize() == widget->maximumSize()) widget->setFixedSize(w, h);
  else widget->resize(w, h);
}

// Half the change on each side: the centre stays put.
float centred(float at, float old_len, float len) { return at + (old_len - len) * 0.5f; }
}  // namespace

BarFit fit_bar_frame(gui::Bounds frame, gui::Size content, gui::Size size) {
  BarFit fit;
  if (differs(frame.size, size)) {
    fit.frame = gui::Bounds{{centred(frame.origin.x, frame.size.width, size.width),
                             centred(frame.origin.y, frame.size.height, size.height)},
                            size};
    fit.resize_content = true;
  } else {
    fit.resize_content = differs(content, size);
  }
  return fit;
}

gui::Point fitted_origin(gui::Bounds frame, gui::Size size, gui::Bounds screen) {
  auto place = [](float at, float old_len, float len, float lo, float span) {
    // A window larger than the screen keeps its start on the screen.
    return std::round(std::max(lo, std::min(centred(at, old_len, len), lo + span - len)));
  };
  return {place(frame.origin.x, frame.size.width, size.width, screen.origin.x, screen.size.width),
          place(frame.origin.y, frame.size.height, size.height, screen.origin.y, screen.size.height)};
}

void fit_bar_window(gui::Window& window, gui::Size size) {
  if (!on_main_thread() || !native_window(window)) {
    const BarFit fit = fit_bar_frame(window.native_bounds(), window.viewport_size(), size);
    if (!fit.resize_content) return;
    // Qt's widgets belong to the UI thread: the resize is queued there and
    // dropped when the window has gone by then.
    QWidget* widget = window.qt_widget();
    if (!widget) return;
    if (on_main_thread()) {
      resize_widget(widget, size);
      window.refresh();
    } else {
      QMetaObject::invokeMethod(widget, [widget, size] { resize_widget(widget, size); }, Qt::QueuedConnection);
    }
    return;
  }
  QWidget* widget = window.qt_widget();
  // Frame coordinates throughout: a move places the frame, decorations and all.
  const QRect f = widget->frameGeometry();
  const gui::Bounds frame{{float(f.x()), float(f.y())}, window.native_bounds().size};
  const BarFit fit = fit_bar_frame(frame, window.viewport_size(), size);
  if (fit.resize_content) resize_widget(widget, size);
  if (fit.frame) {
    QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    const gui::Bounds area = screen ? gui::screen_work_area(*screen) : gui::Bounds{{0, 0}, {1920, 1080}};
    const gui::Point at = fitted_origin(frame, size, area);
    widget->move(int(at.x), int(at.y));
  }
  if (fit.resize_content) window.refresh();
  // The treatment on every call, so that the bar keeps its level, its
  // capture verdict and its place in front whatever changed them since.
  set_window_level(window);
  const std::uint32_t number = native_window(window);
  capture_switches().followed_window.store(number, std::memory_order_release);
  set_window_captured(window, capture_switches().shows_bars.load(std::memory_order_acquire));
  set_net_states(number, {NetState::SkipTaskbar, NetState::SkipPager}, true);
  raise_bar_window(window);
}

void raise_bar_window(gui::Window& window) {
  if (!on_main_thread() || !native_window(window)) return;
  if (QWidget* w = window.qt_widget()) w->raise();
}

}  // namespace pivra::x11_win
