#pragma once
// Window treatment the UI framework does not give by itself: small dialog
// windows kept above ordinary windows and remembered in one process-wide
// list (hidden while the application is in the background, brought back
// together), bringing a window to the front, the level of bars and overlays,
// frames in screen coordinates and dropdowns fitted to their content.
// Fire and forget: off the UI thread or without an X11 window nothing happens.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "gui/geometry.h"

namespace pivra::gui {
class App;
class Window;
}  // namespace pivra::gui

namespace pivra::x11_win {

// The remembered dialog windows (X11 window ids), most recently registered
// last; an id occurs at most once.
class DialogList {
 public:
  void remember(std::uint32_t window);
  void forget(std::uint32_t window);
  bool contains(std::uint32_t window) const;
  // Keeps the ids `alive` says yes to, in their order; returns them.
  template <class Alive>
  std::vector<std::uint32_t> prune(Alive&& alive) {
    std::lock_guard lock(mutex_);
    std::erase_if(ids_, [&](std::uint32_t id) { return !alive(id); });
    return ids_;
  }
  std::vector<std::uint32_t> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint32_t> ids_;
};

DialogList& dialog_list();

void register_dialog_window(gui::Window& window);
void promote_if_dialog(gui::Window& window);
void forget_dialog_window(gui::Window& window);
// Brings every remembered dialog to the front, above ordinary windows;
// forgets the closed ones.
void order_dialogs_front(gui::App& app);
// The application went to the background: the remembered dialogs stay on
// screen (and remembered), no longer above the other applications' windows,
// until `order_dialogs_front`.
void lower_dialogs(gui::App& app);

void force_window_front(gui::Window& window);
// Above the other windows of its level (the picker overlays), without the focus.
void raise_window(gui::Window& window);
void raise_to_status_level(gui::Window& window);
void hide_native_window(gui::Window& window);
// Paints the background of every window with this title in the colour.
void tint_named_window(gui::App& app, std::string_view title, float red, float green, float blue);
// The level of bars and dropdowns: above ordinary windows.
void set_window_level(gui::Window& window);
// At least 80 x 60; screen coordinates, y down from the top of the screen.
void set_window_frame(gui::Window& window, double x, double y, double width, double height);
// An overlay made an ordinary window of the window manager's, which places,
// moves, shadows and focuses it, lists it and cycles through it: frameless
// at `frame` (screen points), at least `min_size`; and back to an overlay
// past the manager at `frame`, fixed to that size. The manager reads
// override-redirect only when a window is mapped, so the window leaves the
// screen for the change and comes back.
void make_managed_window(gui::Window& window, gui::Bounds frame, gui::Size min_size);
void make_overlay_window(gui::Window& window, gui::Bounds frame);
// The part of the window's screen that the desktop's panels leave free (its
// work area), screen points; nothing for a window without a screen.
std::optional<gui::Bounds> work_area(gui::Window& window);
// The edge of a dropdown that stays where it is when its size changes: the
// one next to what it hangs from (a popup above a bar keeps its bottom edge).
enum class DropdownEdge : std::uint8_t { Top, Bottom };
void fit_dropdown_window(gui::Window& window, float width, float height, DropdownEdge keep = DropdownEdge::Top);

// Where a dropdown with frame `frame` goes for a content of `size`: the kept
// edge stays, x is kept 8 points inside the visible area (the left margin
// wins); nothing when the frame already fits to half a point.
std::optional<gui::Bounds> fitted_dropdown_frame(gui::Bounds frame, std::optional<gui::Bounds> visible, gui::Size size,
                                                 DropdownEdge keep = DropdownEdge::Top);

}  // namespace pivra::x11_win
