// Recording movie encoder over libavcodec (libx265, libx264), libswscale and
// libavformat's fragmented QuickTime muxer.

#include "media/recording/recording_encoder.h"

#include "media/ffmpeg_handles.h"

#include <malloc.h>
#include <sched.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

#include "base/diag.h"
#include "capture/disk_space.h"
#include "base/thread_name.h"
#include "base/thread_raise/thread_raise.h"
#include "media/bgra_scale.h"
#include "media/error_buffer.h"
#include "media/ffmpeg_log.h"
#include "media/recording/bgra_to_i420.h"
#include "media/recording/codec_trials.h"
#include "media/recording/fragments.h"
#include "media/recording/encoder_settings.h"

namespace {

using pivra::media::write_error;
namespace settings = pivra::media::recording;

using pivra::media::ffmpeg::FormatContextDeleter;
using pivra::media::ffmpeg::CodecContextDeleter;
using pivra::media::ffmpeg::FrameDeleter;
using pivra::media::ffmpeg::PacketDeleter;
using pivra::media::ffmpeg::BufferPoolDeleter;
inline std::string av_error_text(int code) { return pivra::media::ffmpeg::error_text(code); }
using pivra::media::ffmpeg::CodecPtr;
using pivra::media::ffmpeg::FramePtr;
using pivra::media::ffmpeg::PacketPtr;

constexpr AVRational kMovieTimeBase{1, 90'000};
constexpr int kStrideAlign = 64;
// Negative: the queue is sized for the canvas (settings::queued_pictures).
constexpr int kQueueForCanvas = -1;

int align_up(int value, int to) { return (value + to - 1) / to * to; }

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(std::thread::hardware_concurrency());
  return CPU_COUNT(&set);
}

// While an encoder opens, the process's memory faults in small pages: x264
// asks for huge pages on its buffers, and the ones it allocates and touches
// as it opens (every frame thread's) took a whole 2 MiB page each. At 1080p
// the pressed effort's 8 frame threads then held 26 MiB before their first
// frame, 6 MiB on small pages, and they are opened beside the running
// encoder, at the take's peak. The frames come later, at their first
// encode, on huge pages as before (their CPU cost is in the planes). The
// switch is the process's (prctl; a child started meanwhile inherits it):
// opens that overlap keep it off until the last one ends, and a process
// that had it off keeps it off.
class SmallPagesWhileOpening {
 public:
  SmallPagesWhileOpening() {
    std::lock_guard lock(mutex_);
    if (opening_++ == 0) {
      was_off_ = ::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 1;
      if (!was_off_) (void)::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    }
  }
  ~SmallPagesWhileOpening() {
    std::lock_guard lock(mutex_);
    if (--opening_ == 0 && !was_off_) (void)::prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
  }
  SmallPagesWhileOpening(const SmallPagesWhileOpening&) = delete;
  SmallPagesWhileOpening& operator=(const SmallPagesWhileOpening&) = delete;

 private:
  static inline std::mutex mutex_;
  static inline int opening_ = 0;
  static inline bool was_off_ = false;
};

// Opens `codec` for the canvas with the recording settings, at the rate of a
// codec chosen in the settings or automatically and at an effort; null with
// `error` on failure.
CodecPtr open_codec(settings::Codec which, bool chosen_in_settings, int width, int height, int fps,
                    bool global_header, std::string& error, settings::Effort effort = settings::Effort::normal) {
  pivra::media::quiet_ffmpeg_info();  // x264 would print its settings at every take
  const char* name = which == settings::Codec::hevc ? "libx265" : "libx264";
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr) {
    error = fmt::format("FFmpeg has no {} encoder", name);
    return nullptr;
  }
  CodecPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) {
    error = "out of memory";
    return nullptr;
  }
  const auto bit_rate =
      static_cast<int64_t>(settings::recording_bit_rate(which, chosen_in_settings, width, height, fps));
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = kMovieTimeBase;
  ctx->framerate = AVRational{fps, 1};
  // Average bit rate only: a VBV cap serialises x265's frame threads and costs real time.
  ctx->bit_rate = bit_rate;
  // Threads for the canvas and rate (the codec's own default takes every
  // core, and every frame thread holds frames in memory).
  const auto threads = settings::thread_plan(which, width, height, fps, usable_cores(), effort);
  ctx->thread_count = threads.frame_threads;
  ctx->gop_size = fps;
  ctx->keyint_min = fps;
  ctx->max_b_frames = 0;
  ctx->color_primaries = AVCOL_PRI_BT709;
  ctx->color_trc = AVCOL_TRC_BT709;
  ctx->colorspace = AVCOL_SPC_BT709;
  ctx->color_range = AVCOL_RANGE_MPEG;
  if (global_header) {
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  AVDictionary* opts = nullptr;
  const auto params = settings::codec_params(which, fps, threads, effort);
  av_dict_set(&opts, "preset", params.preset, 0);
  if (params.tune != nullptr) {
    av_dict_set(&opts, "tune", params.tune, 0);
  }
  av_dict_set(&opts, which == settings::Codec::hevc ? "x265-params" : "x264-params",
              params.params.c_str(), 0);
  const int rc = [&] {
    const SmallPagesWhileOpening small_pages;
    return avcodec_open2(ctx.get(), codec, &opts);
  }();
  av_dict_free(&opts);
  if (rc < 0) {
    error = fmt::format("cannot open the {} encoder: {}", name, av_error_text(rc));
    return nullptr;
  }
  return ctx;
}

