// The side panel's Background tab: one section after another, each shown
// only for the fills it applies to: the fill chips, the wallpaper packs, the
// built-in gradients with the custom gradient editor, the picture card and
// its fit, the solid colour, the blur levels, the four sliders (only the
// canvas corners without a background), the alignment grid and the output
// size. The tab reads the view; its clicks run the operations of
// operations.cpp and gradient_stops.cpp; the output size is
// panels/output_size_chips.cpp's.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "i18n/manager.h"
#include "model/project/mesh_gradients.h"
#include "render/background_bake.h"
#include "ui/shot_annotate/background/background.h"
#include "ui/shot_annotate/panels/panels.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_annotate::background {

namespace {

using Click = gui::ClickEvent;
using project::BackgroundFill;
using toolkit::Icon;

struct FillChip {
  std::string_view id, label;
  std::uint8_t fill;  // 6: no background
};
constexpr FillChip kFillChips[] = {{"bg-fill-none", "shot-bg-none", 6},
                                   {"bg-fill-transparent", "shot-bg-transparent", 4},
                                   {"bg-fill-gradient", "editor-gradient", 1},
                                   {"bg-fill-solid", "editor-solid", 0},
                                   {"bg-fill-image", "editor-image", 3}};

struct PackChip {
  std::string_view id, label;
};
constexpr PackChip kPacks[] = {{"pack-star", "editor-wallpaper-star"},     {"pack-macos", "editor-wallpaper-macos"},
                               {"pack-spring", "editor-wallpaper-spring"}, {"pack-sunset", "editor-wallpaper-sunset"},
                               {"pack-radial", "editor-wallpaper-radial"}, {"pack-unsplash", "editor-wallpaper-unsplash"}};

struct SliderRow {
  BgSliderKind kind;
  std::string_view label;
  float max;
  bool percent;
};
constexpr SliderRow kSliders[] = {{BgSliderKind::Padding, "shot-props-padding", 0.4f, true},
                                  {BgSliderKind::CornerRadius, "shot-props-round", 48, false},
                                  {BgSliderKind::CanvasCorners, "shot-bg-canvas-corner", 48, false},
                                  {BgSliderKind::Shadow, "editor-shadow", 1, true}};

constexpr std::size_t kGradientsShown = 5;
constexpr float kPreviewW = 192, kPreviewH = 96;

template <class F>
gui::Listener<Click> on_click(AnnotateContext& cx, F run) {
  return cx.listener<Click>([run](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) { run(v, c); });
}

// RGBA rows as the BGRA the renderer takes.
std::shared_ptr<const gui::RenderImage> render_image(bg_bake::Rgba image) {
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) std::swap(image.pixels[i], image.pixels[i + 2]);
  return gui::RenderImage::from_bgra(int(image.width), int(image.height), image.pixels.data());
}

// The small pictures of fills, painted once per look for the process.
std::shared_ptr<const gui::RenderImage> swatch_image(const BackgroundStyle& style, std::uint32_t w, std::uint32_t h) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const gui::RenderImage>> cache;
  const BackgroundStyle in = bg_bake::bake_inputs(style);
  const std::string key = fmt::format("{}x{}|{}|{}|{}|{}|{}", w, h, int(in.fill), in.color, in.color2,
                                      in.gradient_id ? int(*in.gradient_id) : -1,
                                      in.custom_gradient ? project::CustomGradient::bake_key(*in.custom_gradient) : "");
  {
    std::lock_guard lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  auto baked = bg_bake::bake_background_rgba(in, w, h);
  if (!baked) baked = bg_bake::solid_image(in.color, w, h);
  auto image = render_image(std::move(*baked));
  std::lock_guard lock(mutex);
  if (cache.size() > 256) cache.clear();
  cache.emplace(key, image);
  return image;
}

// The last previewed background picture of the process, at most 192 × 96.
// The render only looks it up: the picture is decoded off the UI thread (it
// may be large, on a slow disk, or a FIFO that never opens), and the view is
// drawn again once it is there.
struct ImagePreview {
  std::mutex mutex;
  std::string path;     // what `image` shows (none when it did not decode)
  std::string pending;  // being decoded
  std::shared_ptr<const gui::RenderImage> image;
};
ImagePreview& image_preview_cache() {
  static ImagePreview cache;
  return cache;
}

