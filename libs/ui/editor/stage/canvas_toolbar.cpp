// The toolbar over the stage: the annotation bar's switch on the left, the
// canvas aspect chip in the middle (the current preset's glyph and label,
// opening the aspect menu under it), and on the right the stage's scale in
// percent (opening the scale steps) and Fit, which makes the stage follow
// the window again.

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/editor/panels.h"
#include "ui/editor/stage/canvas_state.h"
#include "ui/editor/stage/overlays.h"
#include "ui/editor/stage/stage.h"
#include "ui/toolkit/tooltips.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

namespace {

constexpr std::array<float, 5> kScaleSteps{0.3f, 0.5f, 1.0f, 1.5f, 2.0f};

// A chip of the toolbar: 28 high, its border the accent while `accent`.
gui::Element toolbar_chip(std::string id, bool accent, const EditorTheme& theme) {
  return gui::div()
      .id(std::move(id))
      .relative()
      .flex_row()
      .flex_none()
      .items_center()
      .gap(6)
      .h(28)
      .px(10)
      .rounded(6)
      .bg(theme.hover_bg)
      .border(1)
      .border_color(accent ? theme.accent : theme.border)
      .cursor(gui::CursorStyle::PointingHand);
}

// A menu's chip toggles its menu with every other menu and popover closed.
template <bool CanvasState::*Flag>
gui::Listener<gui::ClickEvent> toggles(Cx& cx) {
  return cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
    const bool open = !((*view.canvas_state).*Flag);
    view.clear_interaction();
    (*view.canvas_state).*Flag = open;
    c.notify();
  });
}

// The menu's rows, each kScaleRow high: the menu is as tall as they are, so
// that a row never shrinks under its text.
constexpr float kScaleRow = 28, kScalePad = 4;

gui::Element scale_menu(EditorView& v, const EditorTheme& theme, Cx& cx) {
  gui::Element menu = gui::div()
                          .id("canvas-scale-menu")
                          .absolute()
                          .top(32)
                          .right(0)
                          .w(108)
                          .h(float(kScaleSteps.size()) * kScaleRow + 2 * kScalePad + 2)
                          .rounded(10)
                          .bg(theme.panel_bg)
                          .border(1)
                          .border_color(theme.border)
                          .p(kScalePad)
                          .flex_col()
                          .shadow({{0, 0, 0, 0.35f}, {0, 8}, 18, 0})
                          .occlude();
  for (const float step : kScaleSteps) {
    const int p = static_cast<int>(std::lround(step * 100));
    const bool current = !v.canvas_state->fit_canvas && std::abs(v.canvas_state->canvas_zoom - step) < 0.01f;
    menu.child(gui::div()
                   .id(fmt::format("cscale-{}%", p))
                   .h(kScaleRow)
                   .flex_none()
                   .px(10)
                   .rounded(8)
                   .flex_row()
                   .items_center()
                   .cursor(gui::CursorStyle::PointingHand)
                   .bg(current ? theme.accent_active_bg : gui::Rgba{0, 0, 0, 0})
                   .hover([c = theme.accent_tint](gui::StyleRefinement& s) { s.bg(c); })
                   .child(gui::text(fmt::format("{}%", p)).text_size(12).text_color(theme.text))
                   .on_click(cx.listener<gui::ClickEvent>([step](EditorView& view, const gui::ClickEvent&, gui::Window&,
                                                                 Cx& c) {
                     view.canvas_state->fit_canvas = false;
                     view.canvas_state->scale_menu_open = false;
                     view.canvas_state->canvas_zoom = step;
                     c.notify();
                   })));
  }
  return toolkit::widgets::fade_in_maybe_slide(std::move(menu), "canvas-scale-in", true);
}

}  // namespace

int stage::canvas_scale_percent(bool fit, float fit_scale, float canvas_scale) {
  const float s = std::clamp(fit ? fit_scale : canvas_scale, 0.3f, 2.0f);
  return static_cast<int>(std::lround(s * 100));
}

