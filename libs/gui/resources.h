#pragma once
// What painting needs besides the tree: the asset source, the icon sprite
// cache and a window's image cache.

#include <QByteArray>
#include <QImage>
#include <functional>

class QPainter;
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "gui/geometry.h"

namespace pivra::gui {

// Returns the bytes of an asset (an SVG icon) by path, or nothing.
using AssetSource = std::function<std::optional<QByteArray>(std::string_view path)>;

// Reads assets from Qt resources (":/...") and files.
std::optional<QByteArray> default_asset_source(std::string_view path);
// The asset source of windows opened from now on (the app's icon catalogue).
void set_asset_source(AssetSource assets);
const AssetSource& asset_source();

class PaintResources {
 public:
  PaintResources() : assets_(asset_source()) {}
  explicit PaintResources(AssetSource assets) : assets_(std::move(assets)) {}
  void set_asset_source(AssetSource assets) {
    assets_ = std::move(assets);
    sprites_.clear();
  }
  // The icon at `path` rendered at `size` device pixels and tinted with `color`;
  // null when the asset is missing or not an SVG.
  const QImage* icon(const std::string& path, Size size, Rgba color, float scale);
  // Loads an image file once per window; null when it cannot be read.
  const QImage* image_file(const std::string& path);
  // Drops a file image from the cache (the caller knows it will not be shown again).
  void release_image(const std::string& path) { images_.erase(path); }
  std::size_t cached_images() const { return images_.size(); }
  // A rounded box drawn once and reused: chips and cells repeat the same box.
  const QImage* box_sprite(const std::string& key, int width, int height, const std::function<void(QPainter&)>& draw);
  float device_scale = 1;

 private:
  std::unordered_map<std::string, QImage> boxes_;
  AssetSource assets_;
  std::unordered_map<std::string, QImage> sprites_;
  std::unordered_map<std::string, std::optional<QImage>> images_;
};

}  // namespace pivra::gui
