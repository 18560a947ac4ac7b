// A 10-second 800x600 screen clip at 15 fps to GIF: the region GIF writer
// against ffmpeg's palettegen/paletteuse pair on the same frames, with its
// defaults and with its best setup for screen content (palette from the
// changed pixels, only changed rectangles dithered). Each side reports file
// size, CPU seconds of all its threads and processes, and the RGB PSNR of
// the GIF against the source frames (measured by ffmpeg's psnr filter, after
// the timed run).
//
// The export as the area recording window runs it stands beside them: the
// frames kept as the recorder keeps them (deflated tiles), then decoded,
// composed with the pointer (the window's default marks), shrunk to the
// picture size and written, at the three steps 100, 75 and 50, against
// ffmpeg's best route scaled to the same size (`scale` before the palette
// pair). Every figure is printed with the load average it ran under.
//
// The region WebP writer runs on the same frames beside them and beside
// ffmpeg's lossless WebP (`-c:v libwebp_anim -lossless 1`, its defaults
// otherwise): file size, CPU and PSNR of its frames decoded by libwebp
// (ffmpeg reads no animated WebP), so that a WebP of a take can be weighed
// against its GIF and against the peer.
//
// The clip looks like a screen recording: a desktop with two windows of text,
// a pointer moving around, a line being typed and a window dragged across.
// A real take replaces it when PIVRA_GIF_BENCH_TAKE names one: raw BGRA
// frames of 800x600 at 15 fps, as recorded from a screen with
//   ffmpeg -f x11grab -video_size 800x600 -framerate 15 -i $DISPLAY -t 10 -f rawvideo -pix_fmt bgra take.bgra
// (terminals running top, a scrolling listing, an editor: what users record);
// bench/region_takes.sh records the two the figures quote.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ffmpeg_child.h"
#include "media/testing/media_probe.h"
#include "record/region/frame_writer.h"
#include "record/region/recording_export.h"
#include "three_runs.h"
#include "scratch.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kFps = 15;
constexpr int kFrames = 10 * kFps;

struct ClipFrames {
  std::vector<std::vector<std::uint8_t>> bgra;
  std::vector<pivra::record::region_export::RegionFrame> frames;
  std::filesystem::path raw_file;  // the same frames for ffmpeg
};

// The pointer's path over the clip, 0..1 across the area.
QPointF pointer_at(double t) { return {400 + 300 * std::sin(t * 1.3), 300 + 200 * std::cos(t * 0.9)}; }

void draw_window(QPainter& p, QRect r, const QString& title, int lines, int typed) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 60));
  p.drawRoundedRect(r.translated(4, 6), 10, 10);
  p.setBrush(QColor(250, 250, 252));
  p.drawRoundedRect(r, 10, 10);
  p.setBrush(QColor(228, 230, 235));
  p.drawRoundedRect(QRect(r.x(), r.y(), r.width(), 30), 10, 10);
  p.setPen(QColor(40, 40, 48));
  p.setFont(QFont("Noto Sans", 11, QFont::DemiBold));
  p.drawText(QRect(r.x(), r.y(), r.width(), 30), Qt::AlignCenter, title);
  p.setFont(QFont("Noto Sans Mono", 10));
  const QString text =
      "for (auto& frame : frames) { encoder.append(frame.pixels, frame.time_ms); } // ";
  for (int i = 0; i < lines; ++i) {
    const int y = r.y() + 50 + i * 18;
    if (y > r.bottom() - 10) break;
    p.setPen(i % 3 == 0 ? QColor(30, 90, 170) : QColor(50, 50, 60));
    const QString line = i == lines - 1 ? text.left(typed) : text.left(40 + (i * 7) % 40);
    p.drawText(r.x() + 14, y, line);
  }
}

void draw_pointer(QPainter& p, QPointF at) {
  QPolygonF arrow;
  arrow << at << at + QPointF(0, 18) << at + QPointF(5, 14) << at + QPointF(9, 21)
        << at + QPointF(12, 20) << at + QPointF(8, 13) << at + QPointF(14, 13);
  p.setPen(QPen(Qt::white, 1.5));
  p.setBrush(Qt::black);
  p.drawPolygon(arrow);
}

