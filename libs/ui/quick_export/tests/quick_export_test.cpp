// The quick-export widget on a recorded take: Export writes the file the
// quick-export settings ask for (format, size, rate) beside the bundle,
// through the editor's export, with the card's percent on the way; the
// bundle then goes to the trash and the card names it, or stays where the
// settings keep projects; Edit hands the take to the editor instead.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/child_process.h"
#include "base/replace_file.h"
#include "base/reveal.h"
#include "base/testing/tools_on_path.h"
#include "base/trash.h"
#include "gui/text.h"
#include "i18n/manager.h"
#include "media/testing/media_probe.h"
#include "model/library/asset.h"
#include "model/project/project.h"
#include "store/manifest.h"
#include "ui/editor/tests/fixture.h"
#include "ui/editor/tests/harness.h"
#include "ui/quick_export/quick_export_view.h"
#include "ui/toolkit/icons.h"
#include "gui/resources.h"

namespace pivra::quick_export {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using editor::testing::text_under;

struct QuickExportTest : ::testing::Test, editor::testing::EditorHarness {
  gui::Window* w = nullptr;
  std::optional<gui::WindowHandle<QuickExportView>> card;
  fs::path bundle;

  void SetUp() override {
    manager::init("en-US", {});
    gui::set_asset_source(toolkit::IconAssets::source());  // the icons, as the application has them
  }
  ~QuickExportTest() override {
    if (w && card && card->is_open(app)) w->close();
  }

  // `take` changes the made bundle before the card reads it.
  void open_card(const settings::QuickExportSettings& choices,
                 const std::function<void(const fs::path&)>& take = {}) {
    update([&](state::AppState& s, auto&) { s.settings.quick_export = choices; });
    auto made = editor::testing::make_bundle(dir.path() / "Videos", "Take 1.cobrune");
    ASSERT_TRUE(made) << "ffmpeg makes the fixture";
    bundle = *made;
    if (take) take(bundle);
    auto opened = gui::open_window<QuickExportView>(app, QuickExportView::window_options(gui::displays()),
                                                    [&](gui::Window&, gui::App& a) {
                                                      return a.new_entity<QuickExportView>(
                                                          [&](gui::Context<QuickExportView>& cx) {
                                                            return QuickExportView(state, bundle, cx);
                                                          });
                                                    });
    ASSERT_TRUE(opened);
    card = *opened;
    w = opened->window(app);
    draw();
  }
  const QuickExportView& view() { return *card->root(app)->read(app); }
  void draw() {
    (void)card->update(app, [](QuickExportView&, gui::Window&, gui::Context<QuickExportView>& cx) { cx.notify(); });
    w->draw();
  }
  std::string text(std::string_view id) { return text_under(w->tree().find(id)); }
  void click(std::string_view id) {
    const gui::Node* n = w->tree().find(id);
    ASSERT_NE(n, nullptr) << id;
    const gui::Point p = n->bounds.center();
    w->dispatch_mouse_down({gui::MouseButton::Left, p, 1, {}});
    w->dispatch_mouse_up({gui::MouseButton::Left, p, 1, {}});
  }
  // Runs until the card reaches `phase`, drawing it on the way; the
  // percents it showed meanwhile.
  std::vector<std::uint8_t> run_until(Phase phase, std::chrono::seconds limit = 180s) {
    std::vector<std::uint8_t> shown;
    app.run_until([&] {
      if (!card->is_open(app)) return true;
      draw();
      if (view().phase == Phase::Exporting && (shown.empty() || shown.back() != view().percent)) shown.push_back(view().percent);
      return view().phase == phase || view().phase == Phase::Failed;
    }, limit);
    return shown;
  }
};

settings::QuickExportSettings mp4_720p(bool keep) {
  settings::QuickExportSettings s;
  s.format = settings::ExportFormat::mp4;
  s.resolution = settings::ExportResolution::p720;
  s.fps = 30;
  s.compression = settings::ExportCompression::web;
  s.always_save_project = keep;
  return s;
}

// The file manager that is shown the written file: a gdbus first on the
// path (put there before any thread started), noting what it was asked.
struct FakeFileManager {
  fs::path asked;
  pivra::testing::ToolsOnPath::Tool gdbus;
  explicit FakeFileManager(const fs::path& dir)
      : asked(dir / "asked"),
        gdbus(pivra::testing::tools_on_path.put("gdbus", fmt::format("echo \"$@\" >> '{}'\n", asked.string()))) {}
  bool shown(const fs::path& file) const {
    std::ifstream in(asked);
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find(base::file_uri(file)) != std::string::npos;
  }
};

// The card sits in the bottom right corner of the work area, and above our
// bar at the foot of the screen (centred, 28 points up, as the capture bar
// opens) where the corner would put it over the bar's end and the screen
// has room for it there: at 1280 points wide and on a 1366 x 768 screen at
// 200 % the bar reaches under the corner, at 1366 and 1920 it does not.
TEST(QuickExportCardTest, TheCardKeepsClearOfTheBarWhereTheScreenHasRoom) {
  struct Case {
    const char* name;
    gui::Size screen;
    bool moved;
  };
  const Case cases[] = {
      {"1280 x 720", {1280, 720}, true},
      {"1366 x 768 at 200 %", {683, 384}, true},
      {"1366 x 768", {1366, 768}, false},
      {"1920 x 1080", {1920, 1080}, false},
      {"too low for the card above the bar", {683, 250}, false},
  };
  constexpr gui::Size kBar{600, 64};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<gui::DisplayInfo> displays{{0, "a", {{0, 0}, c.screen}, 1, true}};
    const gui::Bounds bar{{(c.screen.width - kBar.width) / 2, c.screen.height - 28 - kBar.height}, kBar};
    const gui::Point corner{c.screen.width - kCardMargin - kCardSize.width,
                            c.screen.height - kCardMargin - kCardSize.height};
    EXPECT_EQ(QuickExportView::card_origin(displays, gui::Point{10, 10}), corner) << "without a bar";
    const gui::Point at = QuickExportView::card_origin(displays, gui::Point{10, 10}, bar);
    EXPECT_FLOAT_EQ(at.x, corner.x);
    if (!c.moved) {
      EXPECT_FLOAT_EQ(at.y, corner.y);
      continue;
    }
    EXPECT_FLOAT_EQ(bar.top() - (at.y + kCardSize.height), kCardMargin) << "its margin above the bar";
    EXPECT_GE(at.y, kCardMargin);
  }
}

