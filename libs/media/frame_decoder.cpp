#include "media/frame_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

#include "media/bgra_scale.h"
#include "media/display_orientation.h"
#include "media/video_input.h"

namespace pivra::media {
namespace {

struct ScalerDeleter {
  void operator()(SwsContext* ctx) const { sws_freeContext(ctx); }
};

// A seek that lands past the frame asked for (on a key frame shown after
// the time, or between key frames) goes back one second, then two, then to
// the top of the file.
constexpr std::int64_t kRetreatUs = 1'000'000;
constexpr int kRetreats = 3;

bool full_range(const AVFrame& frame) {
  switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
      return true;
    default:
      return frame.color_range == AVCOL_RANGE_JPEG;
  }
}

struct ScalerKey {
  int width = 0, height = 0, format = 0;
  std::uint32_t out_width = 0, out_height = 0;
  int colorspace = 0;
  bool full_range = false;
  ScaleQuality quality = ScaleQuality::exact;
  bool operator==(const ScalerKey&) const = default;
};

// How the track's pictures stand upright: a phone stores a portrait movie
// landscape, or a front camera's take mirrored, with a display matrix
// saying how it is shown (the converter turns its frames the same way
// before any filter).
DisplayOrientation stream_orientation(const AVStream& stream) {
  const std::uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (matrix == nullptr) return {};
  std::int32_t values[9];
  std::memcpy(values, matrix, sizeof values);
  return display_orientation(values);
}

// `from` (w x h BGRA, packed rows) shown as `o` says (mirrored, then turned
// clockwise) into `to`, whose rows are `stride` bytes apart.
void turn_bgra(std::span<const std::uint8_t> from, std::uint32_t w, std::uint32_t h, DisplayOrientation o,
               std::uint8_t* to, std::size_t stride) {
  const auto* in = reinterpret_cast<const std::uint32_t*>(from.data());
  const std::uint32_t out_w = o.sideways() ? h : w, out_h = o.sideways() ? w : h;
  for (std::uint32_t y = 0; y < out_h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(to + y * stride);
    for (std::uint32_t x = 0; x < out_w; ++x) {
      // The pixel of the mirrored picture this one shows, then of the stored one.
      std::uint32_t sx = x, sy = y;
      switch (o.quarters) {
        case 1: sx = y, sy = h - 1 - x; break;  // clockwise
        case 2: sx = w - 1 - x, sy = h - 1 - y; break;
        case 3: sx = w - 1 - y, sy = x; break;  // counter-clockwise
        default: break;
      }
      if (o.mirrored) sx = w - 1 - sx;
      row[x] = in[std::size_t{sy} * w + sx];
    }
  }
}

// An upright part of a picture stored w x h, which `o` stands upright,
// where it lies in the stored picture.
PicturePart stored_part(const PicturePart& up, std::uint32_t w, std::uint32_t h, DisplayOrientation o) {
  PicturePart in_mirrored = up;
  switch (o.quarters) {
    case 1: in_mirrored = {up.y, h - up.x - up.width, up.height, up.width}; break;
    case 2: in_mirrored = {w - up.x - up.width, h - up.y - up.height, up.width, up.height}; break;
    case 3: in_mirrored = {w - up.y - up.height, up.x, up.height, up.width}; break;
    default: break;
  }
  if (o.mirrored) in_mirrored.x = w - in_mirrored.x - in_mirrored.width;
  return in_mirrored;
}

std::int64_t frame_pts(const AVFrame& frame) {
  return frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
}

// The movie kept open between requests.
struct State {
  ffmpeg::VideoInput input;
  ffmpeg::PacketPtr packet{av_packet_alloc()};
  ffmpeg::FramePtr frame{av_frame_alloc()};     // the frame decoded last: the current one
  ffmpeg::FramePtr previous{av_frame_alloc()};  // the one decoded before it, of a continuous read
  ffmpeg::FramePtr spare{av_frame_alloc()};
  std::int64_t start_pts = 0;  // the movie's start in the stream's time base
  std::int64_t current_us = 0, previous_us = 0;
  bool holds_current = false, holds_previous = false;
  bool flushed = false;  // the end of the file is sent: nothing more goes in
  int threads = 0;
  DisplayOrientation orientation;  // what stands the pictures upright
  std::vector<std::uint8_t> unturned;  // a turned picture as scaled, before it is turned
  std::unique_ptr<SwsContext, ScalerDeleter> scaler;
  ScalerKey scaler_key;
  ffmpeg::FramePtr padded;  // a box the scaler cannot write exactly is scaled here first
  FrameSeekerCounts counts;
  bool first_byte_seeks = true;    // a seek to the first byte reads on from there (seek)
  bool sought_first_byte = false;  // the last seek went there

