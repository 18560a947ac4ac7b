// The inspector's body for the tab shown, and the tabs' labels.
// (The tab bodies are not built yet: the body stays empty.)

#include "i18n/manager.h"
#include "ui/editor/panels.h"

namespace pivra::editor {

std::string inspector_tab_label(InspectorTab tab) {
  static constexpr const char* kIds[kInspectorTabCount] = {
      "common-background", "common-auto-zoom",  "editor-xform3d",       "editor-track-overlay", "editor-track-mask",
      "marker-title",      "editor-track-broll", "transition-title",    "common-cursor",        "common-camera",
      "editor-camera-layout", "common-audio",   "common-transcription", "common-captions",      "common-keyboard"};
  const auto i = static_cast<std::size_t>(tab);
  return manager::t(i < kInspectorTabCount ? kIds[i] : kIds[0]);
}

gui::Element render_inspector(EditorView&, const FrameInputs&, Cx&) { return gui::div().id("inspector").w_full(); }

}  // namespace pivra::editor
