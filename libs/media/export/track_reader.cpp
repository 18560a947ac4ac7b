#include "media/export/track_reader.h"

#include <array>
#include <chrono>
#include <cmath>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

#include "media/video_input.h"

namespace pivra::media {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLoadTimeout = std::chrono::seconds(20);
// Backward requests this close to the frame last returned keep it.
constexpr double kBackwardSlack = 0.04;

int interrupt_after_deadline(void* opaque) {
  const auto* deadline = static_cast<const Clock::time_point*>(opaque);
  return Clock::now() > *deadline ? 1 : 0;
}

}  // namespace

std::string TrackReaderFailure::message() const {
  switch (error) {
    case TrackReaderError::no_video_track: return "no video track (need MOV/MP4)";
    case TrackReaderError::cannot_decode: return "cannot decode video track to BGRA";
    case TrackReaderError::timed_out: return "timed out loading video tracks";
    case TrackReaderError::cannot_open: break;
  }
  return fmt::format("could not open the movie: {}", detail);
}

struct TrackReader::State {
  // The deadline lives here so the interrupt callback can point at it.
  Clock::time_point deadline = Clock::time_point::max();
  ffmpeg::InputPtr format;
  ffmpeg::CodecPtr codec;
  ffmpeg::PacketPtr packet{av_packet_alloc()};
  AVStream* stream = nullptr;
  double time_base = 0;
  double duration = 0;
  double frame_step = 1.0 / 30;

  ffmpeg::FramePtr current;  // shown: pts at or before the last request
  double current_pts = 0;
  ffmpeg::FramePtr pending;  // decoded ahead: pts after the last request
  double pending_pts = 0;
  bool ended = false;
  std::uint64_t restarts = 0;
  double first_pts = -1;  // of the track's first frame, once decoded from the start

  SwsContext* sws = nullptr;
  std::vector<std::uint8_t> bgra;
  BgraFrame out;
  bool converted = false;

  ~State() { sws_freeContext(sws); }

  double pts_of(const AVFrame& frame, double previous) const {
    const std::int64_t ts =
        frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
    return ts != AV_NOPTS_VALUE ? static_cast<double>(ts) * time_base : previous + frame_step;
  }

  // The next decoded frame, or null at the end of the track (or on a broken packet stream).
  ffmpeg::FramePtr decode_next() {
    ffmpeg::FramePtr frame(av_frame_alloc());
    for (;;) {
      const int rc = avcodec_receive_frame(codec.get(), frame.get());
      if (rc == 0) return frame;
      if (rc == AVERROR_EOF) return nullptr;
      if (rc != AVERROR(EAGAIN)) return nullptr;
      const int read = av_read_frame(format.get(), packet.get());
      if (read < 0) {
        avcodec_send_packet(codec.get(), nullptr);  // drain what the decoder holds
        continue;
      }
      if (packet->stream_index == stream->index) avcodec_send_packet(codec.get(), packet.get());
      av_packet_unref(packet.get());
    }
  }

  void restart(double target) {
    ++restarts;
    const auto ts = static_cast<std::int64_t>(std::floor(target / time_base));
    av_seek_frame(format.get(), stream->index, ts, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec.get());
    current.reset();
    pending.reset();
    ended = false;
    converted = false;
  }

  const BgraFrame* convert(const AVFrame& frame) {
    if (converted) return &out;
    sws = sws_getCachedContext(sws, frame.width, frame.height,
                               static_cast<AVPixelFormat>(frame.format), frame.width, frame.height,
                               AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws == nullptr) return nullptr;
    const auto stride = static_cast<std::size_t>(frame.width) * 4;
    bgra.resize(stride * static_cast<std::size_t>(frame.height));
    std::uint8_t* planes[1] = {bgra.data()};
    const int strides[1] = {static_cast<int>(stride)};
    sws_scale(sws, frame.data, frame.linesize, 0, frame.height, planes, strides);
    out = BgraFrame{bgra.data(), static_cast<std::uint32_t>(frame.width),
                    static_cast<std::uint32_t>(frame.height), static_cast<std::uint32_t>(stride),
                    &frame == current.get() ? current_pts : pending_pts};
    converted = true;
    return &out;
  }
};

TrackReader::TrackReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
TrackReader::TrackReader(TrackReader&&) noexcept = default;
TrackReader& TrackReader::operator=(TrackReader&&) noexcept = default;
TrackReader::~TrackReader() = default;

std::expected<TrackReader, TrackReaderFailure> TrackReader::open(const std::string& path) {
  auto state = std::make_unique<State>();
  AVFormatContext* raw = avformat_alloc_context();
  state->deadline = Clock::now() + kLoadTimeout;
  raw->interrupt_callback = AVIOInterruptCB{interrupt_after_deadline, &state->deadline};
  // As many decoding threads as the machine has.
  auto opened = ffmpeg::open_video_input(raw, path, nullptr, 0);
  if (!opened) {
    return std::unexpected(ffmpeg::as_failure<TrackReaderFailure>(
        opened.error(),
        std::array{TrackReaderError::cannot_open, TrackReaderError::timed_out,
                   TrackReaderError::no_video_track, TrackReaderError::cannot_decode}));
  }
  state->deadline = Clock::time_point::max();  // reading later is never cut short
  state->format = std::move(opened->format);
  state->codec = std::move(opened->codec);
  AVStream* stream = opened->stream;
  state->stream = stream;
  state->time_base = av_q2d(stream->time_base);
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    state->duration = static_cast<double>(stream->duration) * state->time_base;
  } else if (state->format->duration != AV_NOPTS_VALUE && state->format->duration > 0) {
    state->duration = static_cast<double>(state->format->duration) / AV_TIME_BASE;
  }
  if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0) {
    state->frame_step = 1.0 / av_q2d(stream->avg_frame_rate);
  }
  return TrackReader(std::move(state));
}

const BgraFrame* TrackReader::frame_at(double seconds) {
  State& s = *state_;
  double target = std::max(seconds, 0.0);
  if (s.duration > 0 && target >= s.duration) target = std::max(s.duration - 1.0 / 60000, 0.0);

  // Nothing comes before the track's first frame, so going back to it never seeks.
  const bool at_first = s.first_pts >= 0 && s.current_pts <= s.first_pts;
  if (s.current && target < s.current_pts - kBackwardSlack && !at_first) {
    s.restart(target);
  } else if (s.current && target < s.current_pts) {
    return s.convert(*s.current);
  }
  for (;;) {
    if (!s.pending) {
      if (s.ended) break;
      s.pending = s.decode_next();
      if (!s.pending) {
        s.ended = true;
        break;
      }
      s.pending_pts = s.pts_of(*s.pending, s.current ? s.current_pts : s.pending_pts);
      if (s.first_pts < 0 && s.restarts == 0) s.first_pts = s.pending_pts;
    }
    if (s.pending_pts > target && s.current) break;
    if (s.pending_pts > target && !s.current) {
      // Asked for a time before the first frame: the first frame it is.
      s.current = std::move(s.pending);
      s.current_pts = s.pending_pts;
      s.converted = false;
      break;
    }
    s.current = std::move(s.pending);
    s.current_pts = s.pending_pts;
    s.converted = false;
  }
  if (!s.current) return nullptr;
  return s.convert(*s.current);
}

double TrackReader::duration() const { return state_->duration; }
std::uint64_t TrackReader::restarts() const { return state_->restarts; }

bool TrackReader::opaque() const {
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(state_->codec->pix_fmt);
  return format != nullptr && (format->flags & AV_PIX_FMT_FLAG_ALPHA) == 0;
}

}  // namespace pivra::media
