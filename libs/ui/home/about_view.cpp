#include "ui/home/about_view.h"

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/app/windows.h"
#include "ui/home/hooks.h"
#include "ui/services/brand.h"
#include "update/version.h"

namespace pivra::home {

gui::WindowOptions AboutView::window_options() {
  gui::WindowOptions options;
  options.title = manager::t("menu-about");
  options.size = {320, 320};
  options.min_size = gui::Size{320, 320};
  options.resizable = false;
  return options;
}

AboutView AboutView::create(StateHandle state, gui::Context<AboutView>& cx) {
  windows::follow_taskbar_rule(state, cx);
  return AboutView{std::move(state), gui::FocusHandle()};
}

void AboutView::on_key_down(const gui::KeyDownEvent& e, gui::Window& w, gui::Context<AboutView>& cx) {
  if (e.key != "escape") return;
  // Closed once the view's update has ended: closing releases the view.
  cx.defer([id = w.id()](gui::App& app) {
    if (gui::Window* win = app.window(id.index, id.version)) win->close();
  });
}

void AboutView::open_website(const gui::ClickEvent&, gui::Window&, gui::Context<AboutView>& cx) {
  hooks(cx.app()).open_url(kWebsite);
}

gui::Element info_row(gui::Rgba label_color, std::string label, gui::Element value) {
  return gui::div()
      .flex_row()
      .items_center()
      .justify_between()
      .gap(16)
      .child(gui::text(std::move(label)).text_size(12).text_color(label_color))
      .child(std::move(value));
}

gui::Element AboutView::render(gui::Window&, gui::Context<AboutView>& cx) {
  const Palette& p = palette_of(app_state.read(cx.app()), cx.app());
  // Read at every draw: the release around the executable names the build.
  const version::CurrentVersion v = version::current();
  auto link = gui::text(kWebsite)
                  .id("about-website")
                  .text_size(12)
                  .text_color(p.colors[13])
                  .cursor_pointer()
                  .on_click(cx.listener<gui::ClickEvent>(&AboutView::open_website));
  return window_root("about-root", p)
      .justify_center()  // the fixed window's content stands in its middle
      .track_focus(focus_handle)
      .on_key_down(cx.listener<gui::KeyDownEvent>(&AboutView::on_key_down))
      .child(gui::div()
                 .flex_col()
                 .items_center()
                 .gap(8)
                 .px(28)
                 .pb(24)
                 .child(brand::logo(64))
                 .child(gui::text(brand::kProductName).id("about-name").text_size(18).font_weight(600))
                 .child(gui::text(manager::t_with_version_build("about-version", v.version.text(), fmt::format("{}", v.build)))
                            .id("about-version")
                            .text_size(12)
                            .text_color(p.colors[9]))
                 .child(gui::div().w_full().mt(8).flex_col().gap(10)
                            .child(info_row(p.colors[9], manager::t("about-website"), std::move(link)))));
}

}  // namespace pivra::home
