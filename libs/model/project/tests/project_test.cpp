// Project bundles on disk: open, create, save, history, titles, track and
// duration checks.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "model/project/clip_ops.h"
#include "model/project/edit_ranges.h"
#include "model/project/edit_recovery.h"
#include "model/project/project.h"
#include "base/replace_file.h"
#include "store/capture_event.h"
#include "store/events_db.h"

namespace pivra::project {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kManifest4 = R"({
  "format_version": 4,
  "canvas": {"width": 1280, "height": 720},
  "capture_rect": {"x": 0, "y": 0, "width": 1280, "height": 720},
  "tracks": [{"kind": "screen", "file": "screen.mov"}]
})";

// The recording store as the tests need it: track files by their listed
// name, durations given by the test, events.jsonl lines with a "t_ms".
class FakeStore : public RecordingStore {
 public:
  std::optional<std::uint64_t> samples_ms;
  std::optional<std::uint64_t> events_ms;

  std::optional<fs::path> resolve_track_path(const fs::path& bundle, const std::vector<Track>& tracks,
                                             TrackKind kind) const override {
    for (const auto& t : tracks)
      if (t.kind == kind && fs::exists(bundle / t.file)) return bundle / t.file;
    return std::nullopt;
  }
  std::optional<std::uint64_t> peek_duration_ms(const fs::path&) const override { return samples_ms; }
  std::optional<std::uint64_t> max_event_t_ms(const fs::path&) const override { return events_ms; }
  std::optional<std::uint64_t> event_line_t_ms(std::string_view line) const override {
    auto v = json::parse_str(line);
    if (!v || !v->get("t_ms") || !v->get("t_ms")->as_number()) return std::nullopt;
    return v->get("t_ms")->as_number()->u;
  }
};

class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("app-model-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    bundle_ = root_ / "2026-12-18 10.00.00.cobrune";
    fs::create_directories(bundle_);
  }
  void TearDown() override {
    base::testing::set_write_function(nullptr);
    base::testing::set_read_function(nullptr);
    fs::remove_all(root_);
  }
  void put(std::string_view name, std::string_view text) {
    ASSERT_TRUE(base::replace_file(bundle_ / name, text));
  }
  std::string get(std::string_view name) { return base::read_file(bundle_ / name).value_or("<missing>"); }
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(bundle_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path root_;
  fs::path bundle_;
};

TEST_F(ProjectTest, UnversionedEditIsRewrittenOnceWithVersionOne) {
  put("session.json", kManifest4);
  put("edit.json", R"({"clips": [{"id": 1, "start_ms": 0, "end_ms": 4000}]})");
  auto p = Project::open(bundle_);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->edit.edit_schema_version, 1u);
  EXPECT_EQ(p->manifest.canvas.width, 1280u);
  std::string rewritten = get("edit.json");
  EXPECT_TRUE(rewritten.starts_with("{\n  \"edit_schema_version\": 1,\n")) << rewritten;
  EXPECT_EQ(read_edit_decision(rewritten).value(), p->edit);
  EXPECT_EQ(files(), (std::vector<std::string>{"edit.json", "edit.json.good", "session.json"}))
      << "no temporary file left";
  EXPECT_EQ(get("edit.json.good"), rewritten) << "the last good edit, as saved";
}

TEST_F(ProjectTest, VersionedOrMissingEditIsNotWritten) {
  put("session.json", kManifest4);
  auto fresh = Project::open(bundle_);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh->edit, EditDecision{});
  EXPECT_EQ(files(), (std::vector<std::string>{"session.json"}));

  const char* seven = R"({"edit_schema_version": 7})";
  put("edit.json", seven);
  auto p = Project::open(bundle_);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->edit.edit_schema_version, 7u);
  EXPECT_EQ(get("edit.json"), seven);
}

// A recording opened for the first time starts with the pauses cut out of its
// clips; an edit that has clips keeps them.
TEST_F(ProjectTest, FirstOpenLeavesThePausesOutOfTheClips) {
  put("session.json", R"({
  "format_version": 4,
  "canvas": {"width": 1280, "height": 720},
  "capture_rect": {"x": 0, "y": 0, "width": 1280, "height": 720},
  "tracks": [{"kind": "screen", "file": "screen.mov"}],
  "pauses": [[1000, 2500]]
})");
  {
    auto events = store::EventWriter::create(bundle_);
    ASSERT_TRUE(events);
    for (std::uint64_t i = 0; i <= 60; ++i) ASSERT_TRUE(events->append_video_sample(TrackKind::screen, i, i * 100'000'000));
    ASSERT_TRUE(events->flush());
    ASSERT_TRUE(events->checkpoint());
  }
  auto p = Project::open(bundle_);
  ASSERT_TRUE(p) << p.error();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;
  for (const auto& c : p->edit.clips) kept.emplace_back(c.start_ms, c.end_ms);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.front(), (std::pair<std::uint64_t, std::uint64_t>{0, 1000}));
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.back().first, 2500u);
  EXPECT_GE(kept.back().second, 6000u);
  // Saved, and a saved clip list is left as the user made it.
  auto reopened = Project::open(bundle_);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->edit.clips, p->edit.clips);
  put("edit.json", R"({"edit_schema_version": 1, "clips": [{"id": 1, "start_ms": 0, "end_ms": 6000}]})");
  auto edited = Project::open(bundle_);
  ASSERT_TRUE(edited);
  ASSERT_EQ(edited->edit.clips.size(), 1u);
  EXPECT_EQ(edited->edit.clips[0].start_ms, 0u);
  EXPECT_EQ(edited->edit.clips[0].end_ms, 6000u);
}