  // False when the demuxer cannot seek: decoding on from where it stands
  // would give some other frame. At or before the movie's start it goes to
  // the first byte where the demuxer can: one that seeks by decoding time
  // lands past the first key frame, which decodes before the movie's start.
  // A demuxer that reads no packet from there (Matroska takes its first
  // byte for the middle of a cluster) seeks by time from then on.
  bool seek(std::int64_t pts) {
    ++counts.seeks;
    hurry(false);
    avcodec_flush_buffers(input.codec.get());
    flushed = false;
    forget_held();
    AVFormatContext* f = input.format.get();
    sought_first_byte = pts <= start_pts && first_byte_seeks && (f->iformat->flags & AVFMT_NO_BYTE_SEEK) == 0 &&
                        av_seek_frame(f, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
    if (sought_first_byte) return true;
    return av_seek_frame(f, input.stream->index, pts, AVSEEK_FLAG_BACKWARD) >= 0;
  }

  void forget_held() {
    av_frame_unref(frame.get());
    av_frame_unref(previous.get());
    holds_current = holds_previous = false;
  }

  std::int64_t time_us(std::int64_t pts, std::int64_t otherwise) const {
    if (pts == AV_NOPTS_VALUE) return otherwise;
    return av_rescale_q(pts - start_pts, input.stream->time_base, AVRational{1, 1'000'000});
  }

  // The frame just received becomes the current one; the one it follows is
  // kept as the previous one.
  void hold_received() {
    av_frame_unref(previous.get());
    av_frame_move_ref(previous.get(), frame.get());
    previous_us = current_us;
    holds_previous = holds_current;
    holds_current = false;
  }

  void send_end() {
    flushed = true;
    avcodec_send_packet(input.codec.get(), nullptr);
  }

  // The previous frame becomes the current one.
  void step_back() {
    av_frame_unref(frame.get());
    av_frame_move_ref(frame.get(), previous.get());
    current_us = previous_us;
    holds_current = true;
    holds_previous = false;
  }

  // After a seek: decodes to the first frame at or after `target` into
  // `frame`, the frame decoded before it kept in `previous`. For a still
  // (not `continuous`) where the movie ends before the target, its last
  // frame is the one: it shows from its start on (a take's last frame starts
  // before the take's end, a camera track may end before the screen's); a
  // read on from there has nothing to play. Answers the presentation time of
  // the first frame that came out (to tell whether the seek landed too
  // late), or none when no frame did. Reading on after it (`continuous`),
  // every packet is decoded; otherwise the decoder is drained once no later
  // packet can give an earlier frame.
  std::optional<std::int64_t> decode_to(std::int64_t target, bool continuous, bool& found) {
    found = false;
    std::optional<std::int64_t> first_out;
    // The least presentation time at or after the target among the packets
    // sent: once a packet decodes later than it, no later packet can show
    // earlier (nothing shows before it decodes), so the decoder is drained
    // instead of fed.
    std::optional<std::int64_t> bound;
    bool draining = false;
    bool keyed = false;
    for (;;) {
      int rc;
      while ((rc = avcodec_receive_frame(input.codec.get(), frame.get())) == 0) {
        ++counts.frames_decoded;
        const std::int64_t pts = frame_pts(*frame);
        if (!first_out) first_out = pts;
        if (pts != AV_NOPTS_VALUE && pts >= target) {
          found = true;
          current_us = time_us(pts, 0);
          holds_current = true;
          return first_out;
        }
        current_us = time_us(pts, current_us);
        holds_current = true;
        hold_received();
      }
      if (rc != AVERROR(EAGAIN) || draining) {
        if (rc == AVERROR_EOF && holds_previous && !continuous) {
          step_back();
          found = true;
        }
        return first_out;
      }
      if (av_read_frame(input.format.get(), packet.get()) < 0) {
        draining = true;
        send_end();
        continue;
      }
      // Some demuxers land between key frames; decoding starts on one.
      if (packet->stream_index != input.stream->index ||
          (!keyed && (packet->flags & AV_PKT_FLAG_KEY) == 0)) {
        av_packet_unref(packet.get());
        continue;
      }
      keyed = true;
      if (!continuous && bound && packet->dts != AV_NOPTS_VALUE && packet->dts >= *bound) {
        av_packet_unref(packet.get());
        draining = true;
        send_end();
        continue;
      }
      const bool before = packet->pts != AV_NOPTS_VALUE && packet->pts < target;
      if (packet->pts != AV_NOPTS_VALUE && !before)
        bound = std::min(bound.value_or(packet->pts), packet->pts);
      // A frame shown before the target that nothing refers to changes no
      // frame after it: it need not be decoded at all.
      input.codec->skip_frame = before ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      ++counts.packets_sent;
      if (before) ++counts.packets_skippable;
      rc = avcodec_send_packet(input.codec.get(), packet.get());
      av_packet_unref(packet.get());
      if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) return first_out;
    }
  }

