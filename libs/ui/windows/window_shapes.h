#pragma once
// The shapes every window operation follows (inside the orchestration only):
// the handle slots of the state read and written in one update each, the
// close shape (a window already gone is no error; the slot is emptied all
// the same), the open shape with its printed failure, and the dialog
// windows opened or brought back through their slot.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "base/diag.h"
#include "gui/app.h"
#include "gui/placement.h"
#include "gui/window.h"
#include "gui/window_slot.h"
#include "i18n/manager.h"
#include "ui/app/windows.h"
#include "ui/state/window_titles.h"
#include "ui/windows/mechanics.h"
#include "ui/x11_win/dialogs.h"

namespace pivra::windows {

using Slot = gui::WindowHandleSlot state::AppState::WindowSlots::*;

inline gui::WindowHandleSlot read_slot(const StateHandle& s, Slot slot, gui::App& app) {
  const state::AppState* st = s.read(app);
  return st ? st->window_slots.*slot : gui::WindowHandleSlot();
}

inline void write_slot(const StateHandle& s, Slot slot, gui::WindowHandleSlot value, gui::App& app) {
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) { st.window_slots.*slot = value; });
}

inline gui::Window* live_window(gui::App& app, gui::WindowId id) { return app.window(id.index, id.version); }

using ListSlot = gui::WindowHandleList state::AppState::WindowSlots::*;

// The list's windows still open, in their order; the closed ones dropped
// from the state too.
inline gui::WindowHandleList prune_list(const StateHandle& s, ListSlot list, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return {};
  gui::WindowHandleList open = st->window_slots.*list;
  gui::prune_closed(open, app);
  (void)s.update(app, [&](state::AppState& a, gui::Context<state::AppState>&) { a.window_slots.*list = open; });
  return open;
}

// The slot's window while it is open with a V at its root. A stale handle
// (closed by the user, or of another view) is emptied without a message.
template <class V>
std::optional<gui::WindowHandle<V>> live_handle(const StateHandle& s, Slot slot, gui::App& app) {
  const gui::WindowHandleSlot held = read_slot(s, slot, app);
  if (!held) return std::nullopt;
  if (auto handle = held.as<V>(); handle && handle->is_open(app)) return handle;
  write_slot(s, slot, {}, app);
  return std::nullopt;
}

// The close shape: the window behind the slot removed if it still exists,
// the slot emptied in any case.
inline void close_slot(const StateHandle& s, Slot slot, gui::App& app) {
  const gui::WindowHandleSlot held = read_slot(s, slot, app);
  if (!held) return;
  if (gui::Window* w = live_window(app, held.id())) app.close_window(*w);
  write_slot(s, slot, {}, app);
}

// A window that failed to open: its sentence and the error, nothing else.
inline void report_open_failure(const char* sentence, const gui::OpenWindowError& e, bool to_log = false) {
  if (to_log) diag::log(std::string(sentence) + e.message());
  else std::fprintf(stderr, "%s%s\n", sentence, e.message().c_str());
}

// The open shape: a window with the options whose root `make()` builds;
// its handle, or nothing after the failure was reported.
template <class V, class Make>
std::optional<gui::WindowHandle<V>> open_view(gui::App& app, const gui::WindowOptions& options, const char* failure,
                                              Make make, bool failure_to_log = false) {
  auto opened = gui::open_window<V>(app, options, [&](gui::Window&, gui::App& a) { return a.new_entity<V>(make); });
  if (!opened) {
    report_open_failure(failure, opened.error(), failure_to_log);
    return std::nullopt;
  }
  return *opened;
}

// The dialog treatment again, in front, focused (also one that opened without the focus).
inline void raise_dialog(gui::Window& w) {
  accept_focus(w);
  x11_win::promote_if_dialog(w);
  x11_win::force_window_front(w);
  w.activate();
}

// A normal window centred on the primary display: its title, size and what
// a failed opening says.
struct DialogSpec {
  const char* title_id;
  gui::Size size;
  gui::Size min_size;
  const char* failure;  // followed by the framework's error text
  bool focus = true;
  bool resizable = false;
  bool failure_to_log = false;  // the diagnostic log instead of standard error
  bool translated = true;       // false: the title as it stands
};

inline gui::WindowOptions dialog_options(const DialogSpec& spec) {
  gui::WindowOptions options;
  options.title = spec.translated ? manager::t(spec.title_id) : std::string(spec.title_id);
  options.kind = gui::WindowKind::Normal;
  options.centered = true;
  options.size = spec.size;
  options.min_size = spec.min_size;
  options.focus = spec.focus;
  options.show = true;
  options.movable = true;
  options.resizable = spec.resizable;
  options.minimizable = false;
  // On the display of the action that opens it: the one the user works on.
  if (const auto d = gui::working_display(gui::displays())) options.display = d->index;
  return options;
}

// A window built hidden (or hidden since) is shown where a new one would
// open: centred in the work area of the display the user works on, at the
// size it has.
inline void center_on_working_display(gui::Window& w) {
  if (is_window_visible(w)) return;
  const auto d = gui::working_display(gui::displays());
  if (!d) return;
  gui::WindowOptions options;
  options.centered = true;
  options.size = w.native_bounds().size;
  w.move_to(gui::first_frame(options, d->bounds, gui::work_area(*d)).origin);
}

// A dialog window keeps the taskbar entry while it is open: the rule is
// applied now and again once it has closed.
inline void hold_taskbar_entry(const StateHandle& s, gui::Window& window, gui::App& app) {
  window.on_closed([s](gui::App& a) { apply_taskbar_rule(s, a); });
  apply_taskbar_rule(s, app);
}

// Opens a dialog window; after a successful opening it gets the dialog
// treatment now and once more at the end of the update cycle, then every
// remembered dialog comes to the front.
template <class V, class Make>
std::optional<gui::WindowId> open_dialog(const StateHandle& s, const DialogSpec& spec, gui::App& app, Make make) {
  auto opened = open_view<V>(app, dialog_options(spec), spec.failure, make, spec.failure_to_log);
  if (!opened) return std::nullopt;
  const gui::WindowId id = opened->id();
  if (spec.translated) state::keep_title_translated(app, id, spec.title_id);
  if (gui::Window* w = live_window(app, id)) {
    hold_taskbar_entry(s, *w, app);
    x11_win::register_dialog_window(*w);
  }
  app.defer([id](gui::App& a) {
    if (gui::Window* w = live_window(a, id)) x11_win::register_dialog_window(*w);
    x11_win::order_dialogs_front(a);
  });
  if (spec.focus)
    if (gui::Window* w = live_window(app, id)) w->activate();
  return id;
}

// The slot variant: the open window brought back by `again` (the dialog
// treatment, in front, focused, by default), or, the slot empty or stale,
// a new one whose handle the slot keeps.
template <class V, class Make>
std::optional<gui::WindowId> open_slotted_dialog(
    const StateHandle& s, Slot slot, const DialogSpec& spec, gui::App& app, Make make,
    const std::function<void(const gui::WindowHandle<V>&, gui::Window&)>& again = {}) {
  if (auto handle = live_handle<V>(s, slot, app)) {
    if (gui::Window* w = handle->window(app)) {
      if (again) again(*handle, *w);
      else raise_dialog(*w);
    }
    return std::nullopt;
  }
  std::optional<gui::WindowId> id = open_dialog<V>(s, spec, app, make);
  if (id) write_slot(s, slot, gui::WindowHandle<V>(*id), app);
  return id;
}

}  // namespace pivra::windows
