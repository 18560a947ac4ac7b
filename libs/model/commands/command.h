#pragma once
// The automation command model: one edit as an operation name and a JSON
// object of arguments, its builders, the canonical operation names and the
// error of applying and building commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/project/edit_decision.h"
#include "json/value.h"

namespace pivra::command {

using project::TimeClock;
using project::TimeMs;

// What a plug-in may be granted.
enum class Capability : std::uint8_t {
  project_read, project_write, timeline_read, timeline_write, media_read, ai_speech, ai_ocr,
  ai_vision, gpu_render, storage, network, export_
};
std::string_view capability_name(Capability c);

struct HostError {
  enum class Kind : std::uint8_t {
    permission_denied, unsupported_api, already_registered, unknown_plugin, unknown_media_ref,
    invalid_argument, not_implemented, other
  };
  Kind kind = Kind::other;
  // The name, reference or message of the kinds that carry text.
  std::string text;
  Capability capability = Capability::project_read;
  std::uint32_t plugin_version = 0;
  std::uint32_t host_version = 0;

  static HostError invalid_argument(std::string message) {
    return HostError{Kind::invalid_argument, std::move(message)};
  }
  std::string message() const;
  bool operator==(const HostError&) const = default;
};

// The kind of a background job: "export", "transcribe", "audio_export".
using JobKind = std::string;
inline JobKind job_kind_export() { return "export"; }

struct Command {
  std::string op;
  json::Value args{json::Object{}};

  // An argument value that is not an object becomes an empty object.
  static Command make(std::string_view op, std::optional<json::Object> args = std::nullopt);

  static Command playhead_set(TimeMs at);
  static Command timeline_split(TimeMs at);
  static Command timeline_trim_before(TimeMs at);
  static Command timeline_trim_after(TimeMs at);
  static Command timeline_trim(std::uint32_t clip_index, TimeMs start, TimeMs end);
  static Command zoom_set(std::optional<std::uint64_t> id, TimeMs start, TimeMs end,
                          std::optional<double> scale);
  static Command zoom_disable(std::uint64_t id);
  static Command broll_add(std::uint64_t asset_id, TimeMs start, TimeMs end,
                           std::optional<std::uint64_t> asset_in_ms);
  static Command broll_move(std::uint64_t id);
  static Command broll_delete(std::uint64_t id);
  static Command overlay_delete(std::uint64_t id);
  static Command cursor_set();
  static Command overlay_add(TimeMs start, TimeMs end, std::string_view mode);
  static Command create_marker(TimeMs start, TimeMs end, std::string_view kind,
                               std::string_view label);

  // Inserts or replaces one argument, keeping the key's first place.
  Command& set(std::string key, json::Value value);

  // Playhead moves and host requests: no undo snapshot is taken for them.
  bool is_view_only() const;
};

// The canonical name of a dotted or alias operation name; any other name is
// returned unchanged (exact, case-sensitive).
std::string_view canon_op(std::string_view op);

}  // namespace pivra::command
