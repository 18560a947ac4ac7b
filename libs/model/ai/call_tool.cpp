// One tool call of the assistant against the open project: editing tools as
// edit commands (checked, applied, saved), reading tools answered from the
// project, and the asset import.

#include <algorithm>

#include <fmt/format.h>

#include "base/saturating.h"
#include "base/utf8.h"
#include "model/ai/ai_tools.h"
#include "model/commands/apply.h"
#include "model/commands/records.h"
#include "model/project/names.h"

namespace pivra::ai_tools {

namespace {

using Answer = std::expected<json::Value, std::string>;

json::Value u64(std::uint64_t v) { return json::Value::unsigned_int(v); }
json::Value text(std::string_view s) { return json::Value(std::string(s)); }

json::Value point(float x, float y) {
  return json::Value(json::Value::Array{command::finite_or_null(x), command::finite_or_null(y)});
}

json::Value single(std::string_view key, json::Value value) {
  json::Object o;
  o.insert_or_assign(std::string(key), std::move(value));
  return json::Value(std::move(o));
}

std::string_view asset_kind_title(asset::AssetKind kind) {
  switch (kind) {
    case asset::AssetKind::video: return "Video";
    case asset::AssetKind::image: return "Image";
    case asset::AssetKind::audio: return "Audio";
  }
  return "Video";
}

json::Value summary(const project::Project& project, const asset::AssetLibrary& assets,
                    const project::RecordingStore& store) {
  json::Object o;
  o.insert_or_assign("name", text(project.name()));
  o.insert_or_assign("path", project.bundle_dir ? text(base::to_valid_utf8(project.bundle_dir->string()))
                                                : json::Value());
  o.insert_or_assign("duration_ms", u64(project_duration_ms(project, store)));
  o.insert_or_assign("playhead_ms", u64(project.edit.view.playhead_ms));
  o.insert_or_assign("clips", command::clip_records(project.edit.clips));
  o.insert_or_assign("zooms", zooms_json(project.edit.zooms));
  o.insert_or_assign("overlays", overlays_json(project.edit.overlays));
  o.insert_or_assign("brolls", brolls_json(project.edit.brolls));
  o.insert_or_assign("assets", assets_json(assets.assets));
  return json::Value(std::move(o));
}

Answer import_asset(const project::Project& project, asset::AssetLibrary& assets, const json::Value& args) {
  const json::Value* path = args.get("path");
  if (!path || !path->as_string()) return std::unexpected(std::string("missing path"));
  if (!project.bundle_dir) return std::unexpected(std::string("project is not saved; cannot import assets"));
  auto id = assets.import_file(*project.bundle_dir, *path->as_string());
  if (!id) return std::unexpected(id.error());
  json::Object o;
  o.insert_or_assign("ok", json::Value(true));
  o.insert_or_assign("id", u64(*id));
  o.insert_or_assign("assets", assets_json(assets.assets));
  return json::Value(std::move(o));
}

}  // namespace

std::uint64_t project_duration_ms(const project::Project& project, const project::RecordingStore& store) {
  std::uint64_t duration = 0;
  for (const auto& c : project.edit.clips)
    duration = base::add_sat(duration, c.end_ms > c.start_ms ? c.end_ms - c.start_ms : 0);
  if (project.bundle_dir)
    if (auto events = project::peek_event_duration_ms(*project.bundle_dir, store))
      duration = std::max(duration, *events);
  return duration;
}

json::Value zooms_json(const std::vector<project::ZoomSegment>& zooms) { return command::zoom_records(zooms); }

json::Value overlays_json(const overlay::OverlayList& overlays) {
  json::Value::Array list;
  for (const auto& s : overlays) {
    json::Object o = command::segment_head(s.id, s.start_ms, s.end_ms);
    o.insert_or_assign("mode", text(project::enum_name(s.mode)));
    list.push_back(json::Value(std::move(o)));
  }
  return json::Value(std::move(list));
}

json::Value brolls_json(const std::vector<broll::BrollSegment>& brolls) {
  json::Value::Array list;
  for (const auto& b : brolls) {
    json::Object o;
    o.insert_or_assign("id", u64(b.id));
    o.insert_or_assign("asset_id", u64(b.asset_id));
    o.insert_or_assign("start_ms", u64(b.start_ms));
    o.insert_or_assign("end_ms", u64(b.end_ms));
    o.insert_or_assign("asset_in_ms", u64(b.asset_in_ms));
    o.insert_or_assign("center", point(b.center[0], b.center[1]));
    o.insert_or_assign("size", command::finite_or_null(b.size));
    o.insert_or_assign("opacity", command::finite_or_null(b.opacity));
    o.insert_or_assign("fit", text(project::enum_name(b.fit)));
    list.push_back(json::Value(std::move(o)));
  }
  return json::Value(std::move(list));
}

json::Value assets_json(const std::vector<asset::Asset>& assets) {
  json::Value::Array list;
  for (const auto& a : assets) {
    json::Object o;
    o.insert_or_assign("id", u64(a.id));
    o.insert_or_assign("kind", text(asset_kind_title(a.kind)));
    o.insert_or_assign("name", text(a.name));
    o.insert_or_assign("file", text(a.file));
    o.insert_or_assign("duration_ms", a.duration_ms ? u64(*a.duration_ms) : json::Value());
    json::Value::Array tags;
    for (const auto& t : a.tags) tags.push_back(text(t));
    o.insert_or_assign("tags", json::Value(std::move(tags)));
    list.push_back(json::Value(std::move(o)));
  }
  return json::Value(std::move(list));
}

Answer call_tool(project::Project& project, asset::AssetLibrary& assets, std::string_view name,
                 const json::Value& args, const project::RecordingStore& store) {
  // The command layer knows more operations than the model is offered.
  if (!in_catalogue(name)) return std::unexpected(fmt::format("invalid argument: unknown tool: {}", name));
  // Only a window with the user's yes starts an export (it intercepts the call).
  if (name == "export_start") return std::unexpected(std::string(kExportNeedsEditor));
  auto command = command::from_tool(name, args);
  if (!command) return std::unexpected(command.error().message());

  if (!*command) {
    if (name == "project_get") return summary(project, assets, store);
    if (name == "zoom_list") return single("zooms", zooms_json(project.edit.zooms));
    if (name == "overlay_list") return single("overlays", overlays_json(project.edit.overlays));
    if (name == "broll_list") return single("brolls", brolls_json(project.edit.brolls));
    if (name == "asset_list") return single("assets", assets_json(assets.assets));
    if (name == "asset_import") return import_asset(project, assets, args);
    return std::unexpected(fmt::format("unknown tool: {}", name));
  }

  auto applied = command::apply(project, &assets, **command, store);
  if (!applied) return std::unexpected(applied.error().message());
  if (auto saved = project.save_edit(); !saved) return std::unexpected(saved.error());
  if (project.bundle_dir)
    if (auto saved = assets.save(*project.bundle_dir); !saved) return std::unexpected(saved.error());
  return std::move(applied->result);
}

Answer call_tool(project::Project& project, asset::AssetLibrary& assets, std::string_view name,
                 const json::Value& args) {
  return call_tool(project, assets, name, args, project::BundleRecordingStore{});
}

}  // namespace pivra::ai_tools
