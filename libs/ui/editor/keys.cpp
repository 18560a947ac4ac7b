// The editor window's keyboard: keys that reach the editor's root and that
// no key binding of the application took.

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::on_key_down(const gui::KeyDownEvent& e, gui::Window& window, Cx& cx) {
  if (e.modifiers.any()) return;
  if (e.key == "space") {
    toggle_play(cx);
    window.stop_propagation();
    cx.notify();
  }
}

}  // namespace pivra::editor
