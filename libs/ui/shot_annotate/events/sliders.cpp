// The stroke and opacity sliders of the side panel. While the button is
// down nothing in the document changes: with a layer selected the value is
// pending for that layer (the canvas previews it), with none it is the
// default of the next layer. Releasing over the slider writes the pending
// value as one undo step, and only into the layer it was pending for.

#include <algorithm>
#include <cmath>

#include "ui/shot_annotate/events/prop_events.h"

namespace pivra::shot_annotate {

namespace {

struct Range {
  float min, max, step;
};

Range range_of(PropSliderKind kind) {
  switch (kind) {
    case PropSliderKind::Stroke: return {1, 20, 1};
    case PropSliderKind::Opacity: return {0.05f, 1, 0.01f};
    default: return {0, 1, 0.01f};
  }
}

float& default_of(ShotAnnotateView& v, PropSliderKind kind) {
  if (kind == PropSliderKind::Stroke) return v.stroke_px;
  if (!v.opacity) v.opacity = 1.0f;
  return *v.opacity;
}

float layer_value(const ShotLayer& l, PropSliderKind kind) {
  return kind == PropSliderKind::Stroke ? l.layer.stroke_px : l.layer.opacity;
}

void write_layer_value(ShotLayer& l, PropSliderKind kind, float value) {
  (kind == PropSliderKind::Stroke ? l.layer.stroke_px : l.layer.opacity) = value;
}

// The index the pending value belongs to now: the layer as it was pressed,
// where it stands or (the list changed meanwhile) the one equal copy of it.
std::optional<std::size_t> pending_target(const ShotAnnotateView& v, const ShotAnnotateView::PendingProp& p) {
  const auto& layers = v.doc.layers();
  if (p.layer < layers.size() && layers[p.layer] == p.layer_at_press) return p.layer;
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (layers[i] == p.layer_at_press) {
      if (found) return std::nullopt;  // two equal layers: neither is surely the one
      found = i;
    }
  return found;
}

}  // namespace

float prop_slider_fraction(PropSliderKind kind, float value) {
  const Range r = range_of(kind);
  return std::clamp((value - r.min) / (r.max - r.min), 0.0f, 1.0f);
}

float prop_slider_shown(const ShotAnnotateView& v, PropSliderKind kind) {
  if (v.pending_prop && v.pending_prop->kind == kind) return v.pending_prop->value;
  if (v.selected_layer && *v.selected_layer < v.doc.layers().size()) return layer_value(v.doc.layers()[*v.selected_layer], kind);
  return kind == PropSliderKind::Stroke ? v.stroke_px : v.opacity.value_or(1.0f);
}

void prop_slider_drag(ShotAnnotateView& v, PropSliderKind kind, float fraction, AnnotateContext& cx) {
  const float value = prop_slider_value(kind, fraction);
  if (!v.selected_layer || *v.selected_layer >= v.doc.layers().size()) {
    default_of(v, kind) = value;
    v.remember_tool_prefs(cx);
    cx.notify();
    return;
  }
  if (v.pending_prop && v.pending_prop->kind == kind && v.pending_prop->layer == *v.selected_layer &&
      v.pending_prop->value == value)
    return;
  if (!v.pending_prop || v.pending_prop->kind != kind || v.pending_prop->layer != *v.selected_layer)
    v.pending_prop = ShotAnnotateView::PendingProp{kind, *v.selected_layer, v.doc.layers()[*v.selected_layer], value};
  else
    v.pending_prop->value = value;
  v.compose_dirty = true;
  cx.notify();
}

std::optional<std::pair<std::size_t, ShotLayer>> pending_prop_preview(const ShotAnnotateView& v) {
  if (!v.pending_prop) return std::nullopt;
  const auto target = pending_target(v, *v.pending_prop);
  if (!target) return std::nullopt;
  ShotLayer l = v.doc.layers()[*target];
  write_layer_value(l, v.pending_prop->kind, v.pending_prop->value);
  return std::pair{*target, std::move(l)};
}

void prop_slider_commit(ShotAnnotateView& v, PropSliderKind kind, AnnotateContext& cx) {
  if (!v.pending_prop) return;
  if (v.pending_prop->kind != kind) return;  // another slider's drag stays pending
  const ShotAnnotateView::PendingProp p = *std::exchange(v.pending_prop, std::nullopt);
  const auto target = pending_target(v, p);
  if (target && layer_value(v.doc.layers()[*target], kind) != p.value) {
    v.push_undo();
    v.doc.checkpoint();
    write_layer_value(v.doc.layers_mut()[*target], kind, p.value);
    default_of(v, kind) = p.value;
  }
  v.compose_dirty = true;
  v.remember_tool_prefs(cx);
  cx.notify();
}

}  // namespace pivra::shot_annotate
