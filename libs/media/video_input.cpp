#include "media/video_input.h"

namespace pivra::media::ffmpeg {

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

}  // namespace pivra::media::ffmpeg
