// The tracks popover that the toolbar's tracks button opens over the top
// left corner of the timeline card: switches for the zoom, 3D and overlay
// rows, loop playback and the magnetic snapping, and Recompute Zoom. A
// switch that is on is filled with the accent (there is no check mark).

#include <fmt/format.h>

#include "base/diag.h"
#include "i18n/manager.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/timeline/timeline.h"
#include "ui/editor/timeline/toolbar.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

namespace {

struct RowSpec {
  TracksRow row;
  const char* label;
  bool EditorView::*field;  // null: the action
  bool kept;                // saved with the project's view state
};
constexpr RowSpec kRows[] = {
    {TracksRow::ZoomTrack, "editor-show-zoom-track", &EditorView::show_zoom_track, false},
    {TracksRow::Transform3dTrack, "editor-show-transform3d-track", &EditorView::show_transform3d_track, false},
    {TracksRow::OverlayTrack, "editor-show-mask-track", &EditorView::show_overlays, true},
    {TracksRow::Loop, "editor-loop", &EditorView::loop_enabled, true},
    {TracksRow::Qorm, "editor-qorm", &EditorView::qorm_enabled, true},
    {TracksRow::RecomputeZoom, "editor-recompute-zoom", nullptr, false},
};

const RowSpec& spec_of(TracksRow row) { return kRows[static_cast<std::size_t>(row)]; }

}  // namespace

std::vector<TracksRowState> tracks_rows(const EditorView& v) {
  std::vector<TracksRowState> out;
  for (const RowSpec& r : kRows) {
    TracksRowState s{r.row, r.label, std::nullopt, r.field == nullptr};
    if (r.field) s.on = v.*r.field;
    out.push_back(s);
  }
  return out;
}

void click_tracks_row(EditorView& v, TracksRow row) {
  const RowSpec& r = spec_of(row);
  v.tracks_popover_open = false;
  if (!r.field) {
    // One undo step; the toast tells how many zooms were derived and kept.
    if (v.project) v.rederive_zooms_undoable();
    return;
  }
  v.*r.field = !(v.*r.field);
  diag::log(fmt::format("op: tracks {} {}", r.label, v.*r.field));
  if (r.kept) v.save_edit();
}

gui::Element render_tracks_popover(EditorView& v, const EditorTheme& theme, Cx& cx) {
  gui::Element panel = gui::div()
                           .id("ed-layers-menu")
                           .absolute()
                           // Just below the tracks button (the card starts with the resize handle).
                           .top(kResizeHandleHeight + 38)
                           .left(12)
                           .w(176)
                           .rounded(10)
                           .bg(theme.panel_bg)
                           .border(1)
                           .border_color(theme.border)
                           .p(4)
                           .shadow(gui::BoxShadow{gui::Rgba{0, 0, 0, 0.55f}, {0, 8}, 20, 0})
                           .flex_col();
  for (const TracksRowState& r : tracks_rows(v)) {
    if (r.separator_before) panel.child(menu_separator(theme));
    const std::string label = manager::t(r.label);
    const TracksRow row = r.row;
    panel.child(menu_row(label, theme, true, r.on.value_or(false))
                    .child(menu_label(label, theme, true))
                    .on_click(cx.listener<gui::ClickEvent>([row](EditorView& view, const gui::ClickEvent&, gui::Window&,
                                                                 Cx& c) {
                      click_tracks_row(view, row);
                      c.notify();
                    })));
  }
  return popover(toolkit::widgets::fade_in_maybe_slide(std::move(panel), "ed-layers-in", true), kToolbarPopoverLayer);
}

}  // namespace pivra::editor
