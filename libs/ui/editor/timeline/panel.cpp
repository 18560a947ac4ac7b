// The timeline panel: the card at the bottom of the editor with the resize
// handle, the toolbar, the progress strip and the lanes, each lane beside
// its header, against the kept timeline.

#include <algorithm>
#include <cmath>

#include "base/saturating.h"
#include "i18n/manager.h"
#include "ui/editor/markers.h"
#include "ui/editor/pointer_state.h"
#include "ui/editor/timeline/chip_presses.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/editor/timeline/timeline.h"
#include "ui/editor/timeline/timeline_state.h"
#include "ui/editor/timeline/toolbar.h"
#include "ui/toolkit/icons.h"

namespace pivra::editor {

using toolkit::Icon;

// ---------------------------------------------------------------- the time axis

std::vector<ClipSpan> clip_spans(const Clips& clips) {
  std::vector<ClipSpan> spans;
  spans.reserve(clips.size());
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const std::uint64_t after = base::add_sat(before, kept_length(clips[i]));
    spans.push_back({i, before, after});
    before = after;
  }
  return spans;
}

std::uint64_t timeline_total(const Clips& clips) { return std::max<std::uint64_t>(timeline_length(clips), 1); }

float playhead_fraction(const Clips& clips, std::uint64_t playhead_ms) {
  if (clips.empty()) return 0;
  const std::uint64_t total = timeline_total(clips);
  return static_cast<float>(std::min(playhead_position(clips, playhead_ms), total)) / static_cast<float>(total);
}

namespace {
// Nearest, halves away from zero, of a single-precision product.
std::uint64_t nearest(float x) { return x <= 0 ? 0 : static_cast<std::uint64_t>(std::lround(x)); }
}  // namespace

std::uint64_t source_time_at_fraction(const Clips& clips, float fraction, std::uint64_t duration_ms) {
  const float f = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
  if (clips.empty()) return nearest(f * static_cast<float>(duration_ms));
  const std::uint64_t total = timeline_total(clips);
  std::uint64_t k = std::min(nearest(f * static_cast<float>(total)), total);
  for (const auto& c : clips) {
    const std::uint64_t length = kept_length(c);
    if (length == 0) continue;
    if (k < length) return base::add_sat(c.start_ms, k);
    k -= length;
  }
  return clips.back().end_ms > 0 ? clips.back().end_ms - 1 : 0;
}

// ---------------------------------------------------------------- the lanes

float overlay_lane_height(const overlay::OverlayList& overlays) {
  return stacked_lane_height(overlay_stack_lanes(overlays), 48.0f, 14.0f, 90.0f);
}

std::vector<Lane> shown_lanes(const EditorView& v, TrackPresence tracks) {
  std::vector<Lane> lanes{{LaneKind::Video, 56}};
  if (tracks.camera) lanes.push_back({LaneKind::Camera, 36});
  if (tracks.system_audio) lanes.push_back({LaneKind::SystemAudio, 44});
  if (tracks.mic_audio) lanes.push_back({LaneKind::Microphone, 44});
  if (v.show_zoom_track) lanes.push_back({LaneKind::Zoom, 48});
  if (v.show_transform3d_track) lanes.push_back({LaneKind::Transform3d, 36});
  if (v.show_overlays) {
    static const overlay::OverlayList none;
    lanes.push_back({LaneKind::Overlay, overlay_lane_height(v.project ? v.project->edit.overlays : none)});
  }
  if (v.show_brolls) {
    static const project::EditItems<broll::BrollSegment> none;
    lanes.push_back({LaneKind::Broll, broll_lane_height(v.project ? v.project->edit.brolls : none)});
  }
  if (!v.caption_cues.empty()) lanes.push_back({LaneKind::Captions, 28});
  return lanes;
}

float lanes_zoom_factor(float zoom) { return 1 + 5 * (std::isfinite(zoom) ? std::clamp(zoom, 0.0f, 1.0f) : 0.0f); }

