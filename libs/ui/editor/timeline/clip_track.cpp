// The clip track: one chip per clip of the edit, side by side in play
// order: kept clips blue with a waveform (none for a take without sound)
// and their length, speed and volume, gap clips dark. A chip is also the handle of the clip gestures (press,
// slide, right press) of pointer.cpp. The waveform strip that draws a level
// list as bars serves the audio rows too.

#include <algorithm>
#include <cmath>
#include <utility>

#include <QPainter>
#include <fmt/format.h>

#include "gui/paint.h"
#include "i18n/manager.h"
#include "ui/editor/timeline/chip_presses.h"
#include "ui/editor/timeline/chip_strip.h"
#include "ui/editor/timeline/timeline.h"
#include "ui/editor/timeline/timeline_state.h"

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

void fill_waveform_bars(QPainter& p, const std::vector<gui::Bounds>& bars, gui::Rgba color, gui::Point offset) {
  if (bars.empty()) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Rectangles fill far faster than paths, also anti-aliased.
  const QColor c = gui::qcolor(color);
  // Only the bars the repaint reaches (the playhead's strip, while playing).
  const QRectF reach = p.hasClipping() ? p.clipBoundingRect() : QRectF();
  for (const gui::Bounds& bar : bars) {
    const QRectF r(offset.x + bar.origin.x, offset.y + bar.origin.y, bar.size.width, bar.size.height);
    if (reach.isEmpty() || reach.intersects(r)) p.fillRect(r, c);
  }
  p.restore();
}

gui::Element waveform_strip(gui::Rgba color, std::optional<WaveformLevels> levels,
                            std::optional<WaveformEnvelope> envelope) {
  // The bars follow from the level list's values, its stretch and the
  // envelope: a list worked out again for the next frame, the same, paints
  // nothing again (the lanes' lists are made anew in every frame).
  const WaveformEnvelope e = envelope.value_or(WaveformEnvelope{});
  std::uint64_t values = 0;
  if (levels && levels->levels) {
    values = gui::paint_key_of(levels->levels->size());
    for (const float level : *levels->levels) values = gui::paint_key_of(values, level);
  }
  const std::uint64_t key = gui::paint_key_of(color, levels.has_value(), values, levels ? levels->from : -1.0f,
                                              levels ? levels->to : -1.0f, envelope.has_value(), e.from, e.to,
                                              e.fade_in, e.fade_out, e.gain);
  return gui::canvas([color, levels = std::move(levels), envelope](gui::Bounds b, gui::CanvasPainter& painter) {
           fill_waveform_bars(painter.qt(), waveform_bars(b, levels, envelope), color, {});
         })
      .paint_key(key)
      .size_full();
}

namespace {

// What a kept clip's waveform shows: its part of the level list, and its
// place on the timeline for the fades and its gain.
struct ClipWaveform {
  std::optional<WaveformLevels> levels;
  std::optional<WaveformEnvelope> envelope;
};
ClipWaveform clip_waveform(const ClipSpan& span, const ClipTrackInputs& in) {
  const project::TimelineClip& clip = (*in.clips)[span.index];
  ClipWaveform out;
  if (in.media_span_ms != 0 && in.levels && !in.levels->empty()) {
    const float span_ms = static_cast<float>(in.media_span_ms);
    out.levels = WaveformLevels{in.levels, static_cast<float>(clip.start_ms) / span_ms, static_cast<float>(clip.end_ms) / span_ms};
  }
  if (in.total != 0) {
    const float t = static_cast<float>(in.total);
    out.envelope = {static_cast<float>(span.before) / t, static_cast<float>(span.after) / t,
                    std::min(static_cast<float>(in.fade_in_ms) / t, 1.0f), std::min(static_cast<float>(in.fade_out_ms) / t, 1.0f),
                    std::clamp(clip.volume, 0.0f, 1.0f)};
  }
  return out;
}

// The waveform's box inside a chip: 15 px below its top, 5 above its bottom, 6 in from its ends.
constexpr float kWaveTop = 15, kWaveBottom = 5, kWaveSide = 6, kClipLaneHeight = 56;

gui::Rgba clip_fill(bool gap, const EditorTheme& theme) { return gap ? gui::rgb(0x232327) : theme.indigo; }
gui::Rgba clip_border(bool selected, bool gap, const EditorTheme& theme) {
  return selected ? theme.text : gap ? theme.border : theme.indigo_alt;
}
gui::CursorStyle clip_cursor(const EditorView& v) {
  return v.timeline_state->scrub_tool   ? gui::CursorStyle::ResizeLeftRight
         : v.timeline_state->blade_tool ? gui::CursorStyle::PointingHand
                                        : gui::CursorStyle::OpenHand;
}
// The lane follows the drags (once, not once per chip).
void clip_drag(gui::Element& e, bool scrub_tool, bool blade_tool) {
  if (scrub_tool) e.on_drag<RulerScrubDrag>(RulerScrubDrag{}, {});
  else if (!blade_tool) e.on_drag<ClipSlideDrag>(ClipSlideDrag{}, {});
}

// A left press on a clip: its own, unless a transition's stretch handle over it took the press.
void clip_left_press(EditorView& view, std::size_t index, const gui::MouseDownEvent& e, gui::Window& w, Cx& c) {
  if (std::exchange(view.chip_presses->cut_press, std::nullopt)) return;
  on_clip_press(view, index, e.position.x, w, c);
}

}  // namespace

