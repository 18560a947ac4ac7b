#include "media/export/movie_writer.h"

#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

#include "base/bounded_channel.h"
#include "base/channel.h"
#include "base/thread_name.h"
#include "media/export/pixels.h"
#include "media/ffmpeg_handles.h"
#include "media/ffmpeg_log.h"
#include "media/recording/bgra_to_i420.h"

namespace pivra::media {
namespace {

// BGRA frames waiting for the converting thread; with the one it converts and
// the one the caller fills, a 1080p writer holds about 40 MB of them.
constexpr std::size_t kQueuedFrames = 3;
constexpr std::size_t kFrameBuffers = kQueuedFrames + 2;
// Converted frames waiting for the encoding thread, and all there are.
constexpr std::size_t kQueuedConverted = 2;
constexpr std::size_t kConvertedFrames = kQueuedConverted + 2;
// ProRes's conversion takes about 7 ms a 1080p frame on one thread.
constexpr int kConversionThreads = 4;

using FrameBuffer = std::vector<std::uint8_t>;

struct CodecChoice {
  const char* encoder;
  const char* label;
  AVPixelFormat format;
};

CodecChoice codec_choice(PivraExportCodec codec) {
  switch (codec) {
    case PIVRA_EXPORT_CODEC_RAW_I420: return {nullptr, "raw 4:2:0", AV_PIX_FMT_YUV420P};
    case PIVRA_EXPORT_CODEC_RAW_BGRA: return {nullptr, "raw BGRA", AV_PIX_FMT_BGRA};
    case PIVRA_EXPORT_CODEC_HEVC: return {"libx265", "HEVC", AV_PIX_FMT_YUV420P};
    case PIVRA_EXPORT_CODEC_PRORES_4444: return {"prores_ks", "ProRes 4444", AV_PIX_FMT_YUVA444P10LE};
    case PIVRA_EXPORT_CODEC_H264: break;
  }
  return {"libx264", "H.264", AV_PIX_FMT_YUV420P};
}

// A buffer of a pool of at most `limit`: one handed back, a new one while
// fewer than `limit` were made, else the next handed back (waited for);
// none once nothing can hand one back any more.
template <class T, class Make>
std::optional<T> take_buffer(base::Receiver<T>& handed_back, std::size_t& made, std::size_t limit,
                             Make make) {
  if (auto buffer = handed_back.try_recv()) return buffer;
  if (made < limit) {
    ++made;
    return make();
  }
  return handed_back.recv();
}

bool is_stream(const MovieWriter::Options& options) {
  return options.stream_fd >= 0 &&
         (options.codec == PIVRA_EXPORT_CODEC_RAW_I420 || options.codec == PIVRA_EXPORT_CODEC_RAW_BGRA);
}

// The planes of a frame, packed, written whole to `fd`. A reader that went
// away gives EPIPE here (the thread keeps SIGPIPE blocked and takes the one
// the write raised, so that it ends nothing).
std::expected<void, std::string> write_planes(int fd, const AVFrame& frame) {
  const int planes = frame.format == AV_PIX_FMT_BGRA ? 1 : 3;
  iovec parts[3];
  for (int i = 0; i < planes; ++i) {
    const int rows = i == 0 ? frame.height : (frame.height + 1) / 2;
    parts[i] = {frame.data[i], static_cast<std::size_t>(frame.linesize[i]) * static_cast<std::size_t>(rows)};
  }
  int first = 0;
  while (first < planes) {
    const ssize_t n = ::writev(fd, parts + first, planes - first);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      if (error == EPIPE) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec none{0, 0};
        (void)sigtimedwait(&pipe, nullptr, &none);
      }
      return std::unexpected(fmt::format("could not hand the frames on: {}", std::strerror(error)));
    }
    std::size_t left = static_cast<std::size_t>(n);
    while (first < planes && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    if (first < planes) {
      parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  return {};
}

// BGRA to ProRes's 4:4:4 with alpha, in bands of rows on threads of its own
// (the same bytes as in one piece, in a fraction of the time).
SwsContext* conversion_to(const AVCodecContext& encoder) {
  SwsContext* sws = sws_alloc_context();
  if (sws == nullptr) return nullptr;
  av_opt_set_int(sws, "srcw", encoder.width, 0);
  av_opt_set_int(sws, "srch", encoder.height, 0);
  av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGRA, 0);
  av_opt_set_int(sws, "dstw", encoder.width, 0);
  av_opt_set_int(sws, "dsth", encoder.height, 0);
  av_opt_set_int(sws, "dst_format", encoder.pix_fmt, 0);
  av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0);
  av_opt_set_int(sws, "threads", kConversionThreads, 0);
  if (sws_init_context(sws, nullptr, nullptr) < 0) {
    sws_freeContext(sws);
    return nullptr;
  }
  return sws;
}

}  // namespace

