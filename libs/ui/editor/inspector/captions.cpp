// The Captions tab: the transcription's progress with its Cancel, the empty
// state, the project's caption look, the transcript source, the selected
// cue's editor, the cue list, the caption files and the text-based editing
// section; and the editor's operations behind them (transcription start,
// caption import and export, the caption files' saves, the cue seek).

#include "ui/editor/inspector/captions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/replace_file.h"
#include "base/saturating.h"
#include "export/burn_in.h"
#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "model/project/clip_ops.h"
#include "model/project/font_stand_ins.h"
#include "model/transcription/transcribe_job.h"
#include "ui/app/windows.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/inspector_state.h"
#include "ui/editor/inspector/transcript.h"
#include "ui/editor/inspector/values.h"
#include "ui/state/app_state.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/textinput.h"

namespace pivra::editor {

namespace fs = std::filesystem;

// ================================================================ the panel's rules

namespace captions_panel {

std::vector<Region> regions(const PanelState& s) {
  using R = Region;
  std::vector<R> out;
  if (s.transcribing) out.push_back(R::Progress);
  if (!s.has_cues && !s.transcribing) out.push_back(R::EmptyState);
  if (s.has_cues) {
    out.push_back(R::GlobalStyle);
    if (!s.transcribing) out.push_back(R::Source);
    if (s.cue_selected) out.push_back(R::CueEditor);
    out.push_back(R::CueList);
    out.push_back(R::ExportButtons);
  }
  if (s.has_segments) out.push_back(R::TextEditing);
  if (s.has_cues) out.push_back(R::Hint);
  return out;
}

std::string minutes_seconds(std::uint64_t ms) { return fmt::format("{:02}:{:02}", ms / 60000, (ms / 1000) % 60); }

std::string range_text(std::uint64_t start_ms, std::uint64_t end_ms) {
  return minutes_seconds(start_ms) + "\u2013" + minutes_seconds(end_ms);
}

namespace {

// The shortest a cue is typed or nudged to.
constexpr std::uint64_t kMinCueMs = 120;

using P = project::CaptionPosition;
using S = project::CaptionsStyle;

bool near(float a, float b, float within) { return std::isfinite(a) && std::fabs(a - b) < within; }

constexpr StyleChip kPositionChips[] = {
    {"cap-t", "common-top", false, [](S& s) { s.position = P::top; }, [](const S& s) { return s.position == P::top; }},
    {"cap-c", "common-middle", false, [](S& s) { s.position = P::center; },
     [](const S& s) { return s.position == P::center; }},
    {"cap-b", "common-bottom", false, [](S& s) { s.position = P::bottom; },
     [](const S& s) { return s.position == P::bottom; }},
};
constexpr StyleChip kSizeChips[] = {
    {"cz14", "14", true, [](S& s) { s.size = 14; }, [](const S& s) { return near(s.size, 14, 0.1f); }},
    {"cz16", "16", true, [](S& s) { s.size = 16; }, [](const S& s) { return near(s.size, 16, 0.1f); }},
    {"cz20", "20", true, [](S& s) { s.size = 20; }, [](const S& s) { return near(s.size, 20, 0.1f); }},
    {"cz24", "24", true, [](S& s) { s.size = 24; }, [](const S& s) { return near(s.size, 24, 0.1f); }},
};
// Exact names: a font typed elsewhere in another case is no chip's.
constexpr StyleChip kFontChips[] = {
    {"cap-font-helv", "Helvetica", true, [](S& s) { s.font = "Helvetica"; },
     [](const S& s) { return s.font == "Helvetica"; }},
    // The Latin and the Chinese sans of the desktop, both installed with the
    // app; a project that names the fonts they stand in for keeps its chip.
    {"cap-font-sf", "Noto Sans", true, [](S& s) { s.font = "Noto Sans"; },
     [](const S& s) { return project::drawn_font(s.font) == "Noto Sans"; }},
    {"cap-font-pf", "Noto Sans CJK SC", true, [](S& s) { s.font = "Noto Sans CJK SC"; },
     [](const S& s) { return project::drawn_font(s.font) == "Noto Sans CJK SC"; }},
};
constexpr StyleChip kOpacityChips[] = {
    {"cap-bgo-off", "editor-caption-bg-off", false, [](S& s) { s.bg_opacity = 0.0f; },
     [](const S& s) { return std::isfinite(s.bg_opacity) && s.bg_opacity < 0.08f; }},
    {"cap-bgo-soft", "editor-caption-bg-soft", false, [](S& s) { s.bg_opacity = 0.45f; },
     [](const S& s) { return near(s.bg_opacity, 0.45f, 0.12f); }},
    {"cap-bgo-solid", "editor-caption-bg-solid", false, [](S& s) { s.bg_opacity = 0.7f; },
     [](const S& s) { return std::isfinite(s.bg_opacity) && s.bg_opacity >= 0.65f; }},
};
constexpr StyleChipRow kRows[] = {
    {"common-position", kPositionChips},
    {"common-font-size", kSizeChips},
    {"editor-caption-font", kFontChips},
    {"editor-caption-bg-opacity", kOpacityChips},
};

constexpr CueSizeChip kCueSizes[] = {
    {"csz0", std::nullopt}, {"csz14", 14.0f}, {"csz16", 16.0f}, {"csz20", 20.0f}, {"csz24", 24.0f}};

}  // namespace

gui::Element button(std::string id, std::string label, const ButtonLook& look, const EditorTheme& theme,
                    gui::Listener<gui::ClickEvent> click) {
  gui::Element b = gui::div()
                       .id(std::move(id))
                       .h(look.height)
                       .rounded(8)
                       .bg(look.primary && look.enabled ? theme.accent : theme.control_bg)
                       .border(1)
                       .border_color(look.primary && look.enabled ? theme.accent : theme.border)
                       .flex()
                       .items_center()
                       .justify_center()
                       .gap(6);
  if (look.enabled) b.cursor(gui::CursorStyle::PointingHand);
  switch (look.width) {
    case ButtonLook::Width::Full: b.w_full(); break;
    case ButtonLook::Width::Share: b.flex_1(); break;
    case ButtonLook::Width::Fit: b.flex_none().px(14); break;
  }
  const gui::Rgba ink = !look.enabled ? theme.text_disabled : look.primary ? theme.on_accent : theme.text;
  if (look.icon) b.child(toolkit::icon(*look.icon, ink, 12));
  b.child(gui::text(std::move(label)).text_size(12).text_color(ink));
  if (!look.enabled) return b;
  return std::move(b).on_click(std::move(click));
}

std::span<const StyleChipRow> style_chip_rows() { return kRows; }

bool apply_style_chip(project::CaptionsStyle& style, std::string_view id) {
  for (const StyleChipRow& row : kRows)
    for (const StyleChip& chip : row.chips)
      if (chip.id == id) {
        chip.apply(style);
        return true;
      }
  return false;
}

std::span<const CueSizeChip> cue_size_chips() { return kCueSizes; }

std::optional<std::uint64_t> clamp_cue_time(std::span<const captions::CaptionCue> cues, std::size_t index, bool end,
                                            std::uint64_t ms) {
  if (index >= cues.size()) return std::nullopt;
  const captions::CaptionCue& cue = cues[index];
  std::uint64_t lo = 0, hi = 0;
  if (!end) {
    lo = index > 0 ? cues[index - 1].end_ms : 0;
    hi = base::sub_sat(cue.end_ms, kMinCueMs);
  } else {
    lo = base::add_sat(cue.start_ms, kMinCueMs);
    hi = index + 1 < cues.size() ? cues[index + 1].start_ms : std::numeric_limits<std::uint64_t>::max();
  }
  // Neighbours that already crowd the cue leave no room: it stays as it is
  // rather than being pushed across one of them.
  if (lo > hi) return std::nullopt;
  return std::clamp(ms, lo, hi);
}

std::uint64_t split_time(const captions::CaptionCue& cue, std::uint64_t playhead_ms) {
  if (cue.start_ms < playhead_ms && playhead_ms < cue.end_ms) return playhead_ms;
  return cue.start_ms / 2 + cue.end_ms / 2 + (cue.start_ms % 2 + cue.end_ms % 2) / 2;
}

void insert_split_style(std::vector<captions::CueStyle>& styles, std::size_t index, std::size_t cue_count) {
  const std::size_t at = std::min(index + 1, styles.size());
  styles.insert(styles.begin() + static_cast<std::ptrdiff_t>(at), captions::CueStyle{});
  if (styles.size() < cue_count) styles.resize(cue_count);
}

bool track_missing(settings::TranscriptAudioTrack track, bool has_mic, bool has_system) {
  switch (track) {
    case settings::TranscriptAudioTrack::mic: return !has_mic;
    case settings::TranscriptAudioTrack::system: return !has_system;
    case settings::TranscriptAudioTrack::mix: return !has_mic && !has_system;
  }
  return false;
}

std::optional<std::string> language_of_chip(std::size_t position) {
  if (position == 1) return "zh";
  if (position == 2) return "en";
  return std::nullopt;
}

std::optional<std::size_t> chip_of_language(const std::optional<std::string>& language) {
  if (!language) return 0;
  if (*language == "zh") return 1;
  if (*language == "en") return 2;
  return std::nullopt;
}

std::uint64_t audio_offset_ms(settings::TranscriptAudioTrack track, std::optional<std::uint64_t> screen_ns,
                              std::optional<std::uint64_t> mic_ns, std::optional<std::uint64_t> sys_ns) {
  const auto after_screen = [&](std::optional<std::uint64_t> audio_ns) {
    return base::sub_sat(audio_ns.value_or(0), screen_ns.value_or(0)) / 1'000'000;
  };
  switch (track) {
    case settings::TranscriptAudioTrack::mic: return after_screen(mic_ns);
    case settings::TranscriptAudioTrack::system: return after_screen(sys_ns);
    case settings::TranscriptAudioTrack::mix: return std::min(after_screen(mic_ns), after_screen(sys_ns));
  }
  return 0;
}

std::optional<std::size_t> active_cue(std::span<const captions::CaptionCue> cues,
                                      std::span<const project::TimelineClip> clips, std::uint64_t playhead_ms) {
  for (std::size_t i = 0; i < cues.size(); ++i) {
    const captions::CaptionCue& c = cues[i];
    if (c.start_ms > playhead_ms || playhead_ms >= c.end_ms) continue;
    const std::uint64_t mid = c.start_ms / 2 + c.end_ms / 2;
    const bool played = clips.empty() || std::any_of(clips.begin(), clips.end(), [&](const project::TimelineClip& k) {
                          return k.start_ms <= mid && mid < k.end_ms;
                        });
    if (played) return i;
  }
  return std::nullopt;
}

}  // namespace captions_panel

// ================================================================ the editor's operations

namespace {

namespace cp = captions_panel;

std::optional<std::uint64_t> first_ns(const std::vector<std::uint64_t>& times) {
  if (times.empty()) return std::nullopt;
  return times.front();
}
std::optional<std::uint64_t> first_ns(const std::vector<store::AudioChunk>& chunks) {
  if (chunks.empty()) return std::nullopt;
  return chunks.front().t_ns;
}

}  // namespace

void EditorView::start_transcription(Cx& cx) {
  if (transcribing) return;  // one at a time per editor
  state::wait_for_credentials(app_state, cx.app());
  const state::AppState* st = app_state.read(cx.app());
  if (!st) return;
  const settings::TranscriptionSettings settings = st->settings.transcription;
  const bool cloud_without_key = settings.provider == settings::TranscriptionProvider::elevenlabs &&
                                 base::trim_space(settings.elevenlabs_api_key).empty();
  if (!settings.guided_setup_done || cloud_without_key) {
    cx.defer([s = app_state](gui::App& a) { windows::ops(a).open_transcribe_setup(s, a); });
    return;
  }
  if (!project || !project->bundle_dir) {
    show_toast_text(manager::t("editor-no-open-project"), false);
    cx.notify();
    return;
  }
  const std::uint64_t offset = cp::audio_offset_ms(settings.audio_track, first_ns(timeline.screen), first_ns(timeline.mic),
                                                   first_ns(timeline.sys));
  auto handle = jobs.start(std::string(transcribe_job::kJobKind));
  if (!handle) {
    show_toast_text(manager::t_with_str("editor-transcribe-failed", "error", handle.error()), true);
    cx.notify();
    return;
  }
  transcription_job = *handle;
  transcribing = true;
  transcribe_downloading_model = false;
  transcribe_percent = 0;
  auto request = transcribe_job::TranscribeRequest::from_settings(settings, *project->bundle_dir, offset);
  request.services = transcribe_job::ServiceAddresses::from_environment();
  if (auto run = transcribe_job::run_on_thread(*handle, std::move(request), transcription_thread_starter); !run) {
    // Not busy with a job nobody runs: the panel offers the start again.
    transcribing = false;
    transcription_job.reset();
    show_toast_text(manager::t_with_str("editor-transcribe-failed", "error", run.error()), true);
  }
  ensure_ticker(cx);
  cx.notify();
}

void EditorView::prompt_caption_import(Cx& cx) {
  if (!project || !project->bundle_dir) {
    show_toast_text(manager::t("editor-no-open-project"), false);
    cx.notify();
    return;
  }
  gui::OpenDialogOptions options;
  options.title = manager::t("editor-captions-import-prompt");
  gui::file_dialogs(cx.app()).open_files(
      options, [self = cx.weak_entity()](std::optional<std::vector<fs::path>> files, gui::App& app) {
        if (!files || files->empty()) return;
        (void)self.update(app, [&](EditorView& v, Cx& c) {
          v.import_caption_file(files->front());
          c.notify();
        });
      });
}

void EditorView::import_caption_file(const fs::path& file) {
  if (!project || !project->bundle_dir) return;
  const fs::path dir = *project->bundle_dir;
  auto cues = captions::import_captions(dir, file, [this](std::uint64_t t) { return from_timeline(t); });
  if (!cues) {
    show_toast_text(manager::t_with_str("editor-captions-import-failed", "error", cues.error()), true);
    return;
  }
  caption_cues = std::move(*cues);
  cue_styles.assign(caption_cues.size(), captions::CueStyle{});
  (void)captions::save_cue_styles(dir, cue_styles);
  cue_text_input.reset();
  selected_cue.reset();
  project->edit.captions.visible = true;
  save_edit();
  show_toast_text(manager::t_with_u64("editor-captions-imported", "count", caption_cues.size()), false);
}

void EditorView::export_captions(bool vtt, Cx& cx) {
  if (caption_cues.empty()) {
    show_toast_text(manager::t("editor-captions-export-empty"), false);
    cx.notify();
    return;
  }
  gui::SaveDialogOptions options;
  options.title = manager::t(vtt ? "editor-captions-export-vtt" : "editor-captions-export-srt");
  const auto bundle = project ? project->bundle_dir : std::nullopt;
  options.directory = bundle && bundle->has_parent_path() ? bundle->parent_path() : fs::path(".");
  options.suggested_name = vtt ? "captions.vtt" : "captions.srt";
  // What is written is the cues as they are now, on the timeline as it is
  // now, whatever happens while the panel is up: the file is timed for the
  // produced video, as the one written beside an export.
  std::vector<project::TimelineClip> clips = project ? project->edit.clips.items() : std::vector<project::TimelineClip>{};
  gui::file_dialogs(cx.app()).save_file(
      options, [self = cx.weak_entity(), cues = caption_cues, clips = std::move(clips), vtt](
                   std::optional<fs::path> out, gui::App& app) {
        if (!out || out->empty()) return;
        using render_export::CaptionFile;
        const std::string text = render_export::output_caption_text(clips, cues, vtt ? CaptionFile::vtt : CaptionFile::srt);
        std::string error;
        if (text.empty()) {
          error = manager::t("editor-captions-export-all-cut");
        } else if (auto written = base::replace_file(*out, text); !written) {
          error = fmt::format("{}: {}", out->string(), written.error().message());
        }
        (void)self.update(app, [&](EditorView& v, Cx& c) {
          if (error.empty()) v.show_toast_text(manager::t("editor-captions-exported"), false);
          else v.show_toast_text(error, true);
          c.notify();
        });
      });
}

void EditorView::save_cue_styles() {
  if (!project || !project->bundle_dir) return;
  if (auto saved = captions::save_cue_styles(*project->bundle_dir, cue_styles); !saved)
    show_toast_text(saved.error(), true);
}

void EditorView::save_captions_srt() {
  if (project && project->bundle_dir) {
    if (auto saved = captions::save_srt(*project->bundle_dir, caption_cues); !saved) {
      show_toast_text(saved.error(), true);
      return;
    }
    save_cue_styles();
  }
  save_edit();
}

void EditorView::snapshot_captions_for_undo() {
  snapshot_for_undo();
  if (!project || undo_stack.empty()) return;
  std::erase_if(caption_undo, [](const CaptionUndo& c) { return c.step.expired(); });
  caption_undo.push_back({undo_stack.steps().back(), caption_cues, cue_styles});
}

namespace {
// The entry kept for a step; a freed step's address may come back for another.
template <class List>
auto find_captions(List& list, const UndoStep& step) {
  return std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.step.lock() == step; });
}
}  // namespace

