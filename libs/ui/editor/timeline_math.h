#pragma once
// The kept timeline: the clips of the edit decision end to end in list
// order, each as long as its source range (speed does not change it; gap
// clips count with their own length and play as black and silence, as the
// export writes them). Pure
// functions over the clip list, shared by playback, the tick and the
// timeline.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/project/edit_decision.h"

namespace pivra::editor {

using Clips = std::vector<project::TimelineClip>;

// The kept length of a clip: end − start, 0 when the end lies before the start.
std::uint64_t kept_length(const project::TimelineClip& clip);
// The sum of the kept lengths.
std::uint64_t timeline_length(const Clips& clips);
// The first clip in list order with start ≤ t < end; with `kept_only`, gap clips are passed over.
std::optional<std::size_t> clip_at(const Clips& clips, std::uint64_t t, bool kept_only = false);
// Where source time t lies on the kept timeline: the clips before the one
// holding it (in list order) whole, that clip up to t (nothing of a gap
// clip). A time no clip holds lies at the start of the clip with the
// nearest start after it, or at the end. Clips need not be in source order.
std::uint64_t kept_position(const Clips& clips, std::uint64_t t);
// kept_position over the same clips for many times (a row of chips):
// O(log n) each where no two clips share source time, as recordings cut
// into clips have it; else through kept_position itself.
class KeptPositions {
 public:
  explicit KeptPositions(const Clips& clips);
  std::uint64_t operator()(std::uint64_t t) const;
  // Whether t lies before every clip or after them all (what the trims at
  // the playhead drop); false without clips.
  bool outside(std::uint64_t t) const { return !clips_.empty() && (t < first_start_ || t >= last_end_); }

 private:
  const Clips& clips_;
  std::uint64_t first_start_ = 0, last_end_ = 0;  // the earliest start and latest end of the clips
  std::vector<std::uint64_t> before_;  // the kept lengths before each clip, in list order
  std::vector<std::size_t> by_start_;  // the clips' indices by their start
  bool apart_ = true;                  // no two clips overlap or start together
};
// The source time at kept-timeline position k, the inverse of
// kept_position: the clip there (in list order) at k's offset into it, a
// clip boundary as the start of the later clip; past the end, the last
// clip's end. k itself without clips.
std::uint64_t source_at_kept(const Clips& clips, std::uint64_t k);
// The source time `by` ms of the kept timeline after t (before it for a
// negative `by`): a frame step, which passes over what the edit cuts away
// and goes through a gap clip as long as it is. A t that no clip holds
// steps from where it lies (the next clip's start). Not before the
// timeline's start; past its end, the last clip's end. t + by (not below
// 0) without clips.
std::uint64_t step_on_timeline(const Clips& clips, std::uint64_t t, std::int64_t by);
// Where the playhead at source time t stands on the kept timeline: as
// kept_position, and inside a gap clip as far into it as t (a gap plays;
// what starts in it is placed at its start, as the export places it).
std::uint64_t playhead_position(const Clips& clips, std::uint64_t t);
// The move of `frames` frames of the take from edit time t (back for a
// negative count), for a frame step: to the start of the frame that many
// after (before) the one shown at t (the last that starts at or before it),
// in whole ms at or after that start, so that it is the frame shown there.
// `frames_ns` are the screen's frame times and `epoch_ms` the edit's start
// on their clock; past the last frame (or the first) at the take's mean
// frame interval; `fallback_ms` a frame without two frame times.
std::int64_t frame_step_ms(const std::vector<std::uint64_t>& frames_ns, std::uint64_t epoch_ms, std::uint64_t t,
                           std::int64_t frames, std::int64_t fallback_ms);
// The smallest clip start at or after t.
std::optional<std::uint64_t> next_clip_start(const Clips& clips, std::uint64_t t);
// The source time shown at t's place on the kept timeline: t when a clip
// holds it, else the nearest clip start after it, else the end of the last
// clip in list order (its last millisecond); t without clips.
std::uint64_t shown_source_time(const Clips& clips, std::uint64_t t);
// The first clip after `index` in list order that is not empty (a gap plays).
std::optional<std::size_t> next_playable(const Clips& clips, std::size_t index);
// The last clip of the run that plays on from clip `index` as one stretch of
// the source: each next clip in list order takes the source up where the one
// before leaves it (as a split leaves them), at the same speed and volume,
// with no transition between them. `index` itself when the next clip jumps.
std::size_t flows_to(const Clips& clips, const std::vector<project::ClipTransition>& transitions, std::size_t index);
// What the run from clip `index` (to flows_to's clip) plays, as the streams
// opened for it were asked: where it ends in the source, at what speed and
// volume. An edit that changes any of them leaves those streams playing
// something else.
struct PlayedRun {
  std::uint64_t end_ms = 0;
  float speed = 1, volume = 1;
  bool operator==(const PlayedRun&) const = default;
};
PlayedRun played_run(const Clips& clips, const std::vector<project::ClipTransition>& transitions, std::size_t index);
// Where playback starts over: the first clip that is not empty, else the last
// clip's end − 1; 0 without clips.
std::uint64_t loop_start(const Clips& clips);
// The clip playback starts over in when it loops: the first clip that is not
// empty, a gap as any other.
std::optional<std::size_t> loop_clip(const Clips& clips);

}  // namespace pivra::editor