struct MovieWriter::State {
  Options options;
  CodecChoice choice{};
  // The encoding thread's from start() until finish joins it.
  ffmpeg::FormatPtr format;
  ffmpeg::CodecPtr codec;
  AVStream* stream = nullptr;
  ffmpeg::PacketPtr packet{av_packet_alloc()};
  std::uint64_t encoded = 0;
  // The converting thread's likewise.
  SwsContext* sws = nullptr;
  std::size_t converted_frames = 0;

  // The caller's side of the queue and of the buffers coming back from it.
  std::optional<base::BoundedSender<FrameBuffer>> queue;
  std::optional<base::Receiver<FrameBuffer>> spare;
  FrameBuffer filling;  // handed out by next_frame, not committed yet
  std::size_t buffers = 0;
  std::uint64_t appended = 0;
  std::optional<std::expected<void, std::string>> finished;
  std::thread converter;
  std::thread encoder;

  // Written by the two threads.
  std::atomic<std::uint64_t> dropped{0};
  mutable std::mutex failure_mutex;
  std::optional<std::string> failure;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    stop();
    sws_freeContext(sws);
  }

  std::size_t frame_bytes() const { return std::size_t{options.width} * options.height * 4; }

  std::optional<std::string> failed() const {
    std::lock_guard lock(failure_mutex);
    return failure;
  }

  void fail(std::string message) {
    std::lock_guard lock(failure_mutex);
    if (!failure) failure = std::move(message);
  }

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

  // A frame in the encoder's format.
  ffmpeg::FramePtr converted_frame(base::Receiver<ffmpeg::FramePtr>& spare_converted) {
    auto frame = take_buffer(spare_converted, converted_frames, kConvertedFrames,
                             [this] { return new_converted_frame(); });
    return frame ? std::move(*frame) : nullptr;
  }

  ffmpeg::FramePtr new_converted_frame() const {
    ffmpeg::FramePtr frame(av_frame_alloc());
    if (frame == nullptr) return nullptr;
    frame->format = choice.format;
    frame->width = static_cast<int>(options.width);
    frame->height = static_cast<int>(options.height);
    // A stream's rows packed, so that a frame goes out in one write.
    if (av_frame_get_buffer(frame.get(), options.stream_fd >= 0 ? 1 : 0) < 0) return nullptr;
    return frame;
  }

  // `bgra` in the encoder's format; null (and the writer failed) when that
  // could not be done.
  ffmpeg::FramePtr convert(FrameBuffer& bgra, AVFrame& source,
                           base::Receiver<ffmpeg::FramePtr>& spare_converted) {
    ffmpeg::FramePtr frame = converted_frame(spare_converted);
    if (frame == nullptr || av_frame_make_writable(frame.get()) < 0) {
      fail("could not allocate output frame");
      return nullptr;
    }
    if (choice.format == AV_PIX_FMT_BGRA) {
      // A stream of BGRA: straight colours, as ProRes takes them.
      for (std::uint32_t y = 0; y < options.height; ++y) {
        std::uint8_t* row = frame->data[0] + std::size_t{y} * static_cast<std::size_t>(frame->linesize[0]);
        std::memcpy(row, bgra.data() + std::size_t{y} * options.width * 4, std::size_t{options.width} * 4);
        unpremultiply(row, options.width);
      }
      return frame;
    }
    if (sws == nullptr) {
      // 4:2:0 for H.264 and HEVC, several times faster than the scaler.
      recording::bgra_to_i420(bgra.data(), static_cast<int>(options.width * 4), static_cast<int>(options.width),
                              static_cast<int>(options.height),
                              {frame->data[0], frame->data[1], frame->data[2], frame->linesize[0], frame->linesize[1]});
      return frame;
    }
    // ProRes keeps alpha: straight colours.
    unpremultiply(bgra.data(), bgra.size() / 4);
    source.data[0] = bgra.data();
    if (sws_scale_frame(sws, frame.get(), &source) < 0) {
      fail("could not convert frames for the encoder");
      return nullptr;
    }
    return frame;
  }

  // Converts what comes until the queue closes (which closes the encoder's
  // queue after it). Frames coming after a failure are only handed back, so
  // the caller never waits for a dead encoder.
  void convert_frames(base::BoundedReceiver<FrameBuffer> frames, base::Sender<FrameBuffer> back,
                      base::BoundedSender<ffmpeg::FramePtr> to_encoder,
                      base::Receiver<ffmpeg::FramePtr> spare_converted) {
    base::set_current_thread_name("pivra-convert");
    ffmpeg::FramePtr source(av_frame_alloc());  // wraps each BGRA buffer in turn
    if (source == nullptr) fail("could not allocate output frame");
    if (source != nullptr) {
      source->format = AV_PIX_FMT_BGRA;
      source->width = static_cast<int>(options.width);
      source->height = static_cast<int>(options.height);
      source->linesize[0] = static_cast<int>(options.width * 4);
    }
    while (auto bgra = frames.recv()) {
      ffmpeg::FramePtr frame = failed() ? nullptr : convert(*bgra, *source, spare_converted);
      if (frame != nullptr) {
        to_encoder.send(std::move(frame));
      } else {
        ++dropped;
      }
      back.send(std::move(*bgra));
    }
  }

  // Encodes the converted frames in order until their queue closes.
  void encode_frames(base::BoundedReceiver<ffmpeg::FramePtr> frames,
                     base::Sender<ffmpeg::FramePtr> back) {
    base::set_current_thread_name("pivra-encode");
    const bool stream = options.stream_fd >= 0;
    if (stream) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    }
    while (auto frame = frames.recv()) {
      if (!failed()) {
        (*frame)->pts = static_cast<std::int64_t>(encoded);
        if (auto done = stream ? write_planes(options.stream_fd, **frame) : encode(frame->get()); done) {
          ++encoded;
        } else {
          fail(done.error());
        }
      }
      if (failed()) ++dropped;
      back.send(std::move(*frame));
    }
  }

  // `first` is the first frame of the converted frames.
  void start(ffmpeg::FramePtr first) {
    auto [queue_sender, queue_receiver] = base::bounded_channel<FrameBuffer>(kQueuedFrames);
    auto [spare_sender, spare_receiver] = base::channel<FrameBuffer>();
    auto [converted_sender, converted_receiver] =
        base::bounded_channel<ffmpeg::FramePtr>(kQueuedConverted);
    auto [spare_converted_sender, spare_converted_receiver] = base::channel<ffmpeg::FramePtr>();
    queue.emplace(std::move(queue_sender));
    spare.emplace(std::move(spare_receiver));
    spare_converted_sender.send(std::move(first));
    converted_frames = 1;
    converter = std::thread([this, frames = std::move(queue_receiver),
                             back = std::move(spare_sender),
                             to_encoder = std::move(converted_sender),
                             spare_converted = std::move(spare_converted_receiver)]() mutable {
      convert_frames(std::move(frames), std::move(back), std::move(to_encoder),
                     std::move(spare_converted));
    });
    encoder = std::thread([this, frames = std::move(converted_receiver),
                           back = std::move(spare_converted_sender)]() mutable {
      encode_frames(std::move(frames), std::move(back));
    });
  }

  // Closing the queue lets the threads finish what is in it and leave.
  void stop() {
    queue.reset();
    if (converter.joinable()) converter.join();
    if (encoder.joinable()) encoder.join();
  }
};