TEST_F(ProjectTest, OpenFailures) {
  struct Case {
    std::optional<std::string_view> session;
    std::optional<std::string_view> edit;
    std::string error;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "missing session.json, cannot open project"},
      {R"({"format_version": 5, "canvas": [1, 1], "capture_rect": [0, 0, 1, 1], "tracks": []})", "{}",
       "this recording was created by a newer Vantrel; please update the app"},
      {R"({"format_version": 4, "canvas": [1, 1], "capture_rect": [0, 0, 1, 1]})", std::nullopt,
       "failed to parse session.json: missing field `tracks` at line 1 column 69"},
      {R"({"format_version": 4, "canvas": [1, 1], "capture_rect": [0, 0, 1, 1], "tracks": []} x)",
       std::nullopt, "failed to parse session.json: trailing characters at line 1 column 85"},
      // Not a document to read member by member: no JSON, or a root of another kind.
      {kManifest4, R"({"zooms": [{"id": 1}]} x)",
       "failed to parse edit.json: missing field `start_ms` at line 1 column 20"},
      {kManifest4, R"([{"zooms": []}])", "failed to parse edit.json: invalid type: map, expected u32 at line 1 column 1"},
  };
  for (const auto& c : cases) {
    fs::remove(bundle_ / "session.json");
    fs::remove(bundle_ / "edit.json");
    if (c.session) put("session.json", *c.session);
    if (c.edit) put("edit.json", *c.edit);
    auto p = Project::open(bundle_);
    ASSERT_FALSE(p) << c.error;
    EXPECT_EQ(p.error(), c.error);
    if (c.edit) {
      EXPECT_EQ(get("edit.json"), *c.edit) << "a failed read never replaces the edit";
    }
  }
}

TEST_F(ProjectTest, OpenRepairsOverlaysBrollsAndMarkers) {
  put("session.json", kManifest4);
  put("edit.json", R"({"edit_schema_version": 1,
    "overlays": [
      {"id": 1, "start_ms": 0, "end_ms": 10, "mode": "highlight",
       "mask": {"enabled": true}, "highlight": {"enabled": false}},
      {"id": 2, "start_ms": 0, "end_ms": 10, "mode": "arrow",
       "mask": {"enabled": false}, "highlight": {"enabled": true, "size": 7}}],
    "brolls": [{"id": 1, "asset_id": 1, "start_ms": 5000, "end_ms": 5000, "opacity": 1.7, "rotation": 270}],
    "markers": [{"id": 2, "start_ms": 900, "end_ms": 900, "label": " x "}, {"id": 1, "start_ms": 100, "end_ms": 200}]})");
  auto p = Project::open(bundle_);
  ASSERT_TRUE(p) << p.error();
  const auto& o = p->edit.overlays;
  EXPECT_EQ(o[0].mode, overlay::OverlayMode::mask);
  EXPECT_TRUE(o[0].mask.enabled);
  EXPECT_FALSE(o[0].highlight.enabled);
  EXPECT_EQ(o[1].mode, overlay::OverlayMode::arrow);
  EXPECT_TRUE(o[1].mask.enabled) << "layers follow the kept mode";
  EXPECT_FALSE(o[1].highlight.enabled);
  EXPECT_EQ(o[1].highlight.size, 1.0f) << "clamped";
  const auto& b = p->edit.brolls[0];
  EXPECT_EQ(b.end_ms, 5400u);
  EXPECT_EQ(b.opacity, 1.0f);
  EXPECT_EQ(b.rotation, 180.0f);
  ASSERT_EQ(p->edit.markers.size(), 2u);
  EXPECT_EQ(p->edit.markers[0].id, 1u);
  EXPECT_EQ(p->edit.markers[1].end_ms, 1100u);
  EXPECT_EQ(p->edit.markers[1].label, "x");
}

