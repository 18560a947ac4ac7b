// The layers the preview draws: a copy of the document's with everything
// the user is doing but has not committed applied, in this order: a colour
// typed into a hex field (black while the text is no colour yet), the text
// background and number colours, a step label being typed, a property
// slider being dragged, and the text layer edited in place drawn without
// its text and background (the inline editor draws those). The moving
// layers of a drag are added by the compose step (preview_drag_layers).

#include "model/annotation/text_layer.h"
#include "ui/shot_annotate/events/prop_events.h"

namespace pivra::shot_annotate {

namespace {

overlay::OverlayColor colour_or_black(std::string_view text) {
  return overlay::OverlayColor::from(text);
}

}  // namespace

Snapshot ShotAnnotateView::preview_layers() const {
  const bool edits = custom_color_edit || text_bg_color_edit || text_color_edit ||
                     (step_label_edit && step_label_layer) || live_slider_edit || text_edit;
  if (!edits) return doc.snapshot();
  LayerList layers = doc.layers();
  const float W = float(std::max(canvas_size.first, 1u)), H = float(std::max(canvas_size.second, 1u));
  auto at = [&](std::size_t i) -> ShotLayer* { return i < layers.size() ? &layers[i] : nullptr; };
  auto refit = [&](ShotLayer& l) {
    if (l.mode != OverlayMode::text) return;
    fit_text_layer(l.layer, l.layer.view().text, W, H);
  };
  if (const auto i = pending_colour_target(*this, custom_color_edit))
    if (ShotLayer* l = at(*i)) l->layer.color = colour_or_black(custom_color_edit->text);
  if (const auto i = pending_colour_target(*this, text_bg_color_edit))
    if (ShotLayer* l = at(*i)) {
      l->layer.content_mut().text_bg_color = colour_or_black(text_bg_color_edit->text);
      refit(*l);
    }
  if (const auto i = pending_colour_target(*this, text_color_edit))
    if (ShotLayer* l = at(*i)) l->layer.content_mut().text_color = colour_or_black(text_color_edit->text);
  if (step_label_edit && step_label_layer)
    if (ShotLayer* l = at(*step_label_layer); l && l->mode == OverlayMode::step) l->layer.content_mut().text = *step_label_edit;
  if (const auto target = live_slider_target(*this))
    if (ShotLayer* l = at(*target)) {
      apply_slider_value(l->layer, live_slider_edit->kind, live_slider_edit->value);
      // A bigger text or a rounder background grows the box live; opacity does not.
      if (live_slider_edit->kind == PropSliderKind::TextSize || live_slider_edit->kind == PropSliderKind::TextBgRadius)
        refit(*l);
    }
  if (text_edit)
    if (ShotLayer* l = at(text_edit->layer)) {
      l->layer.content_mut().text.clear();
      l->layer.content_mut().text_bg_color.reset();
    }
  return std::make_shared<const LayerList>(std::move(layers));
}

}  // namespace pivra::shot_annotate
