#pragma once
// Qt learns where a window managed by the window manager is on the screen at
// each real ConfigureNotify, by asking the server then. When that question
// reaches the server after the manager has taken the window into its frame
// but before it has moved the frame to where the window goes, Qt keeps the
// frame's first place (often 0,0), and nothing corrects it: the manager owes
// the window a synthetic ConfigureNotify only when it moves the window
// against its request. Everything that reads the window's geometry (our
// native bounds, a dropdown fitted to its screen, a pin zoomed in place) is
// then wrong while the window sits where it was asked to be. The filter here
// reads the place again once the frame is placed and tells Qt, with the
// synthetic ConfigureNotify a manager would send.

#include <cstdint>
#include <optional>
#include <unordered_set>

#include <xcb/xcb.h>

namespace pivra::x11_win {

// The rule, on the events of one connection in their order: a window of ours
// reparented into a window that is not ours (a manager's frame) has its
// place read again at the end of its next Expose series; it is viewable
// then, so the manager has mapped the frame where it stays. Reparented back
// to the root or into one of our windows, unmapped or destroyed, it is
// forgotten.
class FramedPlaces {
 public:
  // `root` is the screen's root window; our windows are those whose ids
  // carry `own_base` under `own_mask` (the connection's resource ids).
  FramedPlaces(std::uint32_t root, std::uint32_t own_base, std::uint32_t own_mask)
      : root_(root), own_base_(own_base), own_mask_(own_mask) {}
  // The window whose place is to be read now, when the event names one.
  std::optional<std::uint32_t> reread(const xcb_generic_event_t& event);

 private:
  bool ours(std::uint32_t window) const { return (window & ~own_mask_) == own_base_; }
  std::uint32_t root_, own_base_, own_mask_;
  std::unordered_set<std::uint32_t> framed_;  // framed, not yet exposed since
};

// Installs the filter on the UI application's X connection (once per
// application; nothing off X11 or off the UI thread). True when it is in place.
bool keep_framed_places();

}  // namespace pivra::x11_win
