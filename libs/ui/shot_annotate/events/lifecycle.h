#pragma once
// How the annotation window ends (lifecycle.cpp).

#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

// Nothing to copy on close: no layers, image overlays, watermark, rounded
// corners (0.5 px or more) or 3D pose; with `count_transform` a turn or
// mirror counts as an edit too (the release asks so, Close does not). A
// background fill alone leaves a shot plain.
bool annotate_is_plain(const ShotAnnotateView& v, bool count_transform);

}  // namespace pivra::shot_annotate
