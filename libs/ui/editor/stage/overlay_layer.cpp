// One overlay on the stage's card: a layer over the whole card that clips
// its content, holding the overlay's drawing (where the picture lacks it),
// the live text of text and step overlays, and its pointer targets: the
// pick area of an overlay that is not selected; the move area and the
// eight resize handles (an arrow's two end handles instead) of a selected one.

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "json/record.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/inspector/values.h"
#include "ui/editor/stage/canvas_state.h"
#include "ui/editor/stage/gesture.h"
#include "ui/editor/stage/overlays.h"

namespace pivra::editor {

namespace {

using overlay::OverlayMode;

// The mode's hex text read back as the stage shows colours: a transparent
// colour's text is no colour to that reader and gives its grey.
gui::Rgba hex_color(overlay::OverlayColor c) { return parse_hex_rgba(c.to_hex()); }

struct HandleSpot {
  float fx, fy;  // the point of the box, as fractions of it
  std::uint8_t kind;
  gui::CursorStyle cursor;
};
// In id order: clockwise from the top-left corner.
constexpr std::array<HandleSpot, 8> kHandles{{{0, 0, 1, gui::CursorStyle::ResizeNwSe},
                                              {0.5f, 0, 5, gui::CursorStyle::ResizeUpDown},
                                              {1, 0, 2, gui::CursorStyle::ResizeNeSw},
                                              {1, 0.5f, 7, gui::CursorStyle::ResizeLeftRight},
                                              {1, 1, 4, gui::CursorStyle::ResizeNwSe},
                                              {0.5f, 1, 6, gui::CursorStyle::ResizeUpDown},
                                              {0, 1, 3, gui::CursorStyle::ResizeNeSw},
                                              {0, 0.5f, 8, gui::CursorStyle::ResizeLeftRight}}};

gui::Element box_element(overlay::Rect r) { return gui::div().absolute().left(r.x).top(r.y).w(r.w).h(r.h); }

// A press that starts a layer drag of `handle`; the card surface follows it and ends it.
void drags_layer(gui::Element& e, std::size_t index, std::uint8_t handle, gui::Size card, Cx& cx) {
  e.on_mouse_down(gui::MouseButton::Left,
                  cx.listener<gui::MouseDownEvent>([index, handle, card](EditorView& v, const gui::MouseDownEvent& d,
                                                                         gui::Window&, Cx& c) {
                    if (v.canvas_state->layer_drag) return;  // a handle above took this press
                    v.clear_interaction();
                    v.begin_layer_drag(index, handle, d.position, card);
                    c.notify();
                  }));
  e.on_drag<stage::LayerGesture>(stage::LayerGesture{}, {});
}

// The right press of a pick or move area: the overlay's menu at the pointer.
void opens_menu(gui::Element& e, std::size_t index, Cx& cx) {
  e.on_mouse_down(gui::MouseButton::Right,
                  cx.listener<gui::MouseDownEvent>([index](EditorView& v, const gui::MouseDownEvent& d, gui::Window& w,
                                                           Cx& c) {
                    v.clear_interaction();
                    v.playing = false;
                    if (v.selected_overlays.contains(index)) v.selected_overlay = index;
                    else v.select_overlay(index, false);
                    v.overlay_menu = MenuAt{index, d.position};
                    w.stop_propagation();
                    c.notify();
                  }));
}

}  // namespace

gui::Rgba overlay_frame_color(const overlay::OverlaySegment& seg, const EditorTheme& theme) {
  if (seg.mode == OverlayMode::mask) return gui::rgb(0xF59E0B);
  if (seg.mode == OverlayMode::highlight) return theme.accent;
  return hex_color(seg.active().color);
}

overlay::Rect overlay_stage_box(const overlay::OverlaySegment& seg, float w, float h) {
  const overlay::OverlayLayer& layer = seg.active();
  if (seg.mode != OverlayMode::arrow) return overlay::layer_bounds(layer, w, h);
  const auto [from, to] = layer.arrow_points();
  const float x0 = std::clamp(from[0], 0.0f, 1.0f) * w, y0 = std::clamp(from[1], 0.0f, 1.0f) * h;
  const float x1 = std::clamp(to[0], 0.0f, 1.0f) * w, y1 = std::clamp(to[1], 0.0f, 1.0f) * h;
  return {std::min(x0, x1) - 8, std::min(y0, y1) - 8, std::max(std::abs(x1 - x0) + 16, 24.0f),
          std::max(std::abs(y1 - y0) + 16, 24.0f)};
}

std::optional<OverlayText> overlay_text(const overlay::OverlaySegment& seg, const EditorTheme& theme) {
  if (seg.mode != OverlayMode::text && seg.mode != OverlayMode::step) return std::nullopt;
  const overlay::OverlayLayer& layer = seg.active();
  const overlay::OverlayContent& c = layer.view();
  OverlayText out;
  const auto first = c.text.find_first_not_of(" \t\r\n");
  out.text = first == std::string::npos ? (seg.mode == OverlayMode::text ? manager::t("editor-overlay-text-default") : std::string("1"))
                                        : c.text.substr(first, c.text.find_last_not_of(" \t\r\n") - first + 1);
  out.size = std::clamp(c.text_size.value_or(24.0f), 11.0f, 64.0f);
  if (seg.mode == OverlayMode::text) {
    out.color = overlay_frame_color(seg, theme);
  } else if (c.text_color) {
    out.color = hex_color(*c.text_color);
  } else if (c.step_style == overlay::StepStyle::outline || c.step_style == overlay::StepStyle::square_outline) {
    out.color = hex_color(layer.color);
  } else {
    out.color = parse_hex_rgba("#FFFFFF");
  }
  out.color.a = std::clamp(layer.opacity, 0.0f, 1.0f);
  return out;
}

gui::Element render_overlay_on_stage(const overlay::OverlaySegment& seg, std::size_t index, bool selected,
                                     bool paint_layer, const EditorTheme& theme, gui::Size card_size,
                                     const std::optional<stage::CardTilt>& tilt, Cx& cx) {
  const float w = card_size.width, h = card_size.height;
  // Where a point of the flat card (points) shows on the card.
  const auto shown = [&](float x, float y) {
    if (!tilt) return gui::Point{x, y};
    const gui::Point f = tilt->shown({x / std::max(w, 1.0f), y / std::max(h, 1.0f)});
    return gui::Point{f.x * w, f.y * h};
  };
  gui::Element layer = gui::div().id(fmt::format("ov-item-{}", index)).absolute().inset(0).overflow_hidden();
  if (paint_layer) {
    gui::Element canvas = gui::canvas([copy = seg.active(), mode = seg.mode](gui::Bounds b, gui::CanvasPainter& p) {
      paint_overlay_layer(copy, mode, b, p);
    });
    // The layer paints what its stored form says: the same text, the same pixels.
    if (const auto stored = json::to_string_compact(seg.active())) {
      canvas.paint_key(gui::paint_key_of(std::hash<std::string>{}(*stored), seg.mode));
    }
    layer.child(std::move(canvas).absolute().inset(0));
  }
  const overlay::Rect flat = overlay_stage_box(seg, w, h);
  // What the targets cover: the box as the card shows it (on a tilted card,
  // the bounds of its four shown corners).
  overlay::Rect box = flat;
  if (tilt) {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& [fx, fy] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}}) {
      const gui::Point p = shown(flat.x + fx * flat.w, flat.y + fy * flat.h);
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    box = {x0, y0, x1 - x0, y1 - y0};
  }
  // Where the picture holds the overlay it holds its text as the file does.
  if (auto text = paint_layer ? overlay_text(seg, theme) : std::nullopt) {
    layer.child(box_element(box).flex().items_center().justify_center().child(
        gui::text(text->text).text_size(text->size).font_weight(600).text_color(text->color)));
  }
  const overlay::Rect target{box.x, box.y, std::max(box.w, 8.0f), std::max(box.h, 8.0f)};
  const gui::Size card{w, h};
  const gui::Rgba frame = overlay_frame_color(seg, theme), handle_fill = gui::rgb(0xFFFFFF);

  if (!selected) {
    gui::Element pick = box_element(target).id(fmt::format("ov-pick-{}", index)).cursor(gui::CursorStyle::PointingHand);
    pick.on_mouse_down(gui::MouseButton::Left,
                       cx.listener<gui::MouseDownEvent>([index](EditorView& v, const gui::MouseDownEvent& d,
                                                                gui::Window& win, Cx& c) {
                         if (v.canvas_state->layer_drag) return;
                         v.clear_interaction();
                         v.select_overlay(index, d.modifiers.shift);
                         v.show_overlays = true;
                         v.overlay_panel_annotate = true;
                         v.overlay_editing = true;
                         win.stop_propagation();
                         c.notify();
                       }));
    opens_menu(pick, index, cx);
    layer.child(std::move(pick));
    return layer;
  }

  gui::Element move = box_element(target).id(fmt::format("ov-move-{}", index)).cursor(gui::CursorStyle::Move);
  drags_layer(move, index, kMoveHandle, card, cx);
  opens_menu(move, index, cx);
  layer.child(std::move(move));

  if (seg.mode == OverlayMode::arrow) {
    const auto [from, to] = seg.active().arrow_points();
    const std::array<overlay::Point, 2> ends{from, to};
    for (std::size_t k = 0; k < 2; ++k) {
      const gui::Point at = shown(std::clamp(ends[k][0], 0.0f, 1.0f) * w, std::clamp(ends[k][1], 0.0f, 1.0f) * h);
      gui::Element end = gui::div()
                             .id(fmt::format("ov-ah-{}-{}", index, k))
                             .absolute()
                             .left(at.x - 6)
                             .top(at.y - 6)
                             .size(12)
                             .rounded(6)
                             .bg(handle_fill)
                             .border(2)
                             .border_color(frame)
                             .cursor(gui::CursorStyle::Crosshair);
      drags_layer(end, index, k == 0 ? kArrowStart : kArrowEnd, card, cx);
      layer.child(std::move(end));
    }
    return layer;
  }

  const overlay::OverlayLayer& l = seg.active();
  if (tilt) {
    // The frame follows the shape as the tilted card shows it.
    gui::Path outline = shape_path(l, gui::Bounds{{flat.x, flat.y}, {flat.w, flat.h}});
    for (gui::Point& p : outline.points) {
      const gui::Point on_card = shown(p.x, p.y);
      p = {on_card.x - box.x, on_card.y - box.y};  // in the frame element
    }
    layer.child(gui::canvas([outline = std::move(outline), frame](gui::Bounds b, gui::CanvasPainter& painter) {
                  gui::Path path = outline;
                  for (gui::Point& p : path.points) p = {b.origin.x + p.x, b.origin.y + p.y};
                  painter.stroke_path(path, {2, frame});
                })
                    .id(fmt::format("ov-frame-{}", index))
                    .absolute()
                    .left(box.x)
                    .top(box.y)
                    .w(box.w)
                    .h(box.h));
  } else {
    const float shorter = std::min(box.w, box.h);
    float radius = 0;
    switch (l.shape) {
      case overlay::OverlayShape::circle:
      case overlay::OverlayShape::ellipse: radius = std::max(box.w, box.h) / 2; break;
      case overlay::OverlayShape::polygon: break;
      case overlay::OverlayShape::rounded_rect:
      case overlay::OverlayShape::rectangle:
      case overlay::OverlayShape::square: radius = std::clamp(l.round, 0.0f, 0.5f) * shorter; break;
    }
    layer.child(box_element(box).id(fmt::format("ov-frame-{}", index)).rounded(radius).border(2).border_color(frame));
  }
  for (std::size_t k = 0; k < kHandles.size(); ++k) {
    const HandleSpot& s = kHandles[k];
    const gui::Point at = shown(flat.x + s.fx * flat.w, flat.y + s.fy * flat.h);
    gui::Element handle = gui::div()
                              .id(fmt::format("ov-h-{}-{}", index, k))
                              .absolute()
                              .left(at.x - 5)
                              .top(at.y - 5)
                              .size(10)
                              .rounded(5)
                              .bg(handle_fill)
                              .border(1)
                              .border_color(frame)
                              .cursor(s.cursor);
    drags_layer(handle, index, s.kind, card, cx);
    layer.child(std::move(handle));
  }
  return layer;
}

}  // namespace pivra::editor
