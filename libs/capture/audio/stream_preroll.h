#pragma once
// Streams of the sound server opened ahead of a take, as its countdown starts.
//
// A stream opened while something plays misses what the sink had rendered
// ahead before it connected (up to the sink's latency: on a desktop where
// only players with large buffers run, seconds), and its low latency target
// takes effect only once the sink renders again. A stream opened when the
// countdown starts has all that behind it when the take starts: the capture
// that asks for the same stream takes it over, flowing, and the take's first
// second holds the sound that played. Until then its blocks are read and
// thrown away, so nothing from before the take reaches its file.

#include <chrono>
#include <expected>
#include <memory>

#include "capture/audio/pulse_capture.h"

namespace pivra::capture::audio {

// Opens a stream for `request` on a thread of its own and keeps it flowing
// for at most `keep`; one already waiting for the same request is kept
// instead, its time extended. Never blocks.
void preopen_stream(const PulseRequest& request, std::chrono::milliseconds keep);

// The stream for `request`: the one preopened for it while it still waits
// (its set-up awaited), else a new one (PulseCapture::open). Blocks go to
// `on_data` from the capture's `run` on.
std::expected<std::unique_ptr<PulseCapture>, PulseFailure> open_stream(const PulseRequest& request, PulseData on_data);

// Waits until every stream preopened and still waiting has delivered its
// first block (or failed, or its time ran out), for at most `within`;
// whether they all did. A stream delivers nothing until its sink renders
// again, which can take a second or two after it connects.
bool await_preopened_flowing(std::chrono::milliseconds within);

// Closes every stream still waiting (a countdown called off); blocks until they are.
void close_preopened_streams();

// Streams preopened and still waiting (for the tests).
std::size_t preopened_streams();

}  // namespace pivra::capture::audio
