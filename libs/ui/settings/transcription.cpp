// The transcription page: the speech engine (the cloud service with its key
// in the keyring, or the local tool with its model), the spoken language and
// the track that is transcribed. Whether the local tool and its model are
// there is looked up off the UI thread when the page opens
// (SettingsView::check_tools).

#include <algorithm>
#include <cctype>

#include "base/ascii.h"
#include "i18n/manager.h"
#include "ui/app/windows.h"
#include "ui/settings/pages.h"

namespace pivra::settings_window {

namespace {

using settings::TranscriptionProvider;

bool local(const Settings& s) { return s.transcription.provider == TranscriptionProvider::whisper; }

// "en", "zh-CN", "pt-BR": two or three letters, then parts of up to eight
// letters and digits.
bool looks_like_language(std::string_view tag) {
  auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  std::size_t i = 0;
  while (i < tag.size() && letter(tag[i])) ++i;
  if (i < 2 || i > 3) return false;
  while (i < tag.size()) {
    if (tag[i] != '-') return false;
    const std::size_t start = ++i;
    while (i < tag.size() && alnum(tag[i])) ++i;
    if (i == start || i - start > 8) return false;
  }
  return true;
}

std::optional<std::string> set_language(Settings& s, std::string_view text) {
  const std::string_view t = base::trim_space(text);
  if (t.empty() || base::ascii_iequals(t, "auto")) {
    s.transcription.language.reset();
    return std::nullopt;
  }
  if (!looks_like_language(t)) return manager::t("settings-invalid-language");
  s.transcription.language = std::string(t);
  return std::nullopt;
}

// A tool of the user's own: it must be there; empty looks for it.
std::optional<std::string> set_tool(Settings& s, std::string_view text) {
  const std::string_view t = base::trim_space(text);
  if (t.empty()) {
    s.transcription.whisper_bin.reset();
    return std::nullopt;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(std::string(t)), ec))
    return manager::t("settings-invalid-tool");
  s.transcription.whisper_bin = std::string(t);
  return std::nullopt;
}

gui::Element tool_status(RowContext& rc) {
  const auto& p = rc.palette;
  auto line = [&](std::string id, bool ok, const char* yes, const char* no) {
    return gui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(6)
        .child(toolkit::icon(ok ? toolkit::Icon::Check : toolkit::Icon::Warning, ok ? p.success() : p.warning(), 12))
        .child(gui::text(manager::t(ok ? yes : no)).text_size(12).text_color(p.text()));
  };
  auto box = gui::div().id("speech-tool-status").flex_col().gap(6).px(14).py(10);
  if (!rc.view.tools)
    return std::move(box).child(gui::text(manager::t("common-loading")).text_size(12).text_color(p.text_muted()));
  box.child(line("speech-tool-cli", rc.view.tools->cli_found, "settings-transcribe-cli-ok", "settings-transcribe-cli-missing"));
  if (!rc.view.tools->cli_found)
    box.child(gui::text(manager::t("settings-transcribe-cli-install-hint")).text_size(11).text_color(p.text_muted()));
  box.child(line("speech-tool-model", rc.view.tools->model_found, "settings-transcribe-model-ready",
                 "settings-transcribe-model-missing"));
  return box;
}

// The guided set-up in a window of its own: engine, model download, key check.
gui::Element setup_entry(RowContext& rc) {
  auto open = rc.cx.listener<gui::ClickEvent>([](SettingsView& v, const gui::ClickEvent&, gui::Window&,
                                                   gui::Context<SettingsView>& c) {
    c.defer([s = v.state](gui::App& app) { windows::ops(app).open_transcribe_setup(s, app); });
  });
  return row_frame("transcribe-setup", "setup-transcribe-title", "settings-transcribe-setup-hint",
                   text_button("transcribe-setup-open", manager::t("common-open"), std::move(open), rc), rc);
}

const Row kRows[] = {
    CustomRow{.id = "transcribe-setup", .key = {}, .render = setup_entry},
    ChoiceRow{.id = "transcribe-engine",
              .key = "transcription.provider",
              .label = "settings-transcribe-provider",
              .hint = "settings-transcribe-provider-hint",
              .choices = [](const Settings&) { return texts({"settings-transcribe-cloud", "settings-transcribe-local"}); },
              .selected = [](const Settings& s) { return static_cast<std::size_t>(s.transcription.provider); },
              .option = PIVRA_CHOICE_SET(s.transcription.provider =
                                             p == 0 ? TranscriptionProvider::elevenlabs : TranscriptionProvider::whisper)},
    KeyRow{.id = "transcribe-key",
           .key = "transcription.elevenlabs_api_key",
           .label = "settings-transcribe-key",
           .hint = "settings-transcribe-key-hint",
           .credential = settings::Credential::elevenlabs_api_key,
           .shown = [](const Settings& s) { return !local(s); }},
    ChoiceRow{.id = "transcribe-model",
              .key = "transcription.whisper_model",
              .label = "settings-transcribe-whisper-model",
              .hint = {},
              // The models' own names.
              .choices = [](const Settings&) { return std::vector<std::string>{"tiny", "base", "small"}; },
              .selected = [](const Settings& s) { return static_cast<std::size_t>(s.transcription.whisper_model); },
              .option = PIVRA_CHOICE_SET(s.transcription.whisper_model =
                                             static_cast<settings::WhisperModel>(std::min<std::size_t>(p, 2))),
              .shown = local},
    FieldRow{.id = "transcribe-tool",
             .key = "transcription.whisper_bin",
             .label = "settings-transcribe-whisper-cli",
             .hint = {},
             .value = [](const Settings& s) { return s.transcription.whisper_bin.value_or(""); },
             .apply = set_tool,
             .placeholder = [](const Settings&) { return manager::t("settings-transcribe-cli-auto"); },
             .shown = local},
    CustomRow{.id = "speech-tool-status", .key = {}, .render = tool_status, .shown = local},
    FieldRow{.id = "transcribe-language",
             .key = "transcription.language",
             .label = "settings-transcribe-language",
             .hint = "settings-transcribe-language-hint",
             .value = [](const Settings& s) { return s.transcription.language.value_or(""); },
             .apply = set_language,
             .placeholder = [](const Settings&) { return manager::t("settings-transcribe-lang-auto"); }},
    ChoiceRow{.id = "transcribe-track",
              .key = "transcription.audio_track",
              .label = "common-audio",
              .hint = {},
              .choices = [](const Settings&) {
                return texts({"editor-captions-track-mic", "editor-captions-track-sys", "editor-captions-track-mix"});
              },
              .selected = [](const Settings& s) { return static_cast<std::size_t>(s.transcription.audio_track); },
              .option = PIVRA_CHOICE_SET(s.transcription.audio_track =
                                             static_cast<settings::TranscriptAudioTrack>(std::min<std::size_t>(p, 2)))},
};

}  // namespace

std::span<const Row> transcription_rows() { return kRows; }

}  // namespace pivra::settings_window
