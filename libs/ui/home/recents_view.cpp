#include "ui/home/recents_view.h"

#include "base/diag.h"
#include "i18n/manager.h"
#include "ui/app/windows.h"
#include "ui/home/hooks.h"
#include "ui/services/brand.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::home {

namespace fs = std::filesystem;
using toolkit::Icon;
using Click = gui::ClickEvent;

gui::WindowOptions RecentsView::window_options() {
  gui::WindowOptions options;
  options.title = manager::t("common-recents");
  options.size = {480, 620};
  options.min_size = gui::Size{360, 360};
  return options;
}

RecentsView RecentsView::create(StateHandle state, gui::Context<RecentsView>& cx) {
  windows::follow_taskbar_rule(state, cx);
  RecentsView v;
  v.app_state = std::move(state);
  follow_recordings(v, cx);
  return v;
}

void RecentsView::take_recordings(std::vector<RecordingSummary> list, gui::Context<RecentsView>&) {
  recordings = std::move(list);
  if (confirm_delete && !folder_exists(*confirm_delete)) confirm_delete.reset();
}

void RecentsView::edit_recording(const fs::path& folder, gui::Context<RecentsView>& cx) {
  (void)app_state.update(cx.app(), [&](state::AppState& st, gui::Context<state::AppState>&) {
    st.last_project_path = folder;
  });
  diag::log("recents: edit clicked");
  cx.defer([s = app_state](gui::App& app) { hooks(app).open_editor(s, app); });
}

void RecentsView::ask_delete(const fs::path& folder, gui::Context<RecentsView>& cx) {
  confirm_delete = folder;
  cx.notify();
}

void RecentsView::confirm_delete_recording(const fs::path& folder, gui::Context<RecentsView>& cx) {
  (void)delete_listed_recording(app_state, folder, cx.app());
  confirm_delete.reset();
  reload_recordings(cx);
  cx.notify();
}

std::string details_line(const RecordingSummary& r) {
  const toolkit::widgets::WallTime recorded{r.recorded.seconds, static_cast<std::uint32_t>(r.recorded.nanos)};
  return duration_text(r.duration_ms) + " \u00B7 " + state::format_bytes(r.size_bytes) + " \u00B7 " +
         toolkit::widgets::relative_time_label(recorded);
}

gui::Element recording_row(const RecordingSummary& r, bool confirming, const Palette& p,
                           gui::Context<RecentsView>& cx) {
  const fs::path folder = r.path;
  const std::string key = folder_key(folder);
  auto row = gui::div()
                 .id("recent-" + key)
                 .p(12)
                 .rounded(10)
                 .border()
                 .border_color(confirming ? p.colors[20] : p.colors[5])
                 .bg(p.colors[1])
                 .flex_row()
                 .items_center()
                 .gap(10)
                 .child(gui::div().w(44).h(28).rounded(4).bg(p.colors[3]).flex().items_center().justify_center()
                            .flex_shrink_0().child(toolkit::icon(Icon::Folder, p.colors[10], 14)))
                 .child(gui::div().flex_1().min_w(0).flex_col().gap(2)
                            .child(gui::text(r.title).id("recent-title-" + key).text_size(13).text_color(p.colors[8])
                                       .truncate())
                            .child(gui::text(details_line(r)).id("recent-details-" + key).text_size(12)
                                       .text_color(p.colors[9]).truncate()))
                 .child(gui::div()
                            .id("edit-" + key)
                            .h(28)
                            .px(10)
                            .rounded(6)
                            .flex()
                            .items_center()
                            .text_size(13)
                            .text_color(p.colors[9])
                            .cursor_pointer()
                            .hover([c = p.colors[8]](gui::StyleRefinement& s) { s.text_color(c); })
                            .child(gui::text(manager::t("common-edit")))
                            .on_click(cx.listener<Click>([folder](RecentsView& v, const Click&, gui::Window&,
                                                                  gui::Context<RecentsView>& c) {
                              v.edit_recording(folder, c);
                            })));
  if (!confirming) {
    row.child(gui::div()
                  .id("del-" + key)
                  .w(28)
                  .h(28)
                  .rounded(6)
                  .flex()
                  .items_center()
                  .justify_center()
                  .cursor_pointer()
                  .hover([c = p.colors[3]](gui::StyleRefinement& s) { s.bg(c); })
                  .child(toolkit::icon(Icon::Trash, p.colors[10], 14))
                  .on_click(cx.listener<Click>([folder](RecentsView& v, const Click&, gui::Window&,
                                                        gui::Context<RecentsView>& c) { v.ask_delete(folder, c); })));
  } else {
    row.child(confirm_delete_button("okdel-" + key, 28, 10, p)
                  .on_click(cx.listener<Click>([folder](RecentsView& v, const Click&, gui::Window&,
                                                        gui::Context<RecentsView>& c) {
                    v.confirm_delete_recording(folder, c);
                  })));
  }
  return row;
}

gui::Element RecentsView::render(gui::Window& w, gui::Context<RecentsView>& cx) {
  follow_folder_while_shown(*this, w, cx);
  const Palette& p = palette_of(app_state.read(cx.app()), cx.app());
  auto body = gui::div()
                  .id("recents-body")
                  .size_full()
                  .p(20)
                  .flex_col()
                  .gap(12)
                  .child(gui::div().flex_row().items_center().gap(8)
                             .child(brand::logo(22))
                             .child(gui::text(manager::t("common-recents")).id("recents-heading").text_size(16)
                                        .font_weight(600)))
                  .child(gui::text(manager::t("home-recents-hint")).id("recents-hint").text_size(12)
                             .text_color(p.colors[9]));
  if (recordings.empty()) {
    // Until the first read of the folder is in, the list is not known to be empty.
    if (listing.listed)
      body.child(gui::div().id("recents-empty").flex_1().flex().items_center().justify_center()
                   .child(gui::text(manager::t("home-recents-empty")).text_size(13).text_color(p.colors[10])));
  } else {
    auto rows = gui::div().w_full().flex_col().gap(8).pb(24);
    for (const RecordingSummary& r : recordings) rows.child(recording_row(r, confirm_delete == r.path, p, cx));
    body.child(gui::div().id("recents-list").flex_1().min_h(0).overflow_y_scroll().child(std::move(rows)));
  }
  return window_root("recents-root", p).child(std::move(body));
}

}  // namespace pivra::home
