// The inspector's numbers and times edited in place: the seed text a field
// opens with, the commit of what was typed (unit letters stripped, the
// field's clamps applied), and the stepping of time fields.

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "analysis/zoom_edit.h"
#include "base/utf8.h"
#include "i18n/manager.h"
#include "model/project/clip_ops.h"
#include "model/project/edit_ranges.h"
#include "ui/editor/inspector/selected_item.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/media.h"
#include "ui/editor/inspector/values.h"
#include "ui/services/value_texts.h"
#include "ui/toolkit/textinput.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

namespace {

using F = FieldId;
namespace r = project::edit_range;

bool is_time(FieldId f) { return f >= F::ZoomStart && f <= F::KeystrokeEnd; }
std::uint64_t whole(double v) { return v <= 0 ? 0 : static_cast<std::uint64_t>(std::round(v)); }


// The selection a field's item is chosen by; none for the style fields.
std::optional<std::size_t>* selection_of(EditorView& v, FieldId f) {
  switch (f) {
    case F::ZoomScale:
    case F::ZoomHold:
    case F::ZoomStart:
    case F::ZoomEnd: return &v.selected_zoom;
    case F::OverlayStart:
    case F::OverlayEnd: return &v.selected_overlay;
    case F::CueStart:
    case F::CueEnd: return &v.selected_cue;
    case F::KeystrokeStart:
    case F::KeystrokeEnd: return &v.selected_keystroke;
    case F::TransitionDuration: return &v.selected_cut;
    case F::CursorSize:
    case F::ClickZoom:
    case F::AutoZoomLevel:
    case F::AutoZoomIdle:
    case F::AutoZoomMoveThreshold:
    case F::AutoZoomOutDelay:
    case F::BackgroundInset:
    case F::BackgroundRadius:
    case F::BackgroundShadow:
    case F::BackgroundPadding:
    case F::BackgroundBlur:
    case F::KeystrokeHold: break;
  }
  return nullptr;
}

// The start or end of the item a time field edits, when one is selected,
// on the edited timeline (as the field shows and takes it).
std::optional<std::uint64_t> time_of(const EditorView& v, FieldId f) {
  const bool end = (static_cast<int>(f) - static_cast<int>(F::ZoomStart)) % 2 == 1;
  const auto of = [end, &v](const auto* item) -> std::optional<std::uint64_t> {
    if (!item) return std::nullopt;
    return v.on_timeline(end ? item->end_ms : item->start_ms);
  };
  if (f == F::CueStart || f == F::CueEnd) return of(pick(v.caption_cues, v.selected_cue));
  if (!v.project) return std::nullopt;
  const auto& e = v.project->edit;
  switch (f) {
    case F::ZoomStart:
    case F::ZoomEnd: return of(pick(e.zooms, v.selected_zoom));
    case F::OverlayStart:
    case F::OverlayEnd: return of(pick(e.overlays, v.selected_overlay));
    case F::KeystrokeStart:
    case F::KeystrokeEnd: return of(pick(e.keystrokes, v.selected_keystroke));
    case F::CueStart:
    case F::CueEnd:  // the captions' cues, above
    case F::CursorSize:
    case F::ClickZoom:
    case F::ZoomScale:
    case F::ZoomHold:
    case F::AutoZoomLevel:
    case F::AutoZoomIdle:
    case F::AutoZoomMoveThreshold:
    case F::AutoZoomOutDelay:
    case F::BackgroundInset:
    case F::BackgroundRadius:
    case F::BackgroundShadow:
    case F::BackgroundPadding:
    case F::BackgroundBlur:
    case F::TransitionDuration:
    case F::KeystrokeHold: break;
  }
  return std::nullopt;
}

// The numbers a field takes, in the units it is typed in, for the item
// selected now; none where the limit moves with what is typed (a hold) or
// the field takes a time. A transition takes what its neighbouring clips
// allow, as the custom duration dialog's hint says.
std::optional<project::NumberRange> typed_range(const EditorView& v, FieldId f) {
  const auto scaled = [](const project::NumberRange& range, double by) {
    return project::NumberRange{range.min * by, range.max * by};
  };
  switch (f) {
    case F::ClickZoom: return project::NumberRange{0, 100};
    case F::ZoomScale: return r::kZoomSliderScale;
    case F::AutoZoomLevel: return r::kAutoZoomLevel;
    case F::AutoZoomIdle: return scaled(r::kAutoZoomIdleMs, 0.001);
    case F::AutoZoomMoveThreshold: return r::kAutoZoomMoveThreshold;
    case F::AutoZoomOutDelay: return scaled(r::kAutoZoomOutDelayMs, 0.001);
    case F::BackgroundInset: return scaled(r::kBackgroundInset, 100);
    case F::BackgroundRadius: return r::kBackgroundRadius;
    case F::BackgroundShadow: return scaled(r::kBackgroundShadow, 100);
    case F::BackgroundPadding: return scaled(r::kBackgroundPadding, 100);
    case F::BackgroundBlur: return scaled(r::kBackgroundBlur, 100);
    case F::KeystrokeHold: return scaled(r::kKeystrokeHoldMs, 0.001);
    case F::TransitionDuration:
      if (!v.project || !v.selected_cut || !transition_at(v.project->edit, *v.selected_cut)) break;
      return project::NumberRange{double(kShortestTransitionMs), double(transition_ceiling(v.project->edit, *v.selected_cut))};
    case F::CursorSize:
    case F::ZoomHold:
    case F::ZoomStart:
    case F::ZoomEnd:
    case F::OverlayStart:
    case F::OverlayEnd:
    case F::CueStart:
    case F::CueEnd:
    case F::KeystrokeStart:
    case F::KeystrokeEnd: break;
  }
  return std::nullopt;
}

std::string seed(const EditorView& v, FieldId f) {
  if (is_time(f)) return value_text::time_seed(time_of(v, f));
  if (!v.project) return {};
  const auto& e = v.project->edit;
  const auto* zoom = pick(e.zooms, v.selected_zoom);
  const auto clamp = [](double x, const project::NumberRange& range) {
    return std::isfinite(x) ? range.fit(x, range.min) : range.min;
  };
  switch (f) {
    case F::CursorSize: return cursor_values::size_text(e.cursor.scale);
    case F::ClickZoom: return cursor_values::click_zoom_text(e.cursor.click_zoom);
    case F::ZoomScale: return zoom ? fmt::format("{:.2f}", zoom->scale) : "1.50";
    case F::ZoomHold: {
      if (!zoom) return "0.0s";
      const std::uint64_t span = zoom->end_ms > zoom->start_ms ? zoom->end_ms - zoom->start_ms : 0;
      const std::uint64_t feathers = std::uint64_t(zoom->feather_in_ms) + zoom->feather_out_ms;
      return seconds_label(span > feathers ? span - feathers : 0);
    }
    case F::AutoZoomLevel: return number_label(e.auto_zoom_style.zoom);
    case F::AutoZoomIdle: return seconds_label(e.auto_zoom_style.idle_ms);
    case F::AutoZoomMoveThreshold: return fmt::format("{:.2f}", e.auto_zoom_style.move_threshold);
    case F::AutoZoomOutDelay: return seconds_label(e.auto_zoom_style.zoom_out_delay_ms);
    case F::BackgroundInset: return plain_number(float(whole(clamp(e.bg.inset, r::kBackgroundInset) * 100)));
    case F::BackgroundRadius: return plain_number(float(whole(clamp(e.bg.radius, r::kBackgroundRadius))));
    case F::BackgroundShadow: return plain_number(float(whole(clamp(e.bg.shadow, r::kBackgroundShadow) * 100)));
    case F::BackgroundPadding: return plain_number(float(whole(clamp(e.bg.padding, r::kBackgroundPadding) * 100)));
    case F::BackgroundBlur: return plain_number(float(whole(clamp(e.bg.blur, r::kBackgroundBlur) * 100)));
    case F::TransitionDuration:
      return value_text::transition_seed(e.transitions,
                                         v.selected_cut ? std::optional<std::uint64_t>(*v.selected_cut) : std::nullopt);
    case F::KeystrokeHold: return fmt::format("{:.1f}s", double(e.keystroke.hold_ms) / 1000);
    case F::ZoomStart:
    case F::ZoomEnd:
    case F::OverlayStart:
    case F::OverlayEnd:
    case F::CueStart:
    case F::CueEnd:
    case F::KeystrokeStart:
    case F::KeystrokeEnd: break;
  }
  return {};
}

// A numeric field's number written into the edit decision.
void write_number(EditorView& v, FieldId f, float value) {
  auto& e = v.project->edit;
  const double x = value;
  switch (f) {
    case F::CursorSize: e.cursor.scale = cursor_values::typed_scale(x, e.cursor.scale); break;
    case F::ClickZoom:
      e.cursor.click_zoom = float(std::clamp(x / 100, 0.0, 1.0));
      e.cursor.click_ripple = e.cursor.click_zoom > 0.005f;
      break;
    case F::ZoomScale:
      if (v.selected_zoom && *v.selected_zoom < e.zooms.size()) {
        auto& z = e.zooms.edit(*v.selected_zoom);
        z.scale = project::edit_range::kZoomSliderScale.fit(x, z.scale);
        const auto [cx, cy] = zoom::clamp_center(z.center[0], z.center[1], z.scale);
        z.center = {cx, cy};
        z.manual = true;
      }
      break;
    case F::ZoomHold:
      if (v.selected_zoom && *v.selected_zoom < e.zooms.size()) {
        auto& z = e.zooms.edit(*v.selected_zoom);
        const double hold_ms = std::max(x, 0.0) * 1000;
        const std::uint64_t hold = hold_ms >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : whole(hold_ms);
        z.end_ms = zoom_values::end_for_hold(z, zoom_values::hold_of(e.zooms, *v.selected_zoom, v.duration_ms), hold);
        z.manual = true;
      }
      break;
    case F::AutoZoomLevel: e.auto_zoom_style.zoom = r::kAutoZoomLevel.fit(x, e.auto_zoom_style.zoom); break;
    case F::AutoZoomIdle:
      e.auto_zoom_style.idle_ms = whole(r::kAutoZoomIdleMs.fit(x * 1000, double(e.auto_zoom_style.idle_ms)));
      break;
    case F::AutoZoomMoveThreshold:
      e.auto_zoom_style.move_threshold = r::kAutoZoomMoveThreshold.fit(x, e.auto_zoom_style.move_threshold);
      break;
    case F::AutoZoomOutDelay:
      e.auto_zoom_style.zoom_out_delay_ms =
          whole(r::kAutoZoomOutDelayMs.fit(x * 1000, double(e.auto_zoom_style.zoom_out_delay_ms)));
      break;
    case F::BackgroundInset: e.bg.inset = float(r::kBackgroundInset.fit(x / 100, e.bg.inset)); break;
    case F::BackgroundRadius: e.bg.radius = float(r::kBackgroundRadius.fit(x, e.bg.radius)); break;
    case F::BackgroundShadow: e.bg.shadow = float(r::kBackgroundShadow.fit(x / 100, e.bg.shadow)); break;
    case F::BackgroundPadding: e.bg.padding = float(r::kBackgroundPadding.fit(x / 100, e.bg.padding)); break;
    case F::BackgroundBlur: e.bg.blur = float(r::kBackgroundBlur.fit(x / 100, e.bg.blur)); break;
    case F::TransitionDuration: {
      if (!v.selected_cut) break;
      if (project::ClipTransition* t = transition_at(e, *v.selected_cut))
        t->duration_ms = clamp_transition_ms(e, *v.selected_cut, whole(x));
      break;
    }
    case F::KeystrokeHold:
      e.keystroke.hold_ms = std::uint32_t(whole(r::kKeystrokeHoldMs.fit(x * 1000, e.keystroke.hold_ms)));
      break;
    case F::ZoomStart:
    case F::ZoomEnd:
    case F::OverlayStart:
    case F::OverlayEnd:
    case F::CueStart:
    case F::CueEnd:
    case F::KeystrokeStart:
    case F::KeystrokeEnd: break;
  }
}

}  // namespace