// Shots' thumbnails (232 points wide) up in the same corner: the card goes
// above them, never over them.
TEST_F(QuickExportTest, TheCardStacksAboveTheThumbnailsInItsCorner) {
  for (const gui::Size screen : {gui::Size{1366, 768}, gui::Size{683, 384}}) {
    const std::vector<gui::DisplayInfo> displays{{0, "a", {{0, 0}, screen}, 1, true}};
    const gui::Bounds thumbnail{{screen.width - 16 - 232, screen.height - 16 - 156}, {232, 156}};
    const std::vector<gui::Bounds> cards{thumbnail};
    const gui::Point at = QuickExportView::card_origin(displays, gui::Point{10, 10}, std::nullopt, cards);
    const gui::Bounds card{at, kCardSize};
    EXPECT_FLOAT_EQ(card.intersect(thumbnail).size.height, 0) << screen.width;
    EXPECT_FLOAT_EQ(thumbnail.top() - card.bottom(), kCardMargin) << screen.width;
    EXPECT_FLOAT_EQ(at.x, screen.width - kCardMargin - kCardSize.width) << screen.width;
  }
}

TEST_F(QuickExportTest, ExportsWithTheSettingsAndTrashesTheBundle) {
  FakeFileManager files(dir.path());
  open_card(mp4_720p(false));
  EXPECT_EQ(text("qe-headline"), "Recording saved");
  EXPECT_EQ(text("qe-detail"), "MP4 (H.264) · 720p · 30 fps");
  ASSERT_NE(w->tree().find("qe-edit"), nullptr) << "the editor is offered instead";
  click("qe-export");
  const auto percents = run_until(Phase::Done);
  ASSERT_EQ(view().phase, Phase::Done) << view().error;
  EXPECT_FALSE(percents.empty()) << "the card showed the export's progress";

  ASSERT_TRUE(view().output);
  EXPECT_EQ(view().output->parent_path(), bundle.parent_path()) << "written beside the bundle";
  EXPECT_EQ(view().output->filename(), "Take 1.mp4");
  const auto probe = media::testing::probe_video(*view().output);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->width, 1280);
  EXPECT_EQ(probe->height, 720);
  EXPECT_NEAR(probe->frames, 300, 3) << "10 s at the settings' 30 fps";

  // The bundle in the desktop's trash, whole, and the card says which.
  EXPECT_FALSE(fs::exists(bundle));
  const fs::path trash = *base::home_trash();
  EXPECT_TRUE(fs::exists(trash / "files" / "Take 1.cobrune" / "session.json"));
  EXPECT_TRUE(fs::exists(trash / "info" / "Take 1.cobrune.trashinfo"));
  EXPECT_EQ(text("qe-headline"), "Exported Take 1.mp4");
  EXPECT_EQ(text("qe-detail"), "The project was moved to the Trash (" + trash.string() + ").");
  EXPECT_EQ(w->tree().find("qe-edit"), nullptr) << "no editor for a trashed project";
  EXPECT_NE(w->tree().find("qe-reveal"), nullptr);
  EXPECT_FALSE(state.read(app)->last_project_path == bundle);
}

