#pragma once
// The tab bodies of the inspector, one file each; inspector/frame.cpp
// dispatches the tab shown to its body. A tab without a body of its own
// shows an empty one.

#include "gui/element.h"
#include "ui/editor/panels.h"

namespace pivra::editor {

gui::Element render_background_inspector(EditorView& v, const FrameInputs& in, Cx& cx);  // inspector/background.cpp
gui::Element render_audio_inspector(EditorView& v, const FrameInputs& in, Cx& cx);  // inspector/audio.cpp
gui::Element render_transitions_panel(EditorView& v, const FrameInputs& in, Cx& cx);  // inspector/transitions.cpp
gui::Element render_auto_zoom_inspector(EditorView& v, const FrameInputs& in, Cx& cx);  // inspector/auto_zoom.cpp
gui::Element render_keystroke_inspector(EditorView& v, const FrameInputs& in, Cx& cx);  // inspector/keystrokes.cpp
gui::Element render_transform3d_tab(EditorView& v, const FrameInputs& in, Cx& cx);  // inspector/transform3d.cpp
gui::Element render_camera_tab(EditorView& v, const FrameInputs& in, Cx& cx);  // inspector/camera.cpp
gui::Element render_marker_tab(EditorView& v, const FrameInputs& in, Cx& cx);  // inspector/marker.cpp

}  // namespace pivra::editor
