#include "ui/x11_win/display_sync.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include <QGuiApplication>

namespace pivra::x11_win {

void wait_for_display() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (c == nullptr) return;
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace pivra::x11_win
