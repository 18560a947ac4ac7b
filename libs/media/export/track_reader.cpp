#include "media/export/track_reader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

#include "base/bounded_channel.h"
#include "base/channel.h"
#include "base/thread_name.h"
#include "media/bgra_scale.h"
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

namespace {

// A frame as the read-ahead thread hands it over: converted already, or the
// end of the track (`ended`) for the seek it was read after.
struct Decoded {
  std::uint64_t generation = 0;
  bool ended = false;
  bool converted = false;
  double pts = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelBox changed;  // from the frame decoded before it
  std::vector<std::uint8_t> bgra;
};

PixelBox whole(const AVFrame& f) {
  return {0, 0, static_cast<std::uint32_t>(f.width), static_cast<std::uint32_t>(f.height)};
}

PixelBox joined(const PixelBox& a, const PixelBox& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Where two decoded pictures of one size and planar 8-bit format differ, in
// picture pixels (a chroma difference covers the pixels sharing it); the
// whole picture for any other pair. Row by row: an unchanged row is one
// memcmp, and a changed one is searched from both ends.
PixelBox difference(const AVFrame& before, const AVFrame& now) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(now.format));
  if (before.width != now.width || before.height != now.height || before.format != now.format || d == nullptr ||
      (d->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 || (d->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL)) != 0 ||
      d->comp[0].depth != 8) {
    return whole(now);
  }
  PixelBox box;
  for (int plane = 0; plane < 4 && now.data[plane] != nullptr; ++plane) {
    const bool chroma = plane == 1 || plane == 2;
    const int sx = chroma ? d->log2_chroma_w : 0, sy = chroma ? d->log2_chroma_h : 0;
    const int w = AV_CEIL_RSHIFT(now.width, sx), h = AV_CEIL_RSHIFT(now.height, sy);
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* a = before.data[plane] + static_cast<std::ptrdiff_t>(y) * before.linesize[plane];
      const std::uint8_t* b = now.data[plane] + static_cast<std::ptrdiff_t>(y) * now.linesize[plane];
      if (std::memcmp(a, b, static_cast<std::size_t>(w)) == 0) continue;
      int left = 0, right = w;
      while (a[left] == b[left]) ++left;
      while (a[right - 1] == b[right - 1]) --right;
      const PixelBox here{static_cast<std::uint32_t>(left << sx), static_cast<std::uint32_t>(y << sy),
                          static_cast<std::uint32_t>(std::min(right << sx, now.width)),
                          static_cast<std::uint32_t>(std::min((y + 1) << sy, now.height))};
      box = joined(box, here);
    }
  }
  return box;
}

// Frames waiting for the caller; with the one it shows, the one it peeks at
// and the one the thread fills, a 1080p reader holds 33 MB. Two decoding
// threads decode a 1080p screen movie several times as fast as any export
// takes it (the encoder or the compositor is the slower); each thread more
// holds its own frame and tables in the decoder's pools, some 4 MB at 1080p,
// and more waiting would only hold more memory.
constexpr std::size_t kReadAhead = 1;
constexpr int kDecodingThreads = 2;

// What only the read-ahead thread touches once the reader is open.
struct TrackDecoder {
  ffmpeg::InputPtr format;
  ffmpeg::CodecPtr codec;
  ffmpeg::PacketPtr packet{av_packet_alloc()};
  ffmpeg::FramePtr frame{av_frame_alloc()};
  AVStream* stream = nullptr;
  double time_base = 0;
  double frame_step = 1.0 / 30;
  double last_pts = 0;  // of the frame decoded last, kept across seeks
  ffmpeg::FramePtr previous{av_frame_alloc()};  // the frame decoded before, as decoded
  SwsContext* sws = nullptr;
  ffmpeg::FramePtr padded;  // a width the scaler cannot write exactly is scaled here first

  TrackDecoder() = default;
  TrackDecoder(const TrackDecoder&) = delete;
  TrackDecoder& operator=(const TrackDecoder&) = delete;
  ~TrackDecoder() { sws_freeContext(sws); }

