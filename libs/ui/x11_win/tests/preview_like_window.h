#pragma once
// A hidden 216 × 256 translucent pop-up past the window manager, drawn as a
// rounded panel: the shape of the scrolling capture's preview, for the tests
// of what reaches the X server.

#include "gui/app.h"
#include "gui/element.h"
#include "gui/window.h"
#include "ui/x11_win/native.h"

namespace pivra::x11_win::testing {

struct RoundedPanel {
  gui::Element render(gui::Window&, gui::Context<RoundedPanel>&) {
    return gui::div().size_full().bg(gui::rgb(0x336699)).rounded(10);
  }
};

inline gui::Window* open_preview_like_window(gui::App& app, const char* title) {
  gui::WindowOptions o;
  o.title = title;
  o.kind = gui::WindowKind::PopUp;
  o.decorated = false;
  o.transparent = true;
  o.focus = false;
  o.show = false;
  o.size = {216, 256};
  auto h = gui::open_window<RoundedPanel>(
      app, o, [](gui::Window&, gui::App& a) { return a.new_entity<RoundedPanel>([] { return RoundedPanel{}; }); });
  gui::Window* w = h ? h->window(app) : nullptr;
  // Past the window manager, as the scrolling capture's bar and preview are.
  if (w) set_window_flags(w->qt_widget(), Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
  return w;
}

}  // namespace pivra::x11_win::testing
