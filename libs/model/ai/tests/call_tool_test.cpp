#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "base/testing/temp_dir.h"
#include "json/record.h"
#include "model/ai/ai_tools.h"

namespace pivra::ai_tools {
namespace {

namespace fs = std::filesystem;
using project::Project;

// A recording whose event store reports a fixed length.
class FixedLength final : public project::RecordingStore {
 public:
  explicit FixedLength(std::optional<std::uint64_t> ms) : ms_(ms) {}
  std::optional<fs::path> resolve_track_path(const fs::path&, const std::vector<project::Track>&,
                                             project::TrackKind) const override {
    return std::nullopt;
  }
  std::optional<std::uint64_t> peek_duration_ms(const fs::path&) const override { return ms_; }
  std::optional<std::uint64_t> max_event_t_ms(const fs::path&) const override { return std::nullopt; }
  std::optional<std::uint64_t> event_line_t_ms(std::string_view) const override { return std::nullopt; }

 private:
  std::optional<std::uint64_t> ms_;
};

project::TimelineClip clip(std::uint64_t id, std::uint64_t start, std::uint64_t end) {
  project::TimelineClip c;
  c.id = id;
  c.start_ms = start;
  c.end_ms = end;
  return c;
}

std::string compact(const json::Value& v) { return *json::to_string_compact(v); }
json::Value args(std::string_view text) { return *json::parse_str(text); }

// An unsaved project with one of everything, the odd values included.
Project unsaved() {
  Project p;
  p.edit.clips = {clip(1, 0, 4000), clip(2, 9000, 5000)};  // the second adds 0
  project::ZoomSegment z;
  z.id = 3, z.start_ms = 100, z.end_ms = 900, z.scale = std::numeric_limits<double>::infinity();
  p.edit.zooms = {z};
  p.edit.overlays = {overlay::OverlaySegment::new_with_mode(5, 10, 20, overlay::OverlayMode::highlighter)};
  broll::BrollSegment b;
  b.id = 6, b.asset_id = 1, b.start_ms = 0, b.end_ms = 400, b.size = std::nanf("");
  b.fit = broll::BrollFit::cover;
  p.edit.brolls = {b};
  p.edit.view.playhead_ms = 250;
  return p;
}

asset::AssetLibrary one_asset() {
  asset::AssetLibrary lib;
  lib.assets.push_back({1, asset::AssetKind::image, "a.png", "Logo", std::nullopt, {}, 0});
  return lib;
}

TEST(CallTool, ReadingToolsDescribeTheProject) {
  Project p = unsaved();
  auto lib = one_asset();
  const FixedLength store(std::nullopt);
  struct Case {
    std::string_view tool, args, answer;
  } cases[] = {
      {"project_get", R"({"verbose":true})",
       R"({"name":"Untitled","path":null,"duration_ms":4000,"playhead_ms":250,)"
       R"("clips":[{"index":0,"id":1,"start_ms":0,"end_ms":4000,"speed":1.0,"volume":1.0},)"
       R"({"index":1,"id":2,"start_ms":9000,"end_ms":5000,"speed":1.0,"volume":1.0}],)"
       R"("zooms":[{"id":3,"start_ms":100,"end_ms":900,"scale":null,"center":[0.5,0.5]}],)"
       R"("overlays":[{"id":5,"start_ms":10,"end_ms":20,"mode":"highlighter"}],)"
       R"("brolls":[{"id":6,"asset_id":1,"start_ms":0,"end_ms":400,"asset_in_ms":0,"center":[0.5,0.5],)"
       R"("size":null,"opacity":1.0,"fit":"cover"}],)"
       R"("assets":[{"id":1,"kind":"Image","name":"Logo","file":"a.png","duration_ms":null,"tags":[]}]})"},
      {"zoom_list", "[1, 2]", R"({"zooms":[{"id":3,"start_ms":100,"end_ms":900,"scale":null,"center":[0.5,0.5]}]})"},
      {"overlay_list", "{}", R"({"overlays":[{"id":5,"start_ms":10,"end_ms":20,"mode":"highlighter"}]})"},
      {"asset_list", "null",
       R"({"assets":[{"id":1,"kind":"Image","name":"Logo","file":"a.png","duration_ms":null,"tags":[]}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    auto answer = call_tool(p, lib, c.tool, args(c.args), store);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(compact(*answer), c.answer);
  }
}

TEST(CallTool, EditingToolsApplyTheirCommands) {
  const FixedLength store(10000);
  struct Case {
    std::string_view tool, args, answer;
  } cases[] = {
      {"seek", R"({"ms":1500})", R"({"ok":true,"playhead_ms":1500})"},
      {"timeline_trim", R"({"clip_index":0,"start_ms":100,"end_ms":900})",
       R"({"ok":true,"clip":{"id":1,"start_ms":100,"end_ms":900,"speed":1.0,"volume":1.0}})"},
      {"overlay_add", R"({"start_ms":100,"end_ms":200})", R"({"ok":true,"id":6})"},
      {"zoom_disable", R"({"id":99})", R"({"ok":false})"},
      {"broll_delete", R"({"id":6})", R"({"ok":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    Project p = unsaved();
    auto lib = one_asset();
    auto answer = call_tool(p, lib, c.tool, args(c.args), store);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(compact(*answer), c.answer);
  }
  // overlay_add without a mode makes an arrow.
  Project p = unsaved();
  auto lib = one_asset();
  ASSERT_TRUE(call_tool(p, lib, "overlay_add", args(R"({"start_ms":1,"end_ms":2,"mode":7})"), store));
  ASSERT_EQ(p.edit.overlays.size(), 2u);
  EXPECT_EQ(p.edit.overlays.front().id, 6u);  // sorted before the older one
  EXPECT_EQ(p.edit.overlays.front().mode, overlay::OverlayMode::arrow);
}

TEST(CallTool, Refusals) {
  const FixedLength store(std::nullopt);
  struct Case {
    std::string_view tool, args, error;
  } cases[] = {
      {"timeline_split", "{}", "invalid argument: missing or invalid argument: at_ms"},
      {"timeline_trim", R"({"clip_index":0,"start_ms":"1","end_ms":2})",
       "invalid argument: missing or invalid argument: start_ms"},
      {"zoom_set", R"({"start_ms":1.5,"end_ms":2})", "invalid argument: missing or invalid argument: start_ms"},
      {"delete_everything", "{}", "invalid argument: unknown tool: delete_everything"},
      // Operations of the command layer that the catalogue does not offer.
      {"export_start", R"({"format":"gif"})", "exports are started from the editor window"},
      {"transcribe_start", "{}", "invalid argument: unknown tool: transcribe_start"},
      {"cursor_set", R"({"visible":false})", "invalid argument: unknown tool: cursor_set"},
      {"create_marker", R"({"start_ms":1,"end_ms":2})", "invalid argument: unknown tool: create_marker"},
      {"Seek", R"({"ms":1})", "invalid argument: unknown tool: Seek"},
      {"timeline_trim", R"({"clip_index":7,"start_ms":1,"end_ms":2})", "invalid argument: clip_index 7 does not exist"},
      {"timeline_trim", R"({"clip_index":0,"start_ms":5,"end_ms":5})", "invalid argument: end must be greater than start"},
      // Nothing below 0 counts as 0.
      {"playhead_set", R"({"ms":-3})", "invalid argument: missing or invalid argument: ms"},
      {"timeline_trim", R"({"clip_index":-1,"start_ms":1,"end_ms":2})", "invalid argument: missing or invalid argument: clip_index"},
      {"asset_import", R"({"path":12})", "missing path"},
      {"asset_import", "{}", "missing path"},
      {"asset_import", R"({"path":"/tmp/clip.mov"})", "project is not saved; cannot import assets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    Project p = unsaved();
    auto lib = one_asset();
    auto summary = [&] { return compact(*call_tool(p, lib, "project_get", args("{}"), store)); };
    const std::string before = summary();
    auto answer = call_tool(p, lib, c.tool, args(c.args), store);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(summary(), before);
  }
}

TEST(CallTool, SavedProjectSavesEditsAndImportsAssets) {
  testing::TempDir dir;
  auto created = Project::create_blank(dir.path() / "take.cobrune");
  ASSERT_TRUE(created.has_value()) << created.error();
  Project p = std::move(*created);
  p.edit.clips = {clip(1, 0, 8000)};
  asset::AssetLibrary lib;
  const FixedLength store(12000);

  // The summary's duration takes the recording's length when it is longer.
  auto summary = call_tool(p, lib, "project_get", json::Value(json::Object{}), store);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(compact(*summary->get("duration_ms")), "12000");
  EXPECT_EQ(*summary->get("name")->as_string(), "take");
  EXPECT_EQ(*summary->get("path")->as_string(), p.bundle_dir->string());

  ASSERT_TRUE(call_tool(p, lib, "timeline_split", args(R"({"at_ms":3000})"), store).has_value());
  auto reopened = Project::open(*p.bundle_dir);
  ASSERT_TRUE(reopened.has_value());
  ASSERT_EQ(reopened->edit.clips.size(), 2u);
  EXPECT_EQ(reopened->edit.clips[0].end_ms, 3000u);

  const fs::path movie = dir.path() / "b roll.mp4";
  testing::write_text(movie, "not really a movie");
  auto imported = call_tool(p, lib, "asset_import", args(R"({"path":")" + movie.string() + R"("})"), store);
  ASSERT_TRUE(imported.has_value()) << imported.error();
  EXPECT_EQ(compact(*imported->get("ok")), "true");
  const std::uint64_t id = imported->get("id")->as_number()->u;
  EXPECT_EQ(compact(*imported->get("assets")->as_array()->front().get("kind")), R"("Video")");
  auto added = call_tool(p, lib, "broll_add",
                         args(R"({"asset_id":)" + std::to_string(id) + R"(,"start_ms":0,"end_ms":1000})"), store);
  ASSERT_TRUE(added.has_value()) << added.error();
  EXPECT_EQ(asset::AssetLibrary::load(*p.bundle_dir)->assets.size(), 1u);

  auto refused = call_tool(p, lib, "asset_import", args(R"({"path":")" + (dir.path() / "notes.txt").string() + R"("})"),
                           store);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "unsupported asset type: .txt");
}

TEST(CallTool, FailedSaveKeepsTheEditInMemory) {
  testing::TempDir dir;
  Project p = unsaved();
  p.bundle_dir = dir.path() / "gone.cobrune";  // never created: edit.json cannot be written
  asset::AssetLibrary lib;
  const FixedLength store(std::nullopt);
  auto answer = call_tool(p, lib, "seek", args(R"({"ms":900})"), store);
  ASSERT_FALSE(answer.has_value());
  EXPECT_FALSE(answer.error().empty());
  EXPECT_EQ(p.edit.view.playhead_ms, 900u);
}

}  // namespace
}  // namespace pivra::ai_tools
