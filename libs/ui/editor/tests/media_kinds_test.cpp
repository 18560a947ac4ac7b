// The media users bring, made at test time the way phones, cameras and music
// libraries make it, each row brought in as the user does (B-Roll › Library
// › +, Add music): what is taken is shown on the stage and is in the
// exported file (its picture the way up the source's own player shows it,
// its sound heard); what is refused says why.
//
// A picture row's media shows four colours in its four corners; the way up
// is told by where each colour lies against the others, on the stage and in
// the file alike, whatever size the picture is drawn at.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>

#include <fmt/format.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include "base/child_process.h"
#include "model/library/asset.h"
#include "model/project/project.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/import.h"
#include "ui/editor/stage/broll.h"
#include "ui/editor/tests/harness.h"

namespace pivra::editor::testing {
namespace {

using Args = std::vector<std::string>;

// The corners' colours, far from the grey screen and the dark background.
constexpr std::array<QRgb, 4> kCorners = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 0, 255), qRgb(255, 255, 0)};

bool run(const Args& args) {
  auto done = base::run_to_end(args, {base::Stdio::null, base::Stdio::null, base::Stdio::inherit});
  return done && done->status.success();
}
Args ffmpeg(Args rest) {
  Args a{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  a.insert(a.end(), rest.begin(), rest.end());
  return a;
}

// The four colours in the corners of a w x h picture (red top left, green
// top right, magenta bottom left, yellow bottom right).
QImage corners(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(0, 0, w / 2, h / 2, QColor(kCorners[0]));
  p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(kCorners[1]));
  p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(kCorners[2]));
  p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(kCorners[3]));
  return image;
}

// Where each corner colour lies in a picture (the middle of its pixels);
// none for a colour it does not show.
using Places = std::array<std::optional<std::pair<double, double>>, 4>;
Places places(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  std::array<double, 4> sx{}, sy{}, n{};
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      for (std::size_t k = 0; k < kCorners.size(); ++k) {
        const QRgb c = row[x], want = kCorners[k];
        if (std::abs(qRed(c) - qRed(want)) < 48 && std::abs(qGreen(c) - qGreen(want)) < 48 &&
            std::abs(qBlue(c) - qBlue(want)) < 48) {
          sx[k] += x, sy[k] += y, n[k] += 1;
        }
      }
    }
  }
  Places out;
  for (std::size_t k = 0; k < kCorners.size(); ++k)
    if (n[k] >= 16) out[k] = std::pair{sx[k] / n[k], sy[k] / n[k]};
  return out;
}

// Which way up: for each pair of colours, whether one lies left of and
// above the other. Two pictures of the same way up agree on every pair.
std::string way_up(const Places& p) {
  std::string out;
  for (std::size_t a = 0; a < p.size(); ++a) {
    for (std::size_t b = a + 1; b < p.size(); ++b) {
      if (!p[a] || !p[b]) return "missing colours";
      const double dx = p[b]->first - p[a]->first, dy = p[b]->second - p[a]->second;
      out += fmt::format("{}{}{} ", a, b, std::abs(dx) > std::abs(dy) ? (dx > 0 ? 'R' : 'L') : (dy > 0 ? 'D' : 'U'));
    }
  }
  return out;
}

// The first frame as the user's own player shows it (turned as its track says).
QImage first_frame(const fs::path& media, const fs::path& png) {
  EXPECT_TRUE(run(ffmpeg({"-i", media.string(), "-frames:v", "1", png.string()})));
  return QImage(QString::fromStdString(png.string()));
}

// The loudness of the exported file's sound, dB (ffmpeg's volumedetect); none without sound.
std::optional<double> mean_volume(const fs::path& file) {
  auto done = base::run_to_end({"ffmpeg", "-hide_banner", "-nostats", "-i", file.string(), "-map", "0:a:0", "-af",
                                "volumedetect", "-f", "null", "-"},
                               {base::Stdio::null, base::Stdio::null, base::Stdio::pipe});
  if (!done) return std::nullopt;
  const auto at = done->err.find("mean_volume: ");
  if (at == std::string::npos) return std::nullopt;
  return std::stod(done->err.substr(at + 13));
}

// ---------------------------------------------------------------- the rows

enum class Brought : std::uint8_t { broll, music };

struct MediaRow {
  const char* file;
  Brought as;
  // Makes the file in the folder from the corner picture's PNG (`corners`).
  std::function<bool(const fs::path& file, const fs::path& corners)> make;
  // Empty: taken. Else what the refusal says.
  std::string refused = {};
  // What the toast says beside the count.
  std::string note = {};
};

