#pragma once
// The image overlays of the annotation window: the operations the view
// declares (insert, paste, remove, centre, nudge, the opacity drag, the
// flash timer; image_overlays.cpp) and the smaller ones below, shared by
// the panels that offer them.

#include <cstdint>
#include <optional>
#include <string>

#include "ui/shot_annotate/render/theme.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate::overlays {

// Why an image cannot become an overlay (empty, larger than 8192 px a side,
// the window holding 8 already); none when it can.
std::optional<std::string> refusal(std::uint32_t width, std::uint32_t height, std::size_t bytes, std::size_t count);
// The caches built from the overlays dropped; the canvas composes again.
void invalidate(ShotAnnotateView& v, AnnotateContext& cx);
// Shrunk to fit the canvas (never enlarged, at least 0.05) and centred.
void place_fitted(ShotImageOverlay& o, std::pair<std::uint32_t, std::uint32_t> canvas);
// The flash comparison: one step of its timer, and its stop (a running timer ends at its next tick).
void flash_tick(ShotAnnotateView& v, AnnotateContext& cx);
void stop_flash(ShotAnnotateView& v);
// Stacked or flashing; the flash starts its timer.
void set_compare_mode(ShotAnnotateView& v, screenshot::CompareMode mode, AnnotateContext& cx);
// 200..1000 ms, also the GIF export's frame delay; a running flash takes it at once.
void set_flash_interval(ShotAnnotateView& v, std::uint32_t ms, AnnotateContext& cx);
// The release of the opacity slider: the dragged value, one undo step.
void commit_overlay_opacity(ShotAnnotateView& v, AnnotateContext& cx);
void fit_image_overlay(ShotAnnotateView& v, AnnotateContext& cx);
// Asks for a picture file and inserts it, decoded off the UI thread.
void add_image_overlay_from_file(ShotAnnotateView& v, AnnotateContext& cx);
// Replace: the selected overlay takes a picture file's image (decoded off
// the UI thread) and is fitted again; its name, look and lock stay.
void replace_overlay_image_from_file(ShotAnnotateView& v, AnnotateContext& cx);
void replace_overlay_image(ShotAnnotateView& v, bgra::Image image, AnnotateContext& cx);
// Swap with base: the selected overlay and the capture under its centre
// (the topmost; else the selected capture, else the first) exchange their
// pictures, the canvas is composited again and the overlay fitted to it (compare.cpp).
void swap_overlay_with_base(ShotAnnotateView& v, AnnotateContext& cx);
// The button that does that (overlay_panel.cpp).
gui::Element add_overlay_button(const ThemeColors& colors, AnnotateContext& cx);

}  // namespace pivra::shot_annotate::overlays
