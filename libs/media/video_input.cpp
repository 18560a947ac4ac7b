#include "media/video_input.h"

#include <algorithm>
#include <system_error>

namespace pivra::media::ffmpeg {

std::expected<InputPtr, std::string> open_local_file(const std::filesystem::path& path) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return std::unexpected(std::string("not a file"));
  const std::string url = "file:" + path.string();
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* raw = nullptr;
  const int rc = avformat_open_input(&raw, url.c_str(), nullptr, &options);  // frees the context on failure
  av_dict_free(&options);
  if (rc < 0) return std::unexpected(error_text(rc));
  return InputPtr(raw);
}

std::expected<VideoInput, VideoInputFailure> open_video_input(AVFormatContext* format,
                                                              const std::string& url,
                                                              AVDictionary** options, int threads) {
  int rc =
      avformat_open_input(&format, url.c_str(), nullptr, options);  // frees the context on failure
  if (rc == AVERROR_EXIT) return std::unexpected(VideoInputFailure{VideoInputError::timed_out, rc});
  if (rc < 0) return std::unexpected(VideoInputFailure{VideoInputError::cannot_open, rc});
  VideoInput input;
  input.format.reset(format);
  // Without full stream details the best track may still be found and decoded.
  rc = avformat_find_stream_info(format, nullptr);
  if (rc == AVERROR_EXIT) return std::unexpected(VideoInputFailure{VideoInputError::timed_out, rc});

  const AVCodec* decoder = nullptr;
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (index == AVERROR_STREAM_NOT_FOUND)
    return std::unexpected(VideoInputFailure{VideoInputError::no_video_track});
  if (index < 0 || decoder == nullptr)
    return std::unexpected(VideoInputFailure{VideoInputError::cannot_decode});
  input.stream = format->streams[index];
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
  }
  input.codec.reset(avcodec_alloc_context3(decoder));
  if (!input.codec ||
      avcodec_parameters_to_context(input.codec.get(), input.stream->codecpar) < 0) {
    return std::unexpected(VideoInputFailure{VideoInputError::cannot_decode});
  }
  input.codec->pkt_timebase = input.stream->time_base;
  input.codec->thread_count = threads;
  input.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (avcodec_open2(input.codec.get(), decoder, nullptr) < 0) {
    return std::unexpected(VideoInputFailure{VideoInputError::cannot_decode});
  }
  return input;
}

std::vector<KeyFrame> indexed_key_frames(AVStream* stream) {
  // The index lists every frame in decoding order, each at its decoding
  // time: the one after a key frame is the next time on.
  std::vector<std::pair<std::int64_t, bool>> frames;
  const int entries = avformat_index_get_entries_count(stream);
  for (int i = 0; i < entries; ++i)
    if (const AVIndexEntry* e = avformat_index_get_entry(stream, i))
      frames.emplace_back(e->timestamp, (e->flags & AVINDEX_KEYFRAME) != 0);
  std::sort(frames.begin(), frames.end());
  const double base = av_q2d(stream->time_base);
  std::vector<KeyFrame> keys;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!frames[i].second) continue;
    const auto next = std::upper_bound(frames.begin() + std::ptrdiff_t(i), frames.end(),
                                       std::pair{frames[i].first, true});
    const double at = double(frames[i].first) * base;
    keys.push_back({at, next == frames.end() ? 0 : double(next->first) * base - at});
  }
  return keys;
}

std::vector<double> indexed_key_frame_times(AVStream* stream) {
  std::vector<double> times;
  for (const KeyFrame& k : indexed_key_frames(stream)) times.push_back(k.time);
  return times;
}

}  // namespace pivra::media::ffmpeg
