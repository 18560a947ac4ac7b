// Reading and writing recording-stage.json.
#include <gtest/gtest.h>

#include "record/stage/stage_snapshot.h"

namespace pivra::recording_stage {
namespace {

struct ReadCase {
  const char* json;
  const char* error;  // empty: reads
};

TEST(StageSnapshot, ReadsOrRefusesEachShape) {
  const ReadCase cases[] = {
      {R"({})", ""},
      {R"({"desktop": {}, "dock": null})", ""},
      {R"({"dock": {"previous_autohide": false, "previous_delay": 1}})", ""},
      {R"({"dock": {"previous": true}})", ""},
      {R"({"dock": [true, null]})", ""},
      {R"([null, null, null, null])", ""},
      {R"({"control_center": [["WiFi", 8], ["Sound", null]]})", ""},
      {R"({"menu_bar": [true]})", ""},
      {R"({"dock": [true]})", "invalid length 1, expected struct DockQorm with 2 elements"},
      {R"({"desktop": []})", "invalid length 0, expected struct DesktopQorm with 1 element"},
      {R"({"menu_bar": []})", "invalid length 0, expected struct MenuBarQorm with 1 element"},
      {R"({"control_center": [["WiFi"]]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"control_center": [["WiFi", 2147483648]]})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"control_center": [["WiFi", 1.0]]})",
       "invalid type: floating point `1.0`, expected i32"},
      {R"({"control_center": {}})", "invalid type: map, expected a sequence"},
      {R"({"desktop": {"previous": "yes"}})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"dock": {"previous_delay": "0.5"}})", "invalid type: string \"0.5\", expected f64"},
      {R"({"other_apps": true, "other_apps": false})", "duplicate field `other_apps`"},
      {R"([null, null, null])", "invalid length 3"},
      {R"(7)", "invalid type: integer `7`, expected struct StageRoduzeda"},
      {R"({"changes": [{"setting": "x"}]})", "missing field `previous`"},
      {"{\"desktop\": ", "EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = StageRoduzeda::from_slice(c.json);
    if (*c.error == 0) {
      EXPECT_TRUE(r.has_value()) << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().message().find(c.error), std::string::npos) << r.error().message();
    }
  }
}

TEST(StageSnapshot, AbsentAndNullPartsAreNotStaged) {
  auto empty = StageRoduzeda::from_slice("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, StageRoduzeda{});

  auto r = StageRoduzeda::from_slice(
      R"({"desktop": {}, "control_center": [["WiFi", 8], ["Sound", null]],
          "dock": {"previous_autohide": false, "previous_delay": 0.5, "previous": true},
          "menu_bar": null, "comment": [1, {"x": 2}]})");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->desktop);
  EXPECT_FALSE(r->desktop->previous);
  ASSERT_TRUE(r->control_center);
  EXPECT_EQ(*r->control_center,
            (std::vector<ControlCenterEntry>{{"WiFi", 8}, {"Sound", std::nullopt}}));
  EXPECT_EQ(r->dock, (DockQorm{false, 0.5}));
  EXPECT_FALSE(r->menu_bar);
  EXPECT_FALSE(r->other_apps);
}

TEST(StageSnapshot, WrittenFileReadsBack) {
  StageRoduzeda s;
  s.desktop = DesktopQorm{true};
  s.dock = DockQorm{std::nullopt, std::nullopt};
  s.other_apps = true;
  s.changes = {{"gsettings:org.nemo.desktop:show-desktop-icons", "true"}};
  s.hidden_windows = {0x400001, 0x600003};
  auto text = s.serialize();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("{\n  \"desktop\": {\n    \"previous\": true\n  },\n  \"control_center\": null,", 0),
            0u)
      << *text;
  auto back = StageRoduzeda::from_slice(*text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, s);
}

}  // namespace
}  // namespace pivra::recording_stage