// B-roll the export cannot read is left out of the file, and the card says
// so with the names the files were imported under (not those of the
// bundle's copies), as the editor's toast does.
TEST_F(QuickExportTest, BrollLeftOutOfTheFileIsNamedOnTheCard) {
  FakeFileManager files(dir.path());
  open_card(mp4_720p(true));
  const fs::path broken = dir.path() / "broken.mp4";
  std::ofstream(broken) << "not a movie";
  auto library = asset::AssetLibrary::load(bundle);
  ASSERT_TRUE(library);
  const auto id = library->import_file(bundle, broken);
  ASSERT_TRUE(id) << id.error();
  auto project = project::Project::open(bundle);
  ASSERT_TRUE(project);
  broll::BrollSegment b;
  b.id = 1;
  b.asset_id = *id;
  b.start_ms = 1000;
  b.end_ms = 3000;
  project->edit.brolls.push_back(b);
  ASSERT_TRUE(project->save_edit());

  click("qe-export");
  run_until(Phase::Done);
  ASSERT_EQ(view().phase, Phase::Done) << view().error;
  ASSERT_TRUE(view().output && fs::exists(*view().output)) << "the file is written without the insert";
  EXPECT_EQ(text("qe-headline"), "Exported Take 1.mp4 without b-roll it cannot read: broken.mp4");
  EXPECT_EQ(text("qe-detail"), "The project was kept beside the file.");
  const gui::Node* headline = w->tree().find("qe-headline");
  ASSERT_NE(headline, nullptr);
  EXPECT_LE(headline->bounds.origin.x + headline->bounds.size.width, kCardSize.width) << "inside the card";
  if (const char* shots = std::getenv("PIVRA_SCREENSHOT_DIR")) {
    app.run_until([] { return false; }, 300ms);  // mapped and painted
    (void)base::run_to_end({"import", "-window", "root", (fs::path(shots) / "quick-export-left-out.png").string()},
                           {base::Stdio::null, base::Stdio::null, base::Stdio::null});
  }
}

// "Original" names the size the take was recorded at (a Wayland desktop's
// 1280×720 here), and 1920×1080 where the take states none.
TEST_F(QuickExportTest, OriginalNamesTheTakesRecordedSize) {
  const auto with_canvas = [](std::uint32_t width, std::uint32_t height) {
    return [=](const fs::path& b) {
      store::SessionManifest m;
      m.canvas = {width, height};
      m.capture_rect = {0, 0, double(width), double(height)};
      m.tracks = {{store::TrackKind::screen, "screen.mov"}};
      ASSERT_TRUE(base::replace_file(b / "session.json", *m.serialize()));
    };
  };
  const struct {
    std::string_view what;
    std::function<void(const fs::path&)> take;
    std::string detail;
  } cases[] = {
      {"a 1280×720 take", with_canvas(1280, 720), "MP4 (H.264) · Original 1280×720 · 60 fps"},
      {"a canvas below 2 pixels", with_canvas(1, 0), "MP4 (H.264) · Original 1920×1080 · 60 fps"},
      {"no manifest", [](const fs::path& b) { fs::remove(b / "session.json"); },
       "MP4 (H.264) · Original 1920×1080 · 60 fps"},
  };
  auto original = mp4_720p(false);
  original.resolution = settings::ExportResolution::original;
  original.fps = 60;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open_card(original, c.take);
    EXPECT_EQ(text("qe-detail"), c.detail);
    w->close();
    app.run_until([&] { return !card->is_open(app); }, 5s);
  }
}

