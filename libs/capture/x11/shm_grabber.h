#pragma once
// Reads pixels from the X server through MIT-SHM into a pool of shared
// segments. Each grabbed frame lends one segment to its consumer and gets it
// back through the frame's release, so no frame is copied.

#include <xcb/shm.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/error.h"
#include "capture/x11/x11.h"
#include "capture/types.h"

namespace pivra::capture::x11 {

class ShmSegment {
 public:
  static CaptureResult<std::unique_ptr<ShmSegment>> create(std::shared_ptr<Connection> conn,
                                                           std::size_t size);
  ~ShmSegment();
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  xcb_shm_seg_t id() const { return seg_; }
  PixelBuffer buffer;  // what frames point at

 private:
  ShmSegment() = default;
  std::shared_ptr<Connection> conn_;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  xcb_shm_seg_t seg_ = 0;
};

// What a grab does with the alpha byte of a drawable without alpha.
enum class AlphaPass {
  opaque,      // set to 255: for consumers that read alpha
  as_written,  // left as the server wrote it (undefined): for consumers that ignore alpha
};

class ShmGrabber {
 public:
  // At most `max_segments` frames may be out with consumers at once.
  static CaptureResult<std::unique_ptr<ShmGrabber>> create(std::shared_ptr<Connection> conn,
                                                           std::size_t max_segments = 6);
  ~ShmGrabber();

  // Grabs a rectangle of a drawable as BGRA (with `opaque`, alpha 255 unless
  // the drawable has its own alpha). Fails with Encoder when the server refuses (window gone,
  // region off the drawable) and with TargetUnavailable when every segment is out.
  // `beside`, when given, runs once the grab's request is queued and before
  // its answer is waited for: requests it sends go out with the grab's and
  // are answered in the same round trip, just after the grab.
  CaptureResult<CapturedFrame> grab(xcb_drawable_t drawable, std::int32_t x, std::int32_t y,
                                    std::uint32_t width, std::uint32_t height,
                                    AlphaPass alpha = AlphaPass::opaque,
                                    const std::function<void()>& beside = {});
  Connection& connection() { return *conn_; }

 private:
  struct Pool;
  explicit ShmGrabber(std::shared_ptr<Connection> conn, std::shared_ptr<Pool> pool)
      : conn_(std::move(conn)), pool_(std::move(pool)) {}
  std::shared_ptr<Connection> conn_;
  std::shared_ptr<Pool> pool_;
};

// Whether the server offers MIT-SHM to this client.
bool shm_available(Connection& c);

}  // namespace pivra::capture::x11
