// Construction and release of the annotation window's view.

#include <algorithm>
#include <cmath>

#include "gui/placement.h"
#include "i18n/manager.h"
#include "model/screenshot/bg_preset.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

namespace {

bool usable(const state::ShotRecord& s) {
  return s.pixels && s.width && s.height && s.pixels->size() >= std::size_t(s.width) * s.height * 4;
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
                                   bool background_off, bool keep_shot_as_is, gui::Window&,
                                   gui::Context<ShotAnnotateView>& cx)
    : keep_as_is(keep_shot_as_is), app_state(std::move(app)), serial(window_serial) {
  // A composed shot is edited as it was before its background; its composed
  // pixels show until the window's own first composition arrives.
  const bool composed = static_cast<bool>(given.uncomposed);
  shot = composed ? state::clone_shot_record(*given.uncomposed) : given;
  if (!background_off && (composed || !given.baked)) {
    const screenshot::ShotBgLast opening = shot_bg_preset::opening_background();
    active_preset_id = opening.preset_id;
    background = opening.bg;
    canvas_radius = opening.canvas_radius;
    out_size = opening.out_size;
    watermark = opening.watermark;
    transform = opening.transform;
    three_d = opening.three_d;
  }
  // A window capture's dark frame is not part of it; other shots keep every pixel.
  if (!keep_as_is && shot.mode == screenshot::ShotCaptureMode::window) shot = trim_shot(std::move(shot));
  canvas_size = fit_within(shot.width, shot.height, kCanvasMaxWidth, kCanvasMaxHeight);
  if (const state::AppState* st = app_state.read(cx)) {
    const auto palette = st->settings.general.annotate_palette();
    if (!palette.empty()) color = default_color = palette.front();
  }
  cx.on_release([](ShotAnnotateView& v, gui::App& a) { v.on_release(a); });
  bg_presets = shot_bg_preset::list_presets();
  bg_preset_index = shot_bg_preset::load_index();
  default_bg_preset_id = bg_preset_index.default_id;
  if (composed) show_opening_picture(given, cx);
  if (usable(shot)) {
    canvas_image = std::make_shared<const bgra::Image>(bgra::Image{*shot.pixels, shot.width, shot.height});
    captures.push_back(CanvasCapture{shot.pixels, shot.capture_rect, 1, std::max(shot.width, 1u),
                                     std::max(shot.height, 1u)});
  }
  loaded_captures = captures;
  original = {shot.pixels, shot.width, shot.height, shot.capture_rect};
  for (int i = 0; i < 4; ++i) watermark_slider_tracks.push_back(std::make_shared<TrackBounds>());
  compose_dirty = true;
}

gui::WindowOptions ShotAnnotateView::window_options(float cascade, std::optional<gui::Point> pointer,
                                                    const std::vector<gui::DisplayInfo>& displays) {
  gui::WindowOptions o;
  o.title = manager::t("shot-annotate-title");
  o.kind = gui::WindowKind::Normal;
  o.size = {1432, 800};
  o.min_size = gui::Size{720, 480};
  o.focus = o.show = true;
  o.movable = o.resizable = o.minimizable = true;
  // Centred in the work area of the display the user works on, then moved
  // down and to the right. Where that would cross the work area's right or
  // bottom edge (a window as large as a 1366 × 768 screen allows), the window
  // is that much smaller instead of pushed back over the one before it.
  const auto d = gui::display_at(pointer, displays);
  const gui::Bounds display = d ? d->bounds : gui::Bounds{{0, 0}, {1920, 1080}};
  const gui::Bounds room = d ? gui::work_area(*d) : display;
  const gui::Bounds centred = gui::first_frame(o, display, room);
  if (d) o.display = d->index;
  o.centered = false;
  o.origin = centred.origin - display.origin + gui::Point{cascade, cascade};
  const gui::Edges<float> frame = o.decorated ? gui::kFrameAllowance : gui::Edges<float>{};
  const float right = centred.origin.x + cascade + centred.size.width + frame.left + frame.right;
  const float bottom = centred.origin.y + cascade + centred.size.height + frame.top + frame.bottom;
  o.size = {std::max(centred.size.width - std::max(right - room.right(), 0.0f), o.min_size->width),
            std::max(centred.size.height - std::max(bottom - room.bottom(), 0.0f), o.min_size->height)};
  return o;
}

}  // namespace pivra::shot_annotate
