// The editor window's keyboard: keys that reach the editor's root and that
// no key binding of the application took.

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::on_key_down(const gui::KeyDownEvent& e, gui::Window& window, Cx& cx) {
  // The inspector's focus ring takes Tab, the arrows, Space and Enter first.
  if (focus_ring_key(e, cx)) {
    window.stop_propagation();
    cx.notify();
    return;
  }
  if (e.modifiers.any()) return;
  if (e.key == "space") {
    toggle_play(cx);
    window.stop_propagation();
    cx.notify();
  }
}

}  // namespace pivra::editor
