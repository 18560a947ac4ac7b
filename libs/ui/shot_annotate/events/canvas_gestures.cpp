// The canvas's pointer gestures: a press decides what the gesture is (draw
// a layer, move or reshape the selection, span or edit the crop rectangle,
// mark a band to cut, pan the zoomed canvas), moves follow it live, and
// the release commits it (drag_commit.cpp). A mouse wheel pans, and with
// Ctrl zooms about the pointer; a trackpad's scroll zooms. A right click on
// a layer opens its menu.

#include <algorithm>
#include <cmath>

#include "gui/task.h"
#include "i18n/manager.h"
#include "model/annotation/edit_geometry.h"
#include "ui/shot_annotate/events/canvas_events.h"
#include "ui/shot_annotate/panels/tab_3d.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate {

namespace {

using K = CanvasDrag::Kind;
using HitKind = ShotAnnotateView::CanvasHit::Kind;

constexpr float kImageMargin = 0.05f;
constexpr float kCropHandleReach = 14;
constexpr float kFreehandStep = 0.002f;
constexpr float kMinCropSide = 0.02f;
constexpr float kMinBand = 0.01f;
constexpr float kPanPerNotch = 28;  // view pixels

bool on_image(overlay::Point p) {
  return p[0] >= -kImageMargin && p[0] <= 1 + kImageMargin && p[1] >= -kImageMargin && p[1] <= 1 + kImageMargin;
}

bool g_destructive_notice_shown = false;  // once per run of the program

bool nothing_under(const ShotAnnotateView& v, gui::Point stage, overlay::Point at) {
  if (v.hit_arrow_handle(stage) || v.hit_selected_arrow(at)) return false;
  return v.hit_test_layers(at).kind == HitKind::Nothing;
}

void start_drag(ShotAnnotateView& v, K kind, overlay::Point at, std::optional<std::size_t> index = std::nullopt,
                std::uint8_t handle = 8) {
  CanvasDrag d = CanvasDrag::at(kind, at, index, handle);
  if (index && *index < v.doc.layers().size()) d.original = v.doc.layers()[*index];
  v.drag = std::move(d);
}

// The rectangle crop mode starts with: a press inside it spans a new one.
bool whole_image(const overlay::Rect& r) { return r.x <= 0 && r.y <= 0 && r.w >= 1 && r.h >= 1; }

void press_crop(ShotAnnotateView& v, gui::Point stage, overlay::Point at) {
  if (!v.crop_pending) {
    v.crop_pending = 1;
    v.crop_rect = {0, 0, 1, 1};
  }
  const auto rect = v.crop_or_marquee_rect();
  const BoxHandle h = rect ? hit_box_handle({rect->origin.x, rect->origin.y, rect->size.width, rect->size.height},
                                            {stage.x, stage.y}, kCropHandleReach)
                           : BoxHandle::none;
  if (h != BoxHandle::none) {
    start_drag(v, K::CropHandle, at, std::nullopt, std::uint8_t(h));
  } else if (rect && rect->contains(stage) && !whole_image(v.crop_rect)) {
    start_drag(v, K::CropMove, at);
  } else {
    start_drag(v, K::NewCrop, at);
  }
  v.drag->crop_at_press = v.crop_rect;
}

// A press on the selected text's tail or a side of its box pulls a speech
// bubble's tail from there.
void begin_tail_drag(ShotAnnotateView& v, std::size_t text, overlay::Point at) {
  v.selected_capture.reset();
  v.selected_overlay.reset();
  v.begin_bubble_tail_drag(text, at);
}

void press_select(ShotAnnotateView& v, const gui::MouseDownEvent& e, gui::Point stage, overlay::Point at,
                  AnnotateContext& cx) {
  const bool command = e.modifiers.control, turn = e.modifiers.super;
  if (v.selected_layer)
    if (const auto handle = v.hit_arrow_handle(stage)) {
      start_drag(v, K::ArrowHandle, at, v.selected_layer, std::uint8_t(handle->first));
      v.drag->knot = handle->second;
      v.compose_dirty = true;
      return;
    }
  if (const auto text = v.hit_text_bubble_tail(stage)) {
    begin_tail_drag(v, *text, at);
    return;
  }
  if (e.click_count >= 2)
    if (const auto knot = v.insert_arrow_knot(at, cx)) {
      start_drag(v, K::ArrowHandle, at, knot->first, std::uint8_t(ArrowHandle::Knot));
      v.drag->knot = knot->second;
      v.compose_dirty = true;
      return;
    }
  if (v.selected_layer && v.hit_selected_arrow(at)) {
    start_drag(v, K::ArrowPathMove, at, v.selected_layer);
    return;
  }
  const auto hit = v.hit_test_layers(at);
  switch (hit.kind) {
    case HitKind::LayerHandle:
      v.slice_band.reset();
      v.slice_pending = 0;
      v.selected_capture.reset();
      v.select_layer(hit.index);
      start_drag(v, turn && hit.handle < 4 ? K::RotateLayer : K::ResizeLayer, at, hit.index, hit.handle);
      v.compose_dirty = true;
      return;
    case HitKind::Layer: {
      v.selected_capture.reset();
      v.selected_overlay.reset();
      v.slice_band.reset();
      v.slice_pending = 0;
      if (command) {
        v.toggle_layer_selection(hit.index);
      } else {
        if (std::ranges::binary_search(v.selected_layers(), hit.index)) v.selected_layer = hit.index;
        else v.select_layer(hit.index);
        if (e.click_count >= 2 && v.doc.layers()[hit.index].mode == OverlayMode::text) {
          v.begin_text_edit(hit.index, cx);
          return;
        }
      }
      start_drag(v, K::MoveLayers, at, hit.index);
      v.drag->duplicate = e.modifiers.alt;
      return;
    }
    case HitKind::CaptureHandle:
      v.begin_capture_drag(CanvasDrag::at(turn && hit.handle < 4 ? K::RotateCapture : K::ResizeCapture, at, hit.index, hit.handle), at);
      return;
    case HitKind::OverlayHandle:
      v.begin_image_overlay_drag(CanvasDrag::at(turn && hit.handle < 4 ? K::RotateOverlay : K::ResizeOverlay, at, hit.index, hit.handle), at);
      return;
    case HitKind::Capture:
      if (command) {
        v.selected_capture = hit.index;
        v.selected_layer.reset();
        v.multi_selection.clear();
        return;
      }
      if (hit.index < v.captures.size() && !v.captures[hit.index].locked) {
        v.begin_capture_drag(CanvasDrag::at(K::MoveCapture, at, hit.index), at);
        return;
      }
      break;
    case HitKind::Overlay:
      if (command) {
        v.selected_overlay = hit.index;
        v.selected_capture.reset();
        v.selected_layer.reset();
        v.multi_selection.clear();
        return;
      }
      if (hit.index < v.image_overlays.size() && !v.image_overlays[hit.index].locked) {
        v.begin_image_overlay_drag(CanvasDrag::at(K::MoveOverlay, at, hit.index), at);
        return;
      }
      break;
    case HitKind::Nothing:
      if (command) return;
      break;
  }
  v.clear_selection(cx);
  v.begin_slice_drag(at, cx);
  if (v.drag && v.slice_band) v.drag->band_at_press = *v.slice_band;
}

bool text_band_tool(const ShotAnnotateView& v) {
  return v.tool == std::uint8_t(AnnotateTool::Highlighter) || v.tool == std::uint8_t(AnnotateTool::Mosaic);
}

// The highlighter's marker styles run along the line of text they were
// pressed on; its box styles and the mosaic span the line at release.
bool strokes_along_band(const ShotAnnotateView& v) {
  return v.tool == std::uint8_t(AnnotateTool::Highlighter) && v.highlight_style >= 1 && v.highlight_style <= 3;
}

overlay::Point on_held_band(const ShotAnnotateView& v, overlay::Point p) {
  if (!v.held_band) return p;
  const auto size = v.canvas_image ? std::pair{v.canvas_image->width, v.canvas_image->height} : std::pair{1u, 1u};
  return snap_to_text_band_at_press(size, v.text_band_rect(*v.held_band), p);
}

// A held line grows to the lines of text the pointer reaches along it; the
// mosaic keeps the height it was pressed on.
void widen_held_band(ShotAnnotateView& v, overlay::Point at) {
  if (!v.held_band) return;
  const screenshot::text_band::TextBand pressed = *v.held_band;
  v.detect_text_band_at(at);
  if (!v.hover_band) return;
  auto wider = screenshot::text_band::union_same_line(*v.held_band, *v.hover_band);
  v.hover_band.reset();
  if (!wider) return;
  if (v.tool == std::uint8_t(AnnotateTool::Mosaic)) {
    wider->y = pressed.y;
    wider->height = pressed.height;
  }
  v.held_band = *wider;
}

void press_drawing_tool(ShotAnnotateView& v, const gui::MouseDownEvent& e, gui::Point stage, overlay::Point at,
                        AnnotateContext& cx) {
  const tools::ToolKind* kind = tools::tool_kind(v.tool);
  v.held_band.reset();
  if (text_band_tool(v)) {
    v.detect_text_band_at(at);
    v.held_band = std::exchange(v.hover_band, std::nullopt);
  }
  if (v.tool == std::uint8_t(AnnotateTool::Text)) {
    if (const auto text = v.hit_text_bubble_tail(stage)) {
      begin_tail_drag(v, *text, at);
      return;
    }
    v.push_undo();
    const std::size_t index = place_text_layer(v, at);
    v.select_layer(index);
    v.begin_text_edit(index, cx);
    if (v.text_edit) v.text_edit->placed_at_depth = v.undo_stack.size();
    v.compose_dirty = true;
    return;
  }
  // With Super a drawing tool first grabs a layer under the pointer to turn it.
  if (e.modifiers.super && v.try_begin_layer_drag(at)) return;
  // The highlighter marks lines of text: pressed off any, it does nothing.
  if (v.tool == std::uint8_t(AnnotateTool::Highlighter) && !v.held_band) return;
  std::optional<OverlayMode> mode;
  if (kind && kind->drag_mode) mode = kind->drag_mode(v);
  // The mosaic's eraser makes no layer, but its drag is what it erases.
  const bool erasing = v.tool == std::uint8_t(AnnotateTool::Mosaic) && v.mosaic_erase;
  if (!mode && !erasing) return;
  if (v.tool == std::uint8_t(AnnotateTool::Mosaic) && !g_destructive_notice_shown) {
    g_destructive_notice_shown = true;
    v.toast_message = manager::t("shot-annotate-destructive");
  }
  if (!mode) {
    start_drag(v, K::DrawLayer, at);
  } else if (*mode == OverlayMode::pen || *mode == OverlayMode::blur ||
             (*mode == OverlayMode::highlighter && strokes_along_band(v))) {
    const overlay::Point first = on_held_band(v, at);
    start_drag(v, K::Freehand, first);
    v.freehand_points = {first};
  } else if (*mode == OverlayMode::step) {
    start_drag(v, K::StepPlace, at);
  } else {
    start_drag(v, K::DrawLayer, at);
    if (*mode == OverlayMode::arrow) v.freehand_points = {at};
  }
  v.compose_dirty = true;
}

// The crop rectangle as a handle or move drag leaves it, within the image.
overlay::Rect dragged_crop(const ShotAnnotateView& v, const CanvasDrag& d) {
  const overlay::Rect r = d.crop_at_press;
  const float dx = d.current[0] - d.start[0], dy = d.current[1] - d.start[1];
  if (d.kind == K::CropMove)
    return {std::clamp(r.x + dx, 0.0f, 1 - r.w), std::clamp(r.y + dy, 0.0f, 1 - r.h), r.w, r.h};
  float l = r.x, t = r.y, rt = r.x + r.w, b = r.y + r.h;
  const std::uint8_t h = remap_handle_for_transform(v.transform, d.handle);
  const bool left = h == 0 || h == 2 || h == 7, right = h == 1 || h == 3 || h == 6;
  const bool top = h == 0 || h == 1 || h == 4, bottom = h == 2 || h == 3 || h == 5;
  if (left) l = std::clamp(l + dx, 0.0f, rt - kMinCropSide);
  if (right) rt = std::clamp(rt + dx, l + kMinCropSide, 1.0f);
  if (top) t = std::clamp(t + dy, 0.0f, b - kMinCropSide);
  if (bottom) b = std::clamp(b + dy, t + kMinCropSide, 1.0f);
  const float x = std::min(l, 0.98f), y = std::min(t, 0.98f);
  return {x, y, std::clamp(rt - l, kMinCropSide, 1 - x), std::clamp(b - t, kMinCropSide, 1 - y)};
}

}  // namespace

