#pragma once
// Readies the window under a scrolling-capture area: its application in front,
// the window raised and focused, the pointer over the area (and one click
// into it), and posts the wheel steps. Own overlays let the pointer through
// while this runs.

#include <cstdint>
#include <functional>
#include <optional>

namespace pivra::capture {

struct ScrollTarget {
  std::uint32_t window = 0;  // 0 when only the process is known
  std::int32_t pid = 0;
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScrollTarget&) const = default;
};

// The user interface installs how its overlays become click-through; it is
// called on the caller's thread and must hand the change to the UI thread.
void set_click_through_handler(std::function<void(bool)> handler);
// Nested uses switch click-through on once and off once.
void set_own_overlays_click_through(bool on);

std::optional<ScrollTarget> prepare_scroll_target(std::optional<ScrollTarget> known, bool click,
                                                  double x, double y);
void post_scroll_wheel(std::int32_t amount, std::uint32_t count, bool reverse, bool horizontal);
// The process of the last prepared target, 0 before any.
std::int32_t last_scroll_target_pid();

struct WheelSteps {
  std::uint8_t button;   // X pointer button
  std::uint32_t clicks;  // per wheel event
};
// The X buttons that stand for one wheel event of the given value.
WheelSteps wheel_steps(std::int32_t value, bool horizontal);

}  // namespace pivra::capture