// Every frame of a recorded take (ffmpeg reads the whole file as the
// reference, so ours must see the same frames); empty when unreadable.
ClipFrames recorded_take(const std::filesystem::path& file) {
  ClipFrames c;
  c.raw_file = file;
  std::ifstream in(file, std::ios::binary);
  const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * 4;
  for (;;) {
    std::vector<std::uint8_t> frame(bytes);
    if (!in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(bytes))) break;
    c.bgra.push_back(std::move(frame));
  }
  for (std::size_t i = 0; i < c.bgra.size(); ++i) {
    c.frames.push_back({c.bgra[i], static_cast<std::uint64_t>(i) * 1000 / kFps, kWidth, kHeight});
  }
  return c;
}

const ClipFrames& clip() {
  static const ClipFrames frames = [] {
    if (const char* take = std::getenv("PIVRA_GIF_BENCH_TAKE")) return recorded_take(take);
    ClipFrames c;
    QImage background(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    {
      QPainter p(&background);
      QLinearGradient g(0, 0, kWidth, kHeight);
      g.setColorAt(0, QColor(38, 70, 120));
      g.setColorAt(1, QColor(120, 60, 110));
      p.fillRect(background.rect(), g);
    }
    c.raw_file = pivra::bench::scratch_folder() / "frames.bgra";
    std::ofstream raw(c.raw_file, std::ios::binary);
    for (int i = 0; i < kFrames; ++i) {
      const double t = static_cast<double>(i) / kFps;
      QImage image = background.copy();
      {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        draw_window(p, QRect(40, 40, 460, 330), "notes.txt", 15, 20 + i % 60);
        // The second window is dragged between seconds 5 and 7.
        const double drag = std::clamp((t - 5.0) / 2.0, 0.0, 1.0);
        const QPoint origin(300 - static_cast<int>(drag * 200), 250 + static_cast<int>(drag * 60));
        draw_window(p, QRect(origin, QSize(440, 300)), "build log", 16, 80);
        draw_pointer(p, pointer_at(t));
      }
      const auto* bits = image.constBits();
      c.bgra.emplace_back(bits, bits + static_cast<std::size_t>(kWidth) * kHeight * 4);
      raw.write(reinterpret_cast<const char*>(bits),
                static_cast<std::streamsize>(c.bgra.back().size()));
    }
    for (int i = 0; i < kFrames; ++i) {
      c.frames.push_back({c.bgra[i], static_cast<std::uint64_t>(i) * 1000 / kFps, kWidth, kHeight});
    }
    return c;
  }();
  return frames;
}

// CPU seconds of this process (all its threads) or of its waited-for children.
double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `write` once an iteration and gives the CPU seconds of this process it
// took; nothing when a write failed (the benchmark is then skipped with its error).
template <class Write>
std::optional<double> time_writes(benchmark::State& state, Write write) {
  const double cpu_before = cpu_seconds(RUSAGE_SELF);
  for (auto _ : state) {
    auto result = write();
    if (!result) {
      state.SkipWithError(result.error().message().c_str());
      return std::nullopt;
    }
  }
  return cpu_seconds(RUSAGE_SELF) - cpu_before;
}

// The written file's size and the CPU its writes took.
void size_and_cpu(benchmark::State& state, const std::filesystem::path& file, double cpu) {
  std::error_code ec;
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file, ec));
  state.counters["cpu_s"] = cpu;
}

std::string psnr_filter() {
  return "[0:v]fps=" + std::to_string(kFps) + ",format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr";
}

double load_1min() {
  double load[3] = {0, 0, 0};
  return getloadavg(load, 3) > 0 ? load[0] : 0;
}

std::string clip_size() { return std::to_string(kWidth) + "x" + std::to_string(kHeight); }

// RGB PSNR of a GIF against the clip, the GIF's frames resampled to the clip's
// rate by their own delays; 0 when it cannot be measured.
double gif_psnr(const std::filesystem::path& gif) {
  return pivra::bench::ffmpeg_psnr(
      {"-i", gif.string(), "-f", "rawvideo", "-pix_fmt", "bgra", "-s", clip_size(), "-r",
       std::to_string(kFps), "-i", clip().raw_file.string()},
      psnr_filter());
}

