#pragma once
// Owning handles of the FFmpeg objects the native writers use, and FFmpeg's
// error text. Header-only, for the layer's own sources.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace pivra::media::ffmpeg {

inline std::string error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct FormatContextDeleter {
  void operator()(AVFormatContext* ctx) const {
    if (ctx->pb != nullptr) avio_closep(&ctx->pb);
    avformat_free_context(ctx);
  }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct BufferPoolDeleter {
  void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolDeleter>;

// Which step of encode_and_write failed, with FFmpeg's code.
struct EncodeFailure {
  bool in_encoder = true;  // false: writing the packet into the file
  int code = 0;
};

// Sends one frame to the encoder (null flushes it) and writes every packet
// that comes out into the stream, interleaved or as it comes. A packet
// without a duration gets `fallback_duration` (in the codec's time base),
// since players drop a last sample that has none.
inline std::expected<void, EncodeFailure> encode_and_write(AVCodecContext* codec, AVFrame* frame,
                                                           AVPacket* packet, AVFormatContext* format,
                                                           AVStream* stream, bool interleaved,
                                                           std::int64_t fallback_duration = 0) {
  int rc = avcodec_send_frame(codec, frame);
  if (rc < 0) return std::unexpected(EncodeFailure{true, rc});
  while ((rc = avcodec_receive_packet(codec, packet)) == 0) {
    if (packet->duration == 0) packet->duration = fallback_duration;
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    rc = interleaved ? av_interleaved_write_frame(format, packet) : av_write_frame(format, packet);
    av_packet_unref(packet);
    if (rc < 0) return std::unexpected(EncodeFailure{false, rc});
  }
  if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) return std::unexpected(EncodeFailure{true, rc});
  return {};
}

}  // namespace pivra::media::ffmpeg
