// The record bar beside the selection while its area is recorded: clock
// (with the start-delay menu), frame rate, start/stop, pause, clicks and
// keys, the drawing tools with undo and redo, moving the box, leaving and
// recording again; above it, one row: a menu, the tools' properties or
// Escape's question. Each button is a row of one table.

#include <algorithm>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/pickers/palette.h"
#include "ui/pickers/picker_common.h"
#include "ui/shot_picker/annotate/annotate.h"
#include "ui/shot_picker/palette.h"
#include "ui/shot_picker/region/record_bar.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_picker {

namespace {

using Phase = RegionRecordState::Phase;
using toolkit::Icon;
namespace ann = shot_picker_annotate;

constexpr float kMargin = 8, kButton = 32, kNearBar = 46;
constexpr std::uint32_t kFpsChoices[] = {8, 10, 12, 15};
constexpr std::uint32_t kDelayChoices[] = {0, 3, 5, 10};
// The drawing tools of the bar, by the picker's tool code.
constexpr std::uint8_t kBarTools[] = {ann::kSelect, ann::kArrow, ann::kPen, ann::kStep,
                                      ann::kText,   ann::kHighlighter, ann::kRectangle};

bool taking(const RegionRecordState& s) { return s.phase == Phase::Recording || s.phase == Phase::Paused; }

}  // namespace

gui::Element acting(gui::Element el, BarAct act, bool on_press, gui::Context<ShotAreaPickerView>& cx) {
  if (on_press)
    return std::move(el.on_mouse_down(gui::MouseButton::Left,
                                      cx.listener<gui::MouseDownEvent>(
                                          [act](ShotAreaPickerView& v, const gui::MouseDownEvent&, gui::Window& w,
                                                gui::Context<ShotAreaPickerView>& c) {
                                            w.stop_propagation();
                                            act(v, w, c);
                                          })));
  return std::move(el.on_click(cx.listener<gui::ClickEvent>(
      [act](ShotAreaPickerView& v, const gui::ClickEvent&, gui::Window& w, gui::Context<ShotAreaPickerView>& c) {
        w.stop_propagation();
        act(v, w, c);
      })));
}

BarAct record_act(PickerAction action) {
  return [action](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& c) {
    v.apply_region_record_action(action, w, c);
  };
}

BarAct play_act(RegionPlayAction action) {
  return [action](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& c) {
    v.apply_region_play_action(action, w, c);
  };
}

gui::Element bar_button(const BarButton& b, const PickerPalette& p,
                        const toolkit::ThemeColors& tips, gui::Context<ShotAreaPickerView>& cx) {
  auto el = gui::div()
                .id(b.id)
                .w(b.width)
                .h(kButton)
                .flex_shrink_0()
                .rounded(8)
                .flex()
                .items_center()
                .justify_center()
                .relative();
  const gui::Rgba tint = b.active ? p.accent() : p.text_secondary();
  if (b.look == BarLook::Icon) el.child(toolkit::icon(b.icon, tint, 16));
  else
    el.child(gui::text(b.text).font_family(pickers::kMonoFamily).text_size(11).text_color(p.text()));
  if (b.active) el.bg(p.accent_fill());
  // A dimmed button's badge would be too faint to read: it keeps only its tip.
  if (!b.letter.empty() && b.enabled) el.child(bar_label(b.letter, p, b.active));
  // Translated when the tip shows, not with every frame the bar is in.
  el.tooltip([tip = b.tip, letter = b.letter, tips](gui::Window& w, gui::App& a) {
    return (letter.empty() ? toolkit::widgets::chip_tip(manager::t(tip), tips)
                           : toolkit::widgets::chip_tip(manager::t(tip), letter, tips))(w, a);
  });
  if (!b.enabled) return std::move(el.opacity(0.35f));
  el.cursor(gui::CursorStyle::PointingHand).hover([bg = p.hover_fill()](gui::StyleRefinement& st) { st.bg(bg); });
  return acting(std::move(el), b.act, b.on_press, cx);
}

