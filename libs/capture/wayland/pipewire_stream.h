#pragma once
// One PipeWire video stream of a portal session, read on PipeWire's own
// thread into packed BGRA. Each buffer goes to `on_frame` with the cursor
// position from the stream's metadata when the portal sends it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/unique_fd.h"
#include "capture/error.h"

namespace pivra::capture::pipewire {

struct Frame {
  std::span<const std::uint8_t> bgra;  // width × height × 4, top-down
  std::uint32_t width = 0, height = 0;
  std::optional<std::pair<std::int32_t, std::int32_t>> cursor;  // in stream pixels
};
using FrameCallback = std::function<void(const Frame&)>;
// The stream ended by itself (the sharing was stopped, the portal's node
// went, PipeWire failed): why, in a few words. Called once, on PipeWire's
// thread; never for the stream's own destruction.
using EndCallback = std::function<void(const std::string& why)>;
struct StreamCallbacks {
  FrameCallback on_frame;
  EndCallback on_end;
};

class Stream {
 public:
  // Connects to `node` through the portal's PipeWire socket. Runs in the
  // PipeWire module (pipewire_native.h), loaded with the first stream.
  static CaptureResult<std::unique_ptr<Stream>> open(base::UniqueFd remote, std::uint32_t node,
                                                     StreamCallbacks callbacks);
  struct Impl;
  explicit Stream(std::unique_ptr<Impl> impl);
  virtual ~Stream();  // in the module, as the stream it ends
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pivra::capture::pipewire
