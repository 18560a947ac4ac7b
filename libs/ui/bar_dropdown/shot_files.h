#pragma once
// Screenshot files as the dropdown and the capture control bar open them:
// thumbnails scaled into a box, stills decoded for the annotate window,
// which dropped files count as images, and the one way a loaded file is
// opened (the annotate window, or the "Screenshot failed" toast). Loading is
// blocking file work: call it on the background executor.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "gui/app.h"
#include "gui/paint.h"
#include "model/annotation/bgra.h"
#include "model/screenshot/package/shot_package.h"
#include "model/screenshot/records.h"
#include "ui/state/app_state.h"

namespace pivra::bar_dropdown {

using StateHandle = gui::Entity<state::AppState>;

// A screenshot file decoded for the annotate window.
struct ShotStill {
  std::filesystem::path path;
  bgra::Image image;
  capture::CaptureRect source;  // the capture rectangle, else the whole image
  screenshot::ShotCaptureMode mode = screenshot::ShotCaptureMode::area;
  bool baked = false;
};

// A file that did not read or decode, and why (the reader's own words).
struct ShotLoadFailure {
  std::filesystem::path path;
  std::string reason;
};
// What the user is told, and the log keeps: which file did not open, and why.
std::string load_failure_text(const ShotLoadFailure& failure);

// What loading one file gave: a failure, a still or a package.
using LoadedShot = std::variant<ShotLoadFailure, ShotStill, shot_package::LoadedShotPackage>;

// The file's image (a package's flattened preview) scaled by the smaller of
// box / image side to fit the box (sides at least 1, no resampling when the
// size stays); nothing when it does not read or decode.
std::shared_ptr<const gui::RenderImage> load_thumbnail(const std::filesystem::path& path, std::uint32_t box_width,
                                                       std::uint32_t box_height);
// An image file (a package's base image) as a BGRA still.
std::expected<ShotStill, ShotLoadFailure> load_shot_image(const std::filesystem::path& path, screenshot::ShotCaptureMode mode,
                                         std::optional<capture::CaptureRect> rect, bool baked);
// A package through the package reader, anything else as an image.
LoadedShot load_shot_file(const std::filesystem::path& path, screenshot::ShotCaptureMode mode,
                          std::optional<capture::CaptureRect> rect, bool baked);

// A screenshot package, or a file whose extension (ASCII case ignored; a
// name that starts with its only dot has none) is png, jpg, jpeg, gif, webp,
// tif or tiff.
bool is_droppable_image(const std::filesystem::path& path);

// Opens what was loaded: a still or a package in the annotate window, a
// failure as a toast naming the file and the reason (logged too).
void open_loaded_shot(const StateHandle& s, LoadedShot loaded, gui::App& app);

// Where a loaded still or package goes. The annotate window's opener
// installs its own (an App global); until then the built-in one hands the
// file's path to the window layer's annotate and package openers.
class AnnotateOpener {
 public:
  virtual ~AnnotateOpener() = default;
  virtual void open_still(const StateHandle& s, ShotStill still, gui::App& app);
  virtual void open_package(const StateHandle& s, shot_package::LoadedShotPackage package, gui::App& app);
};
AnnotateOpener& annotate_opener(gui::App& app);
void set_annotate_opener(gui::App& app, std::shared_ptr<AnnotateOpener> ops);

}  // namespace pivra::bar_dropdown
