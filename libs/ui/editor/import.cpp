// Media import into the project: files chosen in the open panel or dropped
// on the window (copied into the bundle off the UI thread, each with its
// length probed, the movies and pictures put on the b-roll lane at the
// playhead), pasted images, background music and b-roll.

#include "ui/editor/import.h"

#include <algorithm>

#include "base/utf8.h"
#include "gui/clipboard.h"
#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "model/project/text.h"
#include "ui/editor/editor_view.h"
#include "ui/preview/probe.h"

namespace pivra::editor {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kImageCardMs = 2000;

// The kind of a file by its name: none for a name without an extension
// (".png" has none) or one that no kind takes.
std::optional<asset::AssetKind> kind_of_name(const fs::path& p) {
  const std::string name = p.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return asset::asset_kind_from_extension(std::string_view(name).substr(dot + 1));
}

std::string shown_name(const fs::path& p) {
  const std::string name = p.filename().string();
  return name.empty() || !base::is_valid_utf8(name) ? "?" : name;
}

// A new asset's length, so that its card and the b-roll tools know it: a
// picture shows for 2 s, a movie or a sound for what the prober reads.
void probe_length(asset::AssetLibrary& assets, const fs::path& bundle, std::uint64_t id) {
  auto it = std::find_if(assets.assets.begin(), assets.assets.end(), [id](const asset::Asset& a) { return a.id == id; });
  if (it == assets.assets.end() || it->duration_ms) return;
  if (it->kind == asset::AssetKind::image) {
    it->duration_ms = kImageCardMs;
  } else if (auto file = assets.absolute_path(bundle, id)) {
    it->duration_ms = preview::probe_duration_ms(*file);
  }
}

// A file named as media holds a picture or sound stream that decodes.
std::expected<void, std::string> probe_media(const fs::path& file, asset::AssetKind kind) {
  return preview::probe_stream_decodes(file, kind != asset::AssetKind::audio);
}

// One file of an import, worked out off the UI thread: a copy staged in the
// bundle, a sound file for the background music, or why it was refused.
struct ImportedFile {
  std::optional<asset::StagedImport> staged;
  std::optional<fs::path> music;
  std::string error;
};

std::vector<ImportedFile> import_off_ui(const fs::path& bundle, const std::vector<fs::path>& paths, ImportMode mode) {
  std::vector<ImportedFile> out;
  for (const fs::path& p : paths) {
    ImportedFile& file = out.emplace_back();
    const auto kind = kind_of_name(p);
    const bool refused = mode == ImportMode::Image ? kind != asset::AssetKind::image : !kind;
    if (refused) {
      file.error = manager::t_with_str("editor-unsupported-drop", "name", shown_name(p));
      continue;
    }
    if (mode == ImportMode::Drop && *kind == asset::AssetKind::audio) {
      file.music = p;
      continue;
    }
    auto staged = asset::stage_import(bundle, p, probe_media);
    if (!staged) {
      file.error = std::move(staged.error());
      continue;
    }
    if (staged->kind != asset::AssetKind::image) staged->duration_ms = preview::probe_duration_ms(staged->path());
    file.staged = std::move(*staged);
  }
  return out;
}

// The new movies and pictures on the b-roll lane from the playhead on, one
// after the other.
void place_end_to_end(EditorView& v, const std::vector<std::uint64_t>& ids) {
  std::uint64_t at = v.playhead_ms;
  for (std::uint64_t id : ids) {
    if (!v.place_broll(id, at) || !v.selected_broll) break;
    at = v.project->edit.brolls[*v.selected_broll].end_ms;
  }
}

gui::Task<void> import_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async, fs::path bundle,
                            std::vector<fs::path> paths, ImportMode mode) {
  auto work = async.background().run([bundle, paths, mode] { return import_off_ui(bundle, paths, mode); });
  std::vector<ImportedFile> done = co_await work;
  (void)async.update(self, [&](EditorView& v, Cx& cx) {
    if (!v.project || v.project->bundle_dir != bundle) return;  // another project meanwhile: the copies go
    // Listed here, where the library is kept: imports in flight at once
    // take their ids one after the other.
    std::size_t count = 0;
    std::vector<std::string> errors;
    std::vector<std::uint64_t> onto_lane;  // the movies and pictures, in order
    for (ImportedFile& file : done) {
      if (file.music) {
        v.set_background_music(*file.music, cx);
        ++count;
        continue;
      }
      if (!file.staged) {
        errors.push_back(std::move(file.error));
        continue;
      }
      const asset::AssetKind kind = file.staged->kind;
      auto id = v.assets.add_staged(bundle, std::move(*file.staged));
      if (!id) {
        errors.push_back(std::move(id.error()));
        continue;
      }
      ++count;
      if (mode != ImportMode::Image && kind != asset::AssetKind::audio) onto_lane.push_back(*id);
    }
    place_end_to_end(v, onto_lane);
    if (count > 0) v.show_brolls = true;
    report_imports(v, count, errors);
    cx.notify();
  });
}

}  // namespace

