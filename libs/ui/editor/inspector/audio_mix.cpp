// The Audio tab's background music: the row that names it and picks it, and
// the mix panel shown while it is set (volume, voice ducking, removal). The
// ducking itself is the preview's and the export's audio composition; the
// switch only turns it on and restarts a playing preview.

#include <cmath>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/project/edit_ranges.h"
#include "ui/editor/inspector/audio_mix.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor::audio {

namespace {

// A playing preview picks the new mix up at once.
void restart_playing(EditorView& v, Cx& cx) {
  if (v.playing) v.start_preview(true, cx);
}

// The file's own name, or "None" when no music is set (or the path has no name).
std::string music_name(const std::optional<std::string>& music) {
  if (music) {
    const std::string name = std::filesystem::path(*music).filename().string();
    if (!name.empty() && name != "." && name != "..") return name;
  }
  return manager::t("editor-not-added");
}

gui::Element mix_panel(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const project::AudioMix& a = v.project->edit.audio;
  const InspectorFocus ducking_focus{InspectorFocus::Toggle{7}}, remove_focus{InspectorFocus::Action{2}};
  gui::Element header = gui::div()
                            .flex_row()
                            .w_full()
                            .items_center()
                            .justify_between()
                            .child(controls::section_title(manager::t("editor-voice-ducking"), theme))
                            .child(controls::toggle_switch(
                                "voice-ducking", a.voice_ducking, controls::has_focus(v, ducking_focus), theme,
                                controls::change(
                                    cx,
                                    [](EditorView& view, Cx& c) {
                                      view.project->edit.audio.voice_ducking = !view.project->edit.audio.voice_ducking;
                                      restart_playing(view, c);
                                    },
                                    ducking_focus)));
  gui::Element panel = gui::div().id("audio-mix").flex_none().flex_col().w_full().gap(12);
  panel.child(controls::slider_row(v, volume_slider("mus-vol", 4, "editor-volume", a.music_volume,
                                                 &project::AudioMix::music_volume),
                                   theme, cx))
      .child(std::move(header))
      .child(controls::hint(manager::t("editor-voice-ducking-hint"), theme))
      .child(gui::text(manager::t("editor-ducking-preview-hint"))
                 .whitespace_normal()
                 .text_size(11)
                 .text_color(theme.text_disabled))
      .child(controls::action_button("clear-music", manager::t("editor-remove-bg-music"),
                                     controls::has_focus(v, remove_focus), theme,
                                     cx.listener<gui::ClickEvent>([remove_focus](EditorView& view, const gui::ClickEvent&,
                                                                                 gui::Window&, Cx& c) {
                                       if (view.project) {
                                         view.project->edit.audio.background_music.reset();
                                         view.project->edit.audio.voice_ducking = false;
                                       }
                                       view.set_inspector_focus(remove_focus);
                                       view.save_edit();
                                       restart_playing(view, c);
                                       c.notify();
                                     })));
  return panel;
}

}  // namespace

controls::Slider volume_slider(const char* id, std::uint8_t slider, const char* label, float value,
                               float project::AudioMix::*field) {
  constexpr project::NumberRange range = project::edit_range::kMixVolume;
  return controls::Slider{id, slider, manager::t(label), fmt::format("{}%", std::lround(double(value) * 100)),
                          float(range.fraction(value)), [field, range](EditorView& v, float t) {
                            v.project->edit.audio.*field = float(std::round(range.at_fraction(t) * 100) / 100);
                          }};
}

gui::Element music_section(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const project::AudioMix& a = v.project->edit.audio;
  const bool set = a.background_music.has_value();
  const InspectorFocus pick_focus{InspectorFocus::Action{1}};
  gui::Element name_box = gui::div()
                              .id("music-name")
                              .flex_1()
                              .min_w(0)
                              .h(32)
                              .px(10)
                              .rounded(8)
                              .bg(theme.control_bg)
                              .flex_row()
                              .items_center()
                              .gap(8)
                              .child(toolkit::icon(toolkit::Icon::MusicNote, theme.text_secondary, 14))
                              .child(gui::text(music_name(a.background_music)).id("music-name-text").truncate().text_size(12).text_color(theme.text));
  gui::Element pick = controls::action_button(
      "pick-music", manager::t(set ? "common-replace" : "common-add"), controls::has_focus(v, pick_focus), theme,
      cx.listener<gui::ClickEvent>([pick_focus](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
        view.set_inspector_focus(pick_focus);
        view.pick_bg_music(c);
        c.notify();
      }));
  pick.h(32).rounded(8).tooltip(toolkit::widgets::text_tip(manager::t("editor-choose-bg-music"), theme.tip_colors()));
  gui::Element section = gui::div()
                             .id("music-section")
                             .flex_none()
                             .flex_col()
                             .w_full()
                             .gap(12)
                             .child(controls::section_title(manager::t("editor-bg-music"), theme))
                             .child(gui::div().flex_row().w_full().items_center().gap(8).child(std::move(name_box)).child(
                                 std::move(pick)));
  if (set) section.child(mix_panel(v, theme, cx));
  return section;
}

}  // namespace pivra::editor::audio
