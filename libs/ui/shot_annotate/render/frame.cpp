// The annotation window's render: first the one-shot requests the view
// holds (a file to hand to the desktop, a deferred recompose, images that
// left the screen, the keyboard focus), then the tree: the shell with its
// key and pointer listeners, the top bar, the body with the canvas stage,
// and over everything the status line, the presets menu's dismiss layer
// and the layer context menu. Also the canvas cursor and the select tool's
// hover cursor.

#include <algorithm>
#include <cmath>

#include "i18n/manager.h"
#include "model/annotation/edit_geometry.h"
#include "ui/app/windows.h"
#include "gui/input_handler.h"
#include "gui/task.h"
#include "gui/window_keys.h"
#include "ui/shot_annotate/captures/captures.h"
#include "ui/shot_annotate/events/popovers.h"
#include "ui/shot_annotate/export_dialog.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/shot_annotate/tools/tool_kind.h"
#include "ui/toolkit/reading_time.h"

namespace pivra::shot_annotate {

namespace {

using K = CanvasDrag::Kind;
using gui::CursorStyle;

constexpr auto kComposeThrottle = std::chrono::milliseconds(12);
constexpr std::size_t kRetiredKept = 2;

bool is_capture_drag(const std::optional<CanvasDrag>& d) {
  return d && (d->kind == K::MoveCapture || d->kind == K::ResizeCapture || d->kind == K::RotateCapture);
}

// Linux has no share picker: the shared file is shown in the file manager.
void take_pending_share(ShotAnnotateView& v, gui::App& app) {
  if (auto path = std::exchange(v.pending_share, std::nullopt))
    app.defer([s = v.app_state, p = std::move(*path)](gui::App& a) { windows::ops(a).reveal_file(s, p, a); });
}

void schedule_recompose(ShotAnnotateView& v, AnnotateContext& cx) {
  if (!v.drag && v.preview_size_stale()) v.compose_dirty = true;
  if (v.canvas_image->pixels.empty() || !v.compose_dirty) return;
  // A drag the kept base previews is composed at once: it burns only the
  // dragged layers over the still ones, well inside a frame.
  if (v.drag_changes_layers()) {
    v.compose_preview(cx);
    return;
  }
  if (is_capture_drag(v.drag)) return;
  const bool at_rest = !v.drag && v.bg_slider_drag == BgSliderKind::None && !v.d3_drag_slider && !v.aim_drag;
  if (!at_rest) {
    const auto now = std::chrono::steady_clock::now();
    if (v.last_compose_at && (now < *v.last_compose_at || now - *v.last_compose_at < kComposeThrottle)) return;
  }
  v.compose_dirty = false;
  cx.defer([view = cx.weak_entity()](gui::App& app) {
    (void)view.update(app, [](ShotAnnotateView& v, AnnotateContext& c) {
      v.compose_preview(c);
      v.last_compose_at = std::chrono::steady_clock::now();
      c.notify();
    });
  });
}

// The two newest replaced images stay (a frame may still draw them); the
// shown one is never let go.
void release_retired_images(ShotAnnotateView& v) {
  if (v.retired_images.size() <= kRetiredKept) return;
  auto older = std::vector(v.retired_images.begin(), v.retired_images.end() - std::ptrdiff_t(kRetiredKept));
  v.retired_images.erase(v.retired_images.begin(), v.retired_images.end() - std::ptrdiff_t(kRetiredKept));
  for (auto& image : older)
    if (image && image == v.display_image) v.retired_images.push_back(std::move(image));
}

// A notice stays up for its reading time, as the editor's toasts do.
constexpr auto kNoticeLeast = std::chrono::milliseconds(4000);

gui::Task<void> clear_notice_task(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async, std::uint64_t serial,
                                  std::chrono::milliseconds shown) {
  auto wait = gui::sleep_for(shown);
  co_await wait;
  (void)async.update([&](gui::App& app) {
    (void)self.update(app, [&](ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx) {
      if (v.notice_serial != serial || !v.toast_message) return;
      v.toast_message.reset();
      v.timed_notice.reset();
      cx.notify();
    });
  });
}

// Whatever set the notice, its reading time starts when it is first drawn.
void time_notice(ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx) {
  if (v.toast_message == v.timed_notice) return;
  v.timed_notice = v.toast_message;
  const std::uint64_t serial = ++v.notice_serial;
  if (!v.toast_message) return;
  cx.spawn([serial, shown = toolkit::reading_time(*v.toast_message, kNoticeLeast)](
               gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async) {
      return clear_notice_task(std::move(self), std::move(async), serial, shown);
    }).detach();
}

gui::Element status_text(const ShotAnnotateView& v, const ThemeColors& colors) {
  std::string text;
  if (v.toast_message) text = *v.toast_message;
  else if (v.busy || v.canvas_image->pixels.empty()) text = manager::t("shot-annotate-working");
  if (text.empty()) return gui::div();
  return gui::div()
      .id("shot-annotate-status")
      .absolute()
      .bottom(14)
      .left(16)
      .text_size(12)
      .text_color(colors.text_muted)
      .child(gui::text(std::move(text)));
}

}  // namespace

bool editing_any_field(const ShotAnnotateView& v) {
  return v.text_edit || v.crop_size_edit || v.number_field || v.preset_name_editing || v.watermark_editing ||
         v.step_label_edit;
}

gui::Element ShotAnnotateView::render(gui::Window& window, gui::Context<ShotAnnotateView>& cx) {
  take_pending_share(*this, cx.app());
  schedule_recompose(*this, cx);
  release_retired_images(*this);
  time_notice(*this, cx);
  if (!editing_any_field(*this)) window.focus(focus_handle);
  // The view is the window's text-input client: the input method types into
  // the field being edited (events/text_fields.cpp).
  window.handle_input(focus_handle, std::make_shared<gui::ElementInputHandler<ShotAnnotateView>>(cx.weak_entity(), gui::Bounds{}));
  // The window went to the background since the last frame.
  if (const bool active = window.is_active(); active != window_was_active) {
    window_was_active = active;
    on_window_activation(*this, active, cx);
  }
  const state::AppState* st = app_state.read(cx);
  const ThemeColors colors = ThemeColors::of(st ? st->settings.general.theme : settings::Theme::dark,
                                             gui::window_appearance(cx.app()));
  // The keys the canvas leaves (events/keys.cpp) work the side panel: Tab
  // walks its tabs and controls, Return presses the one reached.
  auto keys = gui::window_keys(colors.accent, colors.window_bg);
  keys->within = "shot-props-panel";
  window.set_keys(std::move(keys));
  const CursorStyle cursor = canvas_cursor();
  const OverlayGeometry geo = overlay_geometry(*this);
  ime_rect = input_method_rect(geo, read_canvas_bounds());

  auto root = gui::div()
                  .id("shot-annotate-root")
                  .size_full()
                  .relative()
                  .flex_col()
                  .bg(colors.window_bg)
                  .text_color(colors.text)
                  .track_focus(focus_handle)
                  .on_key_down(cx.listener<gui::KeyDownEvent>(&ShotAnnotateView::on_key_down))
                  .on_key_up(cx.listener<gui::KeyUpEvent>(&ShotAnnotateView::on_key_up))
                  .on_mouse_down(gui::MouseButton::Left, cx.listener<gui::MouseDownEvent>(
                                                             [](ShotAnnotateView& v, const gui::MouseDownEvent& e,
                                                                gui::Window& w, AnnotateContext& c) {
                                                               shot_annotate::on_root_mouse_down(v, e, w, c);
                                                             }));
  root.child(render_top_bar(*this, colors, cx));
  auto row = gui::div()
                 .id("shot-annotate-body-row")
                 .absolute()
                 .inset(0)
                 .flex_row();
  if (auto layers_panel = captures::render_layers_panel(*this, colors, cx)) row.child(std::move(*layers_panel));
  row.child(render_canvas_stage(*this, colors, geo, cursor, cx))
                 .child(render_properties_panel(colors, cx));
  root.child(gui::div()
                 .id("shot-annotate-body")
                 .flex_grow(1)
                 .flex_shrink(1)
                 .flex_basis(gui::Length::percent(0))
                 .relative()
                 .min_w(0)
                 .min_h(0)
                 .overflow_hidden()
                 .child(std::move(row)));
  root.child(status_text(*this, colors));
  if (preset_menu_open)
    root.child(gui::deferred(gui::div()
                                 .id("shot-bg-preset-dismiss")
                                 .absolute()
                                 .inset(0)
                                 .occlude()
                                 .on_mouse_down(gui::MouseButton::Left,
                                                cx.listener<gui::MouseDownEvent>([](ShotAnnotateView& v, const gui::MouseDownEvent&,
                                                                                    gui::Window& w, AnnotateContext& c) {
                                                  close_presets_on_press(v, w, c);
                                                })),
                             70));
  if (layer_menu) root.child(render_layer_menu(*this, colors, cx));
  if (export_dialog_open) root.child(render_export_dialog(*this, colors, cx));
  return root;
}

// ---- cursors

namespace {

std::optional<gui::Point> hover_stage_point(const ShotAnnotateView& v) {
  if (!v.hover_point) return std::nullopt;
  return v.image_to_view({v.hover_point->x, v.hover_point->y});
}

// The crop rectangle's handle under the pointer (14 px), 8 for none.
std::uint8_t crop_handle_at(const ShotAnnotateView& v, gui::Point p) {
  const auto rect = v.crop_or_marquee_rect();
  if (!rect) return 8;
  return std::uint8_t(hit_box_handle({rect->origin.x, rect->origin.y, rect->size.width, rect->size.height}, {p.x, p.y}, 14));
}

}  // namespace

CursorStyle ShotAnnotateView::canvas_cursor() const {
  if (focus_picking) return CursorStyle::Crosshair;
  // In the 3D tab a canvas drag aims the pose.
  if (aim_drag) return CursorStyle::ClosedHand;
  if (panel_tab == std::uint8_t(PanelTab::ThreeD)) return CursorStyle::OpenHand;
  if (pan_drag) return CursorStyle::ClosedHand;
  if (space_pan) return CursorStyle::OpenHand;
  const auto at = hover_stage_point(*this);
  switch (AnnotateTool(tool)) {
    case AnnotateTool::Select: {
      if (!drag && at) {
        if (hovered_slice_edge() != 8) return CursorStyle::ResizeUpDown;
        if (const auto band = slice_band_rect(); band && slice_band && band->contains(*at)) return CursorStyle::OpenHand;
      }
      if (drag && drag->kind == K::NewSliceBand) return CursorStyle::Crosshair;
      if (drag && drag->kind == K::SliceEdge) return CursorStyle::ResizeUpDown;
      if (drag && drag->kind == K::SliceMove) return CursorStyle::ClosedHand;
      return hover_cursor();
    }
    case AnnotateTool::Rectangle:
    case AnnotateTool::Ellipse:
    case AnnotateTool::Polygon: {
      if (drag && drag->kind == K::RotateLayer) return CursorStyle::Move;
      if (ctrl_down && hover_point) {
        const CanvasHit hit = hit_test_layers({hover_point->x, hover_point->y});
        if (hit.kind == CanvasHit::Kind::LayerHandle && hit.handle < 4) return CursorStyle::Move;
      }
      return CursorStyle::Crosshair;
    }
    case AnnotateTool::Crop: {
      if (drag) {
        if (drag->kind == K::CropHandle) return handle_cursor_style(drag->handle);
        if (drag->kind == K::CropMove) return CursorStyle::ClosedHand;
        return CursorStyle::Crosshair;
      }
      if (!at) return CursorStyle::Crosshair;
      if (const std::uint8_t h = crop_handle_at(*this, *at); h != 8) return handle_cursor_style(h);
      if (const auto rect = crop_or_marquee_rect(); rect && rect->contains(*at)) return CursorStyle::OpenHand;
      return CursorStyle::Crosshair;
    }
    case AnnotateTool::Highlighter:
    case AnnotateTool::Mosaic: return CursorStyle::Crosshair;  // the brush marker shows the stroke's place
    case AnnotateTool::Arrow:
    case AnnotateTool::Spotlight:
    case AnnotateTool::Blur:
    case AnnotateTool::Text:
    case AnnotateTool::Step:
    case AnnotateTool::Pen:
    case AnnotateTool::Magnifier:
    case AnnotateTool::None: break;
  }
  if (drag && drag->kind == K::BubbleTail) return CursorStyle::ClosedHand;
  if (!drag && at && hit_text_bubble_tail(*at)) return CursorStyle::PointingHand;
  return CursorStyle::Crosshair;
}

CursorStyle ShotAnnotateView::hover_cursor() const {
  if (drag) {
    switch (drag->kind) {
      case K::MoveLayers:
      case K::ArrowHandle:
      case K::ArrowPathMove:
      case K::BubbleTail:
      case K::MoveCapture:
      case K::MoveOverlay: return CursorStyle::ClosedHand;
      case K::ResizeLayer:
      case K::ResizeCapture:
      case K::ResizeOverlay: return handle_cursor_style(remap_handle_for_transform(transform, drag->handle));
      case K::RotateLayer:
      case K::RotateCapture:
      case K::RotateOverlay: return CursorStyle::Move;
      case K::DrawLayer:
      case K::Freehand:
      case K::NewCrop:
      case K::CropHandle:
      case K::CropMove:
      case K::NewSliceBand:
      case K::SliceEdge:
      case K::SliceMove:
      case K::StepPlace: return CursorStyle::Arrow;
    }
  }
  const auto at = hover_stage_point(*this);
  if (!at) return CursorStyle::Arrow;
  if (hit_arrow_handle(*at) || hit_text_bubble_tail(*at)) return CursorStyle::PointingHand;
  if (selected_layer && *selected_layer < doc.layers().size()) {
    const ShotLayer& l = doc.layers()[*selected_layer];
    if (l.mode == OverlayMode::arrow && l.layer.path_kind == overlay::PathKind::curved && hit_arrow_path(*selected_layer, *at))
      return CursorStyle::PointingHand;
  }
  const CanvasHit hit = hit_test_layers({hover_point->x, hover_point->y});
  using HK = CanvasHit::Kind;
  switch (hit.kind) {
    case HK::Layer: return CursorStyle::OpenHand;
    case HK::Capture: return hit.index < captures.size() && captures[hit.index].locked ? CursorStyle::Crosshair : CursorStyle::OpenHand;
    case HK::Overlay:
      return hit.index < image_overlays.size() && image_overlays[hit.index].locked ? CursorStyle::Crosshair : CursorStyle::OpenHand;
    case HK::LayerHandle:
    case HK::CaptureHandle:
    case HK::OverlayHandle:
      if (ctrl_down && hit.handle < 4) return CursorStyle::Move;
      return handle_cursor_style(remap_handle_for_transform(transform, hit.handle));
    case HK::Nothing: break;
  }
  return zoom > 1.001f ? CursorStyle::OpenHand : CursorStyle::Arrow;
}

}  // namespace pivra::shot_annotate
