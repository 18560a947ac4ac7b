// The stage against the file: one project holding every kind of thing the
// stage draws over the screen, each at a moment of its own, exported once per
// format from the editor as the user does; at each moment the editor
// window's stage (as drawn, overlays and captions included) and the file's
// frame are scaled to the canvas, the thing is found in both by its colour,
// and its boxes must agree within a few canvas pixels.
//
// A row adds its thing to the project and says how it is found; a new kind
// is a new row.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <numbers>

#include <fmt/format.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "base/child_process.h"
#include "model/transcript/captions.h"
#include "model/library/asset.h"
#include "model/project/project.h"
#include "render/output_timeline.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/stage/broll.h"
#include "ui/editor/tests/harness.h"

namespace pivra::editor::testing {
namespace {

using overlay::OverlayMode;
using settings::ExportFormat;

constexpr float kCanvasW = FixtureFacts::kWidth, kCanvasH = FixtureFacts::kHeight;
// The flat grey of the screen, and the background around the card.
constexpr QRgb kScreen = qRgb(128, 128, 128);
constexpr QRgb kBackground = qRgb(16, 48, 96);
// The captions' text, its box, and the outline it has without one.
constexpr QRgb kCaptionText = qRgb(255, 255, 0), kCaptionBox = qRgb(106, 13, 173), kCaptionOutline = qRgb(0, 0, 0);

// ---------------------------------------------------------------- pictures

// A rectangle in canvas pixels.
struct Box {
  float x = 0, y = 0, w = 0, h = 0;
};

std::string text_of(const std::optional<Box>& b) {
  return b ? fmt::format("{:.0f},{:.0f} {:.0f}x{:.0f}", b->x, b->y, b->w, b->h) : std::string("none");
}

using PixelTest = std::function<bool(QColor)>;

PixelTest near(QRgb want, int tolerance) {
  return [want, tolerance](QColor c) {
    return std::abs(c.red() - qRed(want)) <= tolerance && std::abs(c.green() - qGreen(want)) <= tolerance &&
           std::abs(c.blue() - qBlue(want)) <= tolerance;
  };
}

// The colours a pixel mixes where an edge of `want` meets `edge`: how much
// of `want` it is (along the line from `edge` to `want`), and how far off
// that line it lies.
struct ColourMix {
  std::array<float, 3> from, along;
  ColourMix(QRgb want, QRgb edge)
      : from{float(qRed(edge)), float(qGreen(edge)), float(qBlue(edge))},
        along{qRed(want) - from[0], qGreen(want) - from[1], qBlue(want) - from[2]} {}
  std::array<float, 3> offset(QColor c) const { return {c.red() - from[0], c.green() - from[1], c.blue() - from[2]}; }
  float share(QColor c) const {
    const auto v = offset(c);
    return (v[0] * along[0] + v[1] * along[1] + v[2] * along[2]) /
           (along[0] * along[0] + along[1] * along[1] + along[2] * along[2]);
  }
  float off_line(QColor c) const {
    const auto v = offset(c);
    const float on = std::clamp(share(c), 0.0f, 1.0f);
    float off2 = 0;
    for (std::size_t i = 0; i < 3; ++i) off2 += (v[i] - on * along[i]) * (v[i] - on * along[i]);
    return std::sqrt(off2);
  }
};

// At least half `want` where its edge meets `edge`: a mix of the two colours
// (near the line between them, as near as the file's coding keeps it) with
// half of `want` or more, as a pixel is that the edge crosses at or past its
// middle. A thing's edge is found there whatever the picture's pixel size;
// a test of a colour within a tolerance finds it a fixed share of a pixel
// inside, and misses what is thinner than that share (a glyph's stem on a
// small stage).
PixelTest mostly(QRgb want, QRgb edge) {
  constexpr float kOffLine = 80;
  return [mix = ColourMix(want, edge)](QColor c) { return mix.share(c) >= 0.5f && mix.off_line(c) <= kOffLine; };
}

// A picture of the canvas (the stage's picture or a frame of the file), any
// size, measured in canvas pixels.
struct Canvas {
  QImage image;
  // The width of the picture as it was composed (the stage composes it in
  // the window's device pixels: on a scaled screen as many as it shows).
  int composed_width = 0;
  float scale_x() const { return kCanvasW / float(image.width()); }
  // Canvas pixels a pixel of the picture as composed.
  float composed_scale() const { return kCanvasW / float(composed_width > 0 ? composed_width : image.width()); }
  float scale_y() const { return kCanvasH / float(image.height()); }

