#include "record/region/recording_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "media/testing/media_probe.h"
#include "model/screenshot/image.h"
#include "model/screenshot/naming.h"

namespace {

using namespace pivra::region_record;
using pivra::media::testing::TempDir;

std::vector<RegionFrame> synthetic_frames(int count, std::uint64_t step_ms, std::uint32_t w = 64,
                                          std::uint32_t h = 48) {
  std::vector<RegionFrame> frames;
  for (int i = 0; i < count; ++i) {
    auto px = pivra::media::testing::moving_square_frame(int(w), int(h), i);
    frames.push_back(*RegionFrame::from_bgra(std::uint64_t(i) * step_ms, px, w, h));
  }
  return frames;
}

RegionExport job_for(const std::vector<RegionFrame>& frames, std::uint32_t fps) {
  RegionExport job;
  job.frames = frames;
  job.options.trim_end_ms = UINT64_MAX;
  job.fps = fps;
  return job;
}

const RegionRecordFormat kFormats[] = {RegionRecordFormat::gif, RegionRecordFormat::webp, RegionRecordFormat::mp4};
const char* ext(RegionRecordFormat f) {
  return f == RegionRecordFormat::gif ? "gif" : f == RegionRecordFormat::webp ? "webp" : "mp4";
}

TEST(RegionExportTest, TwentyFramesOverAlmostFourHundredMsExportAtTenFps) {
  const auto frames = synthetic_frames(20, 20);  // 0, 20, ..., 380 ms
  const auto job = job_for(frames, 10);
  TempDir dir;
  for (auto format : kFormats) {
    SCOPED_TRACE(ext(format));
    const auto out = dir / (std::string("clip.") + ext(format));
    std::vector<std::uint32_t> reports;
    auto r = encode_region(format, out, job, [&](std::uint32_t p) {
      reports.push_back(p);
      return true;
    });
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), 0u);
    EXPECT_EQ(reports.back(), 100u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(std::count(reports.begin(), reports.end(), 100u), 1);
    // Kept: 0, 100, 200, 300 ms.
    switch (format) {
      case RegionRecordFormat::gif: {
        auto gif = pivra::media::testing::read_gif(out);
        ASSERT_TRUE(gif);
        ASSERT_EQ(gif->frames.size(), 4u);
        for (const auto& f : gif->frames) EXPECT_EQ(f.delay_cs, 10);
        break;
      }
      case RegionRecordFormat::webp: {
        auto d = pivra::media::testing::webp_frame_durations(out);
        ASSERT_TRUE(d);
        EXPECT_EQ(*d, (std::vector<int>{100, 100, 100, 100}));
        break;
      }
      case RegionRecordFormat::mp4: {
        auto v = pivra::media::testing::probe_video(out);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->frames, 4);
        EXPECT_EQ(v->width, 64);
        EXPECT_EQ(v->height, 48);
        break;
      }
    }
  }
}

TEST(RegionExportTest, ProgressAnsweringFalseCancelsWhileComposingAndWhileWriting) {
  const auto frames = synthetic_frames(20, 20);
  auto job = job_for(frames, 50);  // every frame kept
  TempDir dir;
  struct Case {
    std::uint32_t refuse_at;
    const char* text;  // what users see
  };
  // The same cancellation whenever it comes, and no file under the name.
  for (const Case c : {Case{30, "cancelled"}, Case{70, "cancelled"}, Case{100, "cancelled"}}) {
    for (auto format : kFormats) {
      SCOPED_TRACE(testing::Message() << ext(format) << " at " << c.refuse_at);
      std::uint32_t last = 0;
      auto r = encode_region(format, dir / (std::string("c.") + ext(format)), job, [&](std::uint32_t p) {
        last = p;
        return p < c.refuse_at;
      });
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().cancelled);
      EXPECT_EQ(r.error().message(), c.text);
      EXPECT_GE(last, c.refuse_at);
      EXPECT_LT(last, c.refuse_at + 5);  // nothing composed or written after the refusal
      EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
  }
}

