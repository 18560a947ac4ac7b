#pragma once
// The look of the annotation window: the background tab of the side panel
// (fill, wallpaper packs, built-in gradients with the custom gradient
// editor, the image, colours, blur, the four sliders, alignment and the
// output size), the presets button with its menu, and the operations they
// run. Every change of the look ends the same way (`finish_look_change`):
// the look is no preset's any more, it is remembered as the next window's
// opening look, and the preview recomposes. Each change that alters the
// look is one undo step of the window (`change_look`); a drag over a
// slider or the gradient's stop bar is one step at its release.
//
// tab.cpp             the tab and its chip families
// operations.cpp      fill, colours, sliders, the picture, presets saved and reloaded
// preset_menu.cpp     the presets button and its menu
// preset_actions.cpp  the menu's clicks: apply, clear, delete, name, default
// gradient_panel.cpp  the custom gradient editor
// gradient_stops.cpp  the editor's operations: style, direction, centre, size, stops
// colour_row.cpp      the swatch rows every colour of the window is picked from

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "gui/element.h"
#include "ui/shot_annotate/render/theme.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/theme.h"

namespace pivra::shot_annotate::background {

// ---- the tab's fixed tables (tab.cpp)

struct BlurLevel {
  std::string_view name, label;
  float blur, veil;  // the stored blur, and the chip swatch's veil opacity
};
inline constexpr std::array<BlurLevel, 5> kBlurLevels{{{"None", "shot-bg-blur-none", 0, 0},
                                                       {"Soft", "shot-bg-blur-soft", 0.14f, 0.238f},
                                                       {"Medium", "shot-bg-blur-medium", 0.34f, 0.442f},
                                                       {"Strong", "shot-bg-blur-strong", 0.62f, 0.629f},
                                                       {"Heavy", "shot-bg-blur-heavy", 1.0f, 0.799f}}};

struct GradientDirection {
  std::string_view key, label;
  float angle;  // degrees, 0 up, clockwise
};
inline constexpr std::array<GradientDirection, 8> kDirections{{{"gdir-up", "shot-bg-dir-up", 0},
                                                               {"gdir-ur", "shot-bg-dir-up-right", 45},
                                                               {"gdir-right", "shot-bg-dir-right", 90},
                                                               {"gdir-dr", "shot-bg-dir-down-right", 135},
                                                               {"gdir-down", "shot-bg-dir-down", 180},
                                                               {"gdir-dl", "shot-bg-dir-down-left", 225},
                                                               {"gdir-left", "shot-bg-dir-left", 270},
                                                               {"gdir-ul", "shot-bg-dir-up-left", 315}}};

// The nine positions of the alignment grid and of a radial gradient's centre.
struct GridPosition {
  std::string_view key, label;
  float x, y;
};
inline constexpr std::array<GridPosition, 9> kPositions{{{"top_left", "shot-bg-align-top-left", 0, 0},
                                                         {"top_center", "shot-bg-align-top-center", 0.5f, 0},
                                                         {"top_right", "shot-bg-align-top-right", 1, 0},
                                                         {"middle_left", "shot-bg-align-middle-left", 0, 0.5f},
                                                         {"center", "shot-bg-align-center", 0.5f, 0.5f},
                                                         {"middle_right", "shot-bg-align-middle-right", 1, 0.5f},
                                                         {"bottom_left", "shot-bg-align-bottom-left", 0, 1},
                                                         {"bottom_center", "shot-bg-align-bottom-center", 0.5f, 1},
                                                         {"bottom_right", "shot-bg-align-bottom-right", 1, 1}}};

struct GradientSize {
  std::string_view key, label;
  float size;
};
inline constexpr std::array<GradientSize, 4> kGradientSizes{{{"gsz-tight", "shot-bg-grad-size-tight", 0.42f},
                                                             {"gsz-mid", "shot-bg-grad-size-mid", 0.72f},
                                                             {"gsz-fill", "shot-bg-grad-size-fill", 1.0f},
                                                             {"gsz-wide", "shot-bg-grad-size-wide", 1.35f}}};

// Which chip each value highlights: the nearest entry, the earlier one on a tie.
std::size_t nearest_blur_level(float blur);
std::size_t nearest_direction(float angle);
std::size_t nearest_position(float x, float y);
std::size_t nearest_gradient_size(float size);

// ---- operations (operations.cpp)

// The tail of every change of the look.
void finish_look_change(ShotAnnotateView& v, AnnotateContext& cx);
// `before` (the window as it was) as one undo step, when the background,
// the canvas corners or the 3D pose are no longer what it holds.
void take_look_step(ShotAnnotateView& v, AnnotateSnapshot before);
// A change of the look: `change` run, its undo step taken, then the tail.
template <class F>
void change_look(ShotAnnotateView& v, AnnotateContext& cx, F&& change) {
  AnnotateSnapshot before = v.snapshot();
  change();
  take_look_step(v, std::move(before));
  finish_look_change(v, cx);
}
// A drag over the look (a background slider, the stop bar, a 3D slider or
// aim) begins, its undo step held until the release, and ends.
void begin_look_drag(ShotAnnotateView& v);
void end_look_drag(ShotAnnotateView& v);
// A slider's value at pointer x over its painted track (rounded to its step, clamped).
float bg_slider_value(BgSliderKind kind, float t);
// The painted track of a slider kind (made on first use).
TrackCell bg_slider_cell(ShotAnnotateView& v, BgSliderKind kind);
// The release of a background slider: the drag becomes part of the look.
void end_background_slider(ShotAnnotateView& v, AnnotateContext& cx);
// Small edits of an existing background (nothing without one), then the tail.
void set_blur_level(ShotAnnotateView& v, std::size_t level, AnnotateContext& cx);
void set_image_fit(ShotAnnotateView& v, project::ImageFit fit, AnnotateContext& cx);
void remove_background_image(ShotAnnotateView& v, AnnotateContext& cx);
void set_alignment(ShotAnnotateView& v, std::size_t index, AnnotateContext& cx);
void pick_wallpaper_pack(ShotAnnotateView& v, std::uint8_t pack, AnnotateContext& cx);
void apply_mesh_gradient(ShotAnnotateView& v, std::size_t index, AnnotateContext& cx);
// A chosen picture file: the image fill, its two colours sampled when it decodes.
void apply_background_image(ShotAnnotateView& v, const std::filesystem::path& file, AnnotateContext& cx);
// Opens the desktop's file dialog for the background picture.
void choose_background_image(ShotAnnotateView& v, AnnotateContext& cx);

// ---- the presets menu's clicks (preset_actions.cpp)

void toggle_preset_menu(ShotAnnotateView& v, AnnotateContext& cx);
void close_preset_menu(ShotAnnotateView& v);
// The whole look replaced by the preset's; nothing when no preset has the id, even after a reload.
void apply_preset(ShotAnnotateView& v, const std::string& id, AnnotateContext& cx);
// The bare shot: no background, watermark, output size, turn or 3D.
void clear_look(ShotAnnotateView& v, AnnotateContext& cx);
void delete_preset(ShotAnnotateView& v, const std::string& id, AnnotateContext& cx);
void begin_naming(ShotAnnotateView& v, AnnotateContext& cx);
void toggle_default_list(ShotAnnotateView& v, AnnotateContext& cx);
void clear_default_preset(ShotAnnotateView& v, AnnotateContext& cx);
void set_default_preset(ShotAnnotateView& v, const std::string& id, AnnotateContext& cx);
// The presets button's label: the applied preset's name, "None" for a bare look, else "Presets…".
std::string presets_button_label(const ShotAnnotateView& v);
// The None row is highlighted for a bare look (the corners and output size aside).
bool bare_look(const ShotAnnotateView& v);

// ---- the custom gradient (gradient_stops.cpp)

// A press on the stop bar at pointer x: selects the stop within reach, else
// inserts one (2 to 5 stops), else drags the selected one there.
void press_gradient_bar(ShotAnnotateView& v, float x, AnnotateContext& cx);
void release_gradient_bar(ShotAnnotateView& v);
void add_gradient_stop(ShotAnnotateView& v, AnnotateContext& cx);
void remove_gradient_stop(ShotAnnotateView& v, std::size_t index, AnnotateContext& cx);
void set_gradient_angle(ShotAnnotateView& v, float angle, AnnotateContext& cx);
void set_gradient_centre(ShotAnnotateView& v, float x, float y, AnnotateContext& cx);
void set_gradient_size(ShotAnnotateView& v, float size, AnnotateContext& cx);
void toggle_gradient_editor(ShotAnnotateView& v, AnnotateContext& cx);

// ---- builders

gui::Element background_tab(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx);
gui::Element gradient_panel(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx);
gui::Element presets_button(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx);
// A chip of the text-chip families (24 px high by default), in the accent when on.
gui::Element text_chip(std::string id, std::string label, bool on, const ThemeColors& colors,
                       gui::Listener<gui::ClickEvent> click, float height = 24, float radius = 6);
// A section label.
gui::Element section_label(std::string text, const ThemeColors& colors);
// A small picture of a background's fill (a built-in gradient, the user's, the colours); empty for none.
gui::Element background_swatch(const std::optional<BackgroundStyle>& style, float width, float height,
                               const ThemeColors& colors);
// The toolkit's tooltip colours for this window's theme.
toolkit::ThemeColors tip_colors_of(const ThemeColors& colors);
// Laid over a slider track: records where the track was painted, for the drag to read.
gui::Element track_recorder(TrackCell cell);
// A slider's 12 px round knob at `fraction` of its track, `top` px down.
gui::Element slider_knob(float fraction, float top, const ThemeColors& colors);
// A 22 × 22 button with an icon and a tooltip, shaded while hovered.
gui::Element small_icon_button(std::string id, toolkit::Icon icon, std::string tip, const ThemeColors& colors);
// The box of a one-line field, 26 px high, ringed in the accent while it is typed into.
gui::Element field_box(std::string id, bool editing, const ThemeColors& colors);
// A chip that shows a small picture (a swatch, a blur level), ringed in the accent when on.
gui::Element picture_chip(std::string id, float width, float height, bool on, const ThemeColors& colors);

}  // namespace pivra::shot_annotate::background
