#pragma once
// Which windows, displays and applications can be captured, which window lies
// under the pointer, where a window is and who owns it. Windows of this
// application (overlays, toasts, guides) are known by their names (their
// roles) and kept out of the lists.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/error.h"
#include "capture/x11/shareable_content.h"
#include "capture/types.h"

namespace pivra::capture::sources {

// One row of the on-screen window list, front to back.
struct CgWindowEntry {
  std::string title;
  std::uint32_t number = 0;
  double x = 0, y = 0;
  std::uint32_t width = 1, height = 1;
  std::int32_t layer = 0;
  std::int32_t owner_pid = 0;
};

struct WindowInfo {
  std::string title;
  std::string app_name;
  std::uint32_t window_id = 0;
  double x = 0, y = 0;
  std::int32_t owner_pid = 0;
  std::uint32_t width = 1, height = 1;
  std::int32_t z_order = -1;
};

struct DisplayInfo {
  double x = 0, y = 0;
  std::uint32_t index = 0;
  std::uint32_t width = 1, height = 1;
};

// A window smaller than this on a side (device pixels) is never offered
// for a take or a shot.
inline constexpr std::uint32_t kMinWindowSide = 80;

// The window under a point: the front-most one the rules consider, also
// when it is too small to take (the pickers say so over it rather than
// offering the window beneath, which the user did not point at).
struct WindowUnderPoint {
  std::uint32_t number = 0;
  bool large_enough = true;
  bool operator==(const WindowUnderPoint&) const = default;
};

struct AppInfo {
  std::string bundle_id;
  std::string name;
};

std::vector<CgWindowEntry> on_screen_windows();
std::optional<std::int32_t> window_owner_pid(std::uint32_t window);
std::optional<CaptureRect> window_bounds(std::uint32_t window);
std::optional<std::int32_t> app_pid_at_point(double x, double y);
std::optional<WindowUnderPoint> window_under_cursor(bool look_through_own);
std::optional<std::pair<double, double>> cursor_event_point();

bool is_own_window_title(std::string_view title);
// The title the rules go by: the window's role where that is one of this
// application's own names, which begin with the code name (the titles of
// those windows carry the product's name for users to read), else its title.
std::string rule_title(std::string title, std::string_view role);
// The display region a window recording streams: the window and its
// application's other windows, with margins, from the display's top.
CaptureRect window_capture_region(CaptureRect window, std::int32_t owner_pid, CaptureRect display);
// All on-screen windows of the owner clipped to the display, or the window itself.
CaptureRect window_crop_rect(CaptureRect display, CaptureRect window, std::int32_t owner_pid);

CaptureResult<std::vector<WindowInfo>> list_windows();
CaptureResult<std::vector<DisplayInfo>> list_displays();
CaptureResult<std::vector<AppInfo>> list_applications();

void activate_app_by_pid(std::int32_t pid);
std::optional<std::string> bundle_id_for_pid(std::int32_t pid);
std::optional<std::int32_t> frontmost_pid();

// The list rules on plain data, for the functions above.
std::optional<WindowUnderPoint> pick_window_under_point(std::span<const CgWindowEntry> rows, double x,
                                                        double y, bool look_through_own,
                                                        std::int32_t own_pid);
std::vector<WindowInfo> merge_window_list(const screen::ShareableContent& content,
                                          std::span<const CgWindowEntry> rows,
                                          std::int32_t own_pid);
std::vector<AppInfo> filter_applications(std::span<const screen::ContentApp> apps,
                                         std::int32_t own_pid);
CaptureRect window_capture_region_for(CaptureRect window, std::span<const CgWindowEntry> rows,
                                      std::int32_t owner_pid, CaptureRect display);

}  // namespace pivra::capture::sources