bool EditorView::holds_captions(const UndoStep& step) const {
  return step && find_captions(caption_undo, step) != caption_undo.end();
}

void EditorView::step_captions(const UndoStep& from, const UndoStep& to) {
  const auto kept = find_captions(caption_undo, from);
  if (kept == caption_undo.end()) return;
  CaptionUndo back = std::move(*kept);
  caption_undo.erase(kept);
  caption_undo.push_back({to, std::move(caption_cues), std::move(cue_styles)});
  caption_cues = std::move(back.cues);
  cue_styles = std::move(back.styles);
  cue_text_input.reset();
  if (selected_cue && *selected_cue >= caption_cues.size()) selected_cue.reset();
  if (project && project->bundle_dir) {
    if (auto saved = captions::save_srt(*project->bundle_dir, caption_cues); !saved) {
      show_toast_text(saved.error(), true);
      return;
    }
    save_cue_styles();
  }
}

void EditorView::select_and_seek_cue(std::size_t index, Cx& cx) {
  if (index >= caption_cues.size()) return;
  selected_cue = index;
  selected_zoom.reset();
  selected_overlay.reset();
  selected_overlays.clear();
  selected_broll.reset();
  selected_clip.reset();
  selected_cut.reset();
  inspector_tab = InspectorTab::Captions;
  // A click on a cue jumps there and keeps playing when playback runs.
  seek_to(caption_cues[index].start_ms, cx);
}

