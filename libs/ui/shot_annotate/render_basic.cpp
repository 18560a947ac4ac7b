// The window as it stands until its frame and panels come: the top bar
// with the tool strip on the left and Copy and Save on the right, over the
// canvas, shown at fit size (never enlarged) in the middle of the window.

#include "i18n/manager.h"
#include "ui/pickers/picker_common.h"
#include "ui/shot_annotate/render/theme.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/toolkit/icons.h"

namespace pivra::shot_annotate {

namespace {

using toolkit::Icon;

constexpr float kBarHeight = 52;
constexpr float kCanvasPadding = 24;

gui::Element bar_button(std::string id, Icon icon, std::string label, bool primary, bool enabled,
                        const pickers::ThemePalette& p, gui::Listener<gui::ClickEvent> on_click) {
  const gui::Rgba fg = primary ? p.inverse() : p.text();
  auto button = gui::div()
                    .id(std::move(id))
                    .h(32)
                    .px(14)
                    .rounded(8)
                    .flex_row()
                    .items_center()
                    .gap(6)
                    .bg(primary ? p.accent() : p.control())
                    .child(toolkit::icon(icon, fg, 15))
                    .child(gui::text(std::move(label)).text_size(13).font_weight(600).text_color(fg));
  // Busy only while a copy or save runs (milliseconds): the button keeps its
  // look, so that it neither flickers nor fades below a readable contrast,
  // and just takes no click.
  if (enabled) button.cursor_pointer().hover([](gui::StyleRefinement& s) { s.opacity(0.9f); }).on_click(std::move(on_click));
  return button;
}

}  // namespace

// The stage: records its bounds for the pointer mapping as it is laid out
// and draws the latest composed frame where canvas_image_rect puts it.
gui::Element canvas_stage(ShotAnnotateView& v, const ThemeColors& colors, gui::Context<ShotAnnotateView>& cx) {
  std::shared_ptr<const gui::RenderImage> shown_image = v.compose_frame ? v.compose_frame->image : v.display_image;
  auto paint = [image = std::move(shown_image), shown = v.shown_image_size(), zoom = v.zoom, pan = v.pan](
                   gui::Bounds b, gui::CanvasPainter& painter) {
    if (!image) return;
    painter.draw_image(*image, shown_frame_rect(b, shown, zoom, pan));
  };
  auto record = [mutex = v.canvas_bounds_mutex, cell = v.canvas_bounds](gui::Bounds b, gui::Window& w, gui::App&) {
    bool moved = false;
    {
      std::lock_guard lock(*mutex);
      moved = !*cell || cell->value().origin.x != b.origin.x || cell->value().origin.y != b.origin.y ||
              cell->value().size.width != b.size.width || cell->value().size.height != b.size.height;
      *cell = b;
    }
    if (moved) w.refresh();
  };
  const bool draws = v.tool != std::uint8_t(AnnotateTool::Select);
  auto canvas = gui::canvas(std::move(paint), std::move(record))
                    .id("shot-annotate-canvas")
                    .absolute()
                    .left(0)
                    .top(0)
                    .size_full()
                    .cursor(draws ? gui::CursorStyle::Crosshair : gui::CursorStyle::Arrow)
                    .on_mouse_down(gui::MouseButton::Left, cx.listener<gui::MouseDownEvent>(on_canvas_press))
                    .on_mouse_move(cx.listener<gui::MouseMoveEvent>(on_canvas_move))
                    .on_mouse_up(gui::MouseButton::Left, cx.listener<gui::MouseUpEvent>(on_canvas_release))
                    .on_mouse_up_out(cx.listener<gui::MouseUpEvent>(on_canvas_release));
  // What is drawn over the canvas, in the stage's coordinates (the canvas spans the stage).
  return gui::div()
      .id("shot-annotate-stage-box")
      .relative()
      .size_full()
      .child(std::move(canvas))
      .children(render_selection_frames(v, colors));
}

void ShotAnnotateView::on_key_down(const gui::KeyDownEvent& e, gui::Window& w, gui::Context<ShotAnnotateView>& cx) {
  shot_annotate::on_key_down(*this, e, w, cx);
}

gui::Element ShotAnnotateView::render(gui::Window& window, gui::Context<ShotAnnotateView>& cx) {
  const pickers::ThemePalette& p = pickers::palette_of(app_state, cx);
  const state::AppState* st = app_state.read(cx);
  const ThemeColors colors = ThemeColors::of(st ? st->settings.general.theme : settings::Theme::dark,
                                             gui::window_appearance(cx.app()));
  window.focus(focus_handle);
  if (compose_dirty) compose_preview(cx);
  auto stage =
      gui::div().id("shot-annotate-stage").flex_1().p(kCanvasPadding).bg(colors.bg_alt).child(canvas_stage(*this, colors, cx));
  return gui::div()
      .id("shot-annotate-root")
      .size_full()
      .flex_col()
      .bg(colors.window_bg)
      .text_color(colors.text)
      .track_focus(focus_handle)
      .on_key_down(cx.listener<gui::KeyDownEvent>(&ShotAnnotateView::on_key_down))
      .child(gui::div()
                 .id("shot-annotate-bar")
                 .h(kBarHeight)
                 .flex_row()
                 .items_center()
                 .gap(4)
                 .px(12)
                 .bg(colors.bar_bg)
                 .border_b(1)
                 .border_color(colors.border)
                 .child(render_tool_strip(*this, colors, cx))
                 .child(gui::div().flex_1())
                 .child(bar_button("shot-annotate-save", Icon::DownloadSimple, manager::t("shot-save"), false, !busy, p,
                                   cx.listener<gui::ClickEvent>([](ShotAnnotateView& v, const gui::ClickEvent&,
                                                                   gui::Window&, gui::Context<ShotAnnotateView>& c) {
                                     v.save_flattened(c);
                                   })))
                 .child(bar_button("shot-annotate-copy", Icon::Copy, manager::t("shot-copy"), true, !busy, p,
                                   cx.listener<gui::ClickEvent>([](ShotAnnotateView& v, const gui::ClickEvent&,
                                                                   gui::Window&, gui::Context<ShotAnnotateView>& c) {
                                     v.copy_flattened(c);
                                   }))))
      .child(std::move(stage));
}

}  // namespace pivra::shot_annotate