gui::Element render_clip_chip(const ClipSpan& span, const ClipTrackInputs& in, const EditorView& v,
                              const EditorTheme& theme, Cx& cx) {
  const project::TimelineClip& clip = (*in.clips)[span.index];
  const bool gap = clip.gap;
  const bool selected = v.selected_clip == span.index;
  const auto [left, width] = chip_extent(span, in.total);
  const gui::Rgba white = gui::rgb(0xFFFFFF), detail = gui::rgba(0xFFFFFFB3);

  gui::Element wave = gui::div().absolute().top(kWaveTop).right(kWaveSide).bottom(kWaveBottom).left(kWaveSide);
  if (!gap && in.sound) {
    ClipWaveform w = clip_waveform(span, in);
    wave.child(waveform_strip(theme.white_translucent, std::move(w.levels), w.envelope));
  }

  // One line, cut at the chip's edge: in a chip narrower than the line the
  // words would otherwise wrap into columns of single letters.
  const auto word = [&](std::string label, float size) {
    return gui::text(std::move(label)).text_size(size).text_color(detail).whitespace_nowrap().flex_none();
  };
  gui::Element details = gui::div()
                             .id("clip-info", span.index)
                             .flex_row()
                             .items_center()
                             .gap(8)
                             .child(word(clip_length_label(kept_length(clip)), 11))
                             .child(toolkit::icon(Icon::Play, detail, 10).flex_none())
                             .child(word(clip_speed_label(clip.speed), 11));
  if (auto volume = clip_volume_label(clip.volume)) details.child(word(*volume, 10));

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
          .border_color(clip_border(selected, gap, theme))
          .bg(clip_fill(gap, theme))
          .overflow_hidden()
          .cursor(clip_cursor(v))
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
  if (v.timeline_state->blade_tool) chip.opacity(0.95f);

  const std::size_t index = span.index;
  chip.on_mouse_down(gui::MouseButton::Left,
                     cx.listener<gui::MouseDownEvent>([index](EditorView& view, const gui::MouseDownEvent& e,
                                                              gui::Window& w, Cx& c) { clip_left_press(view, index, e, w, c); }))
      .on_mouse_down(gui::MouseButton::Right,
                     cx.listener<gui::MouseDownEvent>([index](EditorView& view, const gui::MouseDownEvent& e,
                                                              gui::Window&, Cx& c) {
                       on_clip_right_press(view, index, e.position, c);
                     }));
  clip_drag(chip, v.timeline_state->scrub_tool, v.timeline_state->blade_tool);
  return chip;
}

void add_clip_chips(gui::Element& lane, const std::vector<ClipSpan>& spans, const ClipTrackInputs& in,
                    const EditorView& v, const EditorTheme& theme, Cx& cx) {
  const float lane_w = lane_px(v);
  // The blade tool's chips let a little of what is under them through: none covers another then.
  const bool opaque = !v.timeline_state->blade_tool;
  std::vector<ChipCover> covers;
  covers.reserve(spans.size());
  for (const ClipSpan& span : spans) {
    const auto [left, width] = chip_extent(span, in.total);
    const gui::Rgba fill = clip_fill((*in.clips)[span.index].gap, theme);
    covers.push_back({left, left + width, 0, opaque && fill.a >= 1, lane_w > 1 ? 8 / lane_w : 0});
  }
  const std::vector<Uncovered> shown = uncovered(covers);
  const LaneWindow window = lane_window(v);
  auto actions = std::make_shared<StripActions>();
  actions->left = [](EditorView& view, const PaintedChip& c, DragEdge, const gui::MouseDownEvent& e, gui::Window& w,
                     Cx& ctx) { clip_left_press(view, c.index, e, w, ctx); };
  actions->right = [](EditorView& view, const PaintedChip& c, const gui::MouseDownEvent& e, gui::Window&, Cx& ctx) {
    on_clip_right_press(view, c.index, e.position, ctx);
  };
  actions->drag = [scrub = v.timeline_state->scrub_tool, blade = v.timeline_state->blade_tool](gui::Element& strip) {
    clip_drag(strip, scrub, blade);
  };
  // The waveform's source: a new level list is a new picture.
  const std::uint64_t salt =
      gui::paint_key_of(in.source_levels[0], in.source_levels[1], in.fade_in_ms, in.fade_out_ms, in.sound);
  LaneChips out(lane, "clip-strip",
                StripLook{8, 10, clip_cursor(v), theme.white_translucent, v.timeline_state->blade_tool ? 0.95f : 1.0f},
                std::move(actions), theme, cx, salt, lane_w);
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const ClipSpan& span = spans[k];
    const auto [left, width] = chip_extent(span, in.total);
    if (!window.shows({left, width}) || (lane_w > 1 && shown[k].hidden)) continue;
    if (chip_has_room(shown[k].prefix, lane_w, 8)) {
      out.element(render_clip_chip(span, in, v, theme, cx));
      continue;
    }
    const bool gap = (*in.clips)[span.index].gap;
    const ChipPlace place = painted_place({left, width}, shown[k], lane_w);
    PaintedChip chip{span.index, place, std::nullopt, clip_fill(gap, theme),
                     clip_border(v.selected_clip == span.index, gap, theme), std::nullopt, {}};
    if (!gap && in.sound && place.width == width) {
      const ClipWaveform w = clip_waveform(span, in);
      const float px = width * lane_w;
      chip.bars = waveform_bars({{kWaveSide, kWaveTop}, {px - 2 * kWaveSide, kClipLaneHeight - kWaveTop - kWaveBottom}},
                                w.levels, w.envelope);
    }
    out.paint(std::move(chip));
  }
}

}  // namespace pivra::editor