  double pts_of(const AVFrame& decoded) const {
    const std::int64_t ts = decoded.best_effort_timestamp != AV_NOPTS_VALUE
                                ? decoded.best_effort_timestamp
                                : decoded.pts;
    return ts != AV_NOPTS_VALUE ? static_cast<double>(ts) * time_base : last_pts + frame_step;
  }

  // The next decoded frame into `frame`; false at the end of the track (or on a broken packet stream).
  bool decode_next() {
    av_frame_unref(frame.get());
    for (;;) {
      const int rc = avcodec_receive_frame(codec.get(), frame.get());
      if (rc == 0) return true;
      if (rc != AVERROR(EAGAIN)) return false;
      const int read = av_read_frame(format.get(), packet.get());
      if (read < 0) {
        avcodec_send_packet(codec.get(), nullptr);  // drain what the decoder holds
        continue;
      }
      if (packet->stream_index == stream->index) avcodec_send_packet(codec.get(), packet.get());
      av_packet_unref(packet.get());
    }
  }

  void seek(double target) {
    const auto ts = static_cast<std::int64_t>(std::floor(target / time_base));
    av_seek_frame(format.get(), stream->index, ts, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec.get());
    av_frame_unref(previous.get());
  }

  // Where `f` differs from the frame handed over before it, which it then
  // becomes.
  PixelBox changed(AVFrame& f) {
    const PixelBox box = previous->data[0] != nullptr ? difference(*previous, f) : whole(f);
    av_frame_unref(previous.get());
    if (av_frame_ref(previous.get(), &f) < 0) av_frame_unref(previous.get());
    return box;
  }

  std::atomic<std::uint64_t> conversions{0};

  bool convert(const AVFrame& f, Decoded& out) {
    ++conversions;
    sws = sws_getCachedContext(sws, f.width, f.height, static_cast<AVPixelFormat>(f.format),
                               f.width, f.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                               nullptr);
    if (sws == nullptr) return false;
    const auto stride = static_cast<std::size_t>(f.width) * 4;
    out.bgra.resize(stride * static_cast<std::size_t>(f.height));
    if (!ffmpeg::scale_to_bgra(sws, f, {out.bgra.data(), stride, out.bgra.size(), f.width, f.height}, padded)) {
      return false;
    }
    out.width = static_cast<std::uint32_t>(f.width);
    out.height = static_cast<std::uint32_t>(f.height);
    return true;
  }
};

// A seek the caller asked for: frames from `generation` on are read after
// it. Without `seek`, a request of the same generation far ahead of what was
// read: the reading goes on from where it is. Either way the frames before
// `target` that another frame at or before it follows are never shown: they
// are decoded (the frames after them refer to them) but neither compared
// nor converted.
struct SeekRequest {
  std::uint64_t generation = 0;
  double target = 0;
  bool seek = true;
};

// Reads ahead until the track ends, then waits for a seek; returns when the
// reader goes away (its channels close).
void read_ahead(TrackDecoder& decoder, base::Receiver<SeekRequest> seeks,
                base::Receiver<std::vector<std::uint8_t>> spare,
                base::BoundedSender<Decoded> frames) {
  base::set_current_thread_name("pivra-track");
  std::uint64_t generation = 0;
  bool ended = false;
  double passing_until = -1;  // the latest request's time while frames at or before it come
  ffmpeg::FramePtr held{av_frame_alloc()};  // the last frame so far at or before it
  double held_pts = 0;
  const auto hand_over = [&](AVFrame& f, double pts) {
    Decoded out;
    out.generation = generation;
    if (auto buffer = spare.try_recv()) out.bgra = std::move(*buffer);
    out.pts = pts;
    out.changed = decoder.changed(f);
    out.converted = decoder.convert(f, out);
    return frames.send(std::move(out));
  };
  for (;;) {
    std::optional<SeekRequest> seek = ended ? seeks.recv() : seeks.try_recv();
    if (ended && !seek) return;  // the reader is gone
    for (; seek; seek = seeks.try_recv()) {  // only the latest seek matters
      if (!seek->seek && (ended || seek->generation != generation)) continue;
      passing_until = seek->target;
      if (!seek->seek) continue;
      generation = seek->generation;
      decoder.seek(seek->target);
      av_frame_unref(held.get());
      ended = false;
    }
    if (ended) continue;  // a request ahead past the end: nothing more to read
    if (decoder.decode_next()) {
      AVFrame& f = *decoder.frame;
      decoder.last_pts = decoder.pts_of(f);
      if (decoder.last_pts <= passing_until) {  // shown only if no other comes before that time
        av_frame_unref(held.get());
        av_frame_move_ref(held.get(), &f);
        held_pts = decoder.last_pts;
        continue;
      }
      passing_until = -1;
      if (held->data[0] != nullptr && !hand_over(*held, held_pts)) return;
      av_frame_unref(held.get());
      if (!hand_over(f, decoder.last_pts)) return;
      continue;
    }
    if (held->data[0] != nullptr && !hand_over(*held, held_pts)) return;
    av_frame_unref(held.get());
    passing_until = -1;
    Decoded out;
    out.generation = generation;
    out.ended = ended = true;
    if (!frames.send(std::move(out))) return;
  }
}

}  // namespace

