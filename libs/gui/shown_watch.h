#pragma once
// Whether a window is on the screen: shown and not minimised. `changed` runs
// on the UI thread on a later turn of the loop each time that flips, outside
// whatever showed or hid the window (often an update of the window's own
// view). Dropping the watch ends it; it ends with the window too.

#include <functional>
#include <memory>

namespace pivra::gui {

class Window;

class ShownWatch {
 public:
  ShownWatch();
  ShownWatch(Window& window, std::function<void(bool shown)> changed);
  ~ShownWatch();
  ShownWatch(ShownWatch&&) noexcept;
  ShownWatch& operator=(ShownWatch&&) noexcept;

  // Watching a window.
  explicit operator bool() const { return static_cast<bool>(filter_); }
  // The window is on the screen now (false once it has gone).
  bool shown() const;

 private:
  class Filter;
  std::unique_ptr<Filter> filter_;
};

}  // namespace pivra::gui
