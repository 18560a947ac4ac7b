// The home window's element tree, drawn from HomeView and the application
// state on every notification; it changes neither.

#include "gui/window_keys.h"
#include "i18n/manager.h"
#include "ui/home/home_view.h"
#include "ui/state/capture_consent.h"
#include "ui/state/save_notice.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::home {

using toolkit::Icon;

namespace {

using Click = gui::ClickEvent;

std::string permission_label(capture::PermissionKind kind) {
  switch (kind) {
    case capture::PermissionKind::ScreenRecording: return manager::t("perm-screen");
    case capture::PermissionKind::Microphone: return manager::t("perm-microphone");
    case capture::PermissionKind::Camera: return manager::t("perm-camera");
    case capture::PermissionKind::InputMonitoring: return manager::t("perm-input-monitoring");
  }
  return {};
}

gui::Element permission_line(const std::vector<capture::PermissionKind>& pending, const Palette& p,
                             gui::Context<HomeView>& cx) {
  std::string list;
  for (capture::PermissionKind kind : pending) {
    if (!list.empty()) list += manager::t("list-separator");
    list += permission_label(kind);
  }
  return gui::div()
      .id("home-permissions")
      .flex_row()
      .items_center()
      .justify_between()
      .py(8)
      .px(12)
      .rounded(8)
      .bg(p.colors[1])
      .border()
      .border_color(p.colors[5])
      .child(gui::div().flex_row().items_center().gap(8).min_w(0)
                 .child(toolkit::icon(Icon::Warning, p.colors[19], 14))
                 .child(gui::text(manager::t_with_u64_and_list("home-permissions-pending", "count", pending.size(),
                                                               "list", list))
                            .id("home-permissions-text")
                            .text_size(12)
                            .text_color(p.colors[9])))
      .child(gui::div()
                 .id("home-grant")
                 .h(36)
                 .px(16)
                 .rounded(8)
                 .flex()
                 .items_center()
                 .justify_center()
                 .text_size(13)
                 .text_color(p.colors[9])
                 .cursor_pointer()
                 .hover([bg = p.colors[3], fg = p.colors[8]](gui::StyleRefinement& s) { s.bg(bg).text_color(fg); })
                 .child(gui::text(manager::t("common-grant-access")))
                 .on_click(cx.listener<Click>([](HomeView& v, const Click&, gui::Window&, gui::Context<HomeView>& c) {
                   v.grant_access(c);
                 })));
}

gui::Element screenshot_entry(const Palette& p, gui::Context<HomeView>& cx) {
  return gui::div()
      .id("home-screenshot")
      .w_full()
      .p(14)
      .rounded(14)
      .bg(p.colors[1])
      .border()
      .border_color(p.colors[5])
      .cursor_pointer()
      .hover([bg = p.colors[4], border = p.colors[13]](gui::StyleRefinement& s) { s.bg(bg).border_color(border); })
      .on_click(cx.listener<Click>([](HomeView& v, const Click&, gui::Window&, gui::Context<HomeView>& c) {
        v.take_screenshot(c);
      }))
      .child(gui::div().flex_row().items_start().gap(12)
                 .child(gui::div().mt(2).w(34).h(34).rounded(10).bg(p.colors[3]).flex().items_center().justify_center()
                            .flex_shrink_0().child(toolkit::icon(Icon::Camera, p.colors[18], 18)))
                 .child(gui::div().flex_col().gap(3).min_w(0)
                            .child(gui::text(manager::t("shot-home-entry")).text_size(14).font_weight(500)
                                       .text_color(p.colors[8]))
                            .child(gui::text(manager::t("shot-home-entry-hint")).text_size(12).text_color(p.colors[9]))));
}

gui::Element search_box(HomeView& v, const Palette& p, gui::Context<HomeView>& cx) {
  gui::Element field;
  if (v.search.text.empty() && !v.search.active) {
    field = gui::text(manager::t("home-recents-search")).id("home-search-placeholder").text_color(p.colors[9]);
  } else {
    auto access = toolkit::textinput::field_of(cx.weak_entity(), [](HomeView& h) { return &h.search; });
    field = toolkit::textinput::text_field(v.search, std::move(access), theme_colors(p)).id("home-search-field");
  }
  return gui::div()
      .id("home-recents-search")
      .h(32)
      .px(10)
      .rounded(8)
      .bg(p.colors[1])
      .border()
      .border_color(v.search.active ? p.colors[13] : p.colors[5])
      .flex_row()
      .items_center()
      .gap(8)
      .text_size(12)
      .cursor(gui::CursorStyle::IBeam)
      .child(toolkit::icon(Icon::MagnifyingGlass, p.colors[9], 14))
      .child(gui::div().flex_1().min_w(0).child(std::move(field).w_full()))
      .on_click(cx.listener<Click>(&HomeView::focus_search));
}

gui::Element menu_item(std::string id, std::string label, const Palette& p, gui::Listener<Click> click) {
  return gui::div()
      .id(std::move(id))
      .h(28)
      .px(10)
      .rounded(8)
      .flex()
      .items_center()
      .text_size(12)
      .text_color(p.colors[8])
      .cursor_pointer()
      .hover([bg = p.colors[4]](gui::StyleRefinement& s) { s.bg(bg); })
      .child(gui::text(std::move(label)))
      .on_click(std::move(click));
}

gui::Element card_menu_layer(const HomeView::CardMenu& menu, gui::Size window, const Palette& p,
                       gui::Context<HomeView>& cx) {
  const std::filesystem::path folder = menu.folder;
  const gui::Point at = card_menu_origin(menu.at, window);
  auto panel = gui::div()
                   .id("home-recent-menu-panel")
                   .w(kMenuWidth)
                   .p(6)
                   .rounded(10)
                   .bg(p.colors[1])
                   .border()
                   .border_color(p.colors[5])
                   .flex_col()
                   .child(menu_item("home-menu-rename", manager::t("home-rename"), p,
                                    cx.listener<Click>([folder](HomeView& v, const Click&, gui::Window& w,
                                                                gui::Context<HomeView>& c) {
                                      v.start_rename(folder, w, c);
                                    })))
                   .child(menu_item("home-reveal", manager::t("menu-reveal-finder"), p,
                                    cx.listener<Click>([folder](HomeView& v, const Click&, gui::Window&,
                                                                gui::Context<HomeView>& c) {
                                      v.reveal_recording(folder, c);
                                    })))
                   .child(menu_item("home-menu-del", manager::t("common-delete"), p,
                                    cx.listener<Click>([folder](HomeView& v, const Click&, gui::Window&,
                                                                gui::Context<HomeView>& c) {
                                      v.ask_delete(folder, c);
                                    })));
  return gui::div()
      .id("home-recent-menu")
      .occlude()  // presses stop here: neither the cards beneath nor the root see them
      .absolute()
      .left(at.x)
      .top(at.y)
      .child(toolkit::widgets::fade_slide_in(std::move(panel), "home-recent-in"));
}

}  // namespace

