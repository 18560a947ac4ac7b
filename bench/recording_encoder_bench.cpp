// The recording encoder on 600 frames of 1920x1080 screen-like content at 60 fps
// against the ffmpeg command line with libx265 ultrafast on the same frames
// (yuv420p like ours). Reports frames per second, CPU seconds (user + system,
// all threads and the peer's process), file size and the RGB PSNR of the
// movie against the source frames; three runs, median and range. Paced at
// 60 fps with the recording's queue, as a take feeds it, each codec (HEVC
// as chosen in the settings, which records H.264 when its trial cannot keep
// real time: the label says which) also reports the frames it dropped, and
// its PSNR is that of what a player shows: a dropped frame's slot holds the
// frame before it.
//
// A real take replaces the drawn frames when PIVRA_ENCODER_BENCH_TAKE names
// one: raw BGRA frames of 1920x1080 at 60 fps, every one encoded once, e.g.
//   ffmpeg -f x11grab -video_size 1920x1080 -framerate 60 -i $DISPLAY -t 4 -f rawvideo -pix_fmt bgra take.bgra
// (terminals running top, a scrolling listing, a pager: 4 s are 2 GB).
// Run with --benchmark_enable_random_interleaving=true so that ours and the
// peer take turns on a shared machine.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/diag.h"
#include "ffmpeg_child.h"
#include "media/recording/encoder_settings.h"
#include "media/recording/recording_encoder.h"
#include "own_memory.h"
#include "three_runs.h"
#include "scratch.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;
constexpr int kDrawnFrames = 600;
constexpr int kDistinct = 12;  // the drawn frames cycle through this many pictures

using Frame = std::vector<std::uint8_t>;

void fill_rect(Frame& f, int x0, int y0, int w, int h, std::uint32_t bgra) {
  for (int y = std::max(y0, 0); y < std::min(y0 + h, kHeight); ++y) {
    auto* row =
        reinterpret_cast<std::uint32_t*>(f.data() + static_cast<std::size_t>(y) * kWidth * 4);
    for (int x = std::max(x0, 0); x < std::min(x0 + w, kWidth); ++x) row[x] = bgra;
  }
}

// Lines of "words" in a window, scrolled up by `scroll` pixels.
void text_block(Frame& f, int x0, int y0, int w, int h, int scroll, std::uint32_t seed) {
  fill_rect(f, x0, y0, w, h, 0xFFF8F8F8);
  for (int line = 0; line < (h + 2000) / 18; ++line) {
    const int y = y0 + 6 + line * 18 - scroll;
    if (y < y0 || y + 11 > y0 + h) continue;
    std::minstd_rand rng(seed + line);
    for (int x = x0 + 8; x < x0 + w - 60;) {
      const int word = 12 + static_cast<int>(rng() % 60);
      for (int c = 0; c < word; c += 7)
        fill_rect(f, x + c, y + static_cast<int>(rng() % 3), 5, 9, 0xFF303030);
      x += word + 8;
    }
  }
}

std::vector<Frame> screen_frames() {
  Frame desktop(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      auto* p = desktop.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
      p[0] = static_cast<std::uint8_t>(120 + y / 9);
      p[1] = static_cast<std::uint8_t>(60 + x / 16);
      p[2] = 40;
      p[3] = 255;
    }
  }
  fill_rect(desktop, 0, 0, kWidth, 28, 0xFF202020);  // panel
  text_block(desktop, 80, 90, 760, 860, 0, 7);       // a still editor window
  std::vector<Frame> frames;
  for (int i = 0; i < kDistinct; ++i) {
    Frame f = desktop;
    text_block(f, 900, 120, 900, 800, i * 6, 99);                 // a page being scrolled
    fill_rect(f, 300 + i * 20, 500 + i * 5, 14, 20, 0xFFFFFFFF);  // the pointer
    frames.push_back(std::move(f));
  }
  return frames;
}

const char* take_file() { return std::getenv("PIVRA_ENCODER_BENCH_TAKE"); }

