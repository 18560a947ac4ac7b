#pragma once
// The movie file of an export: composed BGRA frames in, one video track out,
// at constant-rate presentation times (frame n at n / fps) whatever source
// times the frames show. H.264 (libx264, High profile) or HEVC (libx265) at an
// average bit rate of at least 400 kbit/s with one key frame a second and no
// B-frames, or ProRes 4444 with alpha (prores_ks); MP4 or QuickTime, movie
// header first, BT.709 colour tags. An existing file at the path is replaced.
// Threads of the writer's own convert ("pivra-convert") and encode
// ("pivra-encode") the frames, one after the other, from a short queue of
// reused buffers, so the caller only waits when they are that far behind. A
// failure there comes back from the next append or commit and from finish: a
// movie that failed never finishes well.
//
// With a stream in place of the file, the frames are written uncompressed
// (4:2:0 in BT.709, or BGRA with straight alpha) one after another to the
// descriptor, a pipe to the program that encodes them: nothing is encoded
// here and nothing lands on disk.
//
// The file and the stream are back ends behind the writer (movie_sink.h:
// encoded_movie.cpp, raw_frame_stream.cpp): the writer queues and converts,
// the back end encodes or writes what it is handed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "media/export/export_engine.h"

namespace pivra::media {

// The least average bit rate an H.264 or HEVC movie is written at.
inline constexpr std::int32_t kMinBitrateKbps = 400;
// x265 on its own keeps three frames in flight on a machine of 8 to 15
// cores, each with its pictures and block data (about 50 MB at 1080p), a
// reference more than one, and 15 frames of look-ahead (7 MB each): a 1080p
// export peaked at 530 MB, 170 MB above H.264's. Two frames in flight, one
// reference and 5 frames of look-ahead peak at 380 MB, for no more CPU and
// within 0.6 dB of its PSNR at the same rate; the worker pool keeps every
// core busy on the rows of the two frames. A pool of four threads beside the
// CPU compositor held 10 MB less in the application's export of a 1080p take
// but took two and a half times as long: it is left to x265. Its blocks are
// at most 32 pixels square (64 by default): each of the pool's threads keeps
// analysis buffers for every depth of a block, and at 32 the encoder held
// 20-28 MB less at 1080p for a file 0.1 % larger, the same PSNR and 6-8 %
// more CPU. Two frames of look-ahead rather than five held 18-28 MB less
// for the same CPU, a file 0.2 % smaller and 0.02 dB less PSNR.
inline constexpr const char* kHevcParams =
    "log-level=error:bframes=0:frame-threads=2:ref=1:rc-lookahead=2:ctu=32";
// x264 at veryfast looks ten frames ahead and keeps one more ahead for each
// of its frame threads, each frame with its pictures and look-ahead data
// (about 7 MB at 1080p): some 200 MB of a 1080p export on four threads. Five frames of look-ahead
// and none for the threads' hand-over held 37 MB less for the same file
// size, 0.05 dB less PSNR and 3 % less CPU; two frames would hold 22 MB less
// again but cost 0.24 dB, the macroblock tree then seeing too little ahead.
inline constexpr const char* kH264Params = "rc-lookahead=5:sync-lookahead=0";

class MovieWriter {
 public:
  struct Options {
    std::string path;
    std::uint32_t width = 0;   // even
    std::uint32_t height = 0;  // even
    std::int32_t fps = 30;
    std::int32_t bitrate_kbps = 0;
    bool mov = false;
    PivraExportCodec codec = PIVRA_EXPORT_CODEC_H264;
    // Encoder threads; 0 leaves the choice to the encoder (x264 takes one and
    // a half per core).
    std::int32_t encoder_threads = 0;
    // A stream to write raw frames to (codec RAW_I420 or RAW_BGRA) in place of
    // `path`; it stays the caller's.
    int stream_fd = -1;
  };
  static std::expected<std::unique_ptr<MovieWriter>, std::string> open(const Options& options);
  ~MovieWriter();  // an unfinished movie is finished, errors dropped

  // Premultiplied BGRA, width x height, rows of width * 4 bytes, top row first.
  std::expected<void, std::string> append(const std::uint8_t* bgra);
  // The same without a copy: the buffer of the next frame (width * height * 4
  // bytes; waits while the queue is full), which commit() then appends. A
  // buffer not committed is handed out again.
  std::expected<std::uint8_t*, std::string> next_frame();
  std::expected<void, std::string> commit();
  // The frame committed next is coded as a key frame (H.264 and HEVC), a
  // whole picture the frames after it refer to, rather than as its change
  // from the frame before.
  void key_frame_next();
  // Waits for every frame to be encoded, then closes the file.
  std::expected<void, std::string> finish();
  // Frames appended so far, less those a failure dropped on their way to the file.
  std::uint64_t frames() const;
  // The BGRA frames the writer holds at most (width * height * 4 bytes each):
  // the one being filled and one waiting or being converted; and how many it
  // made so far.
  static constexpr std::size_t kFrameBuffers = 2;
  std::size_t frame_buffers() const;

 private:
  struct State;
  // Only the class makes one (through make_unique, with a key only it has).
  struct Key {
    explicit Key() = default;
  };
  static std::expected<std::unique_ptr<MovieWriter>, std::string> started(std::unique_ptr<State> state);

 public:
  MovieWriter(Key, std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

}  // namespace pivra::media