  // A scaler for the frame's size, format and colours into the fitted
  // size, made again when one of them changes.
  SwsContext* scaler_for(const AVFrame& source, const FittedRect& fit, ScaleQuality quality) {
    const ScalerKey key{source.width, source.height,     source.format,      fit.width, fit.height,
                        source.colorspace, full_range(source), quality};
    if (scaler && key == scaler_key) return scaler.get();
    scaler.reset(sws_alloc_context());
    SwsContext* c = scaler.get();
    if (c == nullptr) return nullptr;
    av_opt_set_int(c, "srcw", source.width, 0);
    av_opt_set_int(c, "srch", source.height, 0);
    av_opt_set_int(c, "src_format", source.format, 0);
    av_opt_set_int(c, "dstw", fit.width, 0);
    av_opt_set_int(c, "dsth", fit.height, 0);
    av_opt_set_int(c, "dst_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(c, "sws_flags", quality == ScaleQuality::exact ? SWS_LANCZOS : SWS_FAST_BILINEAR, 0);
    // A still is waited for: its slices are scaled at once. Played frames
    // come ahead of their time, and slice threads would cost half as much
    // CPU again as the scale itself.
    av_opt_set_int(c, "threads", quality == ScaleQuality::exact ? threads : 1, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0) {
      scaler.reset();
      return nullptr;
    }
    sws_setColorspaceDetails(c, sws_getCoefficients(key.colorspace), key.full_range ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    scaler_key = key;
    return c;
  }

  // The size a picture shows at: the coded one, turned upright.
  std::pair<std::uint32_t, std::uint32_t> upright_size(const AVFrame& f) const {
    const auto w = static_cast<std::uint32_t>(f.width), h = static_cast<std::uint32_t>(f.height);
    return orientation.sideways() ? std::pair{h, w} : std::pair{w, h};
  }

  // The frame's `part` alone, as a frame of its own over the same buffers:
  // none when the part is not inside the picture.
  ffmpeg::FramePtr cut(const AVFrame& whole, const PicturePart& part) const {
    const auto [shown_w, shown_h] = upright_size(whole);
    if (part.width == 0 || part.height == 0 || part.x > shown_w || part.width > shown_w - part.x ||
        part.y > shown_h || part.height > shown_h - part.y) {
      return nullptr;
    }
    const auto w = static_cast<std::uint32_t>(whole.width), h = static_cast<std::uint32_t>(whole.height);
    const PicturePart stored = stored_part(part, w, h, orientation);
    ffmpeg::FramePtr out(av_frame_alloc());
    if (!out) return nullptr;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(whole.format));
    if (desc == nullptr || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) != 0) return nullptr;
    if ((desc->flags & AV_PIX_FMT_FLAG_BITSTREAM) != 0) {
      // Pixels packed eight to a byte (a 1-bit picture) are not cut apart:
      // made grey at their own size first.
      out->format = AV_PIX_FMT_GRAY8;
      out->width = whole.width;
      out->height = whole.height;
      std::unique_ptr<SwsContext, ScalerDeleter> gray(sws_getContext(whole.width, whole.height,
                                                                     static_cast<AVPixelFormat>(whole.format),
                                                                     whole.width, whole.height, AV_PIX_FMT_GRAY8,
                                                                     SWS_POINT, nullptr, nullptr, nullptr));
      if (!gray || av_frame_get_buffer(out.get(), 0) < 0 || sws_scale_frame(gray.get(), out.get(), &whole) < 0) {
        return nullptr;
      }
    } else if (av_frame_ref(out.get(), &whole) < 0) {
      return nullptr;
    }
    out->crop_left = stored.x;
    out->crop_top = stored.y;
    out->crop_right = w - stored.x - stored.width;
    out->crop_bottom = h - stored.y - stored.height;
    // Unaligned: exactly the part, as the converter's crop takes it.
    if (av_frame_apply_cropping(out.get(), AV_FRAME_CROP_UNALIGNED) < 0) return nullptr;
    return out;
  }

