// The timeline's toolbar between its resize handle and its tracks, in three
// groups: editing (the tracks popover, undo, redo, the three cuts at the
// playhead, the smart-clipping and typing-speed panels), transport (the
// playhead's time, skip back, play, skip forward, the length, the rate and
// quality menus) and tools (blade, scrub, crop, the overlay row, select,
// ripple, the timeline zoom). It keeps no state: it draws the view's
// fields and its clicks change them.

#include "ui/editor/timeline/toolbar.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/diag.h"
#include "i18n/manager.h"
#include "ui/editor/dialogs/cutting_state.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/timeline/timeline.h"
#include "ui/editor/timeline/timeline_state.h"
#include "ui/state/app_state.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/tooltips.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

using toolkit::Icon;
namespace widgets = toolkit::widgets;

namespace {

// The tools' own colours, the same in both themes.
constexpr std::uint32_t kBladeColor = 0xE23D7A, kScrubColor = 0x1FA8B8, kCropColor = 0xFB923C, kMaskLaneColor = 0xF59E0B;

// The marker of the zoom slider's drag.
struct TimelineZoomDrag {};

// A tooltip: the message, with the chord's key cap when it has one.
widgets::TooltipBuilder tip(const char* message, const std::string& chord, const EditorTheme& theme) {
  if (chord.empty()) return widgets::message_tip(message, theme.tip_colors());
  return widgets::chip_tip(manager::t(message), widgets::shortcut_label(chord), theme.tip_colors());
}

gui::Element divider(const EditorTheme& theme) {
  return gui::div().w(1).h(16).mx(4).flex_none().bg(theme.text_tertiary);
}

// A click that runs `act` on the view and redraws it.
template <class F>
gui::Listener<gui::ClickEvent> on_click(Cx& cx, F act) {
  return cx.listener<gui::ClickEvent>([act](EditorView& v, const gui::ClickEvent&, gui::Window& w, Cx& c) {
    act(v, w, c);
    c.notify();
  });
}

// The undo, redo and skip buttons keep their press from the timeline panel
// beneath (whose press handler would commit a field being typed).
gui::Element icon_button(const char* id, Icon icon, const EditorTheme& theme) {
  return gui::div()
      .id(id)
      .size(30)
      .rounded(6)
      .flex()
      .items_center()
      .justify_center()
      .occlude()
      .cursor(gui::CursorStyle::PointingHand)
      .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
      .child(toolkit::icon(icon, theme.text_secondary, 16));
}

struct SplitLook {
  SplitButton which;
  const char* id;
  Icon glyph;
  const char* tip;
  std::string settings::EditingShortcuts::*chord;
};
constexpr SplitLook kSplits[] = {
    {SplitButton::DropBefore, "ed-split-before", Icon::SplitDropBefore, "editor-split-before-tip",
     &settings::EditingShortcuts::split_before},
    {SplitButton::Keep, "ed-split-keep", Icon::SplitKeep, "editor-split-keep-tip", &settings::EditingShortcuts::split},
    {SplitButton::DropAfter, "ed-split-after", Icon::SplitDropAfter, "editor-split-after-tip",
     &settings::EditingShortcuts::split_after},
};

struct ToolLook {
  TimelineTool tool;
  const char* id;
  Icon icon;
  const char* tip;
  std::uint32_t color;
  bool (*on)(const EditorView&);
};
constexpr ToolLook kTools[] = {
    {TimelineTool::Blade, "ed-scissors", Icon::Scissors, "editor-blade-tip", kBladeColor,
     [](const EditorView& v) { return v.timeline_state->blade_tool; }},
    {TimelineTool::Scrub, "ed-scrubber", Icon::Scrub, "editor-scrub-tip", kScrubColor,
     [](const EditorView& v) { return v.timeline_state->scrub_tool; }},
    {TimelineTool::Crop, "ed-crop", Icon::Crop, "editor-crop-tip", kCropColor,
     [](const EditorView& v) { return v.crop_mode(); }},
};

// The select and ripple buttons: filled with the accent while on.
gui::Element accent_toggle(const char* id, Icon icon, bool on, const char* tip, const EditorTheme& theme) {
  return gui::div()
      .id(id)
      .size(32)
      .rounded(8)
      .flex()
      .items_center()
      .justify_center()
      .cursor(gui::CursorStyle::PointingHand)
      .bg(on ? theme.accent_active_bg : theme.panel_bg)
      .tooltip(widgets::message_tip(tip, theme.tip_colors()))
      .child(toolkit::icon(icon, on ? theme.accent : theme.text_secondary, 16));
}

gui::Element tool_button(const char* id, Icon icon, std::uint32_t color, bool on) {
  const gui::Rgba c = gui::rgb(color);
  return gui::div()
      .id(id)
      .size(32)
      .rounded(8)
      .flex()
      .items_center()
      .justify_center()
      .cursor(gui::CursorStyle::PointingHand)
      .bg(c.with_alpha(on ? 1.0f : 2.0f / 15.0f))
      .child(toolkit::icon(icon, on ? gui::Rgba{1, 1, 1, 1} : c, 16));
}

// A button of the smart-clipping or typing-speed panel, filled while its panel is open.
// Without its label in the toolbar's narrow form.
gui::Element panel_button(const char* id, Icon icon, const char* label, bool open, bool labelled,
                          const EditorTheme& theme) {
  const gui::Rgba ink = open ? theme.accent : theme.text_secondary;
  auto button = gui::div()
      .id(id)
      .h(32)
      .px(10)
      .rounded(8)
      .flex_row()
      .items_center()
      .gap(6)
      .flex_none()
      .cursor(gui::CursorStyle::PointingHand)
      .bg(open ? theme.accent_active_bg : theme.panel_bg)
      .hover([c = open ? theme.accent_active_bg : theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
      .child(toolkit::icon(icon, ink, 15));
  if (labelled) button.child(gui::text(manager::t(label)).text_size(12).whitespace_nowrap().text_color(ink));
  return button;
}

gui::Element time_readout(std::uint64_t ms, const char* id, const EditorTheme& theme) {
  return gui::text(toolbar_time_text(ms))
      .id(id)
      .font_family("SF Mono")
      .text_size(12)
      .whitespace_nowrap()
      .text_color(theme.text_secondary);
}

gui::Element zoom_slider(float zoom, const EditorTheme& theme, Cx& cx) {
  const float at = std::clamp(zoom, 0.0f, 1.0f);
  return gui::div()
      .id("tl-zoom")
      .w(88)
      .h(18)
      .rounded(9999)
      .bg(theme.hover_bg)
      .relative()
      .flex_none()
      .cursor(gui::CursorStyle::PointingHand)
      .tooltip(widgets::fixed_tip(widgets::FixedTip::TimelineZoom, theme.tip_colors()))
      .child(gui::div().absolute().left(4).right(4).top(7).h(4).rounded(9999).bg(theme.divider))
      .child(gui::div().absolute().top(3).left(gui::Length::percent(at * 100)).ml(-6).size(12).rounded(9999).bg(theme.text))
      .on_drag<TimelineZoomDrag>(TimelineZoomDrag{}, {})
      .on_drag_move<TimelineZoomDrag>([self = cx.weak_entity()](const gui::DragMoveEvent<TimelineZoomDrag>& e,
                                                                gui::Window&, gui::App& app) {
        (void)self.update(app, [&](EditorView& v, Cx& c) {
          v.timeline_zoom = timeline_zoom_at(e.position.x, e.bounds);
          v.save_edit();
          c.notify();
        });
      });
}

}  // namespace

std::string toolbar_time_text(std::uint64_t ms) {
  const std::uint64_t hundredths = ms / 10 % 100, seconds = ms / 1000 % 60;
  if (ms < 3'600'000) return fmt::format("{}:{:02}.{:02}", ms / 60000, seconds, hundredths);
  return fmt::format("{}:{:02}:{:02}.{:02}", ms / 3'600'000, ms / 60000 % 60, seconds, hundredths);
}

void stop_at_playhead(EditorView& v, Cx& cx) {
  v.playing = false;
  v.playhead_ms = std::min(v.playhead_ms, v.duration_ms);
  v.play_started_at.reset();
  v.start_preview(false, cx);
}

void click_tool(EditorView& v, TimelineTool tool) {
  v.clear_interaction();
  switch (tool) {
    case TimelineTool::Select:
      // Leaving crop this way neither commits nor saves; the crop button does.
      v.timeline_state->blade_tool = v.timeline_state->scrub_tool = v.crop_mode() = false;
      v.crop_handle() = 8;
      v.last_scrub_at().reset();
      break;
    case TimelineTool::Blade:
      v.timeline_state->blade_tool = !v.timeline_state->blade_tool;
      if (v.timeline_state->blade_tool) {
        v.timeline_state->scrub_tool = v.crop_mode() = false;
        v.crop_handle() = 8;
        v.last_scrub_at().reset();
      }
      break;
    case TimelineTool::Scrub:
      v.timeline_state->scrub_tool = !v.timeline_state->scrub_tool;
      if (!v.timeline_state->scrub_tool) {
        v.last_scrub_at().reset();
      } else {
        v.timeline_state->blade_tool = v.crop_mode() = false;
        v.crop_handle() = 8;
        v.playing = false;
        v.play_started_at.reset();
      }
      break;
    case TimelineTool::Crop:
      if (v.crop_mode()) {
        v.crop_mode() = false;
        v.crop_handle() = 8;
        v.commit_undo_snapshot();
        v.save_edit();
      } else {
        v.timeline_state->blade_tool = v.timeline_state->scrub_tool = false;
        v.crop_mode() = true;
        v.last_scrub_at().reset();
        v.playing = false;
        v.play_started_at.reset();
        v.crop_handle() = 8;
      }
      break;
  }
}

void click_split(EditorView& v, SplitButton which, Cx& cx) {
  v.clear_interaction();
  switch (which) {
    case SplitButton::DropBefore: v.trim_before_playhead(); break;
    case SplitButton::Keep: v.split_at_playhead(); break;
    case SplitButton::DropAfter: v.trim_after_playhead(); break;
  }
  stop_at_playhead(v, cx);
}

void toggle_smart_clip(EditorView& v, Cx& cx) {
  if (v.cutting->smart_clip_open) {
    v.cutting->smart_clip_open = false;
    return;
  }
  v.clear_interaction();
  v.cutting->typing_speed_open = false;
  v.cutting->smart_clip_open = true;
  v.load_audio_levels(cx);
  v.analyze_smart_clip();
}

float timeline_zoom_at(float window_x, gui::Bounds slider) {
  return std::clamp((window_x - slider.left()) / std::max(slider.size.width, 1.0f), 0.0f, 1.0f);
}

gui::Element render_timeline_toolbar(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  const bool narrow = in.viewport.width < kNarrowToolbarWidth;
  settings::EditingShortcuts chords;
  if (const state::AppState* st = v.app_state.read(cx.app())) chords = st->settings.shortcuts.editing;
  const Clips* clips = v.project ? &v.project->edit.clips.items() : nullptr;
  const std::uint64_t total = clips ? timeline_total(*clips) : 1;
  const std::uint64_t position =
      clips ? std::min<std::uint64_t>(std::llround(double(playhead_fraction(*clips, v.playhead_ms)) * double(total)), total)
            : 0;

  // ---- editing
  gui::Element tracks =
      gui::div()
          .id("ed-layers")
          .h(28)
          .px(10)
          .rounded(8)
          .bg(theme.hover_bg)
          .flex_row()
          .items_center()
          .gap(6)
          .cursor(gui::CursorStyle::PointingHand)
          .tooltip(widgets::fixed_tip(widgets::FixedTip::TimelineLayers, theme.tip_colors()))
          .child(gui::text(manager::t("editor-track-zooms")).text_size(12).whitespace_nowrap().text_color(theme.text))
          .child(toolkit::icon(Icon::CaretDown, theme.text_tertiary, 12))
          // The tracks button leaves an open rate or quality menu as it is.
          .on_click(on_click(cx, [](EditorView& view, gui::Window&, Cx&) {
            view.clip_menu.reset();
            view.clip_menu_state = 2;
            view.tracks_popover_open = !view.tracks_popover_open;
          }));
  gui::Element left =
      gui::div().flex_row().flex_none().items_center().gap(6).child(gui::div().relative().child(std::move(tracks)));
  left.child(gui::div()
                 .opacity(v.undo_stack.empty() && !v.undo_pending ? 0.35f : 1.0f)
                 .child(icon_button("ed-undo", Icon::ArrowUUpLeft, theme)
                            .tooltip(tip("common-undo", chords.undo, theme))
                            .on_click(on_click(cx, [](EditorView& view, gui::Window&, Cx&) {
                              view.clear_interaction();
                              view.undo();
                            }))));
  left.child(gui::div()
                 .opacity(v.redo_stack.empty() ? 0.35f : 1.0f)
                 .child(icon_button("ed-redo", Icon::ArrowUUpRight, theme)
                            .tooltip(tip("common-redo", chords.redo, theme))
                            .on_click(on_click(cx, [](EditorView& view, gui::Window&, Cx&) {
                              view.clear_interaction();
                              view.redo();
                            }))));
  left.child(divider(theme));
  for (const SplitLook& s : kSplits) {
    const SplitButton which = s.which;
    left.child(gui::div()
                   .id(s.id)
                   .size(32)
                   .rounded(8)
                   .flex()
                   .items_center()
                   .justify_center()
                   .cursor(gui::CursorStyle::PointingHand)
                   .hover([c = theme.hover_bg](gui::StyleRefinement& st) { st.bg(c); })
                   .tooltip(tip(s.tip, chords.*s.chord, theme))
                   .child(toolkit::icon(s.glyph, theme.text_secondary, 16))
                   .on_click(on_click(cx, [which](EditorView& view, gui::Window&, Cx& c) { click_split(view, which, c); })));
  }
  left.child(divider(theme));
  left.child(panel_button("ed-smart-clip", Icon::MagicWand, "editor-smart-clip", v.cutting->smart_clip_open, !narrow, theme)
                 .tooltip(widgets::message_tip("editor-smart-clip-tip", theme.tip_colors()))
                 .on_click(on_click(cx, [](EditorView& view, gui::Window&, Cx& c) { toggle_smart_clip(view, c); })));
  left.child(panel_button("ed-typing-speed", Icon::Keyboard, "editor-typing-speed", v.cutting->typing_speed_open, !narrow,
                          theme)
                 .tooltip(widgets::message_tip("editor-typing-speed-tip", theme.tip_colors()))
                 .on_click(on_click(cx, [](EditorView& view, gui::Window&, Cx&) { view.analyze_typing_speed(); })));

  // ---- transport
  // It takes the room left between the groups, and never less than its own
  // width: in a narrow window the bar scrolls sideways instead of squeezing
  // its labels into columns of letters.
  gui::Element centre = gui::div().flex_grow().flex_shrink_0().flex_row().items_center().justify_center().gap(10);
  centre.child(time_readout(position, "ed-time", theme));
  centre.child(icon_button("ed-prev", Icon::SkipBack, theme)
                   .tooltip(widgets::message_tip("editor-skip-back", theme.tip_colors()))
                   .on_click(on_click(cx, [](EditorView& view, gui::Window&, Cx& c) { skip_back(view, c); })));
  centre.child(gui::div()
                   .id("ed-play")
                   .size(32)
                   .rounded(9999)
                   .bg(theme.accent)
                   .flex()
                   .items_center()
                   .justify_center()
                   .cursor(gui::CursorStyle::PointingHand)
                   .tooltip(widgets::message_tip(std::string(widgets::play_tip_id(v.playing)), theme.tip_colors()))
                   .child(toolkit::icon(v.playing ? Icon::Pause : Icon::Play, theme.on_accent, 14))
                   .on_click(on_click(cx, [](EditorView& view, gui::Window& w, Cx& c) {
                     view.clear_interaction();
                     w.focus(view.focus_handle);
                     view.toggle_play(c);
                   })));
  centre.child(icon_button("ed-next", Icon::SkipForward, theme)
                   .tooltip(widgets::message_tip("editor-skip-forward", theme.tip_colors()))
                   .on_click(on_click(cx, [](EditorView& view, gui::Window&, Cx& c) { skip_forward(view, c); })));
  centre.child(time_readout(total, "ed-total", theme));
  centre.child(render_rate_control(v, theme, cx));
  centre.child(render_quality_control(v, theme, cx));

  // ---- tools
  gui::Element right = gui::div().flex_row().flex_none().items_center().gap(6);
  for (const ToolLook& t : kTools) {
    const TimelineTool tool = t.tool;
    right.child(tool_button(t.id, t.icon, t.color, t.on(v))
                    .tooltip(widgets::message_tip(t.tip, theme.tip_colors()))
                    .on_click(on_click(cx, [tool](EditorView& view, gui::Window&, Cx&) { click_tool(view, tool); })));
  }
  right.child(tool_button("ed-mask-lane", Icon::CircleHalf, kMaskLaneColor, v.show_overlays)
                  .tooltip(widgets::message_tip("editor-toggle-mask-track", theme.tip_colors()))
                  .on_click(on_click(cx, [](EditorView& view, gui::Window&, Cx&) {
                    view.clear_interaction();
                    view.show_overlays = !view.show_overlays;
                    view.save_edit();
                  })));
  const bool selecting = !v.timeline_state->blade_tool && !v.timeline_state->scrub_tool && !v.crop_mode();
  right.child(accent_toggle("ed-select", Icon::ArrowsOutLineHorizontal, selecting, "editor-select-adjust", theme)
                  .on_click(on_click(cx, [](EditorView& view, gui::Window&, Cx&) { click_tool(view, TimelineTool::Select); })));
  const bool ripple = v.project && v.project->edit.ripple;
  right.child(accent_toggle("ed-ripple", Icon::Magnet, ripple, "editor-ripple-edit", theme)
                  .on_click(on_click(cx, [](EditorView& view, gui::Window&, Cx&) {
                    view.clear_interaction();
                    if (!view.project) return;
                    view.project->edit.ripple = !view.project->edit.ripple;
                    view.save_edit();
                  })));
  gui::Element zoom = zoom_slider(v.timeline_zoom, theme, cx);

  auto bar = gui::div()
                 .id("tl-toolbar")
                 .flex_none()
                 .w_full()
                 .px(12)
                 .border_b(1)
                 .border_color(theme.border)
                 .bg(theme.bar_bg);
  if (narrow) {
    const auto row = [] { return gui::div().flex_row().items_center().w_full().h(kToolbarHeight); };
    return std::move(bar)
        .flex_col()
        .h(2 * kToolbarHeight)
        .child(row().justify_center().gap(10).child(std::move(centre)).child(std::move(right)))
        .child(row().justify_between().child(std::move(left)).child(std::move(zoom)));
  }
  right.child(std::move(zoom));
  return std::move(bar)
      .flex_row()
      .items_center()
      .overflow_x_scroll()
      .h(kToolbarHeight)
      .child(std::move(left))
      .child(std::move(centre))
      .child(std::move(right));
}

}  // namespace pivra::editor