// Every frame of a recorded take; empty when unreadable.
std::vector<Frame> take_frames(const char* file) {
  std::vector<Frame> out;
  std::ifstream in(file, std::ios::binary);
  for (;;) {
    Frame f(static_cast<std::size_t>(kWidth) * kHeight * 4);
    if (!in.read(reinterpret_cast<char*>(f.data()), static_cast<std::streamsize>(f.size()))) break;
    out.push_back(std::move(f));
  }
  return out;
}

const std::vector<Frame>& frames() {
  static const std::vector<Frame> cached = take_file() ? take_frames(take_file()) : screen_frames();
  return cached;
}

// Frames in a run: the drawn pictures cycle, a take plays once.
int frame_count() { return take_file() ? static_cast<int>(frames().size()) : kDrawnFrames; }

// The distinct pictures once as raw BGRA, for ffmpeg to loop as the
// reference (a take is its own reference, played once).
const std::filesystem::path& reference_file() {
  static const std::filesystem::path path = [] {
    if (take_file()) return std::filesystem::path(take_file());
    auto p = pivra::bench::scratch_folder() / "screen.bgra";
    std::ofstream out(p, std::ios::binary);
    for (const auto& f : frames())
      out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return p;
  }();
  return path;
}

// Size and RGB PSNR of a movie of the run's pictures, after the timed run.
// A movie with frames dropped is put back on the 60-fps grid first, each
// missing slot holding the frame before it, as a player shows it.
void report_quality(benchmark::State& state, const std::filesystem::path& movie, bool dropped = false) {
  std::error_code ec;
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(movie, ec));
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const std::string ours = dropped ? "[0:v]fps=" + std::to_string(kFps) + ",format=rgb24[a]" : "[0:v]format=rgb24[a]";
  state.counters["psnr_db"] = pivra::bench::ffmpeg_psnr(
      {"-i", movie.string(), "-stream_loop", take_file() ? "0" : "-1", "-f", "rawvideo", "-pix_fmt", "bgra",
       "-s", size, "-r", std::to_string(kFps), "-i", reference_file().string()},
      ours + ";[1:v]format=rgb24[b];[a][b]psnr=shortest=1");
}

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

void report(benchmark::State& state, double seconds, double cpu) {
  state.SetIterationTime(seconds);
  state.counters["fps"] = frame_count() / seconds;
  state.counters["cpu_s"] = cpu;
  state.counters["cpu_cores"] = cpu / seconds;
}

// How a take feeds the encoder: unpaced with room for every picture (its
// throughput), paced at 60 fps with the take's queue (the drops of a take),
// or four times as fast with the take's queue, so that it drops in bursts as
// on a machine that does not give it the CPU it needs (H.264's pressed
// effort, all its frame threads busy), or paced with the effort changed
// twice while it runs (pressed from the third second, normal again from the
// sixth; 600 frames: each switch from the third and the sixth second of a
// loop over the frames), for what a change of effort loses.
enum class Feed { unpaced, paced, pressed, switched };

// Logged as each run starts: the encoder's lines after it are the run's.
constexpr std::string_view kRunStarts = "recording_encoder_bench: a run starts";

