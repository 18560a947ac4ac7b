#include "ui/bar_dropdown/shot_files.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "base/diag.h"
#include "i18n/manager.h"
#include "ui/app/windows.h"
#include "ui/bar_dropdown/ops_slot.h"
#include "ui/toolkit/thumbnails.h"

namespace pivra::bar_dropdown {

namespace {

std::expected<QImage, std::string> read_image(const std::filesystem::path& path) {
  auto bytes = toolkit::read_picture_bytes(path);
  std::error_code ec;
  if (!bytes && !std::filesystem::exists(path, ec)) return std::unexpected(std::string("there is no such file"));
  if (!bytes) return std::unexpected(std::string("it is not a regular file that could be read"));
  QBuffer buffer(&*bytes);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) return std::unexpected(reader.errorString().toStdString());
  return image;
}

// Packed 8-bit rows of `image` in the given 32-bit format.
std::vector<std::uint8_t> packed(const QImage& image, QImage::Format format) {
  const QImage c = image.convertToFormat(format);
  std::vector<std::uint8_t> out(std::size_t(c.width()) * c.height() * 4);
  for (int y = 0; y < c.height(); ++y)
    std::memcpy(out.data() + std::size_t(y) * c.width() * 4, c.constScanLine(y), std::size_t(c.width()) * 4);
  return out;
}

}  // namespace

std::shared_ptr<const gui::RenderImage> load_thumbnail(const std::filesystem::path& path, std::uint32_t box_width,
                                                       std::uint32_t box_height) {
  using toolkit::ThumbnailFit;
  if (!shot_package::is_shot_package_path(path)) {
    auto image = toolkit::load_thumbnail(path, box_width, box_height, ThumbnailFit::contain);
    return image ? *image : nullptr;
  }
  auto preview = shot_package::load_shot_package_preview(path);
  if (!preview || preview->width == 0 || preview->height == 0) return nullptr;
  const QImage image(preview->pixels.data(), int(preview->width), int(preview->height), int(preview->width) * 4,
                     QImage::Format_RGBA8888);
  return gui::RenderImage::from_qimage(toolkit::fit_thumbnail(image, box_width, box_height, ThumbnailFit::contain)
                                           .convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

std::string load_failure_text(const ShotLoadFailure& failure) {
  return manager::translate("shot-open-failed",
                            {{"name", failure.path.filename().string()}, {"reason", failure.reason}});
}

namespace {

// The file's picture as a still, or why it did not read.
LoadedShot still_of(const std::filesystem::path& path, screenshot::ShotCaptureMode mode,
                    std::optional<capture::CaptureRect> rect, bool baked) {
  ShotStill still{path, {}, {}, mode, baked};
  if (shot_package::is_shot_package_path(path)) {
    auto package = shot_package::load_shot_package(path);
    if (!package) return ShotLoadFailure{path, package.error()};
    still.image = std::move(package->base);
  } else {
    auto image = read_image(path);
    if (!image) return ShotLoadFailure{path, image.error()};
    // ARGB32 lies in memory as B, G, R, A on the little-endian machines this runs on.
    still.image = {packed(*image, QImage::Format_ARGB32), std::uint32_t(image->width()), std::uint32_t(image->height())};
  }
  if (still.image.width == 0 || still.image.height == 0) return ShotLoadFailure{path, "the picture is empty"};
  still.source = rect.value_or(capture::CaptureRect{0, 0, double(still.image.width), double(still.image.height)});
  return still;
}

}  // namespace

std::expected<ShotStill, ShotLoadFailure> load_shot_image(const std::filesystem::path& path,
                                                          screenshot::ShotCaptureMode mode,
                                                          std::optional<capture::CaptureRect> rect, bool baked) {
  LoadedShot loaded = still_of(path, mode, rect, baked);
  if (auto* failure = std::get_if<ShotLoadFailure>(&loaded)) return std::unexpected(std::move(*failure));
  return std::move(std::get<ShotStill>(loaded));
}

LoadedShot load_shot_file(const std::filesystem::path& path, screenshot::ShotCaptureMode mode,
                          std::optional<capture::CaptureRect> rect, bool baked) {
  if (shot_package::is_shot_package_path(path)) {
    auto package = shot_package::load_shot_package(path);
    if (!package) return ShotLoadFailure{path, package.error()};
    return std::move(*package);
  }
  return still_of(path, mode, rect, baked);
}

bool is_droppable_image(const std::filesystem::path& path) {
  if (shot_package::is_shot_package_path(path)) return true;
  // path::extension gives ".png" no extension and ".." none.
  const std::string ext = path.filename().extension().string();
  if (ext.size() < 2) return false;
  std::string lower = ext.substr(1);
  for (char& c : lower) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;  // nothing outside ASCII matches
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  static constexpr std::array<std::string_view, 7> kImages{"png", "jpg", "jpeg", "gif", "webp", "tif", "tiff"};
  return std::ranges::find(kImages, lower) != kImages.end();
}

void open_loaded_shot(const StateHandle& s, LoadedShot loaded, gui::App& app) {
  if (auto* still = std::get_if<ShotStill>(&loaded)) {
    annotate_opener(app).open_still(s, std::move(*still), app);
  } else if (auto* package = std::get_if<shot_package::LoadedShotPackage>(&loaded)) {
    annotate_opener(app).open_package(s, std::move(*package), app);
  } else if (auto* failure = std::get_if<ShotLoadFailure>(&loaded)) {
    diag::log(fmt::format("shot open {}: {}", failure->path.string(), failure->reason));
    windows::ops(app).open_shot_toast(s, load_failure_text(*failure), app);
  }
}

void AnnotateOpener::open_still(const StateHandle& s, ShotStill still, gui::App& app) {
  windows::ops(app).open_shot_file(s, windows::ShotFileUse::Annotate, still.path, app);
}

void AnnotateOpener::open_package(const StateHandle& s, shot_package::LoadedShotPackage package, gui::App& app) {
  windows::ops(app).open_shot_file(s, windows::ShotFileUse::Package, package.path, app);
}

AnnotateOpener& annotate_opener(gui::App& app) { return installed_ops<AnnotateOpener>(app); }

void set_annotate_opener(gui::App& app, std::shared_ptr<AnnotateOpener> ops) { install_ops(app, std::move(ops)); }

}  // namespace pivra::bar_dropdown