// Times no recording reaches (near 2^64), and speeds, zoom scales and
// transitions far past any choice, are brought into range when the file is
// read, in the edit and its history.
TEST_F(ProjectTest, OpenClampsTimesSpeedsScalesAndTransitionsPastAnyRecording) {
  put("session.json", kManifest4);
  const std::string edit = R"({"edit_schema_version": 1, "trim": [0, 18446744073709551615],
    "clips": [{"id": 1, "start_ms": 0, "end_ms": 18446744073709551615, "speed": 1e38},
              {"id": 2, "start_ms": 18446744073709551000, "end_ms": 18446744073709551615, "speed": 0}],
    "markers": [{"id": 1, "start_ms": 18446744073709551615, "end_ms": 18446744073709551615}],
    "zooms": [{"id": 1, "start_ms": 0, "end_ms": 900, "feather_in_ms": 0, "feather_out_ms": 0,
               "center": [0.5, 0.5], "scale": 1e38, "manual": true, "enabled": true},
              {"id": 2, "start_ms": 1000, "end_ms": 1900, "feather_in_ms": 0, "feather_out_ms": 0,
               "center": [0.5, 0.5], "scale": -3, "manual": true, "enabled": true}],
    "transitions": [{"boundary": 0, "kind": "crossfade", "duration_ms": 18446744073709551615}],
    "view": {"playhead_ms": 18446744073709551615, "timeline_zoom": 0.05, "event_track_hidden": false,
             "event_filter": "all", "qorm_enabled": true, "loop_enabled": false}})";
  put("edit.json", edit);
  put("history.json", R"({"undo": [)" + edit + "]}");
  auto p = Project::open(bundle_);
  ASSERT_TRUE(p) << p.error();
  const History history = Project::load_history(bundle_);
  ASSERT_EQ(history.undo.size(), 1u);
  for (const EditDecision* e : {static_cast<const EditDecision*>(&p->edit), &history.undo[0]}) {
    ASSERT_EQ(e->clips.size(), 2u);
    EXPECT_EQ(e->clips[0].end_ms, kMaxEditTimeMs);
    EXPECT_EQ(e->clips[0].speed, edit_range::kClipSpeed.max);
    EXPECT_EQ(e->clips[1].start_ms, kMaxEditTimeMs);
    EXPECT_EQ(e->clips[1].speed, kMinClipSpeed);
    ASSERT_EQ(e->markers.size(), 1u);
    EXPECT_EQ(e->markers[0].start_ms, kMaxEditTimeMs);
    EXPECT_EQ(e->trim->second, kMaxEditTimeMs);
    EXPECT_EQ(e->view.playhead_ms, kMaxEditTimeMs);
    ASSERT_EQ(e->zooms.size(), 2u);
    EXPECT_EQ(e->zooms[0].scale, kMaxZoomScale);
    EXPECT_EQ(e->zooms[1].scale, kMinZoomScale);
    ASSERT_EQ(e->transitions.size(), 1u);
    EXPECT_EQ(e->transitions[0].duration_ms, kMaxTransitionMs);
  }
}

// A number past what its member holds (1e39 for a 32-bit float) opens the
// project with it clamped, and every number a control sets is brought into
// that control's range; the keys changed are named, and the next save
// writes what is now in range.
TEST_F(ProjectTest, OpenBringsEveryNumberIntoItsRangeAndNamesTheKeys) {
  put("session.json", kManifest4);
  put("edit.json", R"({"edit_schema_version": 1,
    "clips": [{"id": 1, "start_ms": 9000, "end_ms": 2000, "volume": 1e38},
              {"id": 2, "start_ms": 9000, "end_ms": 12000}],
    "zooms": [{"id": 1, "start_ms": 0, "end_ms": 900, "feather_in_ms": 4294967295, "feather_out_ms": 0,
               "center": [1e38, -1e38], "scale": 2, "manual": true, "enabled": true}],
    "transitions": [{"boundary": 18446744073709551615}, {"boundary": 0}],
    "cursor": {"scale": 1e39},
    "audio": {"mic_volume": 1e38},
    "view": {"playhead_ms": 0, "timeline_zoom": 1e38, "event_track_hidden": false, "event_filter": "all",
             "qorm_enabled": true, "loop_enabled": false, "playback_rate": 1e38}})");
  auto p = Project::open(bundle_);
  ASSERT_TRUE(p) << p.error();
  const EditDecision& e = p->edit;
  ASSERT_EQ(e.clips.size(), 2u);
  EXPECT_EQ(e.clips[0].start_ms, 2000u);
  EXPECT_EQ(e.clips[0].end_ms, 9000u);
  EXPECT_EQ(e.clips[0].volume, 1.0f);
  ASSERT_EQ(e.zooms.size(), 1u);
  EXPECT_EQ(e.zooms[0].feather_in_ms, kMaxTransitionMs);
  EXPECT_EQ(e.zooms[0].center, (std::array<double, 2>{1.0, 0.0}));
  ASSERT_EQ(e.transitions.size(), 1u) << "the one at no boundary goes";
  EXPECT_EQ(e.transitions[0].boundary, 0u);
  EXPECT_EQ(e.cursor.scale, 4.0f);
  EXPECT_EQ(e.audio.mic_volume, 1.0f);
  EXPECT_EQ(e.view.timeline_zoom, 1.0);
  EXPECT_EQ(e.view.playback_rate, 2.0f);
  EXPECT_EQ(p->changed_on_open,
            (std::vector<std::string>{"cursor.scale", "clips[0].start_ms", "clips[0].volume", "zooms[0].feather_in_ms",
                                      "zooms[0].center[0]", "zooms[0].center[1]", "transitions[0].boundary",
                                      "audio.mic_volume", "+2"}));
  ASSERT_TRUE(p->save_edit());
  auto again = Project::open(bundle_);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->changed_on_open.empty());
  EXPECT_EQ(again->edit, p->edit);
}

