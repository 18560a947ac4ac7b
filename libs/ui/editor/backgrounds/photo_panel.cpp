// The photo library's panel in the Background tab: the category chips, the
// photo tiles (the thumbnail once it arrived, the photo's own colour until
// then), the loading or error line and the credit of the chosen photo. It
// keeps nothing: every draw reads the store, and asks it to search, which
// starts a request only when the shown category has none yet.

#include <map>
#include <mutex>

#include "i18n/manager.h"
#include "render/background_bake.h"
#include "ui/editor/backgrounds/backgrounds.h"
#include "ui/editor/backgrounds/photo_store.h"
#include "ui/editor/inspector/background.h"
#include "ui/editor/inspector/controls.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor::backgrounds {

namespace {

constexpr std::string_view kTopicPrefix = "unsplash-topic-";
constexpr std::string_view kPhotoPrefix = "unsplash-";

// The placeholder of a photo without its thumbnail: one colour, kept per colour.
Image placeholder(std::string_view color) {
  static std::mutex mutex;
  static std::map<std::string, Image, std::less<>> cache;
  std::lock_guard hold(mutex);
  if (auto at = cache.find(color); at != cache.end()) return at->second;
  auto solid = bg_bake::solid_image(color, photos::kThumbWidth, photos::kThumbHeight);
  Image image = toolkit::ui_image::render_rgba(int(solid.width), int(solid.height), solid.pixels);
  if (cache.size() > 512) cache.clear();
  cache.emplace(std::string(color), image);
  return image;
}

gui::Listener<gui::ClickEvent> photo_click(Cx& cx, std::string id) {
  return cx.listener<gui::ClickEvent>([id = std::move(id)](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
    apply_photo_chip(v, id, c);
    c.notify();
  });
}

gui::Element topic_chip(const photos::Category& category, std::string_view current, const EditorTheme& theme, Cx& cx) {
  const bool on = category.query == current;
  std::string id = std::string(kTopicPrefix) + std::string(category.query);
  return gui::div()
      .id(id)
      .flex_none()
      .h(26)
      .px(8)
      .rounded(6)
      .flex()
      .items_center()
      .bg(on ? theme.accent : theme.control_bg)
      .cursor(gui::CursorStyle::PointingHand)
      .child(gui::text(manager::t(category.label)).text_size(10).text_color(on ? theme.on_accent : theme.text))
      .on_click(photo_click(cx, id));
}

// The chosen photo's author, from memory or from its metadata file.
std::optional<std::string> credit_author(const std::string& id) {
  if (auto photo = photos::find_photo(id)) return photo->author;
  return photos::meta_author(id);
}

}  // namespace

bool apply_photo_chip(EditorView& v, std::string_view id, Cx& cx) {
  if (id.starts_with(kTopicPrefix)) {
    photos::select_category(id.substr(kTopicPrefix.size()));
    v.show_wallpaper_pack(project::WallpaperPack::unsplash);
    photos::search(v, cx);
    return true;
  }
  if (id.starts_with(kPhotoPrefix)) {
    photos::choose_photo(v, id.substr(kPhotoPrefix.size()), cx);
    return true;
  }
  return false;
}

gui::Element photo_panel(EditorView& v, const EditorTheme& theme, Cx& cx) {
  photos::search(v, cx);
  gui::Element panel = gui::div().id("bg-wallpapers").flex_col().w_full().gap(8);
  if (photos::access_key(v).empty()) {
    std::vector<gui::Element> lines;
    lines.push_back(controls::hint(manager::t("editor-unsplash-need-key-hint"), theme));
    panel.child(controls::notice_block(manager::t("editor-unsplash-need-key"), std::move(lines), theme));
    return panel;
  }
  const photos::Snapshot shown = photos::snapshot();
  gui::Element chips = gui::div().id("unsplash-topics").flex_row().flex_wrap().w_full().gap(4);
  for (const photos::Category& c : photos::categories()) chips.child(topic_chip(c, shown.query, theme, cx));
  panel.child(std::move(chips));
  const auto line = [&](std::string text, const char* id) {
    return gui::div().id(id).child(gui::text(std::move(text)).text_size(11).text_color(theme.text_secondary));
  };
  if (shown.results.empty()) {
    if (shown.loading) panel.child(line(manager::t("editor-unsplash-loading"), "unsplash-loading"));
    else if (shown.error) panel.child(line(*shown.error, "unsplash-error"));
  } else {
    if (shown.loading) panel.child(line(manager::t("editor-unsplash-loading"), "unsplash-loading"));
    const project::BackgroundStyle* bg = v.project ? &v.project->edit.bg : nullptr;
    const bool chosen_here = bg && bg->fill == project::BackgroundFill::wallpaper && bg->wallpaper_pack == project::WallpaperPack::unsplash;
    const std::optional<std::string> current = chosen_here ? bg->wallpaper_key : std::nullopt;
    gui::Element grid = gui::div().id("unsplash-photos").flex_row().flex_wrap().w_full().gap(8);
    for (const photos::Photo& p : shown.results) {
      Image picture = photos::thumbnail(p.id);
      if (!picture) picture = placeholder(p.color);
      std::string id = std::string(kPhotoPrefix) + p.id;
      grid.child(background::picture_tile(id, std::move(picture), current == p.id, false, theme, photo_click(cx, id)));
    }
    panel.child(std::move(grid));
  }
  const project::BackgroundStyle* bg = v.project ? &v.project->edit.bg : nullptr;
  if (bg && bg->fill == project::BackgroundFill::wallpaper && bg->wallpaper_pack == project::WallpaperPack::unsplash &&
      bg->wallpaper_key) {
    if (const auto author = credit_author(*bg->wallpaper_key))
      panel.child(gui::div().id("unsplash-credit").child(
          gui::text(manager::t_with_str("editor-unsplash-credit", "name", *author)).text_size(10).text_color(theme.text_secondary)));
  }
  return panel;
}

}  // namespace pivra::editor::backgrounds
