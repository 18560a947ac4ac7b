// The card's editing surface: in placing mode a press adds an overlay of
// the current tool where it lands and the drag draws it out (an arrow to
// the pointer, a box spanned from the press, a pen stroke along the way);
// in selecting mode a press starts a rubber band that selects the overlays
// it overlaps. Above it, the element of every overlay visible at the
// playhead and the rubber band's rectangle. The surface follows every
// overlay gesture's drag and ends it at the release.

#include <algorithm>

#include "ui/editor/editor_view.h"
#include "ui/editor/inspector/annotation.h"
#include "ui/editor/stage/canvas_state.h"
#include "ui/editor/stage/gesture.h"
#include "ui/editor/stage/overlays.h"
#include "render/uniforms.h"

namespace pivra::editor {

namespace {

using overlay::OverlayMode;
using overlay::OverlaySegment;

bool is_mask_kind(OverlayMode m) { return m == OverlayMode::mask || m == OverlayMode::mosaic || m == OverlayMode::blur; }

constexpr gui::Rgba kMarqueeFill{0x3B / 255.0f, 0x82 / 255.0f, 0xF6 / 255.0f, 64 / 255.0f};

gui::Bounds card_rect(const EditorView& v) {
  std::lock_guard lock(*v.geometry_lock);
  return *v.canvas_state->canvas_bounds;
}

void press_surface(EditorView& v, const gui::MouseDownEvent& e, Cx& cx) {
  // A target of an overlay above took the press for its own drag.
  if (v.canvas_state->layer_drag) return;
  switch (surface_mode(v)) {
    case SurfaceMode::none: return;
    case SurfaceMode::placing: place_overlay_at(v, e.position, cx); return;
    case SurfaceMode::selecting: break;
  }
  const auto hit = v.canvas_hit(e.position);
  if (!hit) return;
  v.clear_interaction();
  v.canvas_state->canvas_marquee = Marquee{*hit, *hit, e.modifiers.shift};
  v.playing = false;
  if (!e.modifiers.shift) {
    v.selected_overlay.reset();
    v.selected_overlays.clear();
  }
}

void follow_gesture(EditorView& v, gui::Point at) {
  if (v.canvas_state->layer_drag) {
    v.drag_layer(at);
  } else if (v.canvas_state->canvas_marquee) {
    if (auto hit = v.canvas_hit(at)) v.canvas_state->canvas_marquee->to = *hit;
  }
}

// Whether the stage's picture already shows the overlay: the compositor
// drew a frame, draws the mode, and had room for it among its eight.
bool drawn_in_picture(const EditorView& v, OverlayMode mode, std::size_t drawn_before) {
  return v.canvas_state->stage_state->picture.composed() > 0 && compositor_draws(mode) && drawn_before < compositor::kMaxOverlays;
}

}  // namespace

SurfaceMode surface_mode(const EditorView& v) {
  if (!v.project || v.canvas_state->crop_mode) return SurfaceMode::none;
  if (v.canvas_state->annotate_bar_open) return v.canvas_state->annotate_select ? SurfaceMode::selecting : SurfaceMode::placing;
  if (v.inspector_tab == InspectorTab::Mask && is_mask_kind(v.overlay_tool) && !v.overlay_editing)
    return SurfaceMode::placing;
  if (v.overlay_panel_annotate) return v.overlay_editing ? SurfaceMode::selecting : SurfaceMode::placing;
  return SurfaceMode::none;
}

OverlayMode placing_mode(const EditorView& v) { return v.overlay_tool; }

bool place_overlay_at(EditorView& v, gui::Point pointer, Cx& cx) {
  const gui::Point at = v.flat_pointer(pointer);
  const gui::Bounds r = card_rect(v);
  if (!v.project || r.size.width < 8 || r.size.height < 8) return false;
  if (at.x < r.left() || at.y < r.top() || at.x > r.left() + r.size.width || at.y > r.top() + r.size.height)
    return false;
  const overlay::Point p{std::clamp((at.x - r.left()) / r.size.width, 0.02f, 0.98f),
                         std::clamp((at.y - r.top()) / r.size.height, 0.02f, 0.98f)};
  const OverlayMode mode = placing_mode(v);
  const std::size_t before = v.project->edit.overlays.size();
  v.add_overlay_at(v.playhead_ms, mode, gui::Point{p[0], p[1]}, cx);
  if (v.project->edit.overlays.size() == before || !v.selected_overlay) return false;
  const std::size_t index = *v.selected_overlay;
  overlay::OverlayLayer& layer = v.project->edit.overlays.edit(index).active();
  overlay::OverlayLayer recorded = layer;
  std::uint8_t handle = kDrawBox;
  if (mode == OverlayMode::arrow) {
    // The arrow starts at the press; its end follows the pointer.
    overlay::OverlayContent& c = layer.content_mut();
    c.from = p;
    layer.center = {(c.from[0] + c.to[0]) / 2, (c.from[1] + c.to[1]) / 2};
    recorded = layer;
    recorded.content_mut().to = p;
    handle = kArrowEnd;
  } else if (mode == OverlayMode::pen) {
    layer.content_mut().points = {p};
    recorded = layer;
    handle = kDrawPen;
  }
  // The overlay's adding was the undo step; drawing it out belongs to it.
  v.canvas_state->layer_drag = LayerDrag{index, handle, at, r.size, {{index, std::move(recorded)}}, p};
  // A text box takes the keys at once, its placeholder selected so that the
  // first one typed replaces it.
  if (mode == OverlayMode::text) {
    open_overlay_text(v, index);
    v.select_all_text();
  }
  return true;
}

void add_card_editing(gui::Element& card, EditorView& v, float w, float h, const std::optional<stage::CardTilt>& tilt,
                      const EditorTheme& theme, Cx& cx) {
  if (!v.project) return;
  const SurfaceMode mode = surface_mode(v);
  gui::Element surface = gui::div().id("card-edit-surface").absolute().inset(0);
  if (mode != SurfaceMode::none) {
    surface.cursor(gui::CursorStyle::Crosshair)
        .on_mouse_down(gui::MouseButton::Left,
                       cx.listener<gui::MouseDownEvent>(
                           [](EditorView& view, const gui::MouseDownEvent& e, gui::Window& w, Cx& c) {
                             press_surface(view, e, c);
                             // A text box just placed is typed into from the editor's keys.
                             if (view.overlay_text_input) w.focus(view.focus_handle);
                             c.notify();
                           }))
        .on_drag<stage::LayerGesture>(stage::LayerGesture{}, {});
  }
  auto release = cx.listener<gui::MouseUpEvent>([](EditorView& view, const gui::MouseUpEvent&, gui::Window&, Cx& c) {
    if (end_layer_drag(view) || end_marquee(view)) c.notify();
  });
  surface.on_mouse_up(gui::MouseButton::Left, release).on_mouse_up_out(release);
  surface.on_drag_move<stage::LayerGesture>([self = cx.weak_entity()](const gui::DragMoveEvent<stage::LayerGesture>& d,
                                                                      gui::Window&, gui::App& app) {
    (void)self.update(app, [&](EditorView& view, Cx& c) {
      follow_gesture(view, d.position);
      c.notify();
    });
  });
  card.child(std::move(surface));

  const auto& overlays = v.project->edit.overlays;
  std::size_t drawn = 0;  // by the compositor, in its order
  for (const auto& [i, seg] : overlay::overlays_at(overlays, v.playhead_ms)) {
    if (!seg->active().enabled) continue;
    const bool in_picture = drawn_in_picture(v, seg->mode, drawn);
    if (compositor_draws(seg->mode)) ++drawn;
    // The text being typed for an overlay shows on it as it is typed.
    if (v.overlay_text_input && v.overlay_text_for == i) {
      OverlaySegment typed = *seg;
      typed.active().content_mut().text = *v.overlay_text_input;
      card.child(render_overlay_on_stage(typed, i, v.selected_overlays.contains(i), !in_picture, theme, {w, h}, tilt, cx));
      continue;
    }
    card.child(render_overlay_on_stage(*seg, i, v.selected_overlays.contains(i), !in_picture, theme, {w, h}, tilt, cx));
  }

  if (const auto& m = v.canvas_state->canvas_marquee) {
    card.child(gui::div()
                   .id("card-marquee")
                   .absolute()
                   .left(std::min(m->from.x, m->to.x) * w)
                   .top(std::min(m->from.y, m->to.y) * h)
                   .w(std::max(std::abs(m->to.x - m->from.x) * w, 1.0f))
                   .h(std::max(std::abs(m->to.y - m->from.y) * h, 1.0f))
                   .border(1)
                   .border_color(theme.accent)
                   .bg(kMarqueeFill));
  }
}

}  // namespace pivra::editor