namespace {

using Look = BarLook;

BarAct code(std::uint8_t c, std::optional<std::uint16_t> n = std::nullopt) {
  PickerAction a{c};
  a.number = n;
  return record_act(a);
}

// The bar's buttons left to right; the drawing tools sit between the first divider and undo.
std::vector<BarButton> leading_buttons(const RegionRecordState& s) {
  const bool live = taking(s);
  return {
      {"region-clock", 56, Look::Text, Icon::X, "shot-region-record-time", "W", !live, false, false, code(17),
       record_clock_text(s)},
      {"region-fps", 54, Look::Text, Icon::X, "shot-region-record-fps", "F", !live, false, false, code(19),
       fmt::format("{}FPS", capture_fps(s.prefs.fps))},
      {"region-rec", kButton, Look::Icon, live ? Icon::Stop : Icon::Record,
       live ? "shot-region-record-stop" : "shot-region-record-start", "\u2423", true, s.phase == Phase::Recording,
       false, code(21)},
      {"region-pause", kButton, Look::Icon, Icon::Pause,
       s.phase == Phase::Paused ? "shot-region-record-resume" : "shot-region-record-pause", "P", live,
       s.phase == Phase::Paused, false, code(22)},
      {"region-input", kButton, Look::Icon, Icon::Keyboard, "shot-region-record-input", "I", true, s.record_input,
       false, code(23)},
  };
}

std::vector<BarButton> trailing_buttons(const RegionRecordState& s, const ann::PickerAnnotateState& a) {
  return {
      {"region-undo", kButton, Look::Icon, Icon::ArrowUUpLeft, "common-undo", "Z", !a.doc.undo_stack().empty(), false,
       false, code(11)},
      {"region-redo", kButton, Look::Icon, Icon::ArrowUUpRight, "common-redo", "X", !a.doc.redo_stack().empty(), false,
       false, code(12)},
      {"region-move", kButton, Look::Icon, Icon::ArrowsOutLineHorizontal, "shot-region-record-move", "", true,
       s.box_moving, true, code(24)},
      {"region-close", kButton, Look::Icon, Icon::X, "shot-region-record-close", "", true, false, false, code(25)},
      {"region-rerecord", kButton, Look::Icon, Icon::ArrowsClockwise, "shot-region-record-rerecord", "N", true, false,
       false, code(26)},
  };
}

gui::Element divider(const PickerPalette& p) { return gui::div().w(1).h(20).flex_shrink_0().bg(p.separator()); }

}  // namespace

gui::Element annotation_colour_chip(const ann::PickerAnnotateState& a, const PickerPalette& p,
                                    const toolkit::ThemeColors& tips, gui::Context<ShotAreaPickerView>& cx) {
  auto el = gui::div()
                .id("picker-annotate-color")
                .w(kButton)
                .h(kButton)
                .flex_shrink_0()
                .rounded(8)
                .flex()
                .items_center()
                .justify_center()
                .child(gui::div()
                           .w(16)
                           .h(16)
                           .rounded_full()
                           .bg(ann::rgb_of(ann::parse_hex_rgb(a.color)))
                           .border(1)
                           .border_color(ann::is_bright(a.color) ? gui::rgba(0xC8C8C8FF) : p.separator()))
                .tooltip(toolkit::widgets::chip_tip(manager::t("shot-props-color"), tips))
                .cursor(gui::CursorStyle::PointingHand)
                .hover([bg = p.hover_fill()](gui::StyleRefinement& st) { st.bg(bg); });
  return acting(std::move(el), record_act(PickerAction{std::uint8_t(PickerAction::Tag::ToggleColorFlyout)}), false, cx);
}

namespace {

BarButton tool_button(std::uint8_t tool, const ann::PickerAnnotateState& a) {
  const ann::ToolEntry& e = *ann::tool_entry(tool);
  PickerAction act{std::uint8_t(PickerAction::Tag::SelectTool)};
  act.byte = tool;
  return {fmt::format("region-tool-{}", tool), kButton, Look::Icon, e.icon, std::string(e.tooltip_id),
          std::string(1, e.key), true, a.tool == tool, false, record_act(act)};
}

}  // namespace

gui::Element bar_choice(std::string id, std::string label, bool selected, BarAct act, const PickerPalette& p,
                        gui::Context<ShotAreaPickerView>& cx) {
  auto el = gui::div()
                .id(std::move(id))
                .h(26)
                .px(8)
                .rounded(8)
                .flex()
                .items_center()
                .cursor(gui::CursorStyle::PointingHand)
                .hover([bg = p.hover_fill()](gui::StyleRefinement& st) { st.bg(bg); })
                // The accent on its own fill is too faint for 11-point text.
                .child(gui::text(std::move(label)).text_size(11).text_color(p.text()));
  if (selected) el.bg(p.accent_fill());
  return acting(std::move(el), std::move(act), false, cx);
}