std::shared_ptr<const gui::RenderImage> decode_preview(const std::string& path) {
  auto picture = bg_bake::decode_picture(path);
  if (!picture || !picture->width || !picture->height) return nullptr;
  const float k = std::min({kPreviewW / float(picture->width), kPreviewH / float(picture->height), 1.0f});
  const auto w = std::max<std::uint32_t>(std::uint32_t(std::lround(picture->width * k)), 1);
  const auto h = std::max<std::uint32_t>(std::uint32_t(std::lround(picture->height * k)), 1);
  return render_image(bg_bake::fit_image(*picture, w, h, false, {0, 0, 0}));
}

gui::Task<void> preview_task(gui::WeakEntity<ShotAnnotateView> self, gui::AsyncApp async, std::string path) {
  auto work = async.background().run([path] { return decode_preview(path); });
  auto image = co_await work;
  {
    ImagePreview& cache = image_preview_cache();
    std::lock_guard lock(cache.mutex);
    if (cache.pending == path) cache.pending.clear();
    cache.path = path;
    cache.image = std::move(image);
  }
  (void)async.update(self, [](ShotAnnotateView&, AnnotateContext& cx) { cx.notify(); });
}

std::shared_ptr<const gui::RenderImage> image_preview(const std::string& path, AnnotateContext& cx) {
  ImagePreview& cache = image_preview_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (cache.path == path) return cache.image;
    if (cache.pending == path) return nullptr;
    cache.pending = path;
  }
  cx.defer([view = cx.weak_entity(), path](gui::App& app) {
    (void)view.update(app, [&](ShotAnnotateView&, AnnotateContext& c) {
      c.spawn([path](gui::WeakEntity<ShotAnnotateView> s, gui::AsyncApp a) {
         return preview_task(std::move(s), std::move(a), path);
       }).detach();
    });
  });
  return nullptr;
}

std::uint8_t fill_code(const ShotAnnotateView& v) { return v.background ? std::uint8_t(v.background->fill) : 6; }

gui::Element chip_row() { return gui::div().flex_row().flex_wrap().gap(6); }

gui::Element fill_section(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  auto row = chip_row().items_center();
  const std::uint8_t code = fill_code(v);
  for (const FillChip& c : kFillChips) {
    const bool on = code == c.fill;
    auto click = on_click(cx, [fill = c.fill](ShotAnnotateView& view, AnnotateContext& ctx) { view.pick_background_fill(fill, ctx); });
    if (c.fill == 4) {
      // The transparent fill is a checkered swatch.
      row.child(picture_chip(std::string(c.id), 24, 24, on, colors)
                    .tooltip(toolkit::widgets::chip_tip(manager::t(std::string(c.label)), tip_colors_of(colors)))
                    .child(checkerboard().size_full())
                    .on_click(std::move(click)));
      continue;
    }
    row.child(text_chip(fmt::format("chip-{}", c.id), manager::t(std::string(c.label)), on, colors, std::move(click)));
  }
  return gui::div().flex_col().gap(8).child(section_label(manager::t("shot-bg-fill"), colors)).child(std::move(row));
}

gui::Element pack_section(const ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  auto row = chip_row();
  for (std::uint8_t i = 0; i < std::size(kPacks); ++i)
    row.child(text_chip(fmt::format("chip-{}", kPacks[i].id), manager::t(std::string(kPacks[i].label)),
                        std::uint8_t(v.background->wallpaper_pack) == i, colors,
                        on_click(cx, [i](ShotAnnotateView& view, AnnotateContext& c) { pick_wallpaper_pack(view, i, c); })));
  return row;
}

