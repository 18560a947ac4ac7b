#pragma once
// Qt answers a window's MapNotify with a repaint of the whole window, and
// then, for the Expose events the X server sent with the same map, flushes
// the whole window to the server once more: every pixel of a newly shown
// window put twice (and, for a translucent window, composited twice by the
// server). The filter here drops the Expose events that the map of a window
// past the window manager generated; Qt's repaint at the MapNotify already
// covers the window. Managed windows and later exposures (a window
// uncovered, a region lost) pass as before.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include <xcb/xcb.h>

namespace pivra::x11_win {

// The rule, on the events of one connection in their order: after the
// MapNotify of an override-redirect window, its Expose events up to the last
// of the series (count 0) are the map's when the server made them at the
// same request (the same sequence number); an unmap, move or resize of the
// window ends the series. A window mapped wholly covered gets no Expose at
// its map: the Expose of its later uncovering comes at a later request of
// ours (Qt's repaint at the map is one) and passes.
class MapExposes {
 public:
  // True when the event is one of a map's Expose events (to be dropped).
  bool drop(const xcb_generic_event_t& event);

 private:
  std::unordered_map<std::uint32_t, std::uint16_t> just_mapped_;  // window, its map's sequence
};

// Installs the filter on the UI application's X connection (once per
// application; nothing off X11 or off the UI thread). True when it is in place.
bool drop_map_exposes();

}  // namespace pivra::x11_win
