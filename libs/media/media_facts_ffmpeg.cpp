// The media module's side of media_facts.h: the file opened with a deadline
// on every blocking read, its best picture and sound streams looked at, and
// the streams asked about decoded until each gives its first frame.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
}

#include "media/ffmpeg_handles.h"
#include "media/media_facts.h"
#include "media/video_input.h"

namespace pivra::media {
namespace {

using Clock = std::chrono::steady_clock;

// FFmpeg asks this between blocking steps: past the deadline it gives up.
int past_deadline(void* opaque) { return Clock::now() >= *static_cast<const Clock::time_point*>(opaque) ? 1 : 0; }

struct Opened {
  std::unique_ptr<Clock::time_point> deadline;  // where the callback reads it: outlives the format
  ffmpeg::InputPtr format;
};

std::expected<Opened, FactsFailure> open_with_deadline(const std::filesystem::path& path,
                                                      std::chrono::milliseconds limit) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return std::unexpected(FactsFailure{false, "not a file"});
  Opened out;
  out.deadline = std::make_unique<Clock::time_point>(Clock::now() + limit);
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return std::unexpected(FactsFailure{false, ffmpeg::error_text(AVERROR(ENOMEM))});
  raw->interrupt_callback = {&past_deadline, out.deadline.get()};
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const std::string url = "file:" + path.string();
  int rc = avformat_open_input(&raw, url.c_str(), nullptr, &options);  // frees the context on failure
  av_dict_free(&options);
  if (rc == AVERROR_EXIT) return std::unexpected(FactsFailure{true, {}});
  if (rc < 0) return std::unexpected(FactsFailure{false, ffmpeg::error_text(rc)});
  out.format.reset(raw);
  rc = avformat_find_stream_info(raw, nullptr);
  if (rc == AVERROR_EXIT) return std::unexpected(FactsFailure{true, {}});
  return out;
}

DisplayOrientation orientation_of(const AVStream& stream) {
  const std::uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (matrix == nullptr) return {};
  std::array<std::int32_t, 9> values{};
  std::memcpy(values.data(), matrix, sizeof values);
  return display_orientation(values);
}

std::optional<float> rate_of(AVRational r) {
  if (r.num <= 0 || r.den <= 0) return std::nullopt;
  const double v = av_q2d(r);
  if (!std::isfinite(v) || !(v > 0)) return std::nullopt;
  return static_cast<float>(v);
}

StreamFacts facts_of(const AVStream& stream) {
  const AVCodecParameters& par = *stream.codecpar;
  StreamFacts s;
  s.codec = avcodec_get_name(par.codec_id);
  if (par.codec_type == AVMEDIA_TYPE_VIDEO) {
    s.orientation = orientation_of(stream);
    s.width = static_cast<std::uint32_t>(std::max(par.width, 0));
    s.height = static_cast<std::uint32_t>(std::max(par.height, 0));
    if (s.orientation.sideways()) std::swap(s.width, s.height);
    // A still's or a variable-rate take's average can be nothing or a
    // fraction of a frame a second: the base rate then.
    s.fps = rate_of(stream.avg_frame_rate);
    if (!s.fps || *s.fps <= 1.0f) {
      if (const auto base = rate_of(stream.r_frame_rate)) s.fps = base;
    }
  } else {
    s.sample_rate = static_cast<std::uint32_t>(std::max(par.sample_rate, 0));
    s.channels = static_cast<std::uint32_t>(std::max(par.ch_layout.nb_channels, 0));
  }
  return s;
}

// A stream asked to give its first frame.
struct Trial {
  int index = -1;
  ffmpeg::CodecPtr codec;
  bool done = false;  // decoded, or its decoder gave up
  bool decoded = false;
};

void open_trial(Trial& t, const AVStream& stream) {
  t.index = stream.index;
  const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
  t.done = true;
  if (decoder == nullptr) return;
  ffmpeg::CodecPtr codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0) return;
  codec->thread_count = 1;  // one frame: no pipeline of threads to fill
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return;
  t.codec = std::move(codec);
  t.done = false;
}