// A take's encoder (the stream headers global): x264's own threads raised
// with the thread that feeds them, ahead of a CPU hog in the recorder's
// session, as the screen's grab is: at the ordinary value beside a hog of
// 100 workers each had one share of the session's CPU among the hog's, and
// the encoder dropped a fifth to a third of a take's frames as busy.
CodecPtr open_take_codec(settings::Codec which, bool chosen_in_settings, int width, int height, int fps,
                         std::string& error, settings::Effort effort = settings::Effort::normal) {
  return pivra::base::raise_threads_started_by(
      [&] { return open_codec(which, chosen_in_settings, width, height, fps, true, error, effort); });
}

// Encodes a few pictures of `picture` scrolled sideways by 8 pixels each (so
// that motion search does real work) at the recording's settings, times the
// encode and decodes the packets to measure the luma PSNR. At the base rate,
// or at the rate of a codec chosen in the settings. Nullopt when the codec
// cannot be opened or fails.
std::optional<settings::Trial> trial_encode(settings::Codec which, const AVFrame& picture, int fps,
                                            bool chosen_in_settings = false) {
  std::string ignored;
  CodecPtr ctx = open_codec(which, chosen_in_settings, picture.width, picture.height, fps, false, ignored);
  if (!ctx) {
    return std::nullopt;
  }
  constexpr int kFrames = 8;
  std::vector<FramePtr> sources;
  for (int i = 0; i < kFrames; ++i) {
    FramePtr frame(av_frame_alloc());
    frame->format = picture.format;
    frame->width = picture.width;
    frame->height = picture.height;
    if (av_frame_get_buffer(frame.get(), kStrideAlign) < 0) {
      return std::nullopt;
    }
    const int shift = (8 * i) % picture.width;
    for (int plane = 0; plane < 3; ++plane) {
      const int plane_shift = plane == 0 ? shift : shift / 2;
      const int rows = plane == 0 ? picture.height : picture.height / 2;
      const int bytes = plane == 0 ? picture.width : picture.width / 2;
      for (int y = 0; y < rows; ++y) {
        std::uint8_t* dst = frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
        const std::uint8_t* src = picture.data[plane] + static_cast<std::ptrdiff_t>(y) * picture.linesize[plane];
        std::memcpy(dst + plane_shift, src, static_cast<std::size_t>(bytes - plane_shift));
        std::memcpy(dst, src + bytes - plane_shift, static_cast<std::size_t>(plane_shift));
      }
    }
    frame->pts = av_rescale_q(i, AVRational{1, fps}, kMovieTimeBase);
    sources.push_back(std::move(frame));
  }
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  std::vector<std::unique_ptr<AVPacket, PacketDeleter>> packets;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i <= kFrames; ++i) {
    if (avcodec_send_frame(ctx.get(), i < kFrames ? sources[static_cast<std::size_t>(i)].get() : nullptr) < 0) {
      return std::nullopt;
    }
    while (avcodec_receive_packet(ctx.get(), packet.get()) == 0) {
      packets.emplace_back(av_packet_clone(packet.get()));
      av_packet_unref(packet.get());
    }
  }
  settings::Trial trial;
  trial.seconds_per_frame =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kFrames;

  // Decoded pictures come out in order (no reordering), one per source.
  const AVCodec* decoder = avcodec_find_decoder(ctx->codec_id);
  CodecPtr dec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
  if (!dec || avcodec_open2(dec.get(), decoder, nullptr) < 0) {
    return trial;
  }
  FramePtr decoded(av_frame_alloc());
  double squared = 0;
  std::size_t samples = 0;
  std::size_t next = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(dec.get(), decoded.get()) == 0) {
      if (next < sources.size() && decoded->width == picture.width && decoded->height == picture.height) {
        const AVFrame& src = *sources[next];
        for (int y = 0; y < picture.height; ++y) {
          const std::uint8_t* a = src.data[0] + static_cast<std::ptrdiff_t>(y) * src.linesize[0];
          const std::uint8_t* b = decoded->data[0] + static_cast<std::ptrdiff_t>(y) * decoded->linesize[0];
          for (int x = 0; x < picture.width; ++x) {
            const int d = a[x] - b[x];
            squared += d * d;
          }
        }
        samples += static_cast<std::size_t>(picture.width) * picture.height;
      }
      ++next;
      av_frame_unref(decoded.get());
    }
  };
  for (auto& p : packets) {
    if (avcodec_send_packet(dec.get(), p.get()) < 0) {
      return trial;
    }
    drain();
  }
  avcodec_send_packet(dec.get(), nullptr);
  drain();
  if (samples > 0) {
    const double mse = std::max(squared / static_cast<double>(samples), 1e-10);
    trial.psnr_db = 10.0 * std::log10(255.0 * 255.0 / mse);
  }
  return trial;
}

// An answer found once for each canvas and rate in the process. A caller
// that asks while the same answer is being found (the take starting while the
// countdown's trial is still under way) waits for it rather than find it
// again; answers for different canvases (the screen and the camera) are
// found side by side.
template <class Answer>
class OncePerCanvas {
 public:
  template <class Find>
  Answer get(int width, int height, int fps, Find find) {
    const auto key = std::make_tuple(width, height, fps);
    std::promise<Answer> answer;
    std::shared_future<Answer> earlier;
    {
      std::lock_guard lock(mutex_);
      auto [it, first] = known_.try_emplace(key);
      if (first) it->second = answer.get_future().share();
      else earlier = it->second;
    }
    if (earlier.valid()) return earlier.get();  // known, or being found
    Answer found = find();
    answer.set_value(found);
    return found;
  }

 private:
  std::mutex mutex_;
  std::map<std::tuple<int, int, int>, std::shared_future<Answer>> known_;
};

