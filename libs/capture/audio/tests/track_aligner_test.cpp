// The audio clock of a track, driven by synthetic streams: every frame of the
// stream carries its own position, so the file shows where each one landed.

#include "capture/audio/track_aligner.h"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "wav_file.h"

namespace {

using pivra::capture::audio::AlignerTuning;
using pivra::capture::audio::TrackAligner;
using pivra::capture::testing::zero_runs;

constexpr std::uint32_t kRate = 48'000;
constexpr std::int64_t kMs = 1'000'000;
constexpr std::uint64_t kBlock = 960;  // 20 ms

// Stream frame f holds 1 + f % 20000 in both channels: never 0, so every zero in
// the file is silence the aligner put in, and a value tells which frame it is.
std::int16_t mark(std::uint64_t frame) { return static_cast<std::int16_t>(1 + frame % 20'000); }

struct Track {
  std::vector<std::int16_t> file;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> rows;  // t_ns, frames
  int writes_allowed = -1;                                    // < 0: all
  bool keep_file = true;                                      // false: long takes only look at what passes
  std::uint64_t written = 0;                                  // frames
  // Sees each block written, with the file position of its first frame.
  std::function<void(std::uint64_t, const std::vector<std::int16_t>&)> probe;
  TrackAligner aligner{"test", kRate, 2,
                       [this](std::vector<std::int16_t> b) {
                         if (writes_allowed == 0) return false;
                         if (writes_allowed > 0) --writes_allowed;
                         if (probe) probe(written, b);
                         written += b.size() / 2;
                         if (keep_file) file.insert(file.end(), b.begin(), b.end());
                         return true;
                       },
                       [this](std::uint64_t t, std::uint64_t n) { rows.emplace_back(t, n); },
                       // The module's resampler, linked here rather than loaded.
                       AlignerTuning{.make_resampler = &pivra::capture::audio::swr_drift_resampler}};
  std::uint64_t frames() const { return written; }
};

// A stream of blocks (20 ms unless `block_frames` says otherwise) whose frame
// 0 is captured at `start_ns`. `rate_scale` above 1 is a device clock running
// fast. `arrival(i, due)` gives when block i (due at `due`, the instant its
// last frame was captured) reaches the aligner; a block's stamp is its arrival
// minus its length, as the capturers stamp them. A stream is first in, first
// out: no block arrives before the one ahead of it. Ticks run every 10 ms of
// session time, as the capture threads' pumps do.
struct Feed {
  std::int64_t start_ns = 0;
  double rate_scale = 1.0;
  std::function<std::int64_t(std::uint64_t, std::int64_t)> arrival = [](std::uint64_t, std::int64_t due) { return due; };
  std::function<bool(std::uint64_t)> delivered = [](std::uint64_t) { return true; };  // false: the server skipped it
  std::function<std::uint64_t(std::uint64_t)> block_frames = [](std::uint64_t) { return kBlock; };

  std::int64_t run(Track& t, double seconds) const {
    const auto total = static_cast<std::uint64_t>(seconds * kRate);
    struct Due {
      std::int64_t at;
      std::uint64_t frames;
    };
    std::vector<Due> due;
    for (std::uint64_t i = 0, frame = 0; frame < total; ++i) {
      const std::uint64_t n = std::clamp<std::uint64_t>(block_frames(i), 1, total - frame);
      frame += n;
      if (!delivered(i)) continue;
      const auto end = start_ns + static_cast<std::int64_t>(static_cast<double>(frame) * 1e9 / (kRate * rate_scale));
      due.push_back({std::max({arrival(i, end), end, due.empty() ? end : due.back().at}), n});
    }
    std::uint64_t frame = 0;
    std::int64_t clock = start_ns;
    for (const auto& [at, n] : due) {
      for (; clock + 10 * kMs <= at; clock += 10 * kMs) t.aligner.tick(static_cast<std::uint64_t>(clock));
      std::vector<std::int16_t> samples;
      samples.reserve(2 * n);
      for (std::uint64_t k = 0; k < n; ++k, ++frame) samples.insert(samples.end(), 2, mark(frame));
      const auto length = static_cast<std::int64_t>(n * 1'000'000'000 / kRate);
      t.aligner.push(std::move(samples), static_cast<std::uint64_t>(at - length));
    }
    return due.empty() ? start_ns : due.back().at;
  }

  // The whole take: the stream starts at session time 0 and stops with its last block.
  void record(Track& t, double seconds) const {
    t.aligner.begin(0);
    const std::int64_t last = run(t, seconds);
    ASSERT_TRUE(t.aligner.finish(static_cast<std::uint64_t>(last)));
  }
};

std::uint64_t zeros(const Track& t) { return static_cast<std::uint64_t>(std::count(t.file.begin(), t.file.end(), 0)) / 2; }

// However late or bunched the blocks arrive, nothing is inserted or cut:
// the file is the stream, frame after frame.
TEST(TrackAlignerTest, SchedulingJitterMovesNothing) {
  struct Case {
    const char* name;
    std::function<std::int64_t(std::uint64_t, std::int64_t)> arrival;
  };
  std::mt19937 random(7);
  std::vector<std::int64_t> late(3000);
  // Two callbacks in five come late, by up to 80 ms.
  for (auto& l : late) l = random() % 5 < 2 ? std::uniform_int_distribution<std::int64_t>(1, 80)(random) * kMs : 0;
  const Case cases[] = {
      {"random lateness up to 80 ms", [&](std::uint64_t i, std::int64_t due) { return due + late[i]; }},
      // Every 50th callback comes 150 ms late; the blocks behind it come in one burst.
      {"a late callback, then a burst",
       [](std::uint64_t i, std::int64_t due) {
         const std::uint64_t stuck = i / 50 * 50 + 7;
         return i >= stuck && i < stuck + 8 ? due + static_cast<std::int64_t>(stuck + 8 - i) * 20 * kMs : due;
       }},
      {"every block in pairs", [](std::uint64_t i, std::int64_t due) { return i % 2 == 0 ? due + 20 * kMs : due; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Track t;
    Feed feed;
    feed.arrival = c.arrival;
    feed.record(t, 60);
    EXPECT_EQ(zeros(t), 0u);
    EXPECT_EQ(t.aligner.stats().silence_runs, 0u);
    EXPECT_EQ(t.aligner.stats().resampled_frames, 0);
    ASSERT_EQ(t.frames(), 3000 * kBlock);
    for (std::uint64_t f = 0; f < t.frames(); f += 4801) ASSERT_EQ(t.file[2 * f], mark(f)) << f;
  }
}

// Where the server delivered nothing, silence of that length goes in at
// that place, and the rows keep telling where each block sits.
TEST(TrackAlignerTest, AStallIsFilledWithSilenceInItsPlace) {
  Track t;
  Feed feed;
  // The stream stops for 300 ms after 2 s and goes on where it stopped.
  feed.arrival = [](std::uint64_t i, std::int64_t due) { return i >= 100 ? due + 300 * kMs : due; };
  feed.record(t, 5);
  EXPECT_EQ(t.aligner.stats().silence_runs, 1u);
  EXPECT_NEAR(static_cast<double>(t.aligner.stats().inserted_frames), 0.3 * kRate, 0.02 * kRate);
  const auto runs = zero_runs(t.file, 2, 48);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NEAR(static_cast<double>(runs[0].first), 2.0 * kRate, 0.01 * kRate);  // right after the last block before it
  EXPECT_EQ(t.file[2 * (runs[0].first - 1)], mark(100 * kBlock - 1));
  EXPECT_EQ(t.file[2 * (runs[0].first + runs[0].second)], mark(100 * kBlock));
  // The rows cover the file without gaps or overlaps, from its first frame at the stream's start.
  ASSERT_FALSE(t.rows.empty());
  EXPECT_EQ(t.rows.front().first, 0u);
  std::uint64_t frames = 0;
  for (const auto& [at, n] : t.rows) {
    EXPECT_NEAR(static_cast<double>(at), static_cast<double>(frames) * 1e9 / kRate, 1.0);
    frames += n;
  }
  EXPECT_EQ(frames, t.frames());
}

// A server that had rendered ahead delivers nothing for the first part of the
// stream: the file still starts where the stream started.
TEST(TrackAlignerTest, TheFileStartsWhenTheStreamStarted) {
  struct Case {
    const char* name;
    std::int64_t first_capture_ns;  // when the stream's first delivered frame was captured
    std::int64_t held_until_ns;     // nothing arrives before
    std::uint64_t silence_frames;
  };
  const Case cases[] = {
      {"1.5 s of nothing", 1'500 * kMs, 0, 72'000},
      {"a few ms: the file starts at its first frame", 10 * kMs, 0, 0},
      // What the old clock filled with silence and then cut as "early".
      {"the first second arrives late, in one burst", 0, 1'000 * kMs, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Track t;
    Feed feed;
    feed.start_ns = c.first_capture_ns;
    feed.arrival = [&](std::uint64_t, std::int64_t due) { return std::max(due, c.held_until_ns); };
    feed.record(t, 2);
    EXPECT_NEAR(static_cast<double>(t.aligner.stats().inserted_frames), static_cast<double>(c.silence_frames), 48.0);
    EXPECT_EQ(t.aligner.stats().silence_runs, c.silence_frames > 0 ? 1u : 0u);
    ASSERT_FALSE(t.rows.empty());
    EXPECT_NEAR(static_cast<double>(t.rows.front().first),
                static_cast<double>(c.silence_frames > 0 ? 0 : c.first_capture_ns), 1e6);
    EXPECT_EQ(t.file[2 * c.silence_frames + 1], mark(0));
  }
}

// The sound server's latency moves for a while and moves back: a monitor
// renders further ahead, or less far, as its sink's streams come and go.
// Nothing was lost, so nothing is filled: the step and its undoing are
// resampled away at most, and the track has no hole (a 40-ms one came out of
// a real 300-s take, after the step ahead had been taken for a drift).
TEST(TrackAlignerTest, ALatencyThatStepsAndStepsBackPutsNoHoleInTheTrack) {
  struct Case {
    const char* name;
    std::int64_t usual_ns;  // how late blocks arrive, before and after
    std::int64_t step_ns;   // how late they arrive from 20 s to 30 s
  };
  const Case cases[] = {
      {"40 ms further ahead for 10 s", 40 * kMs, 0},
      {"60 ms less far ahead for 10 s", 0, 60 * kMs},
      {"200 ms less far ahead for 10 s", 0, 200 * kMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Track t;
    Feed feed;
    feed.arrival = [&](std::uint64_t, std::int64_t due) {
      return due + (due >= 20'000 * kMs && due < 30'000 * kMs ? c.step_ns : c.usual_ns);
    };
    feed.record(t, 60);
    EXPECT_EQ(t.aligner.stats().silence_runs, 0u);
    EXPECT_TRUE(zero_runs(t.file, 2, 2).empty());
    // Back on the clock by the end: the file holds the stream's minute.
    EXPECT_NEAR(static_cast<double>(t.frames()), 60.0 * kRate, 0.01 * kRate);
  }
}

// A device clock that runs off the session clock is resampled back a little
// at a time: no silence, no cut, and the file's length follows the clock.
TEST(TrackAlignerTest, DeviceDriftIsResampledAway) {
  struct Case {
    const char* name;
    double rate_scale;
  };
  for (const Case c : {Case{"0.1 % fast", 1.001}, Case{"0.1 % slow", 0.999}}) {
    SCOPED_TRACE(c.name);
    Track t;
    Feed feed;
    feed.rate_scale = c.rate_scale;
    feed.record(t, 60);
    EXPECT_EQ(t.aligner.stats().silence_runs, 0u);
    EXPECT_TRUE(zero_runs(t.file, 2, 2).empty());
    const double wall_frames = 60.0 / c.rate_scale * kRate;  // the stream's last block came at 60 s on its own clock
    // 60 s at 0.1 % is 60 ms, 2880 frames: taken out down to a few ms.
    EXPECT_NEAR(static_cast<double>(t.frames()), wall_frames, 0.01 * kRate);
    EXPECT_NEAR(static_cast<double>(t.aligner.stats().resampled_frames), wall_frames - 3000.0 * kBlock, 0.01 * kRate);
  }
}

// The sound server hands a period over in fragments, often of a single frame.
// Ten minutes of a drifting device in such blocks: the compensation never
// works over a span shorter than its correction (a 1-frame span stopped the
// resampler's clock: SIGFPE), and the file stays on the session clock.
TEST(TrackAlignerTest, DriftInTinyBlocksStaysWithinBoundsForTenMinutes) {
  std::mt19937 random(11);
  std::vector<std::uint64_t> mixed(997);
  const std::uint64_t sizes[] = {1, 1, 1, 2, 3, 17, 240, 479, 960, 1441};
  for (auto& n : mixed) n = sizes[random() % std::size(sizes)];
  struct Pattern {
    const char* name;
    std::function<std::uint64_t(std::uint64_t)> frames;
  };
  const Pattern patterns[] = {
      {"a 1-frame fragment before each 20-ms block", [](std::uint64_t i) { return i % 2 == 0 ? 1 : kBlock - 1; }},
      {"runs of 1-frame fragments", [](std::uint64_t i) { return i % 9 < 8 ? 1 : kBlock - 8; }},
      {"mixed sizes", [&](std::uint64_t i) { return mixed[i % mixed.size()]; }},
  };
  constexpr double kSeconds = 600;
  for (const double scale : {0.998, 1.002}) {
    for (const auto& pattern : patterns) {
      SCOPED_TRACE(fmt::format("{}, device clock x{}", pattern.name, scale));
      Track t;
      t.keep_file = false;
      Feed feed;
      feed.rate_scale = scale;
      feed.block_frames = pattern.frames;
      // The fragments of a device period arrive together, when the period ends on the device's clock.
      feed.arrival = [scale](std::uint64_t, std::int64_t due) {
        const double periods = std::ceil(static_cast<double>(due) * 1e-9 * kRate * scale / kBlock - 1e-6);
        return static_cast<std::int64_t>(periods * kBlock / (kRate * scale) * 1e9);
      };
      // Every half second of the file: where the frame there was captured, against
      // where the file puts it. Stream frame f was captured at f / (rate * scale).
      // (The value there tells the frame only up to whole wraps of the mark.)
      double worst_ms = 0;
      std::uint64_t looked = 0;
      t.probe = [&](std::uint64_t first, const std::vector<std::int16_t>& block) {
        for (std::uint64_t p = (first + kRate / 2 - 1) / (kRate / 2) * (kRate / 2); p + 1 < first + block.size() / 2;
             p += kRate / 2) {
          const std::int16_t v = block[2 * (p - first)];
          const int step = block[2 * (p - first) + 2] - v;
          if (v < 1000 || v > 19'000 || step < 0 || step > 2) continue;  // near the mark's wrap the resampler rings
          const double start = t.rows.empty() ? 0 : static_cast<double>(t.rows.front().first) * kRate / 1e9;
          const double expected = (start + static_cast<double>(p)) * scale;
          const double found = std::round((expected - (v - 1)) / 20'000) * 20'000 + (v - 1);
          worst_ms = std::max(worst_ms, std::abs(found - expected) / (kRate * scale) * 1e3);
          ++looked;
        }
      };
      feed.record(t, kSeconds);
      EXPECT_GT(looked, 900u);
      EXPECT_EQ(t.aligner.stats().silence_runs, 0u);
      // Uncorrected, the drift would reach 1.2 s.
      EXPECT_LT(worst_ms, 30.0);
      EXPECT_NEAR(static_cast<double>(t.aligner.stats().resampled_frames), kSeconds * kRate * (1 / scale - 1),
                  0.02 * kRate);
    }
  }
}

// A gap the server reports, nothing delivered for long, and a stream that
// stopped delivering before the stop: silence in each, each one counted.
TEST(TrackAlignerTest, WhatTheServerDidNotDeliverIsSilenceOfItsLength) {
  {
    SCOPED_TRACE("a reported gap");
    Track t;
    t.aligner.begin(0);
    std::vector<std::int16_t> one(2 * kBlock, 5);
    t.aligner.push(one, 0);
    t.aligner.push_hole(480, 20 * kMs);
    t.aligner.push(one, 30 * kMs);
    ASSERT_TRUE(t.aligner.finish(50 * kMs));
    EXPECT_EQ(t.frames(), 2 * kBlock + 480);
    EXPECT_EQ(zero_runs(t.file, 2, 1), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{kBlock, 480}}));
    EXPECT_EQ(t.aligner.stats().silence_runs, 1u);
  }
  {
    SCOPED_TRACE("nothing for 6 s, then the stop");
    Track t;
    Feed feed;
    feed.delivered = [](std::uint64_t i) { return i < 50; };  // one second, then nothing
    t.aligner.begin(0);
    feed.run(t, 7);
    for (std::int64_t now = 1000 * kMs; now <= 7000 * kMs; now += 100 * kMs) t.aligner.tick(static_cast<std::uint64_t>(now));
    EXPECT_EQ(t.frames(), 50 * kBlock);  // what came is written, nothing is guessed
    ASSERT_TRUE(t.aligner.finish(7000 * kMs));
    EXPECT_NEAR(static_cast<double>(t.frames()), 7.0 * kRate, 0.01 * kRate);
    EXPECT_EQ(t.aligner.stats().silence_runs, 1u);
    EXPECT_EQ(zero_runs(t.file, 2, 1).size(), 1u);
  }
  {
    SCOPED_TRACE("the last 300 ms before the stop, and 50 ms (only the server's latency)");
    for (const auto& [tail_ms, silence] : {std::pair{300, true}, std::pair{50, false}}) {
      Track t;
      Feed feed;
      t.aligner.begin(0);
      const std::int64_t last = feed.run(t, 2);
      ASSERT_TRUE(t.aligner.finish(static_cast<std::uint64_t>(last + tail_ms * kMs)));
      EXPECT_EQ(t.frames(), silence ? 2 * kRate + kRate * 3 / 10 : 2 * kRate) << tail_ms;
    }
  }
}

TEST(TrackAlignerTest, AFailedWriteStopsTheTrack) {
  Track t;
  t.writes_allowed = 2;
  Feed feed;
  t.aligner.begin(0);
  feed.run(t, 3);
  EXPECT_TRUE(t.aligner.failed());
  EXPECT_EQ(t.frames(), 2 * kBlock);
  EXPECT_FALSE(t.aligner.push(std::vector<std::int16_t>(2 * kBlock, 1), 4000 * kMs));
  EXPECT_FALSE(t.aligner.finish(5000 * kMs));
  EXPECT_EQ(t.frames(), 2 * kBlock);
}

// Takes outside the tests get their resampler from the sound server module:
// it loads, and a correction set over a second of sound lengthens a second
// of sound by that much (what is held back comes out on draining).
TEST(TrackAlignerTest, TheSoundServerModuleResamplesADrift) {
  auto resampler = pivra::capture::audio::module_drift_resampler(kRate, 2);
  ASSERT_TRUE(resampler) << "the sound server module gave no resampler";
  resampler->compensate(480, static_cast<int>(kRate));
  std::int64_t out = 0;
  for (int i = 0; i < 50; ++i) {  // one second in 20-ms blocks
    auto block = resampler->convert(std::vector<std::int16_t>(2 * kBlock, 1000));
    ASSERT_TRUE(block);
    out += static_cast<std::int64_t>(block->size() / 2);
  }
  auto rest = resampler->convert({});
  ASSERT_TRUE(rest);
  out += static_cast<std::int64_t>(rest->size() / 2);
  EXPECT_NEAR(static_cast<double>(out), kRate + 480.0, 16.0);
}

}  // namespace
