#pragma once
// The Background tab's pieces: the choices that point the style at a fill,
// a wallpaper or a picture (shared by the clicks and the keyboard), the
// process-wide thumbnail cache, and the builders of its chips, swatches,
// tiles and slider rows.
//
// background.cpp          the panel, the image section and the picture chooser
// background_swatches.cpp the chips, swatches, tiles, thumbnails and choices
// background_sliders.cpp  the five frame sliders

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui/element.h"
#include "model/project/wallpapers.h"
#include "render/background_bake.h"
#include "ui/editor/editor_view.h"

namespace pivra::editor::background {

// ---- choices (background_swatches.cpp)

// Points the style at a wallpaper: fill wallpaper, the pack, the key and the
// random flag; a built-in wallpaper's two colours become the style's.
void set_image_source(project::BackgroundStyle& style, project::WallpaperPack pack, std::string_view key,
                      bool random);
// What the Background tab's chip, swatch or tile with element id `id` does
// on a click or from the keyboard: the style changed only while a project is
// open, the shown pack and the keyboard focus in any case. Nothing is saved
// here; false when the id is none of the tab's.
bool apply_chip(EditorView& v, std::string_view id);
// The wallpaper the random tile picks at time `nanos`: one of the desktop's
// pictures, or of the built-in stand-ins where the desktop has none.
std::string random_wallpaper_key(std::uint64_t nanos);

// The tab's kind: the fill it shows the content of (solid and blur show the
// colour tab; transparent shows none).
std::optional<project::BackgroundFill> kind_tab(project::BackgroundFill fill);

// ---- thumbnails (background_swatches.cpp)

inline constexpr std::uint32_t kThumbWidth = 108, kThumbHeight = 64;
// The 108 x 64 picture of a wallpaper or gradient, painted once per name (a
// pack and key) for the life of the process (later calls with other colours
// get the first picture).
Image thumbnail(std::string name, const std::function<bg_bake::Rgba()>& paint);
Image thumbnail(project::WallpaperPack pack, std::string_view key, std::string_view color, std::string_view color2,
                project::WallpaperStyle style);

// ---- builders

// A 108 x 64 tile showing a picture, ringed white when selected (accent
// when it holds the keyboard focus).
gui::Element picture_tile(std::string id, Image picture, bool selected, bool focused, const EditorTheme& theme,
                          gui::Listener<gui::ClickEvent> click);
// A click on one of the tab's items: its choice, then (for those that edit
// the style) the save, then a redraw.
gui::Listener<gui::ClickEvent> choice_click(Cx& cx, std::string id, bool save = true);

// The kind row, the pack row, the built-in wallpaper grid of the shown
// pack (or the macOS tiles), the gradient presets and the fit section.
gui::Element kind_row(EditorView& v, const EditorTheme& theme, Cx& cx);
gui::Element pack_row(EditorView& v, const EditorTheme& theme, Cx& cx);
gui::Element wallpaper_grid(EditorView& v, const EditorTheme& theme, Cx& cx);
gui::Element gradient_grid(EditorView& v, const EditorTheme& theme, Cx& cx);
gui::Element fit_section(EditorView& v, const EditorTheme& theme, Cx& cx);
// Blur, frame padding, video corners, shadow and margin (background_sliders.cpp).
gui::Element slider_rows(EditorView& v, const EditorTheme& theme, Cx& cx);

// Opens the desktop's file dialog for the background picture; a chosen file
// that decodes becomes the image fill with its two sampled colours, one that
// does not is refused in an error toast (background.cpp).
void choose_image(EditorView& v, Cx& cx);

}  // namespace pivra::editor::background
