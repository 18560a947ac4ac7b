#pragma once
// A decoded preview frame as the picture the renderer keeps: its pixels
// taken over without a copy, and handed back to the stream's pool once the
// last copy of the picture is let go, on whichever thread that happens.

#include "ui/editor/view_types.h"
#include "ui/preview/preview.h"

namespace pivra::editor {

// An empty picture for a frame shorter than width × height × 4 bytes.
Image preview_image(preview::PreviewFrame&& frame);

}  // namespace pivra::editor