TEST_F(QuickExportTest, AlwaysKeepProjectLeavesTheBundleAndTheEditorOffered) {
  FakeFileManager files(dir.path());
  open_card(mp4_720p(true));
  click("qe-export");
  run_until(Phase::Done);
  ASSERT_EQ(view().phase, Phase::Done) << view().error;
  EXPECT_TRUE(fs::exists(bundle / "session.json"));
  EXPECT_TRUE(fs::exists(bundle / "edit.json")) << "opened as the editor opens a take";
  EXPECT_TRUE(view().output && fs::exists(*view().output));
  EXPECT_EQ(text("qe-detail"), "The project was kept beside the file.");
  ASSERT_NE(w->tree().find("qe-edit"), nullptr);

  click("qe-edit");
  app.run_until([&] { return !card->is_open(app); }, 5s);
  EXPECT_FALSE(card->is_open(app)) << "Edit closes the card";
  EXPECT_EQ(state.read(app)->last_project_path, bundle) << "the editor is to show the take";
}

// Quick Export settings changed while the card is up are the ones it says
// and exports with, and Always Keep Project switched on meanwhile keeps the
// project rather than trashing it.
TEST_F(QuickExportTest, SettingsChangedWhileTheCardIsUpAreTheOnesItUses) {
  FakeFileManager files(dir.path());
  open_card(mp4_720p(false));
  EXPECT_EQ(text("qe-detail"), "MP4 (H.264) · 720p · 30 fps");
  update([](state::AppState& s, gui::Context<state::AppState>& cx) {
    s.settings.quick_export.fps = 60;
    s.settings.quick_export.always_save_project = true;
    cx.notify();
  });
  w->draw();
  EXPECT_EQ(text("qe-detail"), "MP4 (H.264) · 720p · 60 fps") << "redrawn as the settings changed";
  click("qe-export");
  run_until(Phase::Done);
  ASSERT_EQ(view().phase, Phase::Done) << view().error;
  ASSERT_TRUE(view().output);
  const auto probe = media::testing::probe_video(*view().output);
  ASSERT_TRUE(probe);
  EXPECT_NEAR(probe->frames, 600, 6) << "10 s at the changed 60 fps";
  EXPECT_TRUE(fs::exists(bundle / "session.json")) << "kept, not trashed";
  EXPECT_EQ(text("qe-detail"), "The project was kept beside the file.");
}

TEST_F(QuickExportTest, ATakeWithoutAScreenFailsAndKeepsItsBundle) {
  open_card(mp4_720p(false));
  fs::remove(bundle / "screen.mp4");
  for (const auto& e : fs::directory_iterator(bundle))
    if (e.path().extension() == ".mov" || e.path().extension() == ".mp4") fs::remove(e.path());
  click("qe-export");
  run_until(Phase::Done, 60s);
  EXPECT_EQ(view().phase, Phase::Failed);
  EXPECT_EQ(text("qe-headline"), "Quick export failed");
  EXPECT_FALSE(view().error.empty());
  EXPECT_TRUE(fs::exists(bundle / "session.json")) << "nothing is trashed after a failure";
  EXPECT_NE(w->tree().find("qe-edit"), nullptr);
  EXPECT_NE(w->tree().find("qe-export"), nullptr) << "Try Again";
}


// Closing the card while it waits for the take's view to let the bundle go
// still finishes: the file is shown and the bundle trashed once the view is
// gone, never before.
TEST_F(QuickExportTest, ClosingTheCardWhileItFinishesStillShowsTheFileAndTrashesTheBundle) {
  FakeFileManager files(dir.path());
  open_card(mp4_720p(false));
  click("qe-export");
  run_until(Phase::Exporting);
  ASSERT_EQ(view().phase, Phase::Exporting) << view().error;
  // Something still holds the take's view (its last save, say).
  std::optional<gui::Entity<editor::EditorView>> held = view().take().upgrade();
  ASSERT_TRUE(held);
  run_until(Phase::Finishing);
  ASSERT_EQ(view().phase, Phase::Finishing) << view().error;
  const fs::path output = *view().output;
  w->close();
  app.run_until([&] { return !card->is_open(app); }, 10s);
  ASSERT_FALSE(card->is_open(app));
  // A few turns of the finishing wait, each of which would trash a bundle let go.
  const std::uint64_t looks = release_looks();
  ASSERT_TRUE(app.run_until([&] { return release_looks() >= looks + 3; }, 10s));
  EXPECT_TRUE(fs::exists(bundle / "session.json")) << "not trashed while its view holds it";

  held.reset();
  const fs::path trashed = *base::home_trash() / "files" / "Take 1.cobrune";
  EXPECT_TRUE(app.run_until([&] { return fs::exists(trashed / "session.json") && files.shown(output); }, 30s));
  EXPECT_FALSE(fs::exists(bundle));
  EXPECT_FALSE(state.read(app)->last_project_path == bundle);
}

