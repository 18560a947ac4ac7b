// Quick commands of the chat box: slash commands and a few fixed phrases that
// run a tool at once, without the chat model.

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "model/ai/ai_tools.h"
#include "model/project/text.h"

namespace pivra::ai_tools {

namespace {

// Digits with an optional leading "+" that fit 64 bits; nothing else.
std::optional<std::uint64_t> whole_number(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Splits at the first white-space character: the text before it and
// everything after it (the whole text and nothing when there is none).
std::pair<std::string_view, std::string_view> split_first_space(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t at = pos;
    if (project::is_white_space(project::next_char(s, pos))) return {s.substr(0, at), s.substr(pos)};
  }
  return {s, {}};
}

// The pieces of `s` between runs of white space.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  for (s = project::trim_white_space(s); !s.empty(); s = project::trim_white_space(s)) {
    auto [word, rest] = split_first_space(s);
    out.push_back(word);
    s = rest;
  }
  return out;
}

enum class Form { none, number, three_numbers, path };

struct Slash {
  std::string_view word;
  std::string_view tool;
  Form form;
  std::array<std::string_view, 3> keys;
};

// Each word and the tool it names, with the arguments it takes from the rest.
constexpr Slash kSlash[] = {
    {"seek", "playhead_set", Form::number, {"ms"}},
    {"playhead", "playhead_set", Form::number, {"ms"}},
    {"playhead_set", "playhead_set", Form::number, {"ms"}},
    {"split", "timeline_split", Form::number, {"at_ms"}},
    {"timeline_split", "timeline_split", Form::number, {"at_ms"}},
    {"trim", "timeline_trim", Form::three_numbers, {"clip_index", "start_ms", "end_ms"}},
    {"timeline_trim", "timeline_trim", Form::three_numbers, {"clip_index", "start_ms", "end_ms"}},
    {"add-broll", "broll_add", Form::three_numbers, {"asset_id", "start_ms", "end_ms"}},
    {"broll_add", "broll_add", Form::three_numbers, {"asset_id", "start_ms", "end_ms"}},
    {"broll_delete", "broll_delete", Form::number, {"id"}},
    {"zoom_disable", "zoom_disable", Form::number, {"id"}},
    {"overlay_delete", "overlay_delete", Form::number, {"id"}},
    {"asset_import", "asset_import", Form::path, {"path"}},
    {"status", "project_get", Form::none, {}},
    {"project", "project_get", Form::none, {}},
    {"project_get", "project_get", Form::none, {}},
    {"zooms", "zoom_list", Form::none, {}},
    {"zoom_list", "zoom_list", Form::none, {}},
    {"masks", "overlay_list", Form::none, {}},
    {"overlays", "overlay_list", Form::none, {}},
    {"overlay_list", "overlay_list", Form::none, {}},
    {"brolls", "broll_list", Form::none, {}},
    {"broll_list", "broll_list", Form::none, {}},
    {"assets", "asset_list", Form::none, {}},
    {"asset_list", "asset_list", Form::none, {}},
};

std::optional<ChatCommand> slash_command(std::string_view text) {
  auto [word, after] = split_first_space(text);
  const std::string_view rest = project::trim_white_space(after);
  if (word.empty()) return std::nullopt;
  const Slash* slash = nullptr;
  for (const Slash& s : kSlash)
    if (s.word == word) slash = &s;
  if (!slash) return std::nullopt;

  ChatCommand command{std::string(slash->tool), {}};
  auto put = [&](std::string_view key, json::Value v) { command.args.insert_or_assign(std::string(key), std::move(v)); };
  switch (slash->form) {
    case Form::none: break;
    case Form::number: {
      auto n = whole_number(rest);
      if (!n) return std::nullopt;
      put(slash->keys[0], json::Value::unsigned_int(*n));
      break;
    }
    case Form::three_numbers: {
      std::vector<std::uint64_t> numbers;
      for (std::string_view w : words(rest))
        if (auto n = whole_number(w); n && numbers.size() < 3) numbers.push_back(*n);
      if (numbers.size() < 3) return std::nullopt;
      for (std::size_t i = 0; i < 3; ++i) put(slash->keys[i], json::Value::unsigned_int(numbers[i]));
      break;
    }
    case Form::path:
      if (rest.empty()) return std::nullopt;
      put(slash->keys[0], json::Value(std::string(rest)));
      break;
  }
  return command;
}

// The words of the table's rows for `tool` the chat lists: the tool's own
// name only where it has no other word.
bool listed_word(const Slash& s) {
  if (s.word != s.tool) return true;
  return std::ranges::count_if(kSlash, [&](const Slash& o) { return o.tool == s.tool; }) == 1;
}

std::optional<ChatCommand> phrase_command(std::string_view text) {
  const std::string t = base::ascii_lower(text);
  const std::string_view s = t;
  auto has = [&](std::string_view part) { return s.find(part) != std::string_view::npos; };
  const char* tool = nullptr;
  if (has("project") || has("摘要") || s == "status") tool = "project_get";
  else if (s.starts_with("list broll") || has("broll list")) tool = "broll_list";
  else if (s.starts_with("list asset") || has("素材")) tool = "asset_list";
  else if (s.starts_with("list zoom")) tool = "zoom_list";
  else if (s.starts_with("list overlay") || s.starts_with("list mask")) tool = "overlay_list";
  if (!tool) return std::nullopt;
  return ChatCommand{tool, {}};
}

}  // namespace

std::vector<std::string> slash_command_forms(std::string_view prefix) {
  std::vector<std::string> forms;
  for (std::size_t i = 0; i < std::size(kSlash); ++i) {
    const Slash& first = kSlash[i];
    const auto same_tool = [&](const Slash& s) { return s.tool == first.tool; };
    if (std::any_of(kSlash, kSlash + i, same_tool)) continue;  // listed with its first row
    const bool wanted = std::any_of(kSlash + i, std::end(kSlash), [&](const Slash& s) {
      return same_tool(s) && s.word.starts_with(prefix);
    });
    if (!wanted) continue;
    std::string form = fmt::format("/{}", first.word);
    const std::size_t arguments = first.form == Form::three_numbers ? 3 : first.form == Form::none ? 0 : 1;
    for (std::size_t k = 0; k < arguments; ++k) form += fmt::format(" <{}>", first.keys[k]);
    for (const Slash& s : std::span(kSlash + i + 1, std::end(kSlash)))
      if (same_tool(s) && listed_word(s)) form += fmt::format(" \u00B7 /{}", s.word);
    forms.push_back(std::move(form));
  }
  return forms;
}

std::optional<ChatCommand> parse_chat_command(std::string_view text) {
  text = project::trim_white_space(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == '/') return slash_command(text.substr(1));
  return phrase_command(text);
}

}  // namespace pivra::ai_tools
