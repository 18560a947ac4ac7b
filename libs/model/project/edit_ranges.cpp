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

// An item whose start lies after its end, turned round.
template <class Item>
void turn_round(Changes& c, Item& item, const char* list, std::size_t i) {
  if (item.start_ms <= item.end_ms) return;
  std::swap(item.start_ms, item.end_ms);
  c.add(item_key(list, i, "start_ms"));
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
    turn_round(c, clip, "clips", i);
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
    if (was.start_ms <= was.end_ms && in(was.feather_in_ms, r::kZoomFeatherMs) &&
        in(was.feather_out_ms, r::kZoomFeatherMs) && in(was.center[0], r::kZoomCenter) &&
        in(was.center[1], r::kZoomCenter) && in(was.scale, r::kZoomScale))
      continue;
    ZoomSegment& z = zooms.edit()[i];
    turn_round(c, z, "zooms", i);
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

// A member of one of the edit's style records, its range and its key:
// a value that is not a number takes the record's default.
template <class Record, class T>
struct StyleNumber {
  T Record::*member;
  NumberRange range;
  const char* key;
};

template <class Record, class T, std::size_t N>
void fit_members(Changes& c, Record& record, const StyleNumber<Record, T> (&numbers)[N]) {
  static const Record defaults{};
  for (const auto& n : numbers) fit(c, record.*(n.member), n.range, defaults.*(n.member), key(n.key));
}

void fit_styles(Changes& c, EditDecision& edit) {
  using Bg = BackgroundStyle;
  static constexpr StyleNumber<Bg, float> kBackground[] = {
      {&Bg::padding, r::kBackgroundPadding, "bg.padding"}, {&Bg::blur, r::kBackgroundBlur, "bg.blur"},
      {&Bg::radius, r::kBackgroundRadius, "bg.radius"},    {&Bg::inset, r::kBackgroundInset, "bg.inset"},
      {&Bg::shadow, r::kBackgroundShadow, "bg.shadow"},    {&Bg::canvas_radius, r::kCanvasRadius, "bg.canvas_radius"},
  };
  using Cam = CameraPipStyle;
  static constexpr StyleNumber<Cam, float> kCamera[] = {
      {&Cam::size, r::kCameraSize, "camera_pip.size"},
      {&Cam::border_width, r::kCameraBorder, "camera_pip.border_width"},
      {&Cam::corner_radius, r::kCameraCornerRadius, "camera_pip.corner_radius"},
      {&Cam::shadow, r::kCameraShadow, "camera_pip.shadow"},
  };
  using Cap = CaptionsStyle;
  static constexpr StyleNumber<Cap, float> kCaptions[] = {
      {&Cap::size, r::kCaptionSize, "captions.size"},
      {&Cap::bg_opacity, r::kCaptionBgOpacity, "captions.bg_opacity"},
  };
  using Ks = KeystrokeStyle;
  static constexpr StyleNumber<Ks, float> kKeystrokeSize[] = {{&Ks::size, r::kKeystrokeSize, "keystroke.size"}};
  static constexpr StyleNumber<Ks, std::uint32_t> kKeystrokeHold[] = {
      {&Ks::hold_ms, r::kKeystrokeHoldMs, "keystroke.hold_ms"}};
  using Az = AutoZoomStyle;
  static constexpr StyleNumber<Az, double> kAutoZoom[] = {
      {&Az::zoom, r::kAutoZoomLevel, "auto_zoom_style.zoom"},
      {&Az::move_threshold, r::kAutoZoomMoveThreshold, "auto_zoom_style.move_threshold"},
  };
  static constexpr StyleNumber<Az, std::uint64_t> kAutoZoomTimes[] = {
      {&Az::idle_ms, r::kAutoZoomIdleMs, "auto_zoom_style.idle_ms"},
      {&Az::zoom_out_delay_ms, r::kAutoZoomOutDelayMs, "auto_zoom_style.zoom_out_delay_ms"},
  };
  fit_members(c, edit.bg, kBackground);
  fit_members(c, edit.camera_pip, kCamera);
  fit_members(c, edit.captions, kCaptions);
  fit_members(c, edit.keystroke, kKeystrokeSize);
  fit_members(c, edit.keystroke, kKeystrokeHold);
  fit_members(c, edit.auto_zoom_style, kAutoZoom);
  fit_members(c, edit.auto_zoom_style, kAutoZoomTimes);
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
  fit_styles(c, edit);
  const ViewState view_default;
  fit(c, edit.view.playhead_ms, r::kTimeMs, std::uint64_t{0}, key("view.playhead_ms"));
  fit(c, edit.view.timeline_zoom, r::kTimelineZoom, view_default.timeline_zoom, key("view.timeline_zoom"));
  fit(c, edit.view.playback_rate, r::kPlaybackRate, view_default.playback_rate, key("view.playback_rate"));
  fit(c, edit.view.timeline_well_h, r::kTimelineWellHeight, view_default.timeline_well_h, key("view.timeline_well_h"));
  if (c.count > c.named.size()) c.named.push_back(fmt::format("+{}", c.count - c.named.size()));
  return std::move(c.named);
}

}  // namespace pivra::project
