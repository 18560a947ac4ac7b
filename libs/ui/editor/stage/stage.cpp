// The stage: the well (the backdrop colour and its border) holding the
// viewport, which centres the output canvas or scrolls it when the canvas
// zoom makes it larger than the well. The canvas shows the export
// compositor's frame of the playhead at the stage's size (the canvas with
// the margin its shadow falls into) and, over it, the elements the pointer
// works on where the export's layout puts them: the card "stage-card" with
// its shadow, the cursor and the click pulse, the camera bubble
// "pip-canvas", the crop overlay in crop mode. Around it the scroll bars,
// the timecode, the hint and the stage's status ("Preparing media…").
//
// The well's first paint each frame measures the room it got, which the
// next frame uses instead of its estimate.

#include <cmath>

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <fmt/format.h>

#include "base/diag.h"
#include "gui/cover.h"
#include "gui/paint.h"
#include "gui/window.h"
#include "i18n/manager.h"
#include "ui/editor/blockers.h"
#include "ui/editor/panels.h"
#include "ui/editor/playback_state.h"
#include "ui/editor/stage/blend.h"
#include "ui/editor/stage/broll.h"
#include "ui/editor/stage/canvas_state.h"
#include "ui/editor/stage/gesture.h"
#include "ui/editor/stage/stage.h"
#include "media/export/engines.h"
#include "render/background_bake.h"
#include "render/output_timeline.h"
#include "ui/editor/timeline_math.h"

