// Screenshot packages written to and read from real zip files: libzip on both
// sides, unzip listing what was written.
#include "model/screenshot/package/shot_package.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <regex>

#include "base/testing/temp_dir.h"
#include "json/record.h"
#include "model/screenshot/naming.h"

namespace pivra::shot_package {
namespace {

namespace fs = std::filesystem;
using pivra::testing::read_text;
using pivra::testing::TempDir;
using pivra::testing::write_text;
using screenshot::BlendMode;

// w × h pixels, each a colour of its own that tells where it sat.
bgra::Image pattern(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  bgra::Image img{{}, w, h};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      img.pixels.insert(img.pixels.end(), {std::uint8_t(x * 7 + seed), std::uint8_t(y * 11),
                                           std::uint8_t(seed ^ 0x5a), std::uint8_t(255 - x)});
  return img;
}

std::shared_ptr<const std::vector<std::uint8_t>> shared(const bgra::Image& img) {
  return std::make_shared<const std::vector<std::uint8_t>>(img.pixels);
}

std::string png_of(const bgra::Image& img) {
  auto png = encode_png(img.pixels, img.width, img.height);
  EXPECT_TRUE(png) << png.error();
  return png ? std::string(png->begin(), png->end()) : std::string();
}

// A zip of the given entries, for packages written by hand.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr) << err;
  for (const auto& [name, bytes] : entries) {
    zip_source_t* s = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
    ASSERT_GE(zip_file_add(za, name.c_str(), s, 0), 0) << name;
  }
  ASSERT_EQ(zip_close(za), 0);
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

struct ListedEntry {
  std::string name, date;
  bool operator==(const ListedEntry&) const = default;
};
// What `unzip -l` shows: each entry's name and "date time".
std::vector<ListedEntry> unzip_list(const fs::path& package) {
  std::vector<ListedEntry> out;
  const std::string text = run(fmt::format("unzip -l '{}'", package.string()));
  static const std::regex line(R"(^\s*\d+\s+(\S+ \S+)\s+(\S+)\s*$)");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::smatch m;
    const std::string row = text.substr(start, end - start);
    if (std::regex_match(row, m, line)) out.push_back({m[2], m[1]});
    start = end + 1;
  }
  return out;
}

std::string project_text(const fs::path& package) {
  auto archive = Archive::open(package);
  EXPECT_TRUE(archive) << archive.error();
  if (!archive) return {};
  auto text = archive->read_entry("project.json");
  EXPECT_TRUE(text) << text.error();
  return text ? *text : std::string();
}

std::string meta_only(std::string_view extra = "") {
  return fmt::format(R"({{"meta":{{"canvas":{{"width":0,"height":0}}}}{}}})", extra);
}

class Packages : public ::testing::Test {
 protected:
  ShotPackageInput rich_input() {
    ShotPackageInput in;
    in.base = pattern(40, 30, 1);
    in.device_pixel_ratio = 2;
    in.created_at = 1700000000;
    in.mode = ShotCaptureMode::area;
    in.capture_rect = capture::CaptureRect{10, 20, 40, 30};
    BackgroundStyle style;
    style.padding = 0.2f;
    style.wallpaper = "  " + wallpaper_file.string() + "\n";
    in.background = style;
    in.out_size = OutSize{1920, 1080};
    in.canvas_radius = 6;
    in.scene_3d = Shot3d{.yaw_deg = 15, .shadow = 0.7f};
    in.transform = ShotTransform{90, false, true};
    in.watermark = ShotWatermark{};
    in.watermark->text = "draft";
    in.step_start = 3;
    in.step_format = StepNumberFormat::upper_roman;
    ShotLayer arrow{overlay::OverlayMode::arrow,
                    overlay::OverlayLayer::for_mode(overlay::OverlayMode::arrow), 7};
    arrow.layer.center = {0.25f, 0.75f};
    in.layers = {arrow, {overlay::OverlayMode::box,
                         overlay::OverlayLayer::for_mode(overlay::OverlayMode::box), {}}};
    const bgra::Image cap0 = pattern(8, 6, 2), cap1 = pattern(5, 9, 3), over = pattern(4, 4, 4);
    in.captures = {
        {shared(cap0), {1, 2, 8, 6}, 1, 8, 6, 0, 0, 1, 0, false},
        {shared(cap1), {0, 0, 5, 9}, 2, 5, 9, 12.5f, 3, 0.5f, 30, true},
    };
    ShotImageOverlay o;
    o.pixels = shared(over);
    o.width = o.height = 4;
    o.x = 2, o.y = 3, o.scale = 2, o.rotation = -10, o.opacity = 0.8f;
    o.blend = BlendMode::difference;
    o.visible = false;
    o.name = "arrow shot";
    o.locked = true;
    in.overlays = {o};
    in.compare_mode = CompareMode::flash;
    in.flash_ms = 700;
    return in;
  }