struct TrackReader::State {
  // The deadline lives here so the interrupt callback can point at it.
  Clock::time_point deadline = Clock::time_point::max();
  TrackDecoder decoder;  // the read-ahead thread's once it runs
  double duration = 0;
  bool opaque = false;  // the stream's pixel format has no alpha

  std::optional<Decoded> current;  // shown: pts at or before the last request
  std::optional<Decoded> pending;  // read ahead: pts after the last request
  bool ended = false;
  std::uint64_t restarts = 0;
  double first_pts = -1;  // of the track's first frame, once decoded from the start
  std::vector<double> key_frames;  // from the index, in order; empty where it has none
  double decoder_frame_step = 1.0 / 30;  // the decoder's, read before its thread starts
  BgraFrame out;

  std::optional<base::Sender<SeekRequest>> seeks;
  std::optional<base::Sender<std::vector<std::uint8_t>>> spare;
  std::optional<base::BoundedReceiver<Decoded>> frames;
  std::thread reader;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Closing the channels ends the thread's waits; it leaves before the decoder goes.
  ~State() {
    frames.reset();
    seeks.reset();
    spare.reset();
    if (reader.joinable()) reader.join();
  }

  void start() {
    auto [seek_sender, seek_receiver] = base::channel<SeekRequest>();
    auto [spare_sender, spare_receiver] = base::channel<std::vector<std::uint8_t>>();
    auto [frame_sender, frame_receiver] = base::bounded_channel<Decoded>(kReadAhead);
    seeks.emplace(std::move(seek_sender));
    spare.emplace(std::move(spare_sender));
    frames.emplace(std::move(frame_receiver));
    reader = std::thread(read_ahead, std::ref(decoder), std::move(seek_receiver),
                         std::move(spare_receiver), std::move(frame_sender));
  }

  void recycle(std::optional<Decoded>& frame) {
    if (frame && frame->bgra.capacity() > 0) spare->send(std::move(frame->bgra));
    frame.reset();
  }

  // The next frame read after the latest seek; none at the end of the track.
  std::optional<Decoded> next() {
    for (;;) {
      std::optional<Decoded> got = frames->recv();
      if (!got) return std::nullopt;  // not reached: the thread outlives the receiver
      if (got->generation != restarts) {  // read ahead before a seek back
        recycle(got);
        continue;
      }
      if (got->ended) return std::nullopt;
      return got;
    }
  }

  void restart(double target) {
    ++restarts;
    seeks->send(SeekRequest{restarts, target});
    recycle(current);
    recycle(pending);
    ended = false;
  }

  // A request ahead of what was read with a key frame between: decoding
  // from that key frame passes over fewer frames than reading on (a cut
  // that leaves out half a take, the size sample's pieces). The margin
  // covers the frames the thread may have decoded past the one pending.
  bool jumps_ahead(double target) const {
    const auto key = std::upper_bound(key_frames.begin(), key_frames.end(), read_to());
    return key != key_frames.end() && *key <= target;
  }
  // A request ahead of what the thread may have read: the frames before it
  // are passed over.
  bool far_ahead(double target) const { return target > read_to(); }
  double read_to() const { return (pending ? pending->pts : current->pts) + 4 * decoder_frame_step; }