namespace pivra::editor {

namespace {

using stage::Geometry;

constexpr gui::Rgba kCropOrange{0xFB / 255.0f, 0x92 / 255.0f, 0x3C / 255.0f, 1};
constexpr gui::Rgba kCropDim{0, 0, 0, 136 / 255.0f};

struct CameraDrag {};
struct CropDrag {};

// What the stage says instead of, or over, the picture.
std::optional<std::string> stage_label(const EditorView& v) {
  if (v.stage_message) return v.stage_message;
  if (v.loading) return manager::t("editor-preparing-media");
  if (v.loading_text) return v.loading_text;
  if (!v.playback_state->screen_frame) return manager::t("editor-waiting-frames");
  return std::nullopt;
}

bool playhead_in_gap(const EditorView& v) {
  if (!v.project) return false;
  const auto at = clip_at(v.project->edit.clips, v.playhead_ms);
  return at && v.project->edit.clips[*at].gap;
}

gui::Rgba rgba(const compositor::Vec4& c) { return {c.x, c.y, c.z, c.w}; }

gui::Element box_at(const stage::Rect& r) { return gui::div().absolute().left(r.x).top(r.y).w(r.w).h(r.h); }

// "MM:SS.CS", with the hours first from an hour on.
std::string timecode(std::uint64_t ms) {
  const std::uint64_t cs = ms / 10 % 100, s = ms / 1000 % 60, m = ms / 60'000 % 60, h = ms / 3'600'000;
  if (h == 0) return fmt::format("{:02}:{:02}.{:02}", m, s, cs);
  return fmt::format("{}:{:02}:{:02}.{:02}", h, m, s, cs);
}

stage::Inputs inputs_of(const EditorView& v, gui::Size view) {
  stage::Inputs in;
  in.edit = &v.project->edit;
  in.time_ms = v.playhead_ms;
  in.fit = v.canvas_state->fit_canvas;
  in.canvas_zoom = v.canvas_state->canvas_zoom;
  const auto& capture = v.project->manifest.capture_rect;
  in.natural = {static_cast<float>(capture.width), static_cast<float>(capture.height)};
  in.view = view;
  {
    std::lock_guard lock(*v.geometry_lock);
    in.measured = {v.canvas_state->stage_geometry->width, v.canvas_state->stage_geometry->height};
  }
  in.source_w = v.project->manifest.canvas.width;
  in.source_h = v.project->manifest.canvas.height;
  in.capture = capture;
  in.camera_on = v.tracks_present.camera && v.project->edit.camera_enabled && v.playback_state->camera_frame.has_value();
  in.crop_mode = v.canvas_state->crop_mode;
  in.output_w = scene::output_size(in.source_w, in.source_h, v.export_settings().resolution,
                                   v.project->edit.bg.aspect)
                    .first;
  return in;
}

// The canvas recentred when the fit or the zoom changed, the scroll reset when nothing overflows.
void place_scroll(EditorView& v, const Geometry& g) {
  std::lock_guard lock(*v.canvas_state->canvas_scroll_key_lock);
  auto& memo = *v.canvas_state->canvas_scroll_key;
  const std::pair<bool, std::int32_t> now{v.canvas_state->fit_canvas, g.zoom_percent};
  if (g.overflow_x || g.overflow_y) {
    if (memo != now) {
      memo = now;
      v.canvas_state->canvas_scroll.set_offset({std::max(g.canvas_w - g.view.width, 0.0f) / 2,
                                  std::max(g.canvas_h - g.view.height, 0.0f) / 2});
    }
  } else {
    memo = now;
    v.canvas_state->canvas_scroll.set_offset({0, 0});
  }
}

// Where a picture composed in the device pixels of a window of `scale`
// device pixels a point is drawn pixel for pixel: at the whole point nearest
// `p` (on a whole scale a whole device pixel, where the presenter puts it),
// on a fractional scale at the nearest device pixel.
QPointF device_pixel_at(gui::Point p, double scale) {
  if (scale == std::round(scale)) return {std::round(p.x), std::round(p.y)};
  return {gui::on_device_pixels(p.x, float(scale)), gui::on_device_pixels(p.y, float(scale))};
}

// Where the window's presenter puts the pictures: the picture's whole
// points that nothing of the window paints over, at the window's device
// scale (a whole number, or the window's paint shows every picture).
void place_presented(stage::State& st, gui::Bounds b, gui::Size size, gui::Window& w) {
  const std::shared_ptr<gui::FramePresenter> presenter = w.frame_presenter();
  st.presenter = presenter;
  if (!presenter) return;
  const gui::Node* n = w.tree().find("stage-picture");
  const double device_scale = w.qt_widget()->devicePixelRatioF();
  const int scale = int(std::lround(device_scale));
  auto open = n && scale >= 1 && device_scale == scale ? gui::uncovered(w.tree(), *n) : std::nullopt;
  if (!open) {
    presenter->place(std::nullopt);
    return;
  }
  std::vector<gui::Bounds> shown;
  for (const gui::Bounds& r : *open)
    if (const gui::Bounds px = gui::inner_pixels(r); px.size.width > 0 && px.size.height > 0) shown.push_back(px);
  const QPointF at = device_pixel_at(b.origin, scale);
  presenter->place(gui::FramePresenter::Place{{float(at.x()), float(at.y())}, size, std::move(shown), scale});
}

// The composed frame, drawn pixel for pixel (its pixels are the window's
// device pixels) at a whole-pixel origin. Over
// a background that fills it, it hides what lies beneath it: a played frame
// repaints the picture alone. Presented (`presenting`: the stage's state,
// while its presenter puts the played frames), a new frame repaints only
// what the presenter leaves to the window.
gui::Element picture_layer(Image picture, const Geometry& g, bool fills, const std::shared_ptr<stage::State>& presenting) {
  const std::uint64_t key = picture ? picture->id : 0;
  // Drawn at the whole pixel nearest its origin, a picture of the size the
  // stage asked for covers every whole pixel of the layer.
  const bool opaque = fills && picture && !picture->image.isNull() &&
                      std::uint32_t(picture->image.width()) >= g.picture_pixels_w &&
                      std::uint32_t(picture->image.height()) >= g.picture_pixels_h;
  // In points: the picture's pixels over the device pixels a point.
  const QSizeF points = picture ? picture->image.deviceIndependentSize() : QSizeF();
  const gui::Size size{float(points.width()), float(points.height())};
  std::shared_ptr<gui::FramePresenter> presenter = presenting ? presenting->presenter.lock() : nullptr;
  std::function<void(gui::Bounds, gui::Window&, gui::App&)> place;
  if (presenting && picture)
    place = [state = std::weak_ptr<stage::State>(presenting), size](gui::Bounds b, gui::Window& w, gui::App&) {
      if (const auto st = state.lock()) place_presented(*st, b, size, w);
    };
  gui::Element layer = gui::canvas(
                           [picture = std::move(picture), presenter](gui::Bounds b, gui::CanvasPainter& painter) {
                             if (!picture) return;
                             const QPointF at = device_pixel_at(b.origin, picture->image.devicePixelRatio());
                             if (presenter) gui::paint_presented(painter.qt(), at, picture->image, *presenter);
                             else painter.qt().drawImage(at, picture->image);
                           },
                           std::move(place))
                           .id("stage-picture")
                           .absolute()
                           .left(-g.margin)
                           .top(-g.margin)
                           .w(g.picture_w())
                           .h(g.picture_h());
  // A new frame repaints what the presenter leaves to the window: the rest
  // is the presenter's.
  const auto placed = presenter ? presenter->placed() : std::nullopt;
  if (placed && presenting->picture_key != key && placed->size == size) {
    std::vector<gui::Bounds> left{{placed->origin, placed->size}}, next;
    for (const gui::Bounds& put : placed->shown) gui::subtract_from(left, put, next);
    layer.paint_key(key, presenting->picture_key, std::move(left));
  } else {
    layer.paint_key(key);
  }
  if (presenting) presenting->picture_key = key;
  if (opaque) layer.opaque();
  return layer;
}

gui::Element camera_bubble(EditorView& v, const Geometry& g, Cx& cx) {
  const gui::Size canvas{g.picture_w(), g.picture_h()};
  const gui::Point centre{(g.camera.x + g.margin + g.camera.w / 2) / canvas.width,
                          (g.camera.y + g.margin + g.camera.h / 2) / canvas.height};
  gui::Element bubble = box_at(g.camera).id("pip-canvas").opacity(g.camera_alpha);
  // A free bubble moves with the pointer; one joined to the screen or filling the canvas stays.
  if (g.adjacent_side < 4 || g.camera_full || g.camera.w >= 0.45f * g.canvas_w) return bubble;
  bubble.cursor(gui::CursorStyle::OpenHand);
  stage::gesture<CameraDrag>(
      bubble, cx,
      [canvas, centre](EditorView& view, gui::Point at) { stage::begin_camera_drag(view, at, canvas, centre); },
      &stage::camera_drag_to, &stage::end_camera_drag);
  (void)v;
  return bubble;
}

// The crop overlay over the card: the dimmed bands, the frame and the eight handles.
gui::Element crop_overlay(EditorView& v, const Geometry& g, const EditorTheme& theme, Cx& cx) {
  const project::CropWindow c = v.project->edit.source_crop.window();
  const float w = g.card_w, h = g.card_h;
  const float x0 = w * c.x, y0 = h * c.y, cw = w * c.w, ch = h * c.h;
  auto release = cx.listener<gui::MouseUpEvent>([](EditorView& view, const gui::MouseUpEvent&, gui::Window&, Cx& cc) {
    if (stage::end_crop_drag(view)) cc.notify();
  });
  gui::Element layer = box_at({g.screen.x, g.screen.y, w, h}).id("crop-overlay");
  for (const stage::Rect band : {stage::Rect{0, 0, w, y0}, stage::Rect{0, y0 + ch, w, std::max(h - y0 - ch, 0.0f)},
                                 stage::Rect{0, y0, x0, ch}, stage::Rect{x0 + cw, y0, std::max(w - x0 - cw, 0.0f), ch}}) {
    layer.child(box_at(band).bg(kCropDim));
  }
  layer.child(box_at({x0, y0, std::max(cw, 4.0f), std::max(ch, 4.0f)}).border(2).border_color(kCropOrange));
  using E = stage::CropEdge;
  struct Handle {
    float fx, fy;
    E edge;
    gui::CursorStyle cursor;
  };
  static constexpr Handle kHandles[] = {
      {0, 0, E::top_left, gui::CursorStyle::Move},
      {0.5f, 0, E::top, gui::CursorStyle::ResizeUpDown},
      {1, 0, E::top_right, gui::CursorStyle::Move},
      {1, 0.5f, E::right, gui::CursorStyle::ResizeLeftRight},
      {1, 1, E::bottom_right, gui::CursorStyle::Move},
      {0.5f, 1, E::bottom, gui::CursorStyle::ResizeUpDown},
      {0, 1, E::bottom_left, gui::CursorStyle::Move},
      {0, 0.5f, E::left, gui::CursorStyle::ResizeLeftRight},
  };
  const gui::Size card{w, h};
  for (std::size_t i = 0; i < std::size(kHandles); ++i) {
    const Handle& k = kHandles[i];
    gui::Element handle = box_at({x0 + k.fx * cw - 6, y0 + k.fy * ch - 6, 12, 12})
                              .id(fmt::format("crop-h-{}", i))
                              .rounded(9999)
                              .bg(theme.text)
                              .border(2)
                              .border_color(kCropOrange)
                              .cursor(k.cursor);
    stage::gesture<CropDrag>(
        handle, cx, [edge = k.edge, card](EditorView& view, gui::Point at) { stage::begin_crop_drag(view, edge, card, at); },
        &stage::crop_drag_to, &stage::end_crop_drag);
    layer.child(std::move(handle));
  }
  layer.on_mouse_up(gui::MouseButton::Left, release).on_mouse_up_out(release);
  return layer;
}

gui::Element crop_bar(const EditorTheme& theme, Cx& cx) {
  auto button = [&](const char* id, const char* label, bool accent, auto fn) {
    return gui::div()
        .id(id)
        .h(28)
        .px(14)
        .rounded(8)
        .flex()
        .items_center()
        .cursor(gui::CursorStyle::PointingHand)
        .bg(accent ? theme.accent : theme.surface_3)
        .child(gui::text(manager::t(label)).text_size(12).text_color(accent ? theme.on_accent : theme.text))
        .on_click(cx.listener<gui::ClickEvent>([fn](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
          fn(view);
          c.notify();
        }));
  };
  return gui::div().absolute().left(0).right(0).bottom(16).flex().justify_center().child(
      gui::div()
          .h(40)
          .px(8)
          .gap(8)
          .rounded(12)
          .flex_row()
          .items_center()
          .bg(theme.panel_bg)
          .child(button("crop-reset", "editor-crop-reset", false, [](EditorView& view) { stage::reset_crop(view); }))
          .child(button("crop-done", "editor-crop-done", true, [](EditorView& view) { stage::finish_crop(view); })));
}

// A scroll bar along one edge: its strip, track and thumb. The sizes are the
// geometry's, what this frame lays out: the scroll's own are the last
// frame's, those of another zoom right after a zoom.
gui::Element scroll_bar(EditorView& v, const stage::Geometry& g, bool vertical, bool both, const EditorTheme& theme,
                        Cx& cx) {
  const gui::ScrollHandle scroll = v.canvas_state->canvas_scroll;
  const float view = std::max(vertical ? g.view.height : g.view.width, 1.0f);
  const float content = vertical ? g.canvas_h : g.canvas_w;
  const float overflow = std::max(content - view, 0.0f);
  const float scrolled = vertical ? scroll.offset().y : scroll.offset().x;
  const float f = stage::clamp_ordered(view / std::max(overflow + view, 1.0f), 0.08f, 1);
  const float at = overflow > 0 ? (1 - f) * std::min(overflow, scrolled) / overflow : 0;
  const std::string name = vertical ? "canvas-v-scrollbar" : "canvas-h-scrollbar";
  gui::Element thumb = gui::div().id(name + "-thumb").absolute().rounded(3).bg(theme.text_tertiary).cursor(
      gui::CursorStyle::PointingHand);
  gui::Element track = gui::div().id(name + "-track").relative().rounded(3).bg(theme.surface_2).opacity(
      overflow > 1 ? 1.0f : 0.55f);
  gui::Element strip = gui::div().id(name).absolute().flex().items_center().justify_center();
  if (vertical) {
    thumb.left(0).right(0).top(gui::Length::percent(at * 100)).h(gui::Length::percent(f * 100)).min_h(24);
    track.w(6).h_full();
    strip.top(0).bottom(0).right(0).w(12);
  } else {
    thumb.top(0).bottom(0).left(gui::Length::percent(at * 100)).w(gui::Length::percent(f * 100)).min_w(24);
    track.h(6).w_full();
    strip.left(0).right(both ? 12 : 0).bottom(0).h(12);
  }
  thumb.on_mouse_down(gui::MouseButton::Left,
                      cx.listener<gui::MouseDownEvent>([vertical](EditorView& view, const gui::MouseDownEvent& e,
                                                                  gui::Window& w, Cx&) {
                        const gui::Point o = view.canvas_state->canvas_scroll.offset();
                        auto& drag = vertical ? view.canvas_state->stage_pointer.v_thumb : view.canvas_state->stage_pointer.h_thumb;
                        drag = stage::Interaction::Thumb{vertical ? e.position.y : e.position.x, vertical ? o.y : o.x};
                        w.stop_propagation();
                      }));
  strip.on_mouse_move(cx.listener<gui::MouseMoveEvent>([vertical](EditorView& view, const gui::MouseMoveEvent& e,
                                                                  gui::Window&, Cx& c) {
    auto& drag = vertical ? view.canvas_state->stage_pointer.v_thumb : view.canvas_state->stage_pointer.h_thumb;
    if (!drag) return;
    if (e.pressed_button != gui::MouseButton::Left) {
      drag.reset();
      return;
    }
    const gui::ScrollHandle& s = view.canvas_state->canvas_scroll;
    const float len = std::max(vertical ? s.viewport().height : s.viewport().width, 1.0f);
    const float most = std::max((vertical ? s.content().height : s.content().width) - len, 0.0f);
    const float pointer = vertical ? e.position.y : e.position.x;
    const float to = stage::clamp_ordered(drag->scroll + (pointer - drag->pointer) * (most + len) / len, 0, most);
    // A horizontal thumb drag also takes the vertical scroll back to the top.
    view.canvas_state->canvas_scroll.set_offset(vertical ? gui::Point{s.offset().x, to} : gui::Point{to, 0});
    c.notify();
  }));
  // A press on the track beside the thumb jumps there; the wheel over the
  // vertical bar scrolls the stage up and down.
  track.on_mouse_down(gui::MouseButton::Left,
                      cx.listener<gui::MouseDownEvent>([vertical](EditorView& view, const gui::MouseDownEvent& e,
                                                                  gui::Window& w, Cx& c) {
                        const gui::Node* stage = w.tree().find("canvas-stage");
                        if (!stage) return;
                        const gui::Bounds b = stage->bounds;
                        stage::jump_scroll(view, vertical, vertical ? e.position.y : e.position.x,
                                           vertical ? b.origin.y : b.origin.x,
                                           vertical ? b.size.height : b.size.width);
                        c.notify();
                      }));
  if (vertical)
    strip.on_scroll_wheel(cx.listener<gui::ScrollWheelEvent>(
        [](EditorView& view, const gui::ScrollWheelEvent& e, gui::Window& w, Cx& c) {
          if (e.modifiers.control) return;
          stage::scroll_by(view, {0, e.delta.y}, true);
          w.stop_propagation();  // the stage beneath would scroll it once more
          c.notify();
        }));
  track.child(std::move(thumb));
  strip.child(std::move(track));
  return strip;
}

}  // namespace

gui::Element render_stage(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  gui::Element well = gui::div()
                          .id("canvas-well")
                          .absolute()
                          .inset(0)
                          .rounded(10)
                          .border(1)
                          .border_color(theme.border)
                          .bg(theme.surface_3);
  gui::Element area = gui::div()
                          .id("editor-stage")
                          .relative()
                          .size_full()
                          .min_h(0)
                          .overflow_hidden()
                          .rounded(10)
                          .child(stage::bounds_probe(v.geometry_lock, [geometry = v.canvas_state->stage_geometry,
                                                                       st = v.canvas_state->stage_state](gui::Bounds b) {
                            *geometry = StageGeometry{b.size.width, b.size.height};
                            st->viewport = b;
                          }));

  if (v.project && !v.stage_message) {
    std::optional<project::EditDecision> scratch;
    std::optional<project::EditDecision> typing;
    const project::EditDecision& edit = stage::typed_edit(stage::shown_edit(v.project->edit, v.canvas_state->crop_mode, scratch),
                                                          v.overlay_text_for, v.overlay_text_input, typing);
    stage::Inputs sin = inputs_of(v, in.metrics.stage);
    sin.edit = &edit;
    if (in.window && in.window->qt_widget()) sin.device_scale = float(in.window->qt_widget()->devicePixelRatioF());
    const Geometry g = stage::compute_geometry(sin);
    place_scroll(v, g);
    well.bg(rgba(scene::parse_rgb(v.project->edit.bg.color)))
        .on_mouse_down(gui::MouseButton::Left,
                       cx.listener<gui::MouseDownEvent>([](EditorView& view, const gui::MouseDownEvent&, gui::Window& w,
                                                           Cx& c) {
                         view.commit_inline_edit();
                         view.canvas_state->stage_pointer.focused = true;
                         w.focus(view.focus_handle);
                         c.notify();
                       }))
        .on_scroll_wheel(cx.listener<gui::ScrollWheelEvent>(
            [overflow = g.overflow_x || g.overflow_y](EditorView& view, const gui::ScrollWheelEvent& e, gui::Window& w,
                                                      Cx& c) {
              if (!view.canvas_state->stage_pointer.focused) return;
              if (e.modifiers.control) {
                view.zoom_canvas_by_scroll(e, w, {}, c);
                return;
              }
              if (stage::scroll_by(view, e.delta, overflow)) {
                w.stop_propagation();
                c.notify();
              }
            }));

    // The composed frame: the export's parameter block at the picture's pixel size.
    auto& st = *v.canvas_state->stage_state;
    if (v.canvas_state->fit_canvas && g.canvas_h > 0) {
      const float nw = sin.natural.width > 1 ? sin.natural.width : static_cast<float>(sin.source_w) / 2;
      const float nh = sin.natural.height > 1 ? sin.natural.height : static_cast<float>(sin.source_h) / 2;
      st.fit_scale = g.canvas_w / std::max(std::min(nw, nh * g.canvas_w / g.canvas_h), 1.0f);
    }
    const stage::State::ClicksOf clicks_now{v.interactions.version(), v.project->manifest.capture_rect};
    if (st.clicks_of != clicks_now) {
      st.clicks = scene::collect_clicks(*v.interactions, clicks_now.capture);
      st.clicks_of = clicks_now;
    }
    // In the window's device pixels, as sharp as the file on a scaled screen.
    const std::uint32_t pw = g.picture_pixels_w, ph = g.picture_pixels_h;
    st.picture.set_device_ratio(g.device_scale);
    const bool gap = playhead_in_gap(v);
    const bool backdrop = stage::refresh_background(v, edit.bg, pw, ph, cx);
    const float pixel_scale = g.device_pixel_scale;
    // Playing, the picture is its screen frame's moment (the cursor and the
    // zoom the export draws on that frame), so that the next frame can be
    // composed ahead for its own moment.
    // Frames are timed on the session's clock, the edit from the first frame.
    // Only a frame this play's streams handed over is one: the picture left
    // on the stage from before Play (the last still shown, of another place
    // where the still of the playhead's last step had not come yet, as
    // beside a busy machine's held frame-step key) is planned at no moment of
    // this play's clock. Taken as one, it went to the presenter a few hundred
    // milliseconds ahead and held the play's own frames behind it.
    const bool frame_moment = v.playing && !gap && v.playback_state->screen_frame && v.playback_state->screen_frame_ms &&
                              v.playback_state->screen_shown_at;
    const std::uint64_t epoch = v.media_epoch_ms();
    const auto edit_time = [epoch](std::uint64_t frame_ms) { return frame_ms >= epoch ? frame_ms - epoch : 0; };
    const std::uint64_t picture_ms = frame_moment ? edit_time(*v.playback_state->screen_frame_ms) : sin.time_ms;
    const scene::SceneFrame frame{.capture_rect = v.project->manifest.capture_rect,
                                  .cursor_path = v.cursor_path_norm,
                                  .clicks = st.clicks,
                                  .source_width = sin.source_w,
                                  .source_height = sin.source_h,
                                  .t_ms = picture_ms,
                                  .edit = edit,
                                  .output_width = pw,
                                  .output_height = ph,
                                  .pixel_scale = pixel_scale,
                                  .camera_available = sin.camera_on,
                                  .camera_enabled = sin.camera_on,
                                  .background_texture_available = backdrop};
    scene::Uniforms u = scene::evaluate(frame);
    if (gap || !v.playback_state->screen_frame) u.has_video = 0;
    Image picture;
    // Inside a transition's window: both clips composed at their own times and
    // mixed. Paused, an edited transition's frames are asked for now (the tick
    // does it while playing).
    if (!v.playing) stage::keep_blend_feed(v, cx);
    const auto blend = gap ? std::nullopt
                           : stage::blend_at(v.project->edit.clips, v.project->edit.transitions, v.duration_ms,
                                             v.playhead_ms);
    // The marks of the frames composed (a transition's two share the picture), drawn again when they change.
    const auto marks = [&](std::initializer_list<scene::OverlayMarks::Frame> frames) {
      if (st.marks.update(frames)) st.picture.set_marks(st.marks.picture());
    };
    const auto shown = [&](scene::Uniforms& block, std::uint64_t t_ms) {
      return scene::OverlayMarks::Frame{&block, &edit, nullptr, t_ms, pixel_scale};
    };
    if (const auto pair = blend && blend->inside ? stage::blend_images(v, *blend) : std::nullopt) {
      const auto at = [&](std::uint64_t ms) {
        scene::SceneFrame moment = frame;
        moment.t_ms = ms;
        return scene::evaluate(moment);
      };
      const compositor::MixUniforms mix{static_cast<std::int32_t>(blend->window.mode), blend->progress,
                                        {static_cast<float>(pw), static_cast<float>(ph)}};
      scene::Uniforms a = at(blend->a_ms), b = at(blend->b_ms);
      marks({shown(a, blend->a_ms), shown(b, blend->b_ms)});
      picture = st.picture.compose_blend(a, pair->a, b, pair->b, v.playback_state->camera_frame.value_or(nullptr), mix, pw, ph,
                                         backdrop);
    }
    // Played frames of one clock go to the window through the presenter, at
    // their moments (a transition's blend, a gap, a scrolled or cropping
    // stage through the window's paint).
    const bool presenting = frame_moment && !blend && v.playback_state->position_at && v.playback_state->frames_origin &&
                            !g.overflow_x && !g.overflow_y && !v.canvas_state->crop_mode;
    const std::shared_ptr<gui::FramePresenter> window_presenter = st.presenter.lock();
    const std::shared_ptr<gui::FramePresenter> presenter = presenting ? window_presenter : nullptr;
    if (window_presenter) window_presenter->accept(presenting ? std::optional(v.preview_generation) : std::nullopt);
    // When the sound reaches a frame's time, on the clock the playhead moves on.
    const auto due_at = [&v](std::uint64_t frame_ms) {
      const double ms = double(frame_ms) / double(v.playback_state->frames_origin_rate);
      return *v.playback_state->frames_origin +
             std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
    };
    if (!picture) {
      marks({shown(u, picture_ms)});
      picture = st.picture.compose(u, gap ? Image{} : v.playback_state->screen_frame.value_or(nullptr),
                                   v.playback_state->camera_frame.value_or(nullptr), pw, ph, backdrop);
      if (presenter && picture)
        presenter->show_at(picture, v.preview_generation, *v.playback_state->screen_frame_ms,
                           due_at(*v.playback_state->screen_frame_ms));
      // The next screen frame, already decoded, composed while this one shows.
      if (frame_moment && !blend && v.playback_state->screen_next && v.playback_state->screen_next->generation == v.preview_generation) {
        const FrameAhead& next = *v.playback_state->screen_next;
        // The camera frame it will show with: the one made ahead when it is due by then.
        Image camera = v.playback_state->camera_frame.value_or(nullptr);
        bool known = true;
        if (v.playback_state->camera_next && v.playback_state->camera_next->time_ms <= next.time_ms) camera = v.playback_state->camera_next->image;
        else if (v.playback_state->camera_frames && v.playback_state->camera_frames->held && v.playback_state->camera_frames->held->time_ms <= next.time_ms)
          known = false;  // not made yet: composed when due
        if (known) {
          scene::SceneFrame moment = frame;
          moment.t_ms = edit_time(next.time_ms);
          scene::Uniforms ahead = scene::evaluate(moment);
          marks({shown(ahead, moment.t_ms)});
          stage::Picture::Then then;
          // Put on the window as soon as it is composed, at its moment.
          if (presenter)
            then = [presenter, series = v.preview_generation, frame_ms = next.time_ms,
                    at = due_at(next.time_ms)](const Image& done) { presenter->show_at(done, series, frame_ms, at); };
          st.picture.compose_ahead(ahead, next.image, camera, pw, ph, backdrop, std::move(then));
        }
      } else if (frame_moment && !blend && !v.playback_state->screen_next && v.playback_state->next_run && v.playback_state->next_run->screen_first) {
        // The last frame before a cut shows: the first one after it is composed now, for the cut.
        const NextRun& run = *v.playback_state->next_run;
        const Image camera = run.camera_first ? run.camera_first->image : v.playback_state->camera_frame.value_or(nullptr);
        if (run.camera_first || !run.camera) {
          scene::SceneFrame moment = frame;
          moment.t_ms = edit_time(run.screen_first->time_ms);
          scene::Uniforms ahead = scene::evaluate(moment);
          marks({shown(ahead, moment.t_ms)});
          st.picture.compose_ahead(ahead, run.screen_first->image, camera, pw, ph, backdrop);
        }
      }
    }
    st.picture_playhead_ms = v.playhead_ms;

    gui::Element canvas = gui::div().id("stage-canvas").relative().flex_none().w(g.canvas_w).h(g.canvas_h);
    // Every fill but a see-through one covers the picture (a baked one once it is there).
    const auto fill = edit.bg.fill;
    const bool fills = fill != project::BackgroundFill::transparent && fill != project::BackgroundFill::blur &&
                       (!stage::baked_fill(fill) || backdrop);
    // Where the card lies, for the handlers: measured beneath the picture,
    // which it does not cover (it paints nothing).
    if (g.screen_visible && !gap)
      canvas.child(box_at({g.screen.x, g.screen.y, g.card_w, g.card_h})
                       .child(stage::bounds_probe(v.geometry_lock, [slot = v.canvas_state->canvas_bounds](gui::Bounds b) {
                         *slot = b;
                       })));
    canvas.child(picture_layer(std::move(picture), g, fills, presenting ? v.canvas_state->stage_state : nullptr));
    if (g.screen_visible && !gap) {
      if (g.card_shadow) {
        canvas.child(box_at({g.screen.x + g.card_shadow->offset.x, g.screen.y + g.card_shadow->offset.y, g.card_w,
                             g.card_h})
                         .id("stage-card-shadow"));
      }
      canvas.child(stage::render_card(v, g, edit, theme, cx));
    }
    if (g.camera_visible) canvas.child(camera_bubble(v, g, cx));
    if (auto keys = stage::keystroke_layer(v, edit, sin.time_ms, g)) canvas.child(std::move(*keys));
    // Over what the compositor draws and under the captions, as the file lays them.
    if (auto brolls = stage::broll_layer(v, edit, g, theme, cx)) canvas.child(std::move(*brolls));
    if (auto caption = stage::caption_layer(v, edit, g)) canvas.child(std::move(*caption));
    if (v.canvas_state->crop_mode && g.screen_visible) canvas.child(crop_overlay(v, g, theme, cx));

    const bool overflowing = g.overflow_x || g.overflow_y;
    st.canvas_size = {g.canvas_w, g.canvas_h};
    st.screen_drawn = g.screen_visible && !gap ? gui::Size{g.image_w, g.image_h} : gui::Size{};
    st.canvas_scrolls = overflowing;
    if (overflowing) {
      canvas.cursor(gui::CursorStyle::OpenHand)
          .on_mouse_down(gui::MouseButton::Left,
                         cx.listener<gui::MouseDownEvent>([](EditorView& view, const gui::MouseDownEvent& e,
                                                             gui::Window& w, Cx&) {
                           // A press on the bubble or a crop handle began its own gesture.
                           if (view.canvas_state->stage_pointer.camera || view.canvas_state->stage_pointer.crop || view.canvas_state->layer_drag ||
                               view.canvas_state->canvas_marquee)
                             return;
                           stage::begin_pan(view, e.position);
                           w.stop_propagation();
                         }));
    }
    auto end_pan = cx.listener<gui::MouseUpEvent>(
        [](EditorView& view, const gui::MouseUpEvent&, gui::Window&, Cx&) { view.canvas_state->stage_pointer.pan.reset(); });
    gui::Element viewport = gui::div().id("canvas-stage").absolute().inset(0);
    if (overflowing) viewport.overflow_scroll().track_scroll(v.canvas_state->canvas_scroll);
    else viewport.flex().items_center().justify_center();
    viewport.on_mouse_move(cx.listener<gui::MouseMoveEvent>(
                 [](EditorView& view, const gui::MouseMoveEvent& e, gui::Window&, Cx& c) {
                   if (!view.canvas_state->stage_pointer.pan) return;
                   stage::pan_to(view, e.position);
                   c.notify();
                 }))
        .on_mouse_up(gui::MouseButton::Left, end_pan)
        .on_mouse_up_out(end_pan)
        .on_scroll_wheel(cx.listener<gui::ScrollWheelEvent>(
            [](EditorView& view, const gui::ScrollWheelEvent& e, gui::Window& w, Cx& c) {
              if (e.modifiers.control) view.zoom_canvas_by_scroll(e, w, {}, c);
            }))
        .child(std::move(canvas));
    area.child(std::move(well)).child(std::move(viewport));
    if (g.overflow_y) area.child(scroll_bar(v, g, true, g.overflow_x, theme, cx));
    if (g.overflow_x) area.child(scroll_bar(v, g, false, g.overflow_y, theme, cx));

    if (v.canvas_state->crop_mode) {
      area.child(crop_bar(theme, cx));
    } else {
      // A 24-point plate on the panel's glass over the stage's bottom edge.
      const auto plate = [&](const char* id, gui::Element text) {
        return gui::div().id(id).h(24).px(8).rounded(4).flex().items_center().bg(theme.panel_glass_bg).child(std::move(text));
      };
      const std::uint64_t at = edit.clips.empty() ? v.playhead_ms : playhead_position(edit.clips, v.playhead_ms);
      area.child(plate("stage-timecode", gui::text(timecode(at))
                                            .font_family("monospace")
                                            .text_size(12)
                                            .text_color(theme.text))
                     .absolute()
                     .left(16)
                     .bottom(16));
      // How to play and step through the take, until the user has done so;
      // it takes no pointer events.
      if (!v.canvas_state->hint_hidden)
        area.child(gui::div().absolute().left(0).right(0).bottom(16).flex_row().justify_center().child(plate(
            "editor-canvas-hint", gui::text(manager::t("editor-canvas-hint")).text_size(11).text_color(theme.text_secondary))));
    }
  } else {
    area.child(std::move(well));
  }
  if (v.blocker) {
    area.child(gui::div().id("canvas-loading").absolute().inset(0).flex().items_center().justify_center().child(
        render_blocker(*v.blocker, in.theme, cx)));
  } else if (auto label = stage_label(v)) {
    // On a plate of the panel's glass: the backdrop behind it is whatever colour the user chose.
    area.child(gui::div().id("canvas-loading").absolute().inset(0).flex().items_center().justify_center().child(
        gui::div().px(10).py(4).rounded(6).bg(in.theme.panel_glass_bg).child(
            gui::text(*label).id("editor-stage-label").text_size(13).text_color(in.theme.text_secondary))));
  }
  return area;
}

}  // namespace pivra::editor
