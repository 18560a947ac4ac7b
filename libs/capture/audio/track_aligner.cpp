#include "capture/audio/track_aligner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "capture/audio/pcm.h"
#include "capture/diagnostics.h"

namespace pivra::capture::audio {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

TrackAligner::TrackAligner(std::string name, std::uint32_t rate, std::uint16_t channels, Write write, Written written,
                           AlignerTuning tuning)
    : name_(std::move(name)),
      rate_(std::max<std::uint32_t>(rate, 1)),
      channels_(std::max<std::uint16_t>(channels, 1)),
      write_(std::move(write)),
      written_(std::move(written)),
      tuning_(tuning) {}

TrackAligner::~TrackAligner() = default;

std::int64_t TrackAligner::frames_ns(std::int64_t frames) const {
  return static_cast<std::int64_t>(static_cast<__int128>(frames) * kNsPerSecond / rate_);
}

std::int64_t TrackAligner::ns_frames(std::int64_t ns) const {
  return static_cast<std::int64_t>((static_cast<__int128>(ns) * rate_ + kNsPerSecond / 2) / kNsPerSecond);
}

std::int64_t TrackAligner::shift_frames() const {
  const std::int64_t buffered = resampler_ ? resampler_->buffered() : 0;
  return file_frames_ + buffered - static_cast<std::int64_t>(decided_frames_);
}

std::int64_t TrackAligner::file_end_ns() const {
  const std::int64_t buffered = resampler_ ? resampler_->buffered() : 0;
  return first_ns_.value_or(start_ns_.value_or(0)) + frames_ns(file_frames_ + buffered);
}

void TrackAligner::begin(std::uint64_t start_ns) { start_ns_ = static_cast<std::int64_t>(start_ns); }

bool TrackAligner::push(std::vector<std::int16_t> samples, std::uint64_t captured_ns) {
  samples.resize(samples.size() / channels_ * channels_);
  const std::uint64_t frames = samples.size() / channels_;
  if (frames == 0) return !failed_;
  return hold(Held{std::move(samples), frames, static_cast<std::int64_t>(captured_ns), 0, false});
}

bool TrackAligner::push_hole(std::uint64_t frames, std::uint64_t captured_ns) {
  if (frames == 0) return !failed_;
  return hold(Held{{}, frames, static_cast<std::int64_t>(captured_ns), 0, true});
}

bool TrackAligner::hold(Held block) {
  if (failed_) return false;
  block.anchor_ns = block.captured_ns - frames_ns(static_cast<std::int64_t>(stream_frames_));
  stream_frames_ += block.frames;
  newest_captured_ = std::max(newest_captured_, block.captured_ns);
  held_.push_back(std::move(block));
  return write_due(std::nullopt);
}

bool TrackAligner::tick(std::uint64_t now) { return write_due(static_cast<std::int64_t>(now)); }

bool TrackAligner::finish(std::uint64_t end) {
  while (!held_.empty()) {
    if (!write_front(false)) return false;
  }
  if (!first_ns_) {
    if (!start_ns_) return drain_resampler();
    first_ns_ = start_ns_;
  }
  const std::int64_t gap = static_cast<std::int64_t>(end) - file_end_ns();
  if (gap > static_cast<std::int64_t>(tuning_.end_gap_ns)) {
    log_line(fmt::format("{}: the sound server delivered nothing for the last {:.0f} ms before the stop; silence put in",
                         name_, ms(gap)));
    ++stats_.silence_runs;
    if (!insert_silence(static_cast<std::uint64_t>(ns_frames(gap)))) return false;
  }
  return drain_resampler();
}

bool TrackAligner::write_due(std::optional<std::int64_t> now_ns) {
  const auto hold_ns = static_cast<std::int64_t>(tuning_.hold_ns);
  while (!held_.empty()) {
    const std::int64_t captured = held_.front().captured_ns;
    const bool complete = newest_captured_ >= captured + hold_ns;
    // With nothing newer arriving, a block is written once it waited two holds.
    const bool overdue = now_ns && *now_ns >= captured + 2 * hold_ns;
    if (!complete && !overdue) break;
    if (!write_front(complete)) return false;
  }
  return !failed_;
}

bool TrackAligner::write_front(bool window_complete) {
  const Held& front = held_.front();
  // The earliest the blocks of the next hold say frame 0 was captured: a late
  // block among them cannot raise it, one on time brings it down.
  std::int64_t anchor = std::numeric_limits<std::int64_t>::max();
  for (const Held& b : held_) {
    if (b.captured_ns <= front.captured_ns + static_cast<std::int64_t>(tuning_.hold_ns)) {
      anchor = std::min(anchor, b.anchor_ns);
    }
  }
  const auto stall_ns = static_cast<std::int64_t>(tuning_.stall_ns);
  if (!first_ns_) {
    // The file starts at the first sample, or where the stream started when
    // the server delivered nothing for a while before it.
    first_ns_ = anchor;
    if (start_ns_ && anchor - *start_ns_ > static_cast<std::int64_t>(tuning_.late_start_ns)) {
      first_ns_ = start_ns_;
      log_line(fmt::format("{}: the sound server delivered nothing for the first {:.0f} ms of the stream; silence put in",
                           name_, ms(anchor - *start_ns_)));
      ++stats_.silence_runs;
      if (!insert_silence(static_cast<std::uint64_t>(ns_frames(anchor - *start_ns_)))) return false;
    }
  } else {
    const std::int64_t lag = anchor - *first_ns_ - frames_ns(shift_frames());
    if (window_complete && lag > stall_ns) {
      log_line(fmt::format("{}: the sound server delivered nothing for {:.0f} ms at {:.3f} s; silence put in", name_,
                           ms(lag), static_cast<double>(file_end_ns()) / 1e9));
      ++stats_.silence_runs;
      if (!insert_silence(static_cast<std::uint64_t>(ns_frames(lag)))) return false;
    }
  }

  // The drift: the smallest deviation over the window around this block
  // (the blocks written before it with the place each got, those held with the place they will get).
  const std::int64_t base = *first_ns_ + frames_ns(shift_frames());
  const std::int64_t since = front.captured_ns - static_cast<std::int64_t>(tuning_.drift_window_ns - tuning_.hold_ns);
  while (!past_.empty() && past_.front().captured_ns < since) past_.pop_front();
  const std::int64_t drift = std::min(anchor - base, past_.empty() ? anchor - base : past_.front().deviation_ns);
  steer(drift, held_.front().frames);

  Held block = std::move(held_.front());
  held_.pop_front();
  decided_frames_ += block.frames;
  const Past past{block.captured_ns, block.anchor_ns - base};
  bool ok = true;
  if (block.hole) {
    log_line(fmt::format("{}: the sound server reported a gap of {:.1f} ms at {:.3f} s", name_,
                         ms(frames_ns(static_cast<std::int64_t>(block.frames))),
                         static_cast<double>(file_end_ns()) / 1e9));
    ++stats_.silence_runs;
    ok = insert_silence(block.frames);
  } else {
    ok = emit(std::move(block.samples));
  }
  // Kept as a sliding minimum: a deviation above a later one can never be the smallest again.
  while (!past_.empty() && past_.back().deviation_ns >= past.deviation_ns) past_.pop_back();
  past_.push_back(past);
  return ok;
}

void TrackAligner::steer(std::int64_t drift_ns, std::uint64_t frames) {
  const std::int64_t size = std::llabs(drift_ns);
  if (!compensating_ && size > static_cast<std::int64_t>(tuning_.drift_on_ns)) {
    compensating_ = true;
  } else if (compensating_ && size < static_cast<std::int64_t>(tuning_.drift_off_ns)) {
    compensating_ = false;
  }
  if (!compensating_) {
    if (resampler_ && compensation_left_ > 0) resampler_->compensate(0, 0);
    compensation_left_ = 0;
    return;
  }
  if (!resampler_) {
    auto resampler = tuning_.make_resampler ? tuning_.make_resampler(rate_, channels_) : nullptr;
    if (!resampler) {
      log_line(fmt::format("{}: the drift of the sound device cannot be compensated (no resampler)", name_));
      tuning_.drift_on_ns = std::numeric_limits<std::uint64_t>::max();  // do not try again
      compensating_ = false;
      return;
    }
    resampler_ = std::move(resampler);
    log_line(fmt::format("{}: compensating a drift of {:.1f} ms from the session clock by resampling", name_,
                         ms(drift_ns)));
  }
  // The resampler spreads a correction of `delta` samples over the next `span`
  // samples it puts out, and a span no longer than its correction stops its
  // clock (a division by zero): a sound server that hands over 1-frame blocks
  // must not make the span a block. The correction is set once per second of
  // audio instead, over a span of that second, and stays a small part of it.
  const auto n = static_cast<std::int64_t>(frames);
  if (compensation_left_ > 0) {
    compensation_left_ -= n;
    return;
  }
  // Positive: the file is behind the clock and is stretched.
  const double most = std::min(tuning_.max_compensation, 0.1);
  const double fraction = std::clamp(static_cast<double>(drift_ns) / 1e9 / tuning_.drift_seconds, -most, most);
  const auto span = static_cast<int>(rate_);
  resampler_->compensate(static_cast<int>(std::lround(fraction * span)), span);
  compensation_left_ = span - n;
}

bool TrackAligner::insert_silence(std::uint64_t frames) {
  stats_.inserted_frames += frames;
  while (frames > 0) {
    const std::uint64_t n = std::min<std::uint64_t>(frames, kSilenceBlock);
    if (!emit(std::vector<std::int16_t>(n * channels_, 0))) return false;
    frames -= n;
  }
  return true;
}

bool TrackAligner::emit(std::vector<std::int16_t> samples) {
  if (!resampler_) return emit_plain(std::move(samples));
  auto out = resampler_->convert(samples);
  if (!out) {
    // Not expected; keep the sound rather than lose it.
    resampler_.reset();
    return emit_plain(std::move(samples));
  }
  stats_.resampled_frames +=
      static_cast<std::int64_t>(out->size() / channels_) - static_cast<std::int64_t>(samples.size() / channels_);
  return emit_plain(std::move(*out));
}

bool TrackAligner::emit_plain(std::vector<std::int16_t> samples) {
  if (failed_) return false;
  const auto frames = static_cast<std::int64_t>(samples.size() / channels_);
  if (frames == 0) return true;
  const std::int64_t t = first_ns_.value_or(0) + frames_ns(file_frames_);
  if (!write_(std::move(samples))) {
    failed_ = true;
    return false;
  }
  file_frames_ += frames;
  stats_.frames_written += static_cast<std::uint64_t>(frames);
  if (written_) written_(static_cast<std::uint64_t>(std::max<std::int64_t>(t, 0)), static_cast<std::uint64_t>(frames));
  return true;
}

bool TrackAligner::drain_resampler() {
  if (!resampler_) return !failed_;
  auto out = resampler_->convert({});
  resampler_.reset();
  if (!out || out->empty()) return !failed_;
  stats_.resampled_frames += static_cast<std::int64_t>(out->size() / channels_);
  return emit_plain(std::move(*out));
}

}  // namespace pivra::capture::audio
