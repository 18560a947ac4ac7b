// Over the crop rectangle (or a marquee being spanned): the dimmed outside
// in four rectangles, a frame with thirds and corner and edge marks, and in
// crop mode the floating bar with Revert to Original, Cancel and Crop. A
// slice band, pending or being dragged, is tinted red in the same frame.

#include <algorithm>
#include <array>

#include "i18n/manager.h"
#include "ui/shot_annotate/panels/panels.h"
#include "ui/shot_annotate/render/frame.h"

namespace pivra::shot_annotate {

namespace {

const gui::Rgba kDim = gui::rgba(0x000000A6);
const gui::Rgba kFrameLine = gui::rgba(0xFFFFFFF0);
const gui::Rgba kThirds = gui::rgba(0xFFFFFF99);
const gui::Rgba kSliceTint = gui::rgba(0xE11D484D);
constexpr float kBarHeight = 36;

gui::Element box_at(float x, float y, float w, float h) { return gui::div().absolute().left(x).top(y).w(w).h(h); }

// Above, left, right, below; one not shown is an empty element, so the stage always gets four.
std::array<gui::Element, 4> dimming(gui::Bounds m, gui::Size stage) {
  const float x = m.origin.x, y = m.origin.y, w = m.size.width, h = m.size.height, W = stage.width, H = stage.height;
  auto dim = [](bool shown, float l, float t, float ww, float hh) {
    return shown ? box_at(l, t, ww, hh).bg(kDim) : gui::div();
  };
  return {dim(y > 0.5f && W > 0.5f, 0, 0, W, y), dim(h > 0.5f && x > 0.5f, 0, y, x, h),
          dim(h > 0.5f && W - x - w > 0.5f, x + w, y, W - x - w, h),
          dim(W > 0.5f && H - y - h > 0.5f, 0, y + h, W, H - y - h)};
}

gui::Element crop_frame(gui::Bounds b) {
  return box_at(b.origin.x, b.origin.y, std::max(b.size.width, 1.0f), std::max(b.size.height, 1.0f))
      .child(gui::canvas(paint_crop_frame).paint_key(0).size_full());  // its bounds decide it
}

void line(gui::CanvasPainter& painter, gui::Point a, gui::Point b, float width, gui::Rgba color) {
  gui::Path p;
  p.move_to(a).line_to(b);
  painter.stroke_path(p, gui::Stroke{width, color});
}

gui::Element bar_button(std::string id, std::string label, bool primary, const ThemeColors& colors,
                        gui::Listener<gui::ClickEvent> on_click) {
  const gui::Rgba hover = primary ? colors.accent_hover : colors.hover_bg;
  auto b = gui::div()
               .id(std::move(id))
               .h(26)
               .px(10)
               .rounded(7)
               .flex()
               .items_center()
               .cursor_pointer()
               .text_size(12)
               .font_weight(primary ? 500 : 400)
               .text_color(primary ? colors.on_accent : colors.text_secondary)
               .hover([hover](gui::StyleRefinement& s) { s.bg(hover); })
               .child(gui::text(std::move(label)))
               .on_click(std::move(on_click));
  if (primary) b.bg(colors.accent);
  return b;
}

}  // namespace

// The crop bar, the text editor and the menus lie over the stage; a press on
// them is theirs (their clicks need the press to go on, so it is not stopped).
bool press_kept_over_canvas(const gui::Window& w, gui::Point at) {
  for (const std::string& id : w.element_ids_at(at))
    if (id == "shot-crop-actions" || id == "shot-crop-pop" || id == "shot-text-editor" || id == "shot-layer-menu-root")
      return true;
  return false;
}

float crop_corner_arm(float w, float h) { return std::max(std::min({0.18f * w, 0.18f * h, 18.0f}), 10.0f); }

float crop_edge_mark(float w, float h) {
  const float m = std::min({0.12f * w, 0.12f * h, 12.0f});
  return m > 8 ? m : 8;
}

void paint_crop_frame(gui::Bounds b, gui::CanvasPainter& painter) {
  const float l = b.left(), t = b.top(), r = b.right(), bt = b.bottom(), w = b.size.width, h = b.size.height;
  gui::Path outline;
  outline.move_to({l, t}).line_to({r, t}).line_to({r, bt}).line_to({l, bt}).close();
  painter.stroke_path(outline, gui::Stroke{1.5f, kFrameLine});
  for (float f : {1.0f / 3, 2.0f / 3}) {
    line(painter, {l + w * f, t}, {l + w * f, bt}, 1, kThirds);
    line(painter, {l, t + h * f}, {r, t + h * f}, 1, kThirds);
  }
  const float arm = crop_corner_arm(w, h);
  for (const auto [cx, cy, dx, dy] : std::array<std::array<float, 4>, 4>{{{l, t, 1, 1}, {r, t, -1, 1}, {l, bt, 1, -1}, {r, bt, -1, -1}}}) {
    gui::Path corner;
    corner.move_to({cx + dx * arm, cy}).line_to({cx, cy}).line_to({cx, cy + dy * arm});
    painter.stroke_path(corner, gui::Stroke{3, kFrameLine});
  }
  const float m = crop_edge_mark(w, h) / 2;
  const float mx = l + w / 2, my = t + h / 2;
  line(painter, {mx - m, t}, {mx + m, t}, 3, kFrameLine);
  line(painter, {mx - m, bt}, {mx + m, bt}, 3, kFrameLine);
  line(painter, {l, my - m}, {l, my + m}, 3, kFrameLine);
  line(painter, {r, my - m}, {r, my + m}, 3, kFrameLine);
}

gui::Point crop_bar_origin(gui::Bounds crop, gui::Size stage) {
  const float b = crop.bottom();
  const float top = b + 10 + kBarHeight + 8 <= stage.height ? b + 10 : std::max(crop.top() - kBarHeight - 10, 8.0f);
  return {std::max(crop.center().x - 168, 8.0f), top};
}

std::vector<gui::Element> render_crop_overlay(ShotAnnotateView& v, const OverlayGeometry& geo, const ThemeColors& colors,
                                              AnnotateContext& cx) {
  std::vector<gui::Element> out;
  const gui::Size stage = v.read_canvas_bounds().value_or(gui::Bounds{}).size;
  if (geo.marquee_box) {
    for (gui::Element& e : dimming(*geo.marquee_box, stage)) out.push_back(std::move(e));
    out.push_back(crop_frame(*geo.marquee_box));
    if (v.crop_pending && !(v.drag && v.drag->kind == CanvasDrag::Kind::NewCrop)) {
      const gui::Point at = crop_bar_origin(*geo.marquee_box, stage);
      using Click = gui::ClickEvent;
      out.push_back(
          gui::div()
              .id("shot-crop-actions")
              .absolute()
              .left(at.x)
              .top(at.y)
              .h(kBarHeight)
              .px(6)
              .rounded(10)
              .bg(colors.panel_bg)
              .border(1)
              .border_color(colors.active_bg)
              .flex()
              .items_center()
              .gap(4)
              .child(gui::div().pl(6).pr(4).child(render_crop_size(v, ShotPanelColors::of(colors), cx)))
              .child(bar_button("shot-crop-revert", manager::t("shot-crop-revert"), false, colors,
                                cx.listener<Click>([](ShotAnnotateView& view, const Click&, gui::Window&,
                                                      AnnotateContext& c) { view.revert_crop_to_original(c); })))
              .child(bar_button("shot-crop-cancel", manager::t("shot-crop-cancel"), false, colors,
                                cx.listener<Click>([](ShotAnnotateView& view, const Click&, gui::Window&,
                                                      AnnotateContext& c) { view.cancel_crop(c); })))
              .child(bar_button("shot-crop-confirm", manager::t("shot-crop-confirm"), true, colors,
                                cx.listener<Click>([](ShotAnnotateView& view, const Click&, gui::Window&,
                                                      AnnotateContext& c) { view.apply_crop(c); }))));
    }
  }
  if (geo.slice_band) {
    const gui::Bounds b = *geo.slice_band;
    out.push_back(b.size.width > 0.5f && b.size.height > 0.5f
                      ? box_at(b.origin.x, b.origin.y, b.size.width, b.size.height).id("shot-slice-band").bg(kSliceTint)
                      : gui::div());
    out.push_back(crop_frame(b));
  }
  return out;
}

}  // namespace pivra::shot_annotate
