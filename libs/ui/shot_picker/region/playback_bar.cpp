// The playback bar beside the area once a take stopped: the timeline (the
// kept range, the playhead, the two trim handles) over the bar with play,
// speed, the mouse and keyboard overlays, the progress bar, the format,
// save, quick save, copy, moving the box, recording again and minimising
// into the region mini window.

#include <algorithm>

#include <fmt/format.h>

#include "record/region/recording_export.h"
#include "ui/pickers/palette.h"
#include "ui/pickers/picker_common.h"
#include "ui/shot_picker/region/record_bar.h"

namespace pivra::shot_picker {

namespace {

using toolkit::Icon;
using Format = settings::RegionRecordFormat;

constexpr float kInset = 8, kTrack = kPlaybackBarSize.width - 2 * kInset;

struct Span {
  std::uint64_t total = 1, start = 0, end = 1;
};

Span span_of(const RegionRecordState& s) {
  Span r;
  r.total = std::max<std::uint64_t>({s.recorded_ms, s.frames.empty() ? 0 : s.frames.back().time_ms, 1});
  r.end = std::max<std::uint64_t>(std::min(r.total, s.trim_end_ms), 1);
  r.start = std::min(r.end - 1, s.trim_start_ms);
  return r;
}

gui::Element fraction_box(float at, float width, float height, float top, float margin) {
  return gui::div().absolute().left(gui::Length::percent(at * 100)).ml(margin).top(top).w(width).h(height);
}

}  // namespace

std::string_view format_label(Format f) { return f == Format::gif ? "GIF" : f == Format::webp ? "WEBP" : "MP4"; }

std::string playback_clock_text(const RegionRecordState& s) {
  const Span sp = span_of(s);
  return region_record::format_clock_pair(s.playhead_ms > sp.start ? s.playhead_ms - sp.start : 0, sp.end - sp.start);
}

float playback_fraction(gui::Point p, gui::Bounds sel, gui::Size window) {
  const gui::Point at = place_bar(sel, window, kPlaybackBarSize);
  return std::clamp((p.x - (at.x + kInset)) / kTrack, 0.0f, 1.0f);
}

std::uint8_t playback_grab(const RegionRecordState& s, float px, gui::Bounds sel, gui::Size window) {
  const gui::Point at = place_bar(sel, window, kPlaybackBarSize);
  const Span sp = span_of(s);
  const float start_x = at.x + kInset + float(sp.start) / float(sp.total) * kTrack;
  const float end_x = at.x + kInset + float(sp.end) / float(sp.total) * kTrack;
  if (std::fabs(px - start_x) <= 8) return 1;
  if (std::fabs(px - end_x) <= 8) return 2;
  return 0;
}

gui::Element playback_bar(const ShotAreaPickerView& view, gui::Bounds sel, gui::Size window, const PickerPalette& p,
                          gui::Context<ShotAreaPickerView>& cx) {
  const RegionRecordState& s = *view.region;
  const toolkit::ThemeColors tips = pickers::toolkit_colors(*p.p);
  const gui::Point at = place_bar(sel, window, kPlaybackBarSize);
  const Span sp = span_of(s);
  const float start_f = float(sp.start) / float(sp.total), end_f = float(sp.end) / float(sp.total);
  const float play_f = std::min(float(s.playhead_ms) / float(sp.total), 1.0f);

  auto track = gui::div().w_full().h(4).rounded_full().bg(p.hover_fill()).relative();
  track.child(fraction_box(start_f, 0, 4, 0, 0)
                  .w(gui::Length::percent(std::max(end_f - start_f, 0.01f) * 100))
                  .rounded_full()
                  .bg(p.accent())
                  .opacity(0.45f));
  track.child(fraction_box(play_f, 10, 10, -4, -5).id("region-playhead").rounded_full().bg(p.accent()));
  track.child(fraction_box(start_f, 8, 14, -5, -4).id("region-trim-start").rounded(2).bg(p.text()));
  track.child(fraction_box(end_f, 8, 14, -5, -4).id("region-trim-end").rounded(2).bg(p.text()));
  auto timeline = gui::div()
                      .id("region-timeline")
                      .w(kPlaybackBarSize.width)
                      .h(18)
                      .px(kInset)
                      .flex()
                      .flex_row()
                      .items_center()
                      .cursor(gui::CursorStyle::PointingHand)
                      .on_mouse_down(gui::MouseButton::Left,
                                     cx.listener<gui::MouseDownEvent>([sel, window](ShotAreaPickerView& v,
                                                                                    const gui::MouseDownEvent& e,
                                                                                    gui::Window& w,
                                                                                    gui::Context<ShotAreaPickerView>& c) {
                                       w.stop_propagation();
                                       if (!v.region) return;
                                       const std::uint8_t grab = playback_grab(*v.region, e.position.x, sel, window);
                                       v.apply_region_play_action(
                                           {grab, playback_fraction(e.position, sel, window)}, w, c);
                                     }))
                      .child(std::move(track));

  const bool dim = s.exporting;
  const auto code = [](std::uint8_t c) { return play_act({c}); };
  const BarButton buttons[] = {
      {"play-toggle", 32, BarLook::Icon, s.playing ? Icon::Pause : Icon::Play,
       s.playing ? "shot-region-pause" : "shot-region-play", "\u2423", true, s.playing, false, code(4)},
      {"play-speed", 52, BarLook::Text, Icon::X, "shot-region-speed", "L", true, false, false, code(5),
       fmt::format("{:.1f}X", s.prefs.speed)},
      {"play-mouse", 32, BarLook::Icon, Icon::Cursor, "shot-region-mouse", "M", true, s.prefs.show_cursor, false, code(7)},
      {"play-keys", 32, BarLook::Icon, Icon::Keyboard, "shot-region-keys", "K", true, s.prefs.show_keys, false, code(11)},
      {"play-progress", 32, BarLook::Icon, Icon::SlidersHorizontal, "shot-region-progress", "P", true, s.prefs.progress,
       false, code(13)},
      {"play-format", 54, BarLook::Text, Icon::X, "shot-region-format", "F", true, false, false, code(14),
       std::string(format_label(s.prefs.format))},
      {"play-save", 32, BarLook::Icon, Icon::DownloadSimple, "shot-region-save", "S", !dim, false, false, code(23)},
      {"play-quick", 32, BarLook::Icon, Icon::Folder, "shot-region-quick-save", "Q", !dim, false, false, code(24)},
      {"play-copy", 32, BarLook::Icon, Icon::Copy, "shot-region-copy", "C", !dim, false, false, code(25)},
      {"play-move", 32, BarLook::Icon, Icon::ArrowsOutLineHorizontal, "shot-region-record-move", "", true, s.box_moving,
       true, code(26)},
      {"play-rerecord", 32, BarLook::Icon, Icon::ArrowsClockwise, "shot-region-record-rerecord", "N", !dim, false, false,
       code(27)},
      // The picker put aside for the region mini window.
      {"play-minimize", 32, BarLook::Icon, Icon::CaretDown, "shot-region-play-min", "", true, false, false, code(22)},
  };
  auto bar = bar_shell(p, kPlaybackBarSize.width).id("shot-region-play-bar");
  for (std::size_t i = 0; i < std::size(buttons); ++i) {
    if (i == 1)
      bar.child(gui::div()
                    .id("play-clock")
                    .w(88)
                    .h(32)
                    .flex_shrink_0()
                    .flex()
                    .items_center()
                    .justify_center()
                    .child(gui::text(playback_clock_text(s)).font_family(pickers::kMonoFamily).text_size(11).text_color(p.text())));
    if (i == 6) bar.child(gui::div().w(1).h(20).flex_shrink_0().bg(p.separator()));
    bar.child(bar_button(buttons[i], p, tips, cx));
  }
  auto wrap = bar_stack("shot-region-play-wrap", at.x, kPlaybackBarSize.width);
  if (s.open_menu >= 3) wrap.top(at.y - kBarRowLift).child(playback_popover(s, p, cx));
  else wrap.top(at.y);
  return std::move(wrap.child(std::move(timeline)).child(std::move(bar)));
}

}  // namespace pivra::shot_picker