// Besides speed and quality: the peak resident memory while the encoder
// runs, over what the process held before it opened.
void encode_with_ours(benchmark::State& state, PivraVtCodecChoice codec, Feed feed) {
  const bool paced = feed == Feed::paced || feed == Feed::switched;
  const auto& pictures = frames();
  const auto out = pivra::bench::scratch_folder() / "screen.mov";
  for (auto _ : state) {
    char err[512] = {};
    // Paced: the queue a take has (sized for the canvas).
    const PivraVtEncoderOptions options{codec, feed == Feed::unpaced ? frame_count() : -1};
    pivra::diag::log(std::string(kRunStarts));
    const double resident0 = pivra::bench::resident_mb();
    pivra::bench::reset_peak();
    const double cpu0 = cpu_seconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    PivraVtEncoderImpl* enc =
        pivra_vt_encoder_open_with(out.c_str(), kFps, &options, err, sizeof err);
    for (int i = 0; i < frame_count() && enc != nullptr; ++i) {
      const std::int64_t t_ns = static_cast<std::int64_t>(i) * 1'000'000'000 / kFps;
      if (feed != Feed::unpaced) std::this_thread::sleep_until(t0 + std::chrono::nanoseconds(t_ns / (paced ? 1 : 4)));
      if (feed == Feed::switched && (i == 3 * kFps || i == 6 * kFps))
        pivra_vt_encoder_want_effort(enc, i == 3 * kFps ? 1 : 0);
      if (!pivra_vt_encoder_append_bgra(enc, pictures[i % pictures.size()].data(), kWidth, kHeight, 0,
                                        t_ns, err, sizeof err)) {
        state.SkipWithError(err);
        break;
      }
    }
    if (!pivra_vt_encoder_finish(enc, err, sizeof err)) state.SkipWithError(err);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetLabel(pivra_vt_encoder_codec(enc));
    state.counters["dropped"] = static_cast<double>(pivra_vt_encoder_dropped(enc));
    if (feed == Feed::switched || feed == Feed::pressed) {
      // The encoder's own account of each switch: how long the next one took
      // to open beside the running one, and how long the switch held the take.
      double most_open = 0, most_switch = 0;
      int switches = 0;
      for (const std::string& line : pivra::diag::breadcrumbs()) {
        if (line.ends_with(kRunStarts)) most_open = most_switch = switches = 0;
        const auto opened = line.find("opened beside in "), switched = line.find("switched in ");
        if (opened == std::string::npos || switched == std::string::npos || line.find(" effort,") == std::string::npos) continue;
        ++switches;
        most_open = std::max(most_open, std::atof(line.c_str() + opened + 17));
        most_switch = std::max(most_switch, std::atof(line.c_str() + switched + 12));
      }
      state.counters["switches"] = switches;
      state.counters["open_ms_most"] = most_open;
      state.counters["switch_ms_most"] = most_switch;
    }
    state.counters["peak_mib"] = pivra::bench::peak_mb() - resident0;
    pivra_vt_encoder_free(enc);
    // What the movie's encoder leaves resident once it is freed (a take's
    // memory should go with it).
    state.counters["held_after_mib"] = pivra::bench::resident_mb() - resident0;
    report(state, seconds, cpu_seconds(RUSAGE_SELF) - cpu0);
    report_quality(state, out, feed != Feed::unpaced);
  }
  std::filesystem::remove(out);
}

void BM_RecordingEncoder(benchmark::State& state) {
  encode_with_ours(state, PIVRA_VT_CODEC_AUTO, Feed::unpaced);
}
void BM_RecordingEncoderRealTime(benchmark::State& state) {
  encode_with_ours(state, PIVRA_VT_CODEC_AUTO, Feed::paced);
}
void BM_RecordingEncoderHevc(benchmark::State& state) {
  encode_with_ours(state, PIVRA_VT_CODEC_HEVC, Feed::unpaced);
}
// HEVC chosen in the settings, fed as a recording feeds it: the frames it drops.
void BM_RecordingEncoderHevcRealTime(benchmark::State& state) {
  encode_with_ours(state, PIVRA_VT_CODEC_HEVC, Feed::paced);
}
void BM_RecordingEncoderH264(benchmark::State& state) {
  encode_with_ours(state, PIVRA_VT_CODEC_H264, Feed::unpaced);
}
void BM_RecordingEncoderH264RealTime(benchmark::State& state) {
  encode_with_ours(state, PIVRA_VT_CODEC_H264, Feed::paced);
}
// H.264 paced with the take's queue, its effort changed twice: the frames
// the switches drop (the paced run's beside it) and the memory of the two
// encoders side by side while the next one opens.
void BM_RecordingEncoderH264Switched(benchmark::State& state) {
  encode_with_ours(state, PIVRA_VT_CODEC_H264, Feed::switched);
}
// H.264 fed faster than it encodes with the take's queue: the pressed
// effort's memory and what it keeps.
void BM_RecordingEncoderH264Pressed(benchmark::State& state) {
  encode_with_ours(state, PIVRA_VT_CODEC_H264, Feed::pressed);
}