// What the trials' answers hold for (see settings::machine_identity).
const std::string& this_machine() {
  static const std::string machine = settings::machine_identity();
  return machine;
}

// The machine's kept trial answers, where the user has a cache folder.
std::optional<settings::TrialAnswers> kept_answers() {
  const auto file = settings::TrialAnswers::default_file();
  if (!file) return std::nullopt;
  return settings::TrialAnswers(*file);
}

// The automatic codec for a canvas and rate (see settings::automatic_codec):
// kept for the life of the process, and between runs in the user's cache
// folder for this machine, so that only the first take of a canvas on a
// machine (or after its codecs changed) waits for the trial.
settings::Codec automatic_codec(const AVFrame& picture, int fps) {
  static OncePerCanvas<settings::Codec> known;
  return known.get(picture.width, picture.height, fps, [&] {
    const std::string& machine = this_machine();
    const auto answers = kept_answers();
    std::optional<settings::Codec> found;
    if (answers) found = answers->find(machine, picture.width, picture.height, fps);
    if (found) return *found;
    found = settings::Codec::h264;
    if (const auto hevc = trial_encode(settings::Codec::hevc, picture, fps)) {
      std::optional<settings::Trial> h264;
      if (settings::hevc_has_headroom(*hevc, fps)) {
        h264 = trial_encode(settings::Codec::h264, picture, fps);
      }
      found = settings::automatic_codec(*hevc, h264, fps);
      pivra::diag::log(fmt::format(
          "recording encoder {}x{} at {} fps: HEVC {:.1f} ms a frame, {:.1f} dB; H.264 {}; chose {}", picture.width,
          picture.height, fps, hevc->seconds_per_frame * 1000, hevc->psnr_db,
          h264 ? fmt::format("{:.1f} dB", h264->psnr_db) : std::string("not tried"),
          *found == settings::Codec::hevc ? "HEVC" : "H.264"));
      if (answers && !answers->store(machine, picture.width, picture.height, fps, *found, *hevc, h264)) {
        pivra::diag::log("recording encoder: the trial's answer could not be kept in the cache folder");
      }
    }
    // The trial's encoders and pictures are gone: give their memory back
    // before the take, rather than keep it in the allocator's arenas.
    malloc_trim(0);
    return *found;
  });
}

// HEVC chosen in the settings for a canvas and rate (see
// settings::hevc_chosen_in_settings), from a trial at the settings it
// records with, kept as the automatic choice's trials are.
settings::ChosenCodec hevc_chosen_in_settings(const AVFrame& picture, int fps) {
  static OncePerCanvas<settings::ChosenCodec> known;
  return known.get(picture.width, picture.height, fps, [&] {
    const std::string& machine = this_machine();
    const auto answers = kept_answers();
    std::optional<settings::Trial> hevc;
    if (answers) hevc = answers->find_hevc_chosen(machine, picture.width, picture.height, fps);
    if (!hevc) {
      hevc = trial_encode(settings::Codec::hevc, picture, fps, true);
      if (hevc && answers && !answers->store_hevc_chosen(machine, picture.width, picture.height, fps, *hevc)) {
        pivra::diag::log("recording encoder: the trial's answer could not be kept in the cache folder");
      }
    }
    auto chosen = settings::hevc_chosen_in_settings(hevc, picture.width, picture.height, fps);
    pivra::diag::log(fmt::format("recording encoder {}x{} at {} fps, HEVC chosen in the settings: {}", picture.width,
                                 picture.height, fps,
                                 chosen.note.empty() ? fmt::format("{:.1f} ms a frame, keeps real time",
                                                                   hevc->seconds_per_frame * 1000)
                                                     : chosen.note));
    malloc_trim(0);
    return chosen;
  });
}

}  // namespace

struct PivraVtEncoderImpl {
  std::string path;
  int fps = 60;
  PivraVtCodecChoice choice = PIVRA_VT_CODEC_AUTO;
  int max_queued = kQueueForCanvas;

  int width = 0;
  int height = 0;
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint64_t> dropped{0};
  std::int64_t first_pts_ns = -1;
  std::int64_t last_pts_ns = 0;
  const char* codec_name = "";
  settings::Codec which = settings::Codec::h264;  // of the movie, once it exists
  // Why HEVC chosen in the settings records as H.264; empty when it does not.
  std::string fallback_note;

  std::unique_ptr<AVFormatContext, FormatContextDeleter> format;
  CodecPtr codec;
  AVStream* stream = nullptr;
  std::unique_ptr<AVBufferPool, BufferPoolDeleter> pools[3];
  int strides[3] = {};
  SwsContext* sws = nullptr;
  int sws_width = 0, sws_height = 0;
  std::vector<std::uint8_t> scaled_tail;  // the frame's last rows, padded for the scaler
  bool finished = false;

  // The encoder thread and what it shares with the appends.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<FramePtr> queue;
  bool closing = false;
  std::string worker_error;
  // Set once a write failed for want of space: the bytes muxed that did not reach the file.
  std::optional<std::uint64_t> refused;
  std::thread worker;

  // The H.264 encoder's effort, steered by the fate of the frames: the
  // appends note each frame and say which effort they want, the encoder
  // thread switches at its next picture.
  settings::EffortSteer steer{settings::EffortSteer::kTakeSettleNs};  // the appends'
  std::atomic<settings::Effort> wanted{settings::Effort::normal};
  settings::Effort effort = settings::Effort::normal;  // the encoder thread's
  bool effort_fixed = false;  // an encoder at another effort had other stream headers

  ~PivraVtEncoderImpl() {
    if (format && !finished) {
      std::string ignored;
      finish(ignored);
    }
    sws_freeContext(sws);
  }