void report(benchmark::State& state, const std::filesystem::path& file, double cpu) {
  size_and_cpu(state, file, cpu);
  state.counters["psnr_db"] = gif_psnr(file);
}

void BM_RegionGifWriter(benchmark::State& state) {
  const auto& c = clip();
  const auto out = pivra::bench::scratch_folder() / "ours.gif";
  const auto quality = static_cast<std::uint8_t>(state.range(0));
  const auto cpu = time_writes(
      state, [&] { return pivra::record::region_export::write_bgra_gif(out.string(), kFps, quality, c.frames, {}); });
  if (cpu) report(state, out, *cpu);
}

// RGB PSNR of the decoded WebP against the source frames, pooled: each
// source frame against the canvas shown at its place in the file's own
// timeline (ffmpeg's files merge frames that did not change into the one
// before); 0 when the file cannot be read, infinite when every pixel is the
// same.
double webp_psnr(const std::filesystem::path& file) {
  const auto read = pivra::media::testing::read_webp(file);
  const auto& c = clip();
  if (!read || read->canvases.empty() || read->end_ms.back() <= 0) return 0;
  double squared = 0, samples = 0;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < c.bgra.size(); ++i) {
    const double at = (double(i) + 0.5) * read->end_ms.back() / double(c.bgra.size());
    while (shown + 1 < read->canvases.size() && read->end_ms[shown] <= at) ++shown;
    const auto& canvas = read->canvases[shown];
    for (std::size_t k = 0; k < c.bgra[i].size(); ++k) {
      if (k % 4 == 3) continue;
      const double d = double(c.bgra[i][k]) - double(canvas[k]);
      squared += d * d;
      samples += 1;
    }
  }
  return squared == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * samples / squared);
}

void BM_RegionWebpWriter(benchmark::State& state) {
  const auto& c = clip();
  const auto out = pivra::bench::scratch_folder() / "ours.webp";
  const auto cpu = time_writes(
      state, [&] { return pivra::record::region_export::write_bgra_webp(out.string(), 1000 / kFps, c.frames, {}); });
  if (!cpu) return;
  size_and_cpu(state, out, *cpu);
  state.counters["psnr_db"] = webp_psnr(out);
  state.counters["load_1min"] = load_1min();
}

// ffmpeg's lossless animated WebP of the same frames.
void BM_FfmpegWebpLossless(benchmark::State& state) {
  const auto& c = clip();
  const auto out = pivra::bench::scratch_folder() / "ffmpeg.webp";
  const std::vector<std::string> args = {"-v", "error", "-y", "-nostdin", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                                         clip_size(), "-r", std::to_string(kFps), "-i", c.raw_file.string(),
                                         "-c:v", "libwebp_anim", "-lossless", "1", out.string()};
  const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    if (!pivra::bench::run_ffmpeg(args)) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
  size_and_cpu(state, out, cpu_seconds(RUSAGE_CHILDREN) - cpu_before);
  state.counters["psnr_db"] = webp_psnr(out);
  state.counters["load_1min"] = load_1min();
}

void ffmpeg_gif(benchmark::State& state, const std::string& filter, bool with_psnr = true) {
  const auto& c = clip();
  const auto out = pivra::bench::scratch_folder() / "ffmpeg.gif";
  const std::vector<std::string> args = {"-v",
                                         "error",
                                         "-y",
                                         "-nostdin",
                                         "-f",
                                         "rawvideo",
                                         "-pix_fmt",
                                         "bgra",
                                         "-s",
                                         clip_size(),
                                         "-r",
                                         std::to_string(kFps),
                                         "-i",
                                         c.raw_file.string(),
                                         "-filter_complex",
                                         filter,
                                         out.string()};
  const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    if (!pivra::bench::run_ffmpeg(args)) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
  if (with_psnr) {
    report(state, out, cpu_seconds(RUSAGE_CHILDREN) - cpu_before);
  } else {  // another size than the clip's: no PSNR against it
    std::error_code ec;
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out, ec));
    state.counters["cpu_s"] = cpu_seconds(RUSAGE_CHILDREN) - cpu_before;
  }
}

