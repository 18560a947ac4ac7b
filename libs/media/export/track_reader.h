#pragma once
// Reads the video track of a recorded movie (screen.mov, camera.mov, MP4) and
// answers which frame is on screen at a time: the last frame whose
// presentation time is at or before it. Screen movies only get a frame when
// the screen changed, so the next frame must not show early during an idle
// stretch. Reading goes forward with one decoder; a request more than 40 ms
// before the frame last returned seeks back and decodes again, smaller
// backward steps keep that frame. Past the end the last frame stays.
// A request further ahead with a key frame between seeks too; the frames a
// jump passes over are decoded (the ones after them refer to them) but never
// converted.
// A thread of the reader's own ("pivra-track") decodes and converts a few
// frames ahead, in order, so the caller rarely waits; a seek back drops what
// it had read ahead. The reader itself is used by one thread at a time.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace pivra::media {

enum class TrackReaderError : std::uint8_t {
  no_video_track = 1,  // "no video track (need MOV/MP4)"
  cannot_decode = 2,   // "cannot decode video track to BGRA"
  timed_out = 3,       // "timed out loading video tracks"
  cannot_open = 4,     // the file cannot be read as a movie
};

struct TrackReaderFailure {
  TrackReaderError error = TrackReaderError::cannot_open;
  std::string detail;  // FFmpeg's text for cannot_open
  std::string message() const;
};

// Pixels x0 <= x < x1, y0 <= y < y1; empty when x1 <= x0 or y1 <= y0.
struct PixelBox {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t x1 = 0;
  std::uint32_t y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  bool operator==(const PixelBox&) const = default;
};

// A decoded frame as BGRA rows, top row first; valid until the next call.
struct BgraFrame {
  const std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytes_per_row = 0;
  double pts = 0;  // presentation time in seconds
  // Where it differs from the frame the call before handed out (the whole
  // frame for the first one and after a seek), as decoded.
  PixelBox changed;
};

class TrackReader {
 public:
  static std::expected<TrackReader, TrackReaderFailure> open(const std::string& path);
  TrackReader(TrackReader&&) noexcept;
  TrackReader& operator=(TrackReader&&) noexcept;
  ~TrackReader();

  // Null when nothing could be decoded. Negative times count as 0.
  const BgraFrame* frame_at(double seconds);

  double duration() const;  // seconds; 0 when the movie does not say
  // The movie's pictures carry no alpha, so every converted pixel is opaque.
  bool opaque() const;
  std::uint64_t restarts() const;  // decoder restarts after backward jumps and jumps over a key frame
  std::uint64_t conversions() const;  // frames converted to BGRA so far (those passed over are not)

 private:
  struct State;
  explicit TrackReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace pivra::media