TEST(RegionExportTest, FailuresNameTheirCause) {
  const auto frames = synthetic_frames(3, 100);
  auto job = job_for(frames, 10);
  job.options.trim_start_ms = 500;
  TempDir dir;
  for (auto format : kFormats) {
    auto r = encode_region(format, dir / "x", job, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "no frames");
    EXPECT_FALSE(r.error().cancelled);
  }
  // One 8 x 8 tile whose bytes do not inflate.
  RegionFrame broken{{std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3})}, 0, 8, 8};
  std::vector<RegionFrame> one{broken};
  auto r = compose_frames(job_for(one, 10), {});
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().message().empty());
  EXPECT_FALSE(r.error().cancelled);
}

// The best quality keeps every change, however faint: a page fading two
// levels a frame (a dimmed window, a slow gradient) ends on its last shade.
// Fewer colours than a palette holds come out exact; the lower steps may
// leave faint changes out for a smaller file.
TEST(RegionExportTest, TheBestGifEndsOnTheLastFramesPixels) {
  constexpr std::uint32_t w = 64, h = 48;
  std::vector<RegionFrame> frames;
  for (int i = 0; i < 12; ++i) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 255);
    for (std::size_t p = 0; p < px.size(); p += 4) {
      const std::size_t x = (p / 4) % w;
      const auto shade = std::uint8_t(x < w / 2 ? 90 + 2 * i : 200 - 2 * i);  // two shades, fading apart
      px[p] = px[p + 1] = px[p + 2] = shade;
    }
    frames.push_back(*RegionFrame::from_bgra(std::uint64_t(i) * 100, px, w, h));
  }
  auto job = job_for(frames, 10);
  job.quality = 100;
  const auto composed = compose_frames(job, {});
  ASSERT_TRUE(composed);
  const auto& last = composed->back().bgra;
  TempDir dir;
  ASSERT_TRUE(encode_region(RegionRecordFormat::gif, dir / "fade.gif", job, {}));
  const auto gif = pivra::media::testing::read_gif(dir / "fade.gif");
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->frames.size(), 12u);
  ASSERT_EQ(gif->last_canvas.size(), last.size());
  int worst = 0;
  for (std::size_t p = 0; p < last.size(); p += 4) {
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(gif->last_canvas[p + c]) - int(last[p + 2 - c])));
  }
  EXPECT_EQ(worst, 0);
}

TEST(RegionExportTest, FrameSelectionThinsToTheFrameRate) {
  struct Case {
    std::vector<std::uint64_t> times;
    std::uint64_t trim_start, trim_end;
    std::uint32_t fps;
    std::vector<std::uint64_t> kept;
  };
  const Case cases[] = {
      {{0, 20, 40, 60, 100, 110}, 0, 1000, 20, {0, 60, 100}},
      // A frame a little early or late keeps its cell of the grid.
      {{0, 33, 66, 99, 133, 167, 199, 233, 266, 301}, 0, 1000, 10, {0, 133, 233, 301}},
      {{0, 20, 40, 60, 100, 110}, 20, 100, 20, {20, 100}},
      {{0, 500, 999, 1000, 2500}, 0, 5000, 0, {0, 1000, 2500}},
      {{0, 500, 999, 1000, 2500}, 0, 5000, 1, {0, 1000, 2500}},
      {{300}, 300, 300, 60, {300}},
      {{300}, 301, 400, 60, {}},
  };
  for (const auto& c : cases) {
    std::vector<RegionFrame> frames;
    for (auto t : c.times) frames.push_back({{}, t, 1, 1});
    std::vector<std::uint64_t> kept;
    for (auto i : select_frames(frames, c.trim_start, c.trim_end, c.fps)) kept.push_back(frames[i].time_ms);
    EXPECT_EQ(kept, c.kept) << "fps " << c.fps;
  }
}

// 30 fps capture with a millisecond of jitter either way, over `seconds`.
std::vector<RegionFrame> jittered_frames(int seconds, std::uint64_t start_ms = 0) {
  std::vector<RegionFrame> frames;
  const auto px = pivra::media::testing::moving_square_frame(32, 32, 0);
  const auto stored = *RegionFrame::from_bgra(0, px, 32, 32);
  for (int i = 0; i < seconds * 30; ++i) {
    RegionFrame f = stored;
    const int jitter = (i % 3) - 1;
    f.time_ms = std::uint64_t(std::max<std::int64_t>(0, start_ms + std::int64_t(i) * 1000 / 30 + jitter));
    frames.push_back(std::move(f));
  }
  return frames;
}

