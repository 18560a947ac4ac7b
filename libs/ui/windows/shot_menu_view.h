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

namespace pivra::windows {

// The display whose bounds hold the point; none when no display does.
std::optional<std::size_t> display_containing(gui::Point p);
// The pointer's place on the screen, in global points.
gui::Point pointer_position();

struct ShotMenuView {
  explicit ShotMenuView(StateHandle state) : state(std::move(state)) {}
  StateHandle state;

  static gui::WindowOptions window_options() {
    gui::WindowOptions o;
    o.title = "Pivra Shot Menu";
    o.kind = gui::WindowKind::PopUp;
    o.display = display_containing(pointer_position());  // the primary display when none
    o.centered = false;
    o.origin = {200, 200};
    o.size = {340, 712};
    o.decorated = false;
    o.transparent = true;
    o.movable = false;
    o.resizable = false;
    o.minimizable = false;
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
    auto root = gui::div().id("shot-menu-root").size_full().flex_col().p(12).gap(4).bg(gui::rgb(0x24242a));
    for (const Command& c : kCommands) {
      root.child(gui::div()
                     .id(c.id)
                     .px(10)
                     .py(8)
                     .rounded(6)
                     .child(gui::text(manager::t(c.id)))
                     .on_click([s = state, c](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                       Windows& w = ops(app);
                       w.close_shot_menu(s, app);
                       if (c.shot) w.dispatch_shot_hotkey(s, *c.shot, app);
                       else w.open_shot_history(s, app);
                     }));
    }
    return root;
  }
};

}  // namespace pivra::windows
