// The editor's file menu: the popover under the title bar's menu button
// (Open Project…, Save, Show Project in File Manager, Export Video, Close)
// and what each entry does. Every entry closes the menu first.

#include <fmt/format.h>

#include "base/diag.h"
#include "base/replace_file.h"
#include "base/utf8.h"
#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "ui/app/windows.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/panels.h"
#include "ui/editor/toast_state.h"
#include "ui/state/app_state.h"
#include "ui/state/export_dialog.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

using toolkit::Icon;

namespace {

// The work that opens or changes other windows runs after the current event.
template <void (windows::Windows::*Op)(const windows::StateHandle&, gui::App&)>
void after_event(EditorView& v, Cx& cx) {
  cx.app().defer([s = v.app_state](gui::App& app) { (windows::ops(app).*Op)(s, app); });
}

struct Entry {
  const char* id;
  const char* label_id;
  Icon icon;
  const char* shortcut;  // a display hint only: the keys are bound elsewhere
  void (*run)(EditorView&, Cx&);
  bool separator_before = false;
};

const Entry kEntries[] = {
    {"ed-file-open", "menu-open-project", Icon::Folder, "cmd-o",
     [](EditorView& v, Cx& cx) {
       v.save_edit();
       after_event<&windows::Windows::prompt_open_project>(v, cx);
     }},
    {"ed-file-save", "menu-save", Icon::Stack, "cmd-s", [](EditorView& v, Cx&) { v.save_from_menu(); }},
    {"ed-file-reveal", "editor-current-project", Icon::Compass, nullptr,
     [](EditorView& v, Cx& cx) { after_event<&windows::Windows::reveal_project>(v, cx); }},
    {"ed-file-export", "menu-export-video", Icon::DownloadSimple, nullptr,
     [](EditorView& v, Cx&) { v.toggle_export_dialog(); }},
    {"ed-file-close", "menu-close", Icon::X, "cmd-w", [](EditorView& v, Cx&) { v.close_editor(); }, true},
};

}  // namespace

void EditorView::save_from_menu() {
  if (!project) return;
  // Asked for, the edit is written even where it did not change since.
  saved_edit.reset();
  save_edit();
  // A failed write keeps its error toast up; the edit stays in memory.
  if (!edit_save_error) show_toast_text(manager::t("common-saved"), false);
}

void EditorView::close_editor() {
  if (!project) return;
  kill_preview();
  const std::uint32_t told = edit_kept_beside_told;
  save_edit();
  if (edit_save_error) {
    diag::log("close: the edit could not be saved, the editor stays open");
    show_toast_text(manager::t_with_str("editor-close-unsaved", "error", *edit_save_error), true);
    if (!project->bundle_dir || std::filesystem::exists(*project->bundle_dir)) return;
    offer_save_elsewhere();
    return;
  }
  // Where its edit went is read before the window goes; the next close closes.
  if (edit_kept_beside_told != told) {
    diag::log("close: the edit was kept beside a newer edit.json; said first, the editor stays open");
    return;
  }
  diag::log("op: close editor");
  windows::restore_record_bar_after_editor(app_state, *app);
  close_window();
}

void EditorView::offer_save_elsewhere() {
  toast_state->toast_action =
      ToastAction{"editor-save-edit-elsewhere", [](EditorView& v, Cx& cx) { v.save_edit_elsewhere(cx); }};
}

void EditorView::save_edit_elsewhere(Cx& cx) {
  if (!project) return;
  gui::SaveDialogOptions options;
  options.title = manager::t("editor-save-edit-elsewhere");
  options.suggested_name = project->name() + " edit.json";
  if (const state::AppState* st = app_state.read(cx.app())) options.directory = state::recordings_folder(st->settings);
  gui::file_dialogs(cx.app()).save_file(options, [self = cx.weak_entity()](std::optional<std::filesystem::path> file, gui::App& app) {
    if (!file || file->empty()) return;
    (void)self.update(app, [&](EditorView& v, Cx& c) {
      if (!v.project) return;
      const auto kept = std::make_shared<const project::EditDecision>(v.project->edit);
      auto text = project::edit_json_text(*kept);
      auto written = text ? base::replace_file(*file, *text) : std::unexpected(base::IoError{text.error(), {}});
      if (!written) {
        v.show_toast_text(manager::t_with_str("editor-save-failed", "error", written.error().message()), true);
        v.offer_save_elsewhere();
      } else {
        diag::log("save: the edit of a take whose folder is gone saved elsewhere");
        v.saved_elsewhere = kept;
        v.edit_save_error.reset();
        v.show_toast_text(manager::t_with_str("editor-edit-saved-elsewhere", "file", base::to_valid_utf8(file->native())),
                          false);
        if (std::exchange(v.replace_waits, false)) {
          v.blocker.reset();
          v.open_from_state(c);
        }
      }
      c.notify();
    });
  });
}

gui::Element render_file_menu(EditorView& v, const EditorTheme& theme, Cx& cx) {
  (void)v;
  gui::Element pop = gui::div()
                         .id("ed-file-menu-pop")
                         .absolute()
                         .top(36)
                         .left(0)
                         // Wide enough for "Show Project in File Manager" on one line.
                         .w(252)
                         .rounded(10)
                         .border(1)
                         .border_color(theme.border)
                         .bg(theme.panel_bg)
                         .shadow(gui::BoxShadow{gui::Rgba{0, 0, 0, 0.45f}, {0, 8}, 20, 0})
                         .p(6)
                         .flex_col()
                         // Presses inside never reach the editor beneath (a stopped press
                         // would be no click for the rows either).
                         .occlude();
  for (const Entry& e : kEntries) {
    if (e.separator_before) pop.child(gui::div().flex_none().h(1).mt(4).mb(4).mx(6).bg(theme.border));
    gui::Element row = gui::div()
                           .id(e.id)
                           .flex_none()  // the popover hangs below a 30-px cluster: rows keep their height
                           .h(32)
                           .px(10)
                           .rounded(8)
                           .flex_row()
                           .items_center()
                           .gap(10)
                           .cursor(gui::CursorStyle::PointingHand)
                           .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
                           .child(toolkit::icon(e.icon, theme.text_secondary, 14))
                           .child(gui::text(manager::t(e.label_id)).flex_1().whitespace_nowrap().text_size(13).text_color(theme.text));
    if (e.shortcut) {
      row.child(gui::text(toolkit::widgets::shortcut_label(e.shortcut)).text_size(11).text_color(theme.text_secondary));
    }
    const auto run = e.run;
    row.on_click(cx.listener<gui::ClickEvent>([run, id = e.id](EditorView& view, const gui::ClickEvent&, gui::Window&,
                                                               Cx& c) {
      diag::log(fmt::format("op: file menu {}", id));
      view.file_menu_open = false;
      run(view, c);
      c.notify();
    }));
    pop.child(std::move(row));
  }
  return toolkit::widgets::fade_in_maybe_slide(std::move(pop), "ed-file-menu-in", true).priority(kFileMenuLayer);
}

}  // namespace pivra::editor
