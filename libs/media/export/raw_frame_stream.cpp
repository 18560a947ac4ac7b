// Raw frames to a stream: 4:2:0 in BT.709 or BGRA with straight alpha,
// their planes packed and written whole, one frame after the other, to the
// caller's descriptor (which stays the caller's). Nothing is encoded here
// and nothing lands on disk; the reader sees the end when the caller closes.

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/pipe_signal.h"
#include "media/export/movie_sink.h"

namespace pivra::media {
namespace {

class RawFrameStream final : public FrameSink {
 public:
  RawFrameStream(int fd, AVPixelFormat format) : fd_(fd), format_(format) {}

  AVPixelFormat format() const override { return format_; }
  bool packed_rows() const override { return true; }

  // A reader that went away gives EPIPE on a write, not a signal that ends the process.
  void on_encoding_thread() override { base::block_pipe_signal(); }

  // The planes of a frame, packed, written whole. A reader that went away
  // gives EPIPE here (SIGPIPE is blocked on this thread, and the one the
  // write raised is taken, so that it ends nothing).
  std::expected<void, std::string> write(AVFrame& frame) override {
    const int planes = frame.format == AV_PIX_FMT_BGRA ? 1 : 3;
    iovec parts[3];
    for (int i = 0; i < planes; ++i) {
      const int rows = i == 0 ? frame.height : (frame.height + 1) / 2;
      parts[i] = {frame.data[i], static_cast<std::size_t>(frame.linesize[i]) * static_cast<std::size_t>(rows)};
    }
    int first = 0;
    while (first < planes) {
      const ssize_t n = ::writev(fd_, parts + first, planes - first);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        if (error == EPIPE) base::take_pipe_signal();
        return std::unexpected(fmt::format("could not hand the frames on: {}", std::strerror(error)));
      }
      std::size_t left = static_cast<std::size_t>(n);
      while (first < planes && left >= parts[first].iov_len) left -= parts[first++].iov_len;
      if (first < planes) {
        parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + left;
        parts[first].iov_len -= left;
      }
    }
    return {};
  }

  std::expected<void, std::string> finish() override { return {}; }

 private:
  int fd_;
  AVPixelFormat format_;
};

}  // namespace

SinkBackend raw_frame_stream_backend() {
  return {[](const MovieWriter::Options& o) {
            return o.stream_fd >= 0 && (o.codec == PIVRA_EXPORT_CODEC_RAW_I420 || o.codec == PIVRA_EXPORT_CODEC_RAW_BGRA);
          },
          [](const MovieWriter::Options& o) -> std::expected<std::unique_ptr<FrameSink>, std::string> {
            return std::make_unique<RawFrameStream>(
                o.stream_fd, o.codec == PIVRA_EXPORT_CODEC_RAW_BGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P);
          }};
}

}  // namespace pivra::media
