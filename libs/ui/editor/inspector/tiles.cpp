// The option tiles of the editor's panels (segmented choices): what a click
// on each applies. Each click carries the tile's value fixed when the tile
// was built.

#include "ui/editor/dialogs/cutting_state.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/transform3d_state.h"

namespace pivra::editor::controls {

void apply_option_tile(EditorView& v, std::string_view id) {
  if (id == "x3d-pad-aim" || id == "x3d-pad-slide") {
    v.transform3d_state->xform3d_pad_slide = id == "x3d-pad-slide";
  } else if (id.starts_with("az-i")) {
    if (v.project) v.project->edit.auto_zoom_style.min_interval_ms = id == "az-i15" ? 15000 : id == "az-i60" ? 60000 : 30000;
  } else if (id.starts_with("ts-")) {
    v.cutting->typing_speedup = id == "ts-2" ? 2.0f : id == "ts-4" ? 4.0f : id == "ts-6" ? 6.0f : 3.0f;
  }
}

gui::Listener<gui::ClickEvent> option_tile_click(Cx& cx, std::string id) {
  return cx.listener<gui::ClickEvent>([id = std::move(id)](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
    v.set_inspector_focus(InspectorFocus{InspectorFocus::Chip{id}});
    apply_option_tile(v, id);
    v.save_edit();
    c.notify();
  });
}

gui::Listener<gui::ClickEvent> canvas_scale_tile_click(Cx& cx, float scale) {
  return cx.listener<gui::ClickEvent>([scale](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
    v.canvas_zoom() = scale;
    v.fit_canvas() = false;
    v.scale_menu_open() = false;
    c.notify();
  });
}

gui::Listener<gui::ClickEvent> transition_kind_tile_click(Cx& cx, std::size_t cut, project::TransitionKind kind) {
  return cx.listener<gui::ClickEvent>([cut, kind](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
    v.set_transition_kind(cut, kind);
    c.notify();
  });
}

}  // namespace pivra::editor::controls