  // The bounding box of the pixels `is` takes inside `within` (canvas
  // pixels; the whole canvas when none), none when no pixel is.
  std::optional<Box> box_of(const PixelTest& is, std::optional<Box> within = std::nullopt) const {
    const Box r = within.value_or(Box{0, 0, kCanvasW, kCanvasH});
    const int x0 = std::max(0, int(std::floor(r.x / scale_x()))), y0 = std::max(0, int(std::floor(r.y / scale_y())));
    const int x1 = std::min(image.width(), int(std::ceil((r.x + r.w) / scale_x())));
    const int y1 = std::min(image.height(), int(std::ceil((r.y + r.h) / scale_y())));
    int lx = x1, ly = y1, hx = -1, hy = -1;
    for (int y = y0; y < y1; ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = x0; x < x1; ++x) {
        if (!is(QColor(row[x]))) continue;
        lx = std::min(lx, x), hx = std::max(hx, x), ly = std::min(ly, y), hy = std::max(hy, y);
      }
    }
    if (hx < 0) return std::nullopt;
    return Box{lx * scale_x(), ly * scale_y(), (hx - lx + 1) * scale_x(), (hy - ly + 1) * scale_y()};
  }
  // The screen's card: everything that is not the background.
  std::optional<Box> card() const {
    const auto background = mostly(kBackground, kScreen);
    return box_of([&](QColor c) { return !background(c); });
  }
};

// ---------------------------------------------------------------- the rows

// What a row puts into the project.
struct ParityProject {
  project::EditDecision& edit;
  std::vector<captions::CaptionCue>& cues;
  // Source ms of the row's moment: what it adds shows from a little before to a little after.
  std::uint64_t at_ms = 0;
  // Media for b-roll, imported into the project's library; a b-roll
  // segment's asset_id names its file here by position (from 1) until then.
  std::vector<fs::path>& media;
  const fs::path& folder;
};

// The media the b-roll rows show: a 640 x 360 movie, cyan for its first
// second and orange for its second, and a 400 x 300 blue picture.
constexpr QRgb kBrollFirst = qRgb(0, 255, 255), kBrollSecond = qRgb(255, 128, 0), kBrollPicture = qRgb(0, 0, 255);

fs::path broll_media(const fs::path& folder, bool movie) {
  const fs::path file = folder / (movie ? "cyan-orange.mp4" : "blue.png");
  if (fs::exists(file)) return file;
  const auto made =
      movie ? base::run_to_end({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x00FFFF:s=640x360:r=30:d=1",
                                "-f", "lavfi", "-i", "color=c=0xFF8000:s=640x360:r=30:d=1", "-filter_complex",
                                "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]", "-pix_fmt", "yuv420p", file.string()},
                               {})
            : base::run_to_end({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x0000FF:s=400x300",
                                "-frames:v", "1", file.string()},
                               {});
  EXPECT_TRUE(made && made->status.success());
  return file;
}

// A phone's portrait movie as a phone stores it: 640 x 360 frames turned a
// quarter, with the turn that stands them upright (360 x 640, pink above
// azure) in its display matrix.
constexpr QRgb kPhoneTop = qRgb(255, 0, 128), kPhoneBottom = qRgb(0, 128, 255);

fs::path phone_movie(const fs::path& folder) {
  const fs::path stored = folder / "phone-stored.mp4", file = folder / "phone.mp4";
  if (fs::exists(file)) return file;
  const auto made = base::run_to_end(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0xFF0080:s=360x320:r=30:d=1", "-f", "lavfi",
       "-i", "color=c=0x0080FF:s=360x320:r=30:d=1", "-filter_complex", "[0:v][1:v]vstack,transpose=clock[v]", "-map",
       "[v]", "-pix_fmt", "yuv420p", stored.string()},
      {});
  EXPECT_TRUE(made && made->status.success());
  const auto tagged = base::run_to_end(
      {"ffmpeg", "-v", "error", "-y", "-i", stored.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", file.string()},
      {});
  EXPECT_TRUE(tagged && tagged->status.success());
  return file;
}

// The phone movie's top half, found only where the movie stands upright at
// its shown aspect: the top half as wide as it is high (360 x 320), above
// the bottom half.
std::optional<Box> upright_phone(const Canvas& c) {
  const auto bottom = c.box_of(near(kPhoneBottom, 70));
  if (!bottom) return std::nullopt;
  // The top half within the movie's columns: the magenta cursor's edges,
  // over the grey, pass for its pink.
  const auto top = c.box_of(near(kPhoneTop, 70), Box{bottom->x, 0, bottom->w, kCanvasH});
  if (!top || top->h <= 0) return std::nullopt;
  const float aspect = top->w / top->h;
  if (aspect < 0.95f || aspect > 1.3f || bottom->y < top->y + top->h * 0.8f) return std::nullopt;
  return top;
}

// A 16000 x 100 panorama: red, with its middle 100 pixels green.
constexpr QRgb kPanoramaMiddle = qRgb(0, 255, 0);

fs::path panorama(const fs::path& folder) {
  const fs::path file = folder / "panorama.png";
  if (fs::exists(file)) return file;
  const auto made = base::run_to_end(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=7950x100", "-f", "lavfi", "-i",
       "color=c=0x00FF00:s=100x100", "-f", "lavfi", "-i", "color=c=red:s=7950x100", "-filter_complex",
       "[0:v][1:v][2:v]hstack=3", "-frames:v", "1", file.string()},
      {});
  EXPECT_TRUE(made && made->status.success());
  return file;
}