gui::Element gradients_section(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  auto col = gui::div().flex_col().gap(8);
  col.child(gui::div()
                .flex_row()
                .items_center()
                .justify_between()
                .child(section_label(manager::t("shot-bg-gradients"), colors))
                .child(gui::div()
                           .id("shot-grad-toggle")
                           .flex_row()
                           .items_center()
                           .gap(4)
                           .cursor_pointer()
                           .text_size(11)
                           .text_color(colors.text_secondary)
                           .child(gui::text(manager::t(v.gradients_expanded ? "shot-bg-show-less" : "shot-bg-show-more")))
                           .child(toolkit::icon(v.gradients_expanded ? Icon::CaretUp : Icon::CaretDown, colors.text_secondary, 12))
                           .on_click(on_click(cx, [](ShotAnnotateView& view, AnnotateContext& c) {
                             view.gradients_expanded = !view.gradients_expanded;
                             c.notify();
                           }))));
  auto grid = chip_row();
  const std::size_t shown = v.gradients_expanded ? project::kMeshGradientCount : kGradientsShown;
  for (std::size_t i = 0; i < shown; ++i) {
    BackgroundStyle look;
    project::apply_gradient_preset(look, i);
    const bool on = v.background && v.background->gradient_id == i;
    grid.child(gui::div()
                   .id(fmt::format("shot-mesh-{}", i))
                   .w(40)
                   .h(28)
                   .rounded(6)
                   .overflow_hidden()
                   .cursor_pointer()
                   .border(2)
                   .border_color(on ? colors.accent : gui::transparent_black())
                   .child(gui::img(swatch_image(look, 40, 28)).size_full())
                   .on_click(on_click(cx, [i](ShotAnnotateView& view, AnnotateContext& c) { apply_mesh_gradient(view, i, c); })));
  }
  col.child(std::move(grid));
  col.child(gui::div()
                .id("shot-grad-advanced")
                .flex_row()
                .items_center()
                .justify_between()
                .cursor_pointer()
                .child(section_label(manager::t("shot-bg-advanced"), colors))
                .child(toolkit::icon(v.gradient_advanced_open ? Icon::CaretUp : Icon::CaretDown, colors.text_secondary, 12))
                .on_click(on_click(cx, [](ShotAnnotateView& view, AnnotateContext& c) { toggle_gradient_editor(view, c); })));
  if (v.gradient_advanced_open) col.child(gradient_panel(v, colors, cx));
  return col;
}

gui::Element image_section(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  const std::string path = v.background->wallpaper.value_or("");
  const auto preview = path.empty() ? nullptr : image_preview(path, cx);
  auto card = gui::div()
                  .id("shot-bg-img-preview")
                  .relative()
                  .w_full()
                  .h(kPreviewH)
                  .rounded(10)
                  .overflow_hidden()
                  .border(1)
                  .border_color(colors.active_bg)
                  .bg(colors.hover_bg)
                  .flex_row()
                  .items_center()
                  .justify_center()
                  .cursor_pointer()
                  .on_click(on_click(cx, [](ShotAnnotateView& view, AnnotateContext& c) { choose_background_image(view, c); }));
  if (preview) {
    card.child(gui::img(preview).size_full().object_fit(gui::ObjectFit::Contain));
    card.child(gui::div()
                   .id("shot-bg-remove-img")
                   .absolute()
                   .top(6)
                   .right(6)
                   .size(20)
                   .rounded(9999)
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .bg(gui::Rgba{0, 0, 0, 0.72f})
                   .hover([](gui::StyleRefinement& s) { s.bg(gui::Rgba{0, 0, 0, 0.9f}); })
                   .tooltip(toolkit::widgets::chip_tip(manager::t("common-close"), tip_colors_of(colors)))
                   .on_click(cx.listener<Click>([](ShotAnnotateView& view, const Click&, gui::Window& w, AnnotateContext& c) {
                     w.stop_propagation();  // the card under the button would open the file dialog
                     remove_background_image(view, c);
                   }))
                   .child(toolkit::icon(Icon::X, gui::rgba(0xFFFFFFFF), 12)));
  } else {
    card.child(gui::text(manager::t("editor-choose-image")).text_size(12).text_color(colors.text_secondary));
  }
  auto fits = chip_row();
  using project::ImageFit;
  for (const auto& [id, label, fit] : {std::tuple{"fit-cover", "editor-bg-fit-cover", ImageFit::cover},
                                       std::tuple{"fit-contain", "editor-bg-fit-contain", ImageFit::contain}})
    fits.child(text_chip(fmt::format("chip-{}", id), manager::t(label), v.background->image_fit == fit, colors,
                         on_click(cx, [fit](ShotAnnotateView& view, AnnotateContext& c) { set_image_fit(view, fit, c); })));
  return gui::div().flex_col().gap(8).child(std::move(card)).child(std::move(fits));
}