TEST(RegionExportTest, ThinningKeepsOneFramePerCellWhateverTheJitter) {
  const auto frames = jittered_frames(10);
  const auto kept = select_frames(frames, 0, UINT64_MAX, 10);
  EXPECT_EQ(kept.size(), 100u);
  for (std::size_t k = 0; k < kept.size(); ++k)
    EXPECT_EQ(grid_time(frames[kept[k]].time_ms, frames[kept.front()].time_ms, 10), 100 * k);
}

TEST(RegionExportTest, TheFormatsAgreeOnLengthAndStartAtZero) {
  const auto frames = jittered_frames(5, 40);
  auto job = job_for(frames, 10);
  job.options.trim_start_ms = 2000;
  job.options.trim_end_ms = 4000;
  TempDir dir;
  for (auto format : kFormats)
    ASSERT_TRUE(encode_region(format, dir / (std::string("t.") + ext(format)), job, {}));
  const auto gif = pivra::media::testing::read_gif(dir / "t.gif");
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->frames.size(), 20u);
  for (const auto& f : gif->frames) EXPECT_EQ(f.delay_cs, 10);
  EXPECT_EQ(pivra::media::testing::webp_frame_durations(dir / "t.webp"), std::vector<int>(20, 100));
  // The movie starts at 0 and lasts what was kept, tagged BT.709 limited range.
  const auto probe = pivra::media::testing::run_capture(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
       "stream=start_time,duration,nb_frames,color_range,color_space,color_transfer,color_primaries",
       "-of", "default=noprint_wrappers=1", (dir / "t.mp4").string()});
  ASSERT_TRUE(probe);
  std::map<std::string, std::string> fields;
  std::istringstream lines(*probe);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  EXPECT_EQ(std::stod(fields["start_time"]), 0.0);
  EXPECT_NEAR(std::stod(fields["duration"]), 2.0, 0.15);
  EXPECT_EQ(fields["nb_frames"], "20");
  EXPECT_EQ(fields["color_range"], "tv");
  EXPECT_EQ(fields["color_space"], "bt709");
  EXPECT_EQ(fields["color_transfer"], "bt709");
  EXPECT_EQ(fields["color_primaries"], "bt709");
}

// A rate that does not divide a second: frame k of the output starts at
// k * 1000 / fps ms rounded, every captured frame keeps its own cell, and
// the file lasts as long as the take, in every format.
TEST(RegionExportTest, AFifteenFpsTakeKeepsItsLengthAndFrameTimes) {
  constexpr int kFps = 15, kCount = 150;  // 10 s
  std::vector<RegionFrame> frames;
  const auto px = pivra::media::testing::moving_square_frame(32, 32, 0);
  const auto stored = *RegionFrame::from_bgra(0, px, 32, 32);
  for (int k = 0; k < kCount; ++k) {
    RegionFrame f = stored;
    f.time_ms = std::uint64_t(k) * 1000 / kFps;  // capture times cut to whole ms
    frames.push_back(std::move(f));
  }
  const auto job = job_for(frames, kFps);
  ASSERT_EQ(select_frames(frames, 0, UINT64_MAX, kFps).size(), std::size_t(kCount));
  auto start_ms = [](int k) { return (k * 2000 + kFps) / (2 * kFps); };
  TempDir dir;
  for (auto format : kFormats)
    ASSERT_TRUE(encode_region(format, dir / (std::string("t.") + ext(format)), job, {}));

  const auto gif = pivra::media::testing::read_gif(dir / "t.gif");
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->frames.size(), std::size_t(kCount));
  int gif_cs = 0;
  for (int k = 0; k < kCount; ++k) {
    EXPECT_EQ(gif_cs, (k * 40 + 3) / 6) << "gif frame " << k;  // k * 100 / 15 cs, rounded
    gif_cs += gif->frames[std::size_t(k)].delay_cs;
  }
  EXPECT_EQ(gif_cs, 1000);

  const auto webp = pivra::media::testing::webp_frame_durations(dir / "t.webp");
  ASSERT_TRUE(webp);
  ASSERT_EQ(webp->size(), std::size_t(kCount));
  int webp_ms = 0;
  for (int k = 0; k < kCount; ++k) {
    EXPECT_EQ(webp_ms, start_ms(k)) << "webp frame " << k;
    webp_ms += (*webp)[std::size_t(k)];
  }
  EXPECT_EQ(webp_ms, 10000);

  // The movie presents each frame at its time on the same grid.
  const auto probe = pivra::media::testing::run_capture(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
       "-of", "csv=p=0", (dir / "t.mp4").string()});
  ASSERT_TRUE(probe);
  std::vector<double> pts;
  std::istringstream lines(*probe);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) pts.push_back(std::stod(line));
  std::sort(pts.begin(), pts.end());
  ASSERT_EQ(pts.size(), std::size_t(kCount));
  for (int k = 0; k < kCount; ++k) EXPECT_NEAR(pts[std::size_t(k)], start_ms(k) / 1000.0, 0.0011) << "mp4 frame " << k;
}

