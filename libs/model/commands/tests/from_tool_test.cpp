#include <gtest/gtest.h>

#include "model/commands/apply.h"
#include "model/commands/readers.h"
#include "json/record.h"

namespace pivra::command {
namespace {

json::Value parse(std::string_view text) { return *json::parse_str(text); }
std::string compact(const json::Value& v) { return *json::to_string_compact(v); }

TEST(FromTool, ToolsBecomeCommands) {
  struct Case {
    std::string_view tool, args, op, out;
  } cases[] = {
      {"seek", R"({"ms": 2500})", "playhead_set", R"({"at":{"ms":2500,"clock":"source"}})"},
      {"timeline_trim_before", R"({"at_ms": 20})", "timeline_trim_before", R"({"at":{"ms":20,"clock":"source"}})"},
      {"zoom_set", R"({"start_ms": 1000, "end_ms": 3000})", "zoom_set",
       R"({"start":{"ms":1000,"clock":"source"},"end":{"ms":3000,"clock":"source"}})"},
      {"overlay_add", R"({"start_ms": 0, "end_ms": 500, "mode": 3})", "overlay_add",
       R"({"start":{"ms":0,"clock":"source"},"end":{"ms":500,"clock":"source"},"mode":"arrow"})"},
      {"cursor_set", R"({"scale": 2, "other": 1})", "cursor_set", R"({"scale":2})"},
      {"broll_move", R"({"id": 2, "start_ms": 10, "size": 0.5, "fit": "cover"})", "broll_move",
       R"({"id":2,"start":{"ms":10,"clock":"source"},"size":0.5,"fit":"cover"})"},
      {"export_start", R"({"format": "gif"})", "export_start", R"({"format":"gif"})"},
      {"background_set", R"({"color": "#112233", "color2": "#11223344"})", "background_set",
       R"({"color":"#112233","color2":"#11223344"})"},
  };
  for (const auto& c : cases) {
    auto r = from_tool(c.tool, parse(c.args));
    ASSERT_TRUE(r && *r) << c.tool;
    EXPECT_EQ((*r)->op, c.op);
    EXPECT_EQ(compact((*r)->args), c.out) << c.tool;
  }
}

TEST(FromTool, QueriesGiveNothing) {
  for (auto tool : {"zoom_list", "project_get", "asset_import"}) {
    auto r = from_tool(tool, parse("{}"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
}

TEST(FromTool, BadCallsAreRefused) {
  struct Case {
    std::string_view tool, args, message;
  } cases[] = {
      {"seek", R"({"ms": 2500.0})", "missing or invalid argument: ms"},
      {"seek", "[]", "missing or invalid argument: ms"},
      {"timeline_trim", R"({"clip_index": 0, "end_ms": 1})", "missing or invalid argument: start_ms"},
      // No index, id or time below 0 (once each counted as 0), no level given as a text.
      {"timeline_trim", R"({"clip_index": -1, "start_ms": 0, "end_ms": 1})", "missing or invalid argument: clip_index"},
      {"zoom_set", R"({"id": -1, "start_ms": 0, "end_ms": 1})", "missing or invalid argument: id"},
      {"zoom_set", R"({"start_ms": 0, "end_ms": 1, "scale": "2"})", "scale must be a number"},
      {"broll_move", R"({"id": 1, "start_ms": -5})", "missing or invalid argument: start_ms"},
      {"timeline_trim_before", R"({"at_ms": -20})", "missing or invalid argument: at_ms"},
      {"zoom_set", R"({"start_ms": 1000, "end_ms": 3000, "id": "4"})", "missing or invalid argument: id"},
      {"cursor_set", R"({"scale": "big"})", "scale must be a number"},
      {"broll_move", R"({"id": 2, "center_x": "x"})", "center_x must be a number"},
      {"broll_add", R"({"asset_id": 1, "start_ms": 0, "end_ms": 1, "asset_in_ms": -1})",
       "missing or invalid argument: asset_in_ms"},
      {"zoom.set", "{}", "unknown tool: zoom.set"},
      {"cursor_set", R"({"color": "red"})", "color must be a colour such as #RRGGBB"},
      {"cursor_set", R"({"color": "#12345"})", "color must be a colour such as #RRGGBB"},
      {"cursor_set", R"({"scale": 1e39})", "scale must be a finite number"},
      {"background_set", R"({"color2": "#GGGGGG"})", "color2 must be a colour such as #RRGGBB"},
      {"broll_move", R"({"id": 1, "opacity": -1e300})", "opacity must be a finite number"},
      {"export_start", R"({"file": "../../etc/passwd"})", "file must be a plain file name"},
      {"export_start", R"({"file": "out/clip.mp4"})", "file must be a plain file name"},
      // Whatever the key that names a file, and wherever it sits.
      {"export_start", R"({"path": "/etc/cron.d/x"})", "path must be a plain file name"},
      {"export_start", R"({"dir": "/root"})", "dir must be a plain file name"},
      {"transcribe_start", R"({"model_path": "../../models/x.bin"})", "model_path must be a plain file name"},
      {"export_start", R"({"output": {"file": "../x.mp4"}})", "file must be a plain file name"},
      {"export_start", R"({"targets": [{"ok": 1}, {"output_dir": "/tmp"}]})", "output_dir must be a plain file name"},
      {"export_start", R"({"file": 5})", "file must be a plain file name"},
  };
  for (const auto& c : cases) {
    auto r = from_tool(c.tool, parse(c.args));
    ASSERT_FALSE(r) << c.tool << " " << c.args;
    EXPECT_EQ(r.error(), HostError::invalid_argument(std::string(c.message)));
  }
}

TEST(FromTool, TextsAreHeldToALength) {
  // 1000 characters of two bytes each pass; one more does not.
  std::string longest;
  for (std::size_t i = 0; i < 1000; ++i) longest += "\u00e9";
  const std::string over = longest + "x";
  struct Case {
    std::string tool, args, key;
  } cases[] = {
      {"create_marker", R"({"start_ms": 0, "end_ms": 10, "label": ")" + over + R"("})", "label"},
      {"export_start", R"({"title": ")" + over + R"("})", "title"},
      {"captions_set", R"({"style": {"font": ")" + over + R"("}})", "font"},
  };
  for (const auto& c : cases) {
    auto r = from_tool(c.tool, parse(c.args));
    ASSERT_FALSE(r) << c.tool;
    EXPECT_EQ(r.error(), HostError::invalid_argument(c.key + " is too long (at most 1000 characters)"));
  }
  EXPECT_TRUE(from_tool("create_marker", parse(R"({"start_ms": 0, "end_ms": 10, "label": ")" + longest + R"("})")));
}

TEST(IsHexColor, Forms) {
  for (auto ok : {"#A1b2C3", "#a1b2c3d4"}) EXPECT_TRUE(is_hex_color(ok)) << ok;
  for (auto bad : {"", "#", "A1B2C3", "#A1B2C", "#A1B2C3D", "#A1B2C3D4E", "#A1B2CG"}) EXPECT_FALSE(is_hex_color(bad)) << bad;
}

}  // namespace
}  // namespace pivra::command