gui::Point stage_point(const ShotAnnotateView& v, gui::Point window_point) {
  const auto bounds = v.read_canvas_bounds();
  if (!bounds) return window_point;
  return {window_point.x - bounds->origin.x, window_point.y - bounds->origin.y};
}

void on_canvas_press(ShotAnnotateView& v, const gui::MouseDownEvent& e, gui::Window& w, AnnotateContext& cx) {
  if (press_kept_over_canvas(w, e.position)) return;
  const gui::Point stage = stage_point(v, e.position);
  const overlay::Point at = v.view_to_image(stage);
  v.shift_held = e.modifiers.shift;
  // In the 3D tab the canvas aims the pose, or picks the focus point.
  if (v.panel_tab == std::uint8_t(PanelTab::ThreeD)) {
    w.stop_propagation();
    if (v.focus_picking) {
      v.push_undo();
      if (!v.three_d) v.three_d = default_3d_pose();
      v.three_d->focus_x = std::clamp(at[0], 0.0f, 1.0f);
      v.three_d->focus_y = std::clamp(at[1], 0.0f, 1.0f);
      v.focus_picking = false;
      v.set_shot_3d(cx);
      return;
    }
    begin_3d_aim(v, e.position, e.modifiers.shift);
    cx.notify();
    return;
  }
  if (!v.text_edit && (v.space_pan || (v.zoom > 1.001f && v.tool == std::uint8_t(AnnotateTool::Select) &&
                                       nothing_under(v, stage, at)))) {
    v.pan_drag = ShotAnnotateView::PanDrag{e.position, v.pan};
    w.stop_propagation();
    cx.notify();
    return;
  }
  if (!on_image(at)) return;
  w.stop_propagation();
  v.alt_down = e.modifiers.alt;
  v.ctrl_down = e.modifiers.super;
  v.layer_menu.reset();
  v.drag.reset();
  if (v.busy) return;
  if (v.text_edit) {
    v.commit_text_edit(cx);
    // With the text tool the press that ends one text starts the next, so
    // that what is typed after it goes into a field, never to the tool keys.
    if (v.tool != std::uint8_t(AnnotateTool::Text)) {
      cx.notify();
      return;
    }
  }
  v.preset_name_editing = false;
  if (v.preset_menu_open) {
    v.preset_menu_open = v.preset_submenu_open = false;
    v.preset_menu_state = 0;
    cx.notify();
    return;
  }
  if (v.open_popover == std::uint8_t(OpenMenu::FileMenu)) {
    v.open_popover = std::uint8_t(OpenMenu::None);
    cx.notify();
    return;
  }
  // No shape picker is drawn under the tool strip here, so a press never waits on one.
  v.shape_tool = std::uint8_t(AnnotateTool::None);
  if (v.watermark_editing) v.commit_watermark_text(cx);
  if (v.crop_size_edit) v.commit_crop_size_field(cx);
  v.commit_step_label(cx);
  switch (AnnotateTool(v.tool)) {
    case AnnotateTool::Select: press_select(v, e, stage, at, cx); break;
    case AnnotateTool::Crop: press_crop(v, stage, at); break;
    case AnnotateTool::Arrow:
    case AnnotateTool::Rectangle:
    case AnnotateTool::Ellipse:
    case AnnotateTool::Polygon:
    case AnnotateTool::Highlighter:
    case AnnotateTool::Spotlight:
    case AnnotateTool::Mosaic:
    case AnnotateTool::Blur:
    case AnnotateTool::Text:
    case AnnotateTool::Step:
    case AnnotateTool::Pen:
    case AnnotateTool::Magnifier:
    case AnnotateTool::None: press_drawing_tool(v, e, stage, at, cx); break;
  }
  cx.notify();
}

