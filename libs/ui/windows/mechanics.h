#pragma once
// The window mechanics every window flow uses: bringing a window to the
// front or sending it back, whether it is on screen, the capture switches
// recomputed from the state, and the application's ordinary windows hidden
// before a screenshot.

#include <cstdint>
#include <vector>

#include "gui/app.h"
#include "gui/window.h"
#include "model/settings/settings.h"
#include "ui/app/windows.h"
#include "ui/x11_win/compositor_repaint.h"

namespace pivra::windows {

// A window opened without the focus may take it from now on.
void accept_focus(gui::Window& window);
// Visible, in front and focused.
void order_window_front(gui::Window& window);
// To the ordinary level and below the other windows.
void send_window_to_back(gui::Window& window);
// Shown by the window system (a hidden or minimised window is not).
bool is_window_visible(gui::Window& window);

// What screen capture may see of the application while the state is so:
// its own windows while a recording is under way, and the bars when the
// recording keeps them in (the setting "hide_pivra" off) or records the
// bar's own window.
struct CaptureFlags {
  bool recording_active = false;
  bool bars_capturable = false;
  friend bool operator==(const CaptureFlags&, const CaptureFlags&) = default;
};
CaptureFlags capture_flags_for(state::RecordingPhase phase, const settings::Settings& settings,
                               std::int64_t bar_window_number);
// The flags stored in the capture switches and applied to every window, twice.
void sync_capture_exclusion(const StateHandle& s, gui::App& app);
// Both flags cleared and applied once (back at idle).
void clear_capture_exclusion(gui::App& app);
// The setting "include_pivra" into the switches, then applied once.
void apply_include_pivra(const StateHandle& s, gui::App& app);

// The frame of our bar at the foot of the screen (the capture bar, else the
// record bar) that the cards of a shot or a take keep clear of: one the
// user did not hide, though a shot may have it off the screen until it ends.
std::optional<gui::Bounds> foot_bar_frame(const StateHandle& s, gui::App& app);
// The frames of the windows of `cards` on the screen: the floating cards
// (a shot's thumbnails, the quick export) that another card stacks beside.
std::vector<gui::Bounds> card_frames(const gui::WindowHandleList& cards, gui::App& app);

// Which of our windows a screenshot takes off the screen.
enum class ShotHiding {
  // The ordinary level: the shot's own bars and overlays stay up.
  ordinary,
  // Every window of ours, whatever its level or title: before a still is
  // read or the desktop frozen, when none of the shot's windows is up yet.
  all_own,
};
// Before a screenshot: unless "include_pivra" is on, the windows `hiding`
// names but the settings window go off the screen, the home window too
// (now, or on one of the next two cycles when it cannot be reached now).
// The screenshot UI's pump is started with them, so that they come back
// once no shot is under way, however the shot ended. The windows it took
// off the screen now, and where they were: what a grab of the desktop
// waits to see gone (x11_win::wait_until_vacated).
// The windows the shot's own pickers left the screen with, noted in this
// turn (`note_vacated_for_shot`), come first, whatever the settings say.
std::vector<x11_win::VacatedWindow> hide_home_for_shot(const StateHandle& s, gui::App& app,
                                                       ShotHiding hiding = ShotHiding::ordinary);
// Windows of the shot's own just taken off the screen (the pickers closing
// on the area they picked): the still that a shot reads from the screen in
// the same turn waits for them too, through `hide_home_for_shot`.
void note_vacated_for_shot(std::vector<x11_win::VacatedWindow> windows, gui::App& app);
// The windows that hid for a screenshot (all but the home window) shown
// again. The flows do not call it themselves: they go through
// `restore_windows_after_shot` (shot_flows.h), the one rule of when.
void show_windows_hidden_for_shot(gui::App& app);
// One more window of ours off the screen for a screenshot, shown again with
// the others after it.
void hide_window_for_shot(gui::Window& window, gui::App& app);
// Whether windows are off the screen for a screenshot now.
bool windows_hidden_for_shot(gui::App& app);
// Hides the home window; while it cannot be reached, tries again on the
// next deferred cycle, `retries` times at most.
void hide_home_window(const StateHandle& s, std::uint8_t retries, gui::App& app);

}  // namespace pivra::windows
