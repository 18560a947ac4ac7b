// Where the captions come from, in the Captions tab: the recognition
// language and the audio track (settings of the whole application, saved
// at once), the transcription's start and the import of an SRT or VTT file.

#include <array>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/editor/inspector/captions.h"
#include "ui/editor/inspector/controls.h"
#include "ui/state/app_state.h"

namespace pivra::editor {

namespace cp = captions_panel;

namespace {

using Track = settings::TranscriptAudioTrack;

// A change of the transcription settings: written, saved and told to
// every window that shows them.
void change_settings(EditorView& v, Cx& cx, const std::function<void(settings::TranscriptionSettings&)>& write) {
  (void)v.app_state.update(cx.app(), [&](state::AppState& st, gui::Context<state::AppState>& c) {
    write(st.settings.transcription);
    st.persist_settings(c, st.window_slots.editor.id());
    c.notify();
  });
}

gui::Element chip_row(std::vector<gui::Element> chips) {
  gui::Element row = gui::div().flex_row().flex_wrap().gap(6);
  for (auto& c : chips) row.child(std::move(c));
  return row;
}

}  // namespace

gui::Element render_transcript_source(EditorView& v, bool empty_state, const EditorTheme& theme, Cx& cx) {
  const state::AppState* st = v.app_state.read(cx.app());
  const settings::TranscriptionSettings s = st ? st->settings.transcription : settings::TranscriptionSettings{};

  // The two language names read the same in every locale.
  const std::array<std::string, 3> languages = {manager::t("settings-transcribe-lang-auto"), "中文", "English"};
  const auto current_language = cp::chip_of_language(s.language);
  std::vector<gui::Element> language_chips;
  for (std::size_t i = 0; i < languages.size(); ++i) {
    language_chips.push_back(controls::chip(
        fmt::format("cap-lang{}", i), languages[i], current_language == i, false, theme,
        cx.listener<gui::ClickEvent>([i](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
          change_settings(view, c, [i](settings::TranscriptionSettings& t) { t.language = cp::language_of_chip(i); });
          c.notify();
        })));
  }

  static constexpr std::array<std::pair<Track, const char*>, 3> kTracks = {{
      {Track::mic, "editor-captions-track-mic"},
      {Track::system, "editor-captions-track-sys"},
      {Track::mix, "editor-captions-track-mix"},
  }};
  std::vector<gui::Element> track_chips;
  for (std::size_t i = 0; i < kTracks.size(); ++i) {
    const Track track = kTracks[i].first;
    track_chips.push_back(controls::chip(
        fmt::format("cap-trk{}", i), manager::t(kTracks[i].second), s.audio_track == track, false, theme,
        cx.listener<gui::ClickEvent>([track](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
          change_settings(view, c, [track](settings::TranscriptionSettings& t) { t.audio_track = track; });
          c.notify();
        })));
  }

  gui::Element block = gui::div()
                           .id("cap-source")
                           .flex_col()
                           .w_full()
                           .gap(8)
                           .child(controls::section_title(manager::t("editor-captions-language"), theme))
                           .child(chip_row(std::move(language_chips)))
                           .child(controls::section_title(manager::t("editor-captions-audio-track"), theme))
                           .child(chip_row(std::move(track_chips)));
  // A take with no sound at all has no other track to pick.
  const bool silent = !v.tracks_present.mic_audio && !v.tracks_present.system_audio;
  if (silent || cp::track_missing(s.audio_track, v.tracks_present.mic_audio, v.tracks_present.system_audio))
    block.child(gui::text(manager::t(silent ? "editor-captions-no-sound" : "editor-captions-track-missing"))
                    .id("cap-track-missing")
                    .text_size(11)
                    .text_color(theme.warning));
  block.child(cp::button("cap-start", manager::t(empty_state ? "editor-captions-start" : "editor-captions-retranscribe"),
                         {.height = 32, .primary = true, .enabled = !silent}, theme,
                          cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                            view.start_transcription(c);
                            c.notify();
                          })));
  block.child(cp::button("cap-import", manager::t("editor-captions-src-import"), {.height = 32}, theme,
                          cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                            view.prompt_caption_import(c);
                            c.notify();
                          })));
  return block;
}

}  // namespace pivra::editor
