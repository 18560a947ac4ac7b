// The project commands: a new blank project, a project opened from the open
// panel or a path, the open project's bundle renamed or shown in the file
// manager.

#include <system_error>

#include <fmt/format.h>

#include "base/bundle_files.h"
#include "base/diag.h"
#include "base/folder_state.h"
#include "base/rename_no_replace.h"
#include "base/reveal.h"
#include "base/utf8.h"
#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "model/project/project.h"
#include "model/settings/settings.h"
#include "record/live/live_session.h"
#include "ui/app/menus.h"
#include "ui/windows/app_windows.h"
#include "ui/editor/editor_view.h"
#include "ui/windows/shot_flows.h"

namespace pivra::windows {

namespace fs = std::filesystem;

namespace {

using editor::EditorView;

bool holds_session(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / base::bundle::kSession, ec);
}

// The editor window of the state's slot, when it is open.
std::optional<gui::WindowHandle<EditorView>> open_editor_handle(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return std::nullopt;
  auto h = st->window_slots.editor.as<EditorView>();
  if (!h || !h->is_open(app)) return std::nullopt;
  return h;
}

// A notice in the editor window; nowhere when there is none.
bool editor_toast(const StateHandle& s, const std::string& text, bool error, gui::App& app) {
  auto editor = open_editor_handle(s, app);
  if (!editor) return false;
  return editor
      ->update(app,
               [&](EditorView& v, gui::Window&, gui::Context<EditorView>& cx) {
                 v.show_toast_text(text, error);
                 cx.notify();
               })
      .has_value();
}

bool same_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

}  // namespace

std::optional<fs::path> find_session_root(const fs::path& chosen) {
  if (holds_session(chosen)) return chosen;
  std::error_code ec;
  if (fs::is_regular_file(chosen, ec) && holds_session(chosen.parent_path())) return chosen.parent_path();
  return std::nullopt;
}

void record_project(state::AppState& st, const fs::path& bundle, gui::Context<state::AppState>& cx) {
  st.last_project_path = bundle;
  st.settings.last_bundle = bundle;
  st.persist_settings(cx);
}

namespace {

// A chosen path that is no project: said in the open editor, else kept for
// the home window.
void report_not_a_project(const StateHandle& s, gui::App& app) {
  const std::string text = manager::t("editor-not-a-project");
  if (!editor_toast(s, text, false, app)) {
    (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) { st.last_error = text; });
  }
}

// The take being recorded (or about to be) named: it opens once it is
// saved, and that is said rather than nothing done.
bool report_being_recorded(const StateHandle& s, const fs::path& chosen, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st || st->phase == state::RecordingPhase::Idle) return false;
  const auto names = [&](const std::optional<fs::path>& bundle) {
    if (!bundle) return false;
    std::error_code ec;
    for (const fs::path& p : {chosen, chosen.parent_path()})
      if (same_path(p, *bundle) || fs::equivalent(p, *bundle, ec)) return true;
    return false;
  };
  if (!names(st->current_bundle) && !names(st->pending_bundle)) return false;
  const std::string text = manager::t("editor-take-being-recorded");
  if (!editor_toast(s, text, false, app)) open_shot_toast(s, text, app);
  return true;
}

// The bundle of `chosen` remembered and opened in the editor; false when
// `chosen` is no project.
bool open_chosen(const StateHandle& s, const fs::path& chosen, gui::App& app) {
  const std::optional<fs::path> bundle = find_session_root(chosen);
  if (!bundle) return false;
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>& cx) { record_project(st, *bundle, cx); });
  open_editor(s, app);
  return true;
}

}  // namespace

void open_project_path(const StateHandle& s, const fs::path& path, gui::App& app) {
  if (report_being_recorded(s, path, app) || open_chosen(s, path, app)) return;
  // An interrupted take (its card in Home): restored as the bar's Restore does, and opened.
  bool restored = false;
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>& cx) {
    restored = st.recover_incomplete_at(path, cx);
  });
  if (restored) return;
  report_not_a_project(s, app);
  menu::install(app);
}

void prompt_open_project(const StateHandle& s, gui::App& app) {
  gui::OpenDialogOptions options;
  options.title = manager::t("editor-open-project-prompt");
  options.multiple = false;
  // A bundle is opened as a document, not browsed: one that holds nothing
  // is then said to be no project rather than shown as an empty folder.
  options.document_folder_suffix = fmt::format(".{}", project::kProjectExtension);
  gui::file_dialogs(app).open_files(options, [s](std::optional<std::vector<fs::path>> answer, gui::App& app) {
    if (!answer || answer->empty()) return;  // cancelled: nothing to say
    // Only the first chosen path counts.
    if (report_being_recorded(s, answer->front(), app)) return;
    if (open_chosen(s, answer->front(), app)) menu::install(app);
    else report_not_a_project(s, app);
  });
}