MovieWriter::MovieWriter(Key, std::unique_ptr<State> state) : state_(std::move(state)) {}

MovieWriter::~MovieWriter() {
  if (state_ && !state_->finished) (void)finish();
}

std::expected<std::unique_ptr<MovieWriter>, std::string> MovieWriter::open(const Options& options) {
  quiet_ffmpeg_info();
  auto state = std::make_unique<State>();
  state->options = options;
  state->choice = codec_choice(options.codec);
  if (is_stream(options)) {
    return started(std::move(state));
  }
  state->options.stream_fd = -1;
  if (state->choice.encoder == nullptr) return std::unexpected(std::string("raw frames are written to a stream"));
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
    } else {
      av_opt_set(ctx->priv_data, "x265-params", kHevcParams, 0);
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
  if (state->choice.format != AV_PIX_FMT_YUV420P) {
    state->sws = conversion_to(*ctx);
    if (state->sws == nullptr) return std::unexpected(std::string("could not convert frames for the encoder"));
    // BT.709, studio range, as the tags say.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(state->sws, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
  }
  return started(std::move(state));
}

std::expected<std::unique_ptr<MovieWriter>, std::string> MovieWriter::started(std::unique_ptr<State> state) {
  auto first = state->new_converted_frame();
  if (first == nullptr) return std::unexpected(std::string("out of memory for the output frame"));
  state->start(std::move(first));
  return std::make_unique<MovieWriter>(Key{}, std::move(state));
}

