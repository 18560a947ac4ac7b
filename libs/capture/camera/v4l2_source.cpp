// Cameras through V4L2 with libv4l2: memory-mapped streaming, formats chosen
// from what the driver enumerates.

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <utility>

#include <fmt/format.h>

#include "capture/camera/camera_source.h"

namespace pivra::capture::camera {
namespace {

constexpr int kBuffers = 4;

std::string errno_text() { return std::strerror(errno); }

int xioctl(int fd, unsigned long request, void* arg) {
  int rc;
  do {
    rc = v4l2_ioctl(fd, request, arg);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

std::uint32_t fourcc(PixelFormat format) {
  switch (format) {
    case PixelFormat::mjpeg: return V4L2_PIX_FMT_MJPEG;
    case PixelFormat::yuyv: return V4L2_PIX_FMT_YUYV;
    case PixelFormat::nv12: return V4L2_PIX_FMT_NV12;
    case PixelFormat::rgb24: return V4L2_PIX_FMT_RGB24;
    case PixelFormat::bgr24: return V4L2_PIX_FMT_BGR24;
    case PixelFormat::grey: return V4L2_PIX_FMT_GREY;
  }
  return 0;
}

std::optional<PixelFormat> from_fourcc(std::uint32_t code) {
  for (auto f : {PixelFormat::mjpeg, PixelFormat::yuyv, PixelFormat::nv12, PixelFormat::rgb24, PixelFormat::bgr24,
                 PixelFormat::grey}) {
    if (fourcc(f) == code || (f == PixelFormat::mjpeg && code == V4L2_PIX_FMT_JPEG)) return f;
  }
  return std::nullopt;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) v4l2_close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool is_capture_device(int fd, std::string* name) {
  v4l2_capability cap{};
  if (xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) return false;
  const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return false;
  if (name) *name = reinterpret_cast<const char*>(cap.card);
  return true;
}

std::vector<FrameSize> sizes_of(int fd, std::uint32_t code, FrameSize wanted) {
  std::vector<FrameSize> sizes;
  v4l2_frmsizeenum size{};
  size.pixel_format = code;
  for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
    if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      sizes.push_back({size.discrete.width, size.discrete.height});
    } else {
      const auto& s = size.stepwise;
      sizes.push_back({std::clamp(wanted.width, s.min_width, s.max_width),
                       std::clamp(wanted.height, s.min_height, s.max_height)});
      break;
    }
  }
  return sizes;
}

class V4l2Stream final : public CameraStream {
 public:
  V4l2Stream(int fd, PixelFormat format, FrameSize size, std::uint32_t stride)
      : fd_(fd), format_(format), size_(size), stride_(stride) {}
  ~V4l2Stream() override {
    stop();
    for (auto& b : buffers_) {
      if (b.start != nullptr) v4l2_munmap(b.start, b.length);
    }
  }

  std::expected<void, std::string> map_buffers() {
    v4l2_requestbuffers req{};
    req.count = kBuffers;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_.get(), VIDIOC_REQBUFS, &req) < 0 || req.count == 0) return std::unexpected(errno_text());
    for (std::uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      buf.index = i;
      if (xioctl(fd_.get(), VIDIOC_QUERYBUF, &buf) < 0) return std::unexpected(errno_text());
      void* start = v4l2_mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), buf.m.offset);
      if (start == MAP_FAILED) return std::unexpected(errno_text());
      buffers_.push_back({start, buf.length});
    }
    return {};
  }

  std::expected<void, std::string> start() override {
    for (std::uint32_t i = 0; i < buffers_.size(); ++i) {
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      buf.index = i;
      if (xioctl(fd_.get(), VIDIOC_QBUF, &buf) < 0) return std::unexpected(errno_text());
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_.get(), VIDIOC_STREAMON, &type) < 0) return std::unexpected(errno_text());
    streaming_ = true;
    return {};
  }

  void stop() override {
    requeue();
    if (!streaming_) return;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(fd_.get(), VIDIOC_STREAMOFF, &type);
    streaming_ = false;
  }

  std::expected<RawFrame, NextFrameError> next_frame(std::chrono::milliseconds wait) override {
    requeue();
    pollfd pfd{fd_.get(), POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(wait.count()));
    if (ready == 0) return std::unexpected(NextFrameError{NextFrameError::Kind::timed_out, "no frame"});
    if (ready < 0) return std::unexpected(NextFrameError{NextFrameError::Kind::failed, errno_text()});
    if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      return std::unexpected(NextFrameError{NextFrameError::Kind::disconnected, "the camera was disconnected"});
    }
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_.get(), VIDIOC_DQBUF, &buf) < 0) {
      const auto kind = errno == ENODEV ? NextFrameError::Kind::disconnected : NextFrameError::Kind::failed;
      return std::unexpected(NextFrameError{kind, errno_text()});
    }
    held_ = static_cast<int>(buf.index);
    if (buf.flags & V4L2_BUF_FLAG_ERROR) {
      return std::unexpected(NextFrameError{NextFrameError::Kind::failed, "the camera reported a damaged frame"});
    }
    const auto* start = static_cast<const std::uint8_t*>(buffers_[buf.index].start);
    return RawFrame{format_, size_, stride_, {start, buf.bytesused}};
  }

 private:
  // The buffer handed out last goes back to the driver before the next one is taken.
  void requeue() {
    if (held_ < 0) return;
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = static_cast<std::uint32_t>(held_);
    xioctl(fd_.get(), VIDIOC_QBUF, &buf);
    held_ = -1;
  }

  struct Buffer {
    void* start = nullptr;
    std::size_t length = 0;
  };
  Fd fd_;
  PixelFormat format_;
  FrameSize size_;
  std::uint32_t stride_;
  std::vector<Buffer> buffers_;
  int held_ = -1;
  bool streaming_ = false;
};

