// The clip track: one chip per clip of the edit, side by side in play
// order: kept clips blue with a waveform and their length, speed and volume,
// gap clips dark. A chip is also the handle of the clip gestures (press,
// slide, right press) of pointer.cpp. The waveform strip that draws a level
// list as bars serves the audio rows too.

#include <cmath>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/editor/timeline/timeline.h"

namespace pivra::editor {

using toolkit::Icon;

std::string clip_length_label(std::uint64_t ms) {
  if (ms >= 10'000) return fmt::format("{}s", ms / 1000);
  return fmt::format("{:.1f}s", static_cast<double>(ms) / 1000.0);
}

std::string clip_speed_label(float speed) {
  if (std::fabs(speed - 1.0f) < 0.01f) return "1x";
  return fmt::format("{}x", speed);  // the shortest form that reads back: 1.5x, 0.75x, 2x
}

std::optional<std::string> clip_volume_label(float volume) {
  if (!(volume < 0.99f)) return std::nullopt;
  return fmt::format("{}%", std::lround(std::max(volume, 0.0f) * 100.0f));
}

std::pair<float, float> chip_extent(const ClipSpan& span, std::uint64_t total) {
  if (total == 0) return {0.0f, 0.012f};
  const float t = static_cast<float>(total);
  return {static_cast<float>(span.before) / t, std::max(static_cast<float>(span.after - span.before) / t, 0.012f)};
}

std::vector<gui::Bounds> waveform_bars(gui::Bounds b, const std::optional<WaveformLevels>& levels,
                                       const std::optional<WaveformEnvelope>& envelope) {
  std::vector<gui::Bounds> bars;
  const float w = b.size.width, h = b.size.height;
  if (w < 4 || h < 4) return bars;
  const int n = std::max(static_cast<int>(std::floor(w / 2.5f)), 1);
  bars.reserve(static_cast<std::size_t>(n));
  const std::vector<float>* list = levels && levels->levels ? levels->levels.get() : nullptr;
  for (int i = 0; i < n; ++i) {
    const float v = static_cast<float>(i) / static_cast<float>(n);
    float a;
    if (list) {
      const double at = (levels->from + (levels->to - levels->from) * v) * static_cast<double>(list->size());
      const auto index = at < 0 ? std::size_t{0} : static_cast<std::size_t>(at);
      a = index < list->size() ? (*list)[index] : 0.03f;
    } else {
      const float t = 0.23f * static_cast<float>(i);  // a pattern that reads as sound
      a = std::fabs(0.55f * std::sin(t) + 0.30f * std::sin(1.7f * t) + 0.15f * std::sin(3.1f * t)) * 0.78f + 0.22f;
    }
    float g = 1;
    if (envelope) {
      const WaveformEnvelope& e = *envelope;
      const float p = std::clamp(e.from + std::max(e.to - e.from, 0.0001f) * std::min(v, 1.0f), 0.0f, 1.0f);
      g = std::clamp(e.gain, 0.0f, 1.0f);
      if (e.fade_in > 0.0001f && p < e.fade_in) g = g * p / e.fade_in;
      if (e.fade_out > 0.0001f && p > 1 - e.fade_out) g = g * (1 - p) / e.fade_out;
      g = std::clamp(g, 0.0f, 1.0f);
    }
    const float bar = std::max(h * a * g, g < 0.02f ? 0.0f : 1.5f);
    if (bar < 0.5f) continue;
    bars.push_back({{b.origin.x + 2.5f * static_cast<float>(i), b.origin.y + (h - bar) / 2}, {1.5f, bar}});
  }
  return bars;
}

gui::Element waveform_strip(gui::Rgba color, std::optional<WaveformLevels> levels,
                            std::optional<WaveformEnvelope> envelope) {
  return gui::canvas([color, levels = std::move(levels), envelope](gui::Bounds b, gui::CanvasPainter& painter) {
           // One path of closed rectangles, filled once.
           for (const gui::Bounds& bar : waveform_bars(b, levels, envelope)) {
             gui::Path rect;
             rect.move_to(bar.origin)
                 .line_to({bar.origin.x + bar.size.width, bar.origin.y})
                 .line_to({bar.origin.x + bar.size.width, bar.origin.y + bar.size.height})
                 .line_to({bar.origin.x, bar.origin.y + bar.size.height})
                 .close();
             painter.fill_path(rect, color);
           }
         })
      .size_full();
}

gui::Element render_clip_chip(const ClipSpan& span, const ClipTrackInputs& in, const EditorView& v,
                              const EditorTheme& theme, Cx& cx) {
  const project::TimelineClip& clip = (*in.clips)[span.index];
  const bool gap = clip.gap;
  const bool selected = v.selected_clip == span.index;
  const auto [left, width] = chip_extent(span, in.total);
  const gui::Rgba white = gui::rgb(0xFFFFFF), detail = gui::rgba(0xFFFFFFB3);

  gui::Element wave = gui::div().absolute().top(15).right(6).bottom(5).left(6);
  if (!gap) {
    std::optional<WaveformLevels> levels;
    if (in.media_span_ms != 0 && in.levels && !in.levels->empty()) {
      const float span_ms = static_cast<float>(in.media_span_ms);
      levels = WaveformLevels{in.levels, static_cast<float>(clip.start_ms) / span_ms, static_cast<float>(clip.end_ms) / span_ms};
    }
    WaveformEnvelope envelope;
    if (in.total != 0) {
      const float t = static_cast<float>(in.total);
      envelope = {static_cast<float>(span.before) / t, static_cast<float>(span.after) / t,
                  std::min(static_cast<float>(in.fade_in_ms) / t, 1.0f), std::min(static_cast<float>(in.fade_out_ms) / t, 1.0f),
                  std::clamp(clip.volume, 0.0f, 1.0f)};
    }
    wave.child(waveform_strip(theme.white_translucent, std::move(levels), envelope));
  }

  gui::Element details = gui::div()
                             .flex_row()
                             .items_center()
                             .gap(8)
                             .child(gui::text(clip_length_label(kept_length(clip))).text_size(11).text_color(detail))
                             .child(toolkit::icon(Icon::Play, detail, 10))
                             .child(gui::text(clip_speed_label(clip.speed)).text_size(11).text_color(detail));
  if (auto volume = clip_volume_label(clip.volume)) details.child(gui::text(*volume).text_size(10).text_color(detail));

  gui::Element chip =
      gui::div()
          .id("clip", span.index)
          .absolute()
          .top(0)
          .bottom(0)
          .left(gui::Length::percent(left * 100))
          .w(gui::Length::percent(width * 100))
          .rounded(8)
          .border(1)
          .border_color(selected ? theme.text : gap ? theme.border : theme.indigo_alt)
          .bg(gap ? gui::rgb(0x232327) : theme.indigo)
          .overflow_hidden()
          .cursor(v.scrub_tool ? gui::CursorStyle::ResizeLeftRight
                  : v.blade_tool ? gui::CursorStyle::PointingHand
                                 : gui::CursorStyle::OpenHand)
          .child(std::move(wave));
  // The label and the details only where they have room to show.
  if (chip_has_room(width, lane_px(v), 8)) {
    chip.child(gui::div()
                     .flex_col()
                     .p(8)
                     .gap(2)
                     .child(gui::div()
                                .flex_row()
                                .items_center()
                                .gap(6)
                                .child(toolkit::icon(gap ? Icon::CircleHalf : Icon::FilmStrip, white, 12))
                                .child(gui::text(manager::t(gap ? "editor-gap-clip" : "editor-track-video"))
                                           .text_size(12)
                                           .font_weight(600)
                                           .text_color(white)
                                           .whitespace_nowrap()))
                     .child(std::move(details)));
  }
  if (v.blade_tool) chip.opacity(0.95f);

  const std::size_t index = span.index;
  chip.on_mouse_down(gui::MouseButton::Left,
                     cx.listener<gui::MouseDownEvent>([index](EditorView& view, const gui::MouseDownEvent& e,
                                                              gui::Window& w, Cx& c) {
                       // A transition's stretch handle over the clip took this press.
                       if (std::exchange(view.cut_press, std::nullopt)) return;
                       on_clip_press(view, index, e.position.x, w, c);
                     }))
      .on_mouse_down(gui::MouseButton::Right,
                     cx.listener<gui::MouseDownEvent>([index](EditorView& view, const gui::MouseDownEvent& e,
                                                              gui::Window&, Cx& c) {
                       on_clip_right_press(view, index, e.position, c);
                     }));
  // The lane follows the drags (once, not once per chip).
  if (v.scrub_tool) chip.on_drag<RulerScrubDrag>(RulerScrubDrag{}, {});
  else if (!v.blade_tool) chip.on_drag<ClipSlideDrag>(ClipSlideDrag{}, {});
  return chip;
}

}  // namespace pivra::editor
