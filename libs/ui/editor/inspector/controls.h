#pragma once
// The row kinds every inspector tab is built from: section titles, hints,
// section dividers, notice blocks, slider rows with their minus and plus
// steps, on/off switches, action buttons, chips and the emoji palette.
//
// A row keeps nothing between renders: it captures the values its
// listeners need when it is built. Every listener runs the same change
// sequence (`change`): the write (only while a project is open), the
// control's own focus, the save, then a redraw. A control that can take
// keyboard focus always draws a 2 px border, in the accent colour while it
// holds the focus and transparent otherwise, so focusing never moves the
// layout.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "ui/editor/editor_view.h"
#include "ui/toolkit/icons.h"

namespace pivra::editor::controls {

// What a control's listener does to the view: the write of its new value.
using Write = std::function<void(EditorView&, Cx&)>;

// The change sequence of every row: `write` when a project is open, the
// focus set to `focus` (when given), save_edit, redraw. A listener of a view
// that is gone does nothing.
gui::Listener<gui::ClickEvent> change(Cx& cx, Write write, std::optional<InspectorFocus> focus = std::nullopt);

// The focus mark's colour: the accent, or the text's colour on a control
// that already shows the accent (a switch that is on, a chosen chip), where
// an accent ring would not be seen.
gui::Rgba focus_color(const EditorTheme& theme, bool shows_accent = false);
// The border of a control that can be chosen: the focus mark while it has
// the keyboard, else the accent while chosen, else the plain border.
gui::Rgba choice_border(const EditorTheme& theme, bool chosen, bool focused);
// The focus border of a control: 2 px, in focus_color while focused, else transparent.
gui::Element&& focus_border(gui::Element&& e, bool focused, const EditorTheme& theme, bool shows_accent = false);
// The focus mark outside a control's box, for one whose own border or fill
// may be any colour (a swatch, a step button): the accent ring parted from
// it by the panel's colour. Nothing moves as the focus comes and goes.
gui::Element&& focus_ring(gui::Element&& e, bool focused, const EditorTheme& theme);
// The mark's own element inside the focused control (both focus marks add
// it): what the inspector scrolls into view as the focus moves.
inline constexpr std::string_view kFocusedId = "inspector-focused";
// That element, for a control that draws its own focus mark: none while it
// has no focus (a chain adds it with .children()).
std::vector<gui::Element> focus_mark(bool focused);
// A canvas of no size, added to the inspector's body: once the body is
// drawn it scrolls it to show whole the span, top to bottom in window
// coordinates, that `span` finds in the frame (none: nothing to show).
using RevealSpan = std::function<std::optional<std::pair<float, float>>(const gui::Window&)>;
gui::Element reveal_in_inspector(gui::ScrollHandle scroll, RevealSpan span);
// The control marked kFocusedId, whole.
gui::Element reveal_focused(gui::ScrollHandle scroll);
// A row worked as one control from the keyboard (a slider with its value):
// a press anywhere on it gives it the focus and changes no value; it wears
// the focus border while it has the focus.
gui::Element focusable_row(gui::Element row, const InspectorFocus& focus, bool focused, const EditorTheme& theme, Cx& cx);
bool has_focus(const EditorView& v, const InspectorFocus& target);

// A caption above a group of controls: 11 px in the muted text colour.
// A `size` square with rounded corners, its content centred, a pointing
// hand and `hover` behind it under the pointer: the frame of the small
// icon, glyph and emoji buttons.
gui::Element square_hover_button(std::string id, float size, gui::Rgba hover);

gui::Element section_title(std::string text, const EditorTheme& theme);
// A wrapping note under a control: 11 px, muted; never interactive.
gui::Element hint(std::string text, const EditorTheme& theme);
// A 1 px rule across the column with the caption 10 px under it (11 px, weight 500, muted).
gui::Element section_divider(std::string caption, const EditorTheme& theme);
// A muted 12 px text followed by further lines, 8 px apart.
gui::Element notice_block(std::string text, std::vector<gui::Element> lines, const EditorTheme& theme);

// ---- slider rows

// The drag payload of a slider track; a move reaches only the slider it names.
struct SliderDrag {
  std::string id;
};

// One number of a fixed range, shown as a fraction of its track.
struct Slider {
  std::string id;            // the track; the steps are id + "-minus" and id + "-plus"
  std::uint8_t slider = 0;   // the slider's stop in the focus ring
  std::string label;         // translated
  std::string value_text;    // the value in the control's display format
  float fraction = 0;        // (value - lo) / (hi - lo), unclamped; drawn clamped
  // Stores the value at track fraction t (0..1): the drag and the steps.
  std::function<void(EditorView&, float t)> set_fraction;
  float step = 0.05f;        // of the range, per click of a step button
  // Given, the row is one line: this icon in a box whose tooltip is the
  // label (not drawn as text), the track, then the steps around the value.
  // Without, the label and the steps stand above the track.
  std::optional<toolkit::Icon> icon = std::nullopt;
};
// The track fraction under a pointer x: clamped to 0..1, a track narrower
// than 1 px counting as 1 px wide.
float track_fraction(float pointer_x, gui::Bounds track);
// Where a track of `width` draws its fill's right end and its knob's centre.
float fill_width(float fraction, float width);
// Its three parts (the steps and the value) are stops of the focus ring: the
// one with the keyboard wears the focus ring.
gui::Element slider_row(const EditorView& v, const Slider& s, const EditorTheme& theme, Cx& cx);
// The value box of a one-line slider row: the value's text, or while the
// field is typed into the typed text with its caret; a click starts typing.
struct ValueBox {
  std::string id;         // the box; its text is `text_id`
  std::string text_id;
  FieldId field{};
  std::string shown;      // the value's text when the field is not typed into
  float width = 52;
  float text_size = 12;
  bool mono = true;
};
gui::Element value_box(const EditorView& v, const ValueBox& box, const EditorTheme& theme, Cx& cx);
// The 22 px icon cell at the left of a one-line row, the row's name in its tooltip.
gui::Element icon_cell(std::string id, toolkit::Icon icon, std::string tip, const EditorTheme& theme);
// A 20 × 20 minus or plus step of a slider row.
gui::Element step_button(std::string id, const char* glyph, const EditorTheme& theme,
                         gui::Listener<gui::ClickEvent> click);
// The track alone (id, id + "-fill", id + "-knob"): a drag along it stores
// `set_fraction` of the pointer's fraction while a project is open, drops
// the text typed into `typed` when that field is being typed, saves (unless
// `save` is off: a setting of the view, not of the edit) and redraws.
gui::Element slider_track(const std::string& id, float fraction, std::function<void(EditorView&, float t)> set_fraction,
                          const EditorTheme& theme, Cx& cx, std::optional<FieldId> typed = std::nullopt,
                          bool save = true);

// A number both dragged and typed (field_slider.cpp): its name (92 px),
// the track ("<id>") and the value box ("<id>-in") typed into as `field`.
// The row takes the keyboard focus of its field on a press and draws it
// while no text is typed into it.
struct FieldSlider {
  std::string id;
  FieldId field{};
  std::string label;       // translated
  std::string value_text;  // the value as the box shows it
  float fraction = 0;      // of the track, drawn clamped to 0..1
  std::function<void(EditorView&, float t)> set_fraction;  // a drag's store, only while a project is open
};
gui::Element field_slider_row(EditorView& v, const FieldSlider& s, const EditorTheme& theme, Cx& cx);
// A labelled on/off switch across the column (the label at its left, the
// switch `id` at its right); a click flips it through `write` and focuses
// switch `toggle`.
gui::Element switch_row(const EditorView& v, std::string label, std::string id, bool on, std::uint8_t toggle,
                        Write write, const EditorTheme& theme, Cx& cx);

// ---- switches, buttons, chips

gui::Element toggle_switch(std::string id, bool on, bool focused, const EditorTheme& theme,
                           gui::Listener<gui::ClickEvent> click);
gui::Element action_button(std::string id, std::string label, bool focused, const EditorTheme& theme,
                           gui::Listener<gui::ClickEvent> click);
struct ChipLook {
  float height = 24;
  float padding_x = 8;
};
gui::Element chip(std::string id, std::string label, bool selected, bool focused, const EditorTheme& theme,
                  gui::Listener<gui::ClickEvent> click, ChipLook look = {});

// ---- time field rows (fields.cpp)

// A click on a field's value box: typing into it begins (everything
// selected on a double click).
gui::Listener<gui::ClickEvent> field_click(Cx& cx, FieldId field);

// The element id of a time field: "zoom-start-in" .. "ks-end-in"; empty for the other fields.
std::string_view time_field_id(FieldId field);
// The row of a segment's start or end: label, "−" (0.1 s back, 1 s with
// Shift), the time (typed into on a click, everything selected on a double
// click), "+".
gui::Element render_stepper_row(EditorView& v, std::string label, std::uint64_t value_ms, FieldId field,
                                const EditorTheme& theme, Cx& cx);

// ---- colour swatch rows (colors.cpp)

// The colours a target's swatches offer, in order (the keyboard's swatch
// index picks from the same list); none for an overlay without a colour.
std::span<const char* const> color_palette(const EditorView& v, ColorTarget target);
// The swatches (the current colour ringed), the custom-colour button that
// opens the desktop's colour chooser, and the hex field.
gui::Element render_color_swatches(EditorView& v, ColorTarget target, const EditorTheme& theme, Cx& cx);

// ---- option tiles (tiles.cpp)

// The value a focusable tile applies: the 3D pad's mode ("x3d-pad-aim",
// "x3d-pad-slide"), the automatic zooms' minimum interval ("az-i15",
// "az-i30", "az-i60") or the typing speed ("ts-2" .. "ts-6"). The interval
// is written only while a project is open.
void apply_option_tile(EditorView& v, std::string_view id);
// A click on such a tile: it takes the focus, applies its value and saves.
gui::Listener<gui::ClickEvent> option_tile_click(Cx& cx, std::string id);
// A scale of the canvas menu: the canvas leaves fit mode; nothing is saved.
gui::Listener<gui::ClickEvent> canvas_scale_tile_click(Cx& cx, float scale);
// A transition kind for the cut's transition.
gui::Listener<gui::ClickEvent> transition_kind_tile_click(Cx& cx, std::size_t cut, project::TransitionKind kind);

// ---- the emoji palette

inline constexpr std::array<std::string_view, 20> kEmoji = {
    "\U0001F44D", "\U0001F44F", "\U0001F389", "\U0001F525", "\u2764\uFE0F", "\u2728", "\u2B50",
    "\U0001F4A1", "\u26A0\uFE0F", "\u2705", "\u274C", "\U0001F440", "\U0001F64C", "\U0001F680",
    "\U0001F3AF", "\U0001F4CC", "\U0001F604", "\U0001F62E", "\U0001F914", "\U0001F4AF"};
// The picker the mask inspector and the 3D pad open; a cell ("emoji-" and
// the emoji) hands its emoji to `pick`.
gui::Element emoji_palette(const EditorTheme& theme, Cx& cx,
                           std::function<void(EditorView&, const std::string&, Cx&)> pick);

}  // namespace pivra::editor::controls