gui::Element HomeView::render(gui::Window& w, gui::Context<HomeView>& cx) {
  follow_folder_while_shown(*this, w, cx);
  const state::AppState* st = app_state.read(cx.app());
  const Palette& p = palette_of(st, cx.app());
  const std::size_t n = recordings.size();
  const auto visible = filter_recordings(recordings, search.text);

  // Escape closes a card's menu or its delete question before the window.
  auto keys = gui::window_keys(p.accent(), p.colors[0]);
  keys->close_popup = [self = cx.weak_entity()](gui::Window&, gui::App& app) {
    auto closed = self.update(app, [](HomeView& v, gui::Context<HomeView>& c) {
      if (!v.card_menu && !v.confirm_delete) return false;
      v.card_menu.reset();
      v.confirm_delete.reset();
      c.notify();
      return true;
    });
    return closed && *closed;
  };
  w.set_keys(std::move(keys));
  auto root = window_root("home-root", p)
                  .track_focus(focus_handle)
                  .on_mouse_down(gui::MouseButton::Left, cx.listener<gui::MouseDownEvent>(&HomeView::on_root_mouse_down))
                  .on_key_down(cx.listener<gui::KeyDownEvent>(&HomeView::on_key_down));

  auto body = gui::div().id("home-body").flex_1().min_h(0).flex_col().pt(4).px(12).pb(12).gap(12);
  if (st) {
    if (auto pending = state::pending_permissions(*st); !pending.empty()) body.child(permission_line(pending, p, cx));
    for (gui::Element& notice : state::save_failure_notice(app_state, w, cx.app(), {p.colors[1], p.colors[20], p.colors[8]}))
      body.child(std::move(notice));
    if (st->last_error)
      body.child(gui::div().id("home-error").py(8).px(12).rounded(10).bg(p.colors[1]).border().border_color(p.colors[20])
                     .child(gui::text(*st->last_error).id("home-error-text").text_size(12).text_color(p.colors[20])));
  }

  auto header = gui::div().flex_row().items_center().justify_between().gap(8)
                    .child(gui::text(manager::t("home-recents-title")).id("home-recents-title").text_size(15)
                               .font_weight(600).text_color(p.colors[8]));
  if (n >= 1)
    header.child(gui::div()
                     .id("home-recents-all")
                     .py(2)
                     .px(4)
                     .rounded(6)
                     .cursor_pointer()
                     .hover([c = p.colors[3]](gui::StyleRefinement& s) { s.bg(c); })
                     .child(gui::text(manager::t("home-recents-all")).text_size(12).text_color(p.colors[9]))
                     .on_click(cx.listener<gui::ClickEvent>([](HomeView& v, const gui::ClickEvent&, gui::Window& win,
                                                               gui::Context<HomeView>& c) {
                       v.see_all_recents(win, c);
                     })));

  auto column = gui::div().id("home-recents-column").flex_1().min_w(0).min_h(0).flex_col().gap(12).child(std::move(header));
  if (n >= 6) column.child(search_box(*this, p, cx));
  if (n == 0) {
    // Until the first read of the folder is in, the list is not known to be empty.
    if (listing.listed) column.child(empty_note(manager::t("home-recents-empty"), p));
  } else if (visible.empty()) {
    column.child(empty_note(manager::t("home-recents-search-empty"), p));
  } else {
    auto grid = gui::div().w_full().flex_row().flex_wrap().gap(14).pb(8);
    for (const RecordingSummary* r : visible) {
      auto poster = posters.find(r->path);
      CardInputs card{*r, poster == posters.end() ? nullptr : poster->second, confirm_delete == r->path,
                      rename && rename->folder == r->path ? &*rename : nullptr};
      grid.child(recording_card(card, p, cx));
    }
    column.child(gui::div().id("home-recents").flex_1().min_h(0).overflow_y_scroll().child(std::move(grid)));
  }

  body.child(gui::div()
                 .id("home-main")
                 .flex_1()
                 .min_h(0)
                 .flex_row()
                 .rounded(14)
                 .bg(p.colors[28])
                 .border()
                 .border_color(p.colors[5])
                 .p(12)
                 .gap(12)
                 .child(gui::div().id("home-side").w(300).flex_shrink_0().flex_col().gap(10)
                            .child(screenshot_entry(p, cx)))
                 .child(gui::div().w(1).h_full().flex_shrink_0().bg(p.colors[5]))
                 .child(std::move(column)));
  root.child(std::move(body));
  if (card_menu) root.child(card_menu_layer(*card_menu, w.viewport_size(), p, cx));
  return root;
}

}  // namespace pivra::home
