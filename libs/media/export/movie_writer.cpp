#include "media/export/movie_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

#include "base/bounded_channel.h"
#include "base/channel.h"
#include "base/thread_name.h"
#include "media/export/movie_sink.h"
#include "media/export/pixels.h"
#include "media/ffmpeg_handles.h"
#include "media/ffmpeg_log.h"
#include "media/recording/bgra_to_i420.h"

namespace pivra::media {
namespace {

// BGRA frames waiting for the converting thread; with the one the caller
// fills, a 1080p writer holds 17 MB of them. The converter takes a few
// milliseconds a frame, far less than the encoder or the compositor, and
// hands each BGRA frame back as soon as it is converted: the frames that
// wait for the encoder wait converted, at less than half the size.
constexpr std::size_t kQueuedFrames = 1;
constexpr std::size_t kFrameBuffers = kQueuedFrames + 1;
static_assert(kFrameBuffers == MovieWriter::kFrameBuffers);
// Converted frames waiting for the encoding thread, and all there are (with
// the one the encoder takes and the one the converter waits to hand on).
// The encoder copies each frame it takes into its own pictures, ahead of its
// look-ahead: one waiting keeps it fed.
constexpr std::size_t kQueuedConverted = 1;
constexpr std::size_t kConvertedFrames = kQueuedConverted + 2;
// ProRes's conversion takes about 7 ms a 1080p frame on one thread.
constexpr int kConversionThreads = 4;

using FrameBuffer = std::vector<std::uint8_t>;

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

// BGRA to ProRes's 4:4:4 with alpha, in bands of rows on threads of its own
// (the same bytes as in one piece, in a fraction of the time), BT.709 in
// studio range as the movie's tags say.
SwsContext* conversion_to(std::uint32_t width, std::uint32_t height, AVPixelFormat format) {
  SwsContext* sws = sws_alloc_context();
  if (sws == nullptr) return nullptr;
  av_opt_set_int(sws, "srcw", width, 0);
  av_opt_set_int(sws, "srch", height, 0);
  av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGRA, 0);
  av_opt_set_int(sws, "dstw", width, 0);
  av_opt_set_int(sws, "dsth", height, 0);
  av_opt_set_int(sws, "dst_format", format, 0);
  av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0);
  av_opt_set_int(sws, "threads", kConversionThreads, 0);
  if (sws_init_context(sws, nullptr, nullptr) < 0) {
    sws_freeContext(sws);
    return nullptr;
  }
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
  return sws;
}

// The writer's back ends, the first that serves the options taking them.
const SinkBackend kSinks[] = {raw_frame_stream_backend(), encoded_movie_backend()};

}  // namespace

struct MovieWriter::State {
  Options options;
  // The encoding thread's from start() until finish joins it.
  std::unique_ptr<FrameSink> sink;
  AVPixelFormat format = AV_PIX_FMT_YUV420P;  // the sink's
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
  bool key_next = false;
  std::optional<std::expected<void, std::string>> finished;
  std::thread converter;
  std::thread encoder;

  // The frames the caller asked to be key frames, by number, in order: the
  // caller's side adds them, the encoding thread takes them.
  std::mutex keys_mutex;
  std::deque<std::uint64_t> key_frames;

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

  // A frame in the encoder's format.
  ffmpeg::FramePtr converted_frame(base::Receiver<ffmpeg::FramePtr>& spare_converted) {
    auto frame = take_buffer(spare_converted, converted_frames, kConvertedFrames,
                             [this] { return new_converted_frame(); });
    return frame ? std::move(*frame) : nullptr;
  }

  ffmpeg::FramePtr new_converted_frame() const {
    ffmpeg::FramePtr frame(av_frame_alloc());
    if (frame == nullptr) return nullptr;
    frame->format = format;
    frame->width = static_cast<int>(options.width);
    frame->height = static_cast<int>(options.height);
    // A stream's rows packed, so that a frame goes out in one write.
    if (av_frame_get_buffer(frame.get(), sink->packed_rows() ? 1 : 0) < 0) return nullptr;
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
    if (format == AV_PIX_FMT_BGRA) {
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
      // Back to the caller before waiting for the encoder.
      back.send(std::move(*bgra));
      if (frame != nullptr) {
        to_encoder.send(std::move(frame));
      } else {
        ++dropped;
      }
    }
  }

  // Encodes the converted frames in order until their queue closes.
  void encode_frames(base::BoundedReceiver<ffmpeg::FramePtr> frames,
                     base::Sender<ffmpeg::FramePtr> back) {
    base::set_current_thread_name("pivra-encode");
    sink->on_encoding_thread();
    while (auto frame = frames.recv()) {
      if (!failed()) {
        (*frame)->pts = static_cast<std::int64_t>(encoded);
        (*frame)->pict_type = AV_PICTURE_TYPE_NONE;
        {
          std::lock_guard lock(keys_mutex);
          while (!key_frames.empty() && key_frames.front() < encoded) key_frames.pop_front();
          if (!key_frames.empty() && key_frames.front() == encoded) (*frame)->pict_type = AV_PICTURE_TYPE_I;
        }
        if (auto done = sink->write(**frame); done) {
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
  const auto backend = std::find_if(std::begin(kSinks), std::end(kSinks),
                                    [&](const SinkBackend& b) { return b.serves(options); });
  if (backend == std::end(kSinks)) return std::unexpected(std::string("no writer for these frames"));
  auto sink = backend->open(options);
  if (!sink) return std::unexpected(sink.error());
  state->sink = std::move(*sink);
  state->format = state->sink->format();
  // 4:2:0 and BGRA are converted by hand; any other format by the scaler.
  if (state->format != AV_PIX_FMT_YUV420P && state->format != AV_PIX_FMT_BGRA) {
    state->sws = conversion_to(options.width, options.height, state->format);
    if (state->sws == nullptr) return std::unexpected(std::string("could not convert frames for the encoder"));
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
  if (std::exchange(s.key_next, false)) {
    std::lock_guard lock(s.keys_mutex);
    s.key_frames.push_back(s.appended);
  }
  s.queue->send(std::move(s.filling));
  s.filling = FrameBuffer();
  ++s.appended;
  return {};
}

void MovieWriter::key_frame_next() { state_->key_next = true; }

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
    return s.sink->finish();
  }();
  return *s.finished;
}

std::uint64_t MovieWriter::frames() const { return state_->appended - state_->dropped; }

std::size_t MovieWriter::frame_buffers() const { return state_->buffers; }

}  // namespace pivra::media