gui::Element render_canvas_toolbar(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  gui::Element bar =
      gui::div().id("editor-canvas-toolbar").relative().flex_row().flex_none().items_center().gap(8).h(kCanvasToolbarHeight - 8)
          // Narrower than its chips (a window tiled into part of the screen):
          // it scrolls sideways, the chips keep their size.
          .overflow_x_scroll();
  if (!v.project) return bar;
  const auto& bg = v.project->edit.bg;

  // Left: annotating on the stage, with the bar of tools.
  gui::Element annotate = toolbar_chip("canvas-annotate", v.canvas_state->annotate_bar_open, theme)
                              .child(toolkit::icon(toolkit::Icon::PencilSimple, theme.text, 14))
                              .child(gui::text(manager::t("editor-annotate")).text_size(12).text_color(theme.text))
                              .on_click(cx.listener<gui::ClickEvent>(
                                  [](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                                    if (view.canvas_state->annotate_bar_open) {
                                      close_annotation_bar(view);
                                    } else {
                                      view.clear_interaction();
                                      // The bar opens in select mode: a tool chip starts drawing.
                                      view.canvas_state->annotate_bar_open = true;
                                      view.canvas_state->annotate_select = true;
                                      view.overlay_panel_annotate = true;
                                      view.overlay_editing = true;
                                    }
                                    c.notify();
                                  }));
  if (v.canvas_state->annotate_bar_open) annotate.bg(theme.accent_tint);

  // Middle: the aspect.
  gui::Element aspect = toolbar_chip("canvas-aspect", v.canvas_state->aspect_menu_open, theme)
                            .child(stage::aspect_glyph(stage::current_aspect_glyph(bg), theme.text, 16, 12))
                            .child(gui::text(manager::t(stage::current_aspect_key(bg))).text_size(12).text_color(theme.text))
                            .child(toolkit::icon(toolkit::Icon::CaretDown, theme.text_tertiary, 11))
                            .on_click(toggles<&CanvasState::aspect_menu_open>(cx));
  if (v.canvas_state->aspect_menu_open) {
    aspect.child(gui::deferred(gui::div().absolute().top(32).left(0).w(560).child(stage::aspect_menu(v, theme, cx)), 10));
  }
  gui::Element middle = gui::div().flex_grow().flex_shrink_0().flex_row().items_center().justify_center().child(
      gui::div()
          .flex_row()
          .items_center()
          .gap(8)
          .h(30)
          .px(12)
          .rounded(8)
          .bg(theme.hover_bg)
          .border(1)
          .border_color(theme.border)
          .child(toolkit::icon(toolkit::Icon::Crop, theme.text_tertiary, 14))
          .child(std::move(aspect)));

  // Right: the scale and Fit.
  const int percent = stage::canvas_scale_percent(v.canvas_state->fit_canvas, v.canvas_state->stage_state->fit_scale, v.canvas_state->canvas_zoom);
  gui::Element scale = toolbar_chip("canvas-scale", v.canvas_state->scale_menu_open || !v.canvas_state->fit_canvas, theme)
                           .gap(4)
                           .tooltip(toolkit::widgets::message_tip("editor-canvas-scale", theme.tip_colors()))
                           .child(gui::text(fmt::format("{}%", percent)).text_size(11).text_color(theme.text))
                           .child(toolkit::icon(toolkit::Icon::CaretDown, theme.text_tertiary, 11))
                           .on_click(toggles<&CanvasState::scale_menu_open>(cx));
  if (v.canvas_state->scale_menu_open) scale.child(gui::deferred(scale_menu(v, theme, cx), 100));
  const std::string fit_label = manager::t("common-fit");
  gui::Element fit = gui::div()
                         .id(fit_label)
                         .flex_row()
                         .items_center()
                         .h(30)
                         .px(10)
                         .rounded(8)
                         .bg(v.canvas_state->fit_canvas ? theme.accent_tint : theme.hover_bg)
                         .border(1)
                         .border_color(v.canvas_state->fit_canvas ? theme.accent : theme.border)
                         .cursor(gui::CursorStyle::PointingHand)
                         .tooltip(toolkit::widgets::message_tip("editor-fit-window", theme.tip_colors()))
                         .child(gui::text(fit_label).text_size(11).text_color(theme.text))
                         .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&,
                                                                   Cx& c) {
                           view.canvas_state->fit_canvas = true;
                           view.canvas_state->scale_menu_open = false;
                           view.canvas_state->aspect_menu_open = false;
                           view.canvas_state->annotate_emoji_open = false;
                           c.notify();
                         }));

  bar.child(std::move(annotate))
      .child(std::move(middle))
      .child(gui::div().flex_row().flex_none().items_center().gap(6).child(std::move(scale)).child(std::move(fit)));
  return bar;
}

}  // namespace pivra::editor