void on_canvas_move(ShotAnnotateView& v, const gui::MouseMoveEvent& e, gui::Window&, AnnotateContext& cx) {
  if (v.aim_drag) {
    follow_3d_aim(v, e.position, cx);
    v.pick_color_at(stage_point(v, e.position));
    return;
  }
  if (v.pan_drag) {
    v.pan = {v.pan_drag->pan_at_press.x + e.position.x - v.pan_drag->press.x,
             v.pan_drag->pan_at_press.y + e.position.y - v.pan_drag->press.y};
    v.pick_color_at(stage_point(v, e.position));
    cx.notify();
    return;
  }
  const overlay::Point at = v.view_to_image(stage_point(v, e.position));
  v.shift_held = e.modifiers.shift;
  v.alt_down = e.modifiers.alt;
  v.ctrl_down = e.modifiers.super;
  v.hover_point = gui::Point{at[0], at[1]};
  if (!v.drag) {
    // The brush marker follows the pointer and snaps to the line of text under it.
    if (text_band_tool(v)) v.detect_text_band_at(at);
    v.pick_color_at(stage_point(v, e.position));
    cx.notify();
    return;
  }
  CanvasDrag& d = *v.drag;
  if (d.kind == K::MoveLayers && d.duplicate &&
      (std::fabs(at[0] - d.start[0]) > kFreehandStep || std::fabs(at[1] - d.start[1]) > kFreehandStep)) {
    // An Alt-drag copies the selection once, at its first real move, and moves the copies.
    d.duplicate = false;
    v.push_undo();
    LayerList copies;
    for (std::size_t i : v.selected_layers())
      if (i < v.doc.layers().size()) copies.push_back(v.doc.layers()[i]);
    v.insert_layers_offset(std::move(copies), 0, 0);
    d.index = v.selected_layer;
    d.copied = true;
  }
  overlay::Point p = at;
  if (v.shift_held && (d.kind == K::StepPlace || (d.kind == K::DrawLayer && v.tool == std::uint8_t(AnnotateTool::Arrow)))) {
    const float W = float(std::max(v.canvas_size.first, 1u)), H = float(std::max(v.canvas_size.second, 1u));
    if (std::fabs(p[1] - d.start[1]) * H <= std::fabs(p[0] - d.start[0]) * W) p[1] = d.start[1];
    else p[0] = d.start[0];
  }
  d.current = p;
  switch (d.kind) {
    case K::CropHandle:
    case K::CropMove: v.crop_rect = dragged_crop(v, d); break;
    case K::SliceEdge: {
      auto [top, bottom] = d.band_at_press;
      const float dy = p[1] - d.start[1];
      if (d.handle == 4) top = std::clamp(std::min(top + dy, bottom - kMinBand), 0.0f, 1.0f);
      else bottom = std::clamp(std::max(bottom + dy, top + kMinBand), 0.0f, 1.0f);
      v.slice_band = std::pair{top, bottom};
      v.slice_pending = 1;
      break;
    }
    case K::SliceMove: {
      const auto [top, bottom] = d.band_at_press;
      const float h = std::max(bottom - top, kMinBand);
      const float t = std::clamp(top + p[1] - d.start[1], 0.0f, 1 - h);
      v.slice_band = std::pair{t, t + h};
      v.slice_pending = 1;
      break;
    }
    case K::Freehand:
    case K::DrawLayer: {
      if (text_band_tool(v)) widen_held_band(v, p);
      const overlay::Point q = v.tool == std::uint8_t(AnnotateTool::Highlighter) ? on_held_band(v, p) : p;
      if (d.kind == K::Freehand || v.tool == std::uint8_t(AnnotateTool::Arrow))
        if (v.freehand_points.empty() || std::hypot(q[0] - v.freehand_points.back()[0], q[1] - v.freehand_points.back()[1]) > kFreehandStep)
          v.freehand_points.push_back(q);
      break;
    }
    case K::MoveLayers:
    case K::NewCrop:
    case K::NewSliceBand:
    case K::ArrowHandle:
    case K::ArrowPathMove:
    case K::ResizeLayer:
    case K::RotateLayer:
    case K::StepPlace:
    case K::BubbleTail:
    case K::MoveCapture:
    case K::ResizeCapture:
    case K::RotateCapture:
    case K::MoveOverlay:
    case K::ResizeOverlay:
    case K::RotateOverlay: break;
  }
  v.compose_dirty = true;
  const bool capture_drag = d.kind == K::MoveCapture || d.kind == K::ResizeCapture || d.kind == K::RotateCapture;
  if (!capture_drag) v.pick_color_at(stage_point(v, e.position));
  cx.notify();
}