gui::Element blur_section(const ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  const std::size_t current = nearest_blur_level(v.background->blur);
  auto row = gui::div().flex_row().gap(6);
  for (std::size_t i = 0; i < kBlurLevels.size(); ++i) {
    const bool on = i == current;
    const float veil = kBlurLevels[i].veil;
    row.child(picture_chip(fmt::format("bg-blur-{}", kBlurLevels[i].name), 26, 28, on, colors)
                  .tooltip(toolkit::widgets::chip_tip(manager::t(std::string(kBlurLevels[i].label)), tip_colors_of(colors)))
                  .child(gui::canvas([veil](gui::Bounds b, gui::CanvasPainter& p) {
                           // Two shapes under a near-white veil as thick as the level's blur.
                           const auto fill = [&](gui::Bounds at, gui::Rgba color) {
                             gui::Quad q;
                             q.bounds = at;
                             q.background = color;
                             p.fill_quad(q);
                           };
                           fill(b, gui::rgba(0x5B8DEFFF));
                           fill({{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}, {b.size.width / 2, b.size.height / 2}},
                                gui::rgba(0xE8A0BFFF));
                           if (veil > 0) fill(b, gui::Rgba{0.96f, 0.96f, 0.96f, veil});
                         }).paint_key(gui::paint_key_of(veil)).size_full())
                  .on_click(on_click(cx, [i](ShotAnnotateView& view, AnnotateContext& c) { set_blur_level(view, i, c); })));
  }
  return gui::div().flex_col().gap(8).child(section_label(manager::t("shot-bg-blur"), colors)).child(std::move(row));
}

// One background slider: the label and value, then the track that records
// where it was painted for the drag to read.
gui::Element bg_slider_row(ShotAnnotateView& v, const SliderRow& row, float value, const ThemeColors& colors,
                           AnnotateContext& cx) {
  const std::string shown =
      row.percent ? fmt::format("{}%", std::lround(value * 100)) : fmt::format("{}", std::lround(value));
  const float f = std::clamp(value / row.max, 0.0f, 1.0f);
  const BgSliderKind kind = row.kind;
  auto track = gui::div()
                   .id("shot-bg-slider", std::size_t(kind))
                   .relative()
                   .w_full()
                   .h(24)
                   .cursor_pointer()
                   .child(track_recorder(bg_slider_cell(v, kind)))
                   .child(gui::div().absolute().left(0).right(0).top(10).h(4).rounded(2).bg(colors.text_muted))
                   .child(slider_knob(f, 6, colors))
                   .on_mouse_down(gui::MouseButton::Left,
                                  cx.listener<gui::MouseDownEvent>([kind](ShotAnnotateView& view, const gui::MouseDownEvent& e,
                                                                          gui::Window&, AnnotateContext& c) {
                                    view.drag_background_slider(kind, e.position.x, c);
                                  }))
                   .on_mouse_move(cx.listener<gui::MouseMoveEvent>([kind](ShotAnnotateView& view, const gui::MouseMoveEvent& e,
                                                                          gui::Window&, AnnotateContext& c) {
                     if (e.pressed_button == gui::MouseButton::Left && view.bg_slider_drag == kind)
                       view.drag_background_slider(kind, e.position.x, c);
                   }))
                   .on_mouse_up(gui::MouseButton::Left,
                                cx.listener<gui::MouseUpEvent>([](ShotAnnotateView& view, const gui::MouseUpEvent&,
                                                                  gui::Window&, AnnotateContext& c) { end_background_slider(view, c); }));
  return gui::div()
      .flex_col()
      .gap(2)
      .child(gui::div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .child(section_label(manager::t(std::string(row.label)), colors))
                 .child(gui::text(shown).font_family("SF Mono").text_size(11).text_color(colors.text_secondary)))
      .child(std::move(track));
}