  bool scale_into(const AVFrame& whole, ScaleQuality quality, std::uint32_t width, std::uint32_t height,
                  std::span<std::uint8_t> bgra, const std::optional<PicturePart>& part = std::nullopt) {
    if (width == 0 || height == 0 || bgra.size() != std::size_t{width} * height * 4) return false;
    ffmpeg::FramePtr part_frame;
    if (part) {
      part_frame = cut(whole, *part);
      if (!part_frame) return false;
    }
    const AVFrame& source = part_frame ? *part_frame : whole;
    const auto [shown_w, shown_h] = upright_size(source);
    // A part fills the box; the whole picture keeps its aspect inside it.
    const FittedRect fit = part ? FittedRect{0, 0, width, height} : fit_inside(shown_w, shown_h, width, height);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    if (fit.width != width || fit.height != height) {
      for (std::size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i] = bgra[i + 1] = bgra[i + 2] = 0;
        bgra[i + 3] = 255;
      }
    }
    if (orientation.upright()) return scale_fitted(source, quality, fit, bgra, stride);
    // Scaled as stored, then mirrored and turned into the box.
    const bool sideways = orientation.sideways();
    const FittedRect stored{0, 0, sideways ? fit.height : fit.width, sideways ? fit.width : fit.height};
    unturned.resize(std::size_t{stored.width} * stored.height * 4);
    if (!scale_fitted(source, quality, stored, unturned, std::size_t{stored.width} * 4)) return false;
    turn_bgra(unturned, stored.width, stored.height, orientation,
              bgra.data() + fit.y * stride + std::size_t{fit.x} * 4, stride);
    return true;
  }

  // The source scaled into the `fit` part of `bgra`, rows `stride` bytes apart.
  bool scale_fitted(const AVFrame& source, ScaleQuality quality, const FittedRect& fit,
                    std::span<std::uint8_t> bgra, std::size_t stride) {
    SwsContext* c = scaler_for(source, fit, quality);
    if (c == nullptr) return false;
    const std::size_t first = fit.y * stride + std::size_t{fit.x} * 4;
    return ffmpeg::scale_to_bgra(c, source,
                                 {bgra.data() + first, stride, bgra.size() - first, static_cast<int>(fit.width),
                                  static_cast<int>(fit.height)},
                                 padded);
  }

  // Seeks to the key frame at or before `time_ms` from the movie's start
  // and decodes to the first frame at or after it, going back further when
  // the seek landed past it.
  bool reach(std::uint64_t time_ms, bool continuous) {
    const AVRational base = input.stream->time_base;
    const auto offset_us =
        static_cast<std::int64_t>(std::min<std::uint64_t>(time_ms, INT64_MAX / 2000) * 1000);
    const std::int64_t target = start_pts + av_rescale_q(offset_us, AV_TIME_BASE_Q, base);
    bool found = false;
    std::int64_t seek_to = target;
    for (int retreat = 0;; ++retreat) {
      if (!seek(seek_to)) return false;
      auto first = decode_to(target, continuous, found);
      if (!first && sought_first_byte) {
        first_byte_seeks = false;
        if (!seek(seek_to)) return false;
        first = decode_to(target, continuous, found);
      }
      // The seek landed on a key frame shown after the target, or past the
      // last one: a frame before it may be the one asked for, so start
      // earlier, at last from the top.
      const bool late = !first || (*first != AV_NOPTS_VALUE && *first > target);
      if (!late || seek_to <= start_pts) break;
      seek_to = retreat + 1 < kRetreats ? target - av_rescale_q(kRetreatUs << retreat, AV_TIME_BASE_Q, base)
                                        : start_pts;
      seek_to = std::max(seek_to, start_pts);
    }
    return found;
  }

