// The editor's export of a real take as a user makes it, with the whole
// process's memory: the take open in the editor window on the X server of
// DISPLAY, the export dialog opened with a format chosen (the rest of the
// quick-export defaults), its size sample measured as the dialog measures
// it, then the export started as the dialog's Export button starts it (the
// folder chosen). Each run is a process of its own (the bench starts itself
// again), one format after the other in turn. Per run: the peak resident
// memory of the process and its children while the sample runs and while
// the export runs (sampled every 20 ms: the process's own and every child's,
// summed), the process's own peak (VmHWM) over both, the sample's estimate
// against the written file, CPU seconds of the process and its reaped
// children, wall time; medians and ranges, with the load at each start.
// Target: under 400 MB for the whole process over an export after its
// sample; every estimate within a quarter of the file.
//
// Peer, run after each export of a movie format, side by side: ffmpeg
// encoding the take's screen movie (its sound tracks mixed in, AAC) into the
// exported file's size and rate with the export's own encoder arguments
// (`apply_video_encoder`: x264 for MP4), its CPU of all threads; the export's
// CPU against it. The export composes a picture the peer does not (the
// card, the cursor, zooms), so the peer is the floor of what the encode
// alone costs.
//
// A take of the project's own recorder: bench/app_recording_memory.sh with
// PIVRA_BENCH_KEEP_TAKE=<folder> keeps one (5 minutes: `... 300 1`).
//
// PIVRA_BENCH_SHOW_ESTIMATE_S=<s> keeps the dialog up with its estimate for
// that many seconds before the export starts. PIVRA_BENCH_SAMPLE_ONLY=1 with
// `--one` prints the estimate and its CPU seconds and exports nothing (for a
// take whose file is known).
//
// With PIVRA_BENCH_EDITED=1 the take is exported edited, as a user dresses
// it: a copy of the bundle (in the output folder) gets captions all along,
// burned in, a b-roll movie imported and laid over its second quarter, and
// a text overlay over its second half.
//
// Run from the build folder:
//   bench/app_export_bench <bundle> [formats: hevc,mp4,prores,gif; default hevc] [runs, default 3] [output folder]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/child_process.h"
#include "editor_window.h"
#include "median_range.h"
#include "export/ffmpeg_graph.h"
#include "gui/resources.h"
#include "model/library/asset.h"
#include "model/project/broll.h"
#include "model/project/overlay_segment.h"
#include "model/transcript/captions.h"
#include "ui/editor/dialogs/export_dialog.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/export_jobs.h"
#include "ui/toolkit/icons.h"

namespace {

namespace fs = std::filesystem;
using namespace pivra;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using settings::ExportFormat;

const std::map<std::string, ExportFormat> kFormats = {{"mp4", ExportFormat::mp4},
                                                      {"hevc", ExportFormat::mov_hevc},
                                                      {"prores", ExportFormat::mov_pro_res},
                                                      {"gif", ExportFormat::gif}};

// A file of /proc read whole; empty for a process that ended meanwhile.
std::string proc_file(const std::string& pid, const char* name) {
  std::ifstream in("/proc/" + pid + "/" + name);
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    text.clear();
  }
  return text;
}

