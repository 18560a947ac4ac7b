#include "capture/audio/stream_restart.h"

#include <algorithm>
#include <thread>

namespace pivra::capture::audio {

using namespace std::chrono_literals;

void run_through_restarts(std::unique_ptr<PulseCapture> capture, PulseRequest request, const PulseData& on_data,
                          std::stop_token stop, const std::function<void()>& tick, const StreamRestart& restart) {
  // The track's file was begun in the first stream's format: the server converts to it.
  request.format = capture->format();
  // An attempt that waits keeps the track's tick waiting too.
  request.setup_timeout = std::min<std::chrono::milliseconds>(request.setup_timeout, 1s);
  while (capture) {
    const std::optional<std::string> failed = capture->run(stop, tick);
    capture.reset();
    if (!failed || stop.stop_requested()) return;
    if (restart.lost) restart.lost(*failed);
    while (!stop.stop_requested()) {
      for (const auto next = std::chrono::steady_clock::now() + restart.retry;
           std::chrono::steady_clock::now() < next && !stop.stop_requested();) {
        std::this_thread::sleep_for(50ms);
        if (tick) tick();
      }
      if (stop.stop_requested()) return;
      if (auto again = PulseCapture::open(request, on_data)) {
        capture = std::move(*again);
        if (restart.back) restart.back();
        break;
      }
    }
  }
}

}  // namespace pivra::capture::audio
