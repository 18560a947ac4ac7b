#pragma once
// Where a movie writer's converted frames go: the back ends behind
// MovieWriter. The writer converts each composed BGRA frame into the
// sink's pixel format on its converting thread and hands it, with its
// presentation time set (frame n at n), to the sink on its encoding thread,
// one after the other; finish() follows the last. A new back end is a new
// file with its row in the writer's table of sinks, not a branch in the
// writer.

#include <expected>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "media/export/movie_writer.h"

namespace pivra::media {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // The pixel format the frames come in.
  virtual AVPixelFormat format() const = 0;
  // Rows packed one after the other (a frame goes out in one write) rather
  // than aligned for an encoder.
  virtual bool packed_rows() const { return false; }
  // On the encoding thread, before its first frame.
  virtual void on_encoding_thread() {}
  virtual std::expected<void, std::string> write(AVFrame& frame) = 0;
  // After the last frame: the rest written and the output closed.
  virtual std::expected<void, std::string> finish() = 0;
};

// One row of the writer's table: the options it serves, and how it opens.
struct SinkBackend {
  bool (*serves)(const MovieWriter::Options& options);
  std::expected<std::unique_ptr<FrameSink>, std::string> (*open)(const MovieWriter::Options& options);
};

// The movie file: H.264, HEVC or ProRes 4444 encoded and muxed into MP4 or
// QuickTime (encoded_movie.cpp).
SinkBackend encoded_movie_backend();
// Raw frames written to a stream, a pipe to the program that encodes them
// (raw_frame_stream.cpp).
SinkBackend raw_frame_stream_backend();

}  // namespace pivra::media
