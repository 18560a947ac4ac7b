#include "ui/home/home_view.h"

#include <QString>

#include "base/diag.h"
#include "i18n/manager.h"
#include "model/project/project.h"
#include "ui/home/hooks.h"

namespace pivra::home {

namespace fs = std::filesystem;
using toolkit::textinput::InputSel;
using toolkit::textinput::TextField;

namespace {

TextField new_field(std::string text = {}) {
  TextField f;
  f.text = std::move(text);
  f.limit = kFieldLimit;
  return f;
}

std::string lowered(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

}  // namespace

gui::WindowOptions HomeView::window_options() {
  gui::WindowOptions options;
  options.title = kHomeTitle;
  options.size = {1200, 720};
  options.min_size = gui::Size{900, 600};
  return options;
}

HomeView HomeView::create(StateHandle state, gui::Context<HomeView>& cx) {
  HomeView v;
  v.app_state = std::move(state);
  v.search = new_field();
  follow_recordings(v, cx);
  v.sync_posters(cx);
  return v;
}

// ---------------------------------------------------------------- the list

void HomeView::refresh_recents(gui::Context<HomeView>& cx) { request_listing(*this, cx); }

void HomeView::take_recordings(std::vector<RecordingSummary> list, gui::Context<HomeView>& cx) {
  recordings = std::move(list);
  if (confirm_delete && !folder_exists(*confirm_delete)) confirm_delete.reset();
  if (rename && !folder_exists(rename->folder)) rename.reset();
  sync_posters(cx);
}

std::vector<const RecordingSummary*> filter_recordings(const std::vector<RecordingSummary>& list,
                                                       const std::string& query) {
  const std::string wanted = QString::fromStdString(query).trimmed().toLower().toStdString();
  std::vector<const RecordingSummary*> out;
  for (const RecordingSummary& r : list)
    if (wanted.empty() || lowered(r.title).find(wanted) != std::string::npos) out.push_back(&r);
  return out;
}

gui::Point card_menu_origin(gui::Point at, gui::Size window) {
  auto clamp = [](float v, float hi) { return std::max(kMenuMargin, std::min(v, hi)); };
  return {clamp(at.x, window.width - kMenuWidth - kMenuMargin), clamp(at.y, window.height - kMenuHeight - kMenuMargin)};
}

// ---------------------------------------------------------------- actions

void HomeView::open_recording(const fs::path& folder, gui::Context<HomeView>& cx) {
  card_menu.reset();
  if (confirm_delete == folder || (rename && rename->folder == folder)) {
    cx.notify();
    return;
  }
  search.active = false;
  cx.notify();
  // The last opened project, saved, and the editor on it; the recording
  // bundle of a running take stays as it is.
  cx.defer([s = app_state, folder](gui::App& app) { hooks(app).open_project(s, folder, app); });
}

void HomeView::open_card_menu(const fs::path& folder, gui::Point at, gui::Window& w, gui::Context<HomeView>& cx) {
  card_menu = CardMenu{folder, at};
  w.stop_propagation();
  cx.notify();
}

void HomeView::on_root_mouse_down(const gui::MouseDownEvent&, gui::Window& w, gui::Context<HomeView>& cx) {
  if (!search.active && !rename) w.focus(focus_handle);
  if (card_menu) {
    card_menu.reset();
    cx.notify();
  }
}

void HomeView::start_rename(const fs::path& folder, gui::Window& w, gui::Context<HomeView>& cx) {
  card_menu.reset();
  confirm_delete.reset();
  Rename r{folder, new_field(project::project_title(folder))};
  r.field.sel = InputSel::all(r.field.text);
  r.field.active = true;
  rename = std::move(r);
  search.active = false;
  search.marked.reset();
  w.focus(rename->field.focus);
  cx.notify();
}

void HomeView::reveal_recording(const fs::path& folder, gui::Context<HomeView>& cx) {
  card_menu.reset();
  cx.notify();
  if (folder_exists(folder)) hooks(cx.app()).reveal_folder(app_state, folder, cx.app());
}

void HomeView::ask_delete(const fs::path& folder, gui::Context<HomeView>& cx) {
  card_menu.reset();
  confirm_delete = folder;
  cx.notify();
}

bool HomeView::commit_rename(gui::Context<HomeView>& cx) {
  if (!rename) return false;
  const fs::path folder = rename->folder;
  const std::string title = rename->field.text;
  if (auto written = project::write_project_title(folder, title); !written) {
    diag::log("home: rename failed: " + std::string(written.error().message()));
    (void)app_state.update(cx.app(), [](state::AppState& st, gui::Context<state::AppState>&) {
      st.last_error = manager::t("editor-rename-failed");
    });
    return false;
  }
  rename.reset();
  std::shared_ptr<state::WindowSteps> steps;
  (void)app_state.update(cx.app(), [&](state::AppState& st, gui::Context<state::AppState>&) {
    st.last_error.reset();
    steps = st.services().windows;
  });
  refresh_recents(cx);
  if (steps) steps->install_menus(cx.app());
  return true;
}

void HomeView::save_rename_clicked(gui::Window& w, gui::Context<HomeView>& cx) {
  w.stop_propagation();
  (void)commit_rename(cx);
  cx.notify();
}

void HomeView::confirm_delete_recording(const fs::path& folder, gui::Window& w, gui::Context<HomeView>& cx) {
  w.stop_propagation();
  (void)delete_listed_recording(app_state, folder, cx.app());
  confirm_delete.reset();
  refresh_recents(cx);
  cx.notify();
}

void HomeView::take_screenshot(gui::Context<HomeView>& cx) {
  (void)app_state.update(cx.app(), [](state::AppState& st, gui::Context<state::AppState>&) { st.last_error.reset(); });
  cx.notify();
  cx.defer([s = app_state](gui::App& app) { hooks(app).open_shot_menu(s, app); });
}

void HomeView::grant_access(gui::Context<HomeView>& cx) {
  cx.defer([s = app_state](gui::App& app) { hooks(app).open_permissions(s, app); });
}

void HomeView::see_all_recents(gui::Window& w, gui::Context<HomeView>& cx) {
  w.stop_propagation();
  cx.defer([s = app_state](gui::App& app) { hooks(app).open_recents(s, app); });
}

// ---------------------------------------------------------------- the text fields

TextField* HomeView::active_field() {
  if (rename) return &rename->field;
  return search.active ? &search : nullptr;
}

void HomeView::on_key_down(const gui::KeyDownEvent& e, gui::Window& w, gui::Context<HomeView>& cx) {
  if (!active_field()) return;
  if (e.key == "enter" || e.key == "return") {
    w.stop_propagation();
    if (rename) (void)commit_rename(cx);
    cx.notify();
  } else if (e.key == "escape") {
    w.stop_propagation();
    rename.reset();
    search.active = false;
    search.marked.reset();
    w.focus(focus_handle);
    cx.notify();
  }
}

void HomeView::focus_search(const gui::ClickEvent& e, gui::Window& w, gui::Context<HomeView>& cx) {
  rename.reset();
  search.active = true;
  if (e.down.click_count >= 2) search.sel = InputSel::all(search.text);
  search.marked.reset();
  w.focus(search.focus);
  w.stop_propagation();
  cx.notify();
}

}  // namespace pivra::home
