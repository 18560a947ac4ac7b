// The desktop pack of the Background tab: the desktop's own wallpapers as
// tiles (their thumbnails arrive from the loading task), the random tile,
// and the built-in stand-ins on a desktop that has no pictures installed.

#include "i18n/manager.h"
#include "model/project/wallpapers.h"
#include "render/desktop_pictures.h"
#include "ui/editor/backgrounds/backgrounds.h"
#include "ui/editor/inspector/background.h"
#include "ui/editor/inspector/controls.h"
#include "ui/toolkit/icons.h"

namespace pivra::editor::backgrounds {

namespace {

using project::WallpaperPack;

constexpr std::string_view kTilePrefix = "wp-macos-";
constexpr std::string_view kRandomTile = "wp-macos-random";

// A desktop picture's key, with the colours its thumbnail gives once loaded.
void choose_desktop_picture(project::BackgroundStyle& style, std::string_view key, bool random) {
  background::set_image_source(style, WallpaperPack::macos, key, random);
  if (const auto thumb = lookup_decoded(key)) std::tie(style.color, style.color2) = sample_colors(*thumb);
}

}  // namespace

std::string random_desktop_key(std::uint64_t nanos) {
  const auto& pictures = desktop_pictures::list();
  if (!pictures.empty()) return pictures[nanos % pictures.size()].name;
  const auto standins = project::builtin_wallpapers(WallpaperPack::macos);
  return std::string(standins[nanos % standins.size()].key);
}

bool apply_desktop_chip(EditorView& v, std::string_view id) {
  if (!id.starts_with(kTilePrefix)) return false;
  project::BackgroundStyle* style = v.project ? &v.project->edit.bg : nullptr;
  if (id == kRandomTile) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = now.count() < 0 ? 0 : std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    if (style) choose_desktop_picture(*style, random_desktop_key(nanos), true);
  } else if (style) {
    choose_desktop_picture(*style, id.substr(kTilePrefix.size()), false);
  }
  v.show_wallpaper_pack(WallpaperPack::macos);
  return true;
}

gui::Element desktop_grid(EditorView& v, const EditorTheme& theme, Cx& cx) {
  ensure_wallpapers_loading(v, cx);
  const project::BackgroundStyle* style = v.project ? &v.project->edit.bg : nullptr;
  const bool chosen_here = style && style->fill == project::BackgroundFill::wallpaper && style->wallpaper_pack == WallpaperPack::macos;
  const bool random = chosen_here && style->wallpaper_random;
  const std::optional<std::string> current = chosen_here && !random ? style->wallpaper_key : std::nullopt;
  gui::Element grid = gui::div().id("bg-wallpapers").flex_row().flex_wrap().w_full().gap(8);
  grid.child(gui::div()
                 .id(std::string(kRandomTile))
                 .flex_none()
                 .w(float(background::kThumbWidth))
                 .h(float(background::kThumbHeight))
                 .rounded(10)
                 .border(2)
                 .border_color(random ? gui::Rgba{1, 1, 1, 1} : theme.border)
                 .bg(theme.control_bg)
                 .flex_col()
                 .items_center()
                 .justify_center()
                 .gap(4)
                 .cursor(gui::CursorStyle::PointingHand)
                 .child(toolkit::icon(toolkit::Icon::ArrowsClockwise, theme.text, 16))
                 .child(gui::text(manager::t("editor-wallpaper-random")).text_size(10).text_color(theme.text))
                 .on_click(background::choice_click(cx, std::string(kRandomTile))));
  const auto& pictures = desktop_pictures::list();
  for (const auto& picture : pictures) {
    std::string id = std::string(kTilePrefix) + picture.name;
    grid.child(background::picture_tile(id, desktop_thumbnail(picture.name), current == picture.name, false, theme,
                                        background::choice_click(cx, id)));
  }
  if (pictures.empty()) {
    for (const project::BuiltinWallpaper& w : project::builtin_wallpapers(WallpaperPack::macos)) {
      std::string id = std::string(kTilePrefix) + std::string(w.key);
      grid.child(background::picture_tile(id, background::thumbnail(WallpaperPack::macos, w.key, w.color, w.color2, w.style),
                                          current == w.key, false, theme, background::choice_click(cx, id)));
    }
  }
  return grid;
}

}  // namespace pivra::editor::backgrounds
