// The window as it stands until its frame, tool strip and panels come: a
// bar with Copy and Save over the canvas, shown at fit size (never
// enlarged) in the middle of the window; Ctrl+C and Ctrl+S do the same.

#include "i18n/manager.h"
#include "ui/pickers/picker_common.h"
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

// The canvas's size in the window: the shown size fitted into the room, never enlarged.
gui::Size fitted_canvas(std::pair<std::uint32_t, std::uint32_t> canvas, gui::Size room) {
  const float w = float(std::max(canvas.first, 1u)), h = float(std::max(canvas.second, 1u));
  const float s = std::min({std::max(room.width, 1.0f) / w, std::max(room.height, 1.0f) / h, 1.0f});
  return {w * s, h * s};
}

void ShotAnnotateView::on_key_down(const gui::KeyDownEvent& e, gui::Window&, gui::Context<ShotAnnotateView>& cx) {
  if (!e.modifiers.control || e.modifiers.alt || e.modifiers.super) return;
  if (e.key == "c") copy_flattened(cx);
  else if (e.key == "s") save_flattened(cx);
}

gui::Element ShotAnnotateView::render(gui::Window& window, gui::Context<ShotAnnotateView>& cx) {
  const pickers::ThemePalette& p = pickers::palette_of(app_state, cx);
  window.focus(focus_handle);
  const gui::Size viewport = window.viewport_size();
  const gui::Size canvas =
      fitted_canvas(canvas_size, {viewport.width - 2 * kCanvasPadding, viewport.height - kBarHeight - 2 * kCanvasPadding});
  auto stage = gui::div().id("shot-annotate-stage").flex_1().flex().items_center().justify_center().bg(p.hover());
  if (display_image)
    stage.child(gui::img(display_image).id("shot-annotate-canvas").w(canvas.width).h(canvas.height));
  return gui::div()
      .id("shot-annotate-root")
      .size_full()
      .flex_col()
      .bg(p.panel())
      .text_color(p.text())
      .track_focus(focus_handle)
      .on_key_down(cx.listener<gui::KeyDownEvent>(&ShotAnnotateView::on_key_down))
      .child(gui::div()
                 .id("shot-annotate-bar")
                 .h(kBarHeight)
                 .flex_row()
                 .items_center()
                 .justify_end()
                 .gap(10)
                 .px(16)
                 .border_b(1)
                 .border_color(p.hairline())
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