// Sends the packet (null drains the decoder) and takes a frame if one
// comes. A packet the decoder refuses (a broken one) is passed over: the
// next may decode.
void feed(Trial& t, const AVPacket* packet, AVFrame* frame) {
  if (t.done) return;
  avcodec_send_packet(t.codec.get(), packet);
  // Draining gives the frames held back, then EOF; a stray error on the way
  // is passed over a bounded number of times.
  for (int errors = 0; errors < 64;) {
    const int rc = avcodec_receive_frame(t.codec.get(), frame);
    if (rc == 0) {
      av_frame_unref(frame);
      t.decoded = t.done = true;
      return;
    }
    if (rc == AVERROR_EOF) break;
    if (rc == AVERROR(EAGAIN)) {
      if (packet != nullptr) return;
      break;
    }
    if (packet != nullptr) return;
    ++errors;
  }
  t.done = true;
}

}  // namespace

std::expected<MediaFacts, FactsFailure> read_media_facts(const std::filesystem::path& path, const FactsAsk& ask) {
  auto opened = open_with_deadline(path, ask.limit);
  if (!opened) return std::unexpected(opened.error());
  AVFormatContext* format = opened->format.get();
  MediaFacts out;
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
    out.duration_ms = static_cast<std::uint64_t>(format->duration / 1000);

  std::array<Trial, 2> trials;  // picture, sound
  const std::array<AVMediaType, 2> types{AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO};
  const std::array<bool, 2> asked{ask.decode_picture, ask.decode_sound};
  for (std::size_t k = 0; k < types.size(); ++k) {
    const int index = av_find_best_stream(format, types[k], -1, -1, nullptr, 0);
    if (index < 0) continue;
    (k == 0 ? out.picture : out.sound) = facts_of(*format->streams[index]);
    if (asked[k]) open_trial(trials[k], *format->streams[index]);
  }
  const auto pending = [&] {
    return std::any_of(trials.begin(), trials.end(), [](const Trial& t) { return t.index >= 0 && !t.done; });
  };
  if (pending()) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      const bool tried = std::any_of(trials.begin(), trials.end(), [&](const Trial& t) { return t.index == int(i); });
      if (!tried) format->streams[i]->discard = AVDISCARD_ALL;
    }
    const ffmpeg::PacketPtr packet(av_packet_alloc());
    const ffmpeg::FramePtr frame(av_frame_alloc());
    if (!packet || !frame) return std::unexpected(FactsFailure{false, ffmpeg::error_text(AVERROR(ENOMEM))});
    int rc = 0;
    while (pending() && (rc = av_read_frame(format, packet.get())) >= 0) {
      for (Trial& t : trials) {
        if (t.index == packet->stream_index) feed(t, packet.get(), frame.get());
      }
      av_packet_unref(packet.get());
    }
    if (rc == AVERROR_EXIT) return std::unexpected(FactsFailure{true, {}});
    // The decoders hold back what they have until they are drained.
    for (Trial& t : trials) {
      if (t.index >= 0 && !t.done) feed(t, nullptr, frame.get());
    }
  }
  if (out.picture) out.picture->decodes = trials[0].decoded;
  if (out.sound) out.sound->decodes = trials[1].decoded;
  return out;
}

std::optional<std::uint64_t> read_last_packet_end_ms(const std::filesystem::path& path, bool picture,
                                                     std::optional<std::uint64_t> from_ms,
                                                     std::chrono::milliseconds limit) {
  auto opened = open_with_deadline(path, limit);
  if (!opened) return std::nullopt;
  AVFormatContext* format = opened->format.get();
  const int index = av_find_best_stream(format, picture ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return std::nullopt;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (int(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
  }
  const AVStream& stream = *format->streams[index];
  if (from_ms && *from_ms > 0) {
    const std::int64_t target = static_cast<std::int64_t>(*from_ms) * 1000;
    if (avformat_seek_file(format, -1, std::numeric_limits<std::int64_t>::min(), target, target, 0) < 0) {
      avformat_seek_file(format, -1, std::numeric_limits<std::int64_t>::min(), 0, 0, 0);
    }
  }
  const ffmpeg::PacketPtr packet(av_packet_alloc());
  if (!packet) return std::nullopt;
  std::optional<double> end;
  const double start = format->start_time != AV_NOPTS_VALUE ? double(format->start_time) / AV_TIME_BASE : 0.0;
  while (av_read_frame(format, packet.get()) >= 0) {
    if (packet->stream_index == index) {
      const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (pts != AV_NOPTS_VALUE) {
        const double at = double(pts + std::max<std::int64_t>(packet->duration, 0)) * av_q2d(stream.time_base);
        if (std::isfinite(at)) end = std::max(end.value_or(0), at - start);
      }
    }
    av_packet_unref(packet.get());
  }
  if (!end || !(*end > 0)) return std::nullopt;
  return static_cast<std::uint64_t>(*end * 1000.0);
}

}  // namespace pivra::media
