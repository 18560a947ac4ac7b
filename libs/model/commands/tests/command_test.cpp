#include "model/commands/command.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "json/record.h"

namespace pivra::command {
namespace {

std::string compact(const json::Value& v) { return *json::to_string_compact(v); }

TEST(CanonOp, AliasesAndOtherNames) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"seek", "playhead_set"},      {"playhead_set", "playhead_set"}, {"frame.set", "device_frame_set"},
      {"auto_zoom.set", "zoom_style_set"}, {"marker.create", "create_marker"}, {"ZOOM.SET", "ZOOM.SET"},
      {"zoom_reset", "zoom_reset"},
  };
  for (const auto& c : cases) EXPECT_EQ(canon_op(c.in), c.out) << c.in;
}

TEST(Command, ViewOnly) {
  EXPECT_TRUE(Command::make("seek").is_view_only());
  EXPECT_TRUE(Command::make("export.prefs.set").is_view_only());
  EXPECT_FALSE(Command::make("zoom.set").is_view_only());
}

TEST(Command, BuildersWriteTheirKeysInOrder) {
  TimeMs a{1000, TimeClock::source}, b{2000, TimeClock::source};
  struct Case {
    Command c;
    std::string op, args;
  } cases[] = {
      {Command::zoom_set(std::nullopt, a, b, std::nullopt), "zoom_set",
       R"({"start":{"ms":1000,"clock":"source"},"end":{"ms":2000,"clock":"source"}})"},
      {Command::zoom_set(4, a, b, 2.0), "zoom_set",
       R"({"start":{"ms":1000,"clock":"source"},"end":{"ms":2000,"clock":"source"},"id":4,"scale":2.0})"},
      {Command::zoom_set(std::nullopt, a, b, std::numeric_limits<double>::infinity()), "zoom_set",
       R"({"start":{"ms":1000,"clock":"source"},"end":{"ms":2000,"clock":"source"},"scale":null})"},
      {Command::playhead_set({1500, TimeClock::edit}), "playhead_set", R"({"at":{"ms":1500,"clock":"edit"}})"},
      {Command::cursor_set(), "cursor_set", "{}"},
      {Command::broll_add(3, a, b, std::nullopt), "broll_add",
       R"({"asset_id":3,"start":{"ms":1000,"clock":"source"},"end":{"ms":2000,"clock":"source"}})"},
      {Command::create_marker(a, b, "cut", "x"), "create_marker",
       R"({"start":{"ms":1000,"clock":"source"},"end":{"ms":2000,"clock":"source"},"kind":"cut","label":"x"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.c.op, c.op);
    EXPECT_EQ(compact(c.c.args), c.args) << c.op;
  }
}

TEST(HostError, DisplayTexts) {
  HostError denied{HostError::Kind::permission_denied, {}};
  denied.capability = Capability::gpu_render;
  HostError version{HostError::Kind::unsupported_api, {}};
  version.plugin_version = 3;
  version.host_version = 2;
  EXPECT_EQ(denied.message(), "permission denied: gpu.render");
  EXPECT_EQ(version.message(), "plugin api version 3 is not supported (host 2)");
  EXPECT_EQ(HostError::invalid_argument("x").message(), "invalid argument: x");
  EXPECT_EQ((HostError{HostError::Kind::other, "as is"}).message(), "as is");
}

}  // namespace
}  // namespace pivra::command
