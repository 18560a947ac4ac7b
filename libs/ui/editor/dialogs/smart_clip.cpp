// Smart clip: the loudness of the recording's microphone and system sound
// on the source time axis, the pauses found in it inside the kept clips,
// and the floating dialog that tunes the search (a Speech or Music preset
// and three sliders), lists the pauses and cuts their middles from the
// timeline in one undo step.
//
// The levels are read when the dialog opens and on Re-analyze; every
// change of a parameter searches the held levels again at once, so the
// numbers follow a slider while it is dragged.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "i18n/manager.h"
#include "store/timeline.h"
#include "ui/editor/dialogs/cutting.h"
#include "ui/editor/dialogs/cutting_state.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/markers.h"
#include "ui/editor/overlay_layer.h"
#include "ui/preview/probe.h"

namespace pivra::editor {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- analysis

SmartClipSettings smart_clip_settings(float threshold_db, std::uint64_t min_ms, std::uint64_t keep_ms) {
  SmartClipSettings s;
  s.threshold_db = std::isnan(threshold_db) ? -60.0f : std::clamp(threshold_db, -60.0f, -10.0f);
  s.min_silence_ms = std::clamp<std::uint64_t>(min_ms, 100, 3000);
  // The stored minimum, unclamped: the kept gap stays 20 ms under what the user set.
  s.keep_ms = std::min<std::uint64_t>({keep_ms, min_ms > 20 ? min_ms - 20 : 0, 1000});
  return s;
}

SmartClipSettings smart_clip_settings(const EditorView& v) {
  return smart_clip_settings(v.cutting->smart_clip_threshold_db, v.cutting->smart_clip_min_silence_ms,
                             v.cutting->smart_clip_padding_ms);
}

std::vector<float> merge_levels(std::vector<float> a, const std::vector<float>& b) {
  if (a.size() < b.size()) a.resize(b.size(), preview::kSilenceDb);
  for (std::size_t i = 0; i < b.size(); ++i) a[i] = std::max(a[i], b[i]);
  return a;
}

std::uint64_t track_offset_ms(std::optional<std::uint64_t> first_sample_ns, std::optional<std::uint64_t> first_frame_ns) {
  const std::uint64_t sample = first_sample_ns.value_or(0), frame = first_frame_ns.value_or(0);
  return sample > frame ? (sample - frame) / 1'000'000 : 0;
}

void EditorView::load_audio_levels(Cx&) {
  cutting->audio_levels.reset();
  if (!project || !project->bundle_dir) return;
  const fs::path& dir = *project->bundle_dir;
  // Source time 0 is the media's start (the first screen frame as a rule).
  const std::uint64_t start_ns = media_epoch_ms() * 1'000'000;
  std::optional<std::vector<float>> curve;
  for (const auto kind : {store::TrackKind::mic_audio, store::TrackKind::system_audio}) {
    const auto file = store::session::resolve_track_path(dir, project->manifest.tracks, kind);
    if (!file) continue;
    auto levels = preview::wav_rms_db(*file, kLevelWindowMs);
    if (!levels) continue;
    const auto& chunks = kind == store::TrackKind::mic_audio ? timeline.mic : timeline.sys;
    const auto first = chunks.empty() ? std::nullopt : std::optional<std::uint64_t>(chunks.front().t_ns);
    std::vector<float> placed =
        preview::place_rms_on_source(std::move(*levels), track_offset_ms(first, start_ns), kLevelWindowMs);
    curve = curve ? merge_levels(std::move(*curve), placed) : std::move(placed);
  }
  // Shared: an element built from the old curve keeps it while it lives.
  if (curve) cutting->audio_levels = std::make_shared<const std::vector<float>>(std::move(*curve));
}

void EditorView::analyze_smart_clip() {
  cutting->smart_clip_ranges.clear();
  if (!cutting->audio_levels) return;
  std::vector<ClipRange> kept;
  if (project) kept = smart_clip::kept_clip_ranges(std::span<const project::TimelineClip>(project->edit.clips));
  cutting->smart_clip_ranges =
      smart_clip::detect_silences(*cutting->audio_levels, kLevelWindowMs, smart_clip_settings(*this), kept);
}

SmartClipSummary smart_clip_summary(std::span<const SilenceSpan> cuts, std::uint64_t total_ms) {
  SmartClipSummary s;
  s.count = cuts.size();
  for (const SilenceSpan& c : cuts) s.saved_ms += c.cut_end_ms > c.cut_start_ms ? c.cut_end_ms - c.cut_start_ms : 0;
  s.percent = std::min(static_cast<double>(s.saved_ms) / static_cast<double>(std::max<std::uint64_t>(total_ms, 1)) * 100.0, 99.9);
  return s;
}

// ---------------------------------------------------------------- handlers

namespace {

struct Preset {
  float threshold_db;
  std::uint64_t min_ms, keep_ms;
  bool music;
};
constexpr Preset kSpeech{-30.0f, 500, 100, false};
constexpr Preset kMusic{-40.0f, 1000, 250, true};

void close_smart_clip(EditorView& v) { v.cutting->smart_clip_open = false; }

std::uint64_t timeline_total_ms(const EditorView& v) {
  std::uint64_t total = 0;
  if (v.project) {
    for (const auto& c : v.project->edit.clips) total += c.end_ms > c.start_ms ? c.end_ms - c.start_ms : 0;
  } else {
    total = v.duration_ms;
  }
  return std::max<std::uint64_t>(total, 1);
}

}  // namespace

void apply_smart_clip_preset(EditorView& v, std::string_view chip) {
  const Preset& p = chip == "sc-music" ? kMusic : kSpeech;
  v.cutting->smart_clip_threshold_db = p.threshold_db;
  v.cutting->smart_clip_min_silence_ms = p.min_ms;
  v.cutting->smart_clip_padding_ms = p.keep_ms;
  v.cutting->smart_clip_music = p.music;
  v.analyze_smart_clip();
}

void set_smart_clip_slider(EditorView& v, SmartClipSlider slider, float t) {
  t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
  switch (slider) {
    case SmartClipSlider::Threshold:
      v.cutting->smart_clip_threshold_db = t * 50.0f - 60.0f;
      break;
    case SmartClipSlider::Minimum:
      v.cutting->smart_clip_min_silence_ms = static_cast<std::uint64_t>(std::lround(t * 2900.0f)) + 100;
      break;
    case SmartClipSlider::Keep:
      v.cutting->smart_clip_padding_ms = static_cast<std::uint64_t>(std::lround(t * 1000.0f));
      break;
  }
  v.analyze_smart_clip();
}

void apply_smart_clip(EditorView& v, Cx& cx) {
  if (v.cutting->smart_clip_ranges.empty()) {
    v.show_toast(manager::t("editor-smart-clip-none"));
    return;
  }
  const std::vector<SilenceSpan> pauses = v.cutting->smart_clip_ranges;
  const std::uint64_t saved = smart_clip_summary(pauses, 1).saved_ms;
  std::vector<ClipRange> middles;
  for (const SilenceSpan& p : pauses) middles.emplace_back(p.cut_start_ms, p.cut_end_ms);
  const auto cut = cut_from_timeline(v, {v.duration_ms, true}, middles);
  if (!cut || *cut == 0) return;
  v.cutting->smart_clip_open = false;
  v.show_toast(manager::translate("editor-smart-clip-done", {{"count", manager::number(*cut)}, {"saved", length_text(saved)}}));
  // The cut timeline starts paused at the playhead.
  v.playing = false;
  v.step_to(v.playhead_ms, cx);
}

// ---------------------------------------------------------------- the dialog

namespace {

gui::Element caption(const char* id, const EditorTheme& theme) {
  return gui::text(manager::t(id)).text_size(11).text_color(theme.text_tertiary);
}

std::string seconds_text(std::uint64_t ms) { return fmt::format("{:.2f}s", static_cast<double>(ms) / 1000.0); }

struct SliderRow {
  const char* label;
  std::string value;
  const char* id;
  float fraction;
  SmartClipSlider slider;
  const char* hint;
};

gui::Element slider_group(const SliderRow& row, const EditorTheme& theme, Cx& cx) {
  const SmartClipSlider which = row.slider;
  return gui::div()
      .flex_col()
      .gap(6)
      .child(gui::div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .child(gui::text(manager::t(row.label)).text_size(12).text_color(theme.text))
                 .child(gui::text(row.value).id(std::string(row.id) + "-value").font_family("SF Mono").text_size(12).text_color(theme.text_secondary)))
      // A setting of the view, not of the edit: nothing is saved while it moves.
      .child(controls::slider_track(
          row.id, row.fraction, [which](EditorView& v, float t) { set_smart_clip_slider(v, which, t); }, theme, cx,
          std::nullopt, false))
      .child(gui::text(manager::t(row.hint)).text_size(11).text_color(theme.text_tertiary));
}

// One pause: its span and length, and what it is shortened to.
gui::Element pause_row(std::size_t n, const SilenceSpan& s, const std::string& keep, const EditorTheme& theme) {
  return gui::div()
      .id(fmt::format("sc-hit-{}", n))
      .flex_none()
      .h(28)
      .px(8)
      .rounded(6)
      .bg(theme.control_bg)
      .flex_row()
      .items_center()
      .justify_between()
      .child(gui::text(fmt::format("{} \u2013 {}  {}", marker_time_text(s.start_ms), marker_time_text(s.end_ms),
                                   length_text(s.end_ms - s.start_ms)))
                 .font_family("SF Mono")
                 .text_size(11)
                 .text_color(theme.text))
      .child(gui::text(manager::t_with_str("editor-smart-clip-shorten", "keep", keep)).text_size(11).text_color(theme.text_tertiary));
}

}  // namespace

std::optional<HostedDialog> smart_clip_dialog(EditorView& v, const FrameInputs& in, Cx& cx) {
  if (!v.cutting->smart_clip_open) return std::nullopt;
  const EditorTheme& theme = in.theme;
  const SmartClipSettings s = smart_clip_settings(v);
  const SmartClipSummary summary = smart_clip_summary(v.cutting->smart_clip_ranges, timeline_total_ms(v));
  const std::string keep = seconds_text(s.keep_ms);

  gui::Element presets = gui::div().flex_row().gap(6);
  for (const auto& [id, label, selected] :
       {std::tuple{"sc-speech", "editor-smart-clip-speech", !v.cutting->smart_clip_music},
        std::tuple{"sc-music", "editor-smart-clip-music", v.cutting->smart_clip_music}}) {
    const std::string chip_id = id;
    presets.child(controls::chip(
        chip_id, manager::t(label), selected, controls::has_focus(v, InspectorFocus{InspectorFocus::Chip{chip_id}}),
        theme, redrawing_click(cx, [chip_id](EditorView& view, Cx&) {
          view.set_inspector_focus(InspectorFocus{InspectorFocus::Chip{chip_id}});
          apply_smart_clip_preset(view, chip_id);
          view.save_edit();
        })));
  }

  const SliderRow sliders[] = {
      {"editor-smart-clip-threshold", fmt::format("{:.1f} dB", s.threshold_db), "sc-thresh", (s.threshold_db + 60.0f) / 50.0f,
       SmartClipSlider::Threshold, "editor-smart-clip-threshold-hint"},
      {"editor-smart-clip-min", seconds_text(s.min_silence_ms), "sc-min",
       std::min(1.0f, static_cast<float>(s.min_silence_ms - 100) / 2900.0f), SmartClipSlider::Minimum,
       "editor-smart-clip-min-hint"},
      {"editor-smart-clip-keep", keep, "sc-keep", std::min(1.0f, static_cast<float>(s.keep_ms) / 1000.0f),
       SmartClipSlider::Keep, "editor-smart-clip-keep-hint"},
  };
  gui::Element params = gui::div().flex_col().gap(12);
  for (const SliderRow& row : sliders) params.child(slider_group(row, theme, cx));

  std::string result;
  if (!v.cutting->audio_levels)
    result = manager::t("editor-smart-clip-no-audio");
  else if (summary.count == 0) result = manager::t("editor-smart-clip-empty");
  else
    result = manager::t_with_count_and_two("editor-smart-clip-result-line", summary.count, "saved",
                                           length_text(summary.saved_ms), "pct", fmt::format("{:.0f}", summary.percent));

  gui::Element body = gui::div()
                          .flex_col()
                          .gap(12)
                          .px(16)
                          .child(std::move(presets))
                          .child(caption("editor-smart-clip-params", theme))
                          .child(std::move(params))
                          .child(caption("editor-smart-clip-result", theme))
                          .child(gui::text(result).id("sc-result").text_size(12).text_color(theme.text));
  if (v.cutting->audio_levels && summary.count > 0) {
    gui::Element list = gui::div().id("sc-hits").flex_col().gap(2).max_h(168).overflow_y_scroll();
    for (std::size_t n = 0; n < v.cutting->smart_clip_ranges.size(); ++n)
      list.child(pause_row(n, v.on_timeline(v.cutting->smart_clip_ranges[n]), keep, theme));
    body.child(caption("editor-smart-clip-details", theme)).child(std::move(list));
  }
  const bool can_apply = summary.count > 0;
  gui::Element actions =
      gui::div()
          .flex_row()
          .items_center()
          .justify_between()
          .child(dialog_button("sc-reanalyze", manager::t("editor-smart-clip-reanalyze"), 12, theme.control_bg, theme.text,
                               redrawing_click(cx, [](EditorView& view, Cx& c) {
                                 view.load_audio_levels(c);
                                 view.analyze_smart_clip();
                               })))
          .child(gui::div()
                     .flex_row()
                     .gap(8)
                     .child(dialog_button("sc-cancel", manager::t("common-cancel"), 12, theme.control_bg, theme.text,
                                          redrawing_click(cx, [](EditorView& view, Cx&) { close_smart_clip(view); })))
                     // Muted while nothing was found; a click still says so.
                     .child(dialog_button("sc-apply", manager::t("editor-smart-clip-apply"), 14,
                                          can_apply ? theme.accent : theme.control_bg,
                                          can_apply ? theme.on_accent : theme.text_tertiary,
                                          redrawing_click(cx, [](EditorView& view, Cx& c) { apply_smart_clip(view, c); }))));

  gui::Element panel = cutting_dialog_panel(v,
                                            {"smart-clip-dialog", 16, 440, kSmartClipDialogSlot, "smart-clip-title",
                                             "editor-smart-clip-settings", "dlg-close-smart-clip", &close_smart_clip},
                                            in.viewport.height, std::move(body), std::move(actions), theme, cx);
  HostedDialog dialog;
  dialog.view = std::move(panel);  // floating: the editor stays usable beside it
  return dialog;
}

}  // namespace pivra::editor