broll::BrollSegment& add_broll_of(ParityProject& p, const fs::path& media, std::array<float, 2> centre, float size);

// A b-roll insert over the row's moment (half a second either side).
broll::BrollSegment& add_broll(ParityProject& p, bool movie, std::array<float, 2> centre, float size) {
  return add_broll_of(p, broll_media(p.folder, movie), centre, size);
}

broll::BrollSegment& add_broll_of(ParityProject& p, const fs::path& media, std::array<float, 2> centre, float size) {
  p.media.push_back(media);
  broll::BrollSegment b;
  b.id = p.edit.brolls.size() + 1;
  b.asset_id = p.media.size();
  b.start_ms = p.at_ms - 500;
  b.end_ms = p.at_ms + 500;
  b.center = centre;
  b.size = size;
  p.edit.brolls.push_back(b);
  return p.edit.brolls.edit().back();
}

overlay::OverlaySegment& add_overlay(ParityProject& p, OverlayMode mode, overlay::Point center, float size) {
  auto& list = p.edit.overlays;
  std::uint64_t id = 1;
  for (const auto& s : list) id = std::max(id, s.id + 1);
  list.push_back(overlay::OverlaySegment::new_with_mode(id, p.at_ms - 300, p.at_ms + 300, mode));
  overlay::OverlayLayer& layer = list.edit(list.size() - 1).active();
  layer.center = center;
  layer.size = size;
  return list.edit(list.size() - 1);
}

struct ParityRow {
  const char* name;
  std::uint64_t timeline_ms;  // the moment compared, on the exported timeline
  std::function<void(ParityProject&)> add;
  // Where the thing is in a picture of the canvas.
  std::function<std::optional<Box>(const Canvas&)> find;
  // Canvas pixels for each edge; never under one and a half of the stage's
  // own pixels (as it composes them), which are larger.
  float tolerance = 4;
  ExportFormat format = ExportFormat::mp4;
};

