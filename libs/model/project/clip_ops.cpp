#include "model/project/clip_ops.h"

#include <fmt/format.h>

#include <algorithm>

#include "model/project/timeline_order.h"
#include "base/saturating.h"

namespace pivra::project {

namespace {

std::uint64_t length(const TimelineClip& c) { return base::sub_sat(c.end_ms, c.start_ms); }

bool has_boundary(const Transitions& transitions, std::uint64_t b) {
  return std::any_of(transitions.begin(), transitions.end(),
                     [&](const ClipTransition& t) { return t.boundary == b; });
}

// 2 x the shorter neighbour, each halved when it carries a transition at its
// other end too, at most 10 s.
std::uint64_t limit_at(const Clips& clips, std::uint64_t i, const Transitions& transitions) {
  if (i + 1 >= clips.size()) return 0;
  std::uint64_t left = length(clips[i]);
  if (i > 0 && has_boundary(transitions, i - 1)) left /= 2;
  std::uint64_t right = length(clips[i + 1]);
  if (has_boundary(transitions, i + 1)) right /= 2;
  return std::min<std::uint64_t>(2 * std::min(left, right), kMaxTransitionMs);
}

bool inside(const TimelineClip& c, std::uint64_t a, std::uint64_t b) {
  return c.start_ms >= a && c.end_ms <= b;
}

// What both trims share; `keep_after` chooses the side of t that stays.
bool trim_clips(Clips& clips, Transitions& transitions, std::uint64_t t, bool keep_after) {
  if (clips.empty()) return false;
  const Clips old_clips = clips;
  const Transitions old_transitions = transitions;
  auto ids = split_clip_shift_transitions(clips, transitions, t);
  auto straddles = std::find_if(clips.begin(), clips.end(), [&](const TimelineClip& c) {
    return c.start_ms < t && t < c.end_ms;
  });
  if (straddles != clips.end()) {
    if (!keep_after && t - straddles->start_ms >= kMinClipPieceMs) straddles->end_ms = t;
    if (keep_after && straddles->end_ms - t >= kMinClipPieceMs) straddles->start_ms = t;
  }
  std::erase_if(clips, [&](const TimelineClip& c) {
    bool side = keep_after ? c.start_ms >= t : c.end_ms <= t;
    return !side || length(c) < kMinClipPieceMs;
  });
  bool content = std::any_of(clips.begin(), clips.end(), [](const TimelineClip& c) {
    return !c.gap && length(c) >= kMinClipPieceMs;
  });
  if (!content) {
    clips = old_clips;
    transitions = old_transitions;
    return false;
  }
  reanchor_transitions(ids, clips, transitions);
  return clips != old_clips;
}

}  // namespace

bool split_clip_at(Clips& clips, std::uint64_t t) {
  auto it = std::find_if(clips.begin(), clips.end(), [&](const TimelineClip& c) {
    return base::add_sat(c.start_ms, kMinClipPieceMs) <= t &&
           base::add_sat(t, kMinClipPieceMs) <= c.end_ms;
  });
  if (it == clips.end()) return false;
  std::uint64_t next_id = 0;
  for (const auto& c : clips) next_id = std::max(next_id, c.id);
  TimelineClip piece = *it;
  piece.id = next_id + 1;
  piece.start_ms = t;
  it->end_ms = t;
  clips.insert(it + 1, piece);
  return true;
}

bool cut_clip_range(Clips& clips, std::uint64_t a, std::uint64_t b) {
  if (b <= a || clips.empty()) return false;
  if (std::all_of(clips.begin(), clips.end(), [&](const TimelineClip& c) { return inside(c, a, b); }))
    return false;
  // Ends too close to a clip's edge are not split and their pieces go whole,
  // so the refusal is judged on the result: the timeline never ends up empty.
  Clips cut = clips;
  split_clip_at(cut, a);
  split_clip_at(cut, b);
  if (std::erase_if(cut, [&](const TimelineClip& c) { return c.end_ms > a && c.start_ms < b; }) == 0 || cut.empty())
    return false;
  clips = std::move(cut);
  return true;
}

bool move_clip_range(Clips& clips, std::uint64_t a, std::uint64_t b,
                     std::optional<std::uint64_t> target) {
  if (b <= a || clips.empty() || (target && a <= *target && *target < b)) return false;
  split_clip_at(clips, a);
  split_clip_at(clips, b);
  Clips moved, rest;
  for (auto& c : clips) (inside(c, a, b) ? moved : rest).push_back(c);
  if (moved.empty()) return false;
  auto at = rest.end();
  if (target)
    at = std::find_if(rest.begin(), rest.end(), [&](const TimelineClip& c) {
      return c.start_ms <= *target && *target < c.end_ms;
    });
  rest.insert(at, moved.begin(), moved.end());
  clips = std::move(rest);
  return true;
}

bool trim_clips_after(Clips& clips, Transitions& transitions, std::uint64_t t) {
  return trim_clips(clips, transitions, t, false);
}

bool trim_clips_before(Clips& clips, Transitions& transitions, std::uint64_t t) {
  return trim_clips(clips, transitions, t, true);
}

bool slide_clip_overwrite(Clips& clips, Transitions& transitions, std::uint64_t clip_id,
                          std::int64_t delta_ms) {
  auto find = [&]() {
    return static_cast<std::size_t>(
        std::find_if(clips.begin(), clips.end(), [&](const TimelineClip& c) { return c.id == clip_id; }) -
        clips.begin());
  };
  if (delta_ms == 0 || clips.size() < 2 || find() == clips.size()) return false;
  const Clips old = clips;
  std::uint64_t d = delta_ms < 0 ? static_cast<std::uint64_t>(-(delta_ms + 1)) + 1
                                 : static_cast<std::uint64_t>(delta_ms);
  if (delta_ms < 0) {
    while (find() > 0) {
      std::size_t before = find() - 1;
      std::uint64_t len = length(clips[before]);
      if (d < len) {
        clips[before].end_ms = clips[before].end_ms > d ? clips[before].end_ms - d : 0;
        break;
      }
      remove_clip_with_transitions(clips, transitions, before);
      if (before == 0 || d == len) break;
      d -= len;
    }
  } else {
    while (find() + 1 < clips.size()) {
      std::size_t after = find() + 1;
      std::uint64_t len = length(clips[after]);
      if (d < len) {
        clips[after].start_ms = base::add_sat(clips[after].start_ms, d);
        break;
      }
      remove_clip_with_transitions(clips, transitions, after);
      if (d == len) break;
      d -= len;
    }
  }
  clean_transitions(clips, transitions);
  return clips != old;
}

Clips first_clips(std::uint64_t media_ms, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& left_out) {
  auto cuts = left_out;
  std::sort(cuts.begin(), cuts.end());
  Clips clips;
  std::uint64_t from = 0;
  auto keep = [&](std::uint64_t to) {
    if (to <= from) return;
    TimelineClip c;
    c.id = clips.size() + 1;
    c.start_ms = from;
    c.end_ms = to;
    clips.push_back(c);
  };
  for (auto [a, b] : cuts) {
    keep(std::min(a, media_ms));
    from = std::max(from, std::min(b, media_ms));
  }
  keep(media_ms);
  return clips;
}

void sync_clips_duration(Clips& clips, std::uint64_t old_media_ms, std::uint64_t new_media_ms) {
  if (new_media_ms > 0 && clips.empty()) {
    TimelineClip whole;
    whole.id = 1;
    whole.end_ms = new_media_ms;
    clips.push_back(whole);
  } else if (clips.size() == 1 && clips[0].start_ms == 0 &&
             (clips[0].end_ms == old_media_ms || clips[0].end_ms <= 1)) {
    clips[0].end_ms = std::max<std::uint64_t>(new_media_ms, 1);
  }
}

std::uint64_t max_transition_ms(const Clips& clips, std::uint64_t boundary,
                                const Transitions& transitions) {
  return limit_at(clips, boundary, transitions);
}

std::vector<TransitionHandle> transition_handles(const Clips& clips,
                                                 const Transitions& transitions,
                                                 std::uint64_t media_ms) {
  std::vector<TransitionHandle> out;
  if (clips.size() < 2 || transitions.empty()) return out;
  for (const auto& tr : transitions) {
    std::uint64_t i = tr.boundary;
    if (i + 1 >= clips.size() || clips[i].gap || clips[i + 1].gap) continue;
    std::uint64_t d = std::min(limit_at(clips, i, transitions), tr.duration_ms);
    if (d < kMinTransitionMs) continue;
    std::uint64_t half = std::min(d, kMaxTransitionMs) / 2;
    double after = static_cast<double>(media_ms > clips[i].end_ms ? media_ms - clips[i].end_ms : 0) /
                   std::max(static_cast<double>(clips[i].speed), 0.25);
    double before = static_cast<double>(clips[i + 1].start_ms) /
                    std::max(static_cast<double>(clips[i + 1].speed), 0.25);
    auto out_ms = static_cast<std::uint64_t>(std::min(static_cast<double>(half), after));
    auto in_ms = static_cast<std::uint64_t>(std::min(static_cast<double>(half), before));
    if (out_ms + in_ms < kMinTransitionMs) continue;
    out.push_back({i, out_ms, in_ms, tr.kind});
  }
  return out;
}

std::string audio_timeline_afade(std::uint64_t fade_in_ms, std::uint64_t fade_out_ms,
                                 std::uint64_t timeline_ms) {
  double seconds = static_cast<double>(timeline_ms) / 1000.0;
  if (seconds < 0.04) return {};
  std::uint64_t m = std::min<std::uint64_t>(timeline_ms, 5000);
  double fi = static_cast<double>(std::min(m, fade_in_ms)) / 1000.0;
  double fo = static_cast<double>(std::min(m, fade_out_ms)) / 1000.0;
  std::string out;
  if (fi >= 0.04) out = fmt::format("afade=t=in:st=0:d={:.3f}", fi);
  if (fo >= 0.04) {
    if (!out.empty()) out += ',';
    out += fmt::format("afade=t=out:st={:.3f}:d={:.3f}", std::max(seconds - fo, 0.0), fo);
  }
  return out;
}

std::vector<std::uint64_t> split_clip_shift_transitions(Clips& clips, Transitions& transitions,
                                                        std::uint64_t t) {
  auto holder = std::find_if(clips.begin(), clips.end(), [&](const TimelineClip& c) {
    return c.start_ms <= t && t < c.end_ms;
  });
  bool found = holder != clips.end();
  auto index = static_cast<std::uint64_t>(holder - clips.begin());
  if (split_clip_at(clips, t) && found)
    for (auto& tr : transitions)
      if (tr.boundary >= index) ++tr.boundary;
  std::vector<std::uint64_t> ids;
  ids.reserve(clips.size());
  for (const auto& c : clips) ids.push_back(c.id);
  return ids;
}

void reanchor_transitions(const std::vector<std::uint64_t>& ids, const Clips& clips,
                          Transitions& transitions) {
  auto position = [&](std::uint64_t id) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < clips.size(); ++i)
      if (clips[i].id == id) return i;
    return std::nullopt;
  };
  Transitions kept;
  for (auto tr : transitions) {
    if (tr.boundary + 1 >= ids.size()) continue;
    auto p = position(ids[tr.boundary]);
    auto q = position(ids[tr.boundary + 1]);
    if (!p || !q || *q != *p + 1) continue;
    tr.boundary = *p;
    kept.push_back(tr);
  }
  transitions = std::move(kept);
  clean_transitions(clips, transitions);
}

