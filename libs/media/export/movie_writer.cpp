#include "media/export/movie_writer.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

#include "media/export/pixels.h"
#include "media/ffmpeg_handles.h"

namespace pivra::media {
namespace {

constexpr std::int32_t kMinBitrateKbps = 400;

struct CodecChoice {
  const char* encoder;
  const char* label;
  AVPixelFormat format;
};

CodecChoice codec_choice(PivraExportCodec codec) {
  switch (codec) {
    case PIVRA_EXPORT_CODEC_HEVC: return {"libx265", "HEVC", AV_PIX_FMT_YUV420P};
    case PIVRA_EXPORT_CODEC_PRORES_4444: return {"prores_ks", "ProRes 4444", AV_PIX_FMT_YUVA444P10LE};
    case PIVRA_EXPORT_CODEC_H264: break;
  }
  return {"libx264", "H.264", AV_PIX_FMT_YUV420P};
}

}  // namespace

struct MovieWriter::State {
  Options options;
  CodecChoice choice{};
  ffmpeg::FormatPtr format;
  ffmpeg::CodecPtr codec;
  AVStream* stream = nullptr;
  ffmpeg::FramePtr frame;
  ffmpeg::PacketPtr packet{av_packet_alloc()};
  SwsContext* sws = nullptr;
  std::vector<std::uint8_t> straight;  // ProRes keeps alpha: straight colours
  std::uint64_t frames = 0;
  bool finished = false;

  ~State() { sws_freeContext(sws); }

