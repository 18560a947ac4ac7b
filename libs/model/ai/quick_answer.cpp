#include "model/ai/quick_answer.h"

#include <fmt/format.h>

#include "i18n/manager.h"
#include "json/record.h"
#include "model/ai/ai_tools.h"
#include "model/project/text.h"

namespace pivra::ai_tools {

namespace {

using manager::number;

std::uint64_t whole(const json::Value& v, std::string_view key) {
  const json::Value* field = v.get(key);
  const json::Number* n = field ? field->as_number() : nullptr;
  return n && n->kind == json::Number::Kind::unsigned_int ? n->u : 0;
}
double real(const json::Value& v, std::string_view key) {
  const json::Value* field = v.get(key);
  const json::Number* n = field ? field->as_number() : nullptr;
  return n ? n->as_f64() : 0;
}
std::string text(const json::Value& v, std::string_view key) {
  const json::Value* field = v.get(key);
  const std::string* s = field ? field->as_string() : nullptr;
  return s ? *s : std::string();
}
bool ok(const json::Value& v) {
  const json::Value* field = v.get("ok");
  return field && field->as_bool() && *field->as_bool();
}
const json::Value::Array& items(const json::Value& v, std::string_view key) {
  static const json::Value::Array kNone;
  const json::Value* field = v.get(key);
  const json::Value::Array* list = field ? field->as_array() : nullptr;
  return list ? *list : kNone;
}

// "1:05.2": minutes, seconds and tenths of a project time.
std::string clock(std::uint64_t ms) { return fmt::format("{}:{:02}.{}", ms / 60000, ms / 1000 % 60, ms / 100 % 10); }
std::string span(const json::Value& v) { return clock(whole(v, "start_ms")) + "\u2013" + clock(whole(v, "end_ms")); }

// The tool's answer as the arguments of a message.
i18n::Args args(std::initializer_list<std::pair<const char*, i18n::Value>> named) {
  i18n::Args out;
  for (const auto& [name, value] : named) out.emplace(name, value);
  return out;
}

std::string seek(const json::Value& a, const json::Value&) {
  return manager::translate("editor-ai-quick-seek", args({{"time", clock(whole(a, "playhead_ms"))}}));
}

std::string split(const json::Value& a, const json::Value& asked) {
  const std::string at = clock(whole(asked, "at_ms"));
  if (!ok(a)) return manager::translate("editor-ai-quick-split-none", args({{"time", at}}));
  return manager::translate("editor-ai-quick-split", args({{"time", at}, {"clips", number(items(a, "clips").size())}}));
}

std::string trim(const json::Value& a, const json::Value& asked) {
  const json::Value* clip = a.get("clip");
  if (!clip) return {};
  return manager::translate("editor-ai-quick-trim", args({{"index", number(whole(asked, "clip_index"))},
                                                          {"start", clock(whole(*clip, "start_ms"))},
                                                          {"end", clock(whole(*clip, "end_ms"))}}));
}

// A change of one item by its id: the message when it was there, the
// not-found one when it was not.
std::string by_id(const char* done, const json::Value& a, const json::Value& asked) {
  const std::uint64_t id = a.get("id") ? whole(a, "id") : whole(asked, "id");
  return manager::translate(ok(a) ? done : "editor-ai-quick-not-found", args({{"id", number(id)}}));
}

std::string overlay_mode(const json::Value& overlay) {
  const std::string mode = text(overlay, "mode");
  const std::string id = "overlay-mode-" + mode;
  std::string shown = manager::t(id);
  return shown == id ? mode : shown;
}

std::string list(const char* heading, const json::Value::Array& entries, std::string (*line)(const json::Value&)) {
  std::string out = manager::translate(heading, args({{"count", number(entries.size())}}));
  for (const json::Value& e : entries) out += "\n" + line(e);
  return out;
}
std::string zoom_line(const json::Value& z) {
  return fmt::format("#{} {} \u00D7{:.1f}", whole(z, "id"), span(z), real(z, "scale"));
}
std::string overlay_line(const json::Value& o) { return fmt::format("#{} {} {}", whole(o, "id"), overlay_mode(o), span(o)); }
std::string broll_line(const json::Value& b) {
  return manager::translate("editor-ai-quick-broll-line",
                            args({{"id", number(whole(b, "id"))}, {"asset", number(whole(b, "asset_id"))}, {"span", span(b)}}));
}
std::string asset_line(const json::Value& a) { return fmt::format("#{} {}", whole(a, "id"), text(a, "name")); }

std::string project(const json::Value& a, const json::Value&) {
  std::string out = manager::translate("editor-ai-quick-project", args({{"name", text(a, "name")},
                                                                        {"duration", clock(whole(a, "duration_ms"))},
                                                                        {"playhead", clock(whole(a, "playhead_ms"))}}));
  return out + "\n" +
         manager::translate("editor-ai-quick-counts", args({{"clips", number(items(a, "clips").size())},
                                                            {"zooms", number(items(a, "zooms").size())},
                                                            {"overlays", number(items(a, "overlays").size())},
                                                            {"brolls", number(items(a, "brolls").size())},
                                                            {"assets", number(items(a, "assets").size())}}));
}

// Each quick command's tool and the line its answer shows as; the answer
// and the arguments it was asked with.
struct Describe {
  std::string_view tool;
  std::string (*line)(const json::Value& answer, const json::Value& asked);
};
constexpr Describe kDescribe[] = {
    {"playhead_set", seek},
    {"timeline_split", split},
    {"timeline_trim", trim},
    {"broll_add", [](const json::Value& a, const json::Value& q) { return by_id("editor-ai-quick-broll-added", a, q); }},
    {"broll_delete", [](const json::Value& a, const json::Value& q) { return by_id("editor-ai-quick-broll-deleted", a, q); }},
    {"zoom_disable", [](const json::Value& a, const json::Value& q) { return by_id("editor-ai-quick-zoom-removed", a, q); }},
    {"overlay_delete",
     [](const json::Value& a, const json::Value& q) { return by_id("editor-ai-quick-overlay-deleted", a, q); }},
    {"asset_import", [](const json::Value& a, const json::Value& q) { return by_id("editor-ai-quick-imported", a, q); }},
    {"project_get", project},
    {"zoom_list", [](const json::Value& a, const json::Value&) { return list("editor-ai-quick-zooms", items(a, "zooms"), zoom_line); }},
    {"overlay_list",
     [](const json::Value& a, const json::Value&) { return list("editor-ai-quick-overlays", items(a, "overlays"), overlay_line); }},
    {"broll_list",
     [](const json::Value& a, const json::Value&) { return list("editor-ai-quick-brolls", items(a, "brolls"), broll_line); }},
    {"asset_list",
     [](const json::Value& a, const json::Value&) { return list("editor-ai-quick-assets", items(a, "assets"), asset_line); }},
};

}  // namespace

std::string quick_answer_text(std::string_view tool, const json::Value& asked,
                              const std::expected<json::Value, std::string>& answer) {
  if (!answer) return answer.error();
  for (const Describe& d : kDescribe)
    if (d.tool == tool)
      if (std::string line = d.line(*answer, asked); !line.empty()) return line;
  auto pretty = json::to_string_pretty(*answer);
  return pretty ? std::move(*pretty) : pretty.error().message();
}

std::string slash_help(std::string_view text) {
  std::string_view word = project::trim_white_space(text);
  if (word.starts_with('/')) word.remove_prefix(1);
  if (const std::size_t space = word.find_first_of(" \t\n"); space != std::string_view::npos) word = word.substr(0, space);
  std::vector<std::string> forms = slash_command_forms(word);
  std::string out = word.empty() || !forms.empty() ? manager::t("editor-ai-commands")
                                                   : manager::t_with_str("editor-ai-unknown-command", "word", word);
  if (forms.empty()) forms = slash_command_forms();
  for (const std::string& f : forms) out += "\n" + f;
  return out;
}

}  // namespace pivra::ai_tools