void prompt_rename_project(const StateHandle& s, gui::App& app) {
  std::optional<fs::path> current;
  if (auto editor = open_editor_handle(s, app)) {
    if (auto root = editor->root(app))
      if (const EditorView* v = root->read(app)) current = v->bundle_path();
  }
  if (!current) {
    if (const state::AppState* st = s.read(app)) current = st->last_project_path;
  }
  if (!current) return;
  gui::SaveDialogOptions options;
  options.title = manager::t("menu-rename");
  options.directory = current->parent_path();
  options.suggested_name = current->filename().string();
  gui::file_dialogs(app).save_file(options, [s, current = *current](std::optional<fs::path> chosen, gui::App& app) {
    if (!chosen) return;
    (void)rename_project(s, current, *chosen, app);
  });
}

std::string rename_project(const StateHandle& s, const fs::path& current, const fs::path& chosen, gui::App& app) {
  const fs::path target = project::with_project_extension(chosen);
  if (same_path(target, current)) return "";
  // The existence test and the move are one step: a bundle that appears
  // under the new name meanwhile is never overwritten.
  if (auto moved = base::rename_no_replace(current, target); !moved) {
    const char* id =
        moved.error().kind == base::RenameError::Kind::Exists ? "editor-rename-exists" : "editor-rename-failed";
    diag::log("rename_project: " + moved.error().message());
    (void)editor_toast(s, manager::t(id), true, app);
    return id;
  }
  bool editor_followed = false;
  if (auto editor = open_editor_handle(s, app)) {
    editor_followed = editor
                          ->update(app,
                                   [&](EditorView& v, gui::Window&, gui::Context<EditorView>& cx) {
                                     const auto shown = v.bundle_path();
                                     if (!shown || !same_path(*shown, current)) return false;
                                     v.bundle_moved(target);
                                     cx.notify();
                                     return true;
                                   })
                          .value_or(false);
  }
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>& cx) {
    const auto follow = [&](std::optional<fs::path>& p) {
      if (editor_followed || (p && same_path(*p, current))) p = target;
    };
    follow(st.last_project_path);
    follow(st.settings.last_bundle);
    // The last take's bundle moved too.
    if (st.last_bundle && same_path(*st.last_bundle, current)) st.last_bundle = target;
    if (st.last_take && same_path(st.last_take->bundle, current)) st.last_take->bundle = target;
    st.persist_settings(cx);
  });
  menu::install(app);
  return "";
}

void new_blank_project(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  const std::optional<fs::path>& chosen = st->settings.advanced.recordings_folder;
  const fs::path folder = chosen && !chosen->empty() ? *chosen : settings::default_recordings_dir();
  const fs::path bundle = live::next_bundle_path_in(folder);
  // A folder that became read-only says where another one is chosen.
  std::expected<project::Project, std::string> made =
      std::unexpected(manager::t_with_str("error-recordings-folder-read-only", "folder", base::to_valid_utf8(folder.string())));
  if (!base::folder_state(folder).read_only()) made = project::Project::create_blank(bundle);
  if (!made) {
    diag::log("new_blank_project: " + made.error());
    (void)s.update(app, [&](state::AppState& a, gui::Context<state::AppState>&) { a.last_error = made.error(); });
    return;
  }
  (void)s.update(app, [&](state::AppState& a, gui::Context<state::AppState>& cx) { record_project(a, bundle, cx); });
  open_editor(s, app);
  menu::install(app);
}

void reveal_project(const StateHandle& s, gui::App& app) {
  std::optional<fs::path> path;
  if (auto editor = open_editor_handle(s, app))
    if (auto root = editor->root(app))
      if (const EditorView* v = root->read(app)) path = v->bundle_path();
  if (!path)
    if (const state::AppState* st = s.read(app)) path = st->settings.last_bundle;
  std::error_code ec;
  if (!path || !fs::exists(*path, ec)) return;
  reveal_file(s, *path, app);
}

FileManager FileManager::desktop() { return {[](const fs::path& item) { return base::show_in_file_manager(item); }}; }

void reveal_file(const StateHandle& s, const fs::path& path, gui::App& app) {
  struct Task {
    static gui::Task<void> run(gui::AsyncApp async, StateHandle s, fs::path path, FileManager files) {
      auto job = async.background().run([files, path] { return files.show(path); });
      if (co_await job) co_return;
      diag::log("reveal: no file manager showed " + base::to_valid_utf8(path.string()));
      (void)async.update([&](gui::App& app) {
        ops(app).open_shot_toast(s, manager::t_with_str("reveal-failed", "path", base::to_valid_utf8(path.parent_path().string())), app);
      });
    }
  };
  app.foreground().spawn(Task::run(app.to_async(), s, path, file_manager(app))).detach();
}

FileManager& file_manager(gui::App& app) {
  if (!app.try_global<FileManager>()) app.set_global(FileManager::desktop());
  return *app.try_global<FileManager>();
}

}  // namespace pivra::windows
