#pragma once
// The editor window's view as the window flows see it: the project it
// shows, its opening state, its notices, and the preview's start throttle
// (a fast scrub restarts the preview at most once per 70 ms, the last
// position winning). The editing panels build on this view.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "gui/app.h"
#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"

namespace pivra::windows {

struct EditorView {
  using Clock = std::chrono::steady_clock;
  // The shortest time between two preview starts.
  static constexpr std::chrono::milliseconds kScrubThrottle{70};
  static constexpr std::chrono::seconds kToast{3};
  static constexpr std::chrono::seconds kLongToast{8};

  explicit EditorView(StateHandle state) : state(std::move(state)) {}

  StateHandle state;
  std::optional<std::filesystem::path> project_path;
  bool opening = false;  // "Opening editor…" until a project is presented
  // The application menu across the window's top (the bars carry none).
  float menu_height = 0;

  // ---- the preview
  std::uint64_t playhead_ms = 0;
  std::uint64_t duration_ms = 0;
  bool streaming = false;
  std::optional<Clock::time_point> last_preview_start;
  bool scrub_pending = false;  // a deferred start waits
  // The latest seek: the playhead and, while streaming, when it happened.
  std::uint64_t seek_ms = 0;
  std::optional<Clock::time_point> seek_at;
  // Every preview start, with the playhead and the streaming flag it began with.
  struct PreviewStart {
    std::uint64_t playhead_ms;
    bool streaming;
  };
  std::vector<PreviewStart> preview_starts;
  // The monotonic clock (a test's own clock in tests).
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

  // ---- the notice
  struct Toast {
    std::string text;
    bool error = false;
    Clock::time_point until;
  };
  std::optional<Toast> toast;

  void prepare_opening();
  // Loads the bundle: the opening state ends.
  void present(const std::filesystem::path& bundle);
  // Restarts the preview at the playhead: playing when `stream`, else the
  // frame at the playhead.
  void start_preview(bool stream);
  // Moves the playhead (clamped to the duration) and restarts the preview,
  // or leaves that to one deferred start when the last start was under 70 ms
  // ago. Notifies unless the playhead stays where it was.
  void set_playhead(std::uint64_t t, gui::Context<EditorView>& cx);
  void show_toast(std::string text, bool long_toast, bool error = false);

  gui::Element render(gui::Window& window, gui::Context<EditorView>& cx);
};

// The editor window's title.
inline constexpr const char* kEditorTitle = "Cobrune Editor";

}  // namespace pivra::windows
