#include <gtest/gtest.h>

#include "json/record.h"
#include "model/ai/ai_tools.h"

namespace pivra::ai_tools {
namespace {

TEST(ChatCommand, SlashWordsAndPhrases) {
  // The message, and the tool with its compact arguments ("" for none).
  struct Case {
    std::string_view text, tool, args;
  } cases[] = {
      {"/seek 1500", "playhead_set", R"({"ms":1500})"},
      {"/seek +1500", "playhead_set", R"({"ms":1500})"},
      {"/playhead 7", "playhead_set", R"({"ms":7})"},
      {"  /split   42  ", "timeline_split", R"({"at_ms":42})"},
      {"/trim clip 2 from 100 to 900", "timeline_trim", R"({"clip_index":2,"start_ms":100,"end_ms":900})"},
      {"/trim 0 100 900 5", "timeline_trim", R"({"clip_index":0,"start_ms":100,"end_ms":900})"},
      {"/add-broll 3 0 2000", "broll_add", R"({"asset_id":3,"start_ms":0,"end_ms":2000})"},
      {"/zoom_disable 4", "zoom_disable", R"({"id":4})"},
      {"/overlay_delete 18446744073709551615", "overlay_delete", R"({"id":18446744073709551615})"},
      {"/asset_import /tmp/My Clip.mov", "asset_import", R"({"path":"/tmp/My Clip.mov"})"},
      {"/asset_import\u3000/tmp/a.png", "asset_import", R"({"path":"/tmp/a.png"})"},
      {"/zooms please", "zoom_list", "{}"},
      {"/masks", "overlay_list", "{}"},
      {"/status", "project_get", "{}"},
      {"List Zooms", "zoom_list", "{}"},
      {"list masks now", "overlay_list", "{}"},
      {"list assets", "asset_list", "{}"},
      {"给我看素材", "asset_list", "{}"},
      {"Show the PROJECT", "project_get", "{}"},
      {"项目摘要", "project_get", "{}"},
      {"status", "project_get", "{}"},
      {"what is in my broll list", "broll_list", "{}"},
      {"make my project shorter", "project_get", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto command = parse_chat_command(c.text);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->tool, c.tool);
    EXPECT_EQ(*json::to_string_compact(json::Value(command->args)), c.args);
  }
}

TEST(ChatCommand, NotCommands) {
  for (std::string_view text :
       {"", "   \t", "/", "/ seek 10", "/Seek 10", "/seek", "/seek -5", "/seek 1.5", "/seek 10s", "/seek +",
        "/seek 18446744073709551616", "/trim 1 2", "/trim a b c", "/asset_import", "/asset_import   ",
        "/unknown 5", "status?", "statuses", "how long is this?", "zoom in at 3 s"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_chat_command(text).has_value());
  }
}

}  // namespace
}  // namespace pivra::ai_tools
