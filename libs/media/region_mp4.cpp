// H.264 MP4 region writer over libavformat/libavcodec (libx264) and libswscale.
// The movie is set up lazily: the first frame that is at least 2 x 2 fixes its size.

#include <algorithm>

#include "media/ffmpeg_handles.h"
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

#include "media/bgra_scale.h"
#include "media/error_buffer.h"
#include "media/ffmpeg_log.h"
#include "media/region_writers.h"

namespace {

using pivra::media::ffmpeg::FormatContextDeleter;
using pivra::media::ffmpeg::CodecContextDeleter;
using pivra::media::ffmpeg::FrameDeleter;
using pivra::media::ffmpeg::PacketDeleter;
inline std::string av_error_text(int code) { return pivra::media::ffmpeg::error_text(code); }

}  // namespace

struct PivraRegionMp4 {
  std::string path;
  int fps = 10;
  int width = 0;
  int height = 0;
  std::unique_ptr<AVFormatContext, FormatContextDeleter> format;
  std::unique_ptr<AVCodecContext, CodecContextDeleter> codec;
  AVStream* stream = nullptr;
  std::unique_ptr<AVFrame, FrameDeleter> frame;
  std::unique_ptr<AVPacket, PacketDeleter> packet;
  SwsContext* sws = nullptr;  // cached per source size by sws_getCachedContext
  std::vector<std::uint8_t> scaled_tail;  // the frame's last rows, padded for the scaler
  int sws_width = 0, sws_height = 0;  // the source size its colour details were set for
  int64_t last_pts = AV_NOPTS_VALUE;
  int64_t last_duration = 0;  // of the last frame appended: the movie ends that long after it
  bool header_written = false;
  bool finished = false;

  ~PivraRegionMp4() {
    if (header_written && !finished) {
      // Dropped without finish: close the movie so the file is still playable.
      std::string ignored;
      finish(ignored);
    }
    sws_freeContext(sws);
  }

  // One frame at the rate, rounded: 67 ms at 15 fps.
  int64_t frame_ms() const { return std::max<int64_t>((1000 + fps / 2) / fps, 1); }

  // Sends one frame (or the flush, for null) and muxes whatever comes out.
  // A packet's duration counts only for the movie's last one (the muxer
  // takes the others from the next time): the last frame's duration.
  bool encode(AVFrame* input, std::string& error) {
    auto done = pivra::media::ffmpeg::encode_and_write(codec.get(), input, packet.get(),
                                                       format.get(), stream, true, last_duration);
    if (!done) {
      error = done.error().in_encoder
                  ? fmt::format("H.264 encoding failed: {}", av_error_text(done.error().code))
                  : fmt::format("could not write the MP4: {}", av_error_text(done.error().code));
      return false;
    }
    return true;
  }