  bool has_writer() const { return format != nullptr; }

  // Notes a write that failed (`rc`) for want of space, with how far the
  // muxer had got (`muxed`, bytes) against what the file holds.
  void note_write_failure(int rc, std::int64_t muxed) {
    if (!pivra::capture::sys::is_full_disk(rc)) return;
    std::error_code ec;
    const std::uintmax_t on_disk = std::filesystem::file_size(path, ec);
    const std::uint64_t need =
        !ec && muxed > 0 && std::uint64_t(muxed) > on_disk ? std::uint64_t(muxed) - on_disk : 0;
    std::lock_guard lock(mutex);
    if (!refused) refused = need;
  }

  // A canvas-sized picture from the pools, black when `clear`.
  FramePtr new_picture(bool clear) {
    FramePtr frame(av_frame_alloc());
    if (!frame) {
      return nullptr;
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    for (int plane = 0; plane < 3; ++plane) {
      frame->buf[plane] = av_buffer_pool_get(pools[plane].get());
      if (frame->buf[plane] == nullptr) {
        return nullptr;
      }
      frame->data[plane] = frame->buf[plane]->data;
      frame->linesize[plane] = strides[plane];
      if (clear) {
        std::memset(frame->data[plane], plane == 0 ? 16 : 128, frame->buf[plane]->size);
      }
    }
    return frame;
  }

  void make_pools() {
    strides[0] = align_up(width, kStrideAlign);
    strides[1] = strides[2] = align_up(width / 2, kStrideAlign);
    const std::size_t sizes[3] = {static_cast<std::size_t>(strides[0]) * height,
                                  static_cast<std::size_t>(strides[1]) * (height / 2),
                                  static_cast<std::size_t>(strides[2]) * (height / 2)};
    for (int plane = 0; plane < 3; ++plane) {
      pools[plane].reset(av_buffer_pool_init(sizes[plane], nullptr));
    }
  }

  // The frame converted into the canvas: scaled uniformly to fit, centred, black around it.
  FramePtr convert(const std::uint8_t* bgra, int src_width, int src_height, int src_stride,
                   std::string& error) {
    const auto fit = settings::fit_into_canvas(src_width, src_height, width, height);
    const bool letterbox = fit.width != width || fit.height != height;
    FramePtr picture = new_picture(letterbox);
    if (!picture) {
      error = "the resized window does not fit the recording canvas";
      return nullptr;
    }
    if (!letterbox && src_width == width && src_height == height) {
      settings::bgra_to_i420(bgra, src_stride, width, height,
                             {picture->data[0], picture->data[1], picture->data[2], strides[0], strides[1]});
      return picture;
    }
    if (sws == nullptr || sws_width != src_width || sws_height != src_height) {
      sws = sws_getCachedContext(sws, src_width, src_height, AV_PIX_FMT_BGRA, fit.width, fit.height,
                                 AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (sws == nullptr) {
        sws_width = sws_height = 0;
        error = "the resized window does not fit the recording canvas";
        return nullptr;
      }
      // Screen pixels are full-range sRGB; the movie is BT.709 limited range, as it is tagged.
      sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 1,
                               sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
      sws_width = src_width;
      sws_height = src_height;
    }
    std::uint8_t* dst[4] = {
        picture->data[0] + static_cast<std::ptrdiff_t>(fit.y) * strides[0] + fit.x,
        picture->data[1] + static_cast<std::ptrdiff_t>(fit.y / 2) * strides[1] + fit.x / 2,
        picture->data[2] + static_cast<std::ptrdiff_t>(fit.y / 2) * strides[2] + fit.x / 2, nullptr};
    const int dst_strides[4] = {strides[0], strides[1], strides[2], 0};
    pivra::media::ffmpeg::scale_from_bgra(sws, bgra, src_width, src_height, src_stride, dst, dst_strides, scaled_tail);
    return picture;
  }

  // Chooses the codec for a canvas and opens it: ahead of the first frame
  // (prepare_canvas), or for the first frame when nothing was prepared.
  CodecPtr open_codec_for(const AVFrame& picture, settings::Codec& which, std::string& error) {
    which = settings::Codec::h264;
    if (choice == PIVRA_VT_CODEC_AUTO) {
      which = automatic_codec(picture, fps);
    } else if (choice == PIVRA_VT_CODEC_HEVC) {
      auto chosen = hevc_chosen_in_settings(picture, fps);
      which = chosen.codec;
      fallback_note = std::move(chosen.note);
    }
    const bool chosen_in_settings = choice != PIVRA_VT_CODEC_AUTO;
    CodecPtr ctx = open_take_codec(which, chosen_in_settings, picture.width, picture.height, fps, error);
    if (!ctx && !chosen_in_settings && which == settings::Codec::hevc) {
      which = settings::Codec::h264;
      ctx = open_take_codec(which, false, picture.width, picture.height, fps, error);
    }
    return ctx;
  }

  // A codec opened ahead for the canvas the first frame is expected to have.
  CodecPtr prepared;
  settings::Codec prepared_which = settings::Codec::h264;

  // Creates the movie for the canvas; stores nothing on failure.
  bool open_writer(const AVFrame& first_picture, std::string& error) {
    settings::Codec which = settings::Codec::h264;
    CodecPtr ctx;
    if (prepared && prepared->width == width && prepared->height == height) {
      ctx = std::move(prepared);
      which = prepared_which;
    } else {
      prepared.reset();
      ctx = open_codec_for(first_picture, which, error);
      if (!ctx) {
        return false;
      }
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);

    AVFormatContext* raw = nullptr;
    int rc = avformat_alloc_output_context2(&raw, nullptr, "mov", path.c_str());
    if (rc < 0 || raw == nullptr) {
      error = rc < 0 ? av_error_text(rc) : "cannot create the movie file";
      return false;
    }
    std::unique_ptr<AVFormatContext, FormatContextDeleter> fmt_ctx(raw);
    AVStream* st = avformat_new_stream(fmt_ctx.get(), nullptr);
    if (st == nullptr || avcodec_parameters_from_context(st->codecpar, ctx.get()) < 0) {
      error = "out of memory";
      return false;
    }
    st->time_base = kMovieTimeBase;
    st->avg_frame_rate = AVRational{fps, 1};
    if (which == settings::Codec::hevc) {
      st->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');  // the tag players accept in .mov
    }
    rc = avio_open(&fmt_ctx->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
      error = av_error_text(rc);
      return false;
    }
    // Each finished fragment goes to the file at once, so a crash loses only the fragment in progress.
    fmt_ctx->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    av_dict_set(&opts, "frag_duration", "2000000", 0);
    rc = avformat_write_header(fmt_ctx.get(), &opts);
    av_dict_free(&opts);
    if (rc < 0) {
      note_write_failure(rc, avio_tell(fmt_ctx->pb));
      error = av_error_text(rc);
      std::filesystem::remove(path, ignored);
      return false;
    }
    avio_flush(fmt_ctx->pb);
    format = std::move(fmt_ctx);
    codec = std::move(ctx);
    stream = st;
    codec_name = which == settings::Codec::hevc ? "hevc" : "h264";
    this->which = which;
    worker = std::thread([this] { run_worker(); });
    return true;
  }

  void fail_worker(std::string message) {
    std::lock_guard lock(mutex);
    if (worker_error.empty()) {
      worker_error = std::move(message);
    }
  }

  // Writes one packet the encoder gave (in the codec's time base) into the movie.
  bool write_packet(AVPacket* packet) {
    av_packet_rescale_ts(packet, kMovieTimeBase, stream->time_base);
    packet->stream_index = stream->index;
    const int rc = av_write_frame(format.get(), packet);
    av_packet_unref(packet);
    if (rc >= 0) return true;
    note_write_failure(rc, avio_tell(format->pb));
    fail_worker(fmt::format("writing the movie failed: {}", av_error_text(rc)));
    return false;
  }

  // Sends one picture (the flush for null) and writes what comes out, after
  // what the encoder let go at a switch gave (it is drained by then: no
  // picture goes in while it drains).
  bool encode(AVFrame* picture, AVPacket* packet) {
    if (!write_drained(false)) return false;
    int rc = avcodec_send_frame(codec.get(), picture);
    while (rc >= 0 && (rc = avcodec_receive_packet(codec.get(), packet)) == 0) {
      if (!write_packet(packet)) return false;
    }
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    fail_worker(fmt::format("video encoding failed: {}", av_error_text(rc)));
    return false;
  }

  // The encoder at the effort the appends want, opened beside the running
  // one on a thread of its own ("pivra-rec-open"), so that the take goes on
  // encoding while x264 opens (the switch on this thread stalled the take
  // 1.6 s beside a CPU hog in its session, and its queue holds a sixth of a
  // second). The running one's memory stays until the switch: the two
  // together hold the new one's opening buffers more.
  struct NextEncoder {
    settings::Effort effort;
    std::chrono::steady_clock::time_point asked;
    // Set by the opener under `mutex`, `opened` last.
    CodecPtr codec;
    std::string error;
    bool opened = false;
    std::thread opener;
  };
  std::unique_ptr<NextEncoder> next_encoder;  // the encoder thread's
  // Under `mutex`: the next encoder is open, the encoder thread may switch.
  bool next_opened() const { return next_encoder && next_encoder->opened; }
  // The next encoder, once open (its opener joined); none while it opens.
  std::unique_ptr<NextEncoder> take_next_encoder() {
    {
      std::lock_guard lock(mutex);
      if (!next_opened()) return nullptr;
    }
    next_encoder->opener.join();
    return std::move(next_encoder);
  }
  // An encoder let go: at a switch its frames still in flight are drained
  // on a thread of its own ("pivra-rec-drain"), then it is freed there (its
  // threads joined, its arenas trimmed). That thread is raised as the
  // encoder thread is. The next encoder takes no picture until the drain is
  // done: x264 holds a frame in flight in about three times a queued
  // picture's memory (1080p: some 9 MiB against 3), and a next encoder that
  // filled its frame threads beside a slow drain (beside a hog, unraised,
  // 0.2-1.1 s) held both encoders' frames at once, the take's peak. The
  // pictures wait in the queue meanwhile.
  struct Drain {
    bool flushing = false;
    std::chrono::steady_clock::time_point began;
    // Set by the drain thread, `done` last under `mutex`.
    std::vector<PacketPtr> packets;
    int error = 0;
    bool done = false;
    std::thread thread;
  };
  std::unique_ptr<Drain> draining;  // the encoder thread's
  // Under `mutex`: the encoder let go still drains its frames in flight.
  bool drain_running() const { return draining && draining->flushing && !draining->done; }
  // For tests: drains wait to begin while set (pivra_vt_encoder_hold_drains).
  bool drains_held = false;  // under `mutex`

  // False when what an earlier drain gave could not be written.
  bool retire(CodecPtr old, bool flush) {
    const bool written = write_drained(true);
    draining = std::make_unique<Drain>();
    Drain* d = draining.get();
    d->flushing = flush;
    d->began = std::chrono::steady_clock::now();
    d->thread = std::thread([this, d, old = std::move(old)]() mutable {
      pivra::base::set_current_thread_name("pivra-rec-drain");
      pivra::base::raise_current_thread();
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return !drains_held; });
      }
      std::vector<PacketPtr> packets;
      int rc = d->flushing ? avcodec_send_frame(old.get(), nullptr) : AVERROR_EOF;
      while (rc >= 0) {
        PacketPtr p(av_packet_alloc());
        if (!p) {
          rc = AVERROR(ENOMEM);
          break;
        }
        if ((rc = avcodec_receive_packet(old.get(), p.get())) == 0) packets.push_back(std::move(p));
      }
      const auto drained = std::chrono::steady_clock::now();
      old.reset();
      // The old encoder's frames lay in the arenas of its own threads,
      // which the allocator keeps once they are free.
      malloc_trim(0);
      if (d->flushing) {
        const auto ms = [](auto t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t).count(); };
        pivra::diag::log(fmt::format("recording encoder: the last effort's {} packets drained in {} ms, freed in {} ms",
                                     packets.size(), ms(drained - d->began),
                                     ms(std::chrono::steady_clock::now() - drained)));
      }
      {
        std::lock_guard lock(mutex);
        d->packets = std::move(packets);
        d->error = rc == AVERROR_EOF ? 0 : rc;
        d->done = true;
      }
      // The encoder thread's pictures waited for this.
      wake.notify_all();
    });
    return written;
  }

  // Once the encoder let go is drained (with `wait`, waiting for it): its packets written.
  bool write_drained(bool wait) {
    if (!draining) return true;
    if (!wait) {
      std::lock_guard lock(mutex);
      if (!draining->done) return true;
    }
    draining->thread.join();
    const std::unique_ptr<Drain> drained = std::move(draining);
    if (drained->error != 0) {
      fail_worker(fmt::format("video encoding failed: {}", av_error_text(drained->error)));
      return false;
    }
    for (PacketPtr& p : drained->packets)
      if (!write_packet(p.get())) return false;
    return true;
  }

  // The effort the encoder thread encodes at, for the accessors.
  std::atomic<settings::Effort> effort_now{settings::Effort::normal};
  // An effort asked for from outside (pivra_vt_encoder_want_effort) in place of the steer's.
  std::atomic<int> effort_asked{-1};

  bool fits_the_movie(const CodecPtr& next) const {
    const AVCodecParameters& movie = *stream->codecpar;
    return next && next->extradata_size == movie.extradata_size &&
           std::memcmp(next->extradata, movie.extradata, static_cast<std::size_t>(movie.extradata_size)) == 0;
  }

  // Follows the effort the appends want, before the next picture: asks for
  // an encoder at it, and once that is open switches to it, the frames in
  // the running one written out ahead of the new one's; its first picture is a key
  // frame. The movie keeps the stream headers it began with: an encoder
  // whose headers differ is not taken, and no switch is tried again.
  bool follow_effort() {
    if (next_encoder) {
      std::unique_ptr<NextEncoder> next = take_next_encoder();
      return !next || switch_to(std::move(*next));
    }
    if (effort_fixed || which != settings::Codec::h264 || wanted.load() == effort) return true;
    const bool chosen_in_settings = choice != PIVRA_VT_CODEC_AUTO;
    next_encoder = std::make_unique<NextEncoder>();
    NextEncoder* next = next_encoder.get();
    next->effort = wanted.load();
    next->asked = std::chrono::steady_clock::now();
    next->opener = std::thread([this, next, chosen_in_settings] {
      pivra::base::set_current_thread_name("pivra-rec-open");
      // The take goes on meanwhile, and its queue holds a sixth of a second.
      pivra::base::raise_current_thread();
      std::string error;
      CodecPtr opened = open_take_codec(which, chosen_in_settings, width, height, fps, error, next->effort);
      {
        std::lock_guard lock(mutex);
        next->codec = std::move(opened);
        next->error = std::move(error);
        next->opened = true;
      }
      // The encoder thread switches at once, whether a picture waits or not.
      wake.notify_all();
    });
    return true;
  }

  // Switches to the encoder opened beside the running one, which drains
  // meanwhile (`retire`).
  bool switch_to(NextEncoder next) {
    if (!fits_the_movie(next.codec)) {
      effort_fixed = true;
      pivra::diag::log(fmt::format("recording encoder: stays at its effort ({})",
                                   next.codec ? "another effort changes the stream headers" : next.error));
      return retire(std::move(next.codec), false);
    }
    // The wish turned while it opened: the next look asks again.
    if (next.effort != wanted.load()) return retire(std::move(next.codec), false);
    const auto switching = std::chrono::steady_clock::now();
    if (!retire(std::exchange(codec, std::move(next.codec)), true)) return false;
    effort = next.effort;
    effort_now.store(effort);
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    pivra::diag::log(fmt::format(
        "recording encoder: {} effort, {} frame threads, after {} frames dropped; opened beside in {} ms, switched in {} ms",
        effort == settings::Effort::pressed ? "pressed" : "normal", codec->thread_count, dropped.load(),
        ms(switching - next.asked), ms(std::chrono::steady_clock::now() - switching)));
    return true;
  }

  void run_worker() {
    pivra::base::set_current_thread_name("pivra-rec-enc");
    // The take's frames wait on it (ahead of a hog in the recorder's session).
    pivra::base::raise_current_thread();
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    bool healthy = packet != nullptr;
    for (;;) {
      FramePtr picture;
      {
        std::unique_lock lock(mutex);
        // A picture waits while the encoder let go drains (see Drain).
        const auto takes_picture = [&] { return !queue.empty() && !drain_running(); };
        wake.wait(lock, [&] { return (closing && queue.empty()) || takes_picture() || (healthy && next_opened()); });
        if (queue.empty() && closing) {
          break;
        }
        if (takes_picture()) {
          picture = std::move(queue.front());
          queue.pop_front();
        }
      }
      wake.notify_all();
      if (healthy) {
        healthy = follow_effort() && (!picture || encode(picture.get(), packet.get()));
      }
    }
    if (healthy) {
      (void)(write_drained(true) && encode(nullptr, packet.get()));
    }
    // An encoder still opening, draining or freeing goes with the take.
    if (next_encoder) {
      next_encoder->opener.join();
      (void)retire(std::move(next_encoder->codec), false);
      next_encoder.reset();
    }
    if (draining) draining->thread.join();
  }

  bool append(const std::uint8_t* bgra, int src_width, int src_height, int src_stride,
              std::int64_t t_ns, std::string& error) {
    if (finished) {
      error = "the encoder has finished";
      return false;
    }
    bool dropping = false;
    if (!has_writer()) {
      if (src_width < 2 || src_height < 2) {
        error = "invalid frame size";
        return false;
      }
      width = src_width & ~1;
      height = src_height & ~1;
      if (max_queued < 0) {
        max_queued = settings::queued_pictures(width, height, fps);
      }
      make_pools();
      FramePtr first = convert(bgra, src_width, src_height, src_stride, error);
      if (!first || !open_writer(*first, error)) {
        width = height = 0;
        return false;
      }
    }
    {
      std::lock_guard lock(mutex);
      if (!worker_error.empty()) {
        error = worker_error;
        return false;
      }
      // The queue's last places take frames further apart (encoder_settings.h),
      // so that a stall of the encoder loses frames spread over it.
      const int queued = static_cast<int>(queue.size());
      dropping = frames.load() == 0 ? queued >= max_queued
                                    : !settings::queue_takes(queued, max_queued, t_ns - first_pts_ns - last_pts_ns,
                                                             1'000'000'000 / fps);
    }
    const settings::Effort steered = steer.note(dropping, t_ns);
    const int asked = effort_asked.load();
    wanted.store(asked < 0 ? steered : static_cast<settings::Effort>(asked));
    if (dropping) {
      dropped.fetch_add(1);
      return true;
    }
    FramePtr picture = convert(bgra, src_width, src_height, src_stride, error);
    if (!picture) {
      return false;
    }
    if (first_pts_ns < 0) {
      first_pts_ns = t_ns;
    }
    const std::int64_t t = settings::movie_time_ns(t_ns, first_pts_ns, last_pts_ns, frames.load() > 0);
    picture->pts = av_rescale_q(t, AVRational{1, 1'000'000'000}, kMovieTimeBase);
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(picture));
    }
    wake.notify_all();
    last_pts_ns = t;
    frames.fetch_add(1);
    return true;
  }

  bool finish(std::string& error) {
    if (finished) {
      return true;
    }
    finished = true;
    if (!has_writer()) {
      return true;
    }
    {
      std::lock_guard lock(mutex);
      closing = true;
      drains_held = false;
    }
    wake.notify_all();
    if (worker.joinable()) {
      worker.join();
    }
    const int rc = av_write_trailer(format.get());
    const std::int64_t muxed = avio_tell(format->pb);
    const int closed = avio_closep(&format->pb);
    note_write_failure(rc < 0 ? rc : closed, muxed);
    if (!worker_error.empty()) {
      settings::cut_to_complete_fragments(path);
      error = worker_error;
      return false;
    }
    if (rc < 0 || closed < 0) {
      error = fmt::format("finishing the movie failed: {}", av_error_text(rc < 0 ? rc : closed));
      return false;
    }
    return true;
  }
};