// ================================================================ the panel

namespace {

using F = InspectorFocus;

gui::Element progress_row(const EditorView& v, const EditorTheme& theme, Cx& cx) {
  const char* id = v.transcribe_downloading_model ? "editor-captions-downloading-model" : "editor-captions-transcribing";
  return gui::div()
      .id("cap-progress")
      .flex_row()
      .w_full()
      .items_center()
      .gap(10)
      .child(gui::text(manager::t_with_percent(id, v.transcribe_percent))
                 .flex_1()
                 .min_w(0)
                 .text_size(12)
                 .text_color(theme.text_secondary))
      .child(cp::button("cap-cancel", manager::t("editor-captions-cancel"), {.height = 36, .width = cp::ButtonLook::Width::Fit},
                        theme, cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                          cancel_transcription(view);
                          c.notify();
                        })));
}

gui::Element chip_row(const EditorView& v, const cp::StyleChipRow& row, const project::CaptionsStyle& style,
                      const EditorTheme& theme, Cx& cx) {
  gui::Element chips = gui::div().flex_row().flex_wrap().gap(6);
  for (const cp::StyleChip& chip : row.chips) {
    const std::string id(chip.id);
    const bool focused = controls::has_focus(v, F{F::Chip{id}});
    chips.child(controls::chip(id, chip.literal ? std::string(chip.label) : manager::t(chip.label), chip.current(style),
                               focused, theme,
                               controls::change(
                                   cx, [apply = chip.apply](EditorView& view, Cx&) { apply(view.project->edit.captions); },
                                   F{F::Chip{id}})));
  }
  return gui::div()
      .flex_col()
      .gap(6)
      .child(controls::section_title(manager::t(row.label), theme))
      .child(std::move(chips));
}

