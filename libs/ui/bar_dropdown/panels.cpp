// The panels of the camera, clean-desktop and system-audio dropdowns, and
// the card, row and hint styles that every panel shares.

#include <algorithm>
#include <array>
#include <cmath>

#include "gui/text.h"
#include "i18n/manager.h"
#include "ui/bar_dropdown/bar_dropdown.h"
#include "ui/bar_dropdown/parts.h"
#include "ui/state/capture_consent.h"
#include "ui/toolkit/icons.h"

namespace pivra::bar_dropdown {

using manager::t;

gui::Element card(const capture_bar::BarPalette& p) {
  return gui::div()
      .flex_col()
      .p(kCardPadding)
      .rounded(kCardCorner)
      .border(kCardBorder)
      .border_color(p.border)
      .bg(p.bar_bg)
      .shadow(gui::BoxShadow{gui::Rgba{0, 0, 0, 0.35f}, {0, 8}, 24, 0});
}

// The popup is a window of its own, so occluding is all the shield needs: a
// press stopped here would also cancel the clicks of the rows inside it.
gui::Element shield(gui::Element e) { return std::move(e).occlude(); }

void hover_blue(gui::StyleRefinement& s) { s.bg(row_hover_blue()).text_color(row_hover_text()); }

float text_height(const std::string& text, float size, float width) {
  gui::ResolvedText style;
  style.size = size;
  return std::ceil(gui::TextLayout::create(text, style, width)->size().height);
}

float hint_row_height(const std::string& text, float card_width) {
  return 2 * kHintPadY + text_height(text, kHintText, card_width - kCardChrome - 2 * kHintPadX);
}

gui::Element separator(const capture_bar::BarPalette& p) {
  return gui::div().w_full().h(1).m(kSeparatorMargin).flex_shrink_0().bg(p.subtle);
}

gui::Element hint_row(std::string text, const capture_bar::BarPalette& p) {
  return gui::div().pt(kHintPadY).pb(kHintPadY).px(kHintPadX).flex_shrink_0().text_size(kHintText).text_color(p.text_muted).child(
      gui::text(std::move(text)));
}

gui::Element plain_row(std::string text, const capture_bar::BarPalette& p) {
  return gui::div().flex_row().h(kRowHeight).px(10).items_center().text_size(13).text_color(p.text_muted).child(
      gui::text(std::move(text)));
}

gui::Element label_text(std::string text) {
  return gui::div().flex_1().flex_basis(0).min_w(0).text_size(13).truncate().child(gui::text(std::move(text)));
}

gui::Element menu_row(std::string id, std::string label, bool checked, const capture_bar::BarPalette& p, Click click) {
  gui::Element check = gui::div().w(14).flex().items_center().justify_center();
  if (checked) check.child(toolkit::icon(toolkit::Icon::Check, p.text, 12));
  return gui::div()
      .id(std::move(id))
      .flex_row()
      .h(kRowHeight)
      .flex_shrink_0()
      .px(10)
      .rounded(6)
      .items_center()
      .gap(8)
      .cursor_pointer()
      .text_color(p.text)
      .hover(&hover_blue)
      .on_click(std::move(click))
      .child(std::move(check))
      .child(label_text(std::move(label)));
}

gui::Element action_row(std::string id, std::string label, const capture_bar::BarPalette& p, Click click) {
  return gui::div()
      .id(std::move(id))
      .flex_col()
      .justify_center()
      .h(kRowHeight)
      .flex_shrink_0()
      .px(10)
      .rounded(6)
      .cursor_pointer()
      .text_color(p.text)
      .hover(&hover_blue)
      .on_click(std::move(click))
      .child(gui::div().text_size(13).truncate().child(gui::text(std::move(label))));
}

Click view_click(WeakView view, std::function<void(BarDropdownView&, gui::Window&, gui::Context<BarDropdownView>&)> body) {
  return [view = std::move(view), body = std::move(body)](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
    (void)view.update(app, [&](BarDropdownView& v, gui::Context<BarDropdownView>& cx) { body(v, w, cx); });
  };
}

Click state_click(WeakView view, std::function<void(state::AppState&, gui::Context<state::AppState>&)> change,
                  bool close) {
  return view_click(std::move(view), [change = std::move(change), close](BarDropdownView& v, gui::Window& w,
                                                                        gui::Context<BarDropdownView>& cx) {
    if (close) v.dismiss(cx.app());
    (void)v.app_state.update(cx.app(), [&](state::AppState& st, gui::Context<state::AppState>& scx) {
      change(st, scx);
      scx.notify();
    });
    if (close) cx.app().close_window(w);
    else cx.notify();
  });
}

// ---- camera

gui::Size camera_size(std::optional<std::size_t> cameras) {
  // The camera rows (one loading or empty row), the separator and the two option rows.
  const float rows = float(std::max<std::size_t>(cameras.value_or(1), 1));
  return {300, kCardChrome + kRowHeight * (rows + 2) + kSeparatorHeight};
}

gui::Element camera_menu(const capture_bar::BarPalette& p, const state::AppState& st,
                         const std::optional<std::vector<capture::CameraDevice>>& cameras,
                         gui::Context<BarDropdownView>& cx) {
  const auto& rec = st.settings.recording;
  const WeakView self = cx.weak_entity();
  gui::Element menu = shield(card(p).id(std::string(ids::kCameraMenu)).size_full());
  if (!cameras) {
    menu.child(plain_row(t("common-loading"), p));
  } else if (cameras->empty()) {
    menu.child(plain_row(t("record-no-camera"), p));
  } else {
    for (std::size_t i = 0; i < cameras->size(); ++i) {
      const auto& cam = (*cameras)[i];
      const bool chosen = rec.camera_device ? *rec.camera_device == cam.id : i == 0;
      const std::string label = i == 0 ? cam.name + " (" + t("record-camera-default") + ")" : cam.name;
      menu.child(menu_row(std::string(ids::kCameraRowPrefix) + cam.id, label, rec.camera && chosen, p,
                          state_click(self, [id = cam.id](state::AppState& s, gui::Context<state::AppState>& scx) {
                            s.set_camera_device(id, scx);
                            if (!s.settings.recording.camera) s.toggle_camera(scx);
                          }, true)));
    }
  }
  menu.child(separator(p));
  menu.child(menu_row(std::string(ids::kCameraHidePreview), t("record-hide-camera-preview"), rec.hide_camera_preview,
                      p, view_click(self, [](BarDropdownView& v, gui::Window&, gui::Context<BarDropdownView>& cx) {
                        bool hidden = false;
                        (void)v.app_state.update(cx.app(), [&](state::AppState& s, gui::Context<state::AppState>& scx) {
                          hidden = s.settings.recording.hide_camera_preview = !s.settings.recording.hide_camera_preview;
                          s.persist_settings(scx);  // a failure shows on the bar
                          scx.notify();
                        });
                        if (hidden) windows::ops(cx.app()).close_camera_pip(v.app_state, cx.app());
                      })));
  menu.child(menu_row(std::string(ids::kCameraOff), t("record-dont-record-camera"), !rec.camera, p,
                      state_click(self, [](state::AppState& s, gui::Context<state::AppState>& scx) {
                        if (s.settings.recording.camera) s.toggle_camera(scx);
                      }, true)));
  return menu;
}

// ---- clean desktop: four switches that differ only in their setting. No
// switch for single tray icons: no Linux panel can hide one (the settings
// window has no row for it either). A switch this desktop cannot carry out
// keeps its row (the setting holds for desktops that can) with the settings
// window's note under it.

namespace {
struct CleanSwitch {
  std::string_view id, label;
  bool settings::RecordingSettings::*flag;
  bool (*able)(const state::AppState&) = nullptr;  // none: every desktop can
  std::string_view unable_note = {};
};
constexpr std::array<CleanSwitch, 4> kCleanSwitches{{
    {"clean-desk", "settings-hide-desktop", &settings::RecordingSettings::hide_desktop_icons},
    {"clean-dock", "settings-hide-dock-stage", &settings::RecordingSettings::hide_dock},
    {"clean-menubar", "settings-hide-menu-bar-stage", &settings::RecordingSettings::hide_menu_bar},
    {"clean-apps", "settings-hide-other-apps", &settings::RecordingSettings::hide_other_apps,
     &state::other_apps_hideable, "settings-hide-other-apps-hint-unable"},
}};

constexpr float kCleanWidth = 320;
// The hint line above the rows: its padding and text.
constexpr float kHintTop = 4, kHintBottom = 6, kHintSide = 10, kCleanHintText = 11;
// A note starts under its row's label: the row's padding, the check column and the gap.
constexpr float kNoteIndent = 10 + 14 + 8, kNoteRight = 10, kNoteBottom = 4, kNoteText = 11;

bool shows_note(const CleanSwitch& sw, const state::AppState& st) { return sw.able && !sw.able(st); }

float note_height(const std::string& text) {
  return text_height(text, kNoteText, kCleanWidth - kCardChrome - kNoteIndent - kNoteRight) + kNoteBottom;
}
}  // namespace

gui::Size clean_desktop_size(const state::AppState& st) {
  float height = kCardChrome + kHintTop + kHintBottom +
                 text_height(t("record-clean-desktop-menu-hint"), kCleanHintText, kCleanWidth - kCardChrome - 2 * kHintSide);
  for (const CleanSwitch& sw : kCleanSwitches)
    height += kRowHeight + (shows_note(sw, st) ? note_height(t(sw.unable_note)) : 0);
  return {kCleanWidth, height};
}

gui::Element clean_desktop_menu(const capture_bar::BarPalette& p, const state::AppState& st,
                                gui::Context<BarDropdownView>& cx) {
  const WeakView self = cx.weak_entity();
  const settings::RecordingSettings& rec = st.settings.recording;
  gui::Element menu = shield(card(p).id(std::string(ids::kCleanMenu)).size_full());
  menu.child(gui::div().pt(kHintTop).pr(kHintSide).pb(kHintBottom).pl(kHintSide).flex_shrink_0().text_size(kCleanHintText)
                 .text_color(p.text_muted).child(gui::text(t("record-clean-desktop-menu-hint"))));
  for (const CleanSwitch& sw : kCleanSwitches) {
    menu.child(menu_row(std::string(sw.id), t(sw.label), rec.*sw.flag, p,
                        state_click(self, [flag = sw.flag](state::AppState& s, gui::Context<state::AppState>& scx) {
                          s.settings.recording.*flag = !(s.settings.recording.*flag);
                          s.persist_settings(scx);
                        }, false)));
    if (shows_note(sw, st))
      menu.child(gui::div()
                     .id(std::string(sw.id) + std::string(ids::kCleanNoteSuffix))
                     .flex_shrink_0()
                     .pl(kNoteIndent)
                     .pr(kNoteRight)
                     .pb(kNoteBottom)
                     .text_size(kNoteText)
                     .text_color(p.text_muted)
                     .child(gui::text(t(sw.unable_note))));
  }
  return menu;
}

// ---- system audio

gui::Element app_row(const capture::sources::AppInfo& app, const std::optional<std::string>& chosen,
                     const capture_bar::BarPalette& p, const WeakView& view) {
  return menu_row(std::string(ids::kAppRowPrefix) + app.bundle_id, app.name, chosen && *chosen == app.bundle_id, p,
                  state_click(view, [id = app.bundle_id](state::AppState& s, gui::Context<state::AppState>& scx) {
                    s.set_sys_audio_app(id, scx);
                  }, true));
}

namespace {
constexpr float kSysMainMin = 320, kSysFlyoutWidth = 248, kSysFlyoutGap = 6;
// Both cards: the three mode rows and the separator.
constexpr float kSysHeight = kCardChrome + 3 * kRowHeight + kSeparatorHeight;
constexpr const char* kSysRows[] = {"record-sys-audio-all", "record-sys-audio-app", "record-sys-audio-off"};
}  // namespace

float sys_audio_main_width() {
  gui::ResolvedText style;
  style.size = 13;
  float widest = 0;
  for (const char* key : kSysRows)
    widest = std::max(widest, gui::TextLayout::create(t(key), style, std::nullopt)->size().width);
  // Around a label: the card's padding and border, the row's padding, its
  // check and, on the one-app row, its caret, each with its gap.
  constexpr float kChrome = 2 * (6 + 1) + 2 * 10 + 14 + 8 + 8 + 14;
  return std::max(kSysMainMin, std::ceil(widest + kChrome + 2));
}

float sys_audio_menu_width(bool one_app) {
  const float main = sys_audio_main_width();
  return one_app ? main + kSysFlyoutGap + kSysFlyoutWidth : main;
}

gui::Size sys_audio_size(bool one_app) { return {sys_audio_menu_width(one_app), kSysHeight}; }

std::vector<gui::Bounds> sys_audio_cards(bool one_app) {
  const float main = sys_audio_main_width();
  std::vector<gui::Bounds> cards{{{0, 0}, {main, kSysHeight}}};
  if (one_app) cards.push_back({{main + kSysFlyoutGap, 0}, {kSysFlyoutWidth, kSysHeight}});
  return cards;
}

gui::Element sys_audio_menu(const capture_bar::BarPalette& p, const state::AppState& st,
                            const std::optional<std::vector<capture::sources::AppInfo>>& apps,
                            gui::Context<BarDropdownView>& cx) {
  using settings::SysAudioMode;
  const auto& rec = st.settings.recording;
  const bool one_app = rec.sys_audio_mode == SysAudioMode::app;
  const WeakView self = cx.weak_entity();
  auto set_mode = [&](SysAudioMode mode) {
    return state_click(self, [mode](state::AppState& s, gui::Context<state::AppState>& scx) {
      s.set_sys_audio_mode(mode, scx);
    }, true);
  };
  gui::Element app_mode =
      menu_row(std::string(ids::kSysApp), t("record-sys-audio-app"), one_app, p,
               view_click(self, [](BarDropdownView& v, gui::Window& w, gui::Context<BarDropdownView>& cx) {
                 (void)v.app_state.update(cx.app(), [](state::AppState& s, gui::Context<state::AppState>& scx) {
                   s.set_sys_audio_mode(SysAudioMode::app, scx);
                   scx.notify();
                 });
                 const gui::Size size = sys_audio_size(true);
                 v.fit.last_fit = std::pair<std::uint16_t, std::uint16_t>{std::uint16_t(size.width), std::uint16_t(size.height)};
                 v.fit.fit_repeats = 0;
                 x11_fit(w, size);
                 cx.notify();
               }));
  app_mode.overflow_hidden().child(gui::div().size(14).flex_shrink_0().flex().items_center().justify_center().child(
      toolkit::icon(toolkit::Icon::CaretRight, p.text_secondary, 12)));
  gui::Element main = card(p).id(std::string(ids::kSysMain)).flex_shrink_0().w(sys_audio_main_width()).h(kSysHeight);
  main.child(menu_row(std::string(ids::kSysAll), t("record-sys-audio-all"), rec.sys_audio_mode == SysAudioMode::all_apps,
                      p, set_mode(SysAudioMode::all_apps)))
      .child(std::move(app_mode))
      .child(separator(p))
      .child(menu_row(std::string(ids::kSysOff), t("record-sys-audio-off"), rec.sys_audio_mode == SysAudioMode::off, p,
                      set_mode(SysAudioMode::off)));
  gui::Element row = shield(gui::div().id(std::string(ids::kSysMenu)).flex_row().items_start().gap(kSysFlyoutGap)
                                .w(sys_audio_menu_width(one_app)).h(kSysHeight));
  row.child(std::move(main));
  if (one_app) {
    gui::Element list = gui::div().id(std::string(ids::kSysFlyoutList)).w_full().h(kSysHeight - kCardChrome).overflow_y_scroll();
    if (!apps) {
      list.child(hint_row(t("common-loading"), p));
    } else if (apps->empty()) {
      list.child(hint_row(t("record-choose-app"), p));
    } else {
      gui::Element col = gui::div().flex_col().w_full().gap(1);  // the rows take the list's width
      for (const auto& a : *apps) col.child(app_row(a, rec.sys_audio_app, p, self));
      list.child(std::move(col));
    }
    row.child(card(p).id(std::string(ids::kSysFlyout)).flex_shrink_0().w(kSysFlyoutWidth).h(kSysHeight).overflow_hidden().child(
        std::move(list)));
  }
  return row;
}

}  // namespace pivra::bar_dropdown
