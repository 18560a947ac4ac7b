// The desktop pictures' thumbnails: decoded off the UI thread once per
// process into two caches (the decoded pictures and their display images),
// which any editor window then reads.

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <mutex>

#include "render/desktop_pictures.h"
#include "ui/editor/backgrounds/backgrounds.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor::backgrounds {

namespace {

constexpr std::uint32_t kThumbWidth = 108, kThumbHeight = 64;
constexpr bg_bake::Rgb kBackdrop = {0x1C, 0x1C, 0x1E};

std::atomic<bool> wallpapers_started{false};

template <class T>
struct Cache {
  std::mutex mutex;
  std::map<std::string, T, std::less<>> items;
};
Cache<bg_bake::Rgba>& decoded_cache() {
  static Cache<bg_bake::Rgba> c;
  return c;
}
Cache<Image>& render_cache() {
  static Cache<Image> c;
  return c;
}

// Each cache is locked for one insert at a time, never both at once.
void store_thumbnails(const std::vector<std::pair<std::string, bg_bake::Rgba>>& thumbs) {
  for (const auto& [name, rgba] : thumbs) {
    {
      auto& c = decoded_cache();
      std::lock_guard hold(c.mutex);
      c.items[name] = rgba;
    }
    std::vector<std::uint8_t> pixels = rgba.pixels;  // converted in place
    Image image = toolkit::ui_image::render_rgba(int(rgba.width), int(rgba.height), pixels);
    auto& c = render_cache();
    std::lock_guard hold(c.mutex);
    c.items[fmt::format("1:{}", name)] = std::move(image);
  }
}

gui::Task<void> load_wallpapers_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async) {
  auto work = async.background().run([] {
    auto thumbs = load_wallpaper_thumbnails();
    store_thumbnails(thumbs);
    return thumbs;
  });
  auto thumbs = co_await work;
  (void)async.update(self, [&](EditorView& v, Cx& cx) {
    // The chosen desktop picture takes its thumbnail's colours.
    if (v.project) {
      project::BackgroundStyle& bg = v.project->edit.bg;
      for (const auto& [name, rgba] : thumbs) {
        if (bg.wallpaper_pack != project::WallpaperPack::macos || bg.wallpaper_key != name) continue;
        std::tie(bg.color, bg.color2) = sample_colors(rgba);
      }
    }
    cx.notify();
  });
}

}  // namespace

std::pair<std::string, std::string> sample_colors(const bg_bake::Rgba& image) {
  const std::uint32_t w = std::max<std::uint32_t>(image.width, 1), h = std::max<std::uint32_t>(image.height, 1);
  const auto hex = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * image.width + x) * 4;
    if (at + 2 >= image.pixels.size()) return std::string("#1C1C1E");
    return fmt::format("#{:02X}{:02X}{:02X}", image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]);
  };
  return {hex(w / 4, h / 4), hex(3 * w / 4, 3 * h / 4)};
}

std::vector<std::pair<std::string, bg_bake::Rgba>> load_wallpaper_thumbnails() {
  std::vector<std::pair<std::string, bg_bake::Rgba>> out;
  for (const auto& picture : desktop_pictures::list())
    if (auto thumb = bg_bake::load_image_file(picture.thumb, kThumbWidth, kThumbHeight, project::ImageFit::cover, kBackdrop))
      out.emplace_back(picture.name, std::move(*thumb));
  return out;
}

void ensure_wallpapers_loading(EditorView&, Cx& cx) {
  if (wallpapers_started.exchange(true)) return;
  cx.spawn([](gui::WeakEntity<EditorView> self, gui::AsyncApp async) {
      return load_wallpapers_task(std::move(self), std::move(async));
    }).detach();
}

Image desktop_thumbnail(std::string_view name) {
  auto& c = render_cache();
  std::lock_guard hold(c.mutex);
  const auto at = c.items.find(fmt::format("1:{}", name));
  return at == c.items.end() ? nullptr : at->second;
}

std::optional<bg_bake::Rgba> lookup_decoded(std::string_view name) {
  auto& c = decoded_cache();
  std::lock_guard hold(c.mutex);
  const auto at = c.items.find(name);
  if (at == c.items.end()) return std::nullopt;
  return at->second;
}

void reset_loading() {
  wallpapers_started.store(false);
  {
    auto& c = decoded_cache();
    std::lock_guard hold(c.mutex);
    c.items.clear();
  }
  auto& c = render_cache();
  std::lock_guard hold(c.mutex);
  c.items.clear();
}

}  // namespace pivra::editor::backgrounds