gui::Element swatch_block(EditorView& v, const char* label, ColorTarget target, const EditorTheme& theme, Cx& cx) {
  return gui::div()
      .flex_col()
      .gap(6)
      .child(controls::section_title(manager::t(label), theme))
      .child(controls::render_color_swatches(v, target, theme, cx));
}

gui::Element global_style(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const project::CaptionsStyle style = v.project ? v.project->edit.captions : project::CaptionsStyle{};
  const auto rows = cp::style_chip_rows();
  gui::Element block = gui::div().id("cap-style").flex_col().w_full().gap(12);
  // A switch of the look: a click flips `member` and focuses toggle `toggle`.
  const auto flip = [&](std::string label, const char* id, bool project::CaptionsStyle::*member, std::uint8_t toggle) {
    return controls::switch_row(v, std::move(label), id, style.*member, toggle,
                                [member](EditorView& view, Cx&) {
                                  bool& on = view.project->edit.captions.*member;
                                  on = !on;
                                },
                                theme, cx);
  };
  // The label names the state the captions are in, not what a click does.
  block.child(flip(manager::t(style.visible ? "editor-show-captions" : "editor-hide-captions"), "cap-vis",
                   &project::CaptionsStyle::visible, 8));
  block.child(chip_row(v, rows[0], style, theme, cx));
  block.child(chip_row(v, rows[1], style, theme, cx));
  block.child(swatch_block(v, "editor-caption-text-color", ColorTarget::CaptionsColor, theme, cx));
  block.child(swatch_block(v, "editor-caption-bg", ColorTarget::CaptionsBg, theme, cx));
  block.child(flip(manager::t("editor-caption-word-highlight"), "cap-wh", &project::CaptionsStyle::word_highlight, 9));
  block.child(chip_row(v, rows[2], style, theme, cx));
  block.child(chip_row(v, rows[3], style, theme, cx));
  return block;
}

