// The property sliders of the side panel, one mechanism for every kind:
// a press or a held move on a track goes through
// ShotAnnotateView::slider_value_at, which keeps the value live for the
// selected layer (`live_slider_edit`, with the layer as the drag began) or
// makes it the tool's default at once. The release writes the live value as
// one undo step, and only into the layer it was live for.

#include <algorithm>
#include <cmath>

#include "ui/shot_annotate/events/prop_events.h"

namespace pivra::shot_annotate {

namespace {

// The range of each kind, and where an automatic (0) value stands on its track.
struct Range {
  float min, max, automatic;
};
constexpr Range kRanges[] = {
    {1, 20, 1},  {0.05f, 1, 0.05f}, {0, 0.5f, 0}, {12, 64, 12},
    {4, 32, 14}, {2, 24, 10},       {0, 24, 0},   {1.5f, 8, 1.5f},
};

bool spotlight_layer(const ShotLayer& l) { return l.mode == OverlayMode::highlight; }

}  // namespace

float prop_slider_thumb_fraction(PropSliderKind kind, float value) {
  if (kind >= PropSliderKind::None) return 0;
  const Range& r = kRanges[std::size_t(kind)];
  if ((kind == PropSliderKind::BlockSize || kind == PropSliderKind::BlurStrength) && value <= 0) value = r.automatic;
  return std::clamp((value - r.min) / (r.max - r.min), 0.0f, 1.0f);
}

float prop_slider_layer_value(const ShotAnnotateView& v, const ShotLayer& l, PropSliderKind kind) {
  const auto& c = l.layer.view();
  switch (kind) {
    case PropSliderKind::Stroke: return l.layer.stroke_px;
    case PropSliderKind::Opacity: return l.layer.opacity;
    case PropSliderKind::Corner: return l.layer.round;
    case PropSliderKind::TextSize:
      return c.text_size.value_or(l.mode == OverlayMode::step ? 18.0f : l.layer.stroke_px);
    case PropSliderKind::BlockSize: return c.mosaic_cell;
    case PropSliderKind::BlurStrength:
      if (c.blur_radius) return *c.blur_radius;
      return spotlight_layer(l) ? v.spotlight_blur : v.blur_radius.value_or(0);
    case PropSliderKind::TextBgRadius: return std::clamp(c.text_bg_radius_px.value_or(6), 0.0f, 48.0f);
    case PropSliderKind::Magnify: return std::clamp(c.magnify.value_or(2), 1.5f, 8.0f);
    case PropSliderKind::None: break;
  }
  return 0;
}

float prop_slider_default(const ShotAnnotateView& v, PropSliderKind kind) {
  const bool spotlight = v.tool == std::uint8_t(AnnotateTool::Spotlight);
  switch (kind) {
    case PropSliderKind::Stroke: return v.stroke_px;
    case PropSliderKind::Opacity: return spotlight ? v.spotlight_opacity : v.opacity.value_or(1);
    case PropSliderKind::Corner: return v.round;
    case PropSliderKind::TextSize: return v.text_size;
    case PropSliderKind::BlockSize: return v.mosaic_cell;
    case PropSliderKind::BlurStrength: return spotlight ? v.spotlight_blur : v.blur_radius.value_or(0);
    case PropSliderKind::TextBgRadius: return v.text_bg_radius;
    case PropSliderKind::Magnify: return v.magnify;
    case PropSliderKind::None: break;
  }
  return 0;
}

float prop_slider_shown(const ShotAnnotateView& v, PropSliderKind kind) {
  if (v.live_slider_edit && v.live_slider_edit->kind == kind && v.selected_layer &&
      live_slider_target(v) == v.selected_layer)
    return v.live_slider_edit->value;
  if (v.selected_layer && *v.selected_layer < v.doc.layers().size())
    return prop_slider_layer_value(v, v.doc.layers()[*v.selected_layer], kind);
  return prop_slider_default(v, kind);
}

std::optional<std::size_t> find_layer_again(const LayerList& layers, std::size_t index, const ShotLayer& as_was) {
  if (index < layers.size() && layers[index] == as_was) return index;
  // The list changed meanwhile: the one equal copy of the layer, if there is exactly one.
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (layers[i] == as_was) {
      if (found) return std::nullopt;
      found = i;
    }
  return found;
}

std::optional<std::size_t> live_slider_target(const ShotAnnotateView& v) {
  if (!v.live_slider_edit) return std::nullopt;
  return find_layer_again(v.doc.layers(), v.live_slider_edit->layer, v.live_slider_edit->layer_at_press);
}

std::optional<std::size_t> pending_colour_target(const ShotAnnotateView& v,
                                                 const std::optional<ShotAnnotateView::LayerTextEdit>& edit) {
  if (!edit) return std::nullopt;
  return find_layer_again(v.doc.layers(), edit->layer, edit->layer_as_was);
}

void apply_slider_value(OverlayLayer& l, PropSliderKind kind, float value) {
  switch (kind) {
    case PropSliderKind::Stroke: l.stroke_px = value; break;
    case PropSliderKind::Opacity: l.opacity = value; break;
    case PropSliderKind::Corner: l.round = value; break;
    case PropSliderKind::TextSize: l.content_mut().text_size = value; break;
    case PropSliderKind::BlockSize: l.content_mut().mosaic_cell = value; break;
    case PropSliderKind::BlurStrength: l.content_mut().blur_radius = value; break;
    case PropSliderKind::TextBgRadius: l.content_mut().text_bg_radius_px = value; break;
    case PropSliderKind::Magnify: l.content_mut().magnify = value; break;
    case PropSliderKind::None: break;
  }
}

void prop_slider_release(ShotAnnotateView& v, PropSliderKind kind, AnnotateContext& cx) {
  if (v.live_slider_edit && v.live_slider_edit->kind != kind) return;  // another slider's drag stays live
  if (v.live_slider_edit) {
    const auto target = live_slider_target(v);
    const ShotAnnotateView::LiveSlider live = *std::exchange(v.live_slider_edit, std::nullopt);
    if (target) {
      const ShotLayer& l = v.doc.layers()[*target];
      const bool spotlight = spotlight_layer(l);
      if (prop_slider_layer_value(v, l, kind) != live.value) {
        v.push_undo();
        v.doc.checkpoint();
        apply_slider_value(v.doc.layers_mut()[*target].layer, kind, live.value);
        if (kind == PropSliderKind::TextSize || kind == PropSliderKind::TextBgRadius) v.refit_text_layer(*target, cx);
      }
      switch (kind) {
        case PropSliderKind::Stroke: v.stroke_px = live.value; break;
        case PropSliderKind::Opacity: (spotlight ? v.spotlight_opacity : v.opacity.emplace()) = live.value; break;
        case PropSliderKind::Corner: v.round = live.value; break;
        case PropSliderKind::TextSize:
          v.text_size = live.value;
          v.text_size_chosen = true;
          break;
        case PropSliderKind::BlockSize: v.mosaic_cell = live.value; break;
        case PropSliderKind::BlurStrength: (spotlight ? v.spotlight_blur : v.blur_radius.emplace()) = live.value; break;
        case PropSliderKind::TextBgRadius: v.text_bg_radius = live.value; break;
        case PropSliderKind::Magnify: v.magnify = live.value; break;
        case PropSliderKind::None: break;
      }
    }
  }
  v.compose_dirty = true;
  v.remember_tool_prefs(cx);
  cx.notify();
}

}  // namespace pivra::shot_annotate
