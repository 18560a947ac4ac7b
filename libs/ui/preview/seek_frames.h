#pragma once
// One-frame previews decoded inside the process: scrubbing and stepping ask
// for a frame at a time, and starting the converter for each one costs more
// than the frame. Each movie stays open between requests (a few at a time,
// the one used longest ago closed first, opened again when the file changed
// on disk), and only regular files are opened, through the file protocol.

#include <cstddef>
#include <functional>

#include "base/bounded_channel.h"
#include "ui/preview/preview.h"

namespace pivra::preview {

// Decodes the frame of a one-frame request on a detached thread. The frame
// has the request's size and the time `frame_time_ms` gives; the channel
// closes after it, or without it when the movie has no frame there or cannot
// be decoded (the reason goes to the diagnostic log as "preview video: ...").
// A request whose receiver is gone before its turn is not decoded. `ready`,
// when set, is called once, after the frame is sent or the request ends
// without it.
base::BoundedReceiver<PreviewFrame> seek_frame(const VideoRequest& request, const VideoPlan& plan,
                                               std::function<void()> ready = {});

// How many movies are open for seeking right now.
std::size_t open_seek_sources();

// Lets every kept movie go, each closed (its decoding threads ended and its
// frames freed) once no decode holds it: the editor that seeks in them has
// closed, and a decoder kept for each take would pile up take by take.
void close_seek_sources();

}  // namespace pivra::preview
