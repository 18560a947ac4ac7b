// The playback rate and preview quality buttons of the timeline toolbar and
// their menus. Both act on the preview only and are kept with the project's
// view state: the rate plays the preview (picture and sound) faster or
// slower, the quality caps the width of the frames the preview decodes.

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/diag.h"
#include "i18n/manager.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/timeline/toolbar.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/tooltips.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

namespace {

using project::PreviewQuality;
constexpr PreviewQuality kQualities[] = {PreviewQuality::high, PreviewQuality::medium, PreviewQuality::low};

bool same_rate(float a, float b) { return std::fabs(a - b) < std::numeric_limits<float>::epsilon(); }

// A menu of the toolbar: just below its button, above the timeline's lanes.
gui::Element toolbar_menu(const char* animation, gui::Element panel) {
  return popover(toolkit::widgets::fade_in_maybe_slide(std::move(panel).absolute().top(32).left(0).flex_none(),
                                                       animation, true),
                 kToolbarPopoverLayer);
}

gui::Element dropdown_button(const char* id, bool open, gui::Element label, const EditorTheme& theme) {
  return gui::div()
      .id(id)
      .h(28)
      .px(8)
      .rounded(8)
      .border(1)
      .border_color(open ? theme.accent : theme.border)
      .bg(open ? theme.control_bg : theme.hover_bg)
      .flex_row()
      .items_center()
      .gap(4)
      .cursor(gui::CursorStyle::PointingHand)
      .child(std::move(label))
      .child(toolkit::icon(toolkit::Icon::CaretDown, theme.text_tertiary, 10));
}

}  // namespace

std::string rate_text(float rate) {
  // fmt writes a float as the shortest decimal that reads back as it, and a whole one without a point.
  return fmt::format("{}×", rate);
}

std::string rate_row_id(float rate) { return fmt::format("rate-{}", rate); }

std::string quality_row_id(PreviewQuality quality) {
  switch (quality) {
    case PreviewQuality::high: return "quality-High";
    case PreviewQuality::medium: return "quality-Medium";
    case PreviewQuality::low: break;
  }
  return "quality-Low";
}

std::string quality_label(PreviewQuality quality) {
  switch (quality) {
    case PreviewQuality::high: return manager::t("editor-quality-high");
    case PreviewQuality::medium: return manager::t("editor-quality-medium");
    case PreviewQuality::low: break;
  }
  return manager::t("editor-quality-low");
}

void toggle_rate_menu(EditorView& v) {
  const bool was = v.rate_menu_open;
  v.clear_interaction();
  v.rate_menu_open = !was;
}

void toggle_quality_menu(EditorView& v) {
  const bool was = v.quality_menu_open;
  v.clear_interaction();
  v.quality_menu_open = !was;
}

void choose_rate(EditorView& v, float rate, Cx& cx) {
  v.playback_rate = rate;
  v.save_edit();
  diag::log(fmt::format("op: playback rate {}", rate));
  // Playback goes on from the playhead at the new rate (the sound's tempo with it).
  if (v.playing) v.start_preview(true, cx);
  v.rate_menu_open = false;
}

void choose_quality(EditorView& v, PreviewQuality quality, Cx& cx) {
  if (quality != v.preview_quality) {
    v.preview_quality = quality;
    v.save_edit();
    if (v.project) {
      const auto& canvas = v.project->manifest.canvas;
      if (auto size = preview_size_for(canvas.width, canvas.height, quality)) v.preview_size() = *size;
    }
    diag::log(fmt::format("op: preview quality {}x{}", v.preview_size().first, v.preview_size().second));
    v.start_preview(v.playing, cx);
  }
  v.quality_menu_open = false;
}

gui::Element render_rate_control(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const bool open = v.rate_menu_open;
  gui::Element box = gui::div().relative().flex_none().child(
      dropdown_button("ed-rate", open,
                      gui::text(rate_text(v.playback_rate)).font_family("SF Mono").text_size(11).text_color(theme.text),
                      theme)
          .tooltip(toolkit::widgets::fixed_tip(toolkit::widgets::FixedTip::PlaybackSpeed, theme.tip_colors()))
          .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
            toggle_rate_menu(view);
            c.notify();
          })));
  if (!open) return box;
  gui::Element panel = menu_panel("ed-rate-menu", 76, theme);
  for (float rate : kPlaybackRates) {
    panel.child(menu_row(rate_row_id(rate), theme, true, same_rate(rate, v.playback_rate))
                    .child(gui::text(rate_text(rate)).font_family("SF Mono").text_size(12).text_color(theme.text))
                    .on_click(cx.listener<gui::ClickEvent>([rate](EditorView& view, const gui::ClickEvent&, gui::Window&,
                                                                  Cx& c) {
                      choose_rate(view, rate, c);
                      c.notify();
                    })));
  }
  return std::move(box).child(toolbar_menu("ed-rate-in", std::move(panel)));
}

gui::Element render_quality_control(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const bool open = v.quality_menu_open;
  gui::Element box = gui::div().relative().flex_none().child(
      dropdown_button("ed-quality", open,
                      gui::text(quality_label(v.preview_quality)).text_size(11).text_color(theme.text), theme)
          .tooltip(toolkit::widgets::fixed_tip(toolkit::widgets::FixedTip::PreviewQuality, theme.tip_colors()))
          .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
            toggle_quality_menu(view);
            c.notify();
          })));
  if (!open) return box;
  gui::Element panel = menu_panel("ed-quality-menu", 104, theme);
  for (PreviewQuality q : kQualities) {
    panel.child(menu_row(quality_row_id(q), theme, true, q == v.preview_quality)
                    .child(menu_label(quality_label(q), theme, true))
                    .on_click(cx.listener<gui::ClickEvent>([q](EditorView& view, const gui::ClickEvent&, gui::Window&,
                                                               Cx& c) {
                      choose_quality(view, q, c);
                      c.notify();
                    })));
  }
  return std::move(box).child(toolbar_menu("ed-quality-in", std::move(panel)));
}

}  // namespace pivra::editor
