// The editable colours of a recording (colour targets): the palettes their
// swatch rows offer, reading and applying a target's colour, the hex field
// with its leading "#", the desktop's colour chooser followed by the tick,
// and the swatch row every inspector draws for a target.

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "base/utf8.h"
#include "i18n/manager.h"
#include "ui/editor/inspector/inspector_state.h"
#include "ui/editor/inspector/selected_item.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/values.h"
#include "ui/toolkit/tooltips.h"
#include "ui/x11_win/color_panel.h"

namespace pivra::editor {

namespace {

using C = ColorTarget;

constexpr std::array<const char*, 7> kStrokePalette = {"#000000", "#FFFFFF", "#F5C518", "#FF6B9D",
                                                       "#34C759", "#32ADE6", "#8B7CF6"};
constexpr std::array<const char*, 5> kTextPalette = {"#FFFFFF", "#FFCC00", "#FF3B30", "#00C7BE", "#007AFF"};
constexpr std::array<const char*, 5> kBoxPalette = {"#FFCC00", "#FF3B30", "#34C759", "#007AFF", "#AF52DE"};
constexpr std::array<const char*, 6> kBackgroundPalette = {"#1C1C1E", "#000000", "#F5F5F7",
                                                           "#1A365D", "#3A2A6A", "#0F172A"};
constexpr std::array<const char*, 6> kBackground2Palette = {"#7C3AED", "#F472B6", "#38BDF8",
                                                            "#34D399", "#FB7185", "#6B7280"};
constexpr std::array<const char*, 8> kHighlightPalette = {"#EF4444", "#F97316", "#EAB308", "#22C55E",
                                                          "#06B6D4", "#3B82F6", "#A855F7", "#FFFFFF"};
constexpr std::array<const char*, 8> kHighlighterPalette = {"#FF4D4F", "#FF9F1C", "#F5E642", "#4ADE80",
                                                            "#22D3EE", "#3B82F6", "#A78BFA", "#F8FAFC"};
// The custom colour button's stripes, left to right.
constexpr std::array<std::uint32_t, 7> kCustomColorStripes = {0xEF4444, 0xF97316, 0xEAB308, 0x22C55E,
                                                              0x06B6D4, 0x3B82F6, 0xA855F7};
constexpr std::array<const char*, 7> kOverlayPalette = {"#000000", "#1C1C1E", "#111827", "#7F1D1D",
                                                        "#FEF3C7", "#FFFFFF", "#0F172A"};

// What a target shows with no project open.
constexpr std::array<const char*, 11> kClosedColors = {"#8B7CF6", "#FFFFFF", "#000000", "#FFFFFF",
                                                       "#FFCC00", "#FFFFFF", "#16161A", "#FFFFFF",
                                                       "#000000", "#1C1C1E", "#3A2A6A"};


// The stored text of the targets kept as text in the edit decision.
template <class Edit>
auto stored_text(Edit& e, ColorTarget t) -> decltype(&e.cursor.color) {
  switch (t) {
    case C::CursorColor: return &e.cursor.color;
    case C::CameraBorder: return &e.camera_pip.border;
    case C::CaptionsColor: return &e.captions.color;
    case C::CaptionsBg: return &e.captions.bg;
    case C::KeystrokeColor: return &e.keystroke.color;
    case C::KeystrokeBg: return &e.keystroke.bg;
    case C::BackgroundColor: return &e.bg.color;
    case C::BackgroundColor2: return &e.bg.color2;
    case C::SelectedOverlay:
    case C::CueColor:
    case C::CueHighlight: break;
  }
  return nullptr;
}

bool same_colour(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y)); });
}

}  // namespace