  // Frames decoded from now on leave out the loop filter (and the
  // decoder's other exactness that costs time), or have it again. The frame
  // threads take the change with the next packet.
  void hurry(bool hurried) {
    AVCodecContext& c = *input.codec;
    c.skip_loop_filter = hurried ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
    c.flags2 = hurried ? c.flags2 | AV_CODEC_FLAG2_FAST : c.flags2 & ~AV_CODEC_FLAG2_FAST;
  }

  // The decoding time of the last key frame at or before `us` from the
  // movie's start, as the demuxer's index lists it; none without an index.
  std::optional<std::int64_t> key_frame_before(std::int64_t us) const {
    const std::int64_t ts = start_pts + av_rescale_q(us, AVRational{1, 1'000'000}, input.stream->time_base);
    const AVIndexEntry* key = avformat_index_get_entry_from_timestamp(input.stream, ts, AVSEEK_FLAG_BACKWARD);
    if (key == nullptr || (key->flags & AVINDEX_KEYFRAME) == 0) return std::nullopt;
    return key->timestamp;
  }

  // Decodes the next frame in presentation order into `frame`, the current
  // one becoming the previous one; false at the end or on a failure. Behind
  // the time due, hurried (FrameSeeker::advance).
  bool advance(std::optional<std::int64_t> behind_until_us) {
    if (!holds_current) return false;
    hurry(behind_until_us.has_value());
    const std::optional<std::int64_t> key = behind_until_us ? key_frame_before(*behind_until_us) : std::nullopt;
    ffmpeg::FramePtr& next = spare;
    for (;;) {
      int rc = avcodec_receive_frame(input.codec.get(), next.get());
      if (rc == 0) {
        ++counts.frames_decoded;
        hold_received();
        av_frame_move_ref(frame.get(), next.get());
        current_us = time_us(frame_pts(*frame), previous_us);
        holds_current = true;
        return true;
      }
      if (rc != AVERROR(EAGAIN) || flushed) return false;
      if (av_read_frame(input.format.get(), packet.get()) < 0) {
        send_end();
        continue;
      }
      if (packet->stream_index != input.stream->index) {
        av_packet_unref(packet.get());
        continue;
      }
      // Nothing before a key frame refers past it: what lies before the one
      // due is not decoded at all.
      if (key && (packet->flags & AV_PKT_FLAG_KEY) == 0 && packet->dts != AV_NOPTS_VALUE && packet->dts < *key) {
        ++counts.packets_passed_over;
        av_packet_unref(packet.get());
        continue;
      }
      input.codec->skip_frame = AVDISCARD_DEFAULT;
      ++counts.packets_sent;
      rc = avcodec_send_packet(input.codec.get(), packet.get());
      av_packet_unref(packet.get());
      if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) return false;
    }
  }
};

class FfmpegFrameDecoder final : public FrameDecoder {
 public:
  bool frame_at(std::uint64_t time_ms, std::uint32_t width, std::uint32_t height,
                std::span<std::uint8_t> bgra) override;
  bool play_from(std::uint64_t time_ms) override;
  bool advance(std::optional<std::int64_t> behind_until_us) override;
  std::optional<std::int64_t> held_time_us(HeldFrame which) const override;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> source_size() const override;
  bool scale_held(HeldFrame which, ScaleQuality quality, std::uint32_t width, std::uint32_t height,
                  std::span<std::uint8_t> bgra, const std::optional<PicturePart>& part) override;
  const FrameSeekerCounts& counts() const override { return state.counts; }

  State state;
};

}  // namespace

