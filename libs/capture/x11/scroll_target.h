#pragma once
// Readies the window under a scrolling-capture area: its application in front,
// the window raised and focused, the pointer over the area (and one click
// into it), and posts the wheel steps. Own overlays let the pointer through
// while this runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "capture/scroll.h"

namespace pivra::capture {

namespace x11 {
class Connection;
}

// The user interface installs how its overlays become click-through; it is
// called on the caller's thread and must hand the change to the UI thread.
void set_click_through_handler(std::function<void(bool)> handler);
// Nested uses switch click-through on once and off once.
void set_own_overlays_click_through(bool on);

std::optional<ScrollTarget> prepare_scroll_target(std::optional<ScrollTarget> known, bool click,
                                                  double x, double y);
void post_scroll_wheel(std::int32_t amount, std::uint32_t count, bool reverse, bool horizontal);
// Arrow key presses into the focused window; false without XTest or the key.
bool post_scroll_keys(std::uint32_t count, bool reverse, bool horizontal);
// The process of the last prepared target, 0 before any (and after a forget).
std::int32_t last_scroll_target_pid();
// A new scrolling capture starts without a target: the last one's process
// is not brought back by its end.
void forget_scroll_target();

struct WheelSteps {
  std::uint8_t button;   // X pointer button
  std::uint32_t clicks;  // per wheel event
};
// The X buttons that stand for one wheel event of the given value.
WheelSteps wheel_steps(std::int32_t value, bool horizontal);

// The scrolling capture of the screenshot model, on the X server: wheel
// steps through XTest, the pointer hidden through XFixes.
class X11ScrollDriver final : public ScrollDriver {
 public:
  ~X11ScrollDriver() override;
  bool input_trusted() override;
  std::string_view injection_mode() const override { return "xtest"; }
  std::optional<ScrollTarget> prepare_target(double x, double y, bool click) override;
  std::int32_t last_target_pid() override;
  std::optional<std::string> app_id_for_pid(std::int32_t pid) override;
  void activate_app(std::int32_t pid) override;
  void post_scroll_wheel(std::int32_t amount, std::uint32_t count, bool reverse,
                         bool horizontal) override;
  bool post_scroll_keys(std::uint32_t count, bool reverse, bool horizontal) override;
  void hide_pointer() override;
  void show_pointer() override;
  void warp_pointer(double x, double y) override;

 private:
  // The pointer is hidden for as long as the hiding connection lives.
  std::shared_ptr<x11::Connection> hidden_on_;
};

}  // namespace pivra::capture
