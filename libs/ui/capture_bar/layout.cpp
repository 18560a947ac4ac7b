// The element tree of the capture control bar: the root, the tray with its
// chips in order, and how the bar style, the mode, the open dropdown, the
// permissions and the source change it. The rows under the tray are in
// banners.cpp, the handlers in handlers.cpp.

#include "i18n/manager.h"
#include "ui/capture_bar/parts.h"
#include "ui/toolkit/icons.h"

namespace pivra::capture_bar {

using gui::Element;
using state::BarDropdownKind;
using toolkit::Icon;
using toolkit::icon;
namespace widgets = toolkit::widgets;

toolkit::widgets::TooltipBuilder chip_tip(std::string label, std::string_view chord, const BarPalette& p) {
  std::string keys = widgets::shortcut_label(chord);
  if (keys.empty()) return widgets::chip_tip(std::move(label), p.tip_colors());
  return widgets::chip_tip(std::move(label), std::move(keys), p.tip_colors());
}

Element pill_button(std::string_view id, Element glyph) {
  return gui::div()
      .id(std::string(id))
      .size(32)
      .rounded_full()
      .flex_row()
      .items_center()
      .justify_center()
      .flex_shrink_0()
      .cursor_pointer()
      .hover([](gui::StyleRefinement& s) { s.opacity(0.88f); })
      .child(std::move(glyph));
}

Element icon_chip(std::string_view id, const std::string& label, Icon glyph, bool labeled, float compact_width,
                  bool chevron, const BarPalette& p) {
  Element chip = gui::div().id(std::string(id)).flex_row().items_center().justify_center().flex_shrink_0();
  if (labeled) {
    const float w = label_estimate(label);
    chip.w(w + (chevron ? kChevronWidth : 0))
        .h(52)
        .rounded(10)
        .overflow_hidden()
        .child(widgets::chip_label_stack(glyph, label, p.text, w, 28, 10));
  } else {
    chip.w(compact_width).h(32).rounded(8).gap(2).child(icon(glyph, p.text, 16));
  }
  if (chevron) chip.child(widgets::chevron_slot(p.text));
  return std::move(chip).cursor_pointer().hover([hover = p.hover](gui::StyleRefinement& s) { s.bg(hover); });
}

Element divider(bool labeled, const BarPalette& p) {
  return gui::div().w(1).h(labeled ? 20 : 16).bg(p.subtle).flex_shrink_0();
}

namespace {

struct Inputs {
  const state::AppState& st;
  const BarPalette& p;
  const WeakBar& bar;
  bool labeled;
  bool records;
};

// One button of the mode switch.
Element mode_button(const Inputs& in, std::string_view id, bool records, Icon glyph, const char* tip_id) {
  const bool selected = in.records == records;
  Element b = gui::div()
                  .id(std::string(id))
                  .w(28)
                  .h(18)
                  .rounded(6)
                  .flex_row()
                  .items_center()
                  .justify_center()
                  .cursor_pointer()
                  .hover([surface = in.p.surface](gui::StyleRefinement& s) { s.bg(surface); })
                  .child(icon(glyph, selected ? in.p.text : in.p.text_muted, 13))
                  .tooltip(chip_tip(manager::t(tip_id), {}, in.p))
                  .on_click(on_mode(in.bar, records));
  if (selected) b.bg(in.p.control);
  return b;
}

// The form the three media chips share.
struct MediaChip {
  std::string_view id;
  const char* label_id;
  Icon glyph;
  gui::Rgba color;
  bool open;      // its dropdown is open: the control background
  bool dimmed;    // its permission or source is missing
  bool chevron;
  Click click;
};

Element media_chip(const Inputs& in, MediaChip c) {
  const float w = message_estimate(c.label_id) + (c.chevron ? kChevronWidth : 0);
  Element chip = gui::div()
                     .id(std::string(c.id))
                     .w(w)
                     .h(in.labeled ? 52 : 44)
                     .flex_row()
                     .items_center()
                     .justify_center()
                     .overflow_hidden()
                     .rounded(10)
                     .flex_shrink_0()
                     .cursor_pointer()
                     .hover([hover = in.p.hover](gui::StyleRefinement& s) { s.bg(hover); })
                     // A missing permission or source dims the icon; the label stays readable.
                     .child(widgets::chip_label_stack(c.glyph, manager::t(c.label_id),
                                                      c.dimmed ? c.color.with_alpha(c.color.a * 0.4f) : c.color, c.color,
                                                      message_estimate(c.label_id), in.labeled ? 28 : 16,
                                                      in.labeled ? 10 : 9))
                     .tooltip(chip_tip(manager::t(c.label_id), {}, in.p))
                     .on_click(std::move(c.click));
  if (c.open) chip.bg(in.p.control);
  if (c.chevron) chip.child(widgets::chevron_slot(c.color));
  return chip;
}

// The colour of a chip that is either on or has its dropdown open.
gui::Rgba media_color(const Inputs& in, bool on_or_unusable, bool usable, bool open) {
  if (on_or_unusable) return usable ? in.p.text : in.p.text_muted;
  return open ? in.p.text : in.p.text_muted;
}

Element media_group(const Inputs& in) {
  const auto& rec = in.st.settings.recording;
  const auto& perms = in.st.permissions;
  const BarDropdownKind open = in.st.bar_dropdown;
  const bool sys_unavailable = in.st.settings.last_source == settings::CaptureSourceKind::ios_device ||
                               perms.screen_recording != capture::PermissionState::Granted;
  const bool sys_on = rec.sys_audio_mode != settings::SysAudioMode::off;
  const bool mic_usable = perms.microphone == capture::PermissionState::Granted;
  const bool cam_usable = perms.camera == capture::PermissionState::Granted;
  Element group = gui::div().flex_row().flex_shrink_0().items_center().gap(4);
  group.child(media_chip(in, {ids::kSysAudio, "record-chip-audio", sys_unavailable ? Icon::MusicNoteSlash : Icon::MusicNote,
                              media_color(in, sys_on || sys_unavailable, !sys_unavailable, open == BarDropdownKind::SysAudio),
                              open == BarDropdownKind::SysAudio, sys_unavailable, true,
                              on_dropdown(in.bar, BarDropdownKind::SysAudio)}));
  group.child(media_chip(in, {ids::kMic, "record-chip-mic", rec.mic ? Icon::Microphone : Icon::MicrophoneSlash,
                              mic_usable && rec.mic ? in.p.text : in.p.text_muted, false, !mic_usable, false,
                              on_mic(in.bar)}));
  group.child(media_chip(in, {ids::kCamera, "record-chip-camera", rec.camera ? Icon::VideoCamera : Icon::VideoCameraSlash,
                              media_color(in, rec.camera || !cam_usable, cam_usable, open == BarDropdownKind::Camera),
                              open == BarDropdownKind::Camera, !cam_usable, true,
                              on_dropdown(in.bar, BarDropdownKind::Camera)}));
  return group;
}

Element small_chip(const Inputs& in, std::string_view id, const char* label_id, Icon glyph, float compact_width,
                   bool chevron) {
  return icon_chip(id, manager::t(label_id), glyph, in.labeled, compact_width, chevron, in.p);
}

Element shot_group(const Inputs& in) {
  const auto& keys = in.st.settings.shortcuts.screenshot;
  Element group = gui::div().flex_row().flex_shrink_0().items_center().gap(4);
  group.child(small_chip(in, ids::kShotPrevious, "shot-panel-previous", Icon::Repeat, 32, false)
                  .tooltip(chip_tip(manager::t("shot-panel-previous"), keys.previous, in.p))
                  .on_click(on_shot(in.bar, windows::ShotHotkey::PreviousArea)));
  group.child(small_chip(in, ids::kShotScroll, "shot-panel-scrolling", Icon::ArrowDown, 32, false)
                  .tooltip(chip_tip(manager::t("shot-panel-scrolling"), keys.scrolling, in.p))
                  .on_click(on_shot(in.bar, windows::ShotHotkey::Scrolling)));
  return group;
}

Element clean_desktop_chip(const Inputs& in) {
  const auto stage = in.st.settings.recording.stage_options();
  const bool active = !stage.menu_bar_item_keys.empty() || stage.hide_desktop_icons || stage.hide_dock ||
                      stage.hide_menu_bar || stage.hide_other_apps;
  Element chip = small_chip(in, ids::kCleanDesktop, "record-clean-desktop", Icon::Sparkle, 40, true)
                     .tooltip(chip_tip(manager::t("record-clean-desktop"), {}, in.p))
                     .on_click(on_dropdown(in.bar, BarDropdownKind::CleanDesktop));
  if (active || in.st.bar_dropdown == BarDropdownKind::CleanDesktop) chip.bg(in.p.control);
  return chip;
}

Element tray(const Inputs& in) {
  const auto& st = in.st;
  const auto& keys = st.settings.shortcuts;
  Element row = gui::div()
                    .id(std::string(ids::kTray))
                    .flex_row()
                    .items_center()
                    .px(10)
                    .gap(8)
                    .w_full()
                    .h(in.labeled ? 72 : 48)
                    .flex_shrink_0();
  row.child(pill_button(ids::kClose, icon(Icon::X, in.p.text, 16))
                .bg(in.p.hover)
                .tooltip(chip_tip(manager::t("common-close"), keys.recording.hide, in.p))
                .on_click(on_close(in.bar)));
  // Two buttons, so that screenshot mode has its way back.
  row.child(gui::div()
                .flex_col()
                .flex_shrink_0()
                .p(2)
                .gap(2)
                .rounded(10)
                .bg(in.p.hover)
                .child(mode_button(in, ids::kModeRecord, true, Icon::Record, "capture-mode-record"))
                .child(mode_button(in, ids::kModeShot, false, Icon::Camera, "capture-mode-screenshot")));
  row.child(divider(in.labeled, in.p));
  row.child(source_chips(st.settings.last_source, in.labeled, in.records,
                         {keys.screenshot.area, keys.screenshot.fullscreen, keys.screenshot.window}, in.p, in.bar));
  row.child(divider(in.labeled, in.p));
  row.child(in.records ? media_group(in) : shot_group(in));
  row.child(divider(in.labeled, in.p));
  if (in.records && st.settings.last_source == settings::CaptureSourceKind::display) {
    row.child(clean_desktop_chip(in));
    row.child(divider(in.labeled, in.p));
  }
  row.child(pill_button(ids::kSettings, icon(Icon::Gear, in.p.text_secondary, 16))
                .tooltip(chip_tip(manager::t("common-settings"), keys.recording.settings, in.p))
                .on_click(on_settings(in.bar)));
  const bool home_open = st.bar_dropdown == BarDropdownKind::Home;
  row.child(pill_button(ids::kHome, icon(in.records ? Icon::House : Icon::Clock,
                                         home_open ? in.p.text : in.p.text_secondary, 16))
                .tooltip(chip_tip(manager::t(in.records ? "capture-bar-home" : "shot-menu-history"), {}, in.p))
                .on_click(on_dropdown(in.bar, BarDropdownKind::Home)));
  return row;
}

}  // namespace

Element render_bar(const state::AppState& st, const BarPalette& p, const WeakBar& bar, bool asking_discard) {
  const Inputs in{st, p, bar, st.settings.recording.bar_style == settings::BarStyle::labeled, st.capture_bar_records};
  Element root = gui::div()
                     .id(std::string(ids::kRoot))
                     .flex_col()
                     .relative()
                     .size_full()
                     .bg(p.bar_bg)
                     .border(1)
                     .border_color(p.border)
                     .rounded(kBarCorner)
                     .overflow_hidden()
                     .text_color(p.text);
  if (st.incomplete) root.justify_start();
  else root.justify_center();
  root.child(tray(in));
  add_rows(root, st, p, bar, asking_discard);
  return root;
}

}  // namespace pivra::capture_bar