namespace {

// The movie at `path` as the decoder opens it: a regular file only, its path
// handed to the file protocol as it stands, and whatever the container
// refers to may only be another file.
std::expected<ffmpeg::VideoInput, FrameSeekerFailure> open_movie_file(const std::filesystem::path& path,
                                                                       unsigned threads) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) {
    return std::unexpected(FrameSeekerFailure{FrameSeekerError::not_a_file, {}});
  }
  const std::string url = "file:" + path.string();
  struct Options {
    AVDictionary* dict = nullptr;
    ~Options() { av_dict_free(&dict); }
  } options;
  av_dict_set(&options.dict, "protocol_whitelist", "file", 0);
  auto opened = ffmpeg::open_video_input(nullptr, url, &options.dict, static_cast<int>(threads));
  if (!opened) {
    // Nothing here times out: a time-out would be a failure to open.
    return std::unexpected(ffmpeg::as_failure<FrameSeekerFailure>(
        opened.error(),
        std::array{FrameSeekerError::cannot_open, FrameSeekerError::cannot_open,
                   FrameSeekerError::no_video_track, FrameSeekerError::cannot_decode}));
  }
  return std::move(*opened);
}

}  // namespace

std::expected<std::unique_ptr<FrameDecoder>, FrameSeekerFailure> open_frame_decoder(
    const std::filesystem::path& path, unsigned threads) {
  auto opened = open_movie_file(path, threads);
  if (!opened) return std::unexpected(opened.error());
  auto decoder = std::make_unique<FfmpegFrameDecoder>();
  State& state = decoder->state;
  state.input = std::move(*opened);
  state.threads = static_cast<int>(threads);
  state.orientation = stream_orientation(*state.input.stream);
  const AVFormatContext& format = *state.input.format;
  if (format.start_time != AV_NOPTS_VALUE) {
    state.start_pts = av_rescale_q(format.start_time, AV_TIME_BASE_Q, state.input.stream->time_base);
  }
  return decoder;
}

bool FfmpegFrameDecoder::frame_at(std::uint64_t time_ms, std::uint32_t width, std::uint32_t height,
                                  std::span<std::uint8_t> bgra) {
  State& s = state;
  if (width == 0 || height == 0 || bgra.size() != std::size_t{width} * height * 4) return false;
  const bool scaled = s.reach(time_ms, false) && s.scale_into(*s.frame, ScaleQuality::exact, width, height, bgra);
  s.forget_held();
  return scaled;
}

bool FfmpegFrameDecoder::play_from(std::uint64_t time_ms) { return state.reach(time_ms, true); }

bool FfmpegFrameDecoder::advance(std::optional<std::int64_t> behind_until_us) { return state.advance(behind_until_us); }

std::optional<std::int64_t> FfmpegFrameDecoder::held_time_us(HeldFrame which) const {
  if (which == HeldFrame::current) return state.holds_current ? std::optional(state.current_us) : std::nullopt;
  return state.holds_previous ? std::optional(state.previous_us) : std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> FfmpegFrameDecoder::source_size() const {
  if (!state.holds_current) return std::nullopt;
  return state.upright_size(*state.frame);
}

bool FfmpegFrameDecoder::scale_held(HeldFrame which, ScaleQuality quality, std::uint32_t width, std::uint32_t height,
                                    std::span<std::uint8_t> bgra, const std::optional<PicturePart>& part) {
  if (!held_time_us(which)) return false;
  return state.scale_into(which == HeldFrame::current ? *state.frame : *state.previous, quality, width, height, bgra,
                          part);
}

std::vector<MoviePacket> read_movie_packets(const std::filesystem::path& path) {
  std::vector<MoviePacket> out;
  const auto opened = ffmpeg::open_local_file(path);
  if (!opened) return out;
  const ffmpeg::InputPtr& format = *opened;
  const ffmpeg::PacketPtr packet(av_packet_alloc());
  if (!packet) return out;
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    const AVStream* stream = format->streams[packet->stream_index];
    const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (pts != AV_NOPTS_VALUE && packet->size > 0) {
      out.push_back({stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO, double(pts) * av_q2d(stream->time_base),
                     static_cast<std::uint64_t>(packet->size), (packet->flags & AV_PKT_FLAG_KEY) != 0});
    }
    av_packet_unref(packet.get());
  }
  return out;
}

std::vector<KeyFrame> indexed_movie_key_frames(const std::filesystem::path& path) {
  auto opened = open_movie_file(path, 1);
  if (!opened) return {};
  return ffmpeg::indexed_key_frames(opened->stream);
}

}  // namespace pivra::media
