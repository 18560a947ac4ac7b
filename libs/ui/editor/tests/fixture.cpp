#include "ui/editor/tests/fixture.h"

#include <stdlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "base/child_process.h"
#include "base/replace_file.h"
#include "base/testing/temp_dir.h"
#include "model/project/project.h"
#include "render/desktop_pictures.h"
#include "store/events_db.h"
#include "store/manifest.h"

namespace pivra::editor::testing {

namespace fs = std::filesystem;

namespace {

// The process's own folder for the movie and the isolated homes, removed at exit.
const fs::path& scratch() {
  static const pivra::testing::TempDir dir;
  return dir.path();
}

bool write_events(const fs::path& bundle) {
  using F = FixtureFacts;
  auto writer = store::EventWriter::create(bundle);
  if (!writer) return false;
  const std::uint64_t frames = F::kSeconds * F::kFps;
  for (std::uint64_t i = 0; i < frames; ++i) {
    if (!writer->append_video_sample(store::TrackKind::screen, i, (F::kFirstFrameMs + i * 1000 / F::kFps) * 1'000'000))
      return false;
  }
  (void)writer->set_track_meta("screen", F::kFps, std::nullopt, std::nullopt);
  // In time order: cursor samples every millisecond from 100 ms, clicks
  // every 20 ms from 200 ms, and four key presses.
  std::vector<store::CaptureEvent> events;
  for (std::uint64_t i = 0; i < F::kCursorSamples; ++i) {
    const double x = i % 10 == 0 ? -5.0 : 10.0 + static_cast<double>(i % 1900);
    events.push_back(store::CaptureEvent::cursor_move(F::kFirstFrameMs + i, x, 100.0 + static_cast<double>(i % 900)));
  }
  for (std::uint64_t i = 0; i < F::kClicks; ++i) {
    store::CaptureEvent click = store::CaptureEvent::cursor_move(200 + 20 * i, 400, 300);
    click.kind = store::CaptureEvent::Kind::Click;
    events.push_back(click);
  }
  for (std::uint64_t i = 0; i < F::kKeys; ++i) {
    store::CaptureEvent key;
    key.kind = store::CaptureEvent::Kind::KeyPress;
    key.t_ms = 9000 + 100 * i;
    key.key = "a";
    events.push_back(key);
  }
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.t_ms < b.t_ms; });
  for (const auto& e : events)
    if (!writer->append(e)) return false;
  return writer->flush().has_value() && writer->checkpoint().has_value();
}