void report_imports(EditorView& v, std::size_t imported, const std::vector<std::string>& errors) {
  std::string text;
  for (const std::string& e : errors) text += (text.empty() ? "" : "\n") + e;
  if (imported > 0) {
    v.ai_input_active = false;
    text += (text.empty() ? "" : "\n") + manager::t_with_size("editor-assets-imported", "count", imported);
  }
  if (text.empty()) return;
  // One toast for the whole import: a failure stays red with the count after it.
  v.show_toast_text(std::move(text), !errors.empty());
}

void import_paths(EditorView& v, std::vector<fs::path> paths, ImportMode mode, Cx& cx) {
  if (paths.empty()) return;
  if (!v.project || !v.project->bundle_dir) {
    v.show_toast_text(manager::t("editor-no-open-project"), false);
    cx.notify();
    return;
  }
  // Probing and copying media can take long: both run off the UI thread.
  cx.spawn([bundle = *v.project->bundle_dir, paths = std::move(paths), mode](gui::WeakEntity<EditorView> self,
                                                                            gui::AsyncApp async) mutable {
      return import_task(std::move(self), std::move(async), std::move(bundle), std::move(paths), mode);
    }).detach();
}

void EditorView::import_files(Import kind, const std::string& prompt, Cx& cx) {
  if (!project || !project->bundle_dir) {
    show_toast_text(manager::t("editor-no-open-project"), false);
    cx.notify();
    return;
  }
  gui::OpenDialogOptions options;
  options.title = prompt;
  options.multiple = true;
  const ImportMode mode = kind == Import::Image ? ImportMode::Image : ImportMode::Media;
  if (mode == ImportMode::Image)
    options.filters = {{manager::t("editor-import-image"),
                        {"*.png", "*.jpg", "*.jpeg", "*.gif", "*.bmp", "*.webp", "*.heic", "*.PNG", "*.JPG", "*.JPEG"}}};
  gui::file_dialogs(cx.app()).open_files(
      options, [self = cx.weak_entity(), mode](std::optional<std::vector<fs::path>> paths, gui::App& app) {
        if (!paths || paths->empty()) return;
        (void)self.update(app, [&](EditorView& v, Cx& c) { import_paths(v, std::move(*paths), mode, c); });
      });
}

// ---- pasted images

namespace {

// The extension an image of the clipboard is stored under; none for the
// kinds the library does not take (SVG, TIFF) and for anything else.
std::optional<std::string_view> pasted_image_extension(std::string_view mime) {
  if (mime == "image/png") return "png";
  if (mime == "image/jpeg" || mime == "image/jpg") return "jpg";
  if (mime == "image/webp") return "webp";
  if (mime == "image/gif") return "gif";
  if (mime == "image/bmp" || mime == "image/x-bmp") return "bmp";
  return std::nullopt;
}

// The file a text of the clipboard names: trimmed, "file://" dropped.
std::vector<fs::path> named_files(std::string_view text) {
  std::vector<fs::path> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = project::trim_white_space(text.substr(start, end - start));
    if (line.starts_with("file://")) line.remove_prefix(7);
    if (!line.empty() && !line.starts_with('#')) out.emplace_back(std::string(line));
    start = end + 1;
  }
  return out;
}

}  // namespace

void EditorView::paste_clipboard_image(Cx& cx) {
  if (!project || !project->bundle_dir) {
    show_toast_text(manager::t("editor-no-open-project"), false);
    cx.notify();
    return;
  }
  const std::vector<gui::ClipboardEntry> entries = gui::read_clipboard();
  if (entries.empty()) {
    show_toast_text(manager::t("editor-clipboard-empty"), false);
    cx.notify();
    return;
  }
  const fs::path bundle = *project->bundle_dir;
  std::size_t imported = 0;
  bool attempted = false;
  std::vector<std::string> errors;
  const auto count = [&](const std::expected<std::uint64_t, std::string>& id) {
    attempted = true;
    if (!id) return errors.push_back(id.error());
    ++imported;
    probe_length(assets, bundle, *id);
  };
  for (const gui::ClipboardEntry& e : entries) {
    if (e.mime.starts_with("image/")) {
      if (auto ext = pasted_image_extension(e.mime)) count(assets.import_bytes(bundle, e.bytes, *ext, manager::t("menu-paste-clipboard")));
      else attempted = true;  // an SVG or TIFF picture: skipped without a word
    } else if (e.mime == gui::kMimeText || e.mime == gui::kMimeUriList) {
      for (const fs::path& p : named_files(e.bytes)) {
        std::error_code ec;
        if (kind_of_name(p) == asset::AssetKind::image && fs::is_regular_file(p, ec)) count(assets.import_file(bundle, p));
      }
    }
  }
  if (imported > 0) (void)assets.save(bundle);
  if (imported > 0 || !errors.empty()) {
    if (imported > 0) show_brolls = true;
    report_imports(*this, imported, errors);
  } else if (!attempted) {
    show_toast_text(manager::t("editor-clipboard-not-image"), false);
  }
  cx.notify();
}

void EditorView::add_broll_file(const std::filesystem::path& file, Cx& cx) { import_paths(*this, {file}, ImportMode::Media, cx); }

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
