#pragma once
// The export dialog's builder and what it computes (export_dialog.cpp).

#include <cstdint>
#include <utility>

#include "ui/shot_annotate/render/theme.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

// The scrim over the window with the dialog's card.
gui::Element render_export_dialog(const ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx);
// The pixel size the export writes: the shot (turned), grown by the
// background's padding (at most 0.4 a side) or fixed by the output size,
// within 16384 × 32768, then scaled when Scaled is chosen.
std::pair<std::uint32_t, std::uint32_t> export_output_size(const ShotAnnotateView& v);
// The format a segment of the format choice names: GIF only while the
// canvas holds image overlays, PNG for any other index.
std::uint8_t export_format_for_segment(const ShotAnnotateView& v, std::size_t segment);

}  // namespace pivra::shot_annotate
