#pragma once
// Exact single frames out of a movie that stays open between requests, for
// previews that jump around: each request seeks the demuxer to the key frame
// at or before the time and decodes forward to the first frame shown at or
// after it (the frame an accurate seek of the media converter gives), with
// frame-threaded decoding, non-reference frames before the time skipped, and
// the picture scaled straight into the box where the scaler writes its rows
// exactly, else through a padded frame (media/bgra_scale.h), turned upright
// when the track says it is shown turned; and, for a played preview, the
// frames from such a place on, one after another. Only regular files are
// opened, through the file protocol alone. One thread at a time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pivra::media {

enum class FrameSeekerError : std::uint8_t {
  not_a_file = 1,      // "not a regular file"
  cannot_open = 2,     // the file cannot be read as a movie
  no_video_track = 3,  // "no video track"
  cannot_decode = 4,   // "cannot decode the video track"
};

struct FrameSeekerFailure {
  FrameSeekerError error = FrameSeekerError::cannot_open;
  std::string detail;  // FFmpeg's text for cannot_open
  std::string message() const;
};

// What the decoder did, for checks and measurements.
struct FrameSeekerCounts {
  std::uint64_t seeks = 0;
  std::uint64_t packets_sent = 0;
  std::uint64_t packets_skippable = 0;  // sent while non-reference frames were skipped
  std::uint64_t packets_passed_over = 0;  // read on behind, left undecoded before a key frame due
  std::uint64_t frames_decoded = 0;
};

// Of the two frames a continuous read holds: the one decoded last and the
// one shown before it.
enum class HeldFrame : std::uint8_t { previous, current };

// How a frame is scaled: Lanczos for a still (in slices at once), fast
// bilinear on the decoding thread alone for frames played one after another.
enum class ScaleQuality : std::uint8_t { exact, fast };

// A part of a picture, in its pixels as shown (upright).
struct PicturePart {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PicturePart&) const = default;
};

// What FrameSeeker asks of the decoder in the media module.
class FrameDecoder {
 public:
  virtual ~FrameDecoder() = default;
  virtual bool frame_at(std::uint64_t time_ms, std::uint32_t width, std::uint32_t height,
                        std::span<std::uint8_t> bgra) = 0;
  virtual bool play_from(std::uint64_t time_ms) = 0;
  virtual bool advance(std::optional<std::int64_t> behind_until_us) = 0;
  virtual std::optional<std::int64_t> held_time_us(HeldFrame which) const = 0;
  virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> source_size() const = 0;
  virtual bool scale_held(HeldFrame which, ScaleQuality quality, std::uint32_t width, std::uint32_t height,
                          std::span<std::uint8_t> bgra, const std::optional<PicturePart>& part) = 0;
  virtual const FrameSeekerCounts& counts() const = 0;
};

// A key frame of a movie: its time (seconds, as its frames' own times
// count), and how long it stays shown, up to the frame after it (0 for a
// last frame).
struct KeyFrame {
  double time = 0, shown = 0;
  bool operator==(const KeyFrame&) const = default;
};

// A movie's key frames, in order, from its index alone: where decoding
// starts after a seek, so that a read starting on one decodes nothing before
// it. Empty when the movie or the media module does not open, or it keeps
// no index.
std::vector<KeyFrame> movie_key_frames(const std::filesystem::path& path);

// A packet of a movie as its demuxer reads it: a video packet or another
// track's, its presentation time (seconds), its bytes, and whether it is a
// key frame.
struct MoviePacket {
  bool video = false;
  double time = 0;
  std::uint64_t bytes = 0;
  bool key = false;
  bool operator==(const MoviePacket&) const = default;
};

// Every packet of every track of the movie, in the order the file holds
// them, read but not decoded. Empty when the movie or the media module does
// not open.
std::vector<MoviePacket> movie_packets(const std::filesystem::path& path);

class FrameSeeker {
 public:
  // `threads` decode and scale at once; 0: as many as the machine has. A
  // media module that cannot be loaded fails as cannot_open, with its reason.
  static std::expected<FrameSeeker, FrameSeekerFailure> open(const std::filesystem::path& path,
                                                             unsigned threads = 0);
  FrameSeeker(FrameSeeker&&) noexcept;
  FrameSeeker& operator=(FrameSeeker&&) noexcept;
  ~FrameSeeker();

  // The first frame whose presentation time is at or after `time_ms` from the
  // movie's start, fitted inside width × height with its aspect kept (Lanczos)
  // and centred on opaque black, as BGRA rows top to bottom into `bgra`
  // (width × height × 4 bytes). False, leaving `bgra` unspecified, when no
  // frame comes at or after the time or decoding fails.
  bool frame_at(std::uint64_t time_ms, std::uint32_t width, std::uint32_t height,
                std::span<std::uint8_t> bgra);

  // Reading on, for a played preview. `play_from` seeks as `frame_at` does
  // and holds the first frame at or after the time as the current frame,
  // with the frame decoded just before it, if any, as the previous one.
  // `advance` makes the current frame the previous one and decodes the next
  // in presentation order; false at the end of the movie or on a failure,
  // the two frames left as they were. Times are in microseconds from the
  // movie's start; a frame without a time takes the one before it.
  //
  // A reader behind the frames due (`behind_until_us`, the time due now)
  // hurries: the frames it reads are decoded without the loop filter (a
  // fifth of an H.264 frame's cost), and where a key frame at or before the
  // time due lies ahead of what it has read, the packets before that key
  // frame are passed over undecoded and reading goes on from it. Frames
  // already in the decoder come out first. Without it, full quality again.
  bool play_from(std::uint64_t time_ms);
  bool advance(std::optional<std::int64_t> behind_until_us = std::nullopt);
  std::optional<std::int64_t> held_time_us(HeldFrame which) const;
  // The size the current frame shows at: its coded size, turned upright
  // when the track says it is shown turned (a portrait phone movie).
  std::optional<std::pair<std::uint32_t, std::uint32_t>> source_size() const;
  // A held frame fitted into width × height as `frame_at` fits it; or
  // with a `part`, that part alone cut out first and scaled to fill
  // width × height (the caller keeps its aspect), so that the whole of a
  // large picture is never scaled. False for a part not inside the picture.
  bool scale_held(HeldFrame which, ScaleQuality quality, std::uint32_t width, std::uint32_t height,
                  std::span<std::uint8_t> bgra, const std::optional<PicturePart>& part = std::nullopt);

  const FrameSeekerCounts& counts() const;

 private:
  explicit FrameSeeker(std::unique_ptr<FrameDecoder> decoder);
  std::unique_ptr<FrameDecoder> decoder_;
};

// Where a picture of `source_width` × `source_height` lands when fitted
// inside `box_width` × `box_height` with its aspect kept, centred.
struct FittedRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const FittedRect&) const = default;
};
FittedRect fit_inside(std::uint32_t source_width, std::uint32_t source_height,
                      std::uint32_t box_width, std::uint32_t box_height);

}  // namespace pivra::media