std::span<const char* const> controls::color_palette(const EditorView& v, ColorTarget target) {
  switch (target) {
    case C::CursorColor:
    case C::CameraBorder:
    case C::KeystrokeColor:
    case C::KeystrokeBg: return kStrokePalette;
    case C::CueColor:
    case C::CaptionsColor: return kTextPalette;
    case C::CueHighlight:
    case C::CaptionsBg: return kBoxPalette;
    case C::BackgroundColor: return kBackgroundPalette;
    case C::BackgroundColor2: return kBackground2Palette;
    case C::SelectedOverlay: {
      const auto* o = v.project ? pick(v.project->edit.overlays, v.selected_overlay) : nullptr;
      if (!o) return {};
      using M = overlay::OverlayMode;
      if (o->mode == M::highlight) return kHighlightPalette;
      if (o->mode == M::highlighter) return kHighlighterPalette;
      if (o->mode == M::mosaic || o->mode == M::blur) return {};
      return kOverlayPalette;
    }
  }
  return {};
}

std::string EditorView::color_of_target(ColorTarget target) const {
  const auto i = static_cast<std::size_t>(target);
  if (!project) return i < kClosedColors.size() ? kClosedColors[i] : "#000000";
  if (target == C::SelectedOverlay) {
    const auto* o = pick(project->edit.overlays, selected_overlay);
    return o ? o->active().color.to_hex() : "#000000";
  }
  if (target == C::CueColor || target == C::CueHighlight) {
    const auto* s = pick(cue_styles, selected_cue);
    const auto& c = s ? (target == C::CueColor ? s->color : s->highlight) : std::optional<std::string>();
    return c ? *c : (target == C::CueColor ? "#FFFFFF" : "#FFCC00");
  }
  const std::string* text = stored_text(project->edit, target);
  return text ? *text : std::string();
}

void EditorView::set_target_color(ColorTarget target, const std::string& text) {
  const auto canonical = parse_hex_color(text);
  if (!canonical) return;  // not a colour: the target keeps its own
  if (target == C::CueColor || target == C::CueHighlight) {
    if (auto* s = pick_to_change(cue_styles, selected_cue)) (target == C::CueColor ? s->color : s->highlight) = *canonical;
    save_cue_styles();
    save_edit();
    return;
  }
  if (project) {
    auto& e = project->edit;
    if (target == C::SelectedOverlay) {
      if (auto* o = pick_to_change(e.overlays, selected_overlay)) o->active().color = overlay::OverlayColor::from(*canonical);
    } else if (std::string* stored = stored_text(e, target)) {
      *stored = *canonical;
    }
  }
  save_edit();
}

void EditorView::switch_color_target(ColorTarget target) {
  if (hex_color_input && hex_color_target == target) {
    keep_text_selection = false;
    return;
  }
  end_pending_text_edits();
  std::string text = normalize_color_text(color_of_target(target));
  const auto chars = std::uint64_t(base::utf8_char_count(text));
  hex_color_input = std::move(text);
  hex_color_target = target;
  place_caret_in_new_edit(chars, 1);  // the caret never stands before the "#"
}

void EditorView::apply_typed_color() {
  if (!hex_color_input) return;
  const std::string text = std::move(*hex_color_input);
  hex_color_input.reset();
  if (hex_color_target) set_target_color(*hex_color_target, text);
}

void EditorView::open_color_panel(ColorTarget target, Cx& cx) {
  switch_color_target(target);
  x11_win::show_color_panel(cx.app(), color_of_target(target));
  inspector_state->color_panel_target = target;
  inspector_state->color_panel_gesture = gestures.fresh();
  ensure_ticker(cx);
}

void EditorView::follow_color_panel(gui::App& app) {
  if (!inspector_state->color_panel_target) return;
  const ColorTarget target = *inspector_state->color_panel_target;
  if (!x11_win::color_panel_shown(app)) {
    inspector_state->color_panel_target.reset();
    apply_typed_color();
    return;
  }
  const auto picked = x11_win::read_color_panel(app);
  if (!picked || same_colour(*picked, color_of_target(target))) return;
  // Colours picked one after another in the open panel are one undo step.
  gestures.resume(inspector_state->color_panel_gesture);
  set_target_color(target, *picked);
  gestures.done();
  if (hex_color_input && hex_color_target == target) {
    hex_color_input = *picked;
    const auto chars = std::uint64_t(base::utf8_char_count(*picked));
    text_selection = TextSelection{chars, chars};
  }
}

