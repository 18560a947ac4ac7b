// The movie file: frames encoded with libx264 (High profile), libx265 or
// prores_ks (4444 with alpha) and muxed into MP4 or QuickTime, movie header
// first, BT.709 colour tags. An existing file at the path is replaced.

#include <algorithm>
#include <filesystem>

extern "C" {
#include <libavutil/opt.h>
}

#include <fmt/format.h>

#include "media/export/movie_sink.h"
#include "media/ffmpeg_handles.h"

namespace pivra::media {
namespace {

struct CodecChoice {
  const char* encoder;
  const char* label;
  AVPixelFormat format;
};

CodecChoice codec_choice(PivraExportCodec codec) {
  switch (codec) {
    case PIVRA_EXPORT_CODEC_HEVC: return {"libx265", "HEVC", AV_PIX_FMT_YUV420P};
    case PIVRA_EXPORT_CODEC_PRORES_4444: return {"prores_ks", "ProRes 4444", AV_PIX_FMT_YUVA444P10LE};
    case PIVRA_EXPORT_CODEC_RAW_I420:
    case PIVRA_EXPORT_CODEC_RAW_BGRA: return {nullptr, "raw", AV_PIX_FMT_NONE};
    case PIVRA_EXPORT_CODEC_H264: break;
  }
  return {"libx264", "H.264", AV_PIX_FMT_YUV420P};
}

class EncodedMovie final : public FrameSink {
 public:
  explicit EncodedMovie(CodecChoice choice) : choice_(choice) {}

  AVPixelFormat format() const override { return choice_.format; }

  std::expected<void, std::string> write(AVFrame& frame) override { return encode(&frame); }

  std::expected<void, std::string> finish() override {
    if (auto done = encode(nullptr); !done) return done;
    const int rc = av_write_trailer(format_.get());
    if (rc < 0) return std::unexpected(fmt::format("could not finish the movie: {}", ffmpeg::error_text(rc)));
    avio_closep(&format_->pb);
    return {};
  }

  std::expected<void, std::string> open(const MovieWriter::Options& options) {
    if (options.codec == PIVRA_EXPORT_CODEC_PRORES_4444 && !options.mov) {
      return std::unexpected(std::string("ProRes 4444 needs a MOV container"));
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name(choice_.encoder);
    if (encoder == nullptr) {
      return std::unexpected(
          fmt::format("{} is not available (FFmpeg was built without {})", choice_.label, choice_.encoder));
    }
    std::error_code ignored;
    std::filesystem::remove(options.path, ignored);

    AVFormatContext* raw = nullptr;
    int rc = avformat_alloc_output_context2(&raw, nullptr, options.mov ? "mov" : "mp4", options.path.c_str());
    if (rc < 0 || raw == nullptr) {
      return std::unexpected(fmt::format("could not create the movie writer: {}", ffmpeg::error_text(rc)));
    }
    format_.reset(raw);
    codec_.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* ctx = codec_.get();
    const int fps = options.fps > 0 ? options.fps : 30;
    ctx->width = static_cast<int>(options.width);
    ctx->height = static_cast<int>(options.height);
    ctx->pix_fmt = choice_.format;
    ctx->time_base = AVRational{1, fps};
    ctx->framerate = AVRational{fps, 1};
    ctx->gop_size = fps;  // one key frame a second
    ctx->thread_count = std::max(options.encoder_threads, 0);
    ctx->max_b_frames = 0;
    ctx->color_primaries = AVCOL_PRI_BT709;
    ctx->color_trc = AVCOL_TRC_BT709;
    ctx->colorspace = AVCOL_SPC_BT709;
    ctx->color_range = AVCOL_RANGE_MPEG;
    if (options.codec == PIVRA_EXPORT_CODEC_PRORES_4444) {
      // The slices of each frame in parallel: frame threads would each keep
      // frames of their own in flight (16 MB a 1080p 4444 frame with alpha),
      // and hold the converted frames so long that every conversion needs a
      // new one.
      ctx->thread_type = FF_THREAD_SLICE;
      av_opt_set(ctx->priv_data, "profile", "4444", 0);
      av_opt_set_int(ctx->priv_data, "alpha_bits", 16, 0);
    } else {
      ctx->bit_rate = static_cast<std::int64_t>(std::max(options.bitrate_kbps, kMinBitrateKbps)) * 1000;
      av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
      if (options.codec == PIVRA_EXPORT_CODEC_H264) {
        ctx->profile = FF_PROFILE_H264_HIGH;
        av_opt_set(ctx->priv_data, "x264-params", kH264Params, 0);
      } else {
        av_opt_set(ctx->priv_data, "x265-params", kHevcParams, 0);
        ctx->codec_tag = MKTAG('h', 'v', 'c', '1');  // what QuickTime players look for
      }
    }
    if ((raw->oformat->flags & AVFMT_GLOBALHEADER) != 0) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(ctx, encoder, nullptr);
    if (rc < 0) {
      return std::unexpected(fmt::format("could not open the {} encoder: {}", choice_.label, ffmpeg::error_text(rc)));
    }
    stream_ = avformat_new_stream(raw, nullptr);
    if (stream_ == nullptr) return std::unexpected(std::string("could not add the video track"));
    stream_->time_base = ctx->time_base;
    avcodec_parameters_from_context(stream_->codecpar, ctx);
    rc = avio_open(&raw->pb, options.path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return std::unexpected(fmt::format("could not create {}: {}", options.path, ffmpeg::error_text(rc)));
    AVDictionary* muxer_options = nullptr;
    av_dict_set(&muxer_options, "movflags", "+faststart", 0);  // movie header first
    rc = avformat_write_header(raw, &muxer_options);
    av_dict_free(&muxer_options);
    if (rc < 0) return std::unexpected(fmt::format("could not start the movie: {}", ffmpeg::error_text(rc)));
    return {};
  }

 private:
  std::expected<void, std::string> encode(AVFrame* input) {
    auto done = ffmpeg::encode_and_write(codec_.get(), input, packet_.get(), format_.get(), stream_, true, 1);
    if (!done) {
      return std::unexpected(
          done.error().in_encoder
              ? fmt::format("{} encoding failed: {}", choice_.label, ffmpeg::error_text(done.error().code))
              : fmt::format("failed to append encoded frame: {}", ffmpeg::error_text(done.error().code)));
    }
    return {};
  }

  CodecChoice choice_;
  ffmpeg::FormatPtr format_;
  ffmpeg::CodecPtr codec_;
  AVStream* stream_ = nullptr;
  ffmpeg::PacketPtr packet_{av_packet_alloc()};
};

}  // namespace

SinkBackend encoded_movie_backend() {
  return {[](const MovieWriter::Options&) { return true; },
          [](const MovieWriter::Options& o) -> std::expected<std::unique_ptr<FrameSink>, std::string> {
            const CodecChoice choice = codec_choice(o.codec);
            if (choice.encoder == nullptr) return std::unexpected(std::string("raw frames are written to a stream"));
            auto movie = std::make_unique<EncodedMovie>(choice);
            if (auto opened = movie->open(o); !opened) return std::unexpected(opened.error());
            return movie;
          }};
}

}  // namespace pivra::media
