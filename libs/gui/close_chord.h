#pragma once
// Ctrl+W closes a window of ours, as the editor's and Annotate's File › Close
// do; a window without that menu takes the chord in its key handler.

#include <functional>

#include "gui/app.h"
#include "gui/events.h"
#include "gui/window.h"

namespace pivra::gui {

// Ctrl+W and no other modifier.
inline bool is_close_window_chord(const KeyDownEvent& e) {
  return e.key == "w" && e.modifiers == Modifiers{.control = true};
}

// What closes `w` once the event being handled is done (a key handler may
// not close the window it runs in): for `Context::defer`.
inline std::function<void(App&)> closer_of(const Window& w) {
  return [id = w.id()](App& app) {
    if (Window* open = app.window(id.index, id.version)) app.close_window(*open);
  };
}

}  // namespace pivra::gui