// The card's top-left corner, cut round: a square as large as its radius at
// the card's top-left edges. Each pixel counts by the share of background it
// is (the file's coding noise at either end read as none or all): the edges
// lie where the shares across them add up to, and the radius is read from
// the background the cut leaves inside them (a round corner's cut is
// 1 - pi/4 of its radius squared). A box of the background pixels there
// would hang on how the pixel grid meets the straight sides, where the arc
// runs into them thinner than any pixel.
std::optional<Box> card_corner(const Canvas& c) {
  const auto card = c.card();
  if (!card) return std::nullopt;
  const ColourMix mix(kBackground, kScreen);
  const auto background = [&](int x, int y) {
    const float share = mix.share(QColor(c.image.pixel(x, y)));
    return share < 0.05f ? 0.0f : share > 0.95f ? 1.0f : share;
  };
  // In the picture's pixels, from two outside the card's box.
  const int x0 = std::max(0, int(card->x / c.scale_x()) - 2), y0 = std::max(0, int(card->y / c.scale_y()) - 2);
  const int middle_x = int((card->x + card->w / 2) / c.scale_x()), middle_y = int((card->y + card->h / 2) / c.scale_y());
  float left = float(x0), top = float(y0);
  for (int x = x0; x < middle_x; ++x) left += background(x, middle_y);
  for (int y = y0; y < middle_y; ++y) top += background(middle_x, y);
  const int side = int(card->h / 4 / c.scale_y());
  float around = 0;
  for (int y = y0; y < y0 + side; ++y)
    for (int x = x0; x < x0 + side; ++x) around += background(x, y);
  const float a = left - float(x0), b = top - float(y0);
  const float cut = around - (a + b) * float(side) + a * b;
  const float radius = std::sqrt(std::max(cut, 0.0f) / (1 - std::numbers::pi_v<float> / 4));
  return Box{left * c.scale_x(), top * c.scale_y(), radius * c.scale_x(), radius * c.scale_y()};
}

const std::vector<ParityRow>& rows() {
  static const std::vector<ParityRow> table = {
      {"the card", 300, [](ParityProject&) {}, [](const Canvas& c) { return c.card(); }},
      {"the card's rounded corner", 300, [](ParityProject&) {}, card_corner},
      {"text at the text tool's size", 1000,
       [](ParityProject& p) {
         overlay::OverlayLayer& l = add_overlay(p, OverlayMode::text, {0.3f, 0.3f}, 0.28f).active();
         l.color = *overlay::OverlayColor::parse("#FF0000");
         l.stroke_px = kTextToolPx;
         l.content_mut().text = "Parity 42";
       },
       [](const Canvas& c) { return c.box_of(near(qRgb(255, 0, 0), 90)); }},
      {"spotlight: the hole it leaves undimmed", 1600,
       [](ParityProject& p) {
         overlay::OverlayLayer& l = add_overlay(p, OverlayMode::highlight, {0.6f, 0.5f}, 0.3f).active();
         l.opacity = 0.6f;
       },
       [](const Canvas& c) { return c.box_of(near(kScreen, 10), c.card()); }, 6},
      {"pen stroke", 2200,
       [](ParityProject& p) {
         overlay::OverlayLayer& l = add_overlay(p, OverlayMode::pen, {0.5f, 0.5f}, 0.3f).active();
         l.color = *overlay::OverlayColor::parse("#00C800");
         l.stroke_px = 8;
         l.content_mut().points = {{0.2f, 0.6f}, {0.3f, 0.4f}, {0.45f, 0.7f}, {0.6f, 0.35f}};
       },
       [](const Canvas& c) { return c.box_of(near(qRgb(0, 200, 0), 80)); }},
      {"arrow", 2800,
       [](ParityProject& p) {
         overlay::OverlayLayer& l = add_overlay(p, OverlayMode::arrow, {0.5f, 0.5f}, 0.3f).active();
         l.color = *overlay::OverlayColor::parse("#FF0000");
         l.content_mut().from = {0.25f, 0.7f};
         l.content_mut().to = {0.55f, 0.3f};
       },
       [](const Canvas& c) { return c.box_of(near(qRgb(255, 0, 0), 90)); }},
      {"magnifier: its ring", 3500,
       [](ParityProject& p) { add_overlay(p, OverlayMode::magnifier, {0.4f, 0.55f}, 0.22f); },
       [](const Canvas& c) { return c.box_of(near(qRgb(248, 250, 252), 20)); }},
      {"cursor under a 2x zoom", 6033, [](ParityProject&) {},
       [](const Canvas& c) { return c.box_of(near(qRgb(255, 0, 255), 70)); }},
      {"caption: its text", 6600,
       [](ParityProject& p) { p.cues.push_back({p.at_ms - 400, p.at_ms + 400, "Parity caption"}); },
       [](const Canvas& c) { return c.box_of(mostly(kCaptionText, kCaptionBox)); }},
      // The stage sets its text in whole pixels: a line's width may differ by a few of them.
      {"caption: its box", 6600, [](ParityProject&) {},
       [](const Canvas& c) { return c.box_of(near(kCaptionBox, 40)); }, 8},
      {"b-roll movie: its frame of the moment, contained in its box", 4300,
       [](ParityProject& p) { add_broll(p, true, {0.3f, 0.35f}, 0.4f).asset_in_ms = 1000; },
       [](const Canvas& c) { return c.box_of(near(kBrollSecond, 70)); }},
      {"b-roll picture covering its box, faded", 5000,
       [](ParityProject& p) {
         broll::BrollSegment& b = add_broll(p, false, {0.7f, 0.6f}, 0.35f);
         b.fit = broll::BrollFit::cover;
         b.opacity = 0.9f;
       },
       [](const Canvas& c) { return c.box_of(near(qRgb(2, 5, 239), 50)); }},
      {"b-roll movie turned", 7300,
       [](ParityProject& p) { add_broll(p, true, {0.25f, 0.7f}, 0.35f).rotation = -20; },
       [](const Canvas& c) { return c.box_of(near(kBrollFirst, 70)); }, 5},
      // Its cap settled (it moves for its first 260 ms) and held long.
      {"keystroke overlay above the captions", 700,
       [](ParityProject& p) {
         p.edit.keystroke.visible = true;
         p.edit.keystroke.bg = "#00A050";
         p.edit.keystroke.hold_ms = 3000;
         p.edit.keystrokes.push_back({1, p.at_ms - 280, p.at_ms + 300, "K", store::KeystrokePosition::bottom_center});
       },
       [](const Canvas& c) { return c.box_of(near(qRgb(0, 160, 80), 40)); }},
      // Clear of the cursor at that moment (upright_phone).
      {"b-roll phone movie stored turned: upright at its shown aspect", 3900,
       [](ParityProject& p) { add_broll_of(p, phone_movie(p.folder), {0.75f, 0.5f}, 0.6f); }, upright_phone},
      {"b-roll panorama covering its box: its middle alone", 8800,
       [](ParityProject& p) { add_broll_of(p, panorama(p.folder), {0.3f, 0.4f}, 0.3f).fit = broll::BrollFit::cover; },
       [](const Canvas& c) { return c.box_of(near(kPanoramaMiddle, 70)); }},
      {"b-roll picture in the GIF", 8300, [](ParityProject& p) { add_broll(p, false, {0.8f, 0.3f}, 0.3f); },
       [](const Canvas& c) { return c.box_of(near(kBrollPicture, 70)); }, 4, ExportFormat::gif},
  };
  return table;
}

