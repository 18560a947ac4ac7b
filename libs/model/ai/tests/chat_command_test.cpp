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

// The list the chat shows for "/": every command once, with its other words
// and its arguments, each form a command the box takes once its arguments
// are numbers (or a path); a typed word keeps the commands it may start.
TEST(ChatCommand, SlashFormsListEachCommandOnceAndFollowTheTypedWord) {
  const std::vector<std::string> all = slash_command_forms();
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(all.front(), "/seek <ms> \u00B7 /playhead");
  EXPECT_EQ(all[2], "/trim <clip_index> <start_ms> <end_ms>");
  EXPECT_EQ(all.back(), "/assets");
  for (const std::string& form : all) {
    SCOPED_TRACE(form);
    // The first word and its arguments, each "<name>" given a value.
    const std::string_view shown = std::string_view(form).substr(0, form.find(" \u00B7"));
    std::string typed;
    for (std::size_t at = 0; at < shown.size();) {
      const std::size_t open = shown.find('<', at);
      typed += shown.substr(at, open - at);
      if (open == std::string_view::npos) break;
      const std::size_t close = shown.find('>', open);
      typed += shown.substr(open + 1, close - open - 1) == "path" ? "/tmp/a.png" : "12";
      at = close + 1;
    }
    EXPECT_TRUE(parse_chat_command(typed)) << typed;
  }
  struct Case {
    std::string_view word;
    std::vector<std::string> forms;
  } cases[] = {
      {"sp", {"/split <at_ms>"}},
      {"play", {"/seek <ms> \u00B7 /playhead"}},
      {"timeline", {"/split <at_ms>", "/trim <clip_index> <start_ms> <end_ms>"}},
      {"overlay", {"/overlay_delete <id>", "/masks \u00B7 /overlays"}},
      {"Seek", {}},
      {"frobnicate", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(slash_command_forms(c.word), c.forms) << c.word;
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