void on_canvas_wheel(ShotAnnotateView& v, const gui::ScrollWheelEvent& e, gui::Window& w, AnnotateContext& cx) {
  w.stop_propagation();
  const gui::Point notches{e.delta.x / gui::kWheelNotchPx, e.delta.y / gui::kWheelNotchPx};
  if (v.panel_tab == std::uint8_t(PanelTab::ThreeD) && v.three_d) {
    const float f = e.notches ? 1 + 0.08f * notches.y : std::exp(0.008f * e.delta.y);
    lift_3d_by_wheel(v, std::clamp(f, 0.88f, 1.12f), cx);
    return;
  }
  if (e.notches && !e.modifiers.control) {
    // A mouse wheel moves the view, at any zoom; with Ctrl, as on this desktop, it zooms.
    v.pan = {v.pan.x + kPanPerNotch * notches.x, v.pan.y + kPanPerNotch * notches.y};
    cx.notify();
    return;
  }
  const auto bounds = v.read_canvas_bounds();
  if (!bounds) return;
  const auto next = wheel_zoom(v.zoom, v.pan, e.delta.y, e.position, bounds->center());
  if (!next) return;
  v.zoom = next->first;
  v.pan = next->second;
  v.follow_zoom();
  cx.notify();
}

std::optional<std::pair<float, gui::Point>> wheel_zoom(float zoom, gui::Point pan, float delta_y, gui::Point pointer,
                                                       gui::Point centre) {
  // Rolling the wheel away zooms in, a step at most 12 % each way.
  const float f = std::clamp(std::exp(0.008f * delta_y), 0.88f, 1.12f);
  if (std::fabs(f - 1) < 0.0005f) return std::nullopt;
  const float old = std::clamp(zoom, 0.5f, 8.0f);
  float next = std::clamp(old * f, 0.5f, 8.0f);
  if (std::fabs(next - zoom) < 0.0005f) return std::nullopt;
  // The image point under the pointer stays where it is.
  gui::Point p{(pointer.x - centre.x) - (pointer.x - pan.x - centre.x) * next / old,
               (pointer.y - centre.y) - (pointer.y - pan.y - centre.y) * next / old};
  if (std::fabs(next - 1) < 0.03f) {
    next = 1;
    p = {};
  }
  return std::pair{next, p};
}

