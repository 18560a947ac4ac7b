#pragma once
// Scrolling capture as the screenshot model sees it: the window under the
// area readied for scrolling, synthetic wheel steps, and the pointer hidden
// over the area while the page moves. The model calls this interface; a back
// end (x11/) fills it in, a session without synthetic input has
// no_input_scroll_driver.h, and tests pass a fake.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pivra::capture {

struct ScrollTarget {
  std::uint32_t window = 0;  // 0 when only the process is known
  std::int32_t pid = 0;
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScrollTarget&) const = default;
};

class ScrollDriver {
 public:
  virtual ~ScrollDriver() = default;
  // Whether this process may post synthetic input at all.
  virtual bool input_trusted() = 0;
  // How wheel events reach the target, for the log ("xtest").
  virtual std::string_view injection_mode() const = 0;

  // Picks, raises and focuses the window under the point (global points);
  // with `click`, one click into it too (where the target owns the point).
  virtual std::optional<ScrollTarget> prepare_target(double x, double y, bool click) = 0;
  // The process of the last prepared target, 0 before any.
  virtual std::int32_t last_target_pid() = 0;
  virtual std::optional<std::string> app_id_for_pid(std::int32_t pid) = 0;
  virtual void activate_app(std::int32_t pid) = 0;

  // `count` (at least 1) wheel events of max(|amount|, 1) lines, negated
  // with `reverse`, on the horizontal wheel with `horizontal`.
  virtual void post_scroll_wheel(std::int32_t amount, std::uint32_t count, bool reverse,
                                 bool horizontal) = 0;
  // `count` (at least 1) presses of the arrow key that scrolls on (Down, or
  // Right with `horizontal`; Up or Left with `reverse`) into the focused
  // window: for pages that ignore the wheel (a pager in a terminal). False
  // where no key can be posted.
  virtual bool post_scroll_keys(std::uint32_t count, bool reverse, bool horizontal) {
    (void)count, (void)reverse, (void)horizontal;
    return false;
  }

  // The pointer stays hidden between the two calls.
  virtual void hide_pointer() = 0;
  virtual void show_pointer() = 0;
  virtual void warp_pointer(double x, double y) = 0;

  // Whether the session lets the page be scrolled for the user at all
  // (automatic scrolling); where it does not, the user scrolls.
  virtual bool offers_automatic() const { return true; }
};

}  // namespace pivra::capture
