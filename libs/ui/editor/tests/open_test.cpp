// Opening a recording in the editor: what the view holds once the fixture
// has opened (length, event markers, the normalised cursor path, zooms
// derived on the first opening only, the preview's size by quality), the
// errors it shows, and an open overtaken by a newer one.

#include <gtest/gtest.h>

#include <future>

#include <fmt/format.h>

#include "base/child_process.h"
#include "base/diag.h"
#include "base/replace_file.h"
#include "i18n/manager.h"
#include "model/project/tests/large_edit.h"
#include "store/manifest.h"
#include "ui/editor/markers.h"
#include "ui/editor/tests/harness.h"

namespace pivra::editor::testing {
namespace {

using F = FixtureFacts;

struct OpenTest : ::testing::Test, EditorHarness {};

TEST_F(OpenTest, TheFixtureOpensWithItsLengthMarkersCursorPathZoomsAndFirstFrame) {
  const auto bundle = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(bundle) << "ffmpeg makes the fixture";
  make();
  ASSERT_TRUE(open(*bundle));
  const EditorView& v = read();
  // Frames from 100 ms to 10 s at 10 fps: the epoch is the first frame.
  EXPECT_EQ(v.media_epoch_ms(), F::kFirstFrameMs);
  EXPECT_EQ(v.duration_ms, F::kSeconds * 1000);
  ASSERT_EQ(v.project->edit.clips.size(), 1u);
  EXPECT_EQ(v.project->edit.clips[0].end_ms, v.duration_ms);
  // 400 clicks and 4 keys thinned to every second one, from the first.
  ASSERT_EQ(v.event_markers.size(), kEventMarkerLimit);
  EXPECT_EQ(v.event_markers[0], (EventMarker{200 - F::kFirstFrameMs, kClickMarker}));
  EXPECT_EQ(v.event_markers[1].t_ms, 240 - F::kFirstFrameMs);
  // 8100 of the 9000 samples lie in the captured area, all kept: the stage
  // draws the cursor where the export does, from the same samples.
  ASSERT_EQ(v.cursor_path_norm.size(), F::kCursorSamples / 10 * 9);
  EXPECT_EQ(v.cursor_path.size(), F::kCursorSamples);
  for (const auto& s : v.cursor_path_norm) {
    ASSERT_GE(s.u, 0.0f);
    ASSERT_LE(s.u, 1.0f);
  }
  EXPECT_FALSE(v.project->edit.zooms.empty()) << "the clicks drew zooms";
  EXPECT_EQ(v.preview_size(), (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
  EXPECT_FALSE(v.loading_text) << "the first frame ends the decoding text";
  EXPECT_EQ((*v.screen_frame())->image.width(), 1920);
  EXPECT_FALSE(v.stage_message);
}

// A take a failure ended opens with its notice (where it stopped, that it
// was kept) as the toast, once: opened again, and for another project, the
// editor says nothing of it.
TEST_F(OpenTest, TheNoticeOfAKeptTakeShowsOnceWhenItOpens) {
  const auto take = make_bundle(dir.path(), "Take.cobrune");
  const auto other = make_bundle(dir.path(), "Other.cobrune");
  ASSERT_TRUE(take && other) << "ffmpeg makes the fixture";
  const std::string text = "The disk is full: the recording was stopped at 00:19 and kept";
  update([&](state::AppState& st, auto&) { st.take_notice = state::AppState::TakeNotice{*take, text}; });
  make();
  ASSERT_TRUE(open(*other));
  EXPECT_NE(read().toast_text(), text);
  ASSERT_TRUE(open(*take));
  EXPECT_EQ(read().toast_text(), text);
  EXPECT_TRUE(read().toast_is_error());
  EXPECT_FALSE(state::fakes::Harness::read().take_notice);
  change([](EditorView& v, Cx&) { v.toast_text().reset(); });
  ASSERT_TRUE(open(*take));
  EXPECT_NE(read().toast_text(), text);
}

// A bundle no edit can be saved into (a read-only folder, as on a
// read-only disk) says so at the open, with the reason, rather than at the
// first edit; a writable one says nothing of the kind.
TEST_F(OpenTest, AReadOnlyProjectSaysSoWhenItOpens) {
  const auto take = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(take) << "ffmpeg makes the fixture";
  make();
  ASSERT_TRUE(open(*take));
  const std::string told = manager::t_with_error("editor-project-read-only", "Permission denied");
  EXPECT_NE(read().toast_text(), told);
  const auto mode = std::filesystem::status(*take).permissions();
  std::filesystem::permissions(*take, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                          std::filesystem::perms::group_read | std::filesystem::perms::group_exec);
  const bool opened = open(*take);
  const auto shown = read().toast_text();
  const bool as_error = read().toast_is_error();
  std::filesystem::permissions(*take, mode);
  ASSERT_TRUE(opened);
  EXPECT_EQ(shown, told);
  EXPECT_TRUE(as_error);
}

// A take that lost parts (tracks its session names whose files are gone,
// an events database that does not read) opens with what remains and says
// at once what was lost.
TEST_F(OpenTest, ATakeThatLostPartsSaysWhatWasLostWhenItOpens) {
  const auto take = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(take) << "ffmpeg makes the fixture";
  auto manifest = store::SessionManifest::deserialize_from_str(*base::read_file(*take / "session.json"));
  ASSERT_TRUE(manifest);
  manifest->tracks.push_back({store::TrackKind::camera, "camera.mov"});
  manifest->tracks.push_back({store::TrackKind::mic_audio, "mic.wav"});
  ASSERT_TRUE(base::replace_file(*take / "session.json", *manifest->serialize()));
  ASSERT_TRUE(base::replace_file(*take / "events.sqlite", "not a database"));
  make();
  ASSERT_TRUE(open(*take));
  EXPECT_EQ(read().toast_text(),
            manager::translate("editor-take-damaged",
                               {{"lost", manager::t("editor-lost-camera") + "; " + manager::t("editor-lost-mic") + "; " +
                                             manager::t("editor-lost-events")}}));
  EXPECT_TRUE(read().toast_is_error());
  EXPECT_TRUE(read().project) << "what remains opens";

  // A take holding every track it names says nothing of a loss.
  const auto whole = make_bundle(dir.path(), "Whole.cobrune");
  ASSERT_TRUE(whole);
  const auto movie = fixture_movie();
  ASSERT_TRUE(movie);
  fs::copy_file(*movie, *whole / "camera.mp4");
  ASSERT_TRUE(write_tone_wav(*whole / "mic.wav", 2000, {}));
  ASSERT_TRUE(write_tone_wav(*whole / "system.wav", 2000, {}));
  auto all = store::SessionManifest::deserialize_from_str(*base::read_file(*whole / "session.json"));
  ASSERT_TRUE(all);
  all->tracks.push_back({store::TrackKind::camera, "camera.mp4"});
  all->tracks.push_back({store::TrackKind::mic_audio, "mic.wav"});
  all->tracks.push_back({store::TrackKind::system_audio, "system.wav"});
  ASSERT_TRUE(base::replace_file(*whole / "session.json", *all->serialize()));
  make();
  ASSERT_TRUE(open(*whole));
  const std::string damaged = manager::translate("editor-take-damaged", {{"lost", std::string("@")}});
  EXPECT_EQ(read().toast_text().value_or("").find(damaged.substr(0, damaged.find('@'))), std::string::npos)
      << read().toast_text().value_or("");
}

// A camera track whose preview cannot start says so, with why, while the
// screen plays on; a sound camera movie (its file the fixture's) says
// nothing. Once only logged.
TEST_F(OpenTest, ACameraWhosePreviewCannotStartSaysWhy) {
  const auto movie = fixture_movie();
  ASSERT_TRUE(movie);
  const struct {
    const char* what;
    std::function<void(const fs::path&)> write;
    bool told;
  } cameras[] = {
      {"not a movie", [](const fs::path& f) { ASSERT_TRUE(base::replace_file(f, std::string(4096, 'x'))); }, true},
      {"a movie's start alone",
       [&](const fs::path& f) {
         fs::copy_file(*movie, f);
         fs::resize_file(f, 2048);
       },
       true},
      {"a sound movie", [&](const fs::path& f) { fs::copy_file(*movie, f); }, false},
  };
  for (const auto& c : cameras) {
    SCOPED_TRACE(c.what);
    const auto take = make_bundle(dir.path(), fmt::format("Camera {}.cobrune", c.what));
    ASSERT_TRUE(take);
    auto manifest = store::SessionManifest::deserialize_from_str(*base::read_file(*take / "session.json"));
    ASSERT_TRUE(manifest);
    manifest->tracks.push_back({store::TrackKind::camera, "camera.mp4"});
    ASSERT_TRUE(base::replace_file(*take / "session.json", *manifest->serialize()));
    c.write(*take / "camera.mp4");
    make();
    ASSERT_TRUE(open(*take));
    const std::string prefix = manager::t_with_error("editor-camera-preview-failed", "");
    const auto told = [&](const EditorView& v) { return v.toast_text().value_or("").starts_with(prefix); };
    if (c.told) {
      ASSERT_TRUE(wait(told)) << read().toast_text().value_or("no toast");
      EXPECT_GT(read().toast_text()->size(), prefix.size()) << "with why";
      EXPECT_TRUE(read().toast_is_error());
      EXPECT_TRUE(read().has_screen_frame()) << "the screen unaffected";
    } else {
      ASSERT_TRUE(wait([](const EditorView& v) { return v.playback_state->camera_frame.has_value(); }));
      settle(200ms);
      EXPECT_FALSE(told(read())) << read().toast_text().value_or("");
    }
  }
}

// A take killed in the middle of a fragment of its screen movie: the frames
// it lists run on where the movie stops. It opens and says how much of the
// picture still plays.
TEST_F(OpenTest, ATakeWhoseScreenMovieIsCutSaysHowMuchStillPlays) {
  const auto movie = fixture_movie();
  ASSERT_TRUE(movie);
  const fs::path fragmented = dir.path() / "fragmented.mov";
  const auto made = base::run_to_end({"ffmpeg", "-v", "error", "-y", "-i", movie->string(), "-c", "copy", "-movflags",
                                      "frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "2000000",
                                      fragmented.string()},
                                     {});
  ASSERT_TRUE(made && made->status.success());
  fs::resize_file(fragmented, fs::file_size(fragmented) / 2);
  const auto take = make_bundle(dir.path(), "Cut.cobrune", std::nullopt, fragmented);
  ASSERT_TRUE(take);
  make();
  ASSERT_TRUE(open(*take));
  const std::string told = read().toast_text().value_or("");
  const std::string prefix = manager::translate("editor-take-damaged", {{"lost", std::string("@")}});
  EXPECT_EQ(told.rfind(prefix.substr(0, prefix.find('@')), 0), 0u) << told;
  const std::string listed = fmt::format("{:.1f}", double((F::kSeconds * F::kFps - 1) * 1000 / F::kFps) / 1000.0);
  const std::string lost = manager::translate("editor-lost-screen-end", {{"plays", std::string("@")}, {"listed", listed}});
  EXPECT_NE(told.find(lost.substr(lost.find('@') + 1)), std::string::npos) << told;
  EXPECT_TRUE(read().toast_is_error());
  EXPECT_TRUE(read().project) << "what remains opens";

  // The whole movie, as a take saved in full, says nothing of a loss.
  const auto whole = make_bundle(dir.path(), "Whole.cobrune");
  ASSERT_TRUE(whole);
  make();
  ASSERT_TRUE(open(*whole));
  EXPECT_EQ(read().toast_text().value_or("").find(prefix.substr(0, prefix.find('@'))), std::string::npos);
}

// The steps of history.json are read each with lists of its own: where
// they hold more than undo's memory, the oldest undo steps go at the open,
// then the farthest redo steps, and the user is told as after an edit; the
// steps kept undo and redo as they did.
TEST_F(OpenTest, AHistoryOverUndosMemoryOpensWithItsOldestStepsGone) {
  const auto bundle = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(bundle) << "ffmpeg makes the fixture";
  auto opened = project::Project::open(*bundle);
  ASSERT_TRUE(opened) << opened.error();
  // Five undo steps and two redo steps, each with 2,000 overlays and a marker of its own.
  project::History history;
  for (std::uint64_t i = 0; i < 7; ++i) {
    project::EditDecision step = opened->edit;
    std::vector<overlay::OverlaySegment> overlays;
    for (std::uint64_t k = 0; k < 2000; ++k)
      overlays.push_back(overlay::OverlaySegment::new_with_mode(k + 1, k, k + 500, overlay::OverlayMode::arrow));
    step.overlays = std::move(overlays);
    step.markers = {marker::Marker::make(i + 1, marker::MarkerKind::note, 1000 * i, 1000 * i + 500)};
    (i < 5 ? history.undo : history.redo).push_back(std::move(step));
  }
  const auto text = project::write_history(history);
  ASSERT_TRUE(text);
  ASSERT_TRUE(base::replace_file(*bundle / "history.json", *text));
  // Room for the four newest steps as they are read (each its own lists), and half the smallest.
  const auto read_back = project::read_history(*text);
  ASSERT_TRUE(read_back);
  std::size_t four = 0, least = SIZE_MAX;
  for (const auto* list : {&read_back->undo, &read_back->redo})
    for (const auto& step : *list) least = std::min(least, step.memory_bytes());
  for (const auto& step : {read_back->undo[3], read_back->undo[4], read_back->redo[0], read_back->redo[1]})
    four += step.memory_bytes();

  make();
  change([&](EditorView& v, Cx&) { v.undo_budget = four + least / 2; });
  ASSERT_TRUE(open(*bundle));
  const auto marker_id = [&] { return read().project->edit.markers.empty() ? 0 : read().project->edit.markers[0].id; };
  EXPECT_EQ(read().undo_stack.size(), 2u) << "the three oldest undo steps went";
  EXPECT_EQ(read().redo_stack.size(), 2u) << "the redo steps fit beside them";
  EXPECT_LE(read().undo_stack.bytes(), read().undo_budget);
  EXPECT_EQ(read().toast_text(), "This project is large: undo keeps only its last 4 steps");
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(marker_id(), 5u) << "the newest undo step";
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(marker_id(), 4u);
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(marker_id(), 4u) << "no further back";
  EXPECT_EQ(read().redo_stack.size(), 4u) << "the two undone on the redo steps";
  view = {};
}

TEST_F(OpenTest, ZoomsAreDerivedOnTheFirstOpeningOnly) {
  const auto bundle = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(bundle);
  make();
  ASSERT_TRUE(open(*bundle));
  ASSERT_FALSE(read().project->edit.zooms.empty());
  const auto derived = read().project->edit.zooms;
  view = {};  // closed: it saves its edit
  // The saved zooms, one of them changed by hand, stay as they are.
  auto p = project::Project::open(*bundle);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->edit.zooms, derived);
  p->edit.zooms.resize(1);
  p->edit.zooms.edit(0).scale = 1.77;
  ASSERT_TRUE(p->save_edit());
  make();
  ASSERT_TRUE(open(*bundle));
  ASSERT_EQ(read().project->edit.zooms.size(), 1u);
  EXPECT_EQ(read().project->edit.zooms[0].scale, 1.77);
}

// The editing settings' zoom factor: how far the automatic zooms of a
// first opening go in, and what a zoom placed by hand takes; held to what a
// zoom segment holds.
TEST_F(OpenTest, NewZoomsTakeTheSettingsZoomFactor) {
  const struct {
    float setting;
    double factor;
  } cases[] = {{1.4f, double(1.4f)}, {9.0f, 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    update([&](state::AppState& s, auto&) { s.settings.editing.zoom_scale = c.setting; });
    const auto bundle = make_bundle(dir.path(), fmt::format("Z{}.cobrune", c.setting));
    ASSERT_TRUE(bundle);
    make();
    ASSERT_TRUE(open(*bundle));
    const project::EditDecision& e = read().project->edit;
    EXPECT_EQ(e.auto_zoom_style.zoom, c.factor);
    ASSERT_FALSE(e.zooms.empty());
    for (const auto& z : e.zooms) EXPECT_LE(z.scale, std::max(c.factor, 1.3) + 1e-9) << "an automatic zoom";
    change([](EditorView& v, Cx&) {
      v.project->edit.zooms.clear();
      v.add_zoom_at(1000);
    });
    ASSERT_EQ(read().project->edit.zooms.size(), 1u);
    EXPECT_EQ(read().project->edit.zooms[0].scale, c.factor) << "a zoom placed by hand";
  }
}

// A session.json that does not read beside a whole screen movie: the
// opening screen says so and offers the movie alone; taking it keeps the
// broken file aside and opens the picture, its clicks still on the timeline.
TEST_F(OpenTest, ATakeWhoseSessionDoesNotReadOffersItsMovieAlone) {
  const auto take = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(take);
  ASSERT_TRUE(base::replace_file(*take / "session.json", "{\"canvas\": garbage"));
  make();
  change([&](EditorView& v, Cx& cx) { v.begin_open(*take, std::nullopt, cx); });
  ASSERT_TRUE(wait([](const EditorView& v) { return v.blocker.has_value(); }, 60s));
  const std::string said = manager::t_with_str("editor-session-unreadable", "error", "@");
  EXPECT_EQ(read().blocker->text.rfind(said.substr(0, said.find('@')), 0), 0u) << read().blocker->text;
  ASSERT_EQ(read().blocker->ways.size(), 1u);
  EXPECT_STREQ(read().blocker->ways.front().label_id, "editor-session-open-movie");

  change([](EditorView& v, Cx& cx) { v.blocker->ways.front().run(v, cx); });
  ASSERT_TRUE(wait([](const EditorView& v) { return !v.loading && v.project && v.has_screen_frame(); }, 60s));
  EXPECT_FALSE(read().blocker);
  EXPECT_EQ(base::read_file(*take / "session.json.bad").value_or(""), "{\"canvas\": garbage") << "kept aside";
  EXPECT_EQ(read().project->manifest.canvas.width, F::kWidth);
  EXPECT_NEAR(double(read().duration_ms), double(F::kSeconds * 1000), 200.0);
  EXPECT_FALSE(read().event_markers.empty()) << "the events still read";
}

// The last change before edit.json broke (a marker added, the project
// closed, the file then damaged by hand) is in the last good edit the
// window offers, not only the step before it; edit.json of a project at
// the caps, written while the editor goes on, is written whole at close.
TEST_F(OpenTest, TheLastGoodEditHoldsTheLastChangeBeforeTheFileBroke) {
  for (const bool at_the_caps : {false, true}) {
    SCOPED_TRACE(at_the_caps ? "10^5 zooms and overlays" : "a small edit");
    const auto bundle = make_bundle(dir.path(), at_the_caps ? "Large.cobrune" : "Take.cobrune");
    ASSERT_TRUE(bundle);
    make();
    ASSERT_TRUE(open(*bundle));
    if (at_the_caps) {
      auto lists = project::read_edit_decision(
          project::testing::large_edit_json({.zooms = 100'000, .overlays = 100'000, .item_ms = 6}));
      ASSERT_TRUE(lists);
      change([&](EditorView& v, Cx&) {
        v.project->edit.zooms = std::move(lists->zooms);
        v.project->edit.overlays = std::move(lists->overlays);
        v.save_edit();
      });
    }
    const std::size_t markers = read().project->edit.markers.size();
    change([](EditorView& v, Cx& cx) {
      v.playhead_ms = 1500;
      add_marker_at_playhead(v, cx);
    });
    ASSERT_EQ(read().project->edit.markers.size(), markers + 1);
    view = {};  // closed: what it still writes is written
    {
      auto saved = project::Project::open(*bundle);
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_EQ(saved->edit.markers.size(), markers + 1);
      EXPECT_EQ(saved->edit.overlays.size(), at_the_caps ? 100'000u : 0u);
    }
    ASSERT_TRUE(base::replace_file(*bundle / "edit.json", "{\"clips\": [{\"start_ms\": 0,"));
    make();
    change([&](EditorView& v, Cx& cx) { v.begin_open(*bundle, std::nullopt, cx); });
    ASSERT_TRUE(wait([](const EditorView& v) { return v.blocker.has_value(); }, 60s));
    ASSERT_TRUE(read().last_good_edit);
    EXPECT_EQ(read().last_good_edit->markers.size(), markers + 1) << "the marker added last";
    view = {};
  }
}

TEST_F(OpenTest, ThePreviewIsDecodedAtTheQualitysWidth) {
  const struct {
    project::PreviewQuality quality;
    std::pair<std::uint32_t, std::uint32_t> size;
  } cases[] = {
      {project::PreviewQuality::high, {1920, 1080}},
      {project::PreviewQuality::medium, {1152, 648}},
      {project::PreviewQuality::low, {672, 378}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.quality));
    project::EditDecision edit;
    edit.view.preview_quality = c.quality;
    const auto bundle = make_bundle(dir.path(), fmt::format("Q{}.cobrune", static_cast<int>(c.quality)), edit);
    ASSERT_TRUE(bundle);
    make();
    ASSERT_TRUE(open(*bundle));
    EXPECT_EQ(read().preview_size(), c.size);
    EXPECT_EQ((*read().screen_frame())->image.width(), static_cast<int>(c.size.first));
  }
}

TEST(PreviewSizeTest, WidthCappedEvenAndAtLeastTwo) {
  using Q = project::PreviewQuality;
  const struct {
    std::uint32_t w, h;
    Q q;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> want;
  } cases[] = {
      {3840, 2160, Q::high, std::pair{1920u, 1080u}},
      {1001, 601, Q::high, std::pair{1000u, 600u}},  // rounded down to even
      {1, 1, Q::low, std::pair{2u, 2u}},
      {0, 1080, Q::high, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(preview_size_for(c.w, c.h, c.q), c.want) << c.w << "x" << c.h;
}

TEST(PreviewSizeTest, APlayedScreenDecodesAtTheSizeTheStageDrawsItInEighthsOfTheCap) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  const struct {
    const char* name;
    gui::Size drawn;
    Size cap;
    Size want;
  } cases[] = {
      {"nothing drawn: the cap", {0, 0}, {1920, 1080}, {1920, 1080}},
      {"drawn in a small stage", {900, 506}, {1920, 1080}, {960, 540}},
      {"just past an eighth takes the next", {721, 400}, {1920, 1080}, {960, 540}},
      {"exactly three eighths", {720, 405}, {1920, 1080}, {720, 404}},
      {"zoomed in past the source: the cap", {3500, 1969}, {1920, 1080}, {1920, 1080}},
      {"the taller side decides", {100, 900}, {1920, 1080}, {1680, 944}},
      {"tiny: one eighth", {10, 6}, {1920, 1080}, {240, 134}},
      {"low quality's cap stays the cap", {1400, 788}, {672, 378}, {672, 378}},
      {"no cap yet", {800, 450}, {0, 0}, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(played_screen_size(c.drawn, c.cap), c.want) << c.name;
}

TEST_F(OpenTest, TheViewSwitchesAreRestoredAsTheySay) {
  project::EditDecision edit;
  edit.view.playback_rate = 1.25f;
  edit.view.show_brolls = true;
  edit.view.timeline_zoom = 3.0;
  edit.view.timeline_well_h = -4;
  edit.view.playhead_ms = 60'000;  // past the end
  const auto bundle = make_bundle(dir.path(), "Take.cobrune", edit);
  ASSERT_TRUE(bundle);
  make();
  ASSERT_TRUE(open(*bundle));
  const EditorView& v = read();
  EXPECT_EQ(v.playback_rate, 1.0f);
  EXPECT_TRUE(v.show_brolls) << "the b-roll lane stays shown as it was saved";
  EXPECT_EQ(v.timeline_zoom, 1.0f);
  EXPECT_EQ(v.timeline_well_h, 0.0f);
  EXPECT_EQ(v.playhead_ms, v.duration_ms);
  // A rate the menu offers stays.
  view = {};
  auto p = project::Project::open(*bundle);
  p->edit.view.playback_rate = 1.5f;
  ASSERT_TRUE(p->save_edit());
  make();
  ASSERT_TRUE(open(*bundle));
  EXPECT_EQ(read().playback_rate, 1.5f);
}

// A clip reads back as it was saved. An edit without the movie's epoch (a
// take's of an older version) is on the recorder's clock, whose first
// screen frame came 100 ms in: the first opening moves it to the movie's
// clock and saves it so; that and every later edit reads back as it stands.
TEST_F(OpenTest, ClipsReadBackAsSavedAndAnEditOnTheRecordersClockMovesOnce) {
  project::EditDecision edit;
  edit.clips = {clip(0, 8000)};
  const auto bundle = make_bundle(dir.path(), "Take.cobrune", edit);
  ASSERT_TRUE(bundle);
  const auto saved = [&] {
    auto p = project::Project::open(*bundle);
    EXPECT_TRUE(p);
    return p ? p->edit : project::EditDecision{};
  };
  make();
  ASSERT_TRUE(open(*bundle));
  EXPECT_EQ(read().project->edit.clips[0].end_ms, 8000 - F::kFirstFrameMs);
  EXPECT_EQ(saved().view.media_epoch_ms, F::kFirstFrameMs);
  EXPECT_EQ(saved().clips[0].end_ms, 8000 - F::kFirstFrameMs);
  // The end moved by the user and saved: as it stands at every opening.
  change([](EditorView& v, Cx& cx) {
    v.project->edit.clips.edit()[0].end_ms = 8000;
    v.save_edit(cx);
  });
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    EXPECT_EQ(saved().clips[0].end_ms, 8000u);
    view = {};
    make();
    ASSERT_TRUE(open(*bundle));
    EXPECT_EQ(read().project->edit.clips[0].end_ms, 8000u);
    EXPECT_EQ(read().media_epoch_ms(), F::kFirstFrameMs);
  }
}

TEST_F(OpenTest, AFolderThatIsNoProjectShowsItsErrorAndNoRecordingSaysSo) {
  const fs::path nothing = dir.path() / "Nothing.cobrune";
  fs::create_directories(nothing);
  make();
  change([&](EditorView& v, Cx& cx) { v.begin_open(nothing, std::nullopt, cx); });
  ASSERT_TRUE(wait([](const EditorView& v) { return !v.loading; }));
  EXPECT_FALSE(read().project);
  EXPECT_TRUE(read().stage_message);
  // No bundle named by the state: the view says there is no recording.
  change([](EditorView& v, Cx& cx) { v.load_from_state(cx); });
  EXPECT_EQ(read().stage_message, "No recording to edit");
}

TEST_F(OpenTest, APrewarmedViewOpensNothingAndABuiltOneOpensItsBundleOnceShown) {
  make();
  settle(100ms);
  EXPECT_TRUE(read().ui_ready);
  EXPECT_FALSE(read().open_bundle);
  const auto bundle = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(bundle);
  make(PendingOpen{*bundle, 10'000});
  EXPECT_FALSE(read().ui_ready);
  ASSERT_TRUE(wait([](const EditorView& v) { return v.project && v.screen_frame(); }));
  EXPECT_EQ(read().bundle_path(), *bundle);
}

TEST_F(OpenTest, TheDurationHintComesFromTheLastTakeOfTheSameBundle) {
  const struct {
    const char* name;
    std::optional<fs::path> current, take;
    std::optional<PendingOpen> want;
  } cases[] = {
      {"another take", "/r/A.cobrune", "/r/B.cobrune", PendingOpen{"/r/A.cobrune", std::nullopt}},
      {"this take", "/r/A.cobrune", "/r/A.cobrune", PendingOpen{"/r/A.cobrune", 4000}},
      {"no take", "/r/A.cobrune", std::nullopt, PendingOpen{"/r/A.cobrune", std::nullopt}},
      {"no bundle", std::nullopt, "/r/A.cobrune", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    update([&](state::AppState& st, auto&) {
      st.last_project_path = c.current;
      st.last_take.reset();
      if (c.take) st.last_take = state::LastTake{*c.take, 4000};
    });
    EXPECT_EQ(EditorView::pending_from_state(state::fakes::Harness::read()), c.want);
  }
}

// An open held back in its slow half while a second one finishes: the
// first is told to stop and never installs its bundle over the second.
TEST_F(OpenTest, AnOpenOvertakenByAnotherNeverInstallsItsData) {
  const auto first = make_bundle(dir.path(), "First.cobrune");
  const auto second = make_bundle(dir.path(), "Second.cobrune");
  ASSERT_TRUE(first && second);
  make();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> saw_cancel{false};
  change([&](EditorView& v, Cx& cx) {
    v.open_loader = [released, &saw_cancel](const OpenRequest& r) {
      released.wait();
      saw_cancel = r.cancelled->load();
      return load_open(r);
    };
    v.begin_open(*first, std::nullopt, cx);
    v.open_loader = &load_open;
    v.begin_open(*second, std::nullopt, cx);
  });
  ASSERT_TRUE(wait([](const EditorView& v) { return v.project && v.screen_frame(); }));
  EXPECT_EQ(read().bundle_path(), *second);
  release.set_value();
  ASSERT_TRUE(app.run_until([&] {
    for (const auto& line : diag::breadcrumbs())
      if (line.find("overtaken by a newer open") != std::string::npos) return true;
    return false;
  }, 30s));
  EXPECT_TRUE(saw_cancel);
  EXPECT_EQ(read().project->bundle_dir, *second);
  EXPECT_EQ(read().bundle_path(), *second);
}

}  // namespace
}  // namespace pivra::editor::testing
