// The transcript panel: captions from a transcription (or an SRT file),
// speakers guessed from the pauses, filler words selected for review in the
// word editor, and the dead air between words cut from the timeline; with
// the rules the word editor shares (what lies on the timeline, cutting
// source ranges as one undo step) and the moves of a transcript sentence.

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "base/saturating.h"
#include "i18n/manager.h"
#include "model/project/clip_ops.h"
#include "ui/editor/dialogs/cutting.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/transcript.h"
#include "ui/state/app_state.h"
#include "ui/toolkit/icons.h"

namespace pivra::editor {

using toolkit::Icon;

// ---------------------------------------------------------------- rules

bool on_timeline(const Clips& clips, std::uint64_t s, std::uint64_t e) {
  if (clips.empty()) return true;
  const std::uint64_t mid = base::add_sat(s, (e > s ? e - s : 0) / 2);
  return clip_at(clips, mid).has_value();
}

std::vector<ClipRange> dead_air_sections(std::span<const transcribe::TranscriptWord> words, const Clips& clips) {
  std::vector<ClipRange> out;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::uint64_t from = words[i - 1].end_ms, to = words[i].start_ms;
    if (to > from && to - from >= kDeadAirMs && on_timeline(clips, from, to)) out.emplace_back(from, to);
  }
  return out;
}

void cut_source_ranges(EditorView& v, std::span<const ClipRange> ranges, const std::function<void(EditorView&)>& on_cut,
                       const std::string& done) {
  const auto cut = cut_from_timeline(v, {}, ranges);
  if (!cut || *cut == 0) return;
  if (on_cut) on_cut(v);
  v.show_toast(done);
}

// ---------------------------------------------------------------- moving a sentence

namespace {

// Whether two clip lists play the same media in the same order (a split
// alone changes nothing that is heard or seen).
bool plays_the_same(const Clips& a, const Clips& b) {
  // Neighbours that continue each other with the same settings are one piece.
  const auto merged = [](const Clips& clips) {
    Clips out;
    for (const project::TimelineClip& c : clips) {
      if (!out.empty()) {
        project::TimelineClip& last = out.back();
        project::TimelineClip next = c;
        next.id = last.id;
        next.start_ms = last.start_ms;
        next.end_ms = last.end_ms;
        if (last.end_ms == c.start_ms && next == last) {
          last.end_ms = c.end_ms;
          continue;
        }
      }
      out.push_back(c);
    }
    for (auto& c : out) c.id = 0;
    return out;
  };
  return merged(a) == merged(b);
}

}  // namespace

void EditorView::move_transcript_range(std::size_t index, bool up) {
  if (!transcript || index >= transcript->segments.size()) return;
  const std::vector<transcribe::TranscriptSegment>& segments = transcript->segments;
  const auto refused = [this] {
    if (project) show_toast(manager::t("editor-transcript-not-moved"));
  };
  if (up ? index == 0 : index + 1 >= segments.size()) return refused();
  std::optional<std::uint64_t> target;
  if (up) target = segments[index - 1].start_ms;
  else if (index + 2 < segments.size()) target = segments[index + 2].start_ms;
  const std::uint64_t from = segments[index].start_ms, to = segments[index].end_ms;
  const auto moved = rewrite_clips(*this, {}, [&](Clips& clips) -> std::size_t {
    const Clips before = clips;
    if (!project::move_clip_range(clips, from, to, target)) return 0;
    if (!plays_the_same(before, clips)) return 1;
    clips = before;  // only split: the unchanged entry is dropped
    return 0;
  });
  if (!moved) return;
  if (*moved == 0) return refused();
  show_toast(manager::t("editor-transcript-moved"));
}

// ---------------------------------------------------------------- the panel's handlers

namespace {

const Clips& current_clips(const EditorView& v) {
  static const project::EditItems<project::TimelineClip> none;
  return v.project ? v.project->edit.clips : none;
}

bool has_words(const EditorView& v) { return v.transcript && !v.transcript->words.empty(); }

void show_editor(EditorView& v) {
  v.transcript_editor_open = true;
  v.inspector_tab = InspectorTab::Transcription;
}

}  // namespace