// Every number a style record holds is held to the range its control
// allows, from the same table, and named: at 1e38 (or below the range) each
// takes the end of its range. A zoom whose start lies after its end is
// turned round, as a clip is.
TEST_F(ProjectTest, OpenHoldsEveryStyleNumberToItsControlsRange) {
  struct Case {
    const char* key;
    const char* json;  // the member in edit.json
    std::function<double(const EditDecision&)> value;
    double want;
  };
  const Case cases[] = {
      {"bg.padding", R"("bg": {"padding": 1e38})", [](const EditDecision& e) { return e.bg.padding; }, 0.4},
      {"bg.blur", R"("bg": {"blur": 1e38})", [](const EditDecision& e) { return e.bg.blur; }, 1},
      {"bg.radius", R"("bg": {"radius": -1e38})", [](const EditDecision& e) { return e.bg.radius; }, 0},
      {"bg.inset", R"("bg": {"inset": 1e38})", [](const EditDecision& e) { return e.bg.inset; }, 0.5},
      {"bg.canvas_radius", R"("bg": {"canvas_radius": 1e38})", [](const EditDecision& e) { return e.bg.canvas_radius; }, 48},
      {"camera_pip.size", R"("camera_pip": {"size": 1e38})", [](const EditDecision& e) { return e.camera_pip.size; },
       edit_range::kCameraSize.max},
      {"camera_pip.border_width", R"("camera_pip": {"border_width": 1e38})",
       [](const EditDecision& e) { return e.camera_pip.border_width; }, 16},
      {"camera_pip.corner_radius", R"("camera_pip": {"corner_radius": 1e38})",
       [](const EditDecision& e) { return e.camera_pip.corner_radius; }, 48},
      {"camera_pip.shadow", R"("camera_pip": {"shadow": 1e38})", [](const EditDecision& e) { return e.camera_pip.shadow; }, 1},
      {"captions.size", R"("captions": {"size": 1e38})", [](const EditDecision& e) { return e.captions.size; }, 24},
      {"captions.bg_opacity", R"("captions": {"bg_opacity": 1e38})",
       [](const EditDecision& e) { return e.captions.bg_opacity; }, 1},
      {"keystroke.size", R"("keystroke": {"size": 1e38})", [](const EditDecision& e) { return e.keystroke.size; }, 1.75},
      {"keystroke.hold_ms", R"("keystroke": {"hold_ms": 4000000000})",
       [](const EditDecision& e) { return double(e.keystroke.hold_ms); }, 2000},
      {"auto_zoom_style.zoom", R"("auto_zoom_style": {"zoom": 1e38})",
       [](const EditDecision& e) { return e.auto_zoom_style.zoom; }, 2},
      {"auto_zoom_style.move_threshold", R"("auto_zoom_style": {"move_threshold": 1e38})",
       [](const EditDecision& e) { return e.auto_zoom_style.move_threshold; }, 0.4},
      {"view.timeline_well_h", R"("view": {"playhead_ms": 0, "timeline_zoom": 0.05, "event_track_hidden": false, "event_filter": "all",
                   "qorm_enabled": true, "loop_enabled": false, "timeline_well_h": 1e38})",
       [](const EditDecision& e) { return e.view.timeline_well_h; }, edit_range::kTimelineWellHeight.max},
  };
  put("session.json", kManifest4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    put("edit.json", fmt::format(R"({{"edit_schema_version": 1, {}}})", c.json));
    auto p = Project::open(bundle_);
    ASSERT_TRUE(p) << p.error();
    EXPECT_FLOAT_EQ(float(c.value(p->edit)), float(c.want));
    EXPECT_EQ(p->changed_on_open, std::vector<std::string>{c.key});
  }

  put("edit.json", R"({"edit_schema_version": 1,
    "zooms": [{"id": 1, "start_ms": 5000, "end_ms": 1000, "feather_in_ms": 0, "feather_out_ms": 0,
               "center": [0.5, 0.5], "scale": 1.5, "manual": true, "enabled": true}]})");
  auto p = Project::open(bundle_);
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->edit.zooms.size(), 1u);
  EXPECT_EQ(p->edit.zooms[0].start_ms, 1000u);
  EXPECT_EQ(p->edit.zooms[0].end_ms, 5000u);
  EXPECT_EQ(p->changed_on_open, std::vector<std::string>{"zooms[0].start_ms"});
}

