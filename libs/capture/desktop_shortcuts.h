#pragma once
// Shortcuts the desktop binds for the application (Wayland's global-shortcuts
// portal), rather than keys the application grabs itself: what it is asked
// to bind, and what became of the request.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pivra::capture {

// What became of a request to bind shortcuts; only Bound delivers presses.
enum class ShortcutsBound : std::uint8_t {
  Asking,    // the desktop has not answered yet (it may be asking the user)
  Bound,
  NoPortal,  // the desktop offers no way to bind them
  Declined,  // the user refused them in the desktop's dialog
  Failed,    // the desktop's service failed; the log says how
  Closed,    // bound, until the desktop closed their session
};
// For the log: "asking", "bound", "no portal", "declined", "failed", "closed".
constexpr std::string_view shortcuts_bound_name(ShortcutsBound state) {
  constexpr std::string_view kNames[] = {"asking", "bound", "no portal", "declined", "failed", "closed"};
  return kNames[static_cast<std::size_t>(state)];
}

struct DesktopShortcut {
  std::string chord;    // as the settings store it, "shift-cmd-4"
  std::uint8_t action;  // handed back on a press
  std::string name;     // what the desktop's shortcut settings list it as, in the user's language
  bool operator==(const DesktopShortcut&) const = default;
};
using DesktopShortcuts = std::vector<DesktopShortcut>;

// One request, bound while this lives; its presses go to the callback given
// with it.
class ShortcutBinding {
 public:
  virtual ~ShortcutBinding() = default;
  virtual ShortcutsBound state() const = 0;
};

}  // namespace pivra::capture