class V4l2Provider final : public CameraProvider {
 public:
  std::expected<std::vector<CameraInfo>, std::string> list() override {
    std::vector<CameraInfo> cameras;
    std::error_code error;
    const std::regex video(R"(video(\d+))");
    std::vector<std::uint32_t> numbers;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
      std::smatch m;
      const std::string name = entry.path().filename().string();
      if (std::regex_match(name, m, video)) numbers.push_back(static_cast<std::uint32_t>(std::stoul(m[1])));
    }
    if (error) return std::unexpected(error.message());
    std::sort(numbers.begin(), numbers.end());
    for (std::uint32_t n : numbers) {
      Fd fd(v4l2_open(fmt::format("/dev/video{}", n).c_str(), O_RDWR | O_NONBLOCK));
      std::string name;
      if (fd.get() >= 0 && is_capture_device(fd.get(), &name)) cameras.push_back({n, name});
    }
    return cameras;
  }

  std::expected<std::unique_ptr<CameraStream>, std::string> open(std::uint32_t index,
                                                                 const FormatRequest& request) override {
    const std::string path = fmt::format("/dev/video{}", index);
    const int raw = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (raw < 0) return std::unexpected(fmt::format("{}: {}", path, errno_text()));
    Fd fd(raw);
    if (!is_capture_device(fd.get(), nullptr)) return std::unexpected(fmt::format("{} is not a camera", path));

    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (request.format) {
      const std::uint32_t code = fourcc(*request.format);
      const auto sizes = sizes_of(fd.get(), code, request.size);
      const auto size = closest_size(sizes, request.size);
      if (!size) return std::unexpected(fmt::format("{} offers no such format", path));
      format.fmt.pix.pixelformat = code;
      format.fmt.pix.width = size->width;
      format.fmt.pix.height = size->height;
      format.fmt.pix.field = V4L2_FIELD_ANY;
      if (xioctl(fd.get(), VIDIOC_S_FMT, &format) < 0) return std::unexpected(errno_text());
    } else if (xioctl(fd.get(), VIDIOC_G_FMT, &format) < 0) {
      return std::unexpected(errno_text());
    }
    const auto pixel = from_fourcc(format.fmt.pix.pixelformat);
    if (!pixel || (request.format && *pixel != *request.format)) {
      return std::unexpected(fmt::format("{} delivers a pixel format that cannot be decoded", path));
    }
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe = {1, request.fps ? request.fps : 30};
    xioctl(fd.get(), VIDIOC_S_PARM, &parm);  // a camera with a fixed rate keeps its own

    auto stream = std::make_unique<V4l2Stream>(fd.release(), *pixel,
                                               FrameSize{format.fmt.pix.width, format.fmt.pix.height},
                                               format.fmt.pix.bytesperline);
    if (auto mapped = stream->map_buffers(); !mapped) return std::unexpected(mapped.error());
    return stream;
  }
};

}  // namespace

std::shared_ptr<CameraProvider> v4l2_provider() { return std::make_shared<V4l2Provider>(); }

}  // namespace pivra::capture::camera