  const BgraFrame* shown(const PixelBox& changed) {
    if (!current || !current->converted) return nullptr;
    out = BgraFrame{current->bgra.data(), current->width, current->height, current->width * 4,
                    current->pts, changed};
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
  // Four decoding threads: a 1080p track decodes several times faster than
  // an export needs it, and every frame thread holds frames of its own (as
  // many threads as cores held 90 MB more in the export bench).
  auto opened = ffmpeg::open_video_input(raw, path, nullptr, kDecodingThreads);
  if (!opened) {
    return std::unexpected(ffmpeg::as_failure<TrackReaderFailure>(
        opened.error(),
        std::array{TrackReaderError::cannot_open, TrackReaderError::timed_out,
                   TrackReaderError::no_video_track, TrackReaderError::cannot_decode}));
  }
  state->deadline = Clock::time_point::max();  // reading later is never cut short
  TrackDecoder& decoder = state->decoder;
  decoder.format = std::move(opened->format);
  decoder.codec = std::move(opened->codec);
  AVStream* stream = opened->stream;
  decoder.stream = stream;
  decoder.time_base = av_q2d(stream->time_base);
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    state->duration = static_cast<double>(stream->duration) * decoder.time_base;
  } else if (decoder.format->duration != AV_NOPTS_VALUE && decoder.format->duration > 0) {
    state->duration = static_cast<double>(decoder.format->duration) / AV_TIME_BASE;
  }
  if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0) {
    decoder.frame_step = 1.0 / av_q2d(stream->avg_frame_rate);
  }
  state->decoder_frame_step = decoder.frame_step;
  state->key_frames = ffmpeg::indexed_key_frame_times(stream);
  const AVPixFmtDescriptor* pixels =
      av_pix_fmt_desc_get(static_cast<AVPixelFormat>(stream->codecpar->format));
  state->opaque = pixels != nullptr && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA) == 0;
  state->start();
  return TrackReader(std::move(state));
}

const BgraFrame* TrackReader::frame_at(double seconds) {
  State& s = *state_;
  double target = std::max(seconds, 0.0);
  if (s.duration > 0 && target >= s.duration) target = std::max(s.duration - 1.0 / 60000, 0.0);

  // Nothing comes before the track's first frame, so going back to it never seeks.
  const bool at_first = s.first_pts >= 0 && s.current && s.current->pts <= s.first_pts;
  if (s.current && ((target < s.current->pts - kBackwardSlack && !at_first) || s.jumps_ahead(target))) {
    s.restart(target);
  } else if (s.current && !s.ended && s.far_ahead(target)) {
    s.seeks->send(SeekRequest{s.restarts, target, false});
  } else if (s.current && target < s.current->pts) {
    return s.shown({});
  }
  // The frames passed on the way, each with where it changed from the one
  // before it.
  const bool was_shown = s.current.has_value();
  PixelBox changed;
  for (;;) {
    if (!s.pending) {
      if (s.ended) break;
      s.pending = s.next();
      if (!s.pending) {
        s.ended = true;
        break;
      }
      if (s.first_pts < 0 && s.restarts == 0) s.first_pts = s.pending->pts;
    }
    // Asked for a time before the first frame: the first frame it is.
    const bool before_first = !s.current;
    if (s.pending->pts > target && !before_first) break;
    s.recycle(s.current);
    s.current = std::move(s.pending);
    s.pending.reset();
    changed = joined(changed, s.current->changed);
    if (before_first && s.current->pts > target) break;
  }
  if (s.current && !was_shown) changed = {0, 0, s.current->width, s.current->height};  // nothing shown before
  return s.shown(changed);
}

double TrackReader::duration() const { return state_->duration; }
std::uint64_t TrackReader::restarts() const { return state_->restarts; }
std::uint64_t TrackReader::conversions() const { return state_->decoder.conversions.load(); }

bool TrackReader::opaque() const { return state_->opaque; }

}  // namespace pivra::media