void identify_speakers(EditorView& v) {
  std::optional<std::filesystem::path> folder;
  if (v.project && v.project->bundle_dir) folder = *v.project->bundle_dir;
  if (!has_words(v)) {
    v.show_toast(manager::t("tx-identify-empty"));
    return;
  }
  const std::uint32_t speakers = transcribe::assign_speakers_by_pause(v.transcript->words, kSpeakerPauseMs);
  if (folder) {
    if (auto saved = transcribe::save_transcript(*folder, *v.transcript); !saved) {
      v.show_toast_text(saved.error(), true);  // the labels stay in memory
      return;
    }
  }
  show_editor(v);
  v.show_toast(manager::t_with_u32("tx-identify-done", "count", speakers));
}

void select_filler_words(EditorView& v) {
  if (!v.transcript) {
    v.show_toast(manager::t("tx-open-editor-empty"));
    return;
  }
  const Clips& clips = current_clips(v);
  std::set<std::size_t> found;
  for (std::size_t i = 0; i < v.transcript->words.size(); ++i) {
    const transcribe::TranscriptWord& w = v.transcript->words[i];
    if (transcribe::is_filler_word(w.text) && on_timeline(clips, w.start_ms, w.end_ms)) found.insert(i);
  }
  if (found.empty()) {
    v.show_toast(manager::t("tx-fillers-none"));  // the selection stays
    return;
  }
  const std::size_t count = found.size();
  v.transcript_selection = std::move(found);
  show_editor(v);
  v.show_toast(manager::t_with_size("tx-fillers-selected", "count", count));
}

void remove_dead_air(EditorView& v) {
  if (!v.transcript) {
    v.show_toast(manager::t("tx-open-editor-empty"));
    return;
  }
  const std::vector<ClipRange> sections = dead_air_sections(v.transcript->words, current_clips(v));
  if (sections.empty()) {
    v.show_toast(manager::t("tx-dead-air-none"));
    return;
  }
  cut_source_ranges(v, sections, {}, manager::t_with_size("tx-dead-air-done", "count", sections.size()));
}

void load_transcript_for_editing(EditorView& v, Cx& cx) {
  v.inspector_tab = InspectorTab::Transcription;
  if (has_words(v)) {
    v.transcript_editor_open = true;
    return;
  }
  // The editor opens when the transcription has come back (the tick).
  v.open_transcript_editor_when_done = true;
  v.start_transcription(cx);
}

void open_transcript_editor(EditorView& v) {
  v.inspector_tab = InspectorTab::Transcription;
  if (has_words(v)) v.transcript_editor_open = true;
  else v.show_toast(manager::t("tx-open-editor-empty"));
}

void cancel_transcription(EditorView& v) {
  if (v.transcription_job) v.jobs.request_cancel(*v.transcription_job);
  v.open_transcript_editor_when_done = false;
}

// ---------------------------------------------------------------- the panel

namespace {

// Whether a transcription can start without the setup window first.
bool provider_ready(const EditorView& v, gui::App& app) {
  const state::AppState* st = v.app_state.read(app);
  if (!st) return false;
  const settings::TranscriptionSettings& t = st->settings.transcription;
  if (!t.guided_setup_done) return false;
  std::string_view key = t.elevenlabs_api_key;
  while (!key.empty() && std::isspace(static_cast<unsigned char>(key.front()))) key.remove_prefix(1);
  while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.remove_suffix(1);
  return t.provider != settings::TranscriptionProvider::elevenlabs || !key.empty();
}


}  // namespace

ToolLook ToolLook::accent(const EditorTheme& theme) { return {theme.accent, theme.accent_strong, theme.on_accent}; }
ToolLook ToolLook::plain(const EditorTheme& theme, bool muted) {
  return {theme.control_bg, theme.border, muted ? theme.text_tertiary : theme.text};
}