// A "Key:" line of /proc/<pid>/status in kB; 0 when it is missing.
std::uint64_t status_kb(const std::string& pid, std::string_view key) {
  std::istringstream status(proc_file(pid, "status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()));
  return 0;
}

// The parent of a process, from /proc/<pid>/stat.
long parent_of(const std::string& pid) {
  const std::string text = proc_file(pid, "stat");
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  char state = 0;
  long ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

// The resident memory of this process and all its descendants, kB.
std::uint64_t tree_rss_kb() {
  std::map<long, long> parents;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    parents[std::stol(name)] = parent_of(name);
  }
  const long self = ::getpid();
  std::uint64_t kb = 0;
  for (const auto& [pid, ppid] : parents) {
    bool ours = pid == self;
    for (long up = ppid; !ours && up > 1;) {
      if (up == self) ours = true;
      const auto it = parents.find(up);
      up = it == parents.end() ? -1 : it->second;
    }
    if (ours) kb += status_kb(std::to_string(pid), "VmRSS:");
  }
  return kb;
}

// The peak of tree_rss_kb, sampled every 20 ms until stopped; restarted by take().
struct TreeSampler {
  std::atomic<std::uint64_t> peak{0};
  std::jthread thread{[this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      const std::uint64_t now = tree_rss_kb();
      for (std::uint64_t was = peak.load(); now > was && !peak.compare_exchange_weak(was, now);) {
      }
      std::this_thread::sleep_for(20ms);
    }
  }};
  double take_mb() { return double(peak.exchange(tree_rss_kb())) / 1024.0; }
};

double cpu_s() {
  double s = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    s += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return s;
}

double own_kb_mb(std::string_view key) { return double(status_kb("self", key)) / 1024.0; }

// The edited copy's files: a copy of the bundle with captions every 2.5 s
// and a b-roll movie (a moving test picture, as long as a quarter of the
// longest take) imported into its library. Gives the copy.
std::expected<fs::path, std::string> dressed_copy(const fs::path& bundle, const fs::path& root) {
  const fs::path copy = root / ("edited-" + bundle.filename().string());
  std::error_code ec;
  fs::remove_all(copy, ec);
  fs::create_directories(root, ec);
  fs::copy(bundle, copy, fs::copy_options::recursive, ec);
  if (ec) return std::unexpected("copying the take: " + ec.message());
  // Cues for takes of up to ten minutes: those past a shorter take's end are left out of its export.
  const std::uint64_t ms = 600'000;
  std::vector<captions::CaptionCue> cues;
  for (std::uint64_t t = 0; t + 2000 <= ms; t += 2500)
    cues.push_back({t, t + 2000, fmt::format("Caption number {} reads along the bottom", t / 2500 + 1)});
  if (auto saved = captions::save_srt(copy, cues); !saved) return std::unexpected(saved.error());
  const fs::path movie = root / "broll.mp4";
  auto made = base::run_to_end({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                fmt::format("testsrc2=size=640x360:rate=30:duration={}", ms / 4000), "-c:v",
                                "libx264", "-pix_fmt", "yuv420p", movie.string()},
                               {base::Stdio::null, base::Stdio::null, base::Stdio::inherit});
  if (!made || !made->status.success()) return std::unexpected(std::string("ffmpeg made no b-roll movie"));
  auto assets = asset::AssetLibrary::load(copy);
  if (!assets) return std::unexpected(assets.error());
  if (auto id = assets->import_file(copy, movie); !id) return std::unexpected(id.error());
  fs::remove(movie, ec);
  return copy;
}

// The edit of a dressed copy, made in the open editor: the b-roll over the
// second quarter, a text overlay over the second half, captions shown. The
// editor saves it, so each run's edit replaces the last run's.
void dress_edit(editor::EditorView& v) {
  const std::uint64_t ms = v.duration_ms;
  v.project->edit.brolls.clear();
  v.project->edit.overlays.clear();
  if (!v.assets.assets.empty()) {
    broll::BrollSegment insert;
    insert.id = 1;
    insert.asset_id = v.assets.assets.front().id;
    insert.start_ms = ms / 4;
    insert.end_ms = ms / 2;
    insert.center = {0.3f, 0.35f};
    insert.size = 0.4f;
    v.project->edit.brolls.push_back(insert);
  }
  auto text = overlay::OverlaySegment::new_with_mode(1, ms / 2, ms, overlay::OverlayMode::text);
  text.active().center = {0.5f, 0.2f};
  text.active().opacity = 1;
  text.active().content_mut().text = "Step two: open the settings";
  text.active().content_mut().text_size = 40;
  v.project->edit.overlays.push_back(text);
  v.project->edit.captions.visible = true;
}

// One run in this process: prints "result <sample MB> <export MB> <own peak MB> <estimate> <file> <cpu s> <wall s>".
int run_one(const fs::path& bundle, ExportFormat format, const fs::path& out) {
  gui::set_asset_source(toolkit::IconAssets::source());
  bench::EditorWindow e(bundle);
  if (!e.editor) {
    std::fprintf(stderr, "the editor did not show the take\n");
    return 1;
  }
  settings::QuickExportSettings choices;
  choices.format = format;
  (void)e.state.update(e.app, [&](state::AppState& s, auto&) { s.settings.quick_export = choices; });
  if (std::getenv("PIVRA_BENCH_EDITED")) e.change([](editor::EditorView& v, editor::Cx&) { dress_edit(v); });
  // The editor as it stands with the take open, before the dialog.
  e.app.run_until([] { return false; }, 2s);
  const double open_mb = own_kb_mb("VmRSS:");
  if (std::getenv("PIVRA_BENCH_OPEN_ONLY")) {
    std::printf("the editor open: %.0f MB resident, %.0f MB anonymous\n", open_mb, own_kb_mb("RssAnon:"));
    return 0;
  }
  TreeSampler tree;
  std::ofstream("/proc/self/clear_refs") << "5";
  (void)tree.take_mb();
  const double cpu0 = cpu_s();
  const auto t0 = Clock::now();
  // Export in the title bar: the dialog, which measures its sample.
  e.change([](editor::EditorView& v, editor::Cx& cx) {
    v.toggle_export_dialog();
    cx.notify();
  });
  if (!e.app.run_until(
          [&] { return e.view()->export_state->export_size_sample && !e.view()->export_state->export_size_sampling; },
          3600s)) {
    std::fprintf(stderr, "no size sample\n");
    return 1;
  }
  const double sample_mb = tree.take_mb();
  const std::uint64_t estimate = e.view()->export_state->export_size_sample->bytes;
  if (std::getenv("PIVRA_BENCH_SAMPLE_ONLY")) {
    std::printf("estimate %ju bytes, %.1f s CPU\n", std::uintmax_t(estimate), cpu_s() - cpu0);
    return 0;
  }
  // PIVRA_BENCH_SHOW_ESTIMATE_S=<s>: the dialog stays up with its estimate
  // that long before the export starts (to look at it).
  if (const char* hold = std::getenv("PIVRA_BENCH_SHOW_ESTIMATE_S")) {
    e.app.run_until([] { return false; }, std::chrono::seconds(std::atoi(hold)));
  }
  // Export, the folder chosen.
  e.change([&](editor::EditorView& v, editor::Cx& cx) { v.start_export(out, cx); });
  if (!e.app.run_until([&] { return !e.view()->export_state->exporting; }, 7200s)) {
    std::fprintf(stderr, "the export did not end\n");
    return 1;
  }
  const double export_mb = tree.take_mb();
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = cpu_s() - cpu0;
  std::uintmax_t file = 0;
  std::error_code ec;
  for (const auto& f : fs::directory_iterator(out, ec))
    if (f.path().extension() != ".srt") file = std::max(file, fs::file_size(f.path(), ec));
  std::printf("result %.1f %.1f %.1f %ju %ju %.1f %.1f %.1f\n", sample_mb, export_mb, own_kb_mb("VmHWM:"),
              std::uintmax_t(estimate), file, cpu, wall, open_mb);
  return file > 0 ? 0 : 1;
}

// Children's CPU seconds reaped so far by this process.
double children_cpu_s() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The peer's encode of the take's movie into `written`'s size and rate as
// `format` (see the header); its CPU seconds, or nothing when it failed.
std::optional<double> peer_cpu_s(const fs::path& bundle, const fs::path& written, ExportFormat format,
                                 const fs::path& folder) {
  auto probed = base::run_to_end({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "stream=width,height,r_frame_rate", "-of", "csv=p=0", written.string()},
                                 {base::Stdio::null, base::Stdio::pipe, base::Stdio::inherit});
  unsigned w = 0, h = 0, num = 0, den = 1;
  if (!probed || std::sscanf(probed->out.c_str(), "%u,%u,%u/%u", &w, &h, &num, &den) != 4 || !w || !h || !den)
    return std::nullopt;
  const unsigned fps = (num + den / 2) / den;
  std::vector<std::string> cmd = {"ffmpeg", "-v", "error", "-y", "-i", (bundle / "screen.mov").string()};
  std::vector<fs::path> sounds;
  for (const char* name : {"audio_mic.wav", "audio_sys.wav"})
    if (fs::exists(bundle / name)) sounds.push_back(bundle / name);
  for (const fs::path& f : sounds) cmd.insert(cmd.end(), {"-i", f.string()});
  std::string graph = fmt::format("[0:v]fps={},scale={}:{}:flags=bicubic[v]", fps, w, h);
  if (sounds.size() == 2) graph += ";[1:a][2:a]amix=inputs=2:normalize=0[a]";
  cmd.insert(cmd.end(), {"-filter_complex", graph, "-map", "[v]"});
  if (sounds.size() == 2) cmd.insert(cmd.end(), {"-map", "[a]"});
  if (sounds.size() == 1) cmd.insert(cmd.end(), {"-map", "1:a"});
  render_export::apply_video_encoder(cmd, format, w, h, fps, settings::QuickExportSettings{}.compression);
  if (!sounds.empty()) {
    if (format == ExportFormat::mov_pro_res) cmd.insert(cmd.end(), {"-c:a", "pcm_s16le"});
    else cmd.insert(cmd.end(), {"-c:a", "aac", "-b:a", "192k"});
  }
  cmd.push_back((folder / fmt::format("peer.{}", written.extension().string().substr(1))).string());
  const double before = children_cpu_s();
  auto run = base::run_to_end(cmd, {base::Stdio::null, base::Stdio::null, base::Stdio::inherit});
  if (!run || !run->status.success()) return std::nullopt;
  return children_cpu_s() - before;
}

double load_average() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 5 && std::string(argv[1]) == "--one") return run_one(argv[2], kFormats.at(argv[3]), argv[4]);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <bundle> [formats] [runs] [output folder]\n", argv[0]);
    return 2;
  }
  fs::path bundle = fs::absolute(argv[1]);
  std::vector<std::string> formats;
  {
    std::istringstream list(argc > 2 ? argv[2] : "hevc");
    for (std::string f; std::getline(list, f, ',');) {
      if (!kFormats.count(f)) {
        std::fprintf(stderr, "unknown format %s\n", f.c_str());
        return 2;
      }
      formats.push_back(f);
    }
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  const fs::path root = argc > 4 ? fs::path(argv[4]) : fs::temp_directory_path() / fmt::format("pivra-app-export-{}", ::getpid());
  if (std::getenv("PIVRA_BENCH_EDITED")) {
    auto copy = dressed_copy(bundle, root);
    if (!copy) {
      std::fprintf(stderr, "the edited copy: %s\n", copy.error().c_str());
      return 1;
    }
    bundle = *copy;
  }
  struct Figures {
    std::vector<double> opened, sample, exported, own, ratio, cpu, wall, load, peer, against_peer;
  };
  std::map<std::string, Figures> all;
  for (int run = 0; run < runs; ++run) {
    for (const std::string& f : formats) {
      const fs::path out = root / fmt::format("{}-{}", f, run);
      std::error_code ec;
      fs::remove_all(out, ec);
      fs::create_directories(out);
      const double load = load_average();
      auto child = base::run_to_end({"/proc/self/exe", "--one", bundle.string(), f, out.string()},
                                    {base::Stdio::null, base::Stdio::pipe, base::Stdio::inherit});
      const auto at = child ? child->out.find("result ") : std::string::npos;
      if (!child || !child->status.success() || at == std::string::npos) {
        std::fprintf(stderr, "%s run %d failed\n", f.c_str(), run);
        continue;
      }
      double sample = 0, exported = 0, own = 0, cpu = 0, wall = 0, opened = 0;
      unsigned long long estimate = 0, file = 0;
      std::sscanf(child->out.c_str() + at, "result %lf %lf %lf %llu %llu %lf %lf %lf", &sample, &exported, &own,
                  &estimate, &file, &cpu, &wall, &opened);
      const double ratio = file ? double(estimate) / double(file) : 0;
      std::printf("%s run %d (load %.1f): the editor open %.0f MB; peak with children during the sample %.0f MB, "
                  "during the export %.0f MB, own peak %.0f MB; estimate %.1f MB, file %.1f MB (%.2fx); CPU %.1f s, "
                  "wall %.1f s\n",
                  f.c_str(), run + 1, load, opened, sample, exported, own, double(estimate) / 1e6, double(file) / 1e6,
                  ratio, cpu, wall);
      Figures& fig = all[f];
      // The peer beside this run, on the same take into the same size and rate.
      fs::path written;
      for (const auto& e : fs::directory_iterator(out, ec))
        if (e.path().extension() != ".srt" && (written.empty() || fs::file_size(e.path(), ec) > fs::file_size(written, ec)))
          written = e.path();
      if (kFormats.at(f) != ExportFormat::gif && !written.empty()) {
        const fs::path peer_folder = root / fmt::format("peer-{}-{}", f, run);
        fs::create_directories(peer_folder, ec);
        if (const auto peer = peer_cpu_s(bundle, written, kFormats.at(f), peer_folder)) {
          std::printf("%s run %d: ffmpeg's same encode of the take's movie %.1f CPU s; the export %.2fx of it\n", f.c_str(),
                      run + 1, *peer, cpu / *peer);
          fig.peer.push_back(*peer);
          fig.against_peer.push_back(cpu / *peer);
        }
        fs::remove_all(peer_folder, ec);
      }
      fig.opened.push_back(opened);
      fig.sample.push_back(sample);
      fig.exported.push_back(exported);
      fig.own.push_back(own);
      fig.ratio.push_back(ratio);
      fig.cpu.push_back(cpu);
      fig.wall.push_back(wall);
      fig.load.push_back(load);
      if (argc <= 4) fs::remove_all(out, ec);
    }
  }
  for (const auto& [f, fig] : all) {
    std::printf("%s, %zu runs: the editor open %s; peak during the sample %s, during the export %s, own peak %s; "
                "estimate/file %s; CPU %s, wall %s, load %s\n",
                f.c_str(), fig.ratio.size(), bench::median_range(fig.opened, "MB", 0).c_str(),
                bench::median_range(fig.sample, "MB", 0).c_str(),
                bench::median_range(fig.exported, "MB", 0).c_str(), bench::median_range(fig.own, "MB", 0).c_str(),
                bench::median_range(fig.ratio, "x", 2).c_str(), bench::median_range(fig.cpu, "s").c_str(),
                bench::median_range(fig.wall, "s").c_str(), bench::median_range(fig.load, "").c_str());
    if (!fig.peer.empty())
      std::printf("%s: ffmpeg's same encode %s CPU; the export %s of it\n", f.c_str(),
                  bench::median_range(fig.peer, "s").c_str(), bench::median_range(fig.against_peer, "x", 2).c_str());
  }
  if (argc <= 4) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return 0;
}
