// The Audio tab: the preset chips, the fade sliders, the volumes of the
// recording's own tracks and the background music with its mix panel
// (audio_mix.cpp), and the export of the composed sound as M4A or WAV.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/editor/inspector/audio_mix.h"
#include "ui/editor/inspector/bodies.h"
#include "ui/editor/inspector/controls.h"

namespace pivra::editor {

namespace {

using controls::Slider;

std::uint64_t clips_total(const project::EditDecision& e) {
  std::uint64_t total = 0;
  for (const auto& c : e.clips) total += c.end_ms > c.start_ms ? c.end_ms - c.start_ms : 0;
  return total;
}
// The fades' range: the clips' length, 1..5000 ms, worked out again when a listener runs.
std::uint64_t fade_range(const project::EditDecision& e) { return std::clamp<std::uint64_t>(clips_total(e), 1, 5000); }

// "0s", "2s", "1.5s".
std::string fade_text(std::uint64_t stored, std::uint64_t shown) {
  if (stored == 0) return "0s";
  return shown % 1000 == 0 ? fmt::format("{}s", shown / 1000) : fmt::format("{:.1f}s", double(shown) / 1000);
}

Slider fade_slider(const project::AudioMix& a, std::uint64_t range, bool out) {
  const std::uint64_t stored = out ? a.fade_out_ms : a.fade_in_ms;
  const std::uint64_t shown = std::min(stored, range);
  return Slider{out ? "fade-out" : "fade-in", std::uint8_t(out ? 1 : 0),
                manager::t(out ? "editor-audio-fade-out" : "editor-audio-fade-in"), fade_text(stored, shown),
                float(double(shown) / double(range)),
                [out](EditorView& v, float t) {
                  auto& mix = v.project->edit.audio;
                  const std::uint64_t r = fade_range(v.project->edit);
                  const std::uint64_t ms = std::min<std::uint64_t>(std::uint64_t(std::round(double(t) * double(r))), r);
                  (out ? mix.fade_out_ms : mix.fade_in_ms) = ms;
                  std::uint64_t& other = out ? mix.fade_in_ms : mix.fade_out_ms;
                  other = std::min(other, r);
                }};
}

// Which presets the mix matches now (any number of them).
struct PresetMatch {
  bool mute = false, standard = false, fade = false;
};
PresetMatch matching_presets(const project::AudioMix& a, const TrackPresence& tracks, std::uint64_t total) {
  std::vector<float> voices;
  if (tracks.system_audio) voices.push_back(a.sys_volume);
  if (tracks.mic_audio) voices.push_back(a.mic_volume);
  std::vector<float> all = voices;
  if (a.background_music) all.push_back(a.music_volume);
  PresetMatch m;
  m.mute = !all.empty() && std::all_of(all.begin(), all.end(), [](float v) { return v <= 0.001f; });
  m.standard = a.fade_in_ms == 0 && a.fade_out_ms == 0 &&
               std::all_of(voices.begin(), voices.end(), [](float v) { return std::abs(v - 1.0f) < 0.02f; }) &&
               (!a.background_music || std::abs(a.music_volume - 0.35f) < 0.02f);
  const std::uint64_t range = std::clamp<std::uint64_t>(total, 1, 5000);
  const auto f = std::int64_t(std::min<std::uint64_t>(std::max<std::uint64_t>(total, 1) / 4, 1000));
  const auto near = [&](std::uint64_t ms) { return std::abs(std::int64_t(std::min(ms, range)) - f) <= 80; };
  m.fade = total >= 160 && near(a.fade_in_ms) && near(a.fade_out_ms);
  return m;
}

// The composed sound saved alone; the save dialog asks where.
gui::Element export_section(const EditorTheme& theme, Cx& cx) {
  gui::Element buttons = gui::div().flex_row().gap(8);
  for (const bool wav : {false, true}) {
    buttons.child(gui::div().flex_1().child(controls::action_button(
        wav ? "aud-export-wav" : "aud-export-m4a", manager::t(wav ? "editor-audio-export-wav" : "editor-audio-export-m4a"),
        false, theme,
        cx.listener<gui::ClickEvent>([wav](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
          view.start_audio_export(wav, c);
          c.notify();
        }))));
  }
  return gui::div()
      .flex_col()
      .gap(8)
      .child(controls::section_title(manager::t("editor-audio-export"), theme))
      .child(std::move(buttons))
      .child(controls::hint(manager::t("editor-audio-export-hint"), theme));
}

}  // namespace

gui::Element render_audio_inspector(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  const project::EditDecision& e = v.project->edit;
  const project::AudioMix& a = e.audio;
  const PresetMatch match = matching_presets(a, in.tracks, clips_total(e));

  gui::Element presets = gui::div().flex_row().gap(6);
  const struct {
    const char* id;
    const char* label;
    bool selected;
  } chips[] = {{"aud-mute", "editor-audio-preset-mute", match.mute},
               {"aud-std", "editor-audio-preset-standard", match.standard},
               {"aud-fade", "editor-audio-preset-fade", match.fade}};
  for (const auto& c : chips) {
    const InspectorFocus focus{InspectorFocus::Chip{c.id}};
    presets.child(controls::chip(c.id, manager::t(c.label), c.selected, controls::has_focus(v, focus), theme,
                                 controls::change(
                                     cx,
                                     [id = std::string(c.id)](EditorView& view, Cx& c2) {
                                       view.apply_audio_preset(id);
                                       if (view.playing) view.start_preview(true, c2);
                                     },
                                     focus)));
  }

  const std::uint64_t range = fade_range(e);
  gui::Element sources = gui::div().flex_col().gap(12).child(controls::section_title(manager::t("editor-source-tracks"), theme));
  if (in.tracks.system_audio)
    sources.child(controls::slider_row(v, audio::volume_slider("sys-vol", 2, "common-system-audio", a.sys_volume, &project::AudioMix::sys_volume), theme, cx));
  if (in.tracks.mic_audio)
    sources.child(controls::slider_row(v, audio::volume_slider("mic-vol", 3, "common-microphone", a.mic_volume, &project::AudioMix::mic_volume), theme, cx));

  return gui::div()
      .id("audio-inspector")
      .flex_col()
      .w_full()
      .gap(12)
      .child(std::move(presets))
      .child(controls::slider_row(v, fade_slider(a, range, false), theme, cx))
      .child(controls::slider_row(v, fade_slider(a, range, true), theme, cx))
      .child(controls::hint(manager::t("editor-audio-fade-hint"), theme))
      .child(std::move(sources))
      .child(audio::music_section(v, theme, cx))
      .child(controls::hint(manager::t(a.background_music ? "editor-audio-hint" : "editor-audio-add-hint"), theme))
      .child(export_section(theme, cx));
}

}  // namespace pivra::editor
