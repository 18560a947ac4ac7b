#include "model/commands/command.h"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace pivra::command {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kAliases = {{
    {"seek", "playhead_set"},
    {"playhead.set", "playhead_set"},
    {"zoom.set", "zoom_set"},
    {"zoom.disable", "zoom_disable"},
    {"zoom.style.set", "zoom_style_set"},
    {"auto_zoom.set", "zoom_style_set"},
    {"broll.add", "broll_add"},
    {"broll.move", "broll_move"},
    {"broll.delete", "broll_delete"},
    {"cursor.set", "cursor_set"},
    {"overlay.add", "overlay_add"},
    {"overlay.delete", "overlay_delete"},
    {"overlay.tool.set", "overlay_tool_set"},
    {"captions.set", "captions_set"},
    {"export.start", "export_start"},
    {"export.prefs.set", "export_prefs_set"},
    {"transcribe.start", "transcribe_start"},
    {"timeline.trim", "timeline_trim"},
    {"timeline.split", "timeline_split"},
    {"timeline.trim_after", "timeline_trim_after"},
    {"timeline.trim_before", "timeline_trim_before"},
    {"marker.create", "create_marker"},
    {"background.set", "background_set"},
    {"camera_pip.set", "camera_pip_set"},
    {"frame.set", "device_frame_set"},
    {"device_frame.set", "device_frame_set"},
}};

constexpr std::array<std::string_view, 12> kCapabilities = {
    "project.read", "project.write", "timeline.read", "timeline.write", "media.read", "ai.speech",
    "ai.ocr",       "ai.vision",     "gpu.render",    "storage",        "network",    "export"};

Command with_time(std::string_view op, TimeMs at) {
  Command c = Command::make(op);
  c.set("at", at.to_raw_value());
  return c;
}

Command with_id(std::string_view op, std::uint64_t id) {
  Command c = Command::make(op);
  c.set("id", json::Value::unsigned_int(id));
  return c;
}

}  // namespace

std::string_view capability_name(Capability c) {
  return kCapabilities[static_cast<std::size_t>(c)];
}

std::string HostError::message() const {
  switch (kind) {
    case Kind::permission_denied: return fmt::format("permission denied: {}", capability_name(capability));
    case Kind::unsupported_api:
      return fmt::format("plugin api version {} is not supported (host {})", plugin_version, host_version);
    case Kind::already_registered: return "plugin already registered: " + text;
    case Kind::unknown_plugin: return "unknown plugin: " + text;
    case Kind::unknown_media_ref: return "unknown media ref: " + text;
    case Kind::invalid_argument: return "invalid argument: " + text;
    case Kind::not_implemented: return "not implemented: " + text;
    case Kind::other: break;
  }
  return text;
}

std::string_view canon_op(std::string_view op) {
  for (const auto& [alias, canonical] : kAliases)
    if (alias == op) return canonical;
  return op;
}

Command Command::make(std::string_view op, std::optional<json::Object> args) {
  Command c;
  c.op = std::string(op);
  c.args = json::Value(args ? std::move(*args) : json::Object{});
  return c;
}

Command& Command::set(std::string key, json::Value value) {
  if (!args.as_object()) args = json::Value(json::Object{});
  args.as_object()->insert_or_assign(std::move(key), std::move(value));
  return *this;
}

bool Command::is_view_only() const {
  std::string_view c = canon_op(op);
  return c == "playhead_set" || c == "export_start" || c == "transcribe_start" ||
         c == "overlay_tool_set" || c == "export_prefs_set";
}

Command Command::playhead_set(TimeMs at) { return with_time("playhead_set", at); }
Command Command::timeline_split(TimeMs at) { return with_time("timeline_split", at); }
Command Command::timeline_trim_before(TimeMs at) { return with_time("timeline_trim_before", at); }
Command Command::timeline_trim_after(TimeMs at) { return with_time("timeline_trim_after", at); }

Command Command::timeline_trim(std::uint32_t clip_index, TimeMs start, TimeMs end) {
  Command c = make("timeline_trim");
  c.set("clip_index", json::Value::unsigned_int(clip_index));
  c.set("start", start.to_raw_value());
  c.set("end", end.to_raw_value());
  return c;
}

Command Command::zoom_set(std::optional<std::uint64_t> id, TimeMs start, TimeMs end,
                          std::optional<double> scale) {
  Command c = make("zoom_set");
  c.set("start", start.to_raw_value());
  c.set("end", end.to_raw_value());
  if (id) c.set("id", json::Value::unsigned_int(*id));
  if (scale) c.set("scale", std::isfinite(*scale) ? json::Value::floating(*scale) : json::Value());
  return c;
}

Command Command::zoom_disable(std::uint64_t id) { return with_id("zoom_disable", id); }
Command Command::broll_move(std::uint64_t id) { return with_id("broll_move", id); }
Command Command::broll_delete(std::uint64_t id) { return with_id("broll_delete", id); }
Command Command::overlay_delete(std::uint64_t id) { return with_id("overlay_delete", id); }
Command Command::cursor_set() { return make("cursor_set"); }

Command Command::broll_add(std::uint64_t asset_id, TimeMs start, TimeMs end,
                           std::optional<std::uint64_t> asset_in_ms) {
  Command c = make("broll_add");
  c.set("asset_id", json::Value::unsigned_int(asset_id));
  c.set("start", start.to_raw_value());
  c.set("end", end.to_raw_value());
  if (asset_in_ms) c.set("asset_in_ms", json::Value::unsigned_int(*asset_in_ms));
  return c;
}

Command Command::overlay_add(TimeMs start, TimeMs end, std::string_view mode) {
  Command c = make("overlay_add");
  c.set("start", start.to_raw_value());
  c.set("end", end.to_raw_value());
  c.set("mode", json::Value(std::string(mode)));
  return c;
}

Command Command::create_marker(TimeMs start, TimeMs end, std::string_view kind,
                               std::string_view label) {
  Command c = make("create_marker");
  c.set("start", start.to_raw_value());
  c.set("end", end.to_raw_value());
  c.set("kind", json::Value(std::string(kind)));
  c.set("label", json::Value(std::string(label)));
  return c;
}

}  // namespace pivra::command