// A member that does not read (a string for a number, 1000.5 for a count)
// takes its default and every other member keeps what it holds; the key is
// named, and edit.json as it was is kept beside the bundle's edit. An item
// that then misses a member it needs goes from its list, named by the member.
TEST_F(ProjectTest, OpenReadsTheEditMemberByMemberAndNamesWhatDidNotRead) {
  put("session.json", kManifest4);
  const std::string edit = R"({"edit_schema_version": 1,
    "clips": [{"id": 1, "start_ms": 0, "end_ms": 4000}, {"id": 2, "start_ms": 4000, "end_ms": 9000}],
    "zooms": [{"id": 1, "start_ms": 0, "end_ms": 900, "feather_in_ms": 1000.5, "feather_out_ms": 0,
               "center": [0.5, 0.5], "scale": 1.5, "manual": true, "enabled": true},
              {"id": 2, "start_ms": 1000, "end_ms": 1900, "feather_in_ms": 0, "feather_out_ms": 0,
               "center": [0.5, 0.5], "scale": 1.5, "manual": true, "enabled": true}],
    "cursor": {"scale": "big"},
    "camera_pip": {"shadow": 0.2},
    "audio": {"fade_in_ms": 1000.5, "mic_volume": 0.5}})";
  put("edit.json", edit);
  auto p = Project::open(bundle_);
  ASSERT_TRUE(p) << p.error();
  const EditDecision& e = p->edit;
  EXPECT_EQ(e.clips.size(), 2u);
  ASSERT_EQ(e.zooms.size(), 1u) << "the zoom missing its ramp goes, the other stays";
  EXPECT_EQ(e.zooms[0].id, 2u);
  EXPECT_EQ(e.cursor.scale, CursorStyle{}.scale);
  EXPECT_FLOAT_EQ(e.camera_pip.shadow, 0.2f);
  EXPECT_EQ(e.audio.fade_in_ms, 0u);
  EXPECT_FLOAT_EQ(e.audio.mic_volume, 0.5f);
  EXPECT_EQ(p->changed_on_open,
            (std::vector<std::string>{"zooms[0].feather_in_ms", "cursor.scale", "audio.fade_in_ms"}));
  EXPECT_EQ(get(std::string(kUnreadableEditCopy)), edit) << "the file as it was is kept";
  EXPECT_EQ(get("edit.json"), edit) << "opening writes nothing over it";
}

TEST_F(ProjectTest, CreateBlank) {
  fs::path nested = root_ / "a" / "b" / "New.cobrune";
  auto p = Project::create_blank(nested);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(fs::status(nested).permissions(), fs::perms::owner_all);  // created for this user alone
  EXPECT_EQ(base::read_file(nested / "session.json").value(),
            "{\n  \"format_version\": 4,\n  \"canvas\": {\n    \"width\": 1920,\n    \"height\": 1080\n  },\n"
            "  \"capture_rect\": {\n    \"x\": 0.0,\n    \"y\": 0.0,\n    \"width\": 1920.0,\n"
            "    \"height\": 1080.0\n  },\n  \"tracks\": [],\n  \"pauses\": []\n}");
  EXPECT_EQ(base::read_file(nested / "edit.json").value(), write_edit_decision(EditDecision{}, json::Layout::pretty).value());
  auto again = Project::create_blank(nested);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "project already exists");
  auto reopened = Project::open(nested);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->edit, EditDecision{});
}

ssize_t failing_write(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(ProjectTest, FailedSaveKeepsTheOldEdit) {
  put("session.json", kManifest4);
  auto p = Project::open(bundle_);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->save_edit());
  std::string before = get("edit.json");
  p->edit.ripple = false;
  base::testing::set_write_function(failing_write);
  auto saved = p->save_edit();
  base::testing::set_write_function(nullptr);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), std::make_error_code(std::errc::no_space_on_device).message());
  EXPECT_EQ(get("edit.json"), before);
  EXPECT_EQ(get("edit.json.good"), before) << "the last good edit is the one saved before";
  EXPECT_EQ(files(), (std::vector<std::string>{"edit.json", "edit.json.good", "session.json"}));
  Project in_memory;
  EXPECT_TRUE(in_memory.save_edit());
  EXPECT_TRUE(in_memory.save_history({}, {}));
  EXPECT_EQ(in_memory.name(), "Untitled");
}

