#include "ui/record_bar/bar_window.h"

#include <QWidget>
#include <cmath>

#include "gui/window.h"
#include "ui/x11_win/capture_exclusion.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/native.h"

namespace pivra::record_bar {

namespace {

bool differs(gui::Size a, float width, float height) {
  return std::abs(a.width - width) >= 0.5f || std::abs(a.height - height) >= 0.5f;
}

}  // namespace

void fit_bar_window(gui::Window& window, float width, float height) {
  const gui::Bounds frame = window.native_bounds();
  const bool frame_differs = differs(frame.size, width, height);
  const bool content_differs = differs(window.viewport_size(), width, height);
  if (!x11_win::on_main_thread() || !x11_win::native_window(window)) {
    if (frame_differs || content_differs) window.resize_to_content({width, height});
    return;
  }
  if (frame_differs) {
    // The centre stays where it was.
    window.move_to({frame.origin.x + (frame.size.width - width) * 0.5f,
                    frame.origin.y + (frame.size.height - height) * 0.5f});
    window.resize_to_content({width, height});
  } else if (content_differs) {
    window.resize_to_content({width, height});
  }
  x11_win::set_window_level(window);
  x11_win::set_window_captured(window, x11_win::capture_switches().shows_bars.load(std::memory_order_acquire));
  window.qt_widget()->raise();
}

void raise_bar_window(gui::Window& window) {
  if (!x11_win::on_main_thread() || !x11_win::native_window(window)) return;
  window.qt_widget()->raise();
}

}  // namespace pivra::record_bar
