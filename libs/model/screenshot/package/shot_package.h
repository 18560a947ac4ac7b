#pragma once
// Screenshot packages: one zip file (".qorm"; ".annot" and ".vantrel" open
// too) that keeps an annotated shot editable. At its root: project.json (the
// annotation layers, background, 3D scene, transform, watermark, steps and
// compare setting), background.png (the flattened canvas), capture-<i>.png
// per placed capture, overlay-<i>.png per image overlay and the embedded
// wallpaper. Entries are read by name, never extracted by a path the package
// gives; only the wallpaper is written out, into a private temporary folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/annotation/bgra.h"
#include "model/screenshot/canvas.h"
#include "model/screenshot/records.h"
#include "model/screenshot/image_overlay.h"

struct zip;  // libzip's archive

namespace pivra::shot_package {

using screenshot::BackgroundStyle;
using screenshot::CompareMode;
using screenshot::OutSize;
using screenshot::Shot3d;
using screenshot::ShotCaptureMode;
using screenshot::ShotLayer;
using screenshot::ShotPackageProject;
using screenshot::ShotTransform;
using screenshot::ShotWatermark;
using screenshot::StepNumberFormat;
using shot_canvas::CanvasCapture;
using shot_image_overlay::ShotImageOverlay;

// Failures carry the display text of what failed: the system, the archive
// library, the JSON reader (with line and column) or the image codec.
template <class T = void>
using PackageResult = std::expected<T, std::string>;

inline constexpr std::string_view kProjectEntry = "project.json";
inline constexpr std::string_view kPackageExtension = "qorm";

// What the annotation window saves.
struct ShotPackageInput {
  bgra::Image base;  // the flattened canvas
  double device_pixel_ratio = 1.0;
  std::uint64_t created_at = 0;  // seconds; 0 for a package not saved before
  ShotCaptureMode mode = ShotCaptureMode::display;
  std::optional<capture::CaptureRect> capture_rect;
  std::optional<BackgroundStyle> background;
  std::optional<OutSize> out_size;
  float canvas_radius = 0;
  std::optional<Shot3d> scene_3d;
  ShotTransform transform;
  std::optional<ShotWatermark> watermark;
  std::uint32_t step_start = 1;
  StepNumberFormat step_format = StepNumberFormat::decimal;
  std::vector<ShotLayer> layers;
  std::vector<CanvasCapture> captures;
  std::vector<ShotImageOverlay> overlays;
  CompareMode compare_mode = CompareMode::stacked;
  std::uint32_t flash_ms = 500;
};

// A reopened package: project.json with the canvas size and the wallpaper
// completed, and the images, whose buffers the captures and overlays share.
struct LoadedShotPackage {
  ShotPackageProject project;
  std::filesystem::path path;
  bgra::Image base;
  std::vector<CanvasCapture> captures;
  std::vector<ShotImageOverlay> overlays;
};

// 8-bit RGBA rows, for thumbnails.
struct RgbaImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
};

// Writes the package at `path`, or at `path` with its extension made "qorm"
// when it is not a package name; returns the path written. Every image is
// encoded before the file is touched, and the file is replaced whole, so a
// failed save keeps the package that was there.
PackageResult<std::filesystem::path> save_shot_package(const std::filesystem::path& path,
                                                       const ShotPackageInput& input);

// The package a save of `input` would write, held in memory as a load gives
// it back (no path; a wallpaper stays where it is): an annotation carried
// from one window to another reopens as a package does.
LoadedShotPackage held_shot_package(ShotPackageInput input);

// Fails for the file, the archive, project.json, the base image and entry
// names that are not plain names at the archive's root; captures and
// overlays that do not read are left out.
PackageResult<LoadedShotPackage> load_shot_package(const std::filesystem::path& path);

// background.png as RGBA; none for anything that does not read.
std::optional<RgbaImage> load_shot_package_preview(const std::filesystem::path& path);

// The file name's extension is "qorm", "annot" or "vantrel" (ASCII case ignored).
bool is_shot_package_path(const std::filesystem::path& path);

// "Cobrune-<date stamp>.qorm" in the folder, else "...-2.qorm", "...-3.qorm": the first free name.
std::filesystem::path next_qorm_path(const std::filesystem::path& folder);

// An archive open for reading; closed when dropped.
class Archive {
 public:
  static PackageResult<Archive> open(const std::filesystem::path& path);

  // The whole uncompressed entry of exactly this name.
  PackageResult<std::string> read_entry(std::string_view name) const;
  std::vector<std::string> entry_names() const;

 private:
  struct Close {
    void operator()(zip* archive) const;
  };
  explicit Archive(zip* archive) : archive_(archive) {}
  std::unique_ptr<zip, Close> archive_;
};

// Any format the image codecs know, as BGRA.
PackageResult<bgra::Image> decode_bgra(std::span<const std::uint8_t> bytes);
// An 8-bit RGBA PNG of BGRA pixels; "png encode" when the buffer is shorter
// than width × height × 4 bytes (or that size overflows).
PackageResult<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> bgra,
                                                    std::uint32_t width, std::uint32_t height);

// Writes an entry's bytes to "<package stem>-<entry>" in this process's
// private temporary folder ("vantrel-" and random letters, mode 0700,
// removed when the process ends); a name holding other bytes gets "-2",
// "-3" ... before its extension. None when that fails.
std::optional<std::filesystem::path> extract_to_temp(const std::filesystem::path& package,
                                                     std::string_view entry,
                                                     std::span<const std::uint8_t> bytes);

}  // namespace pivra::shot_package