extern "C" {

PivraVtEncoderImpl* pivra_vt_encoder_open(const char* path, int32_t fps, char* err, int32_t err_len) {
  return pivra_vt_encoder_open_with(path, fps, nullptr, err, err_len);
}

PivraVtEncoderImpl* pivra_vt_encoder_open_with(const char* path, int32_t fps,
                                               const PivraVtEncoderOptions* options, char* err,
                                               int32_t err_len) {
  if (path == nullptr || *path == '\0') {
    write_error(err, err_len, "no output path");
    return nullptr;
  }
  auto encoder = std::make_unique<PivraVtEncoderImpl>();
  encoder->path = path;
  encoder->fps = fps < 1 ? 60 : fps;
  if (options != nullptr) {
    encoder->choice = options->codec;
    encoder->max_queued = options->max_queued < 0 ? kQueueForCanvas : options->max_queued;
  }
  return encoder.release();
}

bool pivra_vt_encoder_append_bgra(PivraVtEncoderImpl* handle, const uint8_t* bgra, int32_t width,
                                  int32_t height, int32_t bytes_per_row, int64_t t_ns, char* err,
                                  int32_t err_len) {
  if (handle == nullptr || bgra == nullptr) {
    write_error(err, err_len, "no encoder or no frame data");
    return false;
  }
  std::string error;
  if (!handle->append(bgra, width, height, bytes_per_row > 0 ? bytes_per_row : width * 4, t_ns, error)) {
    write_error(err, err_len, error);
    return false;
  }
  return true;
}

bool pivra_vt_encoder_finish(PivraVtEncoderImpl* handle, char* err, int32_t err_len) {
  if (handle == nullptr) {
    return true;
  }
  std::string error;
  if (!handle->finish(error)) {
    write_error(err, err_len, error.empty() ? "finishing the movie failed" : error);
    return false;
  }
  return true;
}

void pivra_vt_encoder_free(PivraVtEncoderImpl* handle) {
  if (handle == nullptr) return;
  delete handle;
  // The encoder's threads held their frames in arenas of their own, which
  // the allocator keeps once they are free (about 110 MB at 1080p after the
  // effort changed in a take): they go back to the system with the movie,
  // not at the end of the session.
  malloc_trim(0);
}

}  // extern "C"

