#pragma once
// What the capture control bar asks of the window orchestration beyond the
// operations of windows::Windows: the dropdown popup above the bar, the hand
// over to the record bar and the speaker notes that accompany the bar. The
// orchestration installs its own (an App global); until it does, the
// built-in one below serves: no dropdown and no speaker notes window exist
// yet, and the hand-over closes the bar and opens the record bar.

#include <filesystem>
#include <memory>
#include <vector>

#include "gui/app.h"
#include "gui/window.h"
#include "ui/app/windows.h"
#include "ui/state/app_state.h"

namespace pivra::capture_bar {

using StateHandle = gui::Entity<state::AppState>;
using state::BarDropdownKind;

class BarWindows {
 public:
  virtual ~BarWindows() = default;
  // A chip that opens a dropdown was clicked: the dropdown of `kind` opens
  // above `bar`, or closes when it is the open one.
  virtual void toggle_dropdown(const StateHandle& s, BarDropdownKind kind, gui::Window& bar, gui::App& app);
  // Closes the dropdown popup when one is open; harmless otherwise.
  virtual void close_bar_dropdown(const StateHandle& s, gui::App& app);
  // Closes the capture control bar and its dropdown, opens the record bar.
  virtual void switch_to_record_bar(const StateHandle& s, gui::App& app);
  // The speaker notes window, opened or closed; a call for a window already
  // in that state leaves it as it is.
  virtual void open_speaker_notes(const StateHandle& s, gui::App& app);
  virtual void close_speaker_notes(const StateHandle& s, gui::App& app);
  // Files dropped on the bar in screenshot mode; the built-in one ignores them.
  virtual void drop_files(const StateHandle& s, const std::vector<std::filesystem::path>& paths, gui::App& app);
};

struct BarWindowsSlot {
  std::shared_ptr<BarWindows> ops;
};
// The operations in use: the built-in ones until someone sets others.
BarWindows& bar_windows(gui::App& app);
void set_bar_windows(gui::App& app, std::shared_ptr<BarWindows> ops);

}  // namespace pivra::capture_bar