void EditorView::begin_inline_edit(FieldId field) {
  if (inline_edit && inline_edit->field == field) {
    keep_text_selection = false;
    return;
  }
  end_pending_text_edits();
  const bool cue = field == F::CueStart || field == F::CueEnd;
  std::string text = project || cue ? seed(*this, field) : std::string();
  const auto chars = std::uint64_t(base::utf8_char_count(text));
  const auto* item = selection_of(*this, field);
  inline_edit = InlineEdit{field, std::move(text), item ? *item : std::nullopt};
  place_caret_in_new_edit(chars);
}

void EditorView::end_pending_text_edits() {
  commit_inline_edit();
  if (hex_color_input) apply_typed_color();
  set_inspector_focus(std::nullopt);
  export_name_editing() = false;
}

void EditorView::place_caret_in_new_edit(std::uint64_t chars, std::uint64_t first) {
  if (std::exchange(keep_text_selection, false)) {
    text_selection = TextSelection{std::clamp(text_selection.start, std::min(first, chars), chars),
                                   std::clamp(text_selection.end, std::min(first, chars), chars)};
  } else {
    text_selection = TextSelection{chars, chars};
  }
  marked_range.reset();
}

void EditorView::commit_inline_edit() {
  if (!inline_edit) return;
  // Taken out first: the edit ends whatever the text holds.
  const InlineEdit edit = std::move(*inline_edit);
  inline_edit.reset();
  const auto ms = is_time(edit.field) ? parse_time_text(edit.text) : std::nullopt;
  const auto value = is_time(edit.field) ? std::nullopt : parse_field_number(edit.text);
  if (!ms && !value) return;
  // The text goes to the item the field was opened for, even when a click
  // elsewhere moved the selection before the commit.
  std::optional<std::size_t>* selection = selection_of(*this, edit.field);
  const std::optional<std::size_t> now_selected = selection ? *selection : std::nullopt;
  if (selection) *selection = edit.item;
  // The range of the item as it stood before the number is written (a
  // typed number past it is held at its nearest end, and said).
  const double typed = value.value_or(0);
  const std::optional<project::NumberRange> range = value ? typed_range(*this, edit.field) : std::nullopt;
  const bool outside = range && (typed < range->min - 1e-6 || typed > range->max + 1e-6);
  const std::string said = outside ? manager::translate("editor-value-out-of-range",
                                                       {{"min", plain_number(float(range->min))},
                                                        {"max", plain_number(float(range->max))}})
                                   : std::string();
  if (ms) set_segment_time(edit.field, from_timeline(*ms));
  else if (project) write_number(*this, edit.field, float(typed));
  if (selection) *selection = now_selected;
  save_edit();
  if (outside && project) show_toast_text(said, false);
}

