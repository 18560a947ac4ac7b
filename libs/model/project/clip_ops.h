#pragma once
// Operations on the clip and transition lists of an edit decision: split,
// cut, move, trim, slide, fit to the media length, and the transition
// handles and audio fades that rendering takes from them. None fails: a
// request that cannot be carried out leaves the lists as they were.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/project/edit_decision.h"

namespace pivra::project {

// The shortest piece a split may leave on either side.
inline constexpr std::uint64_t kMinClipPieceMs = 80;
// Transitions shorter than this are not played.
inline constexpr std::uint64_t kMinTransitionMs = 60;
inline constexpr std::uint64_t kMaxTransitionMs = 10000;

using Clips = std::vector<TimelineClip>;
using Transitions = std::vector<ClipTransition>;

struct TransitionHandle {
  std::uint64_t boundary = 0;
  // Timeline ms the outgoing clip plays past its end, and the incoming clip
  // starts before its start.
  std::uint64_t out_ms = 0;
  std::uint64_t in_ms = 0;
  TransitionKind kind = TransitionKind::crossfade;
  bool operator==(const TransitionHandle&) const = default;
};

bool split_clip_at(Clips& clips, std::uint64_t t);
bool cut_clip_range(Clips& clips, std::uint64_t a, std::uint64_t b);
bool move_clip_range(Clips& clips, std::uint64_t a, std::uint64_t b,
                     std::optional<std::uint64_t> target);
bool trim_clips_after(Clips& clips, Transitions& transitions, std::uint64_t t);
bool trim_clips_before(Clips& clips, Transitions& transitions, std::uint64_t t);
bool slide_clip_overwrite(Clips& clips, Transitions& transitions, std::uint64_t clip_id,
                          std::int64_t delta_ms);
// The first clip list of a recording of `media_ms`: the whole of it but the
// `left_out` ranges [start, end) (its pauses), ids from 1.
Clips first_clips(std::uint64_t media_ms, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& left_out);
void sync_clips_duration(Clips& clips, std::uint64_t old_media_ms, std::uint64_t new_media_ms);
std::uint64_t max_transition_ms(const Clips& clips, std::uint64_t boundary,
                                const Transitions& transitions);
std::vector<TransitionHandle> transition_handles(const Clips& clips,
                                                 const Transitions& transitions,
                                                 std::uint64_t media_ms);
// The fade part of the audio filter of the produced timeline.
std::string audio_timeline_afade(std::uint64_t fade_in_ms, std::uint64_t fade_out_ms,
                                 std::uint64_t timeline_ms);

// Transition upkeep around the operations above.
std::vector<std::uint64_t> split_clip_shift_transitions(Clips& clips, Transitions& transitions,
                                                        std::uint64_t t);
void reanchor_transitions(const std::vector<std::uint64_t>& ids_before, const Clips& clips,
                          Transitions& transitions);
// After any rewrite of the clip list (splits, cuts, speed changes, moves)
// from `before` to `after`, which keep list order: each transition follows
// the cut it was put on, which lives on where what is left of its outgoing
// clip meets what is left of its incoming one (a pause trimmed at either
// edge, a split or a speed change elsewhere leave it). A cut the rewrite
// took away (a clip gone whole, a range across it, clips moved apart) takes
// its transition with it; the durations are then held to the new neighbours.
void carry_transitions(const Clips& before, const Clips& after, Transitions& transitions);
void clean_transitions(const Clips& clips, Transitions& transitions);
void remove_clip_with_transitions(Clips& clips, Transitions& transitions, std::size_t index);

}  // namespace pivra::project
