#pragma once
// The rows of the layers panel (layer_rows.cpp): which image layers it
// lists and in what order, what a row says, and the row handlers.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate::layers {

enum class ImageLayerKind : std::uint8_t { Capture = 0, Overlay = 1 };
struct ImageLayerRef {
  ImageLayerKind kind = ImageLayerKind::Capture;
  std::size_t index = 0;
  bool operator==(const ImageLayerRef&) const = default;
};

// The overlays topmost first, then the captures last first (the base at the bottom).
std::vector<ImageLayerRef> image_layer_list(const ShotAnnotateView& v);
// An overlay's own name, or "Overlay n" when it is blank.
std::string overlay_label(const std::string& name, std::size_t index);
// "40%", with " · Δ" for the difference blend.
std::string opacity_text(float opacity, screenshot::BlendMode blend);

// The row's layer selected alone (the annotation selection cleared) with its controls shown.
void select_row(ShotAnnotateView& v, ImageLayerRef ref);
// Selected, and the row's menu opened at the window point.
void open_row_menu(ShotAnnotateView& v, ImageLayerRef ref, gui::Point at);
// An overlay shown or hidden (one undo step); captures are always shown.
void toggle_visible(ShotAnnotateView& v, ImageLayerRef ref, AnnotateContext& cx);
// Locked layers are not picked up on the canvas; no undo step.
void toggle_lock(ShotAnnotateView& v, ImageLayerRef ref, AnnotateContext& cx);

}  // namespace pivra::shot_annotate::layers
