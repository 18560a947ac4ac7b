#pragma once
// The screenshot menu: a pop-up panel with the screenshot commands under
// the pointer's display. Each command closes the menu before it runs.

#include <array>
#include <optional>
#include <string>

#include "gui/element.h"
#include "gui/window.h"
#include "i18n/manager.h"
#include "ui/app/windows.h"
#include "ui/shot_windows/toast_view.h"

namespace pivra::windows {

// The display whose bounds hold the point; none when no display does.
std::optional<std::size_t> display_containing(gui::Point p);
// The pointer's place on the screen, in global points.
gui::Point pointer_position();

// The screenshot side's pop-up panels: the floating screenshot windows'
// options, `origin` relative to the top-left of `display` (the primary
// display when none), focused when shown.
inline gui::WindowOptions shot_panel_options(std::string title, std::optional<std::size_t> display, gui::Point origin,
                                             gui::Size size) {
  gui::WindowOptions o = shot_windows::shot_popup_options(std::move(title), size);
  o.display = display;
  o.origin = origin;
  o.focus = true;
  o.movable = true;
  return o;
}

struct ShotMenuView {
  explicit ShotMenuView(StateHandle state) : state(std::move(state)) {}
  StateHandle state;

  static gui::WindowOptions window_options() {
    // On the display under the pointer.
    gui::WindowOptions o = shot_panel_options("Pivra Shot Menu", display_containing(pointer_position()), {200, 200},
                                              {340, 712});
    o.movable = false;
    return o;
  }

  gui::Element render(gui::Window&, gui::Context<ShotMenuView>&) {
    struct Command {
      const char* id;
      std::optional<ShotHotkey> shot;  // none: the history
    };
    static constexpr std::array<Command, 7> kCommands{{{"shot-menu-area", ShotHotkey::Area},
                                                       {"shot-menu-fullscreen", ShotHotkey::Fullscreen},
                                                       {"shot-menu-window", ShotHotkey::Window},
                                                       {"shot-menu-previous", ShotHotkey::PreviousArea},
                                                       {"shot-menu-scrolling", ShotHotkey::Scrolling},
                                                       {"shot-menu-ocr", ShotHotkey::Ocr},
                                                       {"shot-menu-history", std::nullopt}}};
    // Light text on the dark panel, in either theme.
    auto root = gui::div()
                    .id("shot-menu-root")
                    .size_full()
                    .flex_col()
                    .p(12)
                    .gap(4)
                    .bg(gui::rgb(0x24242a))
                    .text_color(gui::rgb(0xF4F4F6));
    for (const Command& c : kCommands) {
      root.child(gui::div()
                     .id(c.id)
                     .px(10)
                     .py(8)
                     .rounded(6)
                     .cursor_pointer()
                     .hover([](gui::StyleRefinement& s) { s.bg(gui::rgba(0xFFFFFF1F)); })
                     .child(gui::text(manager::t(c.id)))
                     .on_click([s = state, c](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                       if (!c.shot) {
                         // The history row: one step after the click's update has ended, so
                         // no view is borrowed; the menu always closes before the history
                         // window opens or comes forward.
                         app.defer([s](gui::App& a) {
                           ops(a).close_shot_menu(s, a);
                           ops(a).open_shot_history(s, a);
                         });
                         return;
                       }
                       Windows& w = ops(app);
                       w.close_shot_menu(s, app);
                       w.dispatch_shot_hotkey(s, *c.shot, app);
                     }));
    }
    return root;
  }
};

}  // namespace pivra::windows