void EditorView::begin_delete_confirm(std::size_t index, bool overlay) {
  commit_inline_edit();
  apply_typed_color();
  set_inspector_focus(std::nullopt);
  delete_confirm = DeleteConfirm{std::string(), index, overlay};
  marked_range.reset();
  text_selection = TextSelection{0, 0};
}

gui::Element controls::render_color_swatches(EditorView& v, ColorTarget target, const EditorTheme& theme, Cx& cx) {
  using Focus = InspectorFocus;
  const std::string current = normalize_color_text(v.color_of_target(target));
  const std::string tag = std::to_string(static_cast<int>(target));
  gui::Element row = gui::div().id("swatches-" + tag).flex_row().flex_wrap().items_center().gap(6);
  const auto palette = controls::color_palette(v, target);
  bool any_marked = false;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::string colour = palette[i];
    const bool marked = same_colour(colour, current);
    const Focus focus{Focus::Swatch{i, target}};
    gui::Element swatch = gui::div()
                              .id(fmt::format("swatch-{}-{}", tag, i))
                              .flex_none()
                              .size(22)
                              .rounded_full()
                              .bg(parse_hex_rgba(colour))
                              .cursor(gui::CursorStyle::PointingHand)
                              .on_click(cx.listener<gui::ClickEvent>(
                                  [target, colour](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                                    view.clear_interaction();
                                    view.set_inspector_focus(std::nullopt);
                                    view.inspector_state->color_panel_target.reset();
                                    view.set_target_color(target, colour);
                                    c.notify();
                                  }));
    // The current colour wears a white border; a focused swatch the accent
    // ring outside it, which shows on a swatch of the accent's colour too.
    swatch.border(2).border_color(marked ? gui::rgb(0xFFFFFF) : theme.border);
    any_marked = any_marked || marked;
    row.child(controls::focus_ring(std::move(swatch), controls::has_focus(v, focus), theme));
  }
  const bool editing = v.hex_color_input && v.hex_color_target == target;
  // The custom button: the seven stripes of the colour wheel, ringed like a
  // swatch when the colour is none of the palette's or is being typed.
  const Focus panel_focus{Focus::PanelButton{target}};
  gui::Element custom = gui::div()
                            .id("swatch-custom-" + tag)
                            .children(controls::focus_mark(controls::has_focus(v, panel_focus)))
                            .flex_none()
                            .w(28)
                            .h(22)
                            .rounded(6)
                            .overflow_hidden()
                            .flex_row()
                            .border(2)
                            .border_color(controls::has_focus(v, panel_focus) ? theme.accent
                                          : !any_marked || editing            ? gui::rgb(0xFFFFFF)
                                                                              : theme.border)
                            .cursor(gui::CursorStyle::PointingHand)
                            .tooltip(toolkit::widgets::fixed_tip(toolkit::widgets::FixedTip::CustomColor,
                                                                 theme.tip_colors()))
                            .on_click(cx.listener<gui::ClickEvent>(
                                [target](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                                  view.open_color_panel(target, c);
                                  c.notify();
                                }));
  for (const std::uint32_t stripe : kCustomColorStripes) custom.child(gui::div().flex_1().h_full().bg(gui::rgb(stripe)));
  row.child(std::move(custom));
  const Focus hex_focus{Focus::HexField{target}};
  row.child(controls::focus_border(
      gui::div()
          .id("hex-" + tag)
          .flex_none()
          .h(24)
          .px(6)
          .rounded(6)
          .flex()
          .items_center()
          .bg(theme.control_bg)
          .cursor(gui::CursorStyle::IBeam)
          .child(gui::text(editing ? *v.hex_color_input : current)
                     .id("hex-text-" + tag)
                     .text_size(11)
                     .font_family("SF Mono")
                     .text_color(editing ? theme.text : theme.text_secondary))
          .on_click(cx.listener<gui::ClickEvent>([target](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
            view.switch_color_target(target);
            c.notify();
          })),
      editing || controls::has_focus(v, hex_focus), theme));
  return row;
}

}  // namespace pivra::editor