void on_canvas_hover(ShotAnnotateView& v, bool over, gui::Window&, AnnotateContext& cx) {
  if (over) return;
  if (!v.picked_color && !v.color_copied_at && !v.hover_point && !v.hover_band) return;
  v.picked_color.reset();
  v.color_copied_at.reset();
  v.hover_band.reset();
  if (!v.drag) v.hover_point.reset();
  cx.notify();
}

void on_canvas_right_press(ShotAnnotateView& v, const gui::MouseDownEvent& e, gui::Window& w, AnnotateContext& cx) {
  if (press_kept_over_canvas(w, e.position)) return;
  if (v.panel_tab == std::uint8_t(PanelTab::ThreeD)) {
    // The right button shifts the card.
    if (!v.focus_picking) begin_3d_aim(v, e.position, true);
    w.stop_propagation();
    cx.notify();
    return;
  }
  const overlay::Point at = v.view_to_image(stage_point(v, e.position));
  if (v.drag || v.text_edit || !on_image(at)) return;
  const auto hit = v.hit_test_layers(at);
  w.stop_propagation();
  if (hit.kind == HitKind::Layer || hit.kind == HitKind::LayerHandle) {
    if (!std::ranges::binary_search(v.selected_layers(), hit.index)) v.select_layer(hit.index);
    v.layer_menu = LayerRowMenu{kLayerMenuLayer, hit.index, e.position};
  } else if (hit.kind == HitKind::Overlay) {
    v.selected_overlay = hit.index;
    v.layer_menu = LayerRowMenu{kLayerMenuOverlay, hit.index, e.position};
  } else {
    v.layer_menu.reset();
  }
  cx.notify();
}

void on_canvas_right_release(ShotAnnotateView& v, const gui::MouseUpEvent&, gui::Window& w, AnnotateContext& cx) {
  if (!v.aim_drag) return;
  w.stop_propagation();
  v.set_shot_3d_undoable(cx);
}

// A release outside the stage ends whatever the press began, as one inside does.
// A gesture pressed on the canvas goes on following the pointer past its
// edges, over the panels or out of the window (which holds the pointer while
// the button is down); a plain move elsewhere changes nothing here.
void on_canvas_move_outside(ShotAnnotateView& v, const gui::MouseMoveEvent& e, gui::Window& w, AnnotateContext& cx) {
  if (e.dragging() && (v.aim_drag || v.pan_drag || v.drag)) on_canvas_move(v, e, w, cx);
}

void on_canvas_release_outside(ShotAnnotateView& v, const gui::MouseUpEvent& e, gui::Window& w, AnnotateContext& cx) {
  if (v.aim_drag) {
    v.set_shot_3d_undoable(cx);
    return;
  }
  if (e.button != gui::MouseButton::Left) return;
  if (v.pan_drag || v.drag) on_canvas_release(v, e, w, cx);
}

}  // namespace pivra::shot_annotate
