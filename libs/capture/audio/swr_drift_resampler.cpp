// The drift resampler on libswresample: a same-rate context whose
// compensation alone changes the track's length.

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "capture/audio/drift_resampler.h"

namespace pivra::capture::audio {

namespace {

struct SwrFree {
  void operator()(SwrContext* swr) const { swr_free(&swr); }
};
using SwrHandle = std::unique_ptr<SwrContext, SwrFree>;

class SwrDriftResampler final : public DriftResampler {
 public:
  SwrDriftResampler(SwrHandle swr, std::uint32_t rate, std::uint16_t channels)
      : swr_(std::move(swr)), rate_(rate), channels_(channels) {}

  void compensate(int delta, int span) override { swr_set_compensation(swr_.get(), delta, span); }

  std::int64_t buffered() const override { return swr_get_delay(swr_.get(), rate_); }

  std::optional<std::vector<std::int16_t>> convert(std::span<const std::int16_t> in) override {
    const int frames = static_cast<int>(in.size() / channels_);
    // Draining has no input to size the output by: room for what it holds and the filter's tail.
    const int room = swr_get_out_samples(swr_.get(), frames) + (frames == 0 ? 64 : 0);
    std::vector<std::int16_t> out(static_cast<std::size_t>(std::max(room, 0)) * channels_);
    const auto* src = reinterpret_cast<const std::uint8_t*>(in.data());
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    const int got = frames == 0 ? swr_convert(swr_.get(), &dst, room, nullptr, 0)
                                : swr_convert(swr_.get(), &dst, room, &src, frames);
    if (got < 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(got) * channels_);
    return out;
  }

 private:
  SwrHandle swr_;
  std::uint32_t rate_;
  std::uint16_t channels_;
};

}  // namespace

std::unique_ptr<DriftResampler> swr_drift_resampler(std::uint32_t rate, std::uint16_t channels) {
  SwrContext* raw = nullptr;
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, channels);
  const int rc = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_S16, static_cast<int>(rate), &layout,
                                     AV_SAMPLE_FMT_S16, static_cast<int>(rate), 0, nullptr);
  SwrHandle swr(raw);
  av_channel_layout_uninit(&layout);
  if (rc < 0 || !swr || av_opt_set_int(swr.get(), "flags", SWR_FLAG_RESAMPLE, 0) < 0 || swr_init(swr.get()) < 0) {
    return nullptr;
  }
  return std::make_unique<SwrDriftResampler>(std::move(swr), rate, channels);
}

}  // namespace pivra::capture::audio
