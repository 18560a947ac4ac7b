#pragma once
// The Recents window: every listed recording as a row with its duration,
// size and age, opened in the editor or deleted after a confirmation. It
// owns no data: the list is read again (off the UI thread) whenever the
// application state notifies.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/window.h"
#include "ui/home/palette.h"
#include "ui/home/recordings.h"

namespace pivra::home {

struct RecentsView {
  std::vector<RecordingSummary> recordings;
  std::optional<std::filesystem::path> confirm_delete;  // at most one row asks
  StateHandle app_state;
  Listing listing;

  static gui::WindowOptions window_options();
  static RecentsView create(StateHandle state, gui::Context<RecentsView>& cx);

  void reload_recordings(gui::Context<RecentsView>& cx) { request_listing(*this, cx); }
  void take_recordings(std::vector<RecordingSummary> list, gui::Context<RecentsView>& cx);

  void edit_recording(const std::filesystem::path& folder, gui::Context<RecentsView>& cx);
  void ask_delete(const std::filesystem::path& folder, gui::Context<RecentsView>& cx);
  void confirm_delete_recording(const std::filesystem::path& folder, gui::Context<RecentsView>& cx);

  gui::Element render(gui::Window& w, gui::Context<RecentsView>& cx);
};

// Duration, size and age joined by " · ".
std::string details_line(const RecordingSummary& r);
gui::Element recording_row(const RecordingSummary& r, bool confirming, const Palette& p,
                           gui::Context<RecentsView>& cx);

}  // namespace pivra::home