namespace {

// A canvas-sized screen-like picture: a gradient desktop with a page of text
// lines (dark glyph strokes on light ground) over its right half. Text and
// sharp edges are what a recording codec must keep legible at the rate. Null
// when it cannot be made.
FramePtr trial_picture(int32_t width, int32_t height) {
  FramePtr picture(av_frame_alloc());
  if (!picture || width < 2 || height < 2) {
    return nullptr;
  }
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = width & ~1;
  picture->height = height & ~1;
  if (av_frame_get_buffer(picture.get(), kStrideAlign) < 0) {
    return nullptr;
  }
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? picture->height : picture->height / 2;
    const int cols = plane == 0 ? picture->width : picture->width / 2;
    const int page_x = cols / 3;
    for (int y = 0; y < rows; ++y) {
      std::uint8_t* row = picture->data[plane] + static_cast<std::ptrdiff_t>(y) * picture->linesize[plane];
      for (int x = 0; x < picture->linesize[plane]; ++x) {
        std::uint8_t v = static_cast<std::uint8_t>(plane == 0 ? 60 + (y * 80) / rows : plane == 1 ? 150 : 110);
        if (x >= page_x && x < cols) {
          if (plane != 0) {
            v = 128;
          } else {
            // 18-row lines of 11-row glyphs: 5-px strokes with 2-px gaps, words split by pseudo-random spaces.
            const int line_row = y % 18;
            const int col = x - page_x;
            const unsigned word = static_cast<unsigned>((col / 40) * 2654435761u + (y / 18) * 40503u);
            const bool space = (col % 40) >= 28 + static_cast<int>(word % 8);
            v = (line_row >= 4 && line_row < 15 && col % 7 < 5 && !space) ? 40 : 235;
          }
        }
        row[x] = v;
      }
    }
  }
  return picture;
}

}  // namespace