void carry_transitions(const Clips& before, const Clips& after, Transitions& transitions) {
  // Which clip of `before` each clip of `after` was cut from: the rewrites
  // keep list order, so the walk goes forward; a clip goes on being the
  // origin while its pieces follow each other in source order (a copy of
  // the same range later in the list is the next clip's).
  const auto holds = [](const TimelineClip& whole, const TimelineClip& piece) {
    return whole.gap == piece.gap && whole.start_ms <= piece.start_ms && piece.end_ms <= whole.end_ms;
  };
  std::vector<std::optional<std::size_t>> origin(after.size());
  std::size_t from = 0;  // where the search for the next origin starts
  for (std::size_t j = 0; j < after.size(); ++j) {
    if (j > 0 && origin[j - 1]) from = *origin[j - 1] + (after[j].start_ms >= after[j - 1].end_ms ? 0 : 1);
    for (std::size_t k = from; k < before.size(); ++k)
      if (holds(before[k], after[j])) {
        origin[j] = k;
        break;
      }
  }
  // A cut lives on where the last piece of its outgoing clip meets the first
  // piece of its incoming one, however much of either a rewrite trimmed.
  Transitions kept;
  for (auto tr : transitions) {
    for (std::size_t j = 0; j + 1 < after.size(); ++j)
      if (origin[j] == tr.boundary && origin[j + 1] == tr.boundary + 1) {
        tr.boundary = j;
        kept.push_back(tr);
        break;
      }
  }
  transitions = std::move(kept);
  clean_transitions(after, transitions);
}

void clean_transitions(const Clips& clips, Transitions& transitions) {
  std::erase_if(transitions, [&](const ClipTransition& t) { return t.boundary + 1 >= clips.size(); });
  std::vector<std::uint64_t> limits;
  limits.reserve(transitions.size());
  for (const auto& t : transitions) limits.push_back(limit_at(clips, t.boundary, transitions));
  for (std::size_t i = 0; i < transitions.size(); ++i)
    transitions[i].duration_ms = std::min(transitions[i].duration_ms, limits[i]);
  std::erase_if(transitions, [](const ClipTransition& t) { return t.duration_ms < kMinTransitionMs; });
}

void remove_clip_with_transitions(Clips& clips, Transitions& transitions, std::size_t index) {
  if (index >= clips.size()) return;
  clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(index));
  std::erase_if(transitions, [&](const ClipTransition& t) {
    return t.boundary == index || t.boundary + 1 == index;
  });
  for (auto& t : transitions)
    if (t.boundary > index) --t.boundary;
}

}  // namespace pivra::project
