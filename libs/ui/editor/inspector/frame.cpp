// The inspector's body for the tab shown, and the tabs' labels.

#include "i18n/manager.h"
#include "ui/editor/inspector/annotation.h"
#include "ui/editor/inspector/bodies.h"
#include "ui/editor/inspector/captions.h"
#include "ui/editor/inspector/media.h"
#include "ui/editor/inspector/transcript.h"

namespace pivra::editor {

std::string inspector_tab_label(InspectorTab tab) {
  static constexpr const char* kIds[kInspectorTabCount] = {
      "common-background", "common-auto-zoom",  "editor-xform3d",       "editor-track-overlay", "editor-track-mask",
      "marker-title",      "editor-track-broll", "transition-title",    "common-cursor",        "common-camera",
      "editor-camera-layout", "common-audio",   "common-transcription", "common-captions",      "common-keyboard"};
  const auto i = static_cast<std::size_t>(tab);
  return manager::t(i < kInspectorTabCount ? kIds[i] : kIds[0]);
}

namespace {

using Body = gui::Element (*)(EditorView&, const FrameInputs&, Cx&);

// The body builder of each tab, by its stored value. The window passes only
// tabs it shows (panels.h, shown_tab): the Camera tab's row is never
// reached from the window.
constexpr Body kBodies[kInspectorTabCount] = {
    &render_background_inspector,  // Background
    &render_auto_zoom_inspector,  // AutoZoom: the selected zoom segment's panel, then the defaults
    &render_transform3d_tab,  // Transform3d
    &render_overlay_tab,  // Overlay: the tools, then the selected overlay's annotation inspector
    &render_mask_tab,  // Mask: the covers, or the selected cover's annotation inspector
    &render_marker_tab,  // Marker: the marker list, then the selected marker's kind, label and note
    &render_broll_tab,  // Broll
    &render_transitions_panel,  // Transition
    &render_cursor_inspector,  // Cursor
    nullptr,  // Camera: shown as CameraLayout
    &render_camera_tab,  // CameraLayout: the Camera tab
    &render_audio_inspector,  // Audio
    &render_transcription_tab,  // Transcription: the transcript's tools, under the word editor while it is open
    &render_captions_panel,  // Captions
    &render_keystroke_inspector,  // Shortcut
};

}  // namespace

gui::Element render_inspector(EditorView& v, const FrameInputs& in, Cx& cx) {
  // Its natural height: the body scrolls it when it is taller than the room.
  gui::Element body = gui::div().id("inspector").w_full().flex_none().flex_col().gap(12);
  const auto i = static_cast<std::size_t>(in.tab);
  if (i < kInspectorTabCount && kBodies[i]) body.child(kBodies[i](v, in, cx));
  return body;
}

}  // namespace pivra::editor
