#pragma once
// Pictures whose pixels come from a pool of buffers: a decoded preview frame
// as the picture the renderer keeps (its pixels taken over without a copy),
// or a composed frame read into a pooled buffer. The buffer goes back to its
// pool once the last copy of the picture is let go, on whichever thread that
// happens.

#include <QImage>
#include <QRect>

#include "ui/editor/view_types.h"
#include "ui/preview/frame_pool.h"
#include "ui/preview/preview.h"

namespace pivra::editor {

// An empty picture for a frame shorter than width × height × 4 bytes.
Image preview_image(preview::PreviewFrame&& frame);

// A width × height picture of 32-bit pixels in `format` over `pixels`
// (at least width × height × 4 bytes, rows packed), which go back to `pool`;
// `device_ratio` of its pixels a point where it is drawn.
Image pooled_image(std::vector<std::uint8_t>&& pixels, std::shared_ptr<preview::FramePool> pool, int width,
                   int height, QImage::Format format, qreal device_ratio = 1);

// The part `crop` of a decoded frame (within it) as an opaque picture
// (32-bit RGB): its rows packed in place at the start of the frame's own
// buffer, which the picture keeps and hands back to the frame's pool. A
// played camera's pictures so take no buffer of their own: each one
// allocated would be freed where a retired picture is let go, on a pool
// thread at the ordinary value, and the allocator's lock that free holds is
// the one the raised threads that allocate next wait for.
Image opaque_crop(preview::PreviewFrame&& frame, QRect crop);

// The centred part of a width × height frame with `ratio` (width over
// height); the whole frame where `ratio` is not a usable one.
QRect centred_crop(int width, int height, float ratio);

}  // namespace pivra::editor