gui::Element cue_text_cell(const EditorView& v, std::size_t i, const EditorTheme& theme) {
  const bool editing = v.cue_text_input && v.cue_text_input->cue == i;
  gui::Element cell = gui::div().id(fmt::format("cue-text{}", i)).flex_1().min_w(0).cursor(gui::CursorStyle::IBeam);
  if (editing) {
    cell.child(toolkit::textinput::input_line(v.cue_text_input->text, true, std::size_t(v.text_selection.end),
                                              std::size_t(v.text_selection.start), theme.tip_colors())
                   .id(fmt::format("cue-input{}", i))
                   .text_size(12)
                   .text_color(theme.accent));
  } else {
    // One line (the rows of the list are of one height); the field shows it whole.
    cell.child(gui::text(v.caption_cues[i].text).truncate().text_size(12).text_color(theme.text));
  }
  return cell;
}

// The text and the pencil both start typing the cue's text; a double click
// selects all of it.
gui::Listener<gui::ClickEvent> begin_edit_click(Cx& cx, std::size_t i) {
  return cx.listener<gui::ClickEvent>([i](EditorView& view, const gui::ClickEvent& e, gui::Window& w, Cx& c) {
    if (i >= view.caption_cues.size()) return;
    view.selected_cue = i;
    view.inspector_state->reveal_cue_row = i;
    view.begin_cue_edit(i);
    if (e.down.click_count >= 2) view.select_all_text();
    w.focus(view.focus_handle);
    c.notify();
  });
}

