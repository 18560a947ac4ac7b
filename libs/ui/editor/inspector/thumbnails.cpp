// The pictures of the project's media: an image asset's own file, a video
// asset's poster frame (made once by ffmpeg into the assets folder's
// ".thumbs"), each covering 236 × 144, read off the UI thread and kept by
// asset id until another project opens. Audio has none.

#include <fmt/format.h>

#include "base/diag.h"
#include "i18n/manager.h"
#include "ui/editor/inspector/media.h"
#include "ui/preview/preview.h"

namespace pivra::editor {

namespace fs = std::filesystem;

std::expected<Image, toolkit::ThumbnailError> load_thumbnail(const fs::path& path, std::uint64_t pixel_cap) {
  return toolkit::load_thumbnail(path, kThumbnailWidth, kThumbnailHeight, toolkit::ThumbnailFit::cover, pixel_cap);
}

fs::path poster_path(const fs::path& bundle, std::uint64_t asset_id) {
  return bundle / "assets" / ".thumbs" / fmt::format("{}.jpg", asset_id);
}

namespace {

using Loaded = std::expected<Image, toolkit::ThumbnailError>;

Loaded load_asset_picture(const fs::path& bundle, const asset::Asset& a, const fs::path& file, std::uint64_t cap) {
  if (a.kind == asset::AssetKind::image) return load_thumbnail(file, cap);
  const fs::path poster = poster_path(bundle, a.id);
  std::error_code ec;
  if (!fs::is_regular_file(poster, ec)) {
    if (auto made = preview::extract_poster(file, poster, kThumbnailWidth, kThumbnailHeight); !made) {
      diag::log("poster of asset " + std::to_string(a.id) + ": " + made.error());
      return std::unexpected(toolkit::ThumbnailError::unreadable);
    }
  }
  return load_thumbnail(poster, cap);
}

gui::Task<void> thumbnail_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async, fs::path bundle, asset::Asset a,
                               fs::path file, std::uint64_t cap) {
  auto work = async.background().run([bundle, a, file, cap] { return load_asset_picture(bundle, a, file, cap); });
  Loaded loaded = co_await work;
  (void)async.update(self, [&](EditorView& v, Cx& cx) {
    // Another project meanwhile: its cache started again without this one.
    if (!v.project || v.project->bundle_dir != bundle || !v.image_cache_pending.contains(a.id)) return;
    if (loaded) v.image_cache[a.id] = *loaded;
    else if (loaded.error() == toolkit::ThumbnailError::too_large)
      v.show_toast_text(manager::t_with_str("editor-image-too-large", "name", a.name), true);
    cx.notify();
  });
}

}  // namespace

Image asset_thumbnail(EditorView& v, const asset::Asset& a, Cx& cx) {
  if (auto it = v.image_cache.find(a.id); it != v.image_cache.end()) return it->second;
  if (a.kind == asset::AssetKind::audio || !v.project || !v.project->bundle_dir) return nullptr;
  if (!v.image_cache_pending.insert(a.id).second) return nullptr;  // asked already (or refused)
  const fs::path bundle = *v.project->bundle_dir;
  const auto file = v.assets.absolute_path(bundle, a.id);
  if (!file) return nullptr;
  cx.spawn([bundle, a, file = *file, cap = toolkit::kThumbnailPixelCap](gui::WeakEntity<EditorView> self, gui::AsyncApp async) {
      return thumbnail_task(std::move(self), std::move(async), bundle, a, file, cap);
    }).detach();
  return nullptr;
}

}  // namespace pivra::editor