void EditorView::nudge_time_field(FieldId field, std::int64_t delta_ms) {
  if (!is_time(field)) return;
  if (inline_edit && inline_edit->field == field)
    inline_edit.reset();
  const auto now = time_of(*this, field);
  if (!now) return;
  std::uint64_t next = 0;
  if (delta_ms < 0) next = *now > std::uint64_t(-delta_ms) ? *now - std::uint64_t(-delta_ms) : 0;
  else next = std::uint64_t(delta_ms) > std::numeric_limits<std::uint64_t>::max() - *now
                  ? std::numeric_limits<std::uint64_t>::max()
                  : *now + std::uint64_t(delta_ms);
  set_segment_time(field, from_timeline(next));
  save_edit();
}

std::string_view controls::time_field_id(FieldId field) {
  static constexpr std::string_view kIds[] = {"zoom-start-in",    "zoom-end-in", "overlay-start-in", "overlay-end-in",
                                              "cap-start-in",     "cap-end-in",  "ks-start-in",      "ks-end-in"};
  return is_time(field) ? kIds[static_cast<int>(field) - static_cast<int>(F::ZoomStart)] : std::string_view();
}

gui::Listener<gui::ClickEvent> controls::field_click(Cx& cx, FieldId field) {
  return cx.listener<gui::ClickEvent>([field](EditorView& view, const gui::ClickEvent& e, gui::Window&, Cx& c) {
    view.begin_inline_edit(field);
    if (e.down.click_count >= 2) view.select_all_text();
    c.notify();
  });
}