extern "C" {

const char* pivra_vt_encoder_prepare(int32_t width, int32_t height, int32_t fps) {
  FramePtr picture = trial_picture(width, height);
  if (!picture) {
    return "h264";
  }
  return automatic_codec(*picture, fps < 1 ? 60 : fps) == settings::Codec::hevc ? "hevc" : "h264";
}

bool pivra_vt_encoder_prepare_canvas(PivraVtEncoderImpl* handle, int32_t width, int32_t height, char* err,
                                     int32_t err_len) {
  if (handle == nullptr || handle->has_writer() || handle->finished) {
    write_error(err, err_len, "the encoder has started or finished already");
    return false;
  }
  FramePtr picture = trial_picture(width, height);
  if (!picture) {
    write_error(err, err_len, "invalid frame size");
    return false;
  }
  std::string error;
  handle->prepared = handle->open_codec_for(*picture, handle->prepared_which, error);
  if (!handle->prepared) {
    write_error(err, err_len, error);
    return false;
  }
  return true;
}

int32_t pivra_vt_encoder_width(const PivraVtEncoderImpl* handle) { return handle ? handle->width : 0; }
int32_t pivra_vt_encoder_height(const PivraVtEncoderImpl* handle) { return handle ? handle->height : 0; }
uint64_t pivra_vt_encoder_frames(const PivraVtEncoderImpl* handle) { return handle ? handle->frames.load() : 0; }
uint64_t pivra_vt_encoder_dropped(const PivraVtEncoderImpl* handle) {
  return handle ? handle->dropped.load() : 0;
}
int32_t pivra_vt_encoder_queued(PivraVtEncoderImpl* handle) {
  if (handle == nullptr) {
    return 0;
  }
  std::lock_guard lock(handle->mutex);
  return static_cast<int32_t>(handle->queue.size());
}
bool pivra_vt_encoder_failed(PivraVtEncoderImpl* handle) {
  if (handle == nullptr) {
    return false;
  }
  std::lock_guard lock(handle->mutex);
  return !handle->worker_error.empty();
}
bool pivra_vt_encoder_disk_full(PivraVtEncoderImpl* handle, uint64_t* need) {
  if (handle == nullptr) {
    return false;
  }
  std::lock_guard lock(handle->mutex);
  if (!handle->refused) {
    return false;
  }
  if (need != nullptr) {
    *need = *handle->refused;
  }
  return true;
}
bool pivra_vt_encoder_pressed(const PivraVtEncoderImpl* handle) {
  return handle != nullptr && handle->effort_now.load() == settings::Effort::pressed;
}
void pivra_vt_encoder_want_effort(PivraVtEncoderImpl* handle, int32_t pressed) {
  if (handle == nullptr) return;
  handle->effort_asked.store(pressed < 0 ? -1 : static_cast<int>(pressed > 0 ? settings::Effort::pressed : settings::Effort::normal));
}
void pivra_vt_encoder_hold_drains(PivraVtEncoderImpl* handle, bool hold) {
  if (handle == nullptr) return;
  {
    std::lock_guard lock(handle->mutex);
    handle->drains_held = hold && !handle->closing;
  }
  handle->wake.notify_all();
}
const char* pivra_vt_encoder_codec(const PivraVtEncoderImpl* handle) { return handle ? handle->codec_name : ""; }
const char* pivra_vt_encoder_note(const PivraVtEncoderImpl* handle) {
  return handle ? handle->fallback_note.c_str() : "";
}

}  // extern "C"