  TempDir temp;
  const fs::path wallpaper_file = [this] {
    const fs::path p = temp.path() / "photo.JPG";
    write_text(p, "jpeg bytes, kept as they are");
    return p;
  }();
};

TEST_F(Packages, SavedPackageListsEveryEntryAndReopensEditable) {
  const ShotPackageInput in = rich_input();
  auto saved = save_shot_package(temp.path() / "sub" / "shot.png", in);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, temp.path() / "sub" / "shot.qorm");

  const std::string date = "1980-01-01 00:00";
  EXPECT_EQ(unzip_list(*saved),
            (std::vector<ListedEntry>{{"project.json", date}, {"background.png", date},
                                      {"capture-0.png", date}, {"capture-1.png", date},
                                      {"overlay-0.png", date}, {"wallpaper.JPG", date}}));
  // Every entry deflated, none stored.
  const std::string listing = run(fmt::format("zipinfo '{}'", saved->string()));
  std::size_t deflated = 0;
  for (std::size_t at = listing.find(" defN "); at != std::string::npos; at = listing.find(" defN ", at + 1))
    ++deflated;
  EXPECT_EQ(deflated, 6u) << listing;

  auto loaded = load_shot_package(*saved);
  ASSERT_TRUE(loaded) << loaded.error();
  const ShotPackageProject& p = loaded->project;
  EXPECT_EQ(p.meta.created_at, 1700000000u);
  EXPECT_GE(p.meta.updated_at, screenshot::unix_now() - 5);
  EXPECT_EQ(p.meta.creator, "Cobrune");
  EXPECT_EQ(p.meta.canvas, (screenshot::ShotPackageCanvas{40, 30, 2.0}));
  EXPECT_EQ(p.meta.mode, ShotCaptureMode::area);
  EXPECT_EQ(p.meta.capture_rect, in.capture_rect);
  EXPECT_EQ(p.background.out_size, in.out_size);
  EXPECT_EQ(p.background.canvas_radius, 6);
  EXPECT_EQ(p.scene_3d, in.scene_3d);
  EXPECT_EQ(p.transform, in.transform);
  EXPECT_EQ(p.watermark, in.watermark);
  EXPECT_EQ(p.step_start, 3u);
  EXPECT_EQ(p.step_format, StepNumberFormat::upper_roman);
  // Layers as stored: content equal to the defaults is not kept apart.
  ASSERT_EQ(p.elements.size(), in.layers.size());
  for (std::size_t i = 0; i < p.elements.size(); ++i) {
    const ShotLayer &got = p.elements[i], &want = in.layers[i];
    EXPECT_EQ(std::tie(got.mode, got.group), std::tie(want.mode, want.group));
    EXPECT_EQ(static_cast<const overlay::OverlayLayerFixed&>(got.layer),
              static_cast<const overlay::OverlayLayerFixed&>(want.layer));
    EXPECT_EQ(got.layer.view(), want.layer.view());
  }
  EXPECT_EQ(p.overlay_compare, (screenshot::ShotOverlayCompare{CompareMode::flash, 700}));
  EXPECT_EQ(loaded->base, in.base);
  EXPECT_EQ(loaded->path, *saved);