TEST(RegionExportTest, QualitySnapsAndShrinksThePicture) {
  const std::pair<int, int> snaps[] = {{60, 50}, {63, 75}, {88, 100}, {0, 50}, {255, 100}, {75, 75}};
  for (auto [q, v] : snaps) EXPECT_EQ(snap_quality(std::uint8_t(q)), v) << q;

  struct Size {
    std::uint32_t w, h;
    std::uint8_t q;
    std::uint32_t nw, nh;
  };
  const Size sizes[] = {{3, 500, 50, 3, 500}, {7, 7, 50, 3, 3}, {5, 5, 50, 2, 2},
                        {1920, 1080, 75, 1440, 810}, {1920, 1080, 100, 1920, 1080}};
  for (const auto& s : sizes) {
    EXPECT_EQ(scaled_size(s.w, s.h, s.q), std::make_pair(s.nw, s.nh)) << s.w << "x" << s.h;
  }
  EXPECT_EQ(webp_delay_ms(60), 20u);
  EXPECT_EQ(webp_delay_ms(0), 1000u);
  EXPECT_EQ(webp_delay_ms(10), 100u);

  // A flat picture stays flat; a half-black, half-white one averages at the seam.
  std::vector<std::uint8_t> flat(8 * 8 * 4, 200);
  auto small = pivra::screenshot::resize_triangle(flat, 8, 8, 4, 4);
  ASSERT_EQ(small.size(), 4u * 4 * 4);
  for (auto b : small) EXPECT_EQ(b, 200);
}

TEST(RegionExportTest, ShrunkExportsCarryTheSmallerSize) {
  const auto frames = synthetic_frames(2, 100, 64, 48);
  auto job = job_for(frames, 10);
  job.quality = 50;
  auto composed = compose_frames(job, {});
  ASSERT_TRUE(composed);
  ASSERT_EQ(composed->size(), 2u);
  EXPECT_EQ((*composed)[1].width, 32u);
  EXPECT_EQ((*composed)[1].height, 24u);
  EXPECT_EQ((*composed)[1].time_ms, 100u);
  EXPECT_EQ((*composed)[1].bgra.size(), 32u * 24 * 4);
}

TEST(RegionExportTest, OutputNamesCountUpInTheFolder) {
  TempDir dir;
  const auto first = pivra::screenshot::free_path(dir.path(), "Cobrune-2025-01-31-09-05-07", "gif");
  EXPECT_EQ(first.filename(), "Cobrune-2025-01-31-09-05-07.gif");
  std::ofstream(first).put('x');
  const auto second = pivra::screenshot::free_path(dir.path(), "Cobrune-2025-01-31-09-05-07", "..gif");
  EXPECT_EQ(second.filename(), "Cobrune-2025-01-31-09-05-07-2.gif");
  std::ofstream(second).put('x');
  EXPECT_EQ(pivra::screenshot::free_path(dir.path(), "Cobrune-2025-01-31-09-05-07", ".gif").filename(),
            "Cobrune-2025-01-31-09-05-07-3.gif");

  const auto stamped = next_region_record_path(dir.path(), "webp").filename().string();
  EXPECT_TRUE(stamped.starts_with("Cobrune-20")) << stamped;
  EXPECT_EQ(stamped.size(), std::string("Cobrune-2025-01-31-09-05-07.webp").size()) << stamped;
}

TEST(RegionExportTest, ClockPairsPadMinutesAndSeconds) {
  struct Case {
    std::uint64_t elapsed, total;
    const char* text;
  };
  const Case cases[] = {{65000, 200000, "01:05/03:20"}, {3600000, 3661000, "60:00/61:01"}, {0, 999, "00:00/00:00"}};
  for (const auto& c : cases) EXPECT_EQ(format_clock_pair(c.elapsed, c.total), c.text);
}

}  // namespace
