#include "ui/record_bar/bar_window.h"

#include <QWidget>

#include "gui/window.h"
#include "ui/x11_win/native.h"

namespace pivra::record_bar {

void raise_bar_window(gui::Window& window) {
  if (!x11_win::on_main_thread() || !x11_win::native_window(window)) return;
  window.qt_widget()->raise();
}

}  // namespace pivra::record_bar
