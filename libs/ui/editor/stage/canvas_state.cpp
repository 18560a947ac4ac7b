// The view's narrow accessors of the stage's state: what the sources that
// do not include stage/canvas_state.h read and set of it.

#include "ui/editor/stage/canvas_state.h"

#include "ui/editor/editor_view.h"

namespace pivra::editor {

bool& EditorView::fit_canvas() { return canvas_state->fit_canvas; }
bool EditorView::fit_canvas() const { return canvas_state->fit_canvas; }
float& EditorView::canvas_zoom() { return canvas_state->canvas_zoom; }
float EditorView::canvas_zoom() const { return canvas_state->canvas_zoom; }
bool& EditorView::canvas_zoom_active() { return canvas_state->canvas_zoom_active; }
bool EditorView::canvas_zoom_active() const { return canvas_state->canvas_zoom_active; }
bool& EditorView::crop_mode() { return canvas_state->crop_mode; }
bool EditorView::crop_mode() const { return canvas_state->crop_mode; }
bool& EditorView::hint_hidden() { return canvas_state->hint_hidden; }
bool EditorView::hint_hidden() const { return canvas_state->hint_hidden; }
std::uint8_t& EditorView::crop_handle() { return canvas_state->crop_handle; }
std::uint8_t EditorView::crop_handle() const { return canvas_state->crop_handle; }
bool& EditorView::scale_menu_open() { return canvas_state->scale_menu_open; }
bool EditorView::scale_menu_open() const { return canvas_state->scale_menu_open; }
bool& EditorView::aspect_menu_open() { return canvas_state->aspect_menu_open; }
bool EditorView::aspect_menu_open() const { return canvas_state->aspect_menu_open; }
bool& EditorView::annotate_bar_open() { return canvas_state->annotate_bar_open; }
bool EditorView::annotate_bar_open() const { return canvas_state->annotate_bar_open; }
bool& EditorView::annotate_select() { return canvas_state->annotate_select; }
bool EditorView::annotate_select() const { return canvas_state->annotate_select; }
bool& EditorView::annotate_emoji_open() { return canvas_state->annotate_emoji_open; }
bool EditorView::annotate_emoji_open() const { return canvas_state->annotate_emoji_open; }
bool& EditorView::stage_pulse() { return canvas_state->stage_pulse; }
bool EditorView::stage_pulse() const { return canvas_state->stage_pulse; }
std::optional<Marquee>& EditorView::canvas_marquee() { return canvas_state->canvas_marquee; }
const std::optional<Marquee>& EditorView::canvas_marquee() const { return canvas_state->canvas_marquee; }
std::optional<AnchoredDrag>& EditorView::annotate_bar_drag() { return canvas_state->annotate_bar_drag; }
const std::optional<AnchoredDrag>& EditorView::annotate_bar_drag() const { return canvas_state->annotate_bar_drag; }
std::optional<LayerDrag>& EditorView::layer_drag() { return canvas_state->layer_drag; }
const std::optional<LayerDrag>& EditorView::layer_drag() const { return canvas_state->layer_drag; }
stage::State& EditorView::stage_state() const { return *canvas_state->stage_state; }
StageGeometry& EditorView::stage_geometry() const { return *canvas_state->stage_geometry; }
stage::HudPicture& EditorView::keystroke_hud() const { return *canvas_state->keystroke_hud; }

}  // namespace pivra::editor