// A take whose view is not let go within the wait keeps its bundle, and the
// card says why.
TEST_F(QuickExportTest, ABundleStillHeldAfterTheWaitIsKept) {
  FakeFileManager files(dir.path());
  open_card(mp4_720p(false));
  click("qe-export");
  run_until(Phase::Exporting);
  std::optional<gui::Entity<editor::EditorView>> held = view().take().upgrade();
  ASSERT_TRUE(held);
  run_until(Phase::Done, kReleaseWait + 180s);
  ASSERT_EQ(view().phase, Phase::Done) << view().error;
  EXPECT_TRUE(fs::exists(bundle / "session.json"));
  EXPECT_FALSE(view().trash);
  EXPECT_EQ(text("qe-detail"), "The project was kept: it was still open when the export ended.");
  EXPECT_NE(w->tree().find("qe-edit"), nullptr) << "the kept take can still be edited";
  EXPECT_TRUE(app.run_until([&] { return files.shown(*view().output); }, 30s)) << "the file is shown all the same";
}

// Where no file manager (nor any opener of folders) takes the file, the
// card says that its folder could not be opened, and where it is, both
// after the export and at a click on Show in Folder.
TEST_F(QuickExportTest, ShowInFolderWithNoFileManagerSaysTheFolderCouldNotBeOpened) {
  const auto refused = [](const char* name) { return pivra::testing::tools_on_path.put(name, "exit 1\n"); };
  const auto gdbus = refused("gdbus"), xdg_open = refused("xdg-open");
  open_card(mp4_720p(true));
  click("qe-export");
  run_until(Phase::Done);
  ASSERT_EQ(view().phase, Phase::Done) << view().error;
  const std::string folder = view().output->parent_path().string();
  const std::string said = "The project was kept beside the file. Could not open the folder " + folder;
  draw();
  EXPECT_EQ(text("qe-detail"), said) << "where the project went, then the folder";
  // Both in the language of now.
  manager::init("zh-CN", {});
  draw();
  EXPECT_EQ(text("qe-detail"), manager::t("quick-export-kept") + " " +
                                   manager::t_with_str("quick-export-reveal-failed", "path", folder));
  manager::init("en-US", {});
  (void)card->update(app, [](QuickExportView& v, gui::Window&, gui::Context<QuickExportView>&) { v.reveal_failed.reset(); });
  draw();
  EXPECT_EQ(text("qe-detail"), "The project was kept beside the file.");
  click("qe-reveal");
  EXPECT_TRUE(app.run_until([&] {
    draw();
    return text("qe-detail") == said;
  }, 30s));
}

// A trashed take whose folder could not be shown still says where the take went.
TEST_F(QuickExportTest, ATrashedTakeWhoseFolderCannotBeShownSaysBoth) {
  open_card(mp4_720p(false));
  (void)card->update(app, [&](QuickExportView& v, gui::Window&, gui::Context<QuickExportView>&) {
    v.phase = Phase::Done;
    v.output = bundle.parent_path() / "take.mp4";
    v.trash = dir.path() / "Trash";
    v.reveal_failed = bundle.parent_path();
  });
  draw();
  EXPECT_EQ(text("qe-detail"), "The project was moved to the Trash (" + (dir.path() / "Trash").string() +
                                   "). Could not open the folder " + bundle.parent_path().string());
}

// The written file is named whole on the card, however long its name.
TEST_F(QuickExportTest, TheWrittenFileIsNamedWhole) {
  open_card(mp4_720p(true));
  const fs::path file = bundle.parent_path() / "A recording of the quarterly planning meeting, second part.mp4";
  (void)card->update(app, [&](QuickExportView& v, gui::Window&, gui::Context<QuickExportView>&) {
    v.phase = Phase::Done;
    v.output = file;
  });
  draw();
  EXPECT_EQ(text("qe-headline"), "Exported " + file.filename().string());
  const gui::Node* headline = w->tree().find("qe-headline");
  ASSERT_NE(headline, nullptr);
  const std::function<bool(const gui::Node&)> elided = [&](const gui::Node& n) {
    if (n.kind == gui::NodeKind::Text && n.text_layout && n.text_layout->elided()) return true;
    for (const auto& child : n.children)
      if (elided(*child)) return true;
    return false;
  };
  EXPECT_FALSE(elided(*headline));
  // Inside the card, above its buttons.
  EXPECT_LE(headline->bounds.bottom(), w->tree().find("qe-actions")->bounds.top());
}

}  // namespace
}  // namespace pivra::quick_export
