#pragma once
// The Background tab's picture sources beyond the built-in packs: the
// desktop's own wallpapers with their thumbnails, loaded once per process
// off the UI thread, and the online photo library's panel.
//
// desktop_pictures.cpp  the desktop pack's grid and its choices
// loading.cpp           the thumbnail loading and the decoded-picture and thumbnail caches
// photo_panel.cpp       the photo library's chips, tiles and credit line
// photo_store.cpp       the library's store, requests, downloads and cache (photo_store.h)

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gui/element.h"
#include "render/background_bake.h"
#include "ui/editor/editor_view.h"

namespace pivra::editor::backgrounds {

// ---- loading.cpp

// Starts loading the desktop pictures' 108 x 64 thumbnails, once per
// process (a load whose window closed meanwhile still fills the caches).
void ensure_wallpapers_loading(EditorView& v, Cx& cx);
// The thumbnail of desktop picture `name` once loaded.
Image desktop_thumbnail(std::string_view name);
// The decoded 108 x 64 thumbnail of desktop picture `name` once loaded.
std::optional<bg_bake::Rgba> lookup_decoded(std::string_view name);
// The picture's two colours: at a quarter and three quarters of its width
// and height, as "#RRGGBB".
std::pair<std::string, std::string> sample_colors(const bg_bake::Rgba& image);
// Loads each desktop picture's thumbnail at 108 x 64 (cover); those that
// do not decode are left out. Off the UI thread.
std::vector<std::pair<std::string, bg_bake::Rgba>> load_wallpaper_thumbnails();
// For tests: the loading may start again, the caches empty.
void reset_loading();

// ---- desktop_pictures.cpp

// The desktop pack's tiles: the random tile, then one per desktop picture
// with its thumbnail; the built-in stand-ins where the desktop has none.
gui::Element desktop_grid(EditorView& v, const EditorTheme& theme, Cx& cx);
// The choice of tile "wp-macos-<name>" or the random tile; false for other ids.
bool apply_desktop_chip(EditorView& v, std::string_view id);
// The key the random tile picks at time `nanos`.
std::string random_desktop_key(std::uint64_t nanos);

// ---- photo_panel.cpp

// The photo pack: without a key, where to add one; else the category chips,
// the photos (or the loading or error line) and the credit of the chosen one.
gui::Element photo_panel(EditorView& v, const EditorTheme& theme, Cx& cx);
// A chip "unsplash-topic-<query>" or a tile "unsplash-<id>"; false for other ids.
bool apply_photo_chip(EditorView& v, std::string_view id, Cx& cx);

}  // namespace pivra::editor::backgrounds