// Two sides open one bundle (two windows, two copies of the app). A save
// never writes over an edit.json that changed since its side read it: a side
// whose edit is the same as it read it (its view record aside) leaves the
// newer file as it is; a side that changed the edit too keeps it beside, in
// a file of its own that its later saves go to.
TEST_F(ProjectTest, ASaveNeverWritesOverAnEditThatChangedSinceItsSideReadIt) {
  put("session.json", kManifest4);
  put("edit.json", R"({"edit_schema_version": 1, "clips": [{"id": 1, "start_ms": 0, "end_ms": 4000}]})");
  const auto markers = [](const EditDecision& e) { return e.markers.size(); };
  struct Case {
    const char* name;
    std::function<void(EditDecision&)> other;  // what the other side saved first (none: nothing)
    std::function<void(EditDecision&)> mine;
    EditFile::Outcome outcome;
    std::size_t markers_on_disk;
  };
  const auto add_two_markers = [](EditDecision& e) { e.markers = {marker::Marker{}, marker::Marker{}}; };
  const auto move_playhead = [](EditDecision& e) { e.view.playhead_ms = 1234; };
  const auto cut_ripple = [](EditDecision& e) { e.ripple = false; };
  const Case cases[] = {
      {"nothing else wrote: mine goes in", nullptr, cut_ripple, EditFile::Outcome::written, 0},
      {"the other added markers, mine moved the playhead: theirs stays", add_two_markers, move_playhead,
       EditFile::Outcome::left_newer, 2},
      {"the other added markers, mine changed the edit too: mine goes beside", add_two_markers, cut_ripple,
       EditFile::Outcome::kept_beside, 2},
      {"the other moved its playhead only, mine changed the edit: mine goes in", move_playhead, cut_ripple,
       EditFile::Outcome::written, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(bundle_))
      if (e.path().filename().string().starts_with("edit ")) fs::remove(e.path());
    put("edit.json", R"({"edit_schema_version": 1, "clips": [{"id": 1, "start_ms": 0, "end_ms": 4000}]})");
    auto a = Project::open(bundle_), b = Project::open(bundle_);
    ASSERT_TRUE(a && b);
    if (c.other) {
      c.other(a->edit);
      auto other = a->save_edit();
      ASSERT_TRUE(other) << other.error();
    }
    c.mine(b->edit);
    auto saved = save_edit_to(bundle_, b->edit, {}, b->edit_file.get());
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->outcome, c.outcome);
    auto on_disk = Project::open(bundle_);
    ASSERT_TRUE(on_disk);
    EXPECT_EQ(markers(on_disk->edit), c.markers_on_disk);
    EXPECT_EQ(on_disk->edit.ripple, c.outcome != EditFile::Outcome::written);
    if (c.outcome != EditFile::Outcome::kept_beside) {
      EXPECT_FALSE(b->edit_file->kept_beside());
      continue;
    }
    // Beside: the whole edit of that side, and where its next save goes.
    ASSERT_TRUE(saved->beside.parent_path() == bundle_ && fs::exists(saved->beside)) << saved->beside;
    EXPECT_TRUE(read_edit_decision(get(saved->beside.filename().string()))->content_eq(b->edit));
    EXPECT_EQ(b->edit_file->kept_beside(), saved->beside);
    b->edit.camera_enabled = false;
    ASSERT_TRUE(b->save_edit());
    EXPECT_FALSE(read_edit_decision(get(saved->beside.filename().string()))->camera_enabled);
    EXPECT_EQ(markers(*read_edit_decision(get("edit.json"))), 2u) << "edit.json still the other's";
    EXPECT_TRUE(read_edit_decision(get("edit.json"))->camera_enabled);
  }
  // A side that wrote last writes again over its own file (no one else's).
  auto a = Project::open(bundle_);
  ASSERT_TRUE(a);
  for (int i = 0; i < 3; ++i) {
    a->edit.markers.push_back({});
    auto saved = save_edit_to(bundle_, a->edit, {}, a->edit_file.get());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->outcome, EditFile::Outcome::written);
  }
  EXPECT_EQ(Project::open(bundle_)->edit.markers.size(), 3u);
}

// A save that waited out another's hold of the folder's save lock says so,
// and keeps the old file.
TEST_F(ProjectTest, ASaveThatFindsTheLockHeldSaysWhy) {
  put("session.json", kManifest4);
  auto p = Project::open(bundle_);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->save_edit());
  const std::string before = get("edit.json");
  const int lock = ::open((bundle_ / base::kSaveLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  p->edit.ripple = false;
  auto saved = p->save_edit();
  ::close(lock);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("another save has held it for more than 5000 ms"), std::string::npos) << saved.error();
  EXPECT_EQ(get("edit.json"), before);
}

TEST_F(ProjectTest, History) {
  EXPECT_EQ(Project::load_history(bundle_), History{});
  Project p{EditDecision{}, {}, bundle_};
  ASSERT_TRUE(p.save_history({}, {}));
  EXPECT_EQ(get("history.json"), R"({"undo":[],"redo":[]})");
  EXPECT_EQ(files(), (std::vector<std::string>{"history.json"}));

  EditDecision e;
  e.ripple = false;
  ASSERT_TRUE(p.save_history({EditDecision{}, e}, {e}));
  History h = Project::load_history(bundle_);
  EXPECT_EQ(h.undo, (std::vector<EditDecision>{EditDecision{}, e}));
  EXPECT_EQ(h.redo, std::vector<EditDecision>{e});

  struct Case {
    const char* text;
    std::size_t undo;
  };
  for (auto c : {Case{R"({"undo":[{}]})", 1}, Case{R"({"undo": [{"edit_schema_version": 0}]})", 1},
                 Case{"[]", 0}, Case{R"({"undo": 5})", 0}, Case{R"({"undo":[{},{"clips":)", 0},
                 Case{R"({"undo":[{"zooms": [{"id": 1}]}]})", 0}}) {
    put("history.json", c.text);
    History loaded = Project::load_history(bundle_);
    EXPECT_EQ(loaded.undo.size(), c.undo) << c.text;
    EXPECT_TRUE(loaded.redo.empty());
    for (const auto& s : loaded.undo) EXPECT_EQ(s.edit_schema_version, 1u) << c.text;
  }
}

