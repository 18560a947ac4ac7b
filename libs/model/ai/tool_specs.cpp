// The catalogue of the assistant's tools: names, one-line descriptions and the
// JSON Schema of each tool's arguments, built from one table.


#include <algorithm>

#include "model/ai/ai_tools.h"

namespace pivra::ai_tools {

namespace {

struct Arg {
  std::string_view name;
  std::string_view type;  // "integer", "number" or "string"
  bool required = false;
  std::vector<std::string_view> values = {};  // a closed set of strings
};

struct Entry {
  std::string_view name;
  std::string_view description;
  std::vector<Arg> args;
};

constexpr bool req = true;

json::Value schema(const std::vector<Arg>& args) {
  json::Object properties;
  json::Value::Array required;
  for (const Arg& a : args) {
    json::Object p;
    p.insert_or_assign("type", json::Value(std::string(a.type)));
    if (!a.values.empty()) {
      json::Value::Array values;
      for (std::string_view v : a.values) values.push_back(json::Value(std::string(v)));
      p.insert_or_assign("enum", json::Value(std::move(values)));
    }
    properties.insert_or_assign(std::string(a.name), json::Value(std::move(p)));
    if (a.required) required.push_back(json::Value(std::string(a.name)));
  }
  json::Object o;
  o.insert_or_assign("type", json::Value(std::string("object")));
  o.insert_or_assign("properties", json::Value(std::move(properties)));
  if (!required.empty()) o.insert_or_assign("required", json::Value(std::move(required)));
  return json::Value(std::move(o));
}

}  // namespace

std::vector<ToolSpec> tool_specs() {
  const std::vector<Entry> entries = {
      {"project_get", "Project summary: duration, clips, zooms, overlays, brolls, assets", {}},
      {"timeline_split", "Split a clip at the given source time, keeping both sides", {{"at_ms", "integer", req}}},
      {"timeline_trim_before", "Split at source time and remove everything before it", {{"at_ms", "integer", req}}},
      {"timeline_trim_after", "Split at source time and remove everything after it", {{"at_ms", "integer", req}}},
      {"timeline_trim",
       "Trim a clip's start and end (source time)",
       {{"clip_index", "integer", req}, {"start_ms", "integer", req}, {"end_ms", "integer", req}}},
      {"zoom_list", "List zoom segments", {}},
      {"zoom_set",
       "Create or update a zoom segment (by id; omit id to create)",
       {{"id", "integer"}, {"start_ms", "integer", req}, {"end_ms", "integer", req}, {"scale", "number"}}},
      {"zoom_disable", "Delete a zoom segment", {{"id", "integer", req}}},
      {"overlay_list", "List mask / highlight segments", {}},
      {"overlay_add",
       "Add a mask or highlight segment",
       {{"start_ms", "integer", req}, {"end_ms", "integer", req}, {"mode", "string", false, {"mask", "highlight"}}}},
      {"overlay_delete", "Delete a mask or highlight segment", {{"id", "integer", req}}},
      {"broll_list", "List B-roll segments", {}},
      {"broll_add",
       "Add a B-roll segment (references asset_id)",
       {{"asset_id", "integer", req},
        {"start_ms", "integer", req},
        {"end_ms", "integer", req},
        {"asset_in_ms", "integer"}}},
      {"broll_delete", "Delete a B-roll segment", {{"id", "integer", req}}},
      {"broll_move",
       "Move or adjust a B-roll segment's timing and layout",
       {{"id", "integer", req},
        {"start_ms", "integer"},
        {"end_ms", "integer"},
        {"center_x", "number"},
        {"center_y", "number"},
        {"size", "number"},
        {"opacity", "number"},
        {"fit", "string", false, {"contain", "cover"}}}},
      {"asset_list", "List the asset library", {}},
      {"asset_import", "Import a local file into the asset library", {{"path", "string", req}}},
      {"playhead_set", "Set the playhead (does not push onto the undo stack)", {{"ms", "integer", req}}},
      {"seek", "Alias for playhead_set", {{"ms", "integer", req}}},
      {"export_start",
       "Export the project with the user's export settings, optionally as another format (the user is asked first)",
       {{"format", "string", false, {"mp4", "mov", "mov_hevc", "mov_pro_res", "gif", "fcp_xml"}}}},
  };
  std::vector<ToolSpec> specs;
  specs.reserve(entries.size());
  for (const Entry& e : entries)
    specs.push_back({std::string(e.name), std::string(e.description), schema(e.args)});
  return specs;
}

bool in_catalogue(std::string_view name) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (auto& spec : tool_specs()) out.push_back(std::move(spec.name));
    return out;
  }();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace pivra::ai_tools
