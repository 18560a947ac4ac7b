// Media import into the project: files, pasted images, background music and b-roll.
// (Declared in editor_view.h; the file, image and b-roll imports stay no-ops
// until that part of the editor is built.)

#include <algorithm>

#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::import_files(Import, const std::string&, Cx&) {}
void EditorView::paste_clipboard_image(Cx&) {}
void EditorView::add_broll_file(const std::filesystem::path&, Cx&) {}

// ---- background music

void EditorView::pick_bg_music(Cx& cx) {
  gui::OpenDialogOptions options;
  options.title = manager::t("editor-select-bg-music");
  options.filters = {{manager::t("editor-bg-music"), {"*.mp3", "*.m4a", "*.aac", "*.wav", "*.flac", "*.ogg", "*.opus", "*.aiff", "*.aif"}}};
  gui::file_dialogs(cx.app()).open_files(
      options, [self = cx.weak_entity()](std::optional<std::vector<std::filesystem::path>> paths, gui::App& app) {
        if (!paths || paths->empty()) return;
        (void)self.update(app, [&](EditorView& v, Cx& c) { v.set_background_music(paths->front(), c); });
      });
}

void EditorView::set_background_music(std::optional<std::filesystem::path> path, Cx& cx) {
  namespace fs = std::filesystem;
  commit_undo_snapshot();
  if (project) {
    undo_stack.push_back(project->edit);
    undo_pending = true;
  }
  std::optional<fs::path> music;
  std::error_code ec;
  if (path && fs::is_regular_file(*path, ec)) {
    // The preview and the export hand it to ffmpeg as an absolute file: path.
    music = fs::absolute(*path, ec).lexically_normal();
    if (project && project->bundle_dir) {
      const fs::path assets_dir = (*project->bundle_dir / "assets").lexically_normal();
      const auto [end, _] = std::mismatch(assets_dir.begin(), assets_dir.end(), music->begin(), music->end());
      if (end != assets_dir.end()) {
        // A copy in the bundle travels with the project; the outside file serves when the copy fails.
        if (auto id = assets.import_file(*project->bundle_dir, *music)) {
          if (auto copy = assets.absolute_path(*project->bundle_dir, *id)) music = *copy;
        }
      }
    }
  }
  if (project) {
    if (music) project->edit.audio.background_music = music->string();
    else project->edit.audio.background_music.reset();
  }
  inspector_tab = InspectorTab::Audio;
  save_edit();
  if (playing) start_preview(true, cx);
  cx.notify();
}

}  // namespace pivra::editor