gui::Element align_section(const ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  auto grid = gui::div().flex_col().gap(4);
  const std::size_t current = std::size_t(v.background->align);
  for (std::size_t r = 0; r < 3; ++r) {
    auto line = gui::div().flex_row().gap(4);
    for (std::size_t c = 0; c < 3; ++c) {
      const std::size_t i = r * 3 + c;
      const bool on = i == current;
      const GridPosition& p = kPositions[i];
      line.child(gui::div()
                     .id(fmt::format("bg-align-{}", p.key))
                     .relative()
                     .w(40)
                     .h(28)
                     .rounded(6)
                     .cursor_pointer()
                     .bg(on ? colors.accent_ring : colors.hover_bg)
                     .border(1)
                     .border_color(on ? colors.accent : colors.active_bg)
                     .tooltip(toolkit::widgets::chip_tip(manager::t(std::string(p.label)), tip_colors_of(colors)))
                     .child(gui::div()
                                .absolute()
                                .left(3 + p.x * 22)
                                .top(3 + p.y * 13)
                                .w(12)
                                .h(9)
                                .rounded(2)
                                .bg(on ? colors.accent : colors.text_muted))
                     .on_click(on_click(cx, [i](ShotAnnotateView& view, AnnotateContext& ctx) { set_alignment(view, i, ctx); })));
    }
    grid.child(std::move(line));
  }
  return gui::div().flex_col().gap(8).child(section_label(manager::t("shot-bg-align"), colors)).child(std::move(grid));
}

}  // namespace

toolkit::ThemeColors tip_colors_of(const ThemeColors& colors) {
  return colors.text.r > 0.5f ? toolkit::ThemeColors::dark() : toolkit::ThemeColors::light();
}

std::size_t nearest_blur_level(float blur) {
  blur = std::clamp(blur, 0.0f, 1.0f);
  std::size_t best = 0;
  for (std::size_t i = 1; i < kBlurLevels.size(); ++i)
    if (std::fabs(kBlurLevels[i].blur - blur) < std::fabs(kBlurLevels[best].blur - blur)) best = i;
  return best;
}

std::size_t nearest_direction(float angle) {
  const auto distance = [&](float a) {
    const float d = std::fmod(std::fmod(angle - a, 360.0f) + 360.0f, 360.0f);
    return std::min(d, 360 - d);
  };
  std::size_t best = 0;
  for (std::size_t i = 1; i < kDirections.size(); ++i)
    if (distance(kDirections[i].angle) < distance(kDirections[best].angle)) best = i;
  return best;
}

std::size_t nearest_position(float x, float y) {
  std::size_t best = 0;
  const auto distance = [&](const GridPosition& p) { return std::hypot(p.x - x, p.y - y); };
  for (std::size_t i = 1; i < kPositions.size(); ++i)
    if (distance(kPositions[i]) < distance(kPositions[best])) best = i;
  return best;
}

std::size_t nearest_gradient_size(float size) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < kGradientSizes.size(); ++i)
    if (std::fabs(kGradientSizes[i].size - size) < std::fabs(kGradientSizes[best].size - size)) best = i;
  return best;
}

gui::Element track_recorder(TrackCell cell) {
  return gui::canvas(nullptr,  // paints nothing
                     [cell = std::move(cell)](gui::Bounds b, gui::Window&, gui::App&) {
                       std::lock_guard lock(cell->mutex);
                       cell->left = b.origin.x;
                       cell->width = std::max(b.size.width, 1.0f);
                     })
      .absolute()
      .inset(0);
}

gui::Element slider_knob(float fraction, float top, const ThemeColors& colors) {
  return gui::div()
      .absolute()
      .left(gui::Length::percent(std::clamp(fraction, 0.0f, 1.0f) * 100))
      .top(top)
      .ml(-6)
      .size(12)
      .rounded(9999)
      .bg(colors.accent);
}

gui::Element small_icon_button(std::string id, Icon icon, std::string tip, const ThemeColors& colors) {
  return gui::div()
      .id(std::move(id))
      .size(22)
      .rounded(6)
      .flex_shrink_0()
      .flex_row()
      .items_center()
      .justify_center()
      .cursor_pointer()
      .hover([hover = colors.border](gui::StyleRefinement& s) { s.bg(hover); })
      .tooltip(toolkit::widgets::chip_tip(std::move(tip), tip_colors_of(colors)))
      .child(toolkit::icon(icon, colors.text_muted, 12));
}

gui::Element field_box(std::string id, bool editing, const ThemeColors& colors) {
  return gui::div()
      .id(std::move(id))
      .flex_1()
      .min_w(0)
      .h(26)
      .px(8)
      .rounded(6)
      .flex_row()
      .items_center()
      .overflow_hidden()
      .cursor(gui::CursorStyle::IBeam)
      .bg(colors.hover_bg)
      .border(1)
      .border_color(editing ? colors.accent : colors.active_bg);
}

