#pragma once
// A take's sound stream followed through a restart of the sound server.
//
// A desktop's sound server goes away now and then (it crashed, an update or
// a change of devices restarted it) and comes back a moment later. The take
// goes on meanwhile: its track keeps to the clock with silence while the
// server is away (the capturer's tick), and the stream is opened again, in
// the format the track was begun in, once the server answers.

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "capture/audio/pulse_capture.h"

namespace pivra::capture::audio {

struct StreamRestart {
  // How long to wait between attempts to open the stream again.
  std::chrono::milliseconds retry{500};
  // Told on the capture's thread: the stream was lost (the server's text),
  // and it flows again. Optional; must not block.
  std::function<void(const std::string&)> lost;
  std::function<void()> back;
};

// Runs `capture` until `stop` is requested; a stream that fails is opened
// again for `request` (its format made the first stream's), `tick` running
// at least every 100 ms all along. Blocks go to `on_data` from each stream.
void run_through_restarts(std::unique_ptr<PulseCapture> capture, PulseRequest request, const PulseData& on_data,
                          std::stop_token stop, const std::function<void()>& tick, const StreamRestart& restart);

}  // namespace pivra::capture::audio