TEST_F(ProjectTest, AnEditOfANewerVersionOpensReadOnlyAndKeepsWhatItHolds) {
  put("session.json", kManifest4);
  const char* newer = R"({"edit_schema_version": 2, "ripple": false, "lighting": {"key": 0.5}})";
  put("edit.json", newer);
  auto p = Project::open(bundle_);
  ASSERT_TRUE(p) << p.error();
  ASSERT_TRUE(p->read_only);
  EXPECT_NE(p->read_only->find("newer"), std::string::npos);
  p->edit.ripple = true;
  auto saved = p->save_edit();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), *p->read_only);
  EXPECT_FALSE(p->save_history({p->edit}, {}));
  EXPECT_EQ(get("edit.json"), newer);
  EXPECT_EQ(files(), (std::vector<std::string>{"edit.json", "session.json"}));

  put("edit.json", R"({"edit_schema_version": 1})");
  EXPECT_FALSE(Project::open(bundle_)->read_only);
}

ssize_t failing_device(int, void*, size_t) {
  errno = EIO;
  return -1;
}

TEST_F(ProjectTest, AHistoryThatDoesNotReadIsKeptAsideAndOneThatCannotBeReadIsKept) {
  Project p{EditDecision{}, {}, bundle_};
  const char* bad = R"({"undo":[{},{"clips":)";
  put("history.json", bad);
  EXPECT_EQ(Project::load_history(bundle_), History{});
  EXPECT_EQ(get("history.json.bak"), bad);
  ASSERT_TRUE(p.save_history({}, {}));
  EXPECT_EQ(get("history.json.bak"), bad);

  // A file that exists but does not read: undo starts empty, and the save
  // that follows leaves the file as it was.
  ASSERT_TRUE(p.save_history({EditDecision{}}, {}));
  const std::string before = get("history.json");
  base::testing::set_read_function(&failing_device);
  EXPECT_EQ(Project::load_history(bundle_), History{});
  auto saved = p.save_history({}, {});
  base::testing::set_read_function(nullptr);
  ASSERT_FALSE(saved);
  EXPECT_EQ(get("history.json"), before);
  EXPECT_EQ(files(), (std::vector<std::string>{"history.json", "history.json.bak"}));
}

TEST_F(ProjectTest, BundleFilesThatAreNotPlainFilesAreRefused) {
  put("session.json", kManifest4);
  fs::create_symlink("/dev/zero", bundle_ / "name.json");
  EXPECT_EQ(project_title(bundle_), "2026-12-18 10.00.00");
  fs::create_symlink("/dev/zero", bundle_ / "edit.json");
  auto p = Project::open(bundle_);
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().find("symbolic link"), std::string::npos) << p.error();
  fs::remove(bundle_ / "edit.json");
  ASSERT_EQ(::mkfifo((bundle_ / "edit.json").c_str(), 0600), 0);
  EXPECT_FALSE(Project::open(bundle_));  // and does not wait for a writer
}

TEST_F(ProjectTest, TrackFilesNeedMoreThanAHeader) {
  put("session.json", kManifest4);
  auto p = Project::open(bundle_).value();
  FakeStore store;
  EXPECT_FALSE(p.has_track_file(TrackKind::screen, store));
  put("screen.mov", std::string(64, 'x'));
  EXPECT_FALSE(p.has_track_file(TrackKind::screen, store));
  put("screen.mov", std::string(65, 'x'));
  EXPECT_TRUE(p.has_track_file(TrackKind::screen, store));
  EXPECT_FALSE(p.has_track_file(TrackKind::camera, store));
}

TEST_F(ProjectTest, DurationPeek) {
  FakeStore store;
  EXPECT_FALSE(peek_event_duration_ms(bundle_, store));
  store.samples_ms = 4000;
  EXPECT_EQ(peek_event_duration_ms(bundle_, store), 4000u);
  store.events_ms = 5000;
  EXPECT_EQ(peek_event_duration_ms(bundle_, store), 5000u);
  store.events_ms.reset();
  store.samples_ms.reset();
  // The last complete line counts; a line cut off mid-record is skipped.
  put("events.jsonl", "{\"type\": \"move\", \"t_ms\": 10}\r\n{\"type\": \"move\", \"t_ms\": 7200}\r\n  \n{\"type\": \"cli");
  EXPECT_EQ(peek_event_duration_ms(bundle_, store), 7200u);
  std::string big(20000, ' ');
  big += "\n{\"type\": \"key\", \"t_ms\": 99}\n\xff\xfe\n";
  put("events.jsonl", big);
  EXPECT_EQ(peek_event_duration_ms(bundle_, store), 99u);
}

