#include "ui/x11_win/bar_window.h"

#include <QMetaObject>
#include <QWidget>
#include <cmath>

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
}  // namespace

BarFit fit_bar_frame(gui::Bounds frame, gui::Size content, gui::Size size) {
  BarFit fit;
  if (differs(frame.size, size)) {
    // Half the change on each side: the centre stays put.
    fit.frame = gui::Bounds{{frame.origin.x + (frame.size.width - size.width) * 0.5f,
                             frame.origin.y + (frame.size.height - size.height) * 0.5f},
                            size};
    fit.resize_content = true;
  } else {
    fit.resize_content = differs(content, size);
  }
  return fit;
}

void fit_bar_window(gui::Window& window, float width, float height) {
  const gui::Size size{width, height};
  const BarFit fit = fit_bar_frame(window.native_bounds(), window.viewport_size(), size);
  if (!on_main_thread() || !native_window(window)) {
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
  if (fit.frame) window.move_to(fit.frame->origin);
  if (fit.resize_content) {
    resize_widget(window.qt_widget(), size);
    window.refresh();
  }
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
  if (!native_window(window)) return;
  if (QWidget* w = window.qt_widget()) w->raise();
}

}  // namespace pivra::x11_win
