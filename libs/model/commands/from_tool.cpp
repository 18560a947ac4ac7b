// AI tool calls become Commands here. The arguments come from a remote model,
// so beyond the shapes that apply reads, colours, numbers and file names are
// checked before anything reaches a project.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "model/commands/apply.h"
#include "model/commands/readers.h"
#include "model/library/asset.h"

namespace pivra::command {

namespace {

using Out = std::expected<std::optional<Command>, HostError>;

const json::Value kNoArgs{json::Object{}};

TimeMs source(std::uint64_t ms) { return TimeMs{ms, TimeClock::source}; }

std::optional<std::string> text_arg(const json::Value& args, std::string_view key) {
  const json::Value* v = args.get(key);
  if (!v || !v->as_string()) return std::nullopt;
  return *v->as_string();
}

// A JSON number that is finite at the width apply stores it with.
std::expected<std::optional<double>, HostError> number_arg(const json::Value& args, std::string_view key,
                                                           bool f32) {
  if (!f32) return read_f64(args, key);
  auto v = read_f32(args, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<double>{};
  return static_cast<double>(**v);
}

// Colour keys must hold colour texts, checked before the call becomes a
// command (the command checks them again as it applies).
std::expected<void, HostError> check_colors(const json::Value& args,
                                            std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys)
    if (auto color = read_color(args, key); !color) return std::unexpected(color.error());
  return {};
}

// Whether an argument's key names a file or a folder ("file", "path",
// "model_path", "output_dir", ...).
bool names_a_file(std::string_view key) {
  for (std::string_view exact : {"file", "file_name", "path", "dir", "folder"})
    if (key == exact) return true;
  for (std::string_view end : {"_file", "_file_name", "_path", "_dir", "_folder"})
    if (key.ends_with(end)) return true;
  return false;
}

// Every number of a copied argument object must be finite, no text longer
// than the edit keeps, and every
// argument that names a file must be a plain name that stays inside the
// folder it is joined to: at any depth, in objects and arrays alike.
std::expected<void, HostError> check_copied(const json::Value& value) {
  if (const json::Value::Array* a = value.as_array()) {
    for (const json::Value& v : *a)
      if (auto r = check_copied(v); !r) return r;
    return {};
  }
  const json::Object* o = value.as_object();
  if (!o) return {};
  for (const auto& m : *o) {
    if (const json::Number* n = m.value.as_number();
        n && n->kind == json::Number::Kind::floating && !std::isfinite(n->f))
      return invalid(fmt::format("{} must be a finite number", m.key));
    if (const std::string* s = m.value.as_string(); s && is_too_long(*s)) return std::unexpected(too_long(m.key));
    if (names_a_file(m.key)) {
      const std::string* s = m.value.as_string();
      if (!s || !asset::is_confined_file_name(*s))
        return invalid(fmt::format("{} must be a plain file name", m.key));
    }
    if (auto r = check_copied(m.value); !r) return r;
  }
  return {};
}

Command copy_of(std::string_view op, const json::Value& args) {
  Command c = Command::make(op);
  c.args = args.as_object() ? args : json::Value(json::Object{});
  return c;
}

#define PIVRA_MS(var, key)                                 \
  auto var = read_required_whole(args, key);               \
  if (!var) return std::unexpected(std::move(var.error()))

Out time_tool(std::string_view key, Command (*build)(TimeMs), const json::Value& args) {
  PIVRA_MS(at, key);
  return build(source(*at));
}

constexpr std::array<std::string_view, 8> kCopied = {
    "captions_set",   "zoom_style_set",   "background_set",   "device_frame_set",
    "export_start",   "transcribe_start", "overlay_tool_set", "export_prefs_set"};
constexpr std::array<std::string_view, 6> kQueries = {"project_get", "zoom_list",  "overlay_list",
                                                      "broll_list",  "asset_list", "asset_import"};
constexpr std::array<std::string_view, 6> kCursorKeys = {"visible", "kind",   "color",
                                                         "scale",   "smooth", "click_zoom"};

}  // namespace

std::expected<std::optional<Command>, HostError> from_tool(std::string_view tool, const json::Value& raw) {
  const json::Value& args = raw.as_object() ? raw : kNoArgs;

  if (tool == "seek" || tool == "playhead_set") return time_tool("ms", Command::playhead_set, args);
  if (tool == "timeline_split") return time_tool("at_ms", Command::timeline_split, args);
  if (tool == "timeline_trim_before") return time_tool("at_ms", Command::timeline_trim_before, args);
  if (tool == "timeline_trim_after") return time_tool("at_ms", Command::timeline_trim_after, args);
  if (tool == "timeline_trim") {
    PIVRA_MS(index, "clip_index");
    PIVRA_MS(start, "start_ms");
    PIVRA_MS(end, "end_ms");
    if (*index > std::numeric_limits<std::uint32_t>::max())
      return invalid("missing or invalid argument: clip_index");
    return Command::timeline_trim(static_cast<std::uint32_t>(*index), source(*start), source(*end));
  }
  if (tool == "zoom_set") {
    auto id = read_optional_whole(args, "id");
    if (!id) return std::unexpected(id.error());
    PIVRA_MS(start, "start_ms");
    PIVRA_MS(end, "end_ms");
    auto scale = number_arg(args, "scale", false);
    if (!scale) return std::unexpected(scale.error());
    return Command::zoom_set(*id, source(*start), source(*end), *scale);
  }
  if (tool == "zoom_disable") {
    PIVRA_MS(id, "id");
    return Command::zoom_disable(*id);
  }
  if (tool == "overlay_add") {
    PIVRA_MS(start, "start_ms");
    PIVRA_MS(end, "end_ms");
    return Command::overlay_add(source(*start), source(*end), text_arg(args, "mode").value_or("arrow"));
  }
  if (tool == "overlay_delete") {
    PIVRA_MS(id, "id");
    return Command::overlay_delete(*id);
  }
  if (tool == "create_marker") {
    PIVRA_MS(start, "start_ms");
    PIVRA_MS(end, "end_ms");
    auto label = text_arg(args, "label").value_or("");
    if (is_too_long(label)) return std::unexpected(too_long("label"));
    return Command::create_marker(source(*start), source(*end), text_arg(args, "kind").value_or("note"),
                                  std::move(label));
  }
  if (tool == "broll_add") {
    PIVRA_MS(asset_id, "asset_id");
    PIVRA_MS(start, "start_ms");
    PIVRA_MS(end, "end_ms");
    auto in = read_optional_whole(args, "asset_in_ms");
    if (!in) return std::unexpected(in.error());
    return Command::broll_add(*asset_id, source(*start), source(*end), *in);
  }
  if (tool == "broll_move") {
    PIVRA_MS(id, "id");
    Command c = Command::broll_move(*id);
    constexpr std::pair<std::string_view, const char*> kTimes[] = {{"start_ms", "start"}, {"end_ms", "end"}};
    for (auto [key, as] : kTimes) {
      auto t = read_optional_whole(args, key);
      if (!t) return std::unexpected(t.error());
      if (*t) c.set(as, source(**t).to_raw_value());
    }
    for (std::string_view key : {"center_x", "center_y", "size", "opacity"}) {
      auto v = number_arg(args, key, true);
      if (!v) return std::unexpected(v.error());
      if (*v) c.set(std::string(key), json::Value::floating(static_cast<float>(**v)));
    }
    if (auto fit = text_arg(args, "fit")) c.set("fit", json::Value(*fit));
    return c;
  }
  if (tool == "broll_delete") {
    PIVRA_MS(id, "id");
    return Command::broll_delete(*id);
  }
  if (tool == "cursor_set") {
    if (auto r = check_colors(args, {"color"}); !r) return std::unexpected(r.error());
    Command c = Command::cursor_set();
    for (std::string_view key : kCursorKeys) {
      const json::Value* v = args.get(key);
      if (!v) continue;
      if (key == "scale" || key == "click_zoom")
        if (auto f = read_f32(args, key); !f) return std::unexpected(f.error());
      c.set(std::string(key), *v);
    }
    return c;
  }
  if (std::find(kCopied.begin(), kCopied.end(), tool) != kCopied.end()) {
    if (tool == "background_set")
      if (auto r = check_colors(args, {"color", "color2"}); !r) return std::unexpected(r.error());
    if (auto r = check_copied(raw); !r) return std::unexpected(r.error());
    return copy_of(tool, raw);
  }
  if (std::find(kQueries.begin(), kQueries.end(), tool) != kQueries.end()) return std::optional<Command>{};
  return invalid(fmt::format("unknown tool: {}", tool));
}

#undef PIVRA_MS

}  // namespace pivra::command