gui::Element controls::render_stepper_row(EditorView& v, std::string label, std::uint64_t value_ms, FieldId field,
                                          const EditorTheme& theme, Cx& cx) {
  using toolkit::widgets::FixedTip;
  const std::string id(time_field_id(field));
  const bool editing = v.inline_edit && v.inline_edit->field == field;
  const auto tips = theme.tip_colors();
  const auto nudge = [&](const char* suffix, const char* glyph, int sign, FixedTip tip) {
    return gui::div()
        .id(id + suffix)
        .flex_none()
        .w(22)
        .h(26)
        .rounded(6)
        .border(1)
        .border_color(theme.border)
        .bg(theme.control_bg)
        .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
        .flex()
        .items_center()
        .justify_center()
        .cursor(gui::CursorStyle::PointingHand)
        .tooltip(toolkit::widgets::fixed_tip(tip, tips))
        .child(gui::text(glyph).text_size(13).text_color(theme.text))
        .on_click(cx.listener<gui::ClickEvent>([field, sign](EditorView& view, const gui::ClickEvent& e, gui::Window&, Cx& c) {
          // A second with Shift held on a pointer click; a tenth otherwise.
          const bool pointer = e.down.click_count > 0;
          const std::int64_t step = pointer && e.down.modifiers.shift ? 1000 : 100;
          view.nudge_time_field(field, sign * step);
          c.notify();
        }));
  };
  const std::string shown = editing ? v.inline_edit->text : value_text::clock(v.on_timeline(value_ms));
  gui::Element value =
      gui::div()
          .id(id)
          .flex_1()
          .min_w(0)
          .h(26)
          .px(6)
          .rounded(6)
          .border(1)
          .border_color(editing ? theme.accent : theme.border)
          .bg(theme.control_bg)
          .flex()
          .items_center()
          .cursor(gui::CursorStyle::IBeam)
          .tooltip(toolkit::widgets::fixed_tip(FixedTip::TimecodeEditHint, tips))
          .child(toolkit::textinput::input_line(shown, editing, std::size_t(v.text_selection.end),
                                                std::size_t(v.text_selection.start), tips)
                     .id(id + "-text")
                     .text_size(12)
                     .font_family("SF Mono")
                     .text_color(theme.text))
          .on_click(field_click(cx, field));
  return gui::div()
      .id(id + "-row")
      .flex_row()
      .w_full()
      .items_center()
      .gap(4)
      .child(gui::text(std::move(label)).flex_none().whitespace_nowrap().text_size(11).text_color(theme.text_tertiary))
      .child(nudge("-minus", "\u2212", -1, FixedTip::TimecodeNudgeMinus))
      .child(std::move(value))
      .child(nudge("-plus", "+", 1, FixedTip::TimecodeNudgePlus));
}

}  // namespace pivra::editor