// The fixture's screen movie drawn from `source` (a lavfi picture), made once per process.
std::optional<fs::path> make_movie(const std::string& name, const std::string& source) {
  using F = FixtureFacts;
  const fs::path out = scratch() / name;
  auto run = base::run_to_end(
      {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
       fmt::format("{}{}size={}x{}:rate={}:duration={}", source, source.find('=') == std::string::npos ? '=' : ':',
                   F::kWidth, F::kHeight, F::kFps, F::kSeconds),
       "-f",
       "lavfi", "-i", fmt::format("sine=frequency=440:sample_rate=48000:duration={}", F::kSeconds), "-c:v",
       "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
       out.string()},
      {base::Stdio::null, base::Stdio::null, base::Stdio::inherit});
  std::error_code ec;
  if (run && run->status.success() && fs::file_size(out, ec) > 0) return out;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> fixture_movie() {
  static std::once_flag once;
  static std::optional<fs::path> movie;
  std::call_once(once, [] { movie = make_movie("screen.mov", "testsrc"); });
  return movie;
}

std::optional<fs::path> plain_movie() {
  static std::once_flag once;
  static std::optional<fs::path> movie;
  std::call_once(once, [] { movie = make_movie("plain.mov", "color=c=0x808080"); });
  return movie;
}

std::optional<fs::path> make_bundle(const fs::path& folder, const std::string& name,
                                    const std::optional<project::EditDecision>& edit,
                                    const std::optional<fs::path>& screen, const TakeGeometry& geometry) {
  const auto movie = screen ? screen : fixture_movie();
  if (!movie) return std::nullopt;
  const fs::path bundle = folder / name;
  std::error_code ec;
  fs::create_directories(bundle, ec);
  fs::copy_file(*movie, bundle / "screen.mov", fs::copy_options::overwrite_existing, ec);
  if (ec) return std::nullopt;
  store::SessionManifest manifest;
  manifest.canvas = {geometry.canvas_width, geometry.canvas_height};
  manifest.capture_rect = {0, 0, geometry.capture_width, geometry.capture_height};
  manifest.tracks = {{store::TrackKind::screen, "screen.mov"}};
  auto text = manifest.serialize();
  if (!text || !base::replace_file(bundle / "session.json", *text)) return std::nullopt;
  if (!write_events(bundle)) return std::nullopt;
  if (edit) {
    auto p = project::Project::open(bundle);
    if (!p) return std::nullopt;
    p->edit = *edit;
    if (!p->save_edit()) return std::nullopt;
  }
  return bundle;
}

bool write_tone_wav(const fs::path& file, std::uint64_t ms,
                    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& quiet) {
  constexpr std::uint32_t kRate = 16000;
  const std::uint64_t frames = ms * kRate / 1000;
  std::string bytes;
  const auto put = [&](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  bytes += "RIFF";
  put(36 + frames * 2, 4);
  bytes += "WAVEfmt ";
  put(16, 4), put(1, 2), put(1, 2), put(kRate, 4), put(kRate * 2, 4), put(2, 2), put(16, 2);
  bytes += "data";
  put(frames * 2, 4);
  for (std::uint64_t i = 0; i < frames; ++i) {
    const std::uint64_t t = i * 1000 / kRate;
    const bool silent = std::any_of(quiet.begin(), quiet.end(), [&](const auto& q) { return q.first <= t && t < q.second; });
    const double s = silent ? 0.0 : std::sin(2 * 3.141592653589793 * 440.0 * static_cast<double>(i) / kRate) * 10900.0;
    put(static_cast<std::uint16_t>(static_cast<std::int16_t>(s)), 2);
  }
  return base::replace_file(file, bytes).has_value();
}

bool append_key_presses(const fs::path& bundle, const std::vector<std::uint64_t>& times_ms) {
  auto writer = store::EventWriter::create(bundle);
  if (!writer) return false;
  for (std::uint64_t t : times_ms)
    if (!writer->append(store::CaptureEvent::key_press(t, "a"))) return false;
  return writer->flush().has_value() && writer->checkpoint().has_value();
}

void isolate_config_dirs() {
  // A home of its own for each test, and for each run of it again: what one
  // saved (a style preset, the settings) is not there for the next. The
  // cache, which only spares work, is the process's.
  static int homes = 0;
  const fs::path root = scratch() / fmt::format("home-{}", ++homes);
  for (const char* sub : {"config", "data", "state"}) fs::create_directories(root / sub);
  fs::create_directories(scratch() / "cache");
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (scratch() / "cache").c_str(), 1);
}

void install_desktop_picture(const std::string& name, const QImage& picture) {
  static pivra::testing::TempDir data;  // for the process's life
  const fs::path folder = data.path() / "backgrounds";
  fs::create_directories(folder);
  picture.save(QString::fromStdString((folder / (name + ".png")).string()));
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  (void)desktop_pictures::list();
}

transform3d::Transform3dSegment steady_move(std::uint64_t end_ms, const transform3d::Transform3dPose& pose) {
  transform3d::Transform3dSegment move;
  move.id = 1;
  move.start_ms = 0;
  move.end_ms = end_ms;
  move.continuity = false;
  move.ease = transform3d::MotionEase::linear;
  move.start = move.end = pose;
  return move;
}

}  // namespace pivra::editor::testing