TEST(ProjectTitle, Sanitize) {
  struct Case {
    std::string in;
    std::string out;
  };
  std::string seventy(70, 'a');
  std::string emoji;
  for (int i = 0; i < 70; ++i) emoji += "\U0001F600";
  const Case cases[] = {
      {"  Demo\tTake 1  ", "DemoTake 1"},
      {seventy, seventy.substr(0, 64)},
      {"\u3000Caf\u00E9\u0085", "Caf\u00E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_project_title(c.in).value(), c.out) << c.in;
  EXPECT_EQ(sanitize_project_title(emoji).value(), emoji.substr(0, 64 * 4));
  auto empty = sanitize_project_title(" \n \n ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "name cannot be empty");
  EXPECT_EQ(empty.error().kind, TitleError::Kind::invalid_input);
}

TEST(ProjectTitle, BundleNames) {
  struct Case {
    const char* name;
    bool bundle;
    const char* stem;
  };
  const Case cases[] = {
      {"Launch.COBRUNE", true, "Launch"}, {"a.b.cobrune", true, "a.b"}, {".cobrune", true, ""},
      {"cobrune", false, "cobrune"},      {"clip.mov", false, "clip.mov"}, {"x.cobrunes", false, "x.cobrunes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_project_bundle_name(c.name), c.bundle) << c.name;
    EXPECT_EQ(project_display_stem(c.name), c.stem) << c.name;
  }
  EXPECT_EQ(with_project_extension("/x/Demo"), fs::path("/x/Demo.cobrune"));
  EXPECT_EQ(with_project_extension("/x/Demo.CoBrUnE"), fs::path("/x/Demo.CoBrUnE"));
  EXPECT_EQ(with_project_extension("/x/take.mov"), fs::path("/x/take.cobrune"));
  EXPECT_EQ(with_project_extension("/x/.hidden"), fs::path("/x/.hidden.cobrune"));
}

TEST_F(ProjectTest, TitleFiles) {
  EXPECT_EQ(project_title(bundle_), "2026-12-18 10.00.00");
  ASSERT_TRUE(write_project_title(bundle_, "My \"demo\""));
  EXPECT_EQ(get("name.json"), "{\n  \"name\": \"My \\\"demo\\\"\"\n}");
  EXPECT_EQ(project_title(bundle_), "My \"demo\"");
  EXPECT_EQ((Project{EditDecision{}, {}, bundle_}).name(), "My \"demo\"");
  EXPECT_EQ(files(), (std::vector<std::string>{"name.json"}));

  put("name.json", R"({"name": "   "})");
  EXPECT_FALSE(read_project_title(bundle_));
  EXPECT_EQ(project_title(bundle_), "2026-12-18 10.00.00");
  put("name.json", R"(["Array form"])");
  EXPECT_EQ(read_project_title(bundle_), "Array form");

  fs::path movie = root_ / "take.mov";
  fs::create_directories(movie);
  auto refused = write_project_title(movie, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "can only name Cobrune projects");
  EXPECT_FALSE(fs::exists(movie / "name.json"));
  EXPECT_EQ(write_project_title(bundle_, "\t").error().message(), "name cannot be empty");
  fs::path caps = root_ / "Launch.COBRUNE";
  fs::create_directories(caps);
  EXPECT_EQ(project_title(caps), "Launch");
}

}  // namespace
}  // namespace pivra::project

namespace pivra::project {
namespace {

// The store on disk: track files by the manifest or the default names, the
// legacy event lines of the recording store's own format.
TEST(BundleRecordingStore, ReadsTheRecordingFolder) {
  fs::path dir = fs::temp_directory_path() / ("app-store-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "camera.mov") << "x";
  std::ofstream(dir / "audio_mic.wav") << "x";
  BundleRecordingStore store;
  std::vector<Track> tracks = {{TrackKind::camera, "camera.mov"}};
  EXPECT_EQ(store.resolve_track_path(dir, tracks, TrackKind::camera), dir / "camera.mov");
  EXPECT_EQ(store.resolve_track_path(dir, {}, TrackKind::mic_audio), dir / "audio_mic.wav");
  EXPECT_FALSE(store.resolve_track_path(dir, {}, TrackKind::screen));
  EXPECT_FALSE(store.max_event_t_ms(dir)) << "no events database";

  auto line = json::to_string_compact(store::CaptureEvent::cursor_move(1234, 10, 20));
  ASSERT_TRUE(line);
  EXPECT_EQ(store.event_line_t_ms(*line), 1234u);
  EXPECT_FALSE(store.event_line_t_ms("{\"type\": \"bogus\"}"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pivra::project
