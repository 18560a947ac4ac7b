// The context menu of one image layer (a placed capture or an image
// overlay) or, opened by a right click on the canvas, of an annotation
// layer: a window-wide transparent scrim that closes it, and near the
// place it opened a small panel sliding in with its one item, Delete.

#include <algorithm>

#include "i18n/manager.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_annotate {

namespace {

void stop(const gui::MouseDownEvent&, gui::Window& w, gui::App&) { w.stop_propagation(); }

void delete_menu_row(ShotAnnotateView& v, AnnotateContext& cx) {
  const std::optional<LayerRowMenu> menu = std::exchange(v.layer_menu, std::nullopt);
  if (!menu) return;
  switch (menu->kind) {
    case kLayerMenuCapture:
      // The last capture stays.
      v.remove_capture(menu->index, cx);
      break;
    case kLayerMenuOverlay:
      v.selected_overlay = menu->index;
      v.delete_selection(cx);
      break;
    default:
      if (menu->index < v.doc.layers().size()) {
        if (!std::ranges::binary_search(v.selected_layers(), menu->index)) v.select_layer(menu->index);
        v.delete_selection(cx);
      }
      break;
  }
  cx.notify();
}

}  // namespace

gui::Point layer_menu_origin(gui::Point at) {
  return {std::max(std::min(at.x, 420.0f), 8.0f), std::max(std::min(at.y, 720.0f), 40.0f)};
}

// The last capture can never go; overlays and annotation layers always can.
bool layer_menu_can_delete(const ShotAnnotateView& v) {
  return v.layer_menu && (v.layer_menu->kind != kLayerMenuCapture || v.captures.size() >= 2);
}

gui::Element render_layer_menu(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  const bool can_delete = layer_menu_can_delete(v);
  gui::Point at = layer_menu_origin(v.layer_menu ? v.layer_menu->at : gui::Point{});
  // Opened on the canvas, the menu stands at the pointer, kept inside the window.
  if (v.layer_menu && v.layer_menu->kind == kLayerMenuLayer && cx.window()) {
    const gui::Size size = cx.window()->viewport_size();
    at = {std::clamp(v.layer_menu->at.x, 8.0f, std::max(size.width - 156, 8.0f)),
          std::clamp(v.layer_menu->at.y, 8.0f, std::max(size.height - 48, 8.0f))};
  }
  auto item = gui::div()
                  .id("shot-layer-menu-del")
                  .h(28)
                  .px(10)
                  .rounded(8)
                  .flex()
                  .items_center()
                  .gap(8)
                  .child(toolkit::icon(toolkit::Icon::Trash, can_delete ? colors.error : colors.text_muted, 14))
                  .child(gui::text(manager::t("common-delete")).text_size(12).text_color(can_delete ? colors.text : colors.text_muted));
  if (can_delete)
    item.cursor_pointer()
        .hover([hover = colors.border](gui::StyleRefinement& s) { s.bg(hover); })
        .on_click(cx.listener<gui::ClickEvent>(
            [](ShotAnnotateView& view, const gui::ClickEvent&, gui::Window&, AnnotateContext& c) { delete_menu_row(view, c); }));
  auto panel = gui::div()
                   .w(148)
                   .p(6)
                   .flex()
                   .flex_col()
                   .rounded(10)
                   .bg(colors.panel_bg)
                   .border(1)
                   .border_color(colors.active_bg)
                   .shadow(gui::BoxShadow{gui::Rgba{0, 0, 0, 0.18f}, {0, 4}, 12, 0})
                   .child(std::move(item));
  return gui::div()
      .id("shot-layer-menu-root")
      .absolute()
      .inset(0)
      .child(gui::div()
                 .id("shot-layer-menu-scrim")
                 .absolute()
                 .inset(0)
                 .on_mouse_down(gui::MouseButton::Left,
                                cx.listener<gui::MouseDownEvent>([](ShotAnnotateView& view, const gui::MouseDownEvent&,
                                                                    gui::Window& w, AnnotateContext& c) {
                                  view.layer_menu.reset();
                                  w.stop_propagation();
                                  c.notify();
                                }))
                 .on_mouse_down(gui::MouseButton::Right, stop))
      .child(gui::div()
                 .id("shot-layer-menu")
                 .absolute()
                 .left(at.x)
                 .top(at.y)
                 .occlude()
                 .child(toolkit::widgets::fade_slide_in(std::move(panel), "shot-layer-menu-in")));
}

}  // namespace pivra::shot_annotate
