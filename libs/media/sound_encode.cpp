#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <fmt/format.h>

#include "media/ffmpeg_handles.h"
#include "media/ffmpeg_log.h"
#include "media/sound_sample.h"
#include "media/video_input.h"

namespace pivra::media {
namespace {

struct ResamplerDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerDeleter>;

// A channel layout owned by value (a custom order's map is freed with it).
struct ChannelLayout {
  AVChannelLayout layout{};
  ChannelLayout() = default;
  ChannelLayout(ChannelLayout&& other) noexcept : layout(std::exchange(other.layout, AVChannelLayout{})) {}
  ChannelLayout& operator=(ChannelLayout&&) = delete;
  ~ChannelLayout() { av_channel_layout_uninit(&layout); }
  AVChannelLayout* get() { return &layout; }
  const AVChannelLayout* get() const { return &layout; }
  const AVChannelLayout* operator->() const { return &layout; }
};

std::string failed(const std::filesystem::path& file, std::string_view what, int code) {
  return fmt::format("{}: {} ({})", file.string(), what, ffmpeg::error_text(code));
}

// A sound file open for decoding, its layout named (a WAV names none: the
// usual one for its channels).
struct SoundFile {
  ffmpeg::InputPtr format;
  ffmpeg::CodecPtr codec;
  int index = -1;
  ChannelLayout layout;
};

std::expected<SoundFile, std::string> open_sound(const std::filesystem::path& file) {
  auto opened = ffmpeg::open_local_file(file);
  if (!opened) return std::unexpected(fmt::format("{}: does not open ({})", file.string(), opened.error()));
  SoundFile f;
  f.format = std::move(*opened);
  int rc = 0;
  if (rc = avformat_find_stream_info(f.format.get(), nullptr); rc < 0) return std::unexpected(failed(file, "no streams", rc));
  const AVCodec* decoder = nullptr;
  f.index = av_find_best_stream(f.format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (f.index < 0 || decoder == nullptr) return std::unexpected(failed(file, "no sound", f.index));
  f.codec.reset(avcodec_alloc_context3(decoder));
  if (!f.codec) return std::unexpected(file.string() + ": no decoder");
  if (rc = avcodec_parameters_to_context(f.codec.get(), f.format->streams[f.index]->codecpar); rc < 0)
    return std::unexpected(failed(file, "no decoder", rc));
  if (rc = avcodec_open2(f.codec.get(), decoder, nullptr); rc < 0) return std::unexpected(failed(file, "no decoder", rc));
  if (f.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(f.layout.get(), f.codec->ch_layout.nb_channels);
  else if (rc = av_channel_layout_copy(f.layout.get(), &f.codec->ch_layout); rc < 0)
    return std::unexpected(failed(file, "no layout", rc));
  return f;
}

// The mix: its rate and layout, and its samples, a plane a channel.
struct Mix {
  int rate = 0;
  ChannelLayout layout;
  std::vector<std::vector<float>> planes;
};

// Adds the stretch of `f` into the piece (which starts at sample
// `piece_from` of the mix and holds `piece_samples`), converted to the mix's
// rate and layout.
std::expected<void, std::string> mix_in(SoundFile& f, const SoundStretch& s, Mix& mix, std::size_t piece_from,
                                        std::size_t piece_samples) {
  const auto first = static_cast<std::int64_t>(std::llround(s.at_s * mix.rate));
  const auto wanted = std::min<std::int64_t>(std::llround(s.length_s * mix.rate),
                                             static_cast<std::int64_t>(piece_samples) - first);
  if (wanted <= 0 || first < 0) return {};
  SwrContext* made = nullptr;
  int rc = swr_alloc_set_opts2(&made, mix.layout.get(), AV_SAMPLE_FMT_FLTP, mix.rate, f.layout.get(),
                               f.codec->sample_fmt, f.codec->sample_rate, 0, nullptr);
  if (rc < 0) return std::unexpected(failed(s.file, "no resampler", rc));
  const ResamplerPtr resampler(made);
  if (rc = swr_init(resampler.get()); rc < 0) return std::unexpected(failed(s.file, "no resampler", rc));
  avcodec_flush_buffers(f.codec.get());
  (void)av_seek_frame(f.format.get(), -1, static_cast<std::int64_t>(std::max(s.from_s, 0.0) * AV_TIME_BASE),
                      AVSEEK_FLAG_BACKWARD);
  const AVStream* stream = f.format->streams[f.index];
  const std::size_t channels = mix.planes.size();
  // The next converted sample's place, counted from the stretch's start.
  std::optional<std::int64_t> next;
  std::vector<std::vector<float>> converted(channels);
  std::vector<std::uint8_t*> out(channels);
  const ffmpeg::PacketPtr packet(av_packet_alloc());
  const ffmpeg::FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return std::unexpected(std::string("out of memory"));
  bool ended = false;
  while (!ended && (!next || *next < wanted)) {
    rc = av_read_frame(f.format.get(), packet.get());
    if (rc < 0) {
      ended = true;
      (void)avcodec_send_packet(f.codec.get(), nullptr);
    } else if (packet->stream_index != f.index) {
      av_packet_unref(packet.get());
      continue;
    } else {
      rc = avcodec_send_packet(f.codec.get(), packet.get());
      av_packet_unref(packet.get());
      if (rc < 0 && rc != AVERROR(EAGAIN)) return std::unexpected(failed(s.file, "does not decode", rc));
    }
    while (avcodec_receive_frame(f.codec.get(), frame.get()) == 0) {
      if (!next) {
        const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : 0;
        next = std::llround((double(pts) * av_q2d(stream->time_base) - s.from_s) * mix.rate);
      }
      const int room = std::max(swr_get_out_samples(resampler.get(), frame->nb_samples), 0);
      for (std::size_t c = 0; c < channels; ++c) {
        converted[c].resize(static_cast<std::size_t>(room));
        out[c] = reinterpret_cast<std::uint8_t*>(converted[c].data());
      }
      const int n = swr_convert(resampler.get(), out.data(), room,
                                const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
      av_frame_unref(frame.get());
      if (n < 0) return std::unexpected(failed(s.file, "does not convert", n));
      for (int i = 0; i < n; ++i) {
        const std::int64_t k = *next + i;
        if (k < 0 || k >= wanted) continue;
        const auto to = piece_from + static_cast<std::size_t>(first + k);
        for (std::size_t c = 0; c < channels; ++c) mix.planes[c][to] += s.gain * converted[c][static_cast<std::size_t>(i)];
      }
      *next += n;
    }
  }
  return {};
}

// The mix encoded as AAC at `kbps`: the bytes of its packets.
std::expected<std::uint64_t, std::string> aac_bytes(const Mix& mix, std::uint32_t kbps) {
  quiet_ffmpeg_info();
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (encoder == nullptr) return std::unexpected(std::string("no AAC encoder"));
  const ffmpeg::CodecPtr codec(avcodec_alloc_context3(encoder));
  if (!codec) return std::unexpected(std::string("no AAC encoder"));
  codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  codec->sample_rate = mix.rate;
  if (av_channel_layout_copy(&codec->ch_layout, mix.layout.get()) < 0) return std::unexpected(std::string("out of memory"));
  codec->bit_rate = std::int64_t{kbps} * 1000;
  codec->time_base = {1, mix.rate};
  if (const int rc = avcodec_open2(codec.get(), encoder, nullptr); rc < 0)
    return std::unexpected(fmt::format("the AAC encoder does not open ({})", ffmpeg::error_text(rc)));
  const ffmpeg::FramePtr frame(av_frame_alloc());
  const ffmpeg::PacketPtr packet(av_packet_alloc());
  if (!frame || !packet) return std::unexpected(std::string("out of memory"));
  const int frame_size = codec->frame_size > 0 ? codec->frame_size : 1024;
  frame->nb_samples = frame_size;
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->sample_rate = mix.rate;
  if (av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
    return std::unexpected(std::string("out of memory"));
  std::uint64_t bytes = 0;
  const auto drain = [&]() -> std::expected<void, std::string> {
    int rc = 0;
    while ((rc = avcodec_receive_packet(codec.get(), packet.get())) == 0) {
      bytes += static_cast<std::uint64_t>(packet->size);
      av_packet_unref(packet.get());
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
      return std::unexpected(fmt::format("the AAC encoder failed ({})", ffmpeg::error_text(rc)));
    return {};
  };
  // Whole frames, the last one filled out with silence.
  const std::size_t samples = mix.planes.empty() ? 0 : mix.planes[0].size();
  for (std::size_t at = 0; at < samples; at += static_cast<std::size_t>(frame_size)) {
    if (av_frame_make_writable(frame.get()) < 0) return std::unexpected(std::string("out of memory"));
    const std::size_t n = std::min(samples - at, static_cast<std::size_t>(frame_size));
    for (std::size_t c = 0; c < mix.planes.size(); ++c) {
      auto* plane = reinterpret_cast<float*>(frame->extended_data[c]);
      std::fill(plane, plane + frame_size, 0.0f);
      std::copy_n(mix.planes[c].begin() + static_cast<std::ptrdiff_t>(at), n, plane);
    }
    frame->pts = static_cast<std::int64_t>(at);
    if (const int rc = avcodec_send_frame(codec.get(), frame.get()); rc < 0)
      return std::unexpected(fmt::format("the AAC encoder failed ({})", ffmpeg::error_text(rc)));
    if (auto drained = drain(); !drained) return std::unexpected(drained.error());
  }
  if (const int rc = avcodec_send_frame(codec.get(), nullptr); rc < 0 && rc != AVERROR_EOF)
    return std::unexpected(fmt::format("the AAC encoder failed ({})", ffmpeg::error_text(rc)));
  if (auto drained = drain(); !drained) return std::unexpected(drained.error());
  return bytes;
}

}  // namespace

std::expected<EncodedSound, std::string> encode_sound_pieces(const std::vector<SoundPiece>& pieces, std::uint32_t kbps,
                                                             bool at_48k_stereo) {
  // Each file opened once, its format read before anything is mixed.
  std::vector<std::pair<std::filesystem::path, SoundFile>> files;
  const auto file_of = [&](const std::filesystem::path& path) -> std::expected<SoundFile*, std::string> {
    for (auto& [p, f] : files)
      if (p == path) return &f;
    auto opened = open_sound(path);
    if (!opened) return std::unexpected(opened.error());
    files.emplace_back(path, std::move(*opened));
    return &files.back().second;
  };
  EncodedSound sound;
  for (const SoundPiece& piece : pieces)
    for (const SoundStretch& s : piece.stretches) {
      auto f = file_of(s.file);
      if (!f) return std::unexpected(f.error());
      if (sound.rate == 0) sound.rate = static_cast<std::uint32_t>((*f)->codec->sample_rate);
      sound.channels = std::max(sound.channels, static_cast<std::uint32_t>(std::max((*f)->layout->nb_channels, 1)));
    }
  if (at_48k_stereo || sound.rate == 0) sound.rate = 48'000, sound.channels = 2;

  Mix mix;
  mix.rate = static_cast<int>(sound.rate);
  av_channel_layout_default(mix.layout.get(), static_cast<int>(sound.channels));
  mix.planes.resize(sound.channels);
  for (const SoundPiece& piece : pieces) {
    const std::size_t from = mix.planes[0].size();
    const auto samples = static_cast<std::size_t>(std::llround(std::max(piece.length_s, 0.0) * mix.rate));
    for (auto& plane : mix.planes) plane.resize(from + samples);
    for (const SoundStretch& s : piece.stretches) {
      auto f = file_of(s.file);
      if (!f) return std::unexpected(f.error());
      if (auto mixed = mix_in(**f, s, mix, from, samples); !mixed) return std::unexpected(mixed.error());
    }
  }
  auto bytes = aac_bytes(mix, kbps);
  if (!bytes) return std::unexpected(bytes.error());
  sound.aac_bytes = *bytes;
  return sound;
}

}  // namespace pivra::media