namespace {

// The row above the bar, when one is shown.
std::optional<gui::Element> row_above(const ShotAreaPickerView& view, const PickerPalette& p,
                                      gui::Context<ShotAreaPickerView>& cx) {
  const RegionRecordState& s = *view.region;
  if (view.discard_asked) {
    auto row = menu_row(p).id("shot-region-discard-row");
    row.child(gui::text(manager::t("shot-region-discard-ask")).text_size(12).text_color(p.text()));
    row.child(gui::div().w(8).flex_shrink_0());
    row.child(bar_choice("region-discard", manager::t("shot-region-discard"), false, code(27), p, cx));
    row.child(bar_choice("region-keep", manager::t("shot-region-keep"), false, code(28), p, cx));
    return row;
  }
  if (view.annotate.flyout != ann::kFlyoutNone) return region_props_panel(view, p, cx);
  if (s.open_menu == 1) {
    auto row = menu_row(p).id("shot-region-delay-menu");
    for (std::uint32_t n : kDelayChoices)
      row.child(bar_choice(fmt::format("delay-{}", n),
                       n == 0 ? manager::t("shot-region-record-delay-none")
                              : manager::t_with_u32("shot-region-record-delay", "secs", n),
                       s.prefs.delay_secs == n, code(18, std::uint16_t(n)), p, cx));
    return row;
  }
  if (s.open_menu == 2) {
    auto row = menu_row(p).id("shot-region-fps-menu");
    for (std::uint32_t n : kFpsChoices)
      row.child(bar_choice(fmt::format("fps-{}", n), fmt::format("{}", n), capture_fps(s.prefs.fps) == n,
                       code(20, std::uint16_t(n)), p, cx));
    return row;
  }
  return std::nullopt;
}

}  // namespace

gui::Point place_bar(gui::Bounds sel, gui::Size window, gui::Size bar) {
  float x = sel.left() + (sel.size.width - bar.width) / 2;
  x = std::min(std::max(x, kMargin), std::max(window.width - bar.width - kMargin, kMargin));
  float y = sel.bottom() + kMargin;
  if (y + bar.height > window.height - kMargin) {
    const float above = sel.top() - bar.height - kMargin;
    y = above >= kMargin ? above : std::max(sel.bottom() - bar.height - kMargin, sel.top() + kMargin);
  }
  y = std::min(std::max(y, kMargin), std::max(window.height - bar.height - kMargin, kMargin));
  return {x, y};
}

namespace {
bool near_bar(gui::Bounds sel, gui::Point p, gui::Size window, gui::Size bar) {
  const gui::Point at = place_bar(sel, window, bar);
  return p.x >= at.x && p.x <= at.x + bar.width && p.y >= at.y - kNearBar && p.y <= at.y + bar.height + kNearBar;
}
}  // namespace

bool record_row_below(gui::Bounds sel, gui::Point bar) { return bar.y >= sel.bottom(); }

bool point_in_record_bar(gui::Bounds sel, gui::Point p, gui::Size window) {
  return near_bar(sel, p, window, kRecordBarSize);
}
bool point_in_playback_bar(gui::Bounds sel, gui::Point p, gui::Size window) {
  return near_bar(sel, p, window, kPlaybackBarSize);
}

gui::Element bar_label(std::string text, const PickerPalette& p, bool on_accent) {
  // On the accent fill the tertiary grey is too faint; the text colour reads.
  return gui::div().absolute().right(3).bottom(1).child(
      gui::text(std::move(text)).text_size(8).text_color(on_accent ? p.text() : p.text_tertiary()));
}

gui::Element panel_row(const PickerPalette& p, float height, float padding) {
  return gui::div()
      .h(height)
      .px(padding)
      .flex()
      .flex_row()
      .items_center()
      .gap(4)
      .rounded(12)
      .bg(p.panel())
      .border(1)
      .border_color(p.panel_border());
}

gui::Element bar_shell(const PickerPalette& p, float width) {
  return std::move(panel_row(p, 44, 8).w(width).shadow({gui::Rgba{0, 0, 0, 0.35f}, {0, 8}, 24, 0}));
}