float lanes_height(float viewport_height, float well_height) { return timeline_height_for(viewport_height, well_height); }

std::vector<float> merged_levels(const std::vector<float>& a, const std::vector<float>& b) {
  // A bucket one list lacks counts as silence there: a recording with a
  // microphone and no system sound shows the microphone's levels.
  std::vector<float> out(std::max(a.size(), b.size()), 0.0f);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = std::max(i < a.size() ? a[i] : 0.0f, i < b.size() ? b[i] : 0.0f);
  return out;
}

gui::Element render_track_header(Icon icon, gui::Rgba color, const std::string& label, const EditorTheme& theme,
                                 float height) {
  return gui::div()
      .flex_row()
      .flex_none()
      .h(height)
      .items_center()
      .gap(5)
      .overflow_hidden()
      .child(toolkit::icon(icon, color, 12))
      .child(gui::text(label).text_size(10).text_color(theme.text_tertiary).whitespace_nowrap());
}

namespace {

struct LaneLook {
  const char* id;
  Icon icon;
  gui::Rgba color;
  const char* label;
};

LaneLook look_of(LaneKind kind, const EditorTheme& theme) {
  switch (kind) {
    case LaneKind::Video: return {"tl-clips", Icon::FilmStrip, theme.indigo, "editor-track-video"};
    case LaneKind::Camera: return {"tl-camera", Icon::VideoCamera, gui::rgb(0x2563EB), "editor-track-camera"};
    case LaneKind::SystemAudio: return {"tl-sys-audio", Icon::SpeakerHigh, gui::rgb(0x0F766E), "common-system-audio"};
    case LaneKind::Microphone: return {"tl-mic-audio", Icon::Microphone, gui::rgb(0xB45309), "common-microphone"};
    case LaneKind::Zoom: return {"tl-zooms", Icon::MagnifyingGlass, gui::rgb(0x6A5ACD), "editor-track-zooms"};
    case LaneKind::Transform3d: return {"tl-xform3d", Icon::ArrowClockwise, gui::rgb(0xC2410C), "editor-track-transform3d"};
    case LaneKind::Overlay: return {"tl-overlays", Icon::PencilSimple, gui::rgb(0x10B981), "editor-track-overlay"};
    case LaneKind::Broll: return {"tl-brolls", Icon::Image, gui::rgb(0x0EA5E9), "editor-track-broll"};
    case LaneKind::Captions: return {"tl-captions", Icon::ClosedCaptioning, gui::rgb(0x636366), "editor-track-captions"};
  }
  return {"tl-clips", Icon::FilmStrip, theme.indigo, "editor-track-video"};
}

using Weak = gui::WeakEntity<EditorView>;

// A handler on the view through a weak handle: nothing once it is gone.
template <class E, class F>
gui::Listener<E> on_view(Cx& cx, F fn) {
  return cx.listener<E>([fn = std::move(fn)](EditorView& v, const E& e, gui::Window& w, Cx& c) mutable { fn(v, e, w, c); });
}

// The two release listeners of a segment lane: a drag ends wherever the
// button comes up.
template <class Drag>
gui::Element&& ending(gui::Element&& lane, Cx& cx, Drag drag) {
  auto end = [drag](EditorView& v, const gui::MouseUpEvent&, gui::Window&, Cx& c) {
    end_segment_drag(v, (*v.pointer_state).*drag, c);
  };
  return std::move(lane.on_mouse_up(gui::MouseButton::Left, on_view<gui::MouseUpEvent>(cx, end))
                       .on_mouse_up_out(on_view<gui::MouseUpEvent>(cx, end)));
}

gui::Element segment_lane(const LaneLook& look, float height, const EditorTheme& theme) {
  return gui::div()
      .id(look.id)
      .relative()
      .flex_none()
      .w_full()
      .h(height)
      .rounded(8)
      .bg(theme.hover_bg)
      .cursor(gui::CursorStyle::Crosshair);
}

gui::Element video_lane(EditorView& v, const EditorTheme& theme, Cx& cx) {
  gui::Element lane = gui::div().id("tl-clips").relative().flex_none().w_full().h(56);
  if (v.timeline_state->scrub_tool) lane.cursor(gui::CursorStyle::ResizeLeftRight);
  lane.on_hover([self = cx.weak_entity()](bool hovered, gui::Window&, gui::App& app) {
    (void)self.update(app, [hovered](EditorView& view, Cx& c) {
      if (view.timeline_state->clips_lane_hovered == hovered) return;
      view.timeline_state->clips_lane_hovered = hovered;
      c.notify();
    });
  });
  const auto release = [](EditorView& view, const gui::MouseUpEvent&, gui::Window&, Cx& c) {
    on_clip_release(view, c);
    on_transition_edge_release(view, c);
  };
  // A stretch's press that reached no clip ends its note here.
  lane.on_mouse_down(gui::MouseButton::Left, on_view<gui::MouseDownEvent>(cx, [](EditorView& view, const gui::MouseDownEvent&,
                                                                                 gui::Window&, Cx&) {
    view.chip_presses->cut_press.reset();
  }));
  lane.on_mouse_up(gui::MouseButton::Left, on_view<gui::MouseUpEvent>(cx, release))
      .on_mouse_up_out(on_view<gui::MouseUpEvent>(cx, release));
  if (v.timeline_state->scrub_tool) lane.on_drag<RulerScrubDrag>(RulerScrubDrag{}, {});
  lane.on_drag_move<ClipSlideDrag>([self = cx.weak_entity()](const gui::DragMoveEvent<ClipSlideDrag>& e, gui::Window&,
                                                             gui::App& app) {
    (void)self.update(app, [&](EditorView& view, Cx& c) { on_clip_slide_move(view, e.position.x, c); });
  });
  lane.on_drag_move<TransitionEdgeDrag>([self = cx.weak_entity()](const gui::DragMoveEvent<TransitionEdgeDrag>& e,
                                                                  gui::Window&, gui::App& app) {
    (void)self.update(app, [&](EditorView& view, Cx& c) { on_transition_edge_move(view, e.position.x, c); });
  });
  if (!v.project) return lane;
  const Clips& clips = v.project->edit.clips;
  ClipTrackInputs in;
  in.clips = &clips;
  in.total = timeline_total(clips);
  in.media_span_ms = v.duration_ms;
  in.levels = std::make_shared<const std::vector<float>>(merged_levels(*v.sys_peaks, *v.mic_peaks));
  in.fade_in_ms = v.project->edit.audio.fade_in_ms;
  in.fade_out_ms = v.project->edit.audio.fade_out_ms;
  in.source_levels[0] = v.sys_peaks.get();
  in.source_levels[1] = v.mic_peaks.get();
  in.sound = v.tracks_present.mic_audio || v.tracks_present.system_audio || v.screen_has_audio;
  const std::vector<ClipSpan> spans = clip_spans(clips);
  add_clip_chips(lane, spans, in, v, theme, cx);
  add_transition_items(lane, v, spans, in.total, theme, cx);
  return lane;
}

// The camera's own lane: its badge from the camera's first frame on.
gui::Element camera_lane(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const bool on = !v.project || v.project->edit.camera_enabled;
  static const project::EditItems<project::TimelineClip> none;
  const Clips& clips = v.project ? v.project->edit.clips : none;
  const std::uint64_t offset = track_offset_ms(
      v.timeline.camera.empty() ? std::nullopt : std::optional(v.timeline.camera.front()), v.timeline.screen);
  const float left = track_start_fraction(clips, timeline_total(clips), offset);
  gui::Element badge = gui::div()
                           .id("tl-camera-badge")
                           .absolute()
                           .top(4)
                           .h(28)
                           .left(gui::Length::percent(left * 100))
                           .w(gui::Length::percent(std::max(1 - left, 0.02f) * 100))
                           .rounded(6)
                           .bg(gui::rgb(0x2563EB))
                           .border(1)
                           .border_color(gui::rgb(0x60A5FA))
                           .flex_row()
                           .items_center()
                           .px(8)
                           .gap(6)
                           .overflow_hidden()
                           .child(toolkit::icon(on ? Icon::VideoCamera : Icon::VideoCameraSlash, gui::rgb(0xFFFFFF), 12))
                           .child(gui::text(manager::t("editor-track-camera"))
                                      .text_size(11)
                                      .font_weight(600)
                                      .text_color(gui::rgb(0xFFFFFF))
                                      .whitespace_nowrap());
  if (!on) {
    badge.child(gui::text(manager::t("editor-muted")).text_size(10).text_color(gui::rgb(0xFFFFFF)).whitespace_nowrap());
  }
  gui::Element lane = gui::div()
                          .id("tl-camera")
                          .relative()
                          .flex_none()
                          .w_full()
                          .h(36)
                          .rounded(8)
                          .bg(theme.hover_bg)
                          .cursor(gui::CursorStyle::Crosshair)
                          .opacity(on ? 1.0f : 0.45f)
                          .child(std::move(badge))
                          .on_mouse_down(gui::MouseButton::Left,
                                         on_view<gui::MouseDownEvent>(cx, [](EditorView& view, const gui::MouseDownEvent& e,
                                                                             gui::Window&, Cx& c) {
                                           on_camera_lane_press(view, e.position.x, c);
                                         }))
                          .on_mouse_down(gui::MouseButton::Right,
                                         on_view<gui::MouseDownEvent>(cx, [](EditorView& view, const gui::MouseDownEvent&,
                                                                             gui::Window&, Cx& c) {
                                           on_camera_lane_right_press(view, c);
                                         }));
  return ending(with_camera_layout_chips(std::move(lane), v, theme, cx), cx, &PointerState::camera_layout_drag);
}

gui::Element lane_element(EditorView& v, const Lane& lane, const EditorTheme& theme, Cx& cx) {
  const LaneLook look = look_of(lane.kind, theme);
  const auto press = [&](void (*handler)(EditorView&, float, Cx&)) {
    return on_view<gui::MouseDownEvent>(
        cx, [handler](EditorView& view, const gui::MouseDownEvent& e, gui::Window&, Cx& c) { handler(view, e.position.x, c); });
  };
  switch (lane.kind) {
    case LaneKind::Video: return video_lane(v, theme, cx);
    case LaneKind::Camera: return camera_lane(v, theme, cx);
    case LaneKind::SystemAudio: return render_audio_row(v, AudioTrack::SystemAudio, theme, cx);
    case LaneKind::Microphone: return render_audio_row(v, AudioTrack::Microphone, theme, cx);
    case LaneKind::Zoom:
      return ending(with_zoom_chips(segment_lane(look, lane.height, theme)
                                        .on_mouse_down(gui::MouseButton::Left, press(&on_zoom_lane_press)),
                                    v, theme, cx),
                    cx, &PointerState::zoom_drag);
    case LaneKind::Transform3d:
      return ending(with_transform3d_chips(segment_lane(look, lane.height, theme)
                                               .on_mouse_down(gui::MouseButton::Left, press(&on_transform3d_lane_press)),
                                           v, theme, cx),
                    cx, &PointerState::transform3d_drag);
    case LaneKind::Overlay:
      return ending(with_overlay_chips(segment_lane(look, lane.height, theme)
                                           .on_mouse_down(gui::MouseButton::Left, press(&on_overlay_lane_press)),
                                       v, lane.height, theme, cx),
                    cx, &PointerState::overlay_segment_drag);
    case LaneKind::Broll:
      return ending(with_broll_chips(segment_lane(look, lane.height, theme)
                                         .on_mouse_down(gui::MouseButton::Left, press(&on_broll_lane_press)),
                                     v, theme, cx),
                    cx, &PointerState::broll_drag);
    case LaneKind::Captions:
      return with_caption_chips(
          gui::div().id(look.id).relative().flex_none().w_full().h(lane.height).rounded(8).bg(theme.hover_bg), v, theme,
          cx);
  }
  return gui::div();
}

// Writes the lanes content's window x and width, which the pointer
// handlers map positions through; asks for another frame when the
// scrollers' sizes are no longer those the scrollbars were drawn for.
gui::Element bounds_probe(const EditorView& v) {
  return gui::canvas([](gui::Bounds, gui::CanvasPainter&) {},
                     [lock = v.geometry_lock, bounds = v.timeline_bounds, tracks = v.timeline_state->tracks_scroll,
                      lanes = v.lanes_scroll, drawn = scroll_extents(v.timeline_state->tracks_scroll, v.lanes_scroll)](
                         gui::Bounds b, gui::Window& w, gui::App&) {
                       {
                         std::lock_guard guard(*lock);
                         *bounds = TimelineBounds{b.origin.x, std::max(b.size.width, 1.0f)};
                       }
                       if (scroll_extents(tracks, lanes).differs(drawn)) w.refresh();
                     })
      .paint_key(0)  // paints nothing
      .id("tl-bounds-probe")
      .absolute()
      .top(0)
      .left(0)
      .right(0)
      .h(1);
}

}  // namespace

