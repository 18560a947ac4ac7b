#pragma once
// The transcription set-up window: the speech engine (the cloud service with
// its key, or the local tool with a model downloaded once), a key checked
// with the service, and Skip or Done. Engine, model and key live in the
// state's settings and are saved as they change, the key when it is
// committed (Enter, Verify, Skip, Done); the view keeps only the key being
// typed, the download under way and the last check's answer. Its handle
// lives in the state's `transcribe_setup` slot; `windows::open_transcribe_setup`
// opens it.
//
// The tool lookup, the key check and the download run off the UI thread. A
// result that comes back after the window closed is dropped; a download goes
// on to its end (its model file is kept), and a window opened meanwhile that
// asks for the same model waits for it rather than download it twice.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gui/element.h"
#include "gui/window.h"
#include "model/settings/settings.h"
#include "model/transcript/speech_tool.h"
#include "ui/app/windows.h"
#include "ui/toolkit/textinput.h"

namespace pivra::transcribe_setup {

using StateHandle = windows::StateHandle;

inline constexpr std::size_t kKeyLimit = 128;  // characters of the key field
inline constexpr std::chrono::milliseconds kProgressInterval{300};
inline constexpr std::string_view kDownloadThread = "pivra-model-get";
static_assert(kDownloadThread.size() <= 15);

// What the window says of the local tool and the chosen model, looked up off
// the UI thread for the settings named here.
struct ToolLookup {
  std::optional<std::string> custom_tool;  // the setting looked up for
  settings::WhisperModel model = settings::WhisperModel::base;
  std::optional<std::string> tool;  // where whisper-cli is, or none
  bool model_ready = false;
  friend bool operator==(const ToolLookup&, const ToolLookup&) = default;
};

// A model download on its own thread: it writes `percent` as the file grows,
// then `error` (none on success), then `done`.
struct ModelDownload {
  settings::WhisperModel model = settings::WhisperModel::base;
  std::atomic<bool> cancel{false};
  std::atomic<std::uint8_t> percent{0};
  std::atomic<bool> done{false};
  std::optional<transcribe::TranscribeError> error;
};

// The idle key field's text: the saved key's first four characters and
// "…", or the "not set" text for a blank key.
std::string key_display(std::string_view saved_key);
// The progress fill's share of its track: percent / 100, at least 0.02.
float progress_fraction(std::uint8_t percent);

class TranscribeSetupView {
 public:
  using Cx = gui::Context<TranscribeSetupView>;

  TranscribeSetupView(StateHandle app, Cx& cx);

  StateHandle app;
  toolkit::textinput::TextField key;  // what is typed while editing_key (at most 128, shown as bullets)
  bool editing_key = false;
  std::optional<bool> key_valid;  // the last check: none while unchecked or under way
  std::shared_ptr<ModelDownload> download;  // while one runs
  std::uint8_t download_percent = 0;        // 0..99
  std::optional<std::string> download_error;
  std::optional<ToolLookup> tools;
  gui::FocusHandle focus;

  gui::Element render(gui::Window& w, Cx& cx);  // layout.cpp

  // ---- the handlers
  void on_provider_change(std::size_t index, gui::Window& w, Cx& cx);
  void on_model_change(std::size_t index, gui::Window& w, Cx& cx);
  void on_download(gui::Window& w, Cx& cx);
  // A click on the key field: editing starts with the saved key, the caret at
  // its end; a double click while editing selects the whole key.
  void on_key_field_click(const gui::ClickEvent& e, gui::Window& w, Cx& cx);
  void on_verify(gui::Window& w, Cx& cx);
  // Skip and Done: the key committed, the set-up marked done, the window closed.
  void on_finish(gui::Window& w, Cx& cx);
  // While editing: Enter commits the key and ends the editing, Escape ends it
  // without saving.
  void on_key_down(const gui::KeyDownEvent& e, gui::Window& w, Cx& cx);
  void on_root_mouse_down(const gui::MouseDownEvent& e, gui::Window& w, Cx& cx);
  // While editing: the trimmed key saved; the editing goes on.
  void commit_key(gui::Window& w, Cx& cx);
  // Whether the tool and the model file are there, for the current settings
  // (again: even when the last lookup was for them).
  void look_up_tools(Cx& cx, bool again = false);
  // A lookup's answer, kept when it is for the settings last looked up.
  void take_lookup(ToolLookup found, Cx& cx);

 private:
  // A settings change made here, saved with this window as its origin.
  template <class F>
  void change_settings(gui::Window& w, Cx& cx, F&& change);
  void stop_editing(gui::Window& w, Cx& cx);

  std::optional<std::pair<std::optional<std::string>, settings::WhisperModel>> looked_up_for_;
  gui::Subscription observing_;
};

}  // namespace pivra::transcribe_setup