gui::Element menu_row(const PickerPalette& p) { return panel_row(p, 40, 6); }

gui::Element bar_stack(std::string id, float left, float width) {
  // The picker leaves presses anywhere on the stack, gaps included, to it
  // (its own-press ids): a press stopped here would bring its buttons no click.
  return gui::div().id(std::move(id)).absolute().left(left).w(width).flex().flex_col().gap(6);
}

gui::Element record_bar(const ShotAreaPickerView& view, gui::Bounds sel, gui::Size window, const PickerPalette& p,
                        gui::Context<ShotAreaPickerView>& cx) {
  const RegionRecordState& s = *view.region;
  const toolkit::ThemeColors tips = pickers::toolkit_colors(*p.p);
  const gui::Point at = place_bar(sel, window, kRecordBarSize);
  auto bar = bar_shell(p, kRecordBarSize.width).id("shot-region-record-bar");
  for (const BarButton& b : leading_buttons(s)) bar.child(bar_button(b, p, tips, cx));
  bar.child(divider(p));
  bar.child(annotation_colour_chip(view.annotate, p, tips, cx));
  for (std::uint8_t tool : kBarTools) bar.child(bar_button(tool_button(tool, view.annotate), p, tips, cx));
  const std::vector<BarButton> trailing = trailing_buttons(s, view.annotate);
  for (std::size_t i = 0; i < trailing.size(); ++i) {
    if (i == 2) bar.child(divider(p));
    bar.child(bar_button(trailing[i], p, tips, cx));
  }
  auto wrap = bar_stack("shot-region-record-wrap", at.x, kRecordBarSize.width);
  auto row = row_above(view, p, cx);
  if (!row) return std::move(wrap.top(at.y).child(std::move(bar)));
  // Under the area the row goes under the bar: above it, it would cover the
  // area's bottom, which the recording then could not see.
  if (record_row_below(sel, at)) return std::move(wrap.top(at.y).child(std::move(bar)).child(std::move(*row)));
  return std::move(wrap.top(at.y - kBarRowLift).child(std::move(*row)).child(std::move(bar)));
}

}  // namespace pivra::shot_picker

namespace pivra::shot_picker {

void ShotAreaPickerView::render_region(gui::Element& root, gui::Bounds sel, gui::Window& window, const PickerPalette& p,
                                       gui::Context<ShotAreaPickerView>& cx) {
  RegionRecordState& s = *region;
  const gui::Size size = window.viewport_size();
  const auto inside = [&](std::shared_ptr<const gui::RenderImage> image, const char* id) {
    root.child(gui::div()
                   .id(id)
                   .absolute()
                   .left(sel.left())
                   .top(sel.top())
                   .w(std::max(sel.size.width, 1.0f))
                   .h(std::max(sel.size.height, 1.0f))
                   .child(gui::img(std::move(image)).size_full()));
  };
  if (s.phase == Phase::Playback) {
    if (s.preview) inside(s.preview, "shot-region-preview");
  } else if (const auto* latest = s.latest_frame_bgra(s.region.width, s.region.height)) {
    // Seen only where the window is not cut away: under the drawing, or
    // all of it while a drawing tool is over the area.
    if (!s.latest_image) s.latest_image = gui::RenderImage::from_bgra(int(latest->width), int(latest->height), latest->bgra.data());
    inside(annotate.annotated_preview ? annotate.annotated_preview : s.latest_image, "shot-region-latest");
  }
  // The frame goes around the area, outside it, so the recording never sees it.
  root.child(gui::div()
                 .id("shot-region-frame")
                 .absolute()
                 .left(sel.left() - 2)
                 .top(sel.top() - 2)
                 .w(sel.size.width + 4)
                 .h(sel.size.height + 4)
                 .border(2)
                 .border_color(s.phase == Phase::Recording ? gui::rgba(0xEF4444FF)
                               : s.phase == Phase::Paused  ? gui::rgba(0xF59E0BFF)
                                                           : gui::rgba(0x3B82F6FF)));
  if (s.phase != Phase::Playback) root.child(record_bar(*this, sel, size, p, cx));
  else root.child(playback_bar(*this, sel, size, p, cx));
  if (s.exporting) root.child(region_export_progress(s, p, cx));
  else if (s.save_dialog_open) root.child(region_export_dialog(s, p, cx));
}

}  // namespace pivra::shot_picker
