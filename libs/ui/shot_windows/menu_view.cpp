#include "ui/shot_windows/menu_view.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "gui/placement.h"
#include "i18n/manager.h"
#include "ui/services/brand.h"
#include "ui/shot_windows/theme.h"
#include "ui/shot_windows/toast_view.h"
#include "ui/toolkit/widgets.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/window_mask.h"

namespace pivra::shot_windows {

namespace {

using toolkit::Icon;
using Cx = gui::Context<ShotMenuView>;
using Shortcuts = settings::ScreenshotShortcuts;

// The screenshot page of the settings window.
constexpr std::uint8_t kScreenshotSettingsPage = 2;
constexpr float kPanelCorner = 16;

// Everything a row does happens after the click's event: the menu closes,
// then the action runs (also when the menu was closed meanwhile).
void close_then(gui::App& a, const StateHandle& s, std::function<void(windows::Windows&, gui::App&)> action) {
  a.defer([s, action = std::move(action)](gui::App& app) {
    windows::Windows& w = windows::ops(app);
    w.close_shot_menu(s, app);
    if (action) action(w, app);
  });
}

// A row of the panel, lit under the pointer; `clickable` ones show the hand.
gui::Element menu_row(std::string id, float height, const pickers::ThemePalette& p, bool clickable = true) {
  auto row = gui::div()
                 .id(std::move(id))
                 .w_full()
                 .h(height)
                 .flex_shrink_0()
                 .px(12)
                 .rounded(10)
                 .flex_row()
                 .items_center()
                 .gap(12)
                 .hover([bg = p.colors[4]](gui::StyleRefinement& s) { s.bg(bg); });
  if (clickable) row.cursor_pointer();
  return row;
}

gui::Element separator(const pickers::ThemePalette& p) {
  return gui::div().h(1).flex_shrink_0().my(4).mx(8).bg(p.colors[5]);
}

gui::Element key_caps(std::string_view binding, const pickers::ThemePalette& p) {
  auto caps = gui::div().flex_row().gap(3).flex_shrink_0();
  for (std::string& symbol : toolkit::widgets::shortcut_symbols(binding))
    caps.child(gui::div()
                   .h(22)
                   .min_w(22)
                   .px(5)
                   .rounded(5)
                   .bg(p.colors[3])
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .child(gui::text(std::move(symbol)).text_size(11).text_color(p.colors[9])));
  return caps;
}

}  // namespace

const std::array<ShotMenuEntry, 7>& shot_menu_entries() {
  static const std::array<ShotMenuEntry, 7> kEntries{{
      {"shot-panel-region", "shot-panel-region-sub", &Shortcuts::area, windows::ShotHotkey::Area, Icon::Crop},
      {"shot-panel-window", "shot-panel-window-sub", &Shortcuts::window, windows::ShotHotkey::Window, Icon::AppWindow},
      {"shot-panel-previous", "shot-panel-previous-sub", &Shortcuts::previous, windows::ShotHotkey::PreviousArea, Icon::Repeat},
      {"shot-panel-fullscreen", "shot-panel-fullscreen-sub", &Shortcuts::fullscreen, windows::ShotHotkey::Fullscreen,
       Icon::Monitor},
      {"shot-panel-scrolling", "shot-panel-scrolling-sub", &Shortcuts::scrolling, windows::ShotHotkey::Scrolling,
       Icon::ArrowDown},
      {"shot-panel-ocr", "shot-panel-ocr-sub", &Shortcuts::ocr, windows::ShotHotkey::Ocr, Icon::TextT},
      {"shot-panel-translate", "shot-panel-translate-sub", &Shortcuts::translate, windows::ShotHotkey::Translate, Icon::Globe},
  }};
  return kEntries;
}

gui::Bounds shot_menu_frame(gui::Size display) {
  const float width = std::min(kShotMenuSize.width, display.width);
  const float height = std::min(kShotMenuSize.height, display.height);
  const float x = std::max((display.width - width) / 2, 0.0f);
  // The bottom edge 62 % of the way up, then kept on the display.
  const float top = display.height * (1 - 0.62f) - height;
  const float y = std::clamp(top, 0.0f, std::max(display.height - height, 0.0f));
  return {{std::floor(x), std::floor(y)}, {width, height}};
}

gui::WindowOptions ShotMenuView::window_options(std::optional<gui::Point> pointer,
                                                const std::vector<gui::DisplayInfo>& displays) {
  gui::WindowOptions o = brand::own_popup_options(kTitle, kShotMenuSize);
  o.focus = true;
  if (const auto d = gui::display_at(pointer, displays)) {
    const gui::Bounds frame = shot_menu_frame(d->bounds.size);
    o.display = d->index;
    o.origin = frame.origin;
    o.size = frame.size;
  }
  return o;
}

ShotMenuView::ShotMenuView(StateHandle app, Cx& cx) : app_(std::move(app)) {
  // The switch, the theme and the key caps follow the settings at once.
  watch_ = cx.observe(app_, [](ShotMenuView&, const StateHandle&, Cx& c) { c.notify(); });
}

void ShotMenuView::toggle_clean_desktop(const StateHandle& app, gui::Window& window, gui::App& a) {
  (void)app.update(a, [&](state::AppState& st, gui::Context<state::AppState>& c) {
    st.settings.screenshot.clean_desktop = !st.settings.screenshot.clean_desktop;
    st.persist_settings(c, window.id());
    c.notify();
  });
}

gui::Element ShotMenuView::render(gui::Window& window, Cx& cx) {
  if (!placed) {
    placed = true;
    size = window.viewport_size();
    window.focus(focus);
    x11_win::set_window_level(window);
  } else if (std::abs(window.viewport_size().height - size.height) > 1) {
    window.resize(size);  // whatever changed its height, the menu keeps its frame
  }
  x11_win::round_window_corners(window, kPanelCorner);
  const pickers::ThemePalette& p = shot_palette(app_, cx.app());
  const state::AppState* st = app_.read(cx.app());
  const bool clean = st && st->settings.screenshot.clean_desktop;

  auto panel = gui::div()
                   .id("shot-menu-panel")
                   .size_full()
                   .rounded(kPanelCorner)
                   .bg(p.colors[1])
                   .border(1)
                   .border_color(p.colors[5])
                   .p(8)
                   .flex_col()
                   .gap(2)
                   .overflow_y_scroll();
  panel.child(menu_row("shot-menu-head", 48, p, false)
                  .child(toolkit::icon(Icon::Camera, p.colors[8], 20))
                  .child(gui::text(manager::t("shot-panel-title")).text_size(14).font_weight(600).text_color(p.colors[8])));
  panel.child(separator(p));

  for (const ShotMenuEntry& e : shot_menu_entries()) {
    const std::string binding = st ? st->settings.shortcuts.screenshot.*e.binding : std::string();
    panel.child(menu_row(e.label, 60, p)
                    .child(toolkit::icon(e.icon, p.colors[9], 20))
                    .child(gui::div()
                               .flex_1()
                               .min_w(0)
                               .flex_col()
                               .gap(2)
                               .child(gui::text(manager::t(e.label)).text_size(13).font_weight(600).text_color(p.colors[8]))
                               .child(gui::text(manager::t(e.subtitle)).text_size(11).text_color(p.colors[10])))
                    .child(key_caps(binding, p))
                    .on_click([s = app_, action = e.action](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                      close_then(a, s, [s, action](windows::Windows& w, gui::App& app) {
                        w.dispatch_shot_hotkey(s, action, app);
                      });
                    }));
  }
  panel.child(separator(p));

  auto knob = gui::div().size(20).rounded(9999).bg(gui::rgba(0xFFFFFFFF));
  auto toggle = gui::div()
                    .id("shot-menu-clean-sw")
                    .w(42)
                    .h(26)
                    .flex_shrink_0()
                    .rounded(9999)
                    .px(3)
                    .border(2)
                    .border_color(gui::rgba(0x00000000))
                    .flex_row()
                    .items_center()
                    .bg(clean ? p.colors[13] : p.colors[3])
                    .cursor_pointer()
                    .hover([](gui::StyleRefinement& s) { s.opacity(0.92f); });
  if (clean) toggle.justify_end();  // the knob to the right when on
  panel.child(menu_row("shot-menu-clean", 40, p)
                  .child(toolkit::icon(Icon::EyeSlash, p.colors[9], 18))
                  .child(gui::text(manager::t("shot-panel-clean")).flex_1().min_w(0).text_size(13).text_color(p.colors[8]))
                  .child(std::move(toggle)
                             .child(std::move(knob))
                             .on_click([s = app_](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                               w.stop_propagation();  // the row would toggle it back
                               toggle_clean_desktop(s, w, a);
                             }))
                  .on_click([s = app_](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                    toggle_clean_desktop(s, w, a);
                  }));
  panel.child(menu_row("shot-menu-history", 40, p)
                  .child(toolkit::icon(Icon::Image, p.colors[9], 18))
                  .child(gui::text(manager::t("shot-menu-history")).text_size(13).text_color(p.colors[8]))
                  .on_click([s = app_](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                    close_then(a, s, [s](windows::Windows& w, gui::App& app) { w.open_shot_history(s, app); });
                  }));
  panel.child(menu_row("shot-menu-settings", 40, p)
                  .child(toolkit::icon(Icon::Gear, p.colors[9], 18))
                  .child(gui::text(manager::t("shot-panel-settings")).text_size(13).text_color(p.colors[8]))
                  .on_click([s = app_](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                    close_then(a, s, [s](windows::Windows& w, gui::App& app) {
                      w.open_settings_page(s, kScreenshotSettingsPage, app);
                    });
                  }));

  return gui::div()
      .id("shot-menu")
      .track_focus(focus)
      .size_full()
      .on_key_down([s = app_](const gui::KeyDownEvent& e, gui::Window& w, gui::App& a) {
        if (e.key != "escape") return;
        w.stop_propagation();
        close_then(a, s, {});
      })
      .child(std::move(panel));
}

}  // namespace pivra::shot_windows