// ffmpeg -f rawvideo -pix_fmt bgra -s 1920x1080 -r 60 -i pipe:0 -c:v libx265 -preset ultrafast
// -pix_fmt yuv420p out.mp4 (without -pix_fmt ffmpeg would encode 4:4:4 RGB, not what the recording
// encodes)
void run_ffmpeg(benchmark::State& state, std::vector<std::string> codec_args) {
  const auto& pictures = frames();
  const auto out = pivra::bench::scratch_folder() / "ffmpeg.mp4";
  for (auto _ : state) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(pipe_fds[0], STDIN_FILENO);
      close(pipe_fds[0]);
      close(pipe_fds[1]);
      const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
      const std::string rate = std::to_string(kFps);
      std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                                       "bgra",   "-s", size,    "-r", rate, "-i",       "pipe:0"};
      args.insert(args.end(), codec_args.begin(), codec_args.end());
      args.push_back(out.string());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("ffmpeg", argv.data());
      _exit(127);
    }
    close(pipe_fds[0]);
    for (int i = 0; i < frame_count(); ++i) {
      const auto& f = pictures[i % pictures.size()];
      for (std::size_t done = 0; done < f.size();) {
        const ssize_t n = write(pipe_fds[1], f.data() + done, f.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    }
    close(pipe_fds[1]);
    int status = 0;
    rusage child{};
    wait4(pid, &status, 0, &child);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("ffmpeg failed");
    const double cpu = child.ru_utime.tv_sec + child.ru_utime.tv_usec / 1e6 +
                       child.ru_stime.tv_sec + child.ru_stime.tv_usec / 1e6;
    report(state, seconds, cpu);
    report_quality(state, out);
  }
  std::filesystem::remove(out);
}

void BM_FfmpegX265Ultrafast(benchmark::State& state) {
  run_ffmpeg(state, {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                     "-x265-params", "log-level=error"});
}

// The same command with the recording's settings when HEVC is chosen (its rate,
// key frames, block sizes and threads, from the recorder's own tables), to
// tell codec settings from pipeline costs.
void BM_FfmpegX265RecordingSettings(benchmark::State& state) {
  namespace rec = pivra::media::recording;
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  const auto plan = rec::thread_plan(rec::Codec::hevc, kWidth, kHeight, kFps, cores);
  const auto params = rec::codec_params(rec::Codec::hevc, kFps, plan);
  const auto rate = rec::recording_bit_rate(rec::Codec::hevc, true, kWidth, kHeight, kFps);
  run_ffmpeg(state, {"-c:v", "libx265", "-preset", params.preset, "-pix_fmt", "yuv420p", "-b:v",
                     std::to_string(rate), "-g", std::to_string(kFps), "-bf", "0", "-x265-params", params.params});
}

// One encode a run, timed by the benchmark itself, three runs.
void timed_by_hand(benchmark::internal::Benchmark* b) {
  pivra::bench::three_runs(b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond));
}

}  // namespace

BENCHMARK(BM_RecordingEncoder)->Apply(timed_by_hand);
BENCHMARK(BM_RecordingEncoderRealTime)->Apply(timed_by_hand);
BENCHMARK(BM_RecordingEncoderHevc)->Apply(timed_by_hand);
BENCHMARK(BM_RecordingEncoderHevcRealTime)->Apply(timed_by_hand);
BENCHMARK(BM_RecordingEncoderH264)->Apply(timed_by_hand);
BENCHMARK(BM_RecordingEncoderH264RealTime)->Apply(timed_by_hand);
BENCHMARK(BM_RecordingEncoderH264Pressed)->Apply(timed_by_hand);
BENCHMARK(BM_RecordingEncoderH264Switched)->Apply(timed_by_hand);
BENCHMARK(BM_FfmpegX265Ultrafast)->Apply(timed_by_hand);
BENCHMARK(BM_FfmpegX265RecordingSettings)->Apply(timed_by_hand);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
