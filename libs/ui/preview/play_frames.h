#pragma once
// Played video previews decoded inside the process: a thread of its own
// ("pivra-play") reads the movie on from the start of the request and
// scales the frames due straight into buffers of the stream's pool, which
// the editor hands back once it lets a picture go. A frame is the movie's
// picture fitted inside the request's box (its `size` of the moment when it
// has one), its aspect kept, without bars. Each stream opens its
// movie afresh (two streams may play one movie at two places), through the
// file protocol alone.
//
// Output frame n stands for the moment `n / fps` seconds of output after the
// start, `n × rate / fps` seconds of the movie; it shows the last frame of
// the movie shown before the middle between that moment and the next (what
// the converter's frame-rate filter gives). A frame showing for several
// moments, over a pause in the take, is sent once, at the first of them; a
// frame shown for no moment (faster than the output) is decoded, not
// scaled. The stream sends at most the plan's `frames` and ends with the
// movie.

#include "base/bounded_channel.h"
#include "ui/preview/preview.h"

namespace pivra::preview {

// Frame threads of the decoder of a played stream. A 1080p60 H.264 take
// plays at its rate with two as with four (four cost a tenth more CPU, and
// each one more holds a frame more in flight); three leave room on a busy
// machine.
inline constexpr unsigned kPlayDecodeThreads = 3;

base::BoundedReceiver<PreviewFrame> play_frames(const VideoRequest& request, const VideoPlan& plan);

}  // namespace pivra::preview
