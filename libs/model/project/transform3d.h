#pragma once
// 3D camera moves: the video plane tilts, turns and scales over a stretch of
// the timeline. Poses of every move, the return to flat between moves, and the
// placing of new moves in free time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/project/finite.h"
#include "json/record.h"

namespace pivra::transform3d {

struct Transform3dPose {
  float yaw = 0;
  float pitch = 0;
  float persp = 0;
  float x = 0;
  float y = 0;
  float scale = 1.0f;

  static constexpr Transform3dPose flat() { return {}; }
  [[nodiscard]] Transform3dPose clamped() const;
  bool operator==(const Transform3dPose&) const = default;
};

enum class Transform3dAction : std::uint8_t {
  push_in, pull_out, pan, sweep, enter, orbit, rise, turn, hero, reset
};
enum class MotionEase : std::uint8_t { linear, smooth, ease_out, spring };

// The editor's chip ids, "x3d-push" and so on.
std::optional<Transform3dAction> action_from_chip(std::string_view chip);
// The ease a new move of this action takes.
MotionEase action_ease(Transform3dAction action);
// Eased progress; "spring" overshoots up to 1.12.
float apply_ease(MotionEase ease, float p);

// What shapes a move, apart from its time range.
struct MotionShape {
  Transform3dAction action = Transform3dAction::push_in;
  bool continuity = true;
  bool breathe = false;
  float strength = 0.7f;
  Transform3dPose start;
  Transform3dPose end;
  MotionEase ease = MotionEase::smooth;
  bool operator==(const MotionShape&) const = default;
};

struct Transform3dSegment : MotionShape {
  std::uint64_t id = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;

  static Transform3dSegment make(std::uint64_t id, std::uint64_t start_ms, std::uint64_t end_ms,
                                 Transform3dAction action);
  // Refills both poses from the action, the strength and `continuity`;
  // `base` is the pose the camera has when the move begins.
  void apply_action(const Transform3dPose& base);
  [[nodiscard]] Transform3dSegment clamped() const;
  bool operator==(const Transform3dSegment&) const = default;
};

// A range for a new move near t, or none when there is no room.
std::optional<std::pair<std::uint64_t, std::uint64_t>> place_transform3d(
    const std::vector<Transform3dSegment>& segments, std::uint64_t t, std::uint64_t media_ms);
Transform3dPose transform3d_pose_at(const std::vector<Transform3dSegment>& segments,
                                    std::uint64_t t);
Transform3dPose idle_pose_at(const std::vector<Transform3dSegment>& segments, std::uint64_t t);

// A move saved as a camera-move preset: a segment without its times.
struct MotionMove : MotionShape {
  std::uint64_t span_ms = 2500;
  bool operator==(const MotionMove&) const = default;
};

inline constexpr std::string_view kMotionPresetKind = "pivra.motion_preset.v1";

struct MotionPreset {
  std::string id;
  std::string name;
  std::uint64_t created_ms = 0;
  std::string kind = std::string(kMotionPresetKind);
  MotionMove move;
  bool operator==(const MotionPreset&) const = default;
};

PIVRA_ENUM(Transform3dAction, "Transform3dAction",
           variant(Transform3dAction::push_in, "push_in"),
           variant(Transform3dAction::pull_out, "pull_out"), variant(Transform3dAction::pan, "pan"),
           variant(Transform3dAction::sweep, "sweep"), variant(Transform3dAction::enter, "enter"),
           variant(Transform3dAction::orbit, "orbit"), variant(Transform3dAction::rise, "rise"),
           variant(Transform3dAction::turn, "turn"), variant(Transform3dAction::hero, "hero"),
           variant(Transform3dAction::reset, "reset"));
PIVRA_ENUM(MotionEase, "MotionEase", variant(MotionEase::linear, "linear"),
           variant(MotionEase::smooth, "smooth"), variant(MotionEase::ease_out, "ease_out"),
           variant(MotionEase::spring, "spring"));

using project::pivra_json_after_read;

PIVRA_RECORD(Transform3dPose, "Transform3dPose",
             field("yaw", &Transform3dPose::yaw, defaulted),
             field("pitch", &Transform3dPose::pitch, defaulted),
             field("persp", &Transform3dPose::persp, defaulted),
             field("x", &Transform3dPose::x, defaulted),
             field("y", &Transform3dPose::y, defaulted),
             field("scale", &Transform3dPose::scale, defaulted));
PIVRA_RECORD(Transform3dSegment, "Transform3dSegment",
             field("id", &Transform3dSegment::id, required),
             field("start_ms", &Transform3dSegment::start_ms, required),
             field("end_ms", &Transform3dSegment::end_ms, required),
             field("action", &Transform3dSegment::action, defaulted),
             field("continuity", &Transform3dSegment::continuity, defaulted),
             field("breathe", &Transform3dSegment::breathe, defaulted),
             field("strength", &Transform3dSegment::strength, defaulted),
             field("start", &Transform3dSegment::start, defaulted),
             field("end", &Transform3dSegment::end, defaulted),
             field("ease", &Transform3dSegment::ease, defaulted));
PIVRA_RECORD(MotionMove, "MotionMove", field("action", &MotionMove::action, defaulted),
             field("continuity", &MotionMove::continuity, defaulted),
             field("breathe", &MotionMove::breathe, defaulted),
             field("strength", &MotionMove::strength, defaulted),
             field("start", &MotionMove::start, defaulted),
             field("end", &MotionMove::end, defaulted),
             field("ease", &MotionMove::ease, defaulted),
             field("span_ms", &MotionMove::span_ms, defaulted));
PIVRA_RECORD(MotionPreset, "MotionPreset", field("id", &MotionPreset::id, required),
             field("name", &MotionPreset::name, required),
             field("created_ms", &MotionPreset::created_ms, defaulted),
             field("kind", &MotionPreset::kind, defaulted),
             field("move", &MotionPreset::move, required));

}  // namespace pivra::transform3d
