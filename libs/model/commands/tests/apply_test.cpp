#include <gtest/gtest.h>

#include "model/commands/apply.h"
#include "json/record.h"

namespace pivra::command {
namespace {

using project::Project;
using project::TimelineClip;

TimelineClip clip(std::uint64_t id, std::uint64_t start, std::uint64_t end) {
  TimelineClip c;
  c.id = id;
  c.start_ms = start;
  c.end_ms = end;
  return c;
}

// A recording of 10 s with no files.
class TenSeconds final : public project::RecordingStore {
 public:
  std::optional<std::filesystem::path> resolve_track_path(const std::filesystem::path&,
                                                          const std::vector<project::Track>&,
                                                          project::TrackKind) const override {
    return std::nullopt;
  }
  std::optional<std::uint64_t> peek_duration_ms(const std::filesystem::path&) const override { return 10000; }
  std::optional<std::uint64_t> max_event_t_ms(const std::filesystem::path&) const override { return std::nullopt; }
  std::optional<std::uint64_t> event_line_t_ms(std::string_view) const override { return std::nullopt; }
};

Project recording() {
  Project p;
  p.bundle_dir = "/nonexistent/take.cobrune";
  return p;
}

std::string src(std::uint64_t ms) { return R"({"ms":)" + std::to_string(ms) + R"(,"clock":"source"})"; }

Command cmd(std::string_view op, std::string_view args) {
  Command c = Command::make(op);
  c.args = *json::parse_str(args);
  return c;
}

std::expected<ApplyOutcome, HostError> run(Project& p, std::string_view op, std::string_view args,
                                           const asset::AssetLibrary* assets = nullptr) {
  static const TenSeconds store;
  return apply(p, assets, cmd(op, args), store);
}

std::string reply(const ApplyOutcome& o) { return *json::to_string_compact(o.result); }

struct Flags {
  bool changed, view;
};
constexpr Flags kChanged{true, false}, kView{false, true}, kNone{false, false};

TEST(Apply, RepliesAndFlags) {
  struct Case {
    std::string_view op;
    std::string args;
    std::string reply;
    Flags flags;
  } cases[] = {
      {"seek", R"({"at":)" + src(1500) + "}", R"({"ok":true,"playhead_ms":1500})", kView},
      {"export_start", R"({"format":"gif"})", R"({"ok":true,"op":"export_start","params":{"format":"gif"}})", kView},
      {"timeline_split", R"({"at":)" + src(4000) + "}",
       R"({"ok":true,"clips":[{"index":0,"id":1,"start_ms":0,"end_ms":4000,"speed":1.0,"volume":1.0},)"
       R"({"index":1,"id":2,"start_ms":4000,"end_ms":10000,"speed":1.0,"volume":1.0}]})",
       kChanged},
      {"timeline.split", R"({"at":)" + src(20000) + "}",
       R"({"ok":false,"clips":[{"index":0,"id":1,"start_ms":0,"end_ms":10000,"speed":1.0,"volume":1.0}]})", kNone},
      {"zoom_set", R"({"start":)" + src(4000) + R"(,"end":)" + src(5000) + "}",
       R"({"ok":true,"zooms":[{"id":1,"start_ms":4000,"end_ms":5000,"scale":1.6,"center":[0.5,0.5]}]})", kChanged},
      {"zoom_disable", R"({"id":9})", R"({"ok":false})", kNone},
      {"overlay_add", R"({"start":)" + src(0) + R"(,"end":)" + src(500) + "}", R"({"ok":true,"id":1})", kChanged},
      {"overlay_delete", R"({"id":1})", R"({"ok":false})", kNone},
      {"create_marker", R"({"start":)" + src(2000) + R"(,"end":)" + src(2000) + "}", R"({"ok":true,"id":1})",
       kChanged},
  };
  for (const auto& c : cases) {
    Project p = recording();
    auto r = run(p, c.op, c.args);
    ASSERT_TRUE(r) << c.op << ": " << r.error().message();
    EXPECT_EQ(reply(*r), c.reply) << c.op;
    EXPECT_EQ(r->changed, c.flags.changed) << c.op;
    EXPECT_EQ(r->view_changed, c.flags.view) << c.op;
  }
}

TEST(Apply, FailuresNameTheArgument) {
  struct Case {
    std::string_view op;
    std::string args;
    std::string message;
  } cases[] = {
      {"seek", R"({"at":1500})", "at: invalid type: integer `1500`, expected struct TimeMs"},
      {"seek", "{}", "missing argument: at"},
      {"timeline_split", R"({"at":{"ms":10,"clock":"edit"}})", "timeline_split expects source clock"},
      {"zoom_set", R"({"start":)" + src(1) + R"(,"end":{"ms":2,"clock":"edit"}})", "zoom_set.end expects source clock"},
      {"timeline_trim", R"({"start":)" + src(5) + R"(,"end":)" + src(5) + "}", "end must be greater than start"},
      {"timeline_trim", R"({"start":)" + src(5) + R"(,"end":)" + src(9) + R"(,"clip_index":5})",
       "clip_index 5 does not exist"},
      {"zoom_reset", "{}", "unknown command: zoom_reset"},
      {"zoom_set", R"({"start":)" + src(1) + R"(,"end":)" + src(2) + R"(,"id":7})", "zoom id 7 does not exist"},
      {"background_set", R"({"fill":"Solid"})", "unknown background fill: Solid"},
      {"device_frame_set", "{}", "device_frame_set requires frame"},
      {"device_frame_set", R"({"frame":"toaster"})", "unknown device frame: toaster"},
      {"camera_pip_set", R"({"anchor":"middle"})", "unknown pip anchor: middle"},
      {"cursor_set", R"({"visible":false,"kind":"blob"})", "unknown cursor kind: blob"},
      {"broll_add", R"({"asset_id":1})", "broll_add requires an asset library"},
      {"broll_move", R"({"id":3})", "broll id 3 does not exist"},
      {"overlay_delete", R"({"id":1.5})", "missing or invalid argument: id"},
      {"background_set", R"({"radius":1e39})", "radius must be a finite number"},
      // Colours as the assistant's tool calls must give them.
      {"background_set", R"({"color":")" + std::string(100000, 'f') + R"("})", "color must be a colour such as #RRGGBB"},
      {"background_set", R"({"color2":77})", "color2 must be a colour such as #RRGGBB"},
      {"cursor_set", R"({"color":"red"})", "color must be a colour such as #RRGGBB"},
      {"create_marker", R"({"start":)" + src(1) + R"(,"end":)" + src(2) + R"(,"label":")" + std::string(1001, 'x') + R"("})",
       "label is too long (at most 1000 characters)"},
      // Times, indices and levels as the editor's own controls hold them:
      // inside the 10-s recording, ranges not empty, no index below 0.
      {"timeline_trim", R"({"start":)" + src(5000) + R"(,"end":)" + src(30000) + R"(,"clip_index":0})",
       "end 30000 ms lies past the end of the recording (10000 ms)"},
      {"timeline_trim", R"({"start":)" + src(100) + R"(,"end":)" + src(900) + R"(,"clip_index":-1})",
       "missing or invalid argument: clip_index"},
      {"seek", R"({"at":)" + src(10001) + "}", "at 10001 ms lies past the end of the recording (10000 ms)"},
      {"zoom_set", R"({"start":)" + src(6000) + R"(,"end":)" + src(19000) + "}",
       "end 19000 ms lies past the end of the recording (10000 ms)"},
      {"zoom_set", R"({"start":)" + src(5000) + R"(,"end":)" + src(4000) + "}", "end must be greater than start"},
      {"zoom_set", R"({"start":)" + src(1) + R"(,"end":)" + src(2) + R"(,"scale":-2})", "scale must be from 1 to 4"},
      {"zoom_set", R"({"start":)" + src(1) + R"(,"end":)" + src(2) + R"(,"scale":0})", "scale must be from 1 to 4"},
      {"zoom_set", R"({"start":)" + src(1) + R"(,"end":)" + src(2) + R"(,"scale":9})", "scale must be from 1 to 4"},
      {"zoom_set", R"({"start":)" + src(1) + R"(,"end":)" + src(2) + R"(,"scale":"2"})", "scale must be a number"},
      {"zoom_set", R"({"start":)" + src(1) + R"(,"end":)" + src(2) + R"(,"id":-1})", "missing or invalid argument: id"},
      {"overlay_add", R"({"start":)" + src(500) + R"(,"end":)" + src(500) + "}", "end must be greater than start"},
      {"overlay_add", R"({"start":)" + src(0) + R"(,"end":)" + src(999999999) + "}",
       "end 999999999 ms lies past the end of the recording (10000 ms)"},
      {"overlay_delete", R"({"id":-1})", "missing or invalid argument: id"},
      {"create_marker", R"({"start":)" + src(2000) + R"(,"end":)" + src(1000) + "}", "end must not come before start"},
  };
  for (const auto& c : cases) {
    Project p = recording();
    auto r = run(p, c.op, c.args);
    ASSERT_FALSE(r) << c.op << " " << c.args;
    EXPECT_EQ(r.error().message(), "invalid argument: " + c.message);
  }
}

TEST(Apply, FailedCommandLeavesTheEditUnchanged) {
  Project p = recording();
  Project before = p;
  // visible is read and set before the bad kind fails.
  ASSERT_FALSE(run(p, "cursor_set", R"({"visible":false,"kind":"blob"})"));
  EXPECT_EQ(p.edit, before.edit);
  ASSERT_FALSE(run(p, "broll_move", R"({"id":1})"));
  EXPECT_EQ(p.edit, before.edit);
}

TEST(Apply, SplitMovesLaterTransitions) {
  Project p = recording();
  p.edit.clips = {clip(1, 0, 3000), clip(2, 3000, 6000), clip(3, 6000, 10000)};
  p.edit.transitions = {{0}, {2}};
  ASSERT_TRUE(run(p, "timeline_split", R"({"at":)" + src(4000) + "}"));
  ASSERT_EQ(p.edit.transitions.size(), 2u);
  EXPECT_EQ(p.edit.transitions[0].boundary, 0u);
  EXPECT_EQ(p.edit.transitions[1].boundary, 3u);
}

TEST(Apply, TrimClipByIndex) {
  Project p = recording();
  p.edit.clips = {clip(1, 0, 3000), clip(2, 3000, 6000)};
  auto r = run(p, "timeline_trim", R"({"start":)" + src(3100) + R"(,"end":)" + src(10000) + R"(,"clip_index":1})");
  ASSERT_TRUE(r);
  EXPECT_EQ(reply(*r), R"({"ok":true,"clip":{"id":2,"start_ms":3100,"end_ms":10000,"speed":1.0,"volume":1.0}})");
  // Clips the editor fitted to movies longer than the events hold that far.
  p.edit.clips = {clip(1, 0, 12000)};
  EXPECT_TRUE(run(p, "timeline_trim", R"({"start":)" + src(0) + R"(,"end":)" + src(11000) + R"(,"clip_index":0})"));
}

TEST(Apply, ZoomsKeepIds) {
  Project p = recording();
  p.edit.zooms.resize(2);
  p.edit.zooms.edit(0).id = 3;
  p.edit.zooms.edit(1).id = 7;
  p.edit.zooms.edit(1).scale = 2.5;
  std::string range = R"("start":)" + src(0) + R"(,"end":)" + src(100);
  ASSERT_TRUE(run(p, "zoom_set", "{" + range + R"(,"scale":4})"));
  EXPECT_EQ(p.edit.zooms.back().id, 8u);
  EXPECT_EQ(p.edit.zooms.back().scale, 4.0);
  EXPECT_EQ(p.edit.zooms.back().feather_in_ms, 280u);
  EXPECT_TRUE(p.edit.zooms.back().manual);
  ASSERT_TRUE(run(p, "zoom_set", "{" + range + R"(,"scale":1})"));
  EXPECT_EQ(p.edit.zooms.back().scale, 1.0);
  ASSERT_TRUE(run(p, "zoom_set", "{" + range + R"(,"id":7})"));
  EXPECT_EQ(p.edit.zooms[1].scale, 1.6);
}

TEST(Apply, ZoomStyleReadsLenientlyAndClamps) {
  struct Case {
    std::string args;
    std::uint64_t stored_min_interval, min_interval, idle;
  } cases[] = {
      {"{}", 20000, 15000, 1000},
      {"{}", 50000, 60000, 1000},
      {R"({"idle_ms":"250"})", 30000, 30000, 250},
      {R"({"idle_ms":1250.5})", 30000, 30000, 1251},
      {R"({"idle_ms":-4})", 30000, 30000, 100},
      {R"({"idle_ms":"-4"})", 30000, 30000, 1000},
  };
  for (const auto& c : cases) {
    Project p = recording();
    p.edit.auto_zoom_style.min_interval_ms = c.stored_min_interval;
    ASSERT_TRUE(run(p, "zoom_style_set", c.args)) << c.args;
    EXPECT_EQ(p.edit.auto_zoom_style.min_interval_ms, c.min_interval) << c.args;
    EXPECT_EQ(p.edit.auto_zoom_style.idle_ms, c.idle) << c.args;
  }
}

TEST(Apply, CursorBackgroundCaptions) {
  Project p = recording();
  ASSERT_TRUE(run(p, "cursor_set", R"({"click_zoom":0.004,"visible":"true"})"));
  EXPECT_FLOAT_EQ(p.edit.cursor.click_zoom, 0.004f);
  EXPECT_FALSE(p.edit.cursor.click_ripple);
  EXPECT_TRUE(p.edit.cursor.visible);
  ASSERT_TRUE(run(p, "cursor_set", R"({"click_zoom":0.5})"));
  EXPECT_TRUE(p.edit.cursor.click_ripple);
  ASSERT_TRUE(run(p, "captions_set", R"({"size":100,"position":"top"})"));
  EXPECT_EQ(p.edit.captions.size, 48.0f);
  EXPECT_EQ(p.edit.captions.position, project::CaptionPosition::top);
  p.edit.bg.aspect_label_key = "x";
  ASSERT_TRUE(run(p, "background_set", R"({"aspect":"square","shadow":3,"padding":120,"color":"#11223344"})"));
  EXPECT_EQ(p.edit.bg.aspect, project::CanvasAspect::square);
  EXPECT_FALSE(p.edit.bg.aspect_label_key);
  EXPECT_EQ(p.edit.bg.shadow, 1.0f);
  EXPECT_EQ(p.edit.bg.padding, 120.0f);
  EXPECT_EQ(p.edit.bg.color, "#11223344");
  ASSERT_TRUE(run(p, "camera_pip_set", R"({"anchor":"top_left"})"));
  EXPECT_EQ(p.edit.camera_pip.placement, (project::PipPlacement{project::PipAnchor::top_left, std::nullopt}));
}

TEST(Apply, Broll) {
  asset::AssetLibrary lib;
  lib.assets.resize(1);
  lib.assets[0].id = 5;
  Project p = recording();
  // Refused: a range backwards, past the recording, an in-point that is no whole number.
  const struct {
    std::string args, message;
  } refused[] = {
      {R"({"asset_id":5,"start":)" + src(3000) + R"(,"end":)" + src(1000) + "}", "end must be greater than start"},
      {R"({"asset_id":5,"start":)" + src(3000) + R"(,"end":)" + src(99999999) + "}",
       "end 99999999 ms lies past the end of the recording (10000 ms)"},
      {R"({"asset_id":5,"start":)" + src(1000) + R"(,"end":)" + src(3000) + R"(,"asset_in_ms":2.5})",
       "missing or invalid argument: asset_in_ms"},
  };
  for (const auto& c : refused) {
    auto r = run(p, "broll_add", c.args, &lib);
    ASSERT_FALSE(r) << c.args;
    EXPECT_EQ(r.error().text, c.message);
  }
  EXPECT_TRUE(p.edit.brolls.empty());
  auto r = run(p, "broll_add", R"({"asset_id":5,"start":)" + src(1000) + R"(,"end":)" + src(3000) + "}", &lib);
  ASSERT_TRUE(r);
  EXPECT_EQ(reply(*r), R"({"ok":true,"id":1})");
  ASSERT_EQ(p.edit.brolls.size(), 1u);
  EXPECT_EQ(p.edit.brolls[0].end_ms, 3000u);
  EXPECT_EQ(p.edit.brolls[0].asset_in_ms, 0u);
  auto past = run(p, "broll_move", R"({"id":1,"end":)" + src(20000) + "}", &lib);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().text, "end 20000 ms lies past the end of the recording (10000 ms)");
  auto missing = run(p, "broll_add", R"({"asset_id":6,"start":)" + src(0) + R"(,"end":)" + src(1) + "}", &lib);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "asset_id 6 does not exist");

  p.edit.brolls.edit(0).fit = broll::BrollFit::cover;
  ASSERT_TRUE(run(p, "broll_move", R"({"id":1,"center_x":0.1,"fit":"COVER"})"));
  EXPECT_EQ(p.edit.brolls[0].center, (std::array<float, 2>{0.5f, 0.5f}));
  EXPECT_EQ(p.edit.brolls[0].fit, broll::BrollFit::contain);

  p.edit.brolls.push_back(p.edit.brolls[0]);
  auto del = run(p, "broll_delete", R"({"id":1})");
  ASSERT_TRUE(del && del->changed);
  EXPECT_TRUE(p.edit.brolls.empty());
}

TEST(Apply, OverlayAndMarkerFallBackToDefaults) {
  Project p = recording();
  ASSERT_TRUE(run(p, "overlay_add", R"({"start":)" + src(0) + R"(,"end":)" + src(9) + R"(,"mode":"laser"})"));
  EXPECT_EQ(p.edit.overlays[0].mode, overlay::OverlayMode::arrow);
  ASSERT_TRUE(run(p, "create_marker", R"({"start":)" + src(2000) + R"(,"end":)" + src(2000) + R"(,"kind":"Cut"})"));
  EXPECT_EQ(p.edit.markers[0].kind, marker::MarkerKind::note);
  EXPECT_EQ(p.edit.markers[0].label, "");
}

}  // namespace
}  // namespace pivra::command
