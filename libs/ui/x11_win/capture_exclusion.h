#pragma once
// Which of the application's own windows screen capture may see. X11 cannot
// hide a window from other programs' captures, so each window carries its
// verdict in the property _PIVRA_CAPTURE_EXCLUDED (CARDINAL, 1 = left out),
// and a window left out goes on the list of windows that our own screen
// streams cover in every frame (capture/x11/window_cover.h). The verdict
// follows the window's title, size and number and the switches below; a
// window kept out of capture is left out whatever they say.

#include <atomic>
#include <cstdint>
#include <string_view>

namespace pivra::gui {
class App;
class Window;
}  // namespace pivra::gui

namespace pivra::x11_win {

struct CaptureSwitches {
  // The record bar, the area guide, small untitled windows and the followed window.
  std::atomic<bool> shows_bars{false};
  // The windows of the excluded-title list.
  std::atomic<bool> shows_own_windows{false};
  // The text-recognition window, even when the previous switch is off.
  std::atomic<bool> shows_ocr_window{false};
  // When positive, the window with this number follows shows_bars.
  std::atomic<std::int64_t> followed_window{0};
};
CaptureSwitches& capture_switches();

struct CaptureSwitchValues {
  bool shows_bars = false;
  bool shows_own_windows = false;
  bool shows_ocr_window = false;
  std::int64_t followed_window = 0;
};

// The switches as they are now.
CaptureSwitchValues capture_switch_values();

// The excluded-title list, after trimming white space.
bool is_capture_excluded_title(std::string_view title);
// Whether capture sees a window with this title, number and size (points).
bool window_captured(std::string_view title, std::int64_t number, double width, double height,
                     const CaptureSwitchValues& switches);

// Marks one window captured or left out.
void set_window_captured(gui::Window& window, bool captured);
// Marks an X window of our own, with no framework window, the same way.
void mark_window_captured(std::uint32_t window, bool captured);
// A framework window kept unmapped and shown by an X window of our own
// (`stand_in`, 0 for none): that window takes the verdicts, and the
// framework window is given no X window for them.
void set_capture_stand_in(gui::Window& window, std::uint32_t stand_in);
// Leaves a window out of every capture for good (the speaker notes): call
// it before the window is first shown.
void keep_out_of_capture(gui::Window& window);
// Applies the rule to every window of the application.
void exclude_windows_from_capture(gui::App& app);
// The verdict a window carries; true when it carries none.
bool window_marked_captured(std::uint32_t window);

}  // namespace pivra::x11_win