gui::Element cue_row(EditorView& v, std::size_t i, std::optional<std::size_t> active, const EditorTheme& theme,
                     Cx& cx) {
  const captions::CaptionCue& cue = v.caption_cues[i];
  const bool marked = active == i || v.selected_cue == i;
  return gui::div().pb(2).child(
      gui::div()
          .id(fmt::format("cue{}", i))
          .flex_row()
          .w_full()
          .items_center()
          .gap(8)
          .px(6)
          .py(4)
          .rounded(6)
          .bg(marked ? theme.accent_tint : gui::Rgba{0, 0, 0, 0})
          .cursor(gui::CursorStyle::PointingHand)
          .child(gui::text(cp::range_text(v.on_timeline(cue.start_ms), v.on_timeline(cue.end_ms)))
                     .flex_none()
                     .w(76)
                     .font_family("SF Mono")
                     .text_size(10)
                     .text_color(theme.text_secondary))
          .child(cue_text_cell(v, i, theme).on_click(begin_edit_click(cx, i)))
          .child(controls::square_hover_button(fmt::format("cue-edit{}", i), 20, theme.hover_bg)
                     .child(toolkit::icon(toolkit::Icon::PencilSimple, theme.text_secondary, 12))
                     .on_click(begin_edit_click(cx, i)))
          .on_click(cx.listener<gui::ClickEvent>([i](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
            view.select_and_seek_cue(i, c);
            view.inspector_state->reveal_cue_row = i;
            c.notify();
          })));
}

