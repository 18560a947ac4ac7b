#include "media/frame_seeker.h"

#include <algorithm>

#include <fmt/format.h>

#include "media/movie_native.h"
#include "media/native_module.h"

namespace pivra::media {
namespace {

// a * b / c rounded to the nearest, halves away from zero.
std::int64_t rescale(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return static_cast<std::int64_t>((std::uint64_t{a} * b + c / 2) / c);
}

}  // namespace

std::string FrameSeekerFailure::message() const {
  switch (error) {
    case FrameSeekerError::not_a_file:
      return "not a regular file";
    case FrameSeekerError::no_video_track:
      return "no video track";
    case FrameSeekerError::cannot_decode:
      return "cannot decode the video track";
    case FrameSeekerError::cannot_open:
      break;
  }
  return fmt::format("could not open the movie: {}", detail);
}

FittedRect fit_inside(std::uint32_t sw, std::uint32_t sh, std::uint32_t bw, std::uint32_t bh) {
  if (sw == 0 || sh == 0) return {0, 0, bw, bh};
  // Rounded to the nearest pixel, as the converter's scaler fits a picture.
  const auto w = static_cast<std::uint32_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(bw, rescale(bh, sw, sh))));
  const auto h = static_cast<std::uint32_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(bh, rescale(bw, sh, sw))));
  return {(bw - std::min(w, bw)) / 2, (bh - std::min(h, bh)) / 2, std::min(w, bw), std::min(h, bh)};
}

std::vector<KeyFrame> movie_key_frames(const std::filesystem::path& path) {
  const auto native = native::get<MovieNative>();
  if (!native) return {};
  return (*native)->key_frames(path);
}

std::vector<MoviePacket> movie_packets(const std::filesystem::path& path) {
  const auto native = native::get<MovieNative>();
  if (!native) return {};
  return (*native)->packets(path);
}

std::expected<MediaFacts, FactsFailure> media_facts(const std::filesystem::path& path, const FactsAsk& ask) {
  const auto native = native::get<MovieNative>();
  if (!native) return std::unexpected(FactsFailure{false, native.error()});
  return (*native)->facts(path, ask);
}

std::optional<std::uint64_t> last_packet_end_ms(const std::filesystem::path& path, bool picture,
                                                std::optional<std::uint64_t> from_ms, std::chrono::milliseconds limit) {
  const auto native = native::get<MovieNative>();
  if (!native) return std::nullopt;
  return (*native)->last_packet_end(path, picture, from_ms, limit);
}

std::expected<EncodedSound, std::string> encoded_sound(const std::vector<SoundPiece>& pieces, std::uint32_t kbps,
                                                       bool at_48k_stereo) {
  const auto native = native::get<MovieNative>();
  if (!native) return std::unexpected(native.error());
  return (*native)->encode_sound(pieces, kbps, at_48k_stereo);
}

FrameSeeker::FrameSeeker(std::unique_ptr<FrameDecoder> decoder) : decoder_(std::move(decoder)) {}
FrameSeeker::FrameSeeker(FrameSeeker&&) noexcept = default;
FrameSeeker& FrameSeeker::operator=(FrameSeeker&&) noexcept = default;
FrameSeeker::~FrameSeeker() = default;

std::expected<FrameSeeker, FrameSeekerFailure> FrameSeeker::open(const std::filesystem::path& path,
                                                                 unsigned threads) {
  const auto native = native::get<MovieNative>();
  if (!native) return std::unexpected(FrameSeekerFailure{FrameSeekerError::cannot_open, native.error()});
  auto decoder = (*native)->open_decoder(path, threads);
  if (!decoder) return std::unexpected(decoder.error());
  return FrameSeeker(std::move(*decoder));
}

bool FrameSeeker::frame_at(std::uint64_t time_ms, std::uint32_t width, std::uint32_t height,
                           std::span<std::uint8_t> bgra) {
  return decoder_->frame_at(time_ms, width, height, bgra);
}

bool FrameSeeker::play_from(std::uint64_t time_ms) { return decoder_->play_from(time_ms); }

bool FrameSeeker::advance(std::optional<std::int64_t> behind_until_us) { return decoder_->advance(behind_until_us); }

std::optional<std::int64_t> FrameSeeker::held_time_us(HeldFrame which) const { return decoder_->held_time_us(which); }

std::optional<std::pair<std::uint32_t, std::uint32_t>> FrameSeeker::source_size() const {
  return decoder_->source_size();
}

bool FrameSeeker::scale_held(HeldFrame which, ScaleQuality quality, std::uint32_t width, std::uint32_t height,
                             std::span<std::uint8_t> bgra, const std::optional<PicturePart>& part) {
  return decoder_->scale_held(which, quality, width, height, bgra, part);
}

const FrameSeekerCounts& FrameSeeker::counts() const { return decoder_->counts(); }

}  // namespace pivra::media
