#include "model/project/edit_ranges.h"

#include <fmt/format.h>

#include <utility>

namespace pivra::project {

namespace {

namespace r = edit_range;

// The keys changed, the first few named; a key is made only when named.
struct Changes {
  std::vector<std::string> named;
  std::size_t count = 0;
  template <class Key>
  void add(Key&& key) {
    if (named.size() < kChangedKeysNamed) named.push_back(key());
    ++count;
  }
};

// `v` into `range` (a value that is not a number takes `fallback`); `key`
// names it when it changed.
template <class T, class Key>
void fit(Changes& c, T& v, const NumberRange& range, T fallback, Key&& key) {
  const T fitted = static_cast<T>(range.fit(static_cast<double>(v), static_cast<double>(fallback)));
  if (fitted == v) return;
  v = fitted;
  c.add(std::forward<Key>(key));
}

auto item_key(const char* list, std::size_t i, const char* member) {
  return [=] { return fmt::format("{}[{}].{}", list, i, member); };
}
auto key(const char* path) {
  return [=] { return std::string(path); };
}

// The start and end of each item of a timed list.
template <class List>
void fit_times(Changes& c, List& items, const char* list) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].start_ms <= kMaxEditTimeMs && items[i].end_ms <= kMaxEditTimeMs) continue;
    auto& item = items.edit(i);
    fit(c, item.start_ms, r::kTimeMs, std::uint64_t{0}, item_key(list, i, "start_ms"));
    fit(c, item.end_ms, r::kTimeMs, std::uint64_t{0}, item_key(list, i, "end_ms"));
  }
}

void fit_clips(Changes& c, EditItems<TimelineClip>& clips) {
  fit_times(c, clips, "clips");
  const auto& read = clips.items();
  for (std::size_t i = 0; i < read.size(); ++i) {
    const TimelineClip& was = read[i];
    const bool in_range = was.start_ms <= was.end_ms && was.speed >= r::kClipSpeed.min &&
                          was.speed <= r::kClipSpeed.max && was.volume >= r::kClipVolume.min &&
                          was.volume <= r::kClipVolume.max;
    if (in_range) continue;
    TimelineClip& clip = clips.edit()[i];
    if (clip.start_ms > clip.end_ms) {
      std::swap(clip.start_ms, clip.end_ms);
      c.add(item_key("clips", i, "start_ms"));
    }
    fit(c, clip.speed, r::kClipSpeed, 1.0f, item_key("clips", i, "speed"));
    fit(c, clip.volume, r::kClipVolume, 1.0f, item_key("clips", i, "volume"));
  }
}

void fit_zooms(Changes& c, EditItems<ZoomSegment>& zooms) {
  fit_times(c, zooms, "zooms");
  const auto& read = zooms.items();
  const auto in = [](double v, const NumberRange& range) { return v >= range.min && v <= range.max; };
  for (std::size_t i = 0; i < read.size(); ++i) {
    const ZoomSegment& was = read[i];
    if (in(was.feather_in_ms, r::kZoomFeatherMs) && in(was.feather_out_ms, r::kZoomFeatherMs) &&
        in(was.center[0], r::kZoomCenter) && in(was.center[1], r::kZoomCenter) && in(was.scale, r::kZoomScale))
      continue;
    ZoomSegment& z = zooms.edit()[i];
    fit(c, z.feather_in_ms, r::kZoomFeatherMs, std::uint32_t{0}, item_key("zooms", i, "feather_in_ms"));
    fit(c, z.feather_out_ms, r::kZoomFeatherMs, std::uint32_t{0}, item_key("zooms", i, "feather_out_ms"));
    for (int axis = 0; axis < 2; ++axis)
      fit(c, z.center[axis], r::kZoomCenter, 0.5, [i, axis] { return fmt::format("zooms[{}].center[{}]", i, axis); });
    fit(c, z.scale, r::kZoomScale, kMinZoomScale, item_key("zooms", i, "scale"));
  }
}

// A transition joins clip `boundary` and the next: one at no such pair goes.
void fit_transitions(Changes& c, EditItems<ClipTransition>& transitions, std::size_t clips) {
  const auto& read = transitions.items();
  std::vector<std::size_t> gone;
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (read[i].boundary + 1 >= clips || read[i].boundary >= clips) {
      gone.push_back(i);
      c.add(item_key("transitions", i, "boundary"));
      continue;
    }
    if (read[i].duration_ms > r::kTransitionMs.max)
      fit(c, transitions.edit()[i].duration_ms, r::kTransitionMs, std::uint64_t{400},
          item_key("transitions", i, "duration_ms"));
  }
  if (gone.empty()) return;
  auto& list = transitions.edit();
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*it));
}

}  // namespace

std::vector<std::string> fit_to_ranges(EditDecision& edit) {
  Changes c;
  fit_clips(c, edit.clips);
  fit_zooms(c, edit.zooms);
  fit_transitions(c, edit.transitions, edit.clips.size());
  fit_times(c, edit.overlays, "overlays");
  fit_times(c, edit.brolls, "brolls");
  fit_times(c, edit.camera_layouts, "camera_layouts");
  fit_times(c, edit.transform3d, "transform3d");
  fit_times(c, edit.markers, "markers");
  fit_times(c, edit.keystrokes, "keystrokes");
  for (std::size_t i = 0; i < edit.semantics.size(); ++i) {
    auto& region = edit.semantics[i];
    fit(c, region.t_start.ms, r::kTimeMs, std::uint64_t{0}, item_key("semantics", i, "t_start.ms"));
    fit(c, region.t_end.ms, r::kTimeMs, std::uint64_t{0}, item_key("semantics", i, "t_end.ms"));
  }
  if (edit.trim) {
    fit(c, edit.trim->first, r::kTimeMs, std::uint64_t{0}, key("trim[0]"));
    fit(c, edit.trim->second, r::kTimeMs, std::uint64_t{0}, key("trim[1]"));
  }
  const CursorStyle cursor_default;
  fit(c, edit.cursor.scale, r::kCursorScale, cursor_default.scale, key("cursor.scale"));
  fit(c, edit.cursor.click_zoom, r::kCursorClickZoom, cursor_default.click_zoom, key("cursor.click_zoom"));
  const AudioMix mix_default;
  fit(c, edit.audio.mic_volume, r::kMixVolume, mix_default.mic_volume, key("audio.mic_volume"));
  fit(c, edit.audio.sys_volume, r::kMixVolume, mix_default.sys_volume, key("audio.sys_volume"));
  fit(c, edit.audio.music_volume, r::kMixVolume, mix_default.music_volume, key("audio.music_volume"));
  fit(c, edit.audio.fade_in_ms, r::kFadeMs, std::uint64_t{0}, key("audio.fade_in_ms"));
  fit(c, edit.audio.fade_out_ms, r::kFadeMs, std::uint64_t{0}, key("audio.fade_out_ms"));
  const ViewState view_default;
  fit(c, edit.view.playhead_ms, r::kTimeMs, std::uint64_t{0}, key("view.playhead_ms"));
  fit(c, edit.view.timeline_zoom, r::kTimelineZoom, view_default.timeline_zoom, key("view.timeline_zoom"));
  fit(c, edit.view.playback_rate, r::kPlaybackRate, view_default.playback_rate, key("view.playback_rate"));
  if (c.count > c.named.size()) c.named.push_back(fmt::format("+{}", c.count - c.named.size()));
  return std::move(c.named);
}

}  // namespace pivra::project
