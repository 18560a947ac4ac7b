#pragma once
// What the picker openers of recording and screenshots share: one overlay
// per display over the desktop frozen under it.

#include <cstdio>
#include <optional>
#include <vector>

#include "gui/app.h"
#include "gui/window.h"
#include "ui/pickers/picker_common.h"
#include "ui/pickers/picker_system.h"
#include "ui/x11_win/frozen_desktop.h"
#include "ui/x11_win/native.h"

namespace pivra::windows {

// The desktop under each display's overlay, taken before any of them maps
// (empty where a compositing manager keeps the overlays translucent).
inline std::vector<x11_win::Backdrop> backdrops_of(const std::vector<pickers::PickerDisplay>& displays) {
  std::vector<gui::Bounds> areas;
  for (const pickers::PickerDisplay& d : displays) areas.push_back(d.bounds);
  return x11_win::frozen_desktop(areas);
}

// One overlay per display with the view `make(display, context)` builds,
// over the desktop frozen under it; an overlay that does not open is
// printed after `failure` and the others still open. None without displays.
template <class V, class Make>
std::optional<gui::WindowHandleList> open_per_display(const std::vector<pickers::PickerDisplay>& displays,
                                                      const char* failure, gui::App& app, Make make) {
  if (displays.empty()) {
    std::fprintf(stderr, "%sno display is available\n", failure);
    return std::nullopt;
  }
  const std::vector<x11_win::Backdrop> backdrops = backdrops_of(displays);
  gui::WindowHandleList ids;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const pickers::PickerDisplay& d = displays[i];
    auto opened = gui::open_window<V>(app, pickers::display_overlay_options(d), [&](gui::Window&, gui::App& a) {
      return a.new_entity<V>([&](gui::Context<V>& cx) {
        V view = make(d, cx);
        view.backdrop = backdrops[i];
        return view;
      });
    });
    if (!opened) {
      std::fprintf(stderr, "%s%s\n", failure, opened.error().message().c_str());
      continue;
    }
    ids.push_back(*opened);
    if (gui::Window* w = opened->window(app)) x11_win::place_on_display(*w, d.bounds);
  }
  return ids;
}

}  // namespace pivra::windows
