#pragma once
// The builders the editor window's render places, one file each: the title
// bar, the workspace (stage column and inspector column), the timeline, the
// inspector's body, and the toolbars of the stage and the timeline. Each
// takes the view, the values the frame computed once for all of them, and
// the view's context for its handlers.

#include <string>

#include "gui/element.h"
#include "gui/window.h"
#include "ui/editor/editor_view.h"

namespace pivra::editor {

// What every builder of one frame shares (computed once per frame).
struct FrameInputs {
  EditorTheme theme;
  gui::Size viewport;     // the window's content below the application menu
  StageMetrics metrics;
  InspectorTab tab = InspectorTab::Background;  // the tab shown
  TrackPresence tracks;                         // the recording's tracks with media
  gui::Rgba stage_frame_color;
  std::vector<gui::BoxShadow> stage_glow;
  // The inputs of a panel kept while only the playback moves
  // (gui::Window::keep): the view's panel revision, the theme, the size.
  std::uint64_t panels = 0;
  gui::Window* window = nullptr;
};

// The panel `id` from `build`, or the one of the frame before when `inputs`
// (with the frame's `panels`) are what it was built from.
template <class F>
gui::Element kept_panel(const FrameInputs& in, const std::string& id, std::uint64_t inputs, F&& build) {
  if (!in.window) return std::forward<F>(build)();
  return in.window->keep(id, gui::paint_key_of(in.panels, inputs), std::forward<F>(build));
}

// The tab the inspector shows for a stored one: Camera shows the Camera
// Layout tab, every other tab its own (those without a rail button too: a
// transition chip selects the Transition tab, the captions panel and the
// palette the Transcription tab).
InspectorTab shown_tab(InspectorTab stored);

gui::Element render_title_bar(EditorView& v, const FrameInputs& in, Cx& cx);         // title_bar.cpp
gui::Element render_file_menu(EditorView& v, const EditorTheme& theme, Cx& cx);     // file_menu.cpp
gui::Element render_workspace(EditorView& v, const FrameInputs& in, Cx& cx);         // workspace.cpp
gui::Element render_canvas_toolbar(EditorView& v, const FrameInputs& in, Cx& cx);    // stage/canvas_toolbar.cpp
gui::Element render_stage(EditorView& v, const FrameInputs& in, Cx& cx);             // stage/stage.cpp
gui::Element render_inspector(EditorView& v, const FrameInputs& in, Cx& cx);         // inspector/frame.cpp
gui::Element render_timeline(EditorView& v, const FrameInputs& in, Cx& cx);          // timeline/panel.cpp
gui::Element render_timeline_toolbar(EditorView& v, const FrameInputs& in, Cx& cx);  // timeline/toolbar.cpp

// The floating layer over the body (overlay_layer.cpp): the toast, the
// context menus and the dialogs open in the view, each added to `body` only
// while it is open.
void add_floating_layer(EditorView& v, const FrameInputs& in, gui::Element& body, Cx& cx);
// Where a context menu opens: its recorded point, else (0.45 W, y H).
gui::Point menu_anchor(const std::optional<MenuAt>& menu, gui::Size window, float default_y);

// A rail button's click: the tab shown, the inspector's focus
// reset, the annotation bar closed; the Mask tab selects the overlay under
// the playhead. Logged, not saved.
void select_inspector_tab(EditorView& v, InspectorTab tab);  // workspace.cpp

// The translated label of a tab.
std::string inspector_tab_label(InspectorTab tab);  // inspector/frame.cpp

}  // namespace pivra::editor
