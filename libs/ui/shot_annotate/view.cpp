// Construction and release of the annotation window's view.

#include <algorithm>
#include <cmath>

#include "i18n/manager.h"
#include "model/screenshot/image.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

namespace {

// The size the canvas is shown at: within 1600 × 16384, never below 1 × 1.
std::pair<std::uint32_t, std::uint32_t> shown_canvas_size(std::uint32_t w, std::uint32_t h) {
  if (w && h && (w > kCanvasMaxWidth || h > kCanvasMaxHeight)) {
    const double f = std::min(double(kCanvasMaxWidth) / w, double(kCanvasMaxHeight) / h);
    return {std::max<std::uint32_t>(std::uint32_t(std::lround(w * f)), 1),
            std::max<std::uint32_t>(std::uint32_t(std::lround(h * f)), 1)};
  }
  return {std::max(w, 1u), std::max(h, 1u)};
}

bool usable(const state::ShotRecord& s) {
  return s.pixels && s.width && s.height && s.pixels->size() >= std::size_t(s.width) * s.height * 4;
}

// A drawable copy within 2048 × 16384 (bilinear when it has to shrink).
std::shared_ptr<const gui::RenderImage> display_copy(const state::ShotRecord& s) {
  if (!usable(s)) return nullptr;
  if (s.width <= 2048 && s.height <= kMaxShotHeight)
    return gui::RenderImage::from_bgra(int(s.width), int(s.height), s.pixels->data());
  const double f = std::min({2048.0 / s.width, double(kMaxShotHeight) / s.height, 1.0});
  const auto w = std::max<std::uint32_t>(std::uint32_t(std::lround(s.width * f)), 1);
  const auto h = std::max<std::uint32_t>(std::uint32_t(std::lround(s.height * f)), 1);
  const auto small = screenshot::resize_triangle(*s.pixels, s.width, s.height, w, h);
  return gui::RenderImage::from_bgra(int(w), int(h), small.data());
}

}  // namespace

std::optional<AnnotateTool> tool_for_picker_name(std::string_view name) {
  static constexpr std::pair<std::string_view, AnnotateTool> kTools[] = {
      {"arrow", AnnotateTool::Arrow},         {"rectangle", AnnotateTool::Rectangle},
      {"ellipse", AnnotateTool::Ellipse},     {"polygon", AnnotateTool::Polygon},
      {"highlighter", AnnotateTool::Highlighter}, {"spotlight", AnnotateTool::Spotlight},
      {"mosaic", AnnotateTool::Mosaic},       {"blur", AnnotateTool::Blur},
      {"text", AnnotateTool::Text},           {"step", AnnotateTool::Step},
      {"pen", AnnotateTool::Pen},             {"magnifier", AnnotateTool::Magnifier},
  };
  for (const auto& [n, tool] : kTools)
    if (n == name) return tool;
  return std::nullopt;
}

ShotAnnotateView::ShotAnnotateView(StateHandle app, state::ShotRecord given, std::uint64_t window_serial,
                                   bool background_off, bool keep_as_is, gui::Window&,
                                   gui::Context<ShotAnnotateView>& cx)
    : app_state(std::move(app)), serial(window_serial) {
  (void)background_off;
  (void)keep_as_is;
  // A composed shot is edited as it was before its background; its composed
  // pixels show until the first composition of the window's own arrives.
  const bool composed = static_cast<bool>(given.uncomposed);
  shot = composed ? state::clone_shot_record(*given.uncomposed) : given;
  display_image = display_copy(given);
  canvas_size = shown_canvas_size(shot.width, shot.height);
  if (usable(shot)) {
    canvas_image = std::make_shared<const bgra::Image>(bgra::Image{*shot.pixels, shot.width, shot.height});
    captures.push_back(CanvasCapture{shot.pixels, shot.capture_rect, 1, std::max(shot.width, 1u),
                                     std::max(shot.height, 1u)});
  }
  loaded_captures = captures;
  original = {shot.pixels, shot.width, shot.height, shot.capture_rect};
  if (const state::AppState* st = app_state.read(cx)) {
    const auto palette = st->settings.general.annotate_palette();
    if (!palette.empty()) color = default_color = palette.front();
  }
  cx.on_release([](ShotAnnotateView& v, gui::App& a) { v.on_release(a); });
}

gui::WindowOptions ShotAnnotateView::window_options(float cascade) {
  gui::WindowOptions o;
  o.title = manager::t("shot-annotate-title");
  o.kind = gui::WindowKind::Normal;
  o.size = {1432, 800};
  o.min_size = gui::Size{720, 480};
  o.focus = o.show = true;
  o.movable = o.resizable = o.minimizable = true;
  // Centred on the primary display, then moved down and to the right.
  gui::Size primary{1920, 1080};
  for (const auto& d : gui::displays())
    if (d.primary) primary = d.bounds.size;
  o.centered = false;
  o.origin = {(primary.width - o.size.width) / 2 + cascade, (primary.height - o.size.height) / 2 + cascade};
  return o;
}

void ShotAnnotateView::on_release(gui::App& app) {
  // After the view is gone: the registry forgets the window.
  app.defer([s = app_state, n = serial](gui::App& a) { windows::ops(a).unregister_shot_annotate(s, n, a); });
  const state::AppState* st = app_state.read(app);
  if (closed_by_bake || !st || !st->settings.screenshot.auto_copy_on_annotate_close || !has_edits()) return;
  copy_in_background(flatten_input(), app_state, app);
}

}  // namespace pivra::shot_annotate