gui::Element picture_chip(std::string id, float width, float height, bool on, const ThemeColors& colors) {
  return gui::div()
      .id(std::move(id))
      .w(width)
      .h(height)
      .flex_shrink_0()
      .rounded(6)
      .overflow_hidden()
      .cursor_pointer()
      .border(on ? 2 : 1)
      .border_color(on ? colors.accent : colors.active_bg);
}

gui::Element section_label(std::string text, const ThemeColors& colors) {
  return gui::text(std::move(text)).text_size(10).text_color(colors.text_muted);
}

gui::Element text_chip(std::string id, std::string label, bool on, const ThemeColors& colors, gui::Listener<Click> click,
                       float height, float radius) {
  return gui::div()
      .id(std::move(id))
      .h(height)
      .px(10)
      .rounded(radius)
      .flex_row()
      .items_center()
      .cursor_pointer()
      .text_size(11)
      .bg(on ? colors.accent_ring : colors.hover_bg)
      .text_color(on ? colors.accent : colors.text_secondary)
      .hover([hover = colors.border, on](gui::StyleRefinement& s) {
        if (!on) s.bg(hover);
      })
      .child(gui::text(std::move(label)))
      .on_click(std::move(click));
}

gui::Element background_swatch(const std::optional<BackgroundStyle>& style, float width, float height,
                               const ThemeColors& colors) {
  auto swatch = gui::div().w(width).h(height).rounded(5).overflow_hidden().flex_shrink_0().border(1).border_color(colors.active_bg);
  if (!style) return swatch;
  switch (style->fill) {
    case BackgroundFill::solid:
    case BackgroundFill::blur: return std::move(swatch).bg(gui::rgba((parse_hex_rgb_or_grey(style->color) << 8) | 0xFF));
    case BackgroundFill::transparent: return std::move(swatch).bg(colors.hover_bg);
    case BackgroundFill::gradient:
    case BackgroundFill::wallpaper:
    case BackgroundFill::image: break;
  }
  return std::move(swatch).child(gui::img(swatch_image(*style, std::uint32_t(width), std::uint32_t(height))).size_full());
}

// The tab's column; its sections keep their heights, the panel scrolls instead.
struct Column {
  gui::Element e = gui::div().id("shot-bg-tab").flex_none().flex_col().gap(16);
  void child(gui::Element section) { e.child(std::move(section).flex_none()); }
};

gui::Element background_tab(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  Column tab;
  tab.child(fill_section(v, colors, cx));
  const std::uint8_t code = fill_code(v);
  if (code == std::uint8_t(BackgroundFill::wallpaper)) tab.child(pack_section(v, colors, cx));
  if (code == std::uint8_t(BackgroundFill::gradient)) tab.child(gradients_section(v, colors, cx));
  if (code == std::uint8_t(BackgroundFill::image)) tab.child(image_section(v, colors, cx));
  if (code == std::uint8_t(BackgroundFill::solid)) {
    const std::string& color = v.background->color;
    const bool transparent = overlay::OverlayColor::parse(color).value_or(overlay::OverlayColor{}).is_transparent();
    tab.child(gui::div()
                  .flex_col()
                  .gap(8)
                  .child(section_label(manager::t("shot-props-color"), colors))
                  .child(choice_row(v, color, transparent, ShotColorTarget::SolidColor, colors, cx)));
  }
  if (code == std::uint8_t(BackgroundFill::wallpaper) || code == std::uint8_t(BackgroundFill::image))
    tab.child(blur_section(v, colors, cx));
  if (!v.background) {
    tab.child(bg_slider_row(v, kSliders[2], v.canvas_radius, colors, cx));
    return std::move(tab.e);
  }
  tab.child(gui::div().h(1).bg(colors.active_bg));
  const BackgroundStyle& bg = *v.background;
  for (const SliderRow& row : kSliders) {
    const float value = row.kind == BgSliderKind::Padding        ? bg.padding
                        : row.kind == BgSliderKind::CornerRadius ? bg.radius
                        : row.kind == BgSliderKind::CanvasCorners ? bg.canvas_radius
                                                                  : bg.shadow;
    tab.child(bg_slider_row(v, row, value, colors, cx));
  }
  tab.child(align_section(v, colors, cx));
  tab.child(output_size_section(v, ShotPanelColors::of(colors), cx));
  return std::move(tab.e);
}

}  // namespace pivra::shot_annotate::background