  ASSERT_EQ(loaded->captures.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const CanvasCapture &got = loaded->captures[i], &want = in.captures[i];
    EXPECT_EQ(got.id, i + 1);
    EXPECT_EQ(*got.image, *want.image);
    EXPECT_EQ(std::tie(got.width, got.height, got.x, got.y, got.scale, got.rotation, got.locked),
              std::tie(want.width, want.height, want.x, want.y, want.scale, want.rotation,
                       want.locked));
    EXPECT_EQ(got.capture_rect, want.capture_rect);
  }
  ASSERT_EQ(loaded->overlays.size(), 1u);
  const ShotImageOverlay &o = loaded->overlays[0], &w = in.overlays[0];
  EXPECT_EQ(o.id, 1u);
  EXPECT_EQ(*o.pixels, *w.pixels);
  EXPECT_EQ(std::tie(o.width, o.height, o.x, o.y, o.scale, o.rotation, o.opacity, o.blend,
                     o.visible, o.name, o.locked),
            std::tie(w.width, w.height, w.x, w.y, w.scale, w.rotation, w.opacity, w.blend,
                     w.visible, w.name, w.locked));

  // The package names its own wallpaper entry; reopened, that entry is a
  // private temporary file with the same bytes.
  EXPECT_NE(project_text(*saved).find(R"("wallpaper": "wallpaper.JPG")"), std::string::npos);
  ASSERT_TRUE(p.background.style && p.background.style->wallpaper);
  const fs::path extracted = *p.background.style->wallpaper;
  EXPECT_EQ(extracted.filename(), "shot-wallpaper.JPG");
  EXPECT_TRUE(extracted.parent_path().filename().string().starts_with("vantrel-"));
  EXPECT_EQ(fs::status(extracted.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(read_text(extracted), read_text(wallpaper_file));
  EXPECT_EQ(p.background.style->padding, 0.2f);

  // Saved again from what was loaded, the wallpaper goes back in.
  ShotPackageInput again = in;
  again.background = p.background.style;
  auto resaved = save_shot_package(temp.path() / "again.qorm", again);
  ASSERT_TRUE(resaved) << resaved.error();
  EXPECT_EQ(unzip_list(*resaved).back().name, "wallpaper.JPG");
}

// Held in memory, a package is what a save and a load give back, without a
// file: the same record and images, the wallpaper left where it was.
TEST_F(Packages, AHeldPackageIsWhatASaveAndLoadGiveBack) {
  const ShotPackageInput in = rich_input();
  auto saved = save_shot_package(temp.path() / "shot.qorm", in);
  ASSERT_TRUE(saved) << saved.error();
  auto loaded = load_shot_package(*saved);
  ASSERT_TRUE(loaded) << loaded.error();
  const LoadedShotPackage held = held_shot_package(in);
  EXPECT_TRUE(held.path.empty());
  EXPECT_EQ(held.base, in.base);
  ShotPackageProject want = loaded->project, got = held.project;
  EXPECT_GE(got.meta.updated_at, want.meta.updated_at);
  got.meta.updated_at = want.meta.updated_at;
  ASSERT_TRUE(got.background.style && got.background.style->wallpaper);
  EXPECT_EQ(*got.background.style->wallpaper, *in.background->wallpaper);
  got.background.style->wallpaper = want.background.style->wallpaper;
  got.elements = want.elements;  // compared below, as the load test does
  EXPECT_EQ(got, want);
  ASSERT_EQ(held.project.elements.size(), in.layers.size());
  for (std::size_t i = 0; i < in.layers.size(); ++i) EXPECT_EQ(held.project.elements[i], in.layers[i]) << i;
  ASSERT_EQ(held.captures.size(), in.captures.size());
  for (std::size_t i = 0; i < in.captures.size(); ++i) EXPECT_EQ(held.captures[i].image, in.captures[i].image) << i;
  ASSERT_EQ(held.overlays.size(), 1u);
  EXPECT_EQ(held.overlays[0].pixels, in.overlays[0].pixels);
}

TEST_F(Packages, SaveNormalisesWhatItWrites) {
  struct Case {
    const char* label;
    void (*change)(ShotPackageInput&);
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {"defaults", [](ShotPackageInput&) {},
       {R"("step_start": 1)", R"("step_format": "decimal")", R"("elements": [])",
        R"("capture_rect": null)", R"("device_pixel_ratio": 1.0)", R"("src": "background.png")"},
       {"overlay_compare", "transform", "scene_3d", "watermark", "captures", "overlays", "style"}},
      {"step start 0", [](ShotPackageInput& in) { in.step_start = 0; }, {R"("step_start": 1)"}, {}},
      {"no pixel ratio", [](ShotPackageInput& in) { in.device_pixel_ratio = 0; },
       {R"("device_pixel_ratio": 1.0)"}, {}},
      {"flash too fast",
       [](ShotPackageInput& in) { in.compare_mode = CompareMode::flash, in.flash_ms = 50; },
       {R"("mode": "flash")", R"("flash_ms": 200)"}, {}},
      {"flash too slow",
       [](ShotPackageInput& in) { in.compare_mode = CompareMode::flash, in.flash_ms = 5000; },
       {R"("flash_ms": 1000)"}, {}},
      {"flash at 500", [](ShotPackageInput& in) { in.compare_mode = CompareMode::flash; },
       {R"("flash_ms": 500)"}, {}},
      {"stacked slow", [](ShotPackageInput& in) { in.flash_ms = 5000; },
       {R"("mode": "stacked")", R"("flash_ms": 1000)"}, {}},
      {"rotation 45", [](ShotPackageInput& in) { in.transform.rotate = 45; }, {}, {"transform"}},
      {"rotation 45 flipped",
       [](ShotPackageInput& in) { in.transform = {45, true, false}; },
       {R"("flip_h": true)"}, {"rotate", "flip_v"}},
      {"missing wallpaper kept as path",
       [](ShotPackageInput& in) {
         in.background = BackgroundStyle{};
         in.background->wallpaper = "/nonexistent/sky.png";
       },
       {R"("wallpaper": "/nonexistent/sky.png")"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ShotPackageInput in;
    in.base = pattern(3, 2, 9);
    c.change(in);
    auto saved = save_shot_package(temp.path() / "n.qorm", in);
    ASSERT_TRUE(saved) << saved.error();
    const std::string text = project_text(*saved);
    for (const std::string& s : c.present) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    for (const std::string& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
    EXPECT_EQ(unzip_list(*saved).size(), 2u);  // no wallpaper entry in any of them
  }
}

TEST_F(Packages, FailedSaveLeavesThePackageThatWasThere) {
  const fs::path target = temp.path() / "keep.qorm";
  ShotPackageInput good;
  good.base = pattern(3, 3, 5);
  ASSERT_TRUE(save_shot_package(target, good));
  const std::string before = read_text(target);

  ShotPackageInput short_capture = good;
  short_capture.captures = {{shared(pattern(2, 2, 1)), {}, 1, 3, 3, 0, 0, 1, 0, false}};
  ShotPackageInput no_pixels = good;
  ShotImageOverlay empty;
  empty.width = empty.height = 2;
  no_pixels.overlays = {empty};
  ShotPackageInput huge = good;
  huge.base.width = huge.base.height = 0xffffffffu;
  for (const ShotPackageInput* in : {&short_capture, &no_pixels, &huge}) {
    auto r = save_shot_package(target, *in);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "png encode");
    EXPECT_EQ(read_text(target), before);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);
}

TEST_F(Packages, HandWrittenPackagesLoadWithDefaults) {
  const std::string bg = png_of(pattern(8, 6, 1));
  const std::string cap = png_of(pattern(3, 2, 7));
  struct Case {
    const char* label;
    std::string project;
    std::vector<std::pair<std::string, std::string>> more;
    void (*check)(const LoadedShotPackage&);
  };
  const Case cases[] = {
      {"meta only", meta_only(), {},
       [](const LoadedShotPackage& l) {
         const ShotPackageProject& p = l.project;
         EXPECT_EQ(p.version, "1.0.0");
         EXPECT_EQ(p.meta.canvas, (screenshot::ShotPackageCanvas{8, 6, 1.0}));
         EXPECT_FALSE(p.background.style);
         EXPECT_EQ(p.step_start, 1u);
         EXPECT_EQ(p.step_format, StepNumberFormat::decimal);
         EXPECT_TRUE(p.elements.empty());
         EXPECT_EQ(p.overlay_compare, screenshot::ShotOverlayCompare{});
         ASSERT_EQ(l.captures.size(), 1u);  // the base image as the one capture
         EXPECT_EQ(l.captures[0].id, 1u);
         EXPECT_EQ(l.captures[0].capture_rect, (capture::CaptureRect{0, 0, 8, 6}));
         EXPECT_EQ(*l.captures[0].image, l.base.pixels);
         EXPECT_TRUE(l.overlays.empty());
       }},
      {"meta rectangle", R"({"meta":{"canvas":[8,6],"capture_rect":{"x":5,"y":6,"width":7,"height":8}}})",
       {},
       [](const LoadedShotPackage& l) {
         ASSERT_EQ(l.captures.size(), 1u);
         EXPECT_EQ(l.captures[0].capture_rect, (capture::CaptureRect{5, 6, 7, 8}));
       }},
      {"capture under its written name",
       meta_only(R"(,"captures":[{"src":"gone.png","x":4},{"src":"capture-1.png","scale":0.01}])"),
       {{"capture-0.png", cap}, {"capture-1.png", cap}},
       [](const LoadedShotPackage& l) {
         ASSERT_EQ(l.captures.size(), 2u);
         EXPECT_EQ(l.captures[0].x, 4);
         EXPECT_EQ(l.captures[0].capture_rect, (capture::CaptureRect{0, 0, 3, 2}));
         EXPECT_EQ(l.captures[1].scale, 1.0f);
         EXPECT_EQ(l.captures[1].id, 2u);
       }},
      {"undecodable capture skipped",
       meta_only(R"(,"captures":[{"src":"capture-0.png"},{"src":"ok.png"}])"),
       {{"capture-0.png", "not a png"}, {"ok.png", cap}},
       [](const LoadedShotPackage& l) {
         ASSERT_EQ(l.captures.size(), 1u);
         EXPECT_EQ(l.captures[0].id, 2u);  // ids follow the list
       }},
      {"overlay defaults",
       meta_only(R"(,"overlays":[{"src":"o.png","name":"  ","scale":0.01,"opacity":1.7},)"
                 R"({"src":"o.png","name":" keep "},{"src":"o.png"},{"src":"none.png"}])"),
       {{"o.png", cap}},
       [](const LoadedShotPackage& l) {
         ASSERT_EQ(l.overlays.size(), 3u);
         EXPECT_EQ(l.overlays[0].name, "1");
         EXPECT_EQ(l.overlays[0].scale, 1.0f);
         EXPECT_EQ(l.overlays[0].opacity, 1.0f);
         EXPECT_EQ(l.overlays[1].name, " keep ");
         EXPECT_EQ(l.overlays[2].name, "3");
         EXPECT_EQ(l.overlays[2].opacity, 0.5f);
         EXPECT_TRUE(l.overlays[2].visible);
       }},
      {"array form", R"(["2.0", {"canvas":[8,6]}, {"src":" background.png "}, null, {}, null, 4])",
       {},
       [](const LoadedShotPackage& l) {
         EXPECT_EQ(l.project.version, "2.0");
         EXPECT_EQ(l.project.step_start, 4u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path path = temp.path() / "hand.annot";
    auto entries = c.more;
    entries.insert(entries.begin(), {{"project.json", c.project}, {"background.png", bg}});
    write_zip(path, entries);
    auto loaded = load_shot_package(path);
    ASSERT_TRUE(loaded) << loaded.error();
    c.check(*loaded);
  }
}

TEST_F(Packages, BrokenPackagesFailWithTheirReason) {
  const std::string bg = png_of(pattern(4, 4, 1));
  const fs::path path = temp.path() / "bad.qorm";
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string error;
  };
  const Case cases[] = {
      {"no background", {{"project.json", meta_only()}}, "background.png: No such file"},
      {"no project", {{"background.png", bg}}, "project.json: No such file"},
      {"project not json", {{"project.json", "{\n  \"meta\": ?"}, {"background.png", bg}},
       "project.json: expected value at line 2 column 11"},
      {"project without canvas", {{"project.json", R"({"meta":{}})"}, {"background.png", bg}},
       "project.json: missing field `canvas`"},
      {"background not an image",
       {{"project.json", meta_only()}, {"background.png", "GIF?"}}, "background.png: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_zip(path, c.entries);
    auto loaded = load_shot_package(path);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().starts_with(c.error)) << loaded.error();
  }
  EXPECT_FALSE(load_shot_package_preview(path));

  write_text(path, "not a zip at all");
  EXPECT_EQ(load_shot_package(path).error(), "Not a zip archive");
  EXPECT_FALSE(load_shot_package_preview(path));
  const auto missing = load_shot_package(temp.path() / "missing.qorm");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos);
}

TEST_F(Packages, NamesLeadingOutOfThePackageAreRefused) {
  const std::string bg = png_of(pattern(4, 4, 1));
  const fs::path inner = temp.path() / "a" / "b";
  fs::create_directories(inner);
  const fs::path path = inner / "evil.qorm";
  struct Case {
    const char* label;
    std::string project;
    std::vector<std::pair<std::string, std::string>> more;
    std::string error;
  };
  const Case cases[] = {
      {"background src", meta_only(R"(,"background":{"src":"../x"})"), {{"../x", bg}},
       "the package holds the entry \"../x\" outside its root"},
      {"capture src", meta_only(R"(,"captures":[{"src":"../x"}])"), {},
       "the package names \"../x\", which is not a file at its root"},
      {"overlay src in a folder", meta_only(R"(,"overlays":[{"src":"img/o.png"}])"), {{"img/o.png", bg}},
       "the package names \"img/o.png\", which is not a file at its root"},
      {"entry climbing out", meta_only(), {{"a/../../x", "payload"}},
       "the package holds the entry \"a/../../x\" outside its root"},
      {"absolute entry", meta_only(), {{"/tmp/x", "payload"}},
       "the package holds the entry \"/tmp/x\" outside its root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto entries = c.more;
    entries.insert(entries.begin(), {{"project.json", c.project}, {"background.png", bg}});
    write_zip(path, entries);
    auto loaded = load_shot_package(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(temp.path() / "a" / "x"));
  EXPECT_FALSE(fs::exists(temp.path() / "x"));
}

TEST_F(Packages, WallpaperIsTakenOnlyFromInsideThePackage) {
  const std::string bg = png_of(pattern(4, 4, 1));
  const fs::path outside = temp.path() / "secret.txt";
  write_text(outside, "private");
  const fs::path path = temp.path() / "w.qorm";
  struct Case {
    const char* label;
    std::string wallpaper;
    std::vector<std::pair<std::string, std::string>> more;
    bool extracted;
  };
  const Case cases[] = {
      {"embedded", "wallpaper.png", {{"wallpaper.png", "sky"}}, true},
      {"local file named by the package", outside.string(), {}, false},
      {"climbing name", "../wallpaper.png", {}, false},
      {"entry missing", "wallpaper.webp", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string project =
        meta_only(fmt::format(R"(,"background":{{"style":{{"wallpaper":"{}"}}}})", c.wallpaper));
    auto entries = c.more;
    entries.insert(entries.begin(), {{"project.json", project}, {"background.png", bg}});
    write_zip(path, entries);
    auto loaded = load_shot_package(path);
    ASSERT_TRUE(loaded) << loaded.error();
    const auto& style = loaded->project.background.style;
    ASSERT_TRUE(style);
    if (!c.extracted) {
      EXPECT_FALSE(style->wallpaper);
      // Saved again, nothing from outside the package goes in.
      ShotPackageInput in;
      in.base = loaded->base;
      in.background = style;
      auto saved = save_shot_package(temp.path() / "resaved.qorm", in);
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_EQ(unzip_list(*saved).size(), 2u);
      continue;
    }
    ASSERT_TRUE(style->wallpaper);
    EXPECT_EQ(fs::path(*style->wallpaper).filename(), "w-wallpaper.png");
    EXPECT_EQ(read_text(*style->wallpaper), "sky");
  }
}

TEST_F(Packages, PackagesOfOneNameKeepTheirOwnWallpapers) {
  const std::string bg = png_of(pattern(4, 4, 1));
  const std::string project = meta_only(R"(,"background":{"style":{"wallpaper":"wallpaper.png"}})");
  std::vector<fs::path> packages;
  for (const char* folder : {"one", "two"}) {
    fs::create_directories(temp.path() / folder);
    packages.push_back(temp.path() / folder / "shot.qorm");
    write_zip(packages.back(), {{"project.json", project}, {"background.png", bg},
                                {"wallpaper.png", std::string("sky of ") + folder}});
  }
  auto wallpaper_of = [](const fs::path& package) {
    auto loaded = load_shot_package(package);
    EXPECT_TRUE(loaded) << loaded.error();
    return loaded ? fs::path(loaded->project.background.style->wallpaper.value_or("")) : fs::path();
  };
  const fs::path one = wallpaper_of(packages[0]), two = wallpaper_of(packages[1]);
  EXPECT_NE(one, two);
  EXPECT_EQ(read_text(one), "sky of one");
  EXPECT_EQ(read_text(two), "sky of two");
  EXPECT_EQ(two.filename(), "shot-wallpaper-2.png");
  EXPECT_EQ(wallpaper_of(packages[0]), one);  // reopened: the same file again
  EXPECT_EQ(read_text(two), "sky of two");
}

TEST_F(Packages, PreviewIsTheBackgroundInRgba) {
  ShotPackageInput in;
  in.base = pattern(5, 4, 3);
  // project.json pointing elsewhere does not change what the preview shows.
  auto saved = save_shot_package(temp.path() / "p", in);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, temp.path() / "p.qorm");
  auto preview = load_shot_package_preview(*saved);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->width, 5u);
  EXPECT_EQ(preview->height, 4u);
  ASSERT_EQ(preview->pixels.size(), in.base.pixels.size());
  for (std::size_t i = 0; i < in.base.pixels.size(); i += 4) {
    EXPECT_EQ(preview->pixels[i], in.base.pixels[i + 2]);
    EXPECT_EQ(preview->pixels[i + 1], in.base.pixels[i + 1]);
    EXPECT_EQ(preview->pixels[i + 2], in.base.pixels[i]);
    EXPECT_EQ(preview->pixels[i + 3], in.base.pixels[i + 3]);
  }
}

TEST(PackagePaths, PackageNamesAreTold) {
  struct Case {
    const char* path;
    bool package;
  };
  const Case cases[] = {
      {"a.qorm", true},         {"A.QORM", true},      {"b.Annot", true},  {"dir/c.vantrel", true},
      {".qorm", false},         {"a.qorm.png", false}, {"a", false},       {"a.qormx", false},
      {"a.qorm/", false},       {"..", false},         {"/", false},       {"a.\xffqorm", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_shot_package_path(c.path), c.package) << c.path;
}

TEST(PackagePaths, NextNameSkipsTakenOnes) {
  TempDir temp;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string stamp = screenshot::date_stamp();
    const std::string base = "Cobrune-" + stamp;
    const fs::path first = next_qorm_path(temp.path());
    write_text(temp.path() / (base + ".qorm"), "");
    const fs::path second = next_qorm_path(temp.path());
    write_text(temp.path() / (base + "-2.qorm"), "");
    const fs::path third = next_qorm_path(temp.path());
    if (screenshot::date_stamp() != stamp) continue;  // the second turned over meanwhile
    EXPECT_EQ(first, temp.path() / (base + ".qorm"));
    EXPECT_EQ(second, temp.path() / (base + "-2.qorm"));
    EXPECT_EQ(third, temp.path() / (base + "-3.qorm"));
    return;
  }
  FAIL() << "the clock kept turning over";
}

}  // namespace
}  // namespace pivra::shot_package