gui::Element tool_button(std::string id, Icon icon, std::string label, const ToolLook& look,
                         std::optional<gui::Listener<gui::ClickEvent>> click) {
  gui::Element button = gui::div()
                            .id(std::move(id))
                            .flex_none()
                            .flex_row()
                            .items_center()
                            .gap(8)
                            .h(32)
                            .px(12)
                            .rounded(8)
                            .border(1)
                            .border_color(look.border)
                            .bg(look.fill)
                            .child(toolkit::icon(icon, look.text, 16))
                            .child(gui::text(std::move(label)).text_size(13).font_weight(look.weight).text_color(look.text));
  if (click) button.cursor(gui::CursorStyle::PointingHand).on_click(std::move(*click));
  return button;
}

gui::Element transcript_panel(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  gui::Element panel = gui::div().id("tx-panel").flex_col().gap(10);

  panel.child(controls::section_title(manager::t("common-captions"), theme));
  if (v.transcribing) {
    const char* progress = v.transcribe_downloading_model ? "editor-captions-downloading-model" : "editor-captions-transcribing";
    panel.child(gui::div()
                    .flex_row()
                    .items_center()
                    .justify_between()
                    .gap(8)
                    .p(8)
                    .rounded(8)
                    .bg(theme.control_bg)
                    .child(gui::text(manager::t_with_percent(progress, v.transcribe_percent)).text_size(12).text_color(theme.text_secondary))
                    .child(controls::action_button("tx-cancel", manager::t("editor-captions-cancel"), false, theme,
                                                   redrawing_click(cx, [](EditorView& view, Cx&) { cancel_transcription(view); }))));
  } else {
    panel.child(tool_button("tx-gen", Icon::ClosedCaptioning, manager::t("tx-generate-captions"), ToolLook::accent(theme),
                            redrawing_click(cx, [](EditorView& view, Cx& c) {
                              view.open_transcript_editor_when_done = false;
                              view.start_transcription(c);
                            })));
    panel.child(tool_button("tx-srt", Icon::UploadSimple, manager::t("tx-import-srt"), ToolLook::plain(theme),
                            redrawing_click(cx, [](EditorView& view, Cx& c) { view.prompt_caption_import(c); })));
    if (!provider_ready(v, cx.app())) panel.child(controls::hint(manager::t("editor-captions-setup-needed"), theme));
  }

  panel.child(controls::section_title(manager::t("tx-section-speakers"), theme));
  panel.child(tool_button("tx-id", Icon::Users, manager::t("tx-identify"), ToolLook::accent(theme),
                          redrawing_click(cx, [](EditorView& view, Cx&) { identify_speakers(view); })));

  panel.child(controls::section_title(manager::t("tx-section-cleanup"), theme));
  panel.child(tool_button("tx-fill", Icon::Sparkle, manager::t("tx-remove-fillers"), ToolLook::accent(theme),
                          redrawing_click(cx, [](EditorView& view, Cx&) { select_filler_words(view); })));
  panel.child(controls::hint(manager::t("tx-remove-fillers-hint"), theme));

  panel.child(controls::section_title(manager::t("tx-section-text"), theme));
  panel.child(tool_button("tx-load", Icon::TextT, manager::t("tx-load-transcript"), ToolLook::accent(theme),
                          redrawing_click(cx, [](EditorView& view, Cx& c) { load_transcript_for_editing(view, c); })));
  panel.child(tool_button("tx-open", Icon::AppWindow, manager::t("tx-open-editor"), ToolLook::plain(theme),
                          redrawing_click(cx, [](EditorView& view, Cx&) { open_transcript_editor(view); })));
  const std::size_t dead = v.transcript ? dead_air_sections(v.transcript->words, current_clips(v)).size() : 0;
  panel.child(tool_button("tx-dead", Icon::Waveform, manager::t_with_size("tx-dead-air", "count", dead),
                          ToolLook::plain(theme, dead == 0), redrawing_click(cx, [](EditorView& view, Cx&) { remove_dead_air(view); })));
  return panel;
}

gui::Element render_transcription_tab(EditorView& v, const FrameInputs& in, Cx& cx) {
  gui::Element tab = gui::div().id("tx-tab").flex_col().gap(16);
  // The word editor above the tools while it is open; the tools alone otherwise.
  if (v.transcript_editor_open) tab.child(transcript_editor(v, in, cx)).child(gui::div().h(1).bg(in.theme.border));
  tab.child(transcript_panel(v, in, cx));
  return tab;
}

}  // namespace pivra::editor