  std::expected<void, std::string> encode(AVFrame* input) {
    auto done = ffmpeg::encode_and_write(codec.get(), input, packet.get(), format.get(), stream,
                                         true, 1);
    if (!done) {
      return std::unexpected(
          done.error().in_encoder
              ? fmt::format("{} encoding failed: {}", choice.label, ffmpeg::error_text(done.error().code))
              : fmt::format("failed to append encoded frame: {}", ffmpeg::error_text(done.error().code)));
    }
    return {};
  }
};

MovieWriter::MovieWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

MovieWriter::~MovieWriter() {
  if (state_ && !state_->finished) (void)finish();
}

std::expected<std::unique_ptr<MovieWriter>, std::string> MovieWriter::open(const Options& options) {
  // The encoders print statistics at the info level; keep standard error for failures.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    if (av_log_get_level() > AV_LOG_WARNING) av_log_set_level(AV_LOG_WARNING);
  });
  auto state = std::make_unique<State>();
  state->options = options;
  state->choice = codec_choice(options.codec);
  if (options.codec == PIVRA_EXPORT_CODEC_PRORES_4444 && !options.mov) {
    return std::unexpected(std::string("ProRes 4444 needs a MOV container"));
  }
  const AVCodec* encoder = avcodec_find_encoder_by_name(state->choice.encoder);
  if (encoder == nullptr) {
    return std::unexpected(fmt::format("{} is not available (FFmpeg was built without {})",
                                       state->choice.label, state->choice.encoder));
  }
  std::error_code ignored;
  std::filesystem::remove(options.path, ignored);

  AVFormatContext* raw = nullptr;
  int rc = avformat_alloc_output_context2(&raw, nullptr, options.mov ? "mov" : "mp4",
                                          options.path.c_str());
  if (rc < 0 || raw == nullptr) {
    return std::unexpected(fmt::format("could not create the movie writer: {}", ffmpeg::error_text(rc)));
  }
  state->format.reset(raw);
  state->codec.reset(avcodec_alloc_context3(encoder));
  AVCodecContext* ctx = state->codec.get();
  const int fps = options.fps > 0 ? options.fps : 30;
  ctx->width = static_cast<int>(options.width);
  ctx->height = static_cast<int>(options.height);
  ctx->pix_fmt = state->choice.format;
  ctx->time_base = AVRational{1, fps};
  ctx->framerate = AVRational{fps, 1};
  ctx->gop_size = fps;  // one key frame a second
  ctx->thread_count = 0;  // as many encoder threads as the machine has
  ctx->max_b_frames = 0;
  ctx->color_primaries = AVCOL_PRI_BT709;
  ctx->color_trc = AVCOL_TRC_BT709;
  ctx->colorspace = AVCOL_SPC_BT709;
  ctx->color_range = AVCOL_RANGE_MPEG;
  if (options.codec == PIVRA_EXPORT_CODEC_PRORES_4444) {
    av_opt_set(ctx->priv_data, "profile", "4444", 0);
    av_opt_set_int(ctx->priv_data, "alpha_bits", 16, 0);
  } else {
    ctx->bit_rate = static_cast<std::int64_t>(std::max(options.bitrate_kbps, kMinBitrateKbps)) * 1000;
    av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
    if (options.codec == PIVRA_EXPORT_CODEC_H264) {
      ctx->profile = FF_PROFILE_H264_HIGH;
    } else {
      av_opt_set(ctx->priv_data, "x265-params", "log-level=error:bframes=0", 0);
      ctx->codec_tag = MKTAG('h', 'v', 'c', '1');  // what QuickTime players look for
    }
  }
  if ((raw->oformat->flags & AVFMT_GLOBALHEADER) != 0) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  rc = avcodec_open2(ctx, encoder, nullptr);
  if (rc < 0) {
    return std::unexpected(fmt::format("could not open the {} encoder: {}", state->choice.label,
                                       ffmpeg::error_text(rc)));
  }
  state->stream = avformat_new_stream(raw, nullptr);
  if (state->stream == nullptr) return std::unexpected(std::string("could not add the video track"));
  state->stream->time_base = ctx->time_base;
  avcodec_parameters_from_context(state->stream->codecpar, ctx);
  rc = avio_open(&raw->pb, options.path.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) {
    return std::unexpected(fmt::format("could not create {}: {}", options.path, ffmpeg::error_text(rc)));
  }
  AVDictionary* muxer_options = nullptr;
  av_dict_set(&muxer_options, "movflags", "+faststart", 0);  // movie header first
  rc = avformat_write_header(raw, &muxer_options);
  av_dict_free(&muxer_options);
  if (rc < 0) {
    return std::unexpected(fmt::format("could not start the movie: {}", ffmpeg::error_text(rc)));
  }
  state->frame.reset(av_frame_alloc());
  state->frame->format = ctx->pix_fmt;
  state->frame->width = ctx->width;
  state->frame->height = ctx->height;
  if (av_frame_get_buffer(state->frame.get(), 0) < 0) {
    return std::unexpected(std::string("out of memory for the output frame"));
  }
  state->sws = sws_getContext(ctx->width, ctx->height, AV_PIX_FMT_BGRA, ctx->width, ctx->height,
                              ctx->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (state->sws == nullptr) return std::unexpected(std::string("could not convert frames for the encoder"));
  // BT.709, studio range, as the tags say.
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(state->sws, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
  return std::unique_ptr<MovieWriter>(new MovieWriter(std::move(state)));
}

std::expected<void, std::string> MovieWriter::append(const std::uint8_t* bgra) {
  State& s = *state_;
  if (s.finished) return std::unexpected(std::string("export engine is shut down"));
  if (av_frame_make_writable(s.frame.get()) < 0) {
    return std::unexpected(std::string("could not allocate output frame"));
  }
  const std::size_t pixels = std::size_t{s.options.width} * s.options.height;
  const std::uint8_t* source = bgra;
  if (s.options.codec == PIVRA_EXPORT_CODEC_PRORES_4444) {
    s.straight.assign(bgra, bgra + pixels * 4);
    unpremultiply(s.straight.data(), pixels);
    source = s.straight.data();
  }
  const std::uint8_t* planes[1] = {source};
  const int strides[1] = {static_cast<int>(s.options.width * 4)};
  sws_scale(s.sws, planes, strides, 0, static_cast<int>(s.options.height), s.frame->data,
            s.frame->linesize);
  s.frame->pts = static_cast<std::int64_t>(s.frames);
  if (auto done = s.encode(s.frame.get()); !done) return done;
  ++s.frames;
  return {};
}

std::expected<void, std::string> MovieWriter::finish() {
  State& s = *state_;
  if (s.finished) return {};
  s.finished = true;
  if (auto done = s.encode(nullptr); !done) return done;
  const int rc = av_write_trailer(s.format.get());
  if (rc < 0) return std::unexpected(fmt::format("could not finish the movie: {}", ffmpeg::error_text(rc)));
  avio_closep(&s.format->pb);
  return {};
}

std::uint64_t MovieWriter::frames() const { return state_->frames; }

}  // namespace pivra::media