// The clip as the recorder stores it, with the pointer's path it logged.
struct StoredTake {
  pivra::region_record::RegionTake take;
  std::vector<pivra::region_record::RegionCursorSample> cursor;
};

const StoredTake& stored_take() {
  static const StoredTake stored = [] {
    StoredTake s;
    const auto& c = clip();
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      const auto& f = c.frames[i];
      if (!s.take.add(f.time_ms, f.pixels, f.width, f.height)) std::abort();
      const QPointF at = pointer_at(double(f.time_ms) / 1000.0);
      s.cursor.push_back({f.time_ms, float(at.x() / kWidth), float(at.y() / kHeight)});
    }
    return s;
  }();
  return stored;
}

// The area recording window's export: stored tiles decoded, composed,
// shrunk and written, with its progress callback.
void BM_RegionGifExport(benchmark::State& state) {
  namespace region = pivra::region_record;
  const auto& stored = stored_take();
  const auto out = pivra::bench::scratch_folder() / "export.gif";
  const pivra::settings::RegionRecordPrefs prefs{};
  region::RegionExport job;
  job.frames = stored.take.frames();
  job.options = region::RegionComposeOptions::from_prefs(prefs, 0, UINT64_MAX);
  job.logs.cursor = stored.cursor;
  job.fps = kFps;
  job.quality = static_cast<std::uint8_t>(state.range(0));
  const auto cpu = time_writes(state, [&] {
    return region::encode_region(region::RegionRecordFormat::gif, out, job, [](std::uint32_t) { return true; });
  });
  if (!cpu) return;
  size_and_cpu(state, out, *cpu);
  state.counters["load_1min"] = load_1min();
}

// ffmpeg's best route for screen content at the export's picture size.
void BM_FfmpegGifAtExportSize(benchmark::State& state) {
  const auto v = state.range(0);
  const std::string scale =
      v == 100 ? "" : "scale=" + std::to_string(kWidth * v / 100) + ":" + std::to_string(kHeight * v / 100) + ",";
  ffmpeg_gif(state, "[0:v]" + scale + "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=diff_mode=rectangle",
             v == 100);
  state.counters["load_1min"] = load_1min();
}

void BM_FfmpegPalettegenPaletteuse(benchmark::State& state) {
  ffmpeg_gif(state, "[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse");
}

// The argument is the palette's size: smaller palettes trace ffmpeg's
// size-for-PSNR curve, so that each of ours is weighed against ffmpeg at the
// same PSNR (its size interpolated between the two points around ours).
void BM_FfmpegPaletteDiffRectangle(benchmark::State& state) {
  ffmpeg_gif(state, "[0:v]split[a][b];[a]palettegen=stats_mode=diff:max_colors=" +
                        std::to_string(state.range(0)) + "[p];[b][p]paletteuse=diff_mode=rectangle");
}

// The export's three picture sizes, each run once a repetition.
void at_export_steps(benchmark::internal::Benchmark* b) {
  b->Arg(100)->Arg(75)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
  pivra::bench::three_runs(b);
}

// The export as users run it, and ffmpeg at the same picture sizes.
BENCHMARK(BM_RegionGifExport)->Apply(at_export_steps);
BENCHMARK(BM_FfmpegGifAtExportSize)->Apply(at_export_steps);
// The writer alone at the export's three steps (100, 75, 50) and its qualities between them.
BENCHMARK(BM_RegionGifWriter)
    ->Arg(100)
    ->Arg(90)
    ->Arg(75)
    ->Arg(70)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Apply(pivra::bench::three_runs);
BENCHMARK(BM_RegionWebpWriter)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Apply(pivra::bench::three_runs);
BENCHMARK(BM_FfmpegWebpLossless)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Apply(pivra::bench::three_runs);
BENCHMARK(BM_FfmpegPalettegenPaletteuse)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Apply(pivra::bench::three_runs);
BENCHMARK(BM_FfmpegPaletteDiffRectangle)
    ->Arg(256)
    ->Arg(128)
    ->Arg(64)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Apply(pivra::bench::three_runs);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (std::getenv("PIVRA_GIF_BENCH_TAKE") == nullptr) std::filesystem::remove(clip().raw_file);  // a take stays
  return 0;
}