gui::Element render_timeline(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  const Clips* clips = v.project ? &v.project->edit.clips.items() : nullptr;
  const std::uint64_t total = clips ? timeline_total(*clips) : 1;
  const float fraction = std::min(clips ? playhead_fraction(*clips, v.playhead_ms) : 0.0f, 1.0f);
  const std::vector<Lane> lanes = shown_lanes(v, in.tracks);

  // The header column, then the lanes content, row by row the same heights.
  // The headers and the lanes are kept while only the playback moves (the
  // lanes as long as the lanes' scroll leaves their chips where they were);
  // the ruler, the grid and the playhead are built with every frame.
  const std::uint64_t lanes_inputs = gui::paint_key_of(v.timeline_zoom, v.lanes_scroll.offset().x,
                                                       v.lanes_scroll.viewport().width, lanes.size());
  gui::Element headers = kept_panel(in, "tl-headers", lanes_inputs, [&] {
    gui::Element column = gui::div().id("tl-headers").flex_col().flex_none().w(kHeaderWidth).pl(12).gap(kLaneGap).child(
        gui::div().flex_none().h(kRulerHeight).flex_row().child(render_add_marker_button(theme, cx)));
    for (const Lane& lane : lanes) {
      const LaneLook look = look_of(lane.kind, theme);
      gui::Element header = render_track_header(look.icon, look.color, manager::t(look.label), theme, lane.height)
                                .id(std::string(look.id) + "-header");
      if (lane.kind == LaneKind::Broll) header.child(render_add_broll_button(theme, cx));
      column.child(std::move(header));
    }
    return column;
  });
  gui::Element content = gui::div()
                             .id("tl-lanes")
                             .relative()
                             .flex_col()
                             .gap(kLaneGap)
                             .w(gui::Length::percent(lanes_zoom_factor(v.timeline_zoom) * 100))
                             .min_w(gui::Length::full())
                             .child(bounds_probe(v));
  content.child(with_marker_flags(render_ruler(v, ruler_ticks(total), total, fraction, theme, cx), v, theme, cx));
  for (const Lane& lane : lanes) {
    const LaneLook look = look_of(lane.kind, theme);
    content.child(kept_panel(in, look.id, gui::paint_key_of(lanes_inputs, lane.height),
                             [&] { return lane_element(v, lane, theme, cx); }));
  }
  content.child(render_grid(ruler_ticks(total), total, theme)).child(render_playhead_line(v, fraction, theme));
  // The cuts' "+" over the playhead: a split leaves the playhead on its cut.
  if (clips && clips->size() > 1) content.child(render_transition_adds(v, clip_spans(*clips), total, theme, cx));
  // A scrub drag from the ruler, the video lane or a chip, followed once.
  content.on_drag_move<RulerScrubDrag>(
      [self = cx.weak_entity()](const gui::DragMoveEvent<RulerScrubDrag>& e, gui::Window&, gui::App& app) {
        (void)self.update(app, [&](EditorView& view, Cx& c) { scrub_at_pointer(view, e.position.x, c); });
      });
  // Let go: the playhead stands where the drag left it.
  content.on_drag_end<RulerScrubDrag>([self = cx.weak_entity()](gui::Window&, gui::App& app) {
    (void)self.update(app, [](EditorView& view, Cx& c) { view.playhead_let_go(c); });
  });
  content.can_drop([](const gui::ExternalPaths&) { return true; })
      .on_file_drop(on_view<gui::ExternalPaths>(cx, [](EditorView& view, const gui::ExternalPaths& paths, gui::Window&,
                                                        Cx& c) { on_files_dropped(view, paths.paths, c); }));

  gui::Element lanes_area = gui::div()
                                .id("tl-lanes-area")
                                .flex_row()
                                .flex_none()
                                .h(lanes_height(in.viewport.height, v.timeline_well_h))
                                .child(gui::div()
                                           .id("tl-v-scroll")
                                           .flex_col()
                                           .flex_1()
                                           .min_w(0)
                                           .min_h(0)
                                           .h_full()
                                           .overflow_y_scroll()
                                           .track_scroll(v.timeline_state->tracks_scroll)
                                           // As tall as its lanes (not squeezed into the area): the area scrolls.
                                           .child(gui::div()
                                                      .flex_row()
                                                      .flex_none()
                                                      .w_full()
                                                      .child(std::move(headers))
                                                      .child(gui::div()
                                                                 .id("tl-scroll")
                                                                 .flex_1()
                                                                 .min_w(0)
                                                                 .pr(kLanesEndPadding)
                                                                 .overflow_scroll()
                                                                 .track_scroll(v.lanes_scroll)
                                                                 .child(std::move(content)))))
                                .child(render_v_scrollbar(v, theme, cx));

  gui::Element progress = gui::div()
                              .id("tl-progress")
                              .w_full()
                              .flex_none()
                              .h(kProgressHeight)
                              .bg(theme.surface_1)
                              .child(gui::div().h_full().w(gui::Length::percent(fraction * 100)).bg(theme.text_tertiary));
  gui::Element body = gui::div()
                          .id("tl-body")
                          .flex_col()
                          .pb(12)
                          .bg(theme.surface_2)
                          .child(std::move(lanes_area))
                          .child(gui::div()
                                     .flex_row()
                                     .flex_none()
                                     .child(gui::div().flex_none().w(kHeaderWidth))
                                     .child(gui::div().flex_1().min_w(0).child(render_h_scrollbar(v, theme, cx))));
  const bool dark = theme.window_bg.r < 0.5f;
  gui::Element card = gui::div()
                          .id("tl-card")
                          .relative()
                          .flex_col()
                          .rounded(14)
                          .bg(theme.surface_1)
                          .border(1)
                          .border_color(theme.divider)
                          .shadow(gui::BoxShadow{gui::rgba(dark ? 0x00000073 : 0x0000001A), {0, -2}, 24, 0})
                          .child(render_resize_handle(v, theme, cx))
                          .child(render_timeline_toolbar(v, in, cx))
                          .child(std::move(progress))
                          .child(std::move(body));
  if (v.tracks_popover_open) card.child(render_tracks_popover(v, theme, cx));
  return gui::div()
      .id("timeline")
      .flex_col()
      .flex_none()
      .px(12)
      .pb(12)
      .on_mouse_down(gui::MouseButton::Left, on_view<gui::MouseDownEvent>(cx, [](EditorView& view, const gui::MouseDownEvent&,
                                                                                  gui::Window& w, Cx& c) {
                       // A press on the resize handle is its own (it cannot stop the
                       // press without losing its drag).
                       if (!view.timeline_state->timeline_resize_drag) on_timeline_panel_press(view, w, c);
                     }))
      .child(std::move(card));
}

}  // namespace pivra::editor
