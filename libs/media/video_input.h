#pragma once
// Opening a movie's video track for decoding, shared by the layer's readers:
// the demuxer with every other stream skipped and the track's decoder with
// frame and slice threads. For the layer's own sources.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "media/ffmpeg_handles.h"
#include "media/frame_seeker.h"

namespace pivra::media::ffmpeg {

struct InputDeleter {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;

// The file at `path` opened for reading as the layer's readers open one: a
// regular file only, its path handed to the file protocol as it stands, and
// whatever the container refers to may only be another file. The failure's
// text otherwise ("not a file", or FFmpeg's).
std::expected<InputPtr, std::string> open_local_file(const std::filesystem::path& path);

struct VideoInput {
  InputPtr format;
  CodecPtr codec;
  AVStream* stream = nullptr;
};

enum class VideoInputError : std::uint8_t {
  cannot_open = 0,
  timed_out = 1,
  no_video_track = 2,
  cannot_decode = 3,
};
struct VideoInputFailure {
  VideoInputError error = VideoInputError::cannot_open;
  int code = 0;  // FFmpeg's, for cannot_open
};

// A reader's own failure record `{kind, detail}` for an opening failure: its
// kinds listed in the order of VideoInputError, FFmpeg's text as the detail
// of cannot_open.
template <class Failure, class Kind>
Failure as_failure(const VideoInputFailure& failure, const std::array<Kind, 4>& kinds) {
  const bool with_text = failure.error == VideoInputError::cannot_open;
  return Failure{kinds[static_cast<std::size_t>(failure.error)],
                 with_text ? error_text(failure.code) : std::string()};
}

// Opens `url` into `format` (allocated by the caller so it can set the
// interrupt callback first; freed on failure) with the demuxer `options`,
// and the decoder of the best video track with `threads` threads (0: as many
// as the machine has). A time-out of the callback gives timed_out.
std::expected<VideoInput, VideoInputFailure> open_video_input(AVFormatContext* format,
                                                              const std::string& url,
                                                              AVDictionary** options, int threads);

// The key frames of `stream` (seconds, as its frames' own times count, in
// order) from the demuxer's index, which MOV and MP4 read with the header:
// no packet is read. Empty where it keeps none.
std::vector<KeyFrame> indexed_key_frames(AVStream* stream);
// Their times alone.
std::vector<double> indexed_key_frame_times(AVStream* stream);

}  // namespace pivra::media::ffmpeg
