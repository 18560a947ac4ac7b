#include "capture/x11/shm_grabber.h"

#include <fmt/format.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "capture/opaque_alpha.h"

namespace pivra::capture::x11 {

CaptureResult<std::unique_ptr<ShmSegment>> ShmSegment::create(std::shared_ptr<Connection> conn,
                                                              std::size_t size) {
  const int shmid = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (shmid < 0)
    return std::unexpected(CaptureError::encoder("failed to create a shared memory segment"));
  void* addr = ::shmat(shmid, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    ::shmctl(shmid, IPC_RMID, nullptr);
    return std::unexpected(CaptureError::encoder("failed to map a shared memory segment"));
  }
  std::unique_ptr<ShmSegment> seg(new ShmSegment());
  seg->conn_ = std::move(conn);
  seg->data_ = static_cast<std::uint8_t*>(addr);
  seg->size_ = size;
  seg->seg_ = xcb_generate_id(seg->conn_->get());
  Reply<xcb_generic_error_t> error(xcb_request_check(
      seg->conn_->get(), xcb_shm_attach_checked(seg->conn_->get(), seg->seg_, shmid, 0)));
  // Marked for removal at once: the kernel frees it when both sides detach, even after a crash.
  ::shmctl(shmid, IPC_RMID, nullptr);
  if (error) {
    seg->seg_ = 0;
    return std::unexpected(CaptureError::encoder("the X server refused the shared memory segment"));
  }
  return seg;
}

ShmSegment::~ShmSegment() {
  if (seg_) {
    xcb_shm_detach(conn_->get(), seg_);
    xcb_flush(conn_->get());
  }
  if (data_) ::shmdt(data_);
}

struct ShmGrabber::Pool {
  std::mutex mutex;
  std::vector<std::shared_ptr<ShmSegment>> free;
  std::size_t out = 0;
  std::size_t max_segments = 6;
};

bool shm_available(Connection& c) {
  Reply<xcb_shm_query_version_reply_t> v(
      xcb_shm_query_version_reply(c.get(), xcb_shm_query_version(c.get()), nullptr));
  return v != nullptr;
}

CaptureResult<std::unique_ptr<ShmGrabber>> ShmGrabber::create(std::shared_ptr<Connection> conn,
                                                              std::size_t max_segments) {
  if (!shm_available(*conn))
    return std::unexpected(CaptureError::encoder("the X server offers no MIT-SHM extension"));
  auto pool = std::make_shared<Pool>();
  pool->max_segments = max_segments;
  return std::unique_ptr<ShmGrabber>(new ShmGrabber(std::move(conn), std::move(pool)));
}

ShmGrabber::~ShmGrabber() = default;

CaptureResult<CapturedFrame> ShmGrabber::grab(xcb_drawable_t drawable, std::int32_t x,
                                              std::int32_t y, std::uint32_t width,
                                              std::uint32_t height, AlphaPass alpha,
                                              const std::function<void()>& beside) {
  const std::size_t bytes = std::size_t(width) * height * 4;
  std::shared_ptr<ShmSegment> seg;
  {
    std::lock_guard lock(pool_->mutex);
    for (auto it = pool_->free.begin(); it != pool_->free.end(); ++it) {
      if ((*it)->size() >= bytes) {
        seg = std::move(*it);
        pool_->free.erase(it);
        break;
      }
    }
    if (!seg && pool_->out + pool_->free.size() >= pool_->max_segments && !pool_->free.empty())
      pool_->free.erase(pool_->free.begin());  // too small for this size: make room
    if (!seg && pool_->out >= pool_->max_segments)
      return std::unexpected(
          CaptureError::target_unavailable("every frame buffer is still in use"));
  }
  if (!seg) {
    auto made = ShmSegment::create(conn_, bytes);
    if (!made) return std::unexpected(made.error());
    seg = std::move(*made);
  }
  auto* c = conn_->get();
  xcb_generic_error_t* raw_error = nullptr;
  const auto asked =
      xcb_shm_get_image(c, drawable, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                        static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u,
                        XCB_IMAGE_FORMAT_Z_PIXMAP, seg->id(), 0);
  if (beside) beside();
  Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, asked, &raw_error));
  Reply<xcb_generic_error_t> error(raw_error);
  if (!reply) {
    std::lock_guard lock(pool_->mutex);
    pool_->free.push_back(std::move(seg));
    return std::unexpected(CaptureError::encoder(fmt::format(
        "failed to read screen pixels (X error {})", error ? int(error->error_code) : 0)));
  }
  // The pad byte of a 24-bit visual is undefined.
  if (reply->depth != 32 && alpha == AlphaPass::opaque) make_opaque({seg->data(), bytes});
  seg->buffer = {std::span<std::uint8_t>(seg->data(), bytes), width, height};
  CapturedFrame frame;
  frame.width = width;
  frame.height = height;
  frame.pixel_buffer = &seg->buffer;
  {
    std::lock_guard lock(pool_->mutex);
    ++pool_->out;
  }
  frame.release = [pool = pool_, seg = std::move(seg)](PixelBuffer*) {
    std::lock_guard lock(pool->mutex);
    --pool->out;
    pool->free.push_back(seg);
  };
  return frame;
}

}  // namespace pivra::capture::x11
