// The editor's title bar: the project's title, the file menu and the export
// button. (Its controls are not built yet: an empty bar of the right height.)

#include "ui/editor/panels.h"

namespace pivra::editor {

gui::Element render_title_bar(EditorView&, const FrameInputs& in, Cx&) {
  return gui::div()
      .id("editor-title-bar")
      .flex_none()
      .h(kTitleBarHeight)
      .bg(in.theme.bar_bg)
      .border_b(1)
      .border_color(in.theme.border);
}

}  // namespace pivra::editor