  bool set_up(int frame_width, int frame_height, std::string& error) {
    const int w = frame_width & ~1;
    const int h = frame_height & ~1;
    if (w < 2 || h < 2) {
      error = "frame size is too small";
      return false;
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (encoder == nullptr) {
      error = "H.264 is not available (FFmpeg was built without libx264)";
      return false;
    }
    AVFormatContext* raw_format = nullptr;
    int rc = avformat_alloc_output_context2(&raw_format, nullptr, "mp4", path.c_str());
    if (rc < 0 || raw_format == nullptr) {
      error = fmt::format("could not create the MP4 writer: {}", av_error_text(rc));
      return false;
    }
    std::unique_ptr<AVFormatContext, FormatContextDeleter> new_format(raw_format);
    std::unique_ptr<AVCodecContext, CodecContextDeleter> new_codec(avcodec_alloc_context3(encoder));
    const int rate = std::max(fps, 10);
    new_codec->width = w;
    new_codec->height = h;
    new_codec->pix_fmt = AV_PIX_FMT_YUV420P;
    new_codec->time_base = AVRational{1, 1000};
    new_codec->framerate = AVRational{fps, 1};
    // libx264 counts in kbit/s: tiny areas still get a rate it accepts.
    new_codec->bit_rate = std::max<int64_t>(static_cast<int64_t>(w) * h * rate / 6, 16000);
    new_codec->gop_size = rate;
    new_codec->max_b_frames = 0;
    new_codec->profile = FF_PROFILE_H264_HIGH;
    // Tagged and converted as BT.709 limited range, as the recording encoder does.
    new_codec->color_primaries = AVCOL_PRI_BT709;
    new_codec->color_trc = AVCOL_TRC_BT709;
    new_codec->colorspace = AVCOL_SPC_BT709;
    new_codec->color_range = AVCOL_RANGE_MPEG;
    if ((new_format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
      new_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    av_opt_set(new_codec->priv_data, "preset", "veryfast", 0);
    rc = avcodec_open2(new_codec.get(), encoder, nullptr);
    if (rc < 0) {
      error = fmt::format("could not open the H.264 encoder: {}", av_error_text(rc));
      return false;
    }
    AVStream* new_stream = avformat_new_stream(new_format.get(), nullptr);
    if (new_stream == nullptr) {
      error = "could not add the video track";
      return false;
    }
    new_stream->time_base = new_codec->time_base;
    avcodec_parameters_from_context(new_stream->codecpar, new_codec.get());
    // Truncates any file at the path, so an old movie is replaced.
    rc = avio_open(&new_format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
      error = fmt::format("could not create {}: {}", path, av_error_text(rc));
      return false;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);  // index at the front
    rc = avformat_write_header(new_format.get(), &options);
    av_dict_free(&options);
    if (rc < 0) {
      error = fmt::format("could not start the MP4: {}", av_error_text(rc));
      return false;
    }
    std::unique_ptr<AVFrame, FrameDeleter> new_frame(av_frame_alloc());
    new_frame->format = AV_PIX_FMT_YUV420P;
    new_frame->width = w;
    new_frame->height = h;
    if (av_frame_get_buffer(new_frame.get(), 0) < 0) {
      error = "out of memory for the H.264 frame";
      return false;
    }
    format = std::move(new_format);
    codec = std::move(new_codec);
    stream = new_stream;
    frame = std::move(new_frame);
    packet.reset(av_packet_alloc());
    width = w;
    height = h;
    header_written = true;
    return true;
  }

  bool append(const uint8_t* bgra, int frame_width, int frame_height, int64_t time_ms,
              int64_t duration_ms, std::string& error) {
    if (finished) {
      error = "mp4 writer is finished";
      return false;
    }
    if (bgra == nullptr || frame_width <= 0 || frame_height <= 0) {
      error = "frame is empty";
      return false;
    }
    if (!header_written && !set_up(frame_width, frame_height, error)) {
      return false;
    }
    // A frame of another size is scaled to the movie's size.
    sws = sws_getCachedContext(sws, frame_width, frame_height, AV_PIX_FMT_BGRA, width, height,
                               AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws == nullptr || av_frame_make_writable(frame.get()) < 0) {
      error = "could not convert the frame to YUV";
      return false;
    }
    if (frame_width != sws_width || frame_height != sws_height) {
      sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 1,
                               sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
      sws_width = frame_width;
      sws_height = frame_height;
    }
    pivra::media::ffmpeg::scale_from_bgra(sws, bgra, frame_width, frame_height, frame_width * 4, frame->data,
                                          frame->linesize, scaled_tail);
    // The encoder needs rising times: a repeated or earlier time follows the last by 1 ms.
    int64_t pts = time_ms;
    if (last_pts != AV_NOPTS_VALUE && pts <= last_pts) {
      pts = last_pts + 1;
    }
    frame->pts = pts;
    last_duration = duration_ms > 0 ? duration_ms : frame_ms();
    if (!encode(frame.get(), error)) {
      return false;
    }
    last_pts = pts;
    return true;
  }

  bool finish(std::string& error) {
    if (finished || !header_written) {
      error = "nothing to write";
      return false;
    }
    finished = true;
    if (!encode(nullptr, error)) {
      return false;
    }
    const int rc = av_write_trailer(format.get());
    if (rc < 0) {
      error = fmt::format("could not finish the MP4: {}", av_error_text(rc));
      return false;
    }
    avio_closep(&format->pb);
    return true;
  }
};

extern "C" {

PivraRegionMp4* pivra_region_mp4_open(const char* path, int32_t fps, char* err, int32_t err_len) {
  pivra::media::quiet_ffmpeg_info();
  if (path == nullptr || *path == '\0') {
    pivra::media::write_error(err, err_len, "output path is empty");
    return nullptr;
  }
  auto handle = std::make_unique<PivraRegionMp4>();
  handle->path = path;
  handle->fps = fps > 0 ? fps : 10;
  return handle.release();
}

bool pivra_region_mp4_append_bgra(PivraRegionMp4* handle, const uint8_t* bgra, int32_t width,
                                  int32_t height, int64_t time_ms, int64_t duration_ms, char* err,
                                  int32_t err_len) {
  if (handle == nullptr) {
    pivra::media::write_error(err, err_len, "mp4 writer is not open");
    return false;
  }
  std::string error;
  if (!handle->append(bgra, width, height, time_ms, duration_ms, error)) {
    pivra::media::write_error(err, err_len, error);
    return false;
  }
  return true;
}

bool pivra_region_mp4_finish(PivraRegionMp4* handle, char* err, int32_t err_len) {
  if (handle == nullptr) {
    pivra::media::write_error(err, err_len, "mp4 writer is not open");
    return false;
  }
  std::string error;
  if (!handle->finish(error)) {
    pivra::media::write_error(err, err_len, error);
    return false;
  }
  return true;
}

void pivra_region_mp4_free(PivraRegionMp4* handle) { delete handle; }

}  // extern "C"
