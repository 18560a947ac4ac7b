// One row of the layers panel per image layer: an image overlay or a placed
// capture, with its thumbnail, label, opacity, eye and lock. A click selects
// the layer and shows its controls; a right press opens the row's menu.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "i18n/manager.h"
#include "ui/shot_annotate/background/background.h"
#include "ui/shot_annotate/overlays/layer_rows.h"
#include "ui/shot_annotate/overlays/overlays.h"
#include "ui/shot_annotate/render/theme.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_annotate {

namespace {

using toolkit::Icon;
using Click = gui::ClickEvent;

constexpr int kThumbW = 40, kThumbH = 28;

// The thumbnails of the last few layer images, made once per image buffer.
struct ThumbCache {
  std::mutex mutex;
  std::array<std::pair<std::weak_ptr<const std::vector<std::uint8_t>>, std::shared_ptr<const gui::RenderImage>>, 32> slots;
  std::size_t next = 0;
};

std::shared_ptr<const gui::RenderImage> thumbnail_of(const std::shared_ptr<const std::vector<std::uint8_t>>& image,
                                                     std::uint32_t w, std::uint32_t h) {
  if (!image || !w || !h || image->size() < std::size_t(w) * h * 4) return nullptr;
  static ThumbCache cache;
  std::lock_guard lock(cache.mutex);
  for (const auto& [key, thumb] : cache.slots)
    if (!key.owner_before(image) && !image.owner_before(key) && !key.expired()) return thumb;
  std::vector<std::uint8_t> small(std::size_t(kThumbW) * kThumbH * 4);
  for (int y = 0; y < kThumbH; ++y)
    for (int x = 0; x < kThumbW; ++x) {
      const std::size_t sx = std::min<std::size_t>(std::size_t(x) * w / kThumbW, w - 1);
      const std::size_t sy = std::min<std::size_t>(std::size_t(y) * h / kThumbH, h - 1);
      std::copy_n(image->data() + (sy * w + sx) * 4, 4, small.data() + (std::size_t(y) * kThumbW + std::size_t(x)) * 4);
    }
  auto thumb = gui::RenderImage::from_bgra(kThumbW, kThumbH, small.data());
  cache.slots[cache.next] = {image, thumb};
  cache.next = (cache.next + 1) % cache.slots.size();
  return thumb;
}

// What a row shows of its layer.
struct RowFacts {
  std::shared_ptr<const std::vector<std::uint8_t>> image;
  std::uint32_t width = 0, height = 0;
  std::string label, opacity;
  bool visible = true, locked = false, selected = false;
};

bool blank(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

std::optional<RowFacts> facts_of(const ShotAnnotateView& v, layers::ImageLayerRef ref) {
  RowFacts f;
  if (ref.kind == layers::ImageLayerKind::Overlay) {
    if (ref.index >= v.image_overlays.size()) return std::nullopt;
    const ShotImageOverlay& o = v.image_overlays[ref.index];
    f.image = o.pixels;
    f.width = o.width;
    f.height = o.height;
    f.label = layers::overlay_label(o.name, ref.index);
    f.opacity = layers::opacity_text(o.opacity, o.blend);
    f.visible = o.visible;
    f.locked = o.locked;
    f.selected = v.selected_overlay == ref.index;
  } else {
    if (ref.index >= v.captures.size()) return std::nullopt;
    const CanvasCapture& c = v.captures[ref.index];
    f.image = c.image;
    f.width = c.width;
    f.height = c.height;
    f.label = v.captures.size() == 1 ? manager::t("shot-layer-base")
                                     : manager::t_with_size("shot-layer-capture", "n", ref.index + 1);
    f.opacity = "100%";
    f.locked = c.locked;
    f.selected = v.selected_capture == ref.index;
  }
  return f;
}

gui::Element row_button(std::string id, Icon kind, gui::Rgba color, float size, const ThemeColors& colors) {
  return gui::div()
      .id(std::move(id))
      .flex_none()
      .size(20)
      .rounded(5)
      .flex_row()
      .items_center()
      .justify_center()
      .cursor_pointer()
      .hover([hover = colors.hover_bg](gui::StyleRefinement& s) { s.bg(hover); })
      .child(toolkit::icon(kind, color, size));
}

}  // namespace

namespace layers {

std::string overlay_label(const std::string& name, std::size_t index) {
  if (!blank(name)) return name;
  return manager::t_with_size("shot-layer-overlay", "n", index + 1);
}

std::string opacity_text(float opacity, screenshot::BlendMode blend) {
  const float shown = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 0.0f;
  std::string text = fmt::format("{:.0f}%", shown * 100);
  if (blend == screenshot::BlendMode::difference) text += " · Δ";
  return text;
}

std::vector<ImageLayerRef> image_layer_list(const ShotAnnotateView& v) {
  std::vector<ImageLayerRef> list;
  for (std::size_t i = v.image_overlays.size(); i-- > 0;) list.push_back({ImageLayerKind::Overlay, i});
  for (std::size_t i = v.captures.size(); i-- > 0;) list.push_back({ImageLayerKind::Capture, i});
  return list;
}

void select_row(ShotAnnotateView& v, ImageLayerRef ref) {
  v.layer_menu.reset();
  v.selected_layer.reset();
  v.multi_selection.clear();
  if (ref.kind == ImageLayerKind::Capture) {
    v.selected_capture = ref.index;
    v.selected_overlay.reset();
  } else {
    v.selected_overlay = ref.index;
    v.selected_capture.reset();
  }
  v.panel_tab = std::uint8_t(PanelTab::Properties);
}

void open_row_menu(ShotAnnotateView& v, ImageLayerRef ref, gui::Point at) {
  select_row(v, ref);
  v.layer_menu = LayerRowMenu{ref.kind == ImageLayerKind::Capture ? kLayerMenuCapture : kLayerMenuOverlay, ref.index, at};
}

void toggle_visible(ShotAnnotateView& v, ImageLayerRef ref, AnnotateContext& cx) {
  // Captures are always shown.
  if (ref.kind != ImageLayerKind::Overlay || ref.index >= v.image_overlays.size()) return;
  v.push_undo();
  v.image_overlays[ref.index].visible = !v.image_overlays[ref.index].visible;
  overlays::invalidate(v, cx);
}

void toggle_lock(ShotAnnotateView& v, ImageLayerRef ref, AnnotateContext& cx) {
  if (ref.kind == ImageLayerKind::Overlay && ref.index < v.image_overlays.size())
    v.image_overlays[ref.index].locked = !v.image_overlays[ref.index].locked;
  else if (ref.kind == ImageLayerKind::Capture && ref.index < v.captures.size())
    v.captures[ref.index].locked = !v.captures[ref.index].locked;
  cx.notify();
}

gui::Element render_layer_row(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx, std::uint8_t kind,
                              std::size_t index) {
  const ImageLayerRef ref{ImageLayerKind(kind), index};
  const std::optional<RowFacts> f = facts_of(v, ref);
  if (!f) return gui::div();
  const bool overlay = ref.kind == ImageLayerKind::Overlay;
  const char* tag = overlay ? "o" : "c";
  auto row = gui::div()
                 .id(fmt::format("{}{}", overlay ? "shot-layer-ov-" : "shot-layer-cap-", index))
                 .w_full()
                 .h(40)
                 .px(6)
                 .rounded(6)
                 .flex_none()
                 .flex_row()
                 .items_center()
                 .gap(6)
                 .cursor_pointer()
                 .on_click(cx.listener<Click>([ref](ShotAnnotateView& view, const Click&, gui::Window&, AnnotateContext& c) {
                   select_row(view, ref);
                   c.notify();
                 }))
                 .on_mouse_down(gui::MouseButton::Right,
                                cx.listener<gui::MouseDownEvent>([ref](ShotAnnotateView& view, const gui::MouseDownEvent& e,
                                                                       gui::Window& w, AnnotateContext& c) {
                                  open_row_menu(view, ref, e.position);
                                  w.stop_propagation();
                                  c.notify();
                                }));
  if (f->selected) row.bg(colors.accent_soft);
  else row.hover([hover = colors.hover_bg](gui::StyleRefinement& s) { s.bg(hover); });
  row.child(layer_thumbnail(thumbnail_of(f->image, f->width, f->height), colors));
  row.child(gui::div()
                .flex_1()
                .min_w(0)
                .flex_col()
                .child(gui::div().text_size(11).text_color(colors.text).truncate().child(gui::text(f->label)))
                .child(gui::div().text_size(10).text_color(colors.text_muted).child(gui::text(f->opacity))));
  const gui::Rgba normal = colors.text_secondary;
  row.child(row_button(fmt::format("shot-layer-eye-{}-{}", tag, index), f->visible ? Icon::Eye : Icon::EyeSlash,
                       f->visible ? normal : colors.text_muted, 13, colors)
                .on_click(cx.listener<Click>([ref](ShotAnnotateView& view, const Click&, gui::Window& w, AnnotateContext& c) {
                  w.stop_propagation();
                  toggle_visible(view, ref, c);
                })));
  row.child(row_button(fmt::format("shot-layer-lock-{}-{}", tag, index), f->locked ? Icon::Lock : Icon::LockOpen,
                       f->locked ? colors.warning : normal, 14, colors)
                .tooltip(toolkit::widgets::chip_tip(manager::t(f->locked ? "shot-layer-unlock" : "shot-layer-lock"),
                                                    background::tip_colors_of(colors)))
                .on_click(cx.listener<Click>([ref](ShotAnnotateView& view, const Click&, gui::Window& w, AnnotateContext& c) {
                  w.stop_propagation();
                  toggle_lock(view, ref, c);
                })));
  return row;
}

}  // namespace layers

gui::Element layer_thumbnail(std::shared_ptr<const gui::RenderImage> image, const ThemeColors& colors) {
  auto box = gui::div().flex_none().w(kThumbW).h(kThumbH).rounded(4).overflow_hidden().bg(colors.bg_inset);
  if (image) box.child(gui::img(std::move(image)).size_full().object_fit(gui::ObjectFit::Contain));
  return box;
}

}  // namespace pivra::shot_annotate
