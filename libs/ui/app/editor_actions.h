#pragma once
// The editor as the application's editing actions and the window layer reach
// it, and the handle of the application state that every window holds. Apart
// from windows.h so that the editor's own view names them without reading
// the application state's whole record (the sources that read the state
// include ui/state/app_state.h themselves).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "gui/app.h"

namespace pivra::state {
class AppState;
}

namespace pivra::windows {

using StateHandle = gui::Entity<state::AppState>;

// The editor as the editing actions reach it: one editor window at most.
class Editor {
 public:
  struct Playback {
    bool playing = false;
    std::uint64_t playhead_ms = 0;
    std::uint64_t duration_ms = 0;
    std::optional<std::chrono::steady_clock::time_point> play_started_at;
  };
  enum class Cut : std::uint8_t { AtPlayhead, BeforePlayhead, AfterPlayhead };
  enum class Import : std::uint8_t { Media, Image };

  virtual ~Editor() = default;
  virtual bool has_project() const = 0;
  // No project shown, the opening screen instead: one on its way in (being
  // read, or waiting for its take) or the reason it could not be opened.
  virtual bool opening() const { return false; }
  virtual bool has_project_folder() const = 0;
  virtual Playback& playback() = 0;
  virtual void save_edit() = 0;
  // Why the last save of the edit failed; none once one succeeded.
  virtual std::optional<std::string> last_save_error() const { return std::nullopt; }
  // A short notice in the editor (an error notice when `error`).
  virtual void show_toast(const std::string& text, bool error = false) = 0;
  virtual void kill_preview() = 0;
  virtual void start_preview(bool play) = 0;
  virtual void toggle_export_dialog() = 0;
  // Opens the file panel (several files, no folders, `prompt` on its confirm
  // button) and imports the answer in a task of its own.
  virtual void import_files(Import kind, const std::string& prompt) = 0;
  virtual void paste_clipboard_image() = 0;
  virtual void undo() = 0;
  virtual void redo() = 0;
  virtual void cut(Cut kind) = 0;
  virtual void close_window() = 0;
  virtual void notify() = 0;
};

}  // namespace pivra::windows
