// Typing speed-up: the stretches of the recording in which the user typed
// steadily, found from the logged key presses when the dialog opens, shown
// in a floating dialog with the rate (2×, 3×, 4×, 6×) and the time it
// saves, and played at that rate on Apply in one undo step.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "i18n/manager.h"
#include "model/project/clip_ops.h"
#include "model/project/project.h"
#include "store/events_db.h"
#include "ui/editor/dialogs/cutting.h"
#include "ui/editor/dialogs/cutting_state.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/markers.h"
#include "ui/editor/overlay_layer.h"

namespace pivra::editor {

namespace {

// Every run listed up to this many; later ones count in the result line only.
constexpr std::size_t kListedRuns = 24;

// The recording's length as its event store tells it, at least 1.
std::uint64_t recorded_length_ms(const EditorView& v) {
  if (!v.project || !v.project->bundle_dir) return 1;
  return std::max<std::uint64_t>(
      project::peek_event_duration_ms(*v.project->bundle_dir, project::BundleRecordingStore{}).value_or(1), 1);
}

}  // namespace

TypingSettings typing_settings(float rate) {
  TypingSettings s;
  s.max_gap_ms = 1500;
  s.min_duration_ms = 700;
  s.lead_ms = 80;
  s.tail_ms = 200;
  s.speed = typing_speed::snap_speed(rate);
  s.min_keys = 6;
  return s;
}

std::uint64_t typing_saving_ms(std::span<const TypingRange> runs, float rate) {
  const double r = std::max(static_cast<double>(typing_speed::snap_speed(rate)), 1.01);
  std::uint64_t saved = 0;
  for (const TypingRange& run : runs) {
    const double d = run.end_ms > run.start_ms ? static_cast<double>(run.end_ms - run.start_ms) : 0.0;
    saved += static_cast<std::uint64_t>(std::max(0.0, std::round(d - d / r)));
  }
  return saved;
}

std::string typing_rate_text(float rate) { return fmt::format("{}", typing_speed::snap_speed(rate)); }

// Opens the dialog with the runs found afresh, or closes it.
void EditorView::analyze_typing_speed() {
  if (cutting->typing_speed_open) {
    cutting->typing_speed_open = false;
    return;
  }
  clear_interaction();
  cutting->smart_clip_open = false;
  cutting->typing_speed_open = true;
  cutting->typing_ranges.clear();
  if (!project || !project->bundle_dir) return;
  // The key presses are logged on the recording's clock; the clips count from the media's start.
  std::vector<store::CaptureEvent> events = events_db::load_interactions(*project->bundle_dir);
  const std::uint64_t epoch = media_epoch_ms();
  for (store::CaptureEvent& e : events) e.t_ms = e.t_ms > epoch ? e.t_ms - epoch : 0;
  std::vector<project::TimelineClip> clips = project->edit.clips;
  if (clips.empty()) clips.push_back(project::TimelineClip{1, 0, recorded_length_ms(*this), 1.0f, 1.0f, {}, {}, false});
  const std::vector<ClipRange> kept = smart_clip::kept_clip_ranges(std::span<const project::TimelineClip>(clips));
  cutting->typing_ranges = typing_speed::detect_typing_ranges(events, typing_settings(cutting->typing_speedup), kept);
}

void apply_typing_speed_up(EditorView& v, Cx& cx) {
  if (v.cutting->typing_ranges.empty()) {
    v.show_toast(manager::t("editor-typing-speed-none"));
    return;
  }
  const std::vector<TypingRange> runs = v.cutting->typing_ranges;
  const float rate = typing_speed::snap_speed(v.cutting->typing_speedup);
  const std::uint64_t saved = typing_saving_ms(runs, rate);
  const auto applied = rewrite_clips(v, {recorded_length_ms(v), true}, [&](Clips& clips) {
    return typing_speed::apply_typing_speed(clips, std::span<const TypingRange>(runs), rate,
                                            [](Clips& c, std::uint64_t t) { project::split_clip_at(c, t); });
  });
  if (!applied) return;
  if (*applied == 0) {
    v.show_toast(manager::t("editor-typing-speed-none"));
    return;
  }
  v.cutting->typing_speed_open = false;
  // A running playback goes on from the playhead on the new timeline.
  v.step_to(v.playhead_ms, cx);
  v.show_toast(manager::translate("editor-typing-speed-done", {{"count", manager::number(*applied)},
                                                               {"speed", typing_rate_text(rate)},
                                                               {"saved", marker_time_text(saved)}}));
}

// ---------------------------------------------------------------- the dialog

namespace {

void close_typing_dialog(EditorView& v) { v.cutting->typing_speed_open = false; }

gui::Element caption(const char* id, const EditorTheme& theme) {
  return gui::text(manager::t(id)).text_size(11).text_color(theme.text_tertiary);
}

gui::Element run_row(std::size_t index, const TypingRange& run, const EditorTheme& theme) {
  const std::string span = fmt::format("{}\u2013{}", marker_time_text(run.start_ms), marker_time_text(run.end_ms));
  return gui::div()
      .id(fmt::format("ts-hit-{}", index))
      .flex_row()
      .items_center()
      .justify_between()
      .gap(8)
      .child(gui::text(manager::translate("editor-typing-speed-hit", {{"n", manager::number(index + 1)}, {"span", span}}))
                 .text_size(11)
                 .text_color(theme.text))
      .child(gui::text(manager::t_with_u32("editor-typing-speed-keys", "count", run.keys))
                 .text_size(11)
                 .text_color(theme.text_tertiary));
}

}  // namespace

std::optional<HostedDialog> typing_speed_dialog(EditorView& v, const FrameInputs& in, Cx& cx) {
  if (!v.cutting->typing_speed_open) return std::nullopt;
  const EditorTheme& theme = in.theme;
  const float rate = typing_speed::snap_speed(v.cutting->typing_speedup);

  gui::Element chips = gui::div().flex_row().gap(6);
  for (const auto& [id, label, value] : {std::tuple{"ts-2", "2×", 2.0f}, std::tuple{"ts-3", "3×", 3.0f},
                                         std::tuple{"ts-4", "4×", 4.0f}, std::tuple{"ts-6", "6×", 6.0f}}) {
    // The tiles' one click: the chip takes the focus, the rate is set and saved.
    chips.child(controls::chip(id, label, std::fabs(rate - value) < 0.01f, false, theme, controls::option_tile_click(cx, id)));
  }

  const bool any = !v.cutting->typing_ranges.empty();
  const std::string result =
      any ? manager::translate("editor-typing-speed-result-line",
                               {{"count", manager::number(v.cutting->typing_ranges.size())},
                                {"speed", typing_rate_text(rate)},
                                {"saved", marker_time_text(typing_saving_ms(v.cutting->typing_ranges, rate))}})
          : manager::t("editor-typing-speed-empty");

  gui::Element body = gui::div()
                          .flex_col()
                          .gap(12)
                          .px(16)
                          .child(gui::text(manager::t("editor-typing-speed-hint")).text_size(11).text_color(theme.text_tertiary))
                          .child(caption("editor-typing-speed-rate", theme))
                          .child(std::move(chips))
                          .child(caption("editor-typing-speed-result", theme))
                          .child(gui::text(result).id("ts-result").text_size(12).text_color(theme.text));
  if (any) {
    gui::Element list = gui::div().id("ts-hits").flex_col().gap(4).max_h(160).overflow_y_scroll();
    for (std::size_t i = 0; i < std::min(v.cutting->typing_ranges.size(), kListedRuns); ++i)
      list.child(run_row(i, v.on_timeline(v.cutting->typing_ranges[i]), theme));
    body.child(caption("editor-typing-speed-details", theme)).child(std::move(list));
  }
  gui::Element actions = gui::div()
                 .flex_row()
                 .justify_end()
                 .gap(8)
                 .child(dialog_button("ts-cancel", manager::t("common-cancel"), 12, theme.control_bg, theme.text,
                               redrawing_click(cx, [](EditorView& view, Cx&) { close_typing_dialog(view); })))
                 // Muted and inert while nothing was found when it was drawn (by its
                 // colours, not faded, so that its label stays readable).
                 .child(dialog_button("ts-apply", manager::t("editor-typing-speed-apply"), 14,
                               any ? theme.accent : theme.control_bg, any ? theme.on_accent : theme.text_tertiary,
                               redrawing_click(cx, [any](EditorView& view, Cx& c) {
                                 if (any) apply_typing_speed_up(view, c);
                               })));

  gui::Element panel =
      cutting_dialog_panel(v,
                           {"typing-speed-panel", 14, 360, kTypingDialogSlot, "typing-speed-title", "editor-typing-speed",
                            "dlg-close-typing-speed", &close_typing_dialog},
                           in.viewport.height, std::move(body), std::move(actions), theme, cx)
          .overflow_hidden()
          .shadow(gui::BoxShadow{gui::Rgba{0, 0, 0, 0.35f}, {0, 8}, 24, 0});
  HostedDialog dialog;
  dialog.view = std::move(panel);
  return dialog;
}

}  // namespace pivra::editor
