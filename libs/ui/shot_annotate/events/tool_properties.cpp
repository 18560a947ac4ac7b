// The tool properties' handlers: the fill toggle, a polygon's sides, the
// line style, path, arrow heads, highlighter brush, mosaic style, stroke
// presets and bold. With a layer selected each changes it (one undo step),
// else the style of the next layer; the values shown follow the same rule.

#include <algorithm>

#include "ui/shot_annotate/events/prop_events.h"

namespace pivra::shot_annotate {

namespace {

using overlay::ArrowHead;
using overlay::HighlightStyle;
using overlay::MosaicStyle;
using overlay::OverlayShape;
using overlay::OverlayStrokeStyle;
using overlay::PathKind;

const ShotLayer* selected(const ShotAnnotateView& v) {
  if (!v.selected_layer || *v.selected_layer >= v.doc.layers().size()) return nullptr;
  return &v.doc.layers()[*v.selected_layer];
}

ShotLayer* selected(ShotAnnotateView& v) {
  if (!v.selected_layer || *v.selected_layer >= v.doc.layers().size()) return nullptr;
  return &v.doc.layers_mut()[*v.selected_layer];
}

// The tool default set first, then the selected layer as one undo step;
// a dropdown's choice closes its list.
template <class Layer>
void write_property(ShotAnnotateView& v, AnnotateContext& cx, Layer write_layer, bool closes_dropdown = true) {
  if (selected(v)) {
    v.push_undo();
    v.doc.checkpoint();
    write_layer(*selected(v));
    v.compose_dirty = true;
  }
  cx.notify();
  v.remember_tool_prefs(cx);
  if (closes_dropdown) v.open_popover = std::uint8_t(OpenMenu::None);
}

}  // namespace

bool filled_shown(const ShotAnnotateView& v) {
  if (const ShotLayer* l = selected(v)) return l->mode == OverlayMode::box || l->mode == OverlayMode::circle;
  return v.fill;
}

OverlayShape shape_shown(const ShotAnnotateView& v) {
  if (const ShotLayer* l = selected(v)) return l->layer.shape;
  return OverlayShape(std::min<std::uint8_t>(v.shape, 5));
}

OverlayStrokeStyle stroke_style_shown(const ShotAnnotateView& v) {
  if (const ShotLayer* l = selected(v)) {
    if (l->layer.stroke_style != OverlayStrokeStyle::solid) return l->layer.stroke_style;
    return l->layer.dashed ? OverlayStrokeStyle::dashed : OverlayStrokeStyle::solid;
  }
  return OverlayStrokeStyle(std::min<std::uint8_t>(v.stroke_style, 6));
}

PathKind path_kind_shown(const ShotAnnotateView& v) {
  if (const ShotLayer* l = selected(v)) return l->layer.path_kind;
  return v.path_kind ? PathKind::curved : PathKind::straight;
}

ArrowHead arrow_head_shown(const ShotAnnotateView& v) {
  const ArrowHead head = selected(v) ? selected(v)->layer.arrow_head : ArrowHead(std::min<std::uint8_t>(v.arrow_head, 7));
  return head == ArrowHead::both ? ArrowHead::filled : head;
}

bool both_ends_shown(const ShotAnnotateView& v) {
  if (const ShotLayer* l = selected(v)) return l->layer.arrow_head == ArrowHead::both || l->layer.both_ends;
  return v.both_ends;
}

HighlightStyle highlight_style_shown(const ShotAnnotateView& v) {
  if (const ShotLayer* l = selected(v)) return l->layer.view().highlight_style;
  return HighlightStyle(std::min<std::uint8_t>(v.highlight_style, 4));
}

MosaicStyle mosaic_style_shown(const ShotAnnotateView& v) {
  if (const ShotLayer* l = selected(v)) return l->layer.view().mosaic_style;
  return MosaicStyle(std::min<std::uint8_t>(v.mosaic_style, 7));
}

bool bold_shown(const ShotAnnotateView& v) {
  if (const ShotLayer* l = selected(v)) return l->layer.view().text_bold;
  return v.bold;
}

std::string font_shown(const ShotAnnotateView& v) {
  if (const ShotLayer* l = selected(v)) return l->layer.view().font;
  return v.font;
}

void toggle_fill(ShotAnnotateView& v, AnnotateContext& cx) {
  if (!selected(v)) {
    v.fill = !v.fill;
    v.remember_tool_prefs(cx);
    cx.notify();
    return;
  }
  write_property(v, cx, [](ShotLayer& l) {
    using M = OverlayMode;
    // A filled box or circle becomes its outline; an outline fills as a circle when round, else as a box.
    if (l.mode == M::box || l.mode == M::circle) l.mode = M::outline;
    else l.mode = l.layer.shape == OverlayShape::circle || l.layer.shape == OverlayShape::ellipse ? M::circle : M::box;
  }, false);
}

std::uint8_t polygon_sides_shown(const ShotAnnotateView& v) {
  if (const ShotLayer* l = selected(v)) return l->layer.polygon_sides;
  return v.polygon_sides;
}

void step_polygon_sides(ShotAnnotateView& v, int step, AnnotateContext& cx) {
  const int count = polygon_sides_shown(v);
  const auto next = std::uint8_t(step < 0 ? (count <= 4 ? 3 : std::min(count - 1, 12)) : std::min(std::max(count, 2), 11) + 1);
  v.polygon_sides = next;
  if (const ShotLayer* l = selected(v); l && l->layer.polygon_sides == next) {
    cx.notify();
    return;
  }
  write_property(v, cx, [next](ShotLayer& l) { l.layer.polygon_sides = next; }, false);
}

void set_stroke_style(ShotAnnotateView& v, OverlayStrokeStyle style, AnnotateContext& cx) {
  v.stroke_style = std::uint8_t(style);
  write_property(v, cx, [style](ShotLayer& l) {
    l.layer.stroke_style = style;
    l.layer.dashed = style != OverlayStrokeStyle::solid;
  });
}

void set_path_kind(ShotAnnotateView& v, PathKind kind, AnnotateContext& cx) {
  v.path_kind = std::uint8_t(kind);
  write_property(v, cx, [kind](ShotLayer& l) {
    l.layer.path_kind = kind;
    if (kind == PathKind::curved && l.layer.view().points.empty()) l.layer.reset_curve_controls_directed({});
    if (kind == PathKind::straight && l.layer.content) l.layer.content->points.clear();
  });
}

void set_arrow_head(ShotAnnotateView& v, ArrowHead head, AnnotateContext& cx) {
  // Heads at both ends are the both-ends button's.
  if (head == ArrowHead::both) head = ArrowHead::filled;
  v.arrow_head = std::uint8_t(head);
  write_property(v, cx, [head](ShotLayer& l) { l.layer.arrow_head = head; });
}

void toggle_both_ends(ShotAnnotateView& v, AnnotateContext& cx) {
  const bool on = !both_ends_shown(v);
  v.both_ends = on;
  write_property(v, cx, [on](ShotLayer& l) {
    l.layer.both_ends = on;
    if (l.layer.arrow_head == ArrowHead::both) l.layer.arrow_head = ArrowHead::filled;
  });
}

void set_highlight_style(ShotAnnotateView& v, HighlightStyle style, AnnotateContext& cx) {
  v.highlight_style = std::uint8_t(style);
  write_property(v, cx, [style](ShotLayer& l) { l.layer.content_mut().highlight_style = style; });
}

void set_mosaic_style(ShotAnnotateView& v, MosaicStyle style, AnnotateContext& cx) {
  v.mosaic_style = std::uint8_t(style);
  write_property(v, cx, [style](ShotLayer& l) { l.layer.content_mut().mosaic_style = style; });
}

void set_stroke_width(ShotAnnotateView& v, float width, AnnotateContext& cx) {
  v.stroke_px = width;
  write_property(v, cx, [width](ShotLayer& l) { l.layer.stroke_px = width; }, false);
}

void toggle_bold(ShotAnnotateView& v, AnnotateContext& cx) {
  const ShotLayer* l = selected(v);
  if (!l || l->mode != OverlayMode::text) {
    v.bold = !v.bold;
    cx.notify();
    v.remember_tool_prefs(cx);
    return;
  }
  write_property(v, cx, [](ShotLayer& layer) { layer.layer.content_mut().text_bold = !layer.layer.view().text_bold; }, false);
  v.refit_text_layer(*v.selected_layer, cx);
}

void on_mosaic_erase(ShotAnnotateView& v, bool erase, AnnotateContext& cx) {
  v.mosaic_erase = erase;
  cx.notify();
}

}  // namespace pivra::shot_annotate
