#pragma once
// Pictures whose pixels come from a pool of buffers: a decoded preview frame
// as the picture the renderer keeps (its pixels taken over without a copy),
// or a composed frame read into a pooled buffer. The buffer goes back to its
// pool once the last copy of the picture is let go, on whichever thread that
// happens.

#include <QImage>

#include "ui/editor/view_types.h"
#include "ui/preview/frame_pool.h"
#include "ui/preview/preview.h"

namespace pivra::editor {

// An empty picture for a frame shorter than width × height × 4 bytes.
Image preview_image(preview::PreviewFrame&& frame);

// A width × height picture of 32-bit pixels in `format` over `pixels`
// (at least width × height × 4 bytes, rows packed), which go back to `pool`.
Image pooled_image(std::vector<std::uint8_t>&& pixels, std::shared_ptr<preview::FramePool> pool, int width,
                   int height, QImage::Format format);

}  // namespace pivra::editor