// Captions without a box: the burn-in outlines their text in black.
std::optional<Box> caption_outline(const Canvas& c) {
  const auto text = c.box_of(mostly(kCaptionText, kCaptionOutline));
  if (!text) return std::nullopt;
  constexpr float kAround = 24;
  return c.box_of(near(kCaptionOutline, 50),
                  Box{text->x - kAround, text->y - kAround, text->w + 2 * kAround, text->h + 2 * kAround});
}

const std::vector<ParityRow>& unboxed_rows() {
  static const std::vector<ParityRow> table = {
      {"caption without a box: its text", 1000,
       [](ParityProject& p) { p.cues.push_back({p.at_ms - 400, p.at_ms + 400, "Parity caption"}); },
       [](const Canvas& c) { return c.box_of(mostly(kCaptionText, kCaptionOutline)); }},
      {"caption without a box: its outline", 1000, [](ParityProject&) {}, caption_outline},
  };
  return table;
}

// The project every row starts from: a cut, a 2x zoom, corners of 40 and a
// padding of 10 %, a magenta cursor that does not pulse, yellow captions on
// an opaque purple box.
project::EditDecision base_edit() {
  project::EditDecision e;
  e.clips = {clip(0, 4000), clip(5000, 10'000)};
  e.clips.edit(1).id = 2;
  e.auto_zoom = false;
  e.zooms = {project::ZoomSegment{1, 6500, 7500, 0, 0, {0.6, 0.6}, 2.0, true, true}};
  e.bg.fill = project::BackgroundFill::solid;
  e.bg.color = "#103060";
  e.bg.padding = 0.1f;
  e.bg.radius = 40;
  e.bg.shadow = 0;
  e.bg.frame = project::DeviceFrame::none;
  e.bg.aspect = project::CanvasAspect::widescreen;
  e.cursor.color = "#FF00FF";
  e.cursor.click_zoom = 0;
  e.keystroke.visible = false;
  e.captions.visible = true;
  e.captions.color = "#FFFF00";
  e.captions.bg = "#6A0DAD";
  e.captions.bg_opacity = 1;
  return e;
}

// ---------------------------------------------------------------- the fixture

struct StageAndFile : ::testing::Test, EditorWindowHarness {
  fs::path bundle;
  std::map<ExportFormat, fs::path> files;

  virtual project::EditDecision base() const { return base_edit(); }
  virtual const std::vector<ParityRow>& table() const { return rows(); }

  void SetUp() override {
    project::EditDecision edit = base();
    std::vector<captions::CaptionCue> cues;
    std::vector<fs::path> media;
    for (const ParityRow& row : table()) {
      ParityProject p{edit, cues, source_ms(edit, frame_ms(row)), media, dir.path()};
      row.add(p);
    }
    edit.overlays.edit_all([](auto& overlays) {
      std::sort(overlays.begin(), overlays.end(), [](const auto& a, const auto& b) { return a.start_ms < b.start_ms; });
    });
    const std::vector<broll::BrollSegment> brolls = std::exchange(edit.brolls, {});
    const auto made = make_bundle(dir.path(), "Parity.cobrune", edit, plain_movie());
    ASSERT_TRUE(made);
    bundle = *made;
    ASSERT_TRUE(captions::save_srt(bundle, cues));
    // The b-roll's media in the project's library, each segment on its asset.
    auto library = asset::AssetLibrary::load(bundle);
    ASSERT_TRUE(library);
    auto project = project::Project::open(bundle);
    ASSERT_TRUE(project);
    for (broll::BrollSegment b : brolls) {
      const auto id = library->import_file(bundle, media.at(b.asset_id - 1));
      ASSERT_TRUE(id) << id.error();
      b.asset_id = *id;
      project->edit.brolls.push_back(b);
    }
    ASSERT_TRUE(project->save_edit());
    constexpr gui::Size kWindow{1600, 1000};
    w = open_window(kWindow);
    ASSERT_TRUE(w);
    ASSERT_TRUE(open(bundle));
    // On a screen lower than the window (a 1366 x 768 laptop's, a 200 %
    // desktop's 720 points) the stage is a quarter of the canvas or less: the
    // timeline at its lowest there, as one drags its handle down to look at
    // the picture.
    const bool low_screen = QGuiApplication::primaryScreen()->availableGeometry().height() < kWindow.height;
    change([&](EditorView& v, Cx&) {
      v.ui_ready = true;
      if (low_screen) v.timeline_well_h = kMinTimelineHeight;
    });
    // The hint of the playback keys lies over the bottom of the stage (where
    // the captions are) until the user steps a frame, as one does here.
    w->dispatch_key_down({"right", "", {}, false});
    ASSERT_TRUE(read().hint_hidden());
  }

  static std::uint32_t fps_of(ExportFormat f) { return f == ExportFormat::gif ? 15 : 30; }
  // The file's frame that shows the row's moment (the first at or after it), and its time.
  static std::uint64_t frame_of(const ParityRow& row) { return (row.timeline_ms * fps_of(row.format) + 999) / 1000; }
  static std::uint64_t frame_ms(const ParityRow& row) { return frame_of(row) * 1000 / fps_of(row.format); }
  static std::uint64_t source_ms(const project::EditDecision& e, std::uint64_t timeline_ms) {
    return scene::output_to_source(e.clips, timeline_ms);
  }

  // The file of `format`, exported from the editor once.
  const fs::path& exported(ExportFormat format) {
    if (auto it = files.find(format); it != files.end()) return it->second;
    const std::string stem = fmt::format("parity-{}", static_cast<int>(format));
    change([&](EditorView& v, Cx& cx) {
      v.export_state->export_keep_pip = false;
      v.export_state->export_file_name = stem;
      v.export_state->export_settings.format = format;
      v.export_state->export_settings.resolution = settings::ExportResolution::original;
      v.export_state->export_settings.fps = fps_of(format);
      v.start_export(dir.path(), cx);
    });
    EXPECT_TRUE(read().export_state->exporting);
    EXPECT_TRUE(wait([](const EditorView& v) { return !v.export_state->exporting; }, std::chrono::minutes(4)));
    const fs::path file = dir.path() / (stem + (format == ExportFormat::gif ? ".gif" : ".mp4"));
    EXPECT_TRUE(fs::exists(file)) << read().toast_text().value_or("");
    if (const char* shots = std::getenv("PIVRA_TEST_SHOTS")) {
      std::error_code ignored;
      fs::copy_file(file, fs::path(shots) / file.filename(), fs::copy_options::overwrite_existing, ignored);
    }
    return files[format] = file;
  }

  // Frame n of a file, decoded by ffmpeg.
  Canvas file_frame(const fs::path& file, std::uint64_t n) {
    const fs::path png = dir.path() / fmt::format("{}-{}.png", file.stem().string(), n);
    auto run = base::run_to_end({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", file.string(), "-vf",
                                 fmt::format("select=eq(n\\,{})", n), "-frames:v", "1", png.string()},
                                {base::Stdio::null, base::Stdio::null, base::Stdio::inherit});
    EXPECT_TRUE(run && run->status.success());
    return {QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32)};
  }

  // The stage at `source` ms as the window shows it: its picture's place cut out of the window.
  Canvas stage_at(std::uint64_t source) {
    change([&](EditorView& v, Cx& cx) {
      v.playing = false;
      v.playhead_ms = source;
      v.clear_item_selections();
      v.toast_text().reset();
      cx.notify();
    });
    // The b-roll's media decoded at the size the stage draws it (a first
    // picture tells the media's size).
    for (int i = 0; i < 3; ++i) {
      draw();
      EXPECT_TRUE(wait([](const EditorView& v) { return stage::brolls_settled(v); }));
    }
    draw();
    const gui::Bounds picture = at("stage-picture");
    const QImage window = w->grab().convertToFormat(QImage::Format_RGB32);
    const double dpr = window.devicePixelRatio();
    const Image& composed = read().stage_state().picture.last();
    return {window.copy(int(std::lround(picture.origin.x * dpr)), int(std::lround(picture.origin.y * dpr)),
                        int(std::lround(picture.size.width * dpr)), int(std::lround(picture.size.height * dpr))),
            composed ? composed->image.width() : 0};
  }

  struct Pair {
    Canvas stage, file;
  };
  Pair pictures(const ParityRow& row) {
    const fs::path& file = exported(row.format);
    return {stage_at(source_ms(read().project->edit, frame_ms(row))), file_frame(file, frame_of(row))};
  }

  void every_row_agrees();
};

// The same project with its captions drawn without a box.
struct StageAndFileUnboxed : StageAndFile {
  project::EditDecision base() const override {
    project::EditDecision e = base_edit();
    e.captions.bg_opacity = 0;
    return e;
  }
  const std::vector<ParityRow>& table() const override { return unboxed_rows(); }
};

bool close_to(const Box& a, const Box& b, float tolerance) {
  return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance &&
         std::abs(a.x + a.w - b.x - b.w) <= tolerance && std::abs(a.y + a.h - b.y - b.h) <= tolerance;
}

void StageAndFile::every_row_agrees() {
  for (const ParityRow& row : table()) {
    SCOPED_TRACE(row.name);
    const Pair p = pictures(row);
    const auto on_stage = row.find(p.stage), in_file = row.find(p.file);
    const float tolerance = std::max(row.tolerance, 1.5f * p.stage.composed_scale());
    const bool same = on_stage && in_file && close_to(*on_stage, *in_file, tolerance);
    EXPECT_TRUE(same) << "stage " << text_of(on_stage) << ", file " << text_of(in_file) << " (canvas pixels)";
    // Both pictures for a look, where the run asks for them.
    if (const char* shots = std::getenv("PIVRA_TEST_SHOTS"); shots && !same) {
      p.stage.image.save(QString::fromStdString(fmt::format("{}/stage-{}.png", shots, row.timeline_ms)));
      p.file.image.save(QString::fromStdString(fmt::format("{}/file-{}.png", shots, row.timeline_ms)));
    }
  }
}

TEST_F(StageAndFile, EveryThingShowsOnTheStageWhereAndAsLargeAsInTheFile) { every_row_agrees(); }

TEST_F(StageAndFileUnboxed, ACaptionWithoutABoxIsOutlinedOnTheStageAsInTheFile) { every_row_agrees(); }

}  // namespace
}  // namespace pivra::editor::testing