std::expected<std::uint8_t*, std::string> MovieWriter::next_frame() {
  State& s = *state_;
  if (s.finished) return std::unexpected(std::string("export engine is shut down"));
  if (auto failure = s.failed()) return std::unexpected(*failure);
  if (s.filling.size() != s.frame_bytes()) {
    // When all buffers are queued, this waits for the converter.
    std::optional<FrameBuffer> buffer =
        take_buffer(*s.spare, s.buffers, kFrameBuffers, [] { return FrameBuffer(); });
    if (!buffer) return std::unexpected(std::string("export engine is shut down"));
    s.filling = std::move(*buffer);
    s.filling.resize(s.frame_bytes());
  }
  return s.filling.data();
}

std::expected<void, std::string> MovieWriter::commit() {
  State& s = *state_;
  if (s.finished) return std::unexpected(std::string("export engine is shut down"));
  if (auto failure = s.failed()) return std::unexpected(*failure);
  if (s.filling.size() != s.frame_bytes()) return std::unexpected(std::string("no frame to append"));
  s.queue->send(std::move(s.filling));
  s.filling = FrameBuffer();
  ++s.appended;
  return {};
}

std::expected<void, std::string> MovieWriter::append(const std::uint8_t* bgra) {
  auto buffer = next_frame();
  if (!buffer) return std::unexpected(buffer.error());
  std::memcpy(*buffer, bgra, state_->frame_bytes());
  return commit();
}

std::expected<void, std::string> MovieWriter::finish() {
  State& s = *state_;
  if (s.finished) return *s.finished;
  s.stop();
  s.finished = [&s]() -> std::expected<void, std::string> {
    if (auto failure = s.failed()) return std::unexpected(*failure);
    if (s.options.stream_fd >= 0) return {};  // every frame is written: the reader sees the end when the caller closes
    if (auto done = s.encode(nullptr); !done) return done;
    const int rc = av_write_trailer(s.format.get());
    if (rc < 0) return std::unexpected(fmt::format("could not finish the movie: {}", ffmpeg::error_text(rc)));
    avio_closep(&s.format->pb);
    return {};
  }();
  return *s.finished;
}

std::uint64_t MovieWriter::frames() const { return state_->appended - state_->dropped; }

}  // namespace pivra::media