// Once the frame is laid out, the inspector scrolled (in a frame of its
// own) so that cue row `row` shows whole: a row the user clicked stays in
// sight when the cue editor opens above the list.
gui::Element reveal_row(gui::ScrollHandle scroll, std::size_t row) {
  return controls::reveal_in_inspector(std::move(scroll), [row](const gui::Window& w) -> std::optional<std::pair<float, float>> {
    const gui::Node* list = w.tree().find("cap-cues");
    if (!list || !(list->list_row.height > 0)) return std::nullopt;
    const float top = list->bounds.top() + list->list_rows_at.y + float(row) * list->list_row.height;
    return std::pair{top, top + list->list_row.height};
  });
}

// Only the rows the inspector shows are built: a transcript of hours holds
// hundreds of thousands of cues.
gui::Element cue_list(EditorView& v, std::optional<std::size_t> active, const EditorTheme& theme, Cx& cx) {
  return gui::view_list(cx, "cap-cues", v.caption_cues.size(),
                        [active, theme](EditorView& view, std::size_t i, Cx& c) {
                          return i < view.caption_cues.size() ? cue_row(view, i, active, theme, c) : gui::div();
                        })
      .w_full();
}

gui::Element export_buttons(const EditorTheme& theme, Cx& cx) {
  const auto button = [&](const char* id, const char* label, bool vtt) {
    return cp::button(id, manager::t(label), {.height = 36, .width = cp::ButtonLook::Width::Share}, theme,
                      cx.listener<gui::ClickEvent>([vtt](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                        view.export_captions(vtt, c);
                      }));
  };
  return gui::div()
      .flex_row()
      .w_full()
      .gap(8)
      .child(button("cap-ex-srt2", "editor-captions-export-srt", false))
      .child(button("cap-ex-vtt2", "editor-captions-export-vtt", true));
}

}  // namespace

gui::Element render_captions_panel(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  const cp::PanelState state{
      .transcribing = v.transcribing,
      .has_cues = !v.caption_cues.empty(),
      .cue_selected = v.selected_cue && *v.selected_cue < v.caption_cues.size(),
      .has_segments = v.transcript && !v.transcript->segments.empty(),
  };
  const auto active = v.project ? cp::active_cue(v.caption_cues, v.project->edit.clips, v.playhead_ms) : std::nullopt;
  gui::Element panel = gui::div().id("captions-panel").flex_col().w_full().gap(12);
  for (const cp::Region r : cp::regions(state)) {
    switch (r) {
      case cp::Region::Progress: panel.child(progress_row(v, theme, cx)); break;
      case cp::Region::EmptyState:
        panel.child(gui::text(manager::t("editor-captions-empty")).text_size(13).text_color(theme.text_secondary));
        panel.child(render_transcript_source(v, true, theme, cx));
        break;
      case cp::Region::GlobalStyle: panel.child(global_style(v, theme, cx)); break;
      case cp::Region::Source: panel.child(render_transcript_source(v, false, theme, cx)); break;
      case cp::Region::CueEditor: panel.child(render_cue_editor(v, *v.selected_cue, theme, cx)); break;
      case cp::Region::CueList: panel.child(cue_list(v, active, theme, cx)); break;
      case cp::Region::ExportButtons: panel.child(export_buttons(theme, cx)); break;
      case cp::Region::TextEditing: panel.child(render_text_editing(v, theme, cx)); break;
      case cp::Region::Hint: panel.child(controls::hint(manager::t("editor-captions-hint"), theme)); break;
    }
  }
  // Asked for once: the frame after scrolls no more.
  if (const auto row = std::exchange(v.inspector_state->reveal_cue_row, std::nullopt); row && state.has_cues)
    panel.child(reveal_row(v.inspector_scroll(), *row));
  return panel;
}

}  // namespace pivra::editor
