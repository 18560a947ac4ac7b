// The shell every property dropdown shares: a full-width trigger with the
// current choice and a caret, and while open the list of rows under it,
// painted above the rest of the window. At most one dropdown or popover is
// open (`open_popover`); the rows close it themselves when chosen.

#include "ui/shot_annotate/panels/panels.h"
#include "ui/toolkit/handlers.h"

namespace pivra::shot_annotate {

namespace {

constexpr std::uint8_t kFontDropdown = std::uint8_t(OpenMenu::Font);

}  // namespace

void on_dropdown_trigger(ShotAnnotateView& v, std::uint8_t dropdown, AnnotateContext& cx) {
  v.open_popover = v.open_popover == dropdown ? std::uint8_t(OpenMenu::None) : dropdown;
  if (v.open_popover == kFontDropdown) {
    v.font_names(cx);
    v.font_menu_typed.clear();
    v.font_menu_typed_at.reset();
  }
  cx.notify();
}

gui::Element dropdown_field(std::string id, bool open, std::uint8_t dropdown, gui::Element trigger,
                            std::vector<gui::Element> items, const ShotPanelColors& colors, AnnotateContext& cx,
                            const gui::ScrollHandle* scroll) {
  const ThemeColors& t = colors.theme;
  auto button = gui::div()
                    .id(id)
                    .w_full()
                    .h(32)
                    .px(10)
                    .rounded(8)
                    .border(1)
                    .bg(open ? t.border : t.hover_bg)
                    .border_color(open ? t.accent : t.active_bg)
                    .flex_row()
                    .items_center()
                    .justify_between()
                    .gap(8)
                    .cursor_pointer()
                    .child(std::move(trigger))
                    .child(toolkit::icon(toolkit::Icon::CaretDown, t.text_muted, 12));
  auto wrapper = gui::div().relative().w_full().flex_shrink_0().child(toolkit::widgets::on_click_update(
      std::move(button), cx.weak_entity(),
      [dropdown](ShotAnnotateView& v, AnnotateContext& c) { on_dropdown_trigger(v, dropdown, c); }));
  if (!open) return wrapper;
  const bool tall = items.size() > 6;
  auto list = gui::div()
                  .id(id + "-menu")
                  .absolute()
                  .top(36)
                  .left(0)
                  .right(0)
                  .max_h(220)
                  .overflow_y_scroll()
                  .rounded(10)
                  .border(1)
                  .border_color(t.active_bg)
                  .bg(t.panel_bg)
                  .p(4)
                  .flex_col()
                  .gap(2)
                  .shadow({gui::rgba(0x00000047), {0, 6}, 16, 0})
                  // Presses inside stay with the rows, never reaching what lies behind
                  // (a stopped press would drop the rows' clicks in this framework).
                  .occlude()
                  .children(std::move(items));
  if (tall) list.h(196);
  if (scroll) list.track_scroll(*scroll);
  wrapper.child(gui::deferred(toolkit::widgets::fade_slide_in(std::move(list), id + "-in"), 100));
  return wrapper;
}

}  // namespace pivra::shot_annotate