// Encoded, then tagged with the turn as its track's display matrix (the
// muxer writes the tag only when the stream is copied).
bool movie(const fs::path& out, const fs::path& picture, Args codec, const char* rotate) {
  const fs::path plain = out.parent_path() / ("plain-" + out.filename().string());
  Args a{"-loop", "1", "-framerate", "10", "-i", picture.string(), "-t", "1"};
  a.insert(a.end(), codec.begin(), codec.end());
  a.insert(a.end(), {"-pix_fmt", "yuv420p", plain.string()});
  return run(ffmpeg(a)) &&
         run(ffmpeg({"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", std::string("rotate=") + rotate, out.string()}));
}
const Args kH264{"-c:v", "libx264", "-preset", "ultrafast"};
const Args kHevc{"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-tag:v", "hvc1"};

bool sound(const fs::path& out, Args codec) {
  Args a{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=12", "-af", "volume=0.5"};
  a.insert(a.end(), codec.begin(), codec.end());
  a.push_back(out.string());
  return run(ffmpeg(a));
}

// Frames after the first one of another picture: a still shows the first.
bool animation(const fs::path& out, const fs::path& picture, Args codec) {
  Args a{"-loop", "1", "-framerate", "5", "-t", "0.2", "-i", picture.string(), "-f", "lavfi", "-i",
         "color=c=black:s=96x64:r=5:d=0.6", "-filter_complex", "[0:v][1:v]concat=n=2:v=1,format=rgb24"};
  a.insert(a.end(), codec.begin(), codec.end());
  a.push_back(out.string());
  return run(ffmpeg(a));
}

const std::vector<MediaRow>& rows() {
  static const std::vector<MediaRow> table = {
      {"Portrait phone.mp4", Brought::broll, [](auto& f, auto& p) { return movie(f, p, kH264, "90"); }},
      {"Upside down.mp4", Brought::broll, [](auto& f, auto& p) { return movie(f, p, kH264, "180"); }},
      {"Portrait HEVC.mov", Brought::broll, [](auto& f, auto& p) { return movie(f, p, kHevc, "270"); }},
      {"With sound.mp4", Brought::broll,
       [](auto& f, auto& p) {
         return run(ffmpeg({"-loop", "1", "-framerate", "10", "-i", p.string(), "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=1", "-t", "1", "-c:v", "libx264", "-preset", "ultrafast",
                            "-pix_fmt", "yuv420p", "-c:a", "aac", f.string()}));
       }},
      {"Photo.heic", Brought::broll, [](auto& f, auto& p) { return run({"heif-enc", "-q", "90", "-o", f.string(), p.string()}); }},
      {"Moving.webp", Brought::broll,
       [](auto& f, auto& p) { return animation(f, p, {"-c:v", "libwebp", "-lossless", "1", "-loop", "0"}); },
       {}, "Moving.webp is animated: its first frame is used, as a still picture"},
      {"Moving.gif", Brought::broll, [](auto& f, auto& p) { return animation(f, p, {"-loop", "0"}); },
       {}, "Moving.gif is animated: its first frame is used, as a still picture"},
      {"Panorama.png", Brought::broll,
       [](auto& f, auto&) {
         // One bit a pixel: a few kilobytes on disk, read no further than its header.
         QImage huge(16384, 16384, QImage::Format_Mono);
         huge.fill(0);
         return huge.save(QString::fromStdString(f.string()), "PNG");
       },
       "Panorama.png is not a picture that can be shown: it is 16384 × 16384 pixels, and a picture can be at most "
       "16000 pixels on each side"},
      {"Song.m4a", Brought::music, [](auto& f, auto&) { return sound(f, {"-c:a", "aac", "-b:a", "96k"}); }},
      {"Song.ogg", Brought::music, [](auto& f, auto&) { return sound(f, {"-c:a", "libvorbis", "-q:a", "2"}); }},
  };
  return table;
}

// ---------------------------------------------------------------- the fixture

struct MediaKinds : ::testing::Test, EditorWindowHarness {
  fs::path bundle;
  fs::path picture;  // the corners, as PNG

  void SetUp() override {
    project::EditDecision e;
    e.clips = {clip(0, 10'000)};
    e.auto_zoom = false;
    e.bg.fill = project::BackgroundFill::solid;
    e.bg.color = "#103060";
    e.bg.frame = project::DeviceFrame::none;
    e.cursor.visible = false;
    e.keystroke.visible = false;
    const auto made = make_bundle(dir.path(), "Media.cobrune", e, plain_movie());
    ASSERT_TRUE(made);
    bundle = *made;
    picture = dir.path() / "corners.png";
    ASSERT_TRUE(corners(96, 64).save(QString::fromStdString(picture.string()), "PNG"));
    w = open_window({1400, 900});
    ASSERT_TRUE(w);
    ASSERT_TRUE(open(bundle));
    change([](EditorView& v, Cx&) { v.ui_ready = true; });
  }

  // Brings the file in as the user does and waits for what the toast says
  // (music taken is shown in the Audio tab, without a word).
  std::string bring(const MediaRow& row, const fs::path& file) {
    change([&](EditorView& v, Cx& cx) {
      v.toast_text().reset();
      if (row.as == Brought::music) v.set_background_music(file, cx);
      else v.add_broll_file(file, cx);
    });
    EXPECT_TRUE(wait([&](const EditorView& v) { return v.toast_text().has_value() || music_is(v, file); }, 60s));
    return read().toast_text().value_or("");
  }
  // Whether the project's music is a copy of `file` (the copy keeps its extension).
  static bool music_is(const EditorView& v, const fs::path& file) {
    const auto& m = v.project->edit.audio.background_music;
    return m && fs::path(*m).extension() == file.extension();
  }

  // The stage at `at` ms as the window shows it, once the b-roll's frames are in.
  QImage stage_at(std::uint64_t at) {
    change([&](EditorView& v, Cx& cx) {
      v.playing = false;
      v.playhead_ms = at;
      v.clear_item_selections();
      cx.notify();
    });
    for (int i = 0; i < 3; ++i) {
      draw();
      EXPECT_TRUE(wait([](const EditorView& v) { return stage::brolls_settled(v); }));
    }
    draw();
    const gui::Bounds box = at_node("stage-picture");
    const QImage window = w->grab().convertToFormat(QImage::Format_RGB32);
    const double dpr = window.devicePixelRatio();
    return window.copy(int(std::lround(box.origin.x * dpr)), int(std::lround(box.origin.y * dpr)),
                       int(std::lround(box.size.width * dpr)), int(std::lround(box.size.height * dpr)));
  }
  gui::Bounds at_node(std::string_view id) { return EditorWindowHarness::at(id); }

  // The project exported from the editor as the user does.
  fs::path exported(const std::string& stem) {
    change([&](EditorView& v, Cx& cx) {
      v.export_state->export_keep_pip = false;
      v.export_state->export_file_name = stem;
      v.export_state->export_settings.format = settings::ExportFormat::mp4;
      v.export_state->export_settings.resolution = settings::ExportResolution::p720;
      v.export_state->export_settings.fps = 10;
      v.start_export(dir.path(), cx);
    });
    EXPECT_TRUE(wait([](const EditorView& v) { return !v.export_state->exporting; }, std::chrono::minutes(4)));
    const fs::path file = dir.path() / (stem + ".mp4");
    EXPECT_TRUE(fs::exists(file)) << read().toast_text().value_or("");
    return file;
  }

  QImage file_frame(const fs::path& file, std::uint64_t at_ms) {
    const fs::path png = dir.path() / fmt::format("{}-{}.png", file.stem().string(), at_ms);
    EXPECT_TRUE(run(ffmpeg({"-ss", fmt::format("{:.3f}", double(at_ms) / 1000.0), "-i", file.string(), "-frames:v", "1",
                            png.string()})));
    return QImage(QString::fromStdString(png.string()));
  }
};

TEST_F(MediaKinds, EachIsTakenShownAndExportedTheWayUpOrRefusedWithItsReason) {
  struct Placed {
    const MediaRow* row;
    std::uint64_t at_ms;
    std::string way_up;
  };
  std::vector<Placed> placed;
  std::vector<const MediaRow*> music;
  for (const MediaRow& row : rows()) {
    SCOPED_TRACE(row.file);
    const fs::path file = dir.path() / row.file;
    ASSERT_TRUE(row.make(file, picture)) << "made";
    // Each picture on a second of its own.
    const std::uint64_t at = 1000 * placed.size() + 500;
    change([&](EditorView& v, Cx&) { v.playhead_ms = at; });
    const std::size_t brolls = read().project->edit.brolls.size();
    const std::string said = bring(row, file);
    if (!row.refused.empty()) {
      EXPECT_NE(said.find(row.refused), std::string::npos) << said;
      EXPECT_TRUE(read().toast_is_error());
      EXPECT_EQ(read().project->edit.brolls.size(), brolls);
      continue;
    }
    EXPECT_FALSE(!said.empty() && read().toast_is_error()) << said;
    if (!row.note.empty()) {
      EXPECT_NE(said.find(row.note), std::string::npos) << said;
    }
    if (row.as == Brought::music) {
      music.push_back(&row);
      continue;
    }
    ASSERT_EQ(read().project->edit.brolls.size(), brolls + 1) << said;
    // A second long, whatever the media's own length.
    change([&](EditorView& v, Cx&) {
      auto& b = v.project->edit.brolls.edit(brolls);
      b.start_ms = at, b.end_ms = at + 800;
      b.fit = broll::BrollFit::contain;
      (void)v.project->save_edit();
    });
    // The way up its source shows: the source's own first frame, turned as its track says.
    // A picture's is the corners' own.
    const bool movie_file = asset::asset_kind_from_extension(file.extension().string().substr(1)) == asset::AssetKind::video;
    const std::string source = movie_file ? way_up(places(first_frame(file, dir.path() / (std::string(row.file) + ".png"))))
                                          : way_up(places(corners(96, 64)));
    ASSERT_EQ(source.find("missing"), std::string::npos) << source;
    EXPECT_EQ(way_up(places(stage_at(at + 300))), source) << "on the stage";
    placed.push_back({&row, at, source});
  }
  const fs::path file = exported("media-kinds");
  // The project and its file for a look, where the run asks for them.
  if (const char* shots = std::getenv("PIVRA_TEST_SHOTS")) {
    std::error_code ignored;
    fs::copy(bundle, fs::path(shots) / bundle.filename(), fs::copy_options::recursive, ignored);
    fs::copy_file(file, fs::path(shots) / file.filename(), fs::copy_options::overwrite_existing, ignored);
  }
  for (const Placed& p : placed) {
    SCOPED_TRACE(p.row->file);
    EXPECT_EQ(way_up(places(file_frame(file, p.at_ms + 400))), p.way_up) << "in the file";
  }
  // The music (the last one chosen) is heard in the file; each was heard in its own.
  for (const MediaRow* row : music) {
    SCOPED_TRACE(row->file);
    change([&](EditorView& v, Cx& cx) { v.set_background_music(dir.path() / row->file, cx); });
    ASSERT_TRUE(wait([&](const EditorView& v) {
      return music_is(v, row->file) && !v.audio_sources().empty() && v.audio_sources().back().role == kMusicRole;
    }, 60s));
    const auto loud = mean_volume(exported(fs::path(row->file).stem().string()));
    ASSERT_TRUE(loud);
    EXPECT_GT(*loud, -30.0) << "the music is in the export";
  }
}

// The music copied into the bundle is named by its place in the bundle: a
// copy of the bundle plays its own copy of the music; an older edit's
// absolute path into the bundle it was copied from is read as this bundle's
// file of that name; music that is nowhere is said when the project opens.
TEST_F(MediaKinds, TheMusicTravelsWithTheBundle) {
  const fs::path song = dir.path() / "Song.wav";
  ASSERT_TRUE(write_tone_wav(song, 3000, {}));
  change([&](EditorView& v, Cx& cx) { v.set_background_music(song, cx); });
  ASSERT_TRUE(wait([&](const EditorView& v) { return music_is(v, song); }));
  const std::string stored = *read().project->edit.audio.background_music;
  EXPECT_TRUE(fs::path(stored).is_relative()) << stored;
  const auto music_played = [&]() -> std::optional<fs::path> {
    for (const AudioSource& s : read().audio_sources())
      if (s.role == kMusicRole) return s.path;
    return std::nullopt;
  };
  ASSERT_EQ(music_played(), bundle / stored);

  // Each step opens a copy of its own.
  int copies = 0;
  const auto copied = [&](const fs::path& from) {
    const fs::path to = dir.path() / fmt::format("Copy {}.cobrune", ++copies);
    // The editor's background work may write into the bundle meanwhile (a
    // file renamed into place while the copy walks the folder): the copy is
    // made again until it is whole, as a user would copy it again.
    std::error_code ec;
    for (int attempt = 0; attempt < 20; ++attempt) {
      fs::remove_all(to, ec);
      ec.clear();
      fs::copy(from, to, fs::copy_options::recursive, ec);
      if (!ec) break;
      settle(50ms);
    }
    EXPECT_FALSE(ec) << "copying " << from << ": " << ec.message();
    return to;
  };
  const fs::path copy = copied(bundle);
  ASSERT_TRUE(open(copy));
  EXPECT_EQ(music_played(), copy / stored) << "the copy's own music";

  // As an older edit stored it: the absolute path of the first bundle's copy, since gone.
  const fs::path older = copied(bundle);
  {
    auto p = project::Project::open(older);
    ASSERT_TRUE(p);
    p->edit.audio.background_music = (bundle / stored).string();
    ASSERT_TRUE(p->save_edit());
  }
  fs::remove_all(bundle / "assets");
  ASSERT_TRUE(open(older));
  EXPECT_EQ(music_played(), older / stored);

  const fs::path without = copied(older);
  fs::remove_all(without / "assets");
  change([&](EditorView& v, Cx& cx) { v.begin_open(without, std::nullopt, cx); });
  ASSERT_TRUE(wait([](const EditorView& v) { return !v.loading && v.project; }));
  EXPECT_FALSE(music_played());
  EXPECT_NE(read().toast_text().value_or("").find("The background music of this project is missing: " +
                                                   fs::path(stored).filename().string()),
            std::string::npos)
      << read().toast_text().value_or("");
  EXPECT_TRUE(read().toast_is_error());
}

}  // namespace
}  // namespace pivra::editor::testing
