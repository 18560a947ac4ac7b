#include <gtest/gtest.h>

#include "json/record.h"
#include "model/ai/ai_tools.h"

namespace pivra::ai_tools {
namespace {

std::string compact(const json::Value& v) { return *json::to_string_compact(v); }

TEST(ToolSpecs, NamesArgumentsAndRequiredInCatalogueOrder) {
  // name, the argument names in "properties" order, the "required" array
  // ("-" when the key must be absent).
  struct Case {
    std::string_view name, properties, required;
  } cases[] = {
      {"project_get", "", "-"},
      {"timeline_split", "at_ms", R"(["at_ms"])"},
      {"timeline_trim_before", "at_ms", R"(["at_ms"])"},
      {"timeline_trim_after", "at_ms", R"(["at_ms"])"},
      {"timeline_trim", "clip_index start_ms end_ms", R"(["clip_index","start_ms","end_ms"])"},
      {"zoom_list", "", "-"},
      {"zoom_set", "id start_ms end_ms scale", R"(["start_ms","end_ms"])"},
      {"zoom_disable", "id", R"(["id"])"},
      {"overlay_list", "", "-"},
      {"overlay_add", "start_ms end_ms mode", R"(["start_ms","end_ms"])"},
      {"overlay_delete", "id", R"(["id"])"},
      {"broll_list", "", "-"},
      {"broll_add", "asset_id start_ms end_ms asset_in_ms", R"(["asset_id","start_ms","end_ms"])"},
      {"broll_delete", "id", R"(["id"])"},
      {"broll_move", "id start_ms end_ms center_x center_y size opacity fit", R"(["id"])"},
      {"asset_list", "", "-"},
      {"asset_import", "path", R"(["path"])"},
      {"playhead_set", "ms", R"(["ms"])"},
      {"seek", "ms", R"(["ms"])"},
      {"export_start", "format", "-"},
  };
  const auto specs = tool_specs();
  ASSERT_EQ(specs.size(), std::size(cases));
  for (std::size_t i = 0; i < specs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(specs[i].name, cases[i].name);
    EXPECT_FALSE(specs[i].description.empty());
    const json::Object& schema = *specs[i].parameters.as_object();
    std::vector<std::string> keys;
    for (const auto& m : schema) keys.push_back(m.key);
    std::string properties;
    for (const auto& m : *schema.find("properties")->as_object())
      properties += (properties.empty() ? "" : " ") + m.key;
    EXPECT_EQ(properties, cases[i].properties);
    if (cases[i].required == "-") {
      EXPECT_EQ(keys, (std::vector<std::string>{"type", "properties"}));
    } else {
      EXPECT_EQ(keys, (std::vector<std::string>{"type", "properties", "required"}));
      EXPECT_EQ(compact(*schema.find("required")), cases[i].required);
    }
  }
}

TEST(ToolSpecs, SerialisesSchemasWithKeysInOrder) {
  const auto specs = tool_specs();
  EXPECT_EQ(compact(specs[9].parameters),
            R"({"type":"object","properties":{"start_ms":{"type":"integer"},"end_ms":{"type":"integer"},)"
            R"("mode":{"type":"string","enum":["mask","highlight"]}},"required":["start_ms","end_ms"]})");
  EXPECT_EQ(compact(specs[14].parameters),
            R"({"type":"object","properties":{"id":{"type":"integer"},"start_ms":{"type":"integer"},)"
            R"("end_ms":{"type":"integer"},"center_x":{"type":"number"},"center_y":{"type":"number"},)"
            R"("size":{"type":"number"},"opacity":{"type":"number"},)"
            R"("fit":{"type":"string","enum":["contain","cover"]}},"required":["id"]})");
  EXPECT_EQ(compact(specs[0].parameters), R"({"type":"object","properties":{}})");
  EXPECT_EQ(specs[0].description, "Project summary: duration, clips, zooms, overlays, brolls, assets");
  // seek is playhead_set under another description.
  EXPECT_EQ(specs[18].parameters, specs[17].parameters);
  EXPECT_EQ(specs[18].description, "Alias for playhead_set");
  EXPECT_NE(specs[17].description, specs[18].description);
}

}  // namespace
}  // namespace pivra::ai_tools
