// Media import into the project: files chosen in the open panel or dropped
// on the window, pictures pasted from the clipboard and the background
// music, all through one import: checked, probed and copied into the bundle
// off the UI thread, then listed where the library is kept (the movies and
// pictures put on the b-roll lane at the playhead, a sound made the music).

#include "ui/editor/import.h"

#include <algorithm>
#include <fstream>

#include "base/utf8.h"
#include "gui/clipboard.h"
#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "model/project/text.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/import_picture.h"
#include "ui/preview/probe.h"

namespace pivra::editor {

namespace fs = std::filesystem;

namespace {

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

// A file named as media holds a picture or sound stream that decodes; a
// picture is read by the image libraries first (`picture` keeps what they
// found), and one that FFmpeg reads itself is decoded by it too, as the
// preview and the export do.
std::expected<void, std::string> probe_media(const fs::path& file, asset::AssetKind kind,
                                             std::optional<PictureCheck>& picture) {
  if (kind != asset::AssetKind::image) return preview::probe_stream_decodes(file, kind == asset::AssetKind::video);
  auto checked = check_picture(file);
  if (!checked) return std::unexpected(std::move(checked.error()));
  picture = std::move(*checked);
  if (picture->png) return {};
  return preview::probe_stream_decodes(file, true);
}

// The first frame kept in place of a file FFmpeg cannot read (HEIF, an
// animated WebP), as PNG.
std::expected<void, std::string> keep_first_frame(asset::StagedImport& staged, const std::vector<std::uint8_t>& png) {
  std::ofstream out(staged.path(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  out.close();
  if (!out) return std::unexpected(manager::translate("error-picture-not-kept", {{"name", staged.name}}));
  staged.extension = "png";
  return {};
}

// Whether `file` lies in the bundle's assets folder already (the music
// chosen again from there): it is used where it is, not copied again.
bool in_assets(const fs::path& bundle, const fs::path& file) {
  const fs::path assets_dir = (bundle / "assets").lexically_normal();
  const auto [end, _] = std::mismatch(assets_dir.begin(), assets_dir.end(), file.begin(), file.end());
  return end == assets_dir.end();
}

// Whether the mode takes a file of this kind.
bool takes(ImportMode mode, std::optional<asset::AssetKind> kind) {
  switch (mode) {
    case ImportMode::Image:
    case ImportMode::Paste: return kind == asset::AssetKind::image;
    case ImportMode::Music: return kind == asset::AssetKind::audio;
    case ImportMode::Media:
    case ImportMode::Drop: return kind.has_value();
  }
  return false;
}

// One source of an import, worked out off the UI thread: a copy staged in
// the bundle, or why it was refused. A sound that becomes the music is
// `music`: staged, or where it is when it lies in the assets folder.
struct ImportedFile {
  std::optional<asset::StagedImport> staged;
  bool music = false;
  std::optional<fs::path> music_in_place;
  std::string error;
  std::string note;  // said beside the count (an animated picture taken as its first frame)
};

ImportedFile import_one(const fs::path& bundle, const ImportSource& source, ImportMode mode) {
  ImportedFile file;
  std::optional<PictureCheck> picture;
  const asset::MediaProbe probe = [&picture](const fs::path& f, asset::AssetKind kind) {
    return probe_media(f, kind, picture);
  };
  std::expected<asset::StagedImport, std::string> staged = std::unexpected(std::string());
  if (source.file.empty()) {
    staged = asset::stage_bytes(bundle, source.bytes, source.extension, manager::t("menu-paste-clipboard"), probe);
  } else {
    const auto kind = kind_of_name(source.file);
    if (!takes(mode, kind)) {
      file.error = manager::t_with_str("editor-unsupported-drop", "name", shown_name(source.file));
      return file;
    }
    file.music = (mode == ImportMode::Drop || mode == ImportMode::Music) && *kind == asset::AssetKind::audio;
    std::error_code ec;
    if (file.music && in_assets(bundle, fs::absolute(source.file, ec).lexically_normal())) {
      file.music_in_place = fs::absolute(source.file, ec).lexically_normal();
      return file;
    }
    staged = asset::stage_import(bundle, source.file, probe);
  }
  if (!staged) {
    file.error = std::move(staged.error());
    return file;
  }
  if (picture && picture->png) {
    if (auto kept = keep_first_frame(*staged, *picture->png); !kept) {
      file.error = std::move(kept.error());
      return file;
    }
  }
  if (picture && picture->animated)
    file.note = manager::translate("editor-import-first-frame", {{"name", staged->name}});
  if (staged->kind != asset::AssetKind::image) staged->duration_ms = preview::probe_decodable_duration_ms(staged->path(), staged->kind == asset::AssetKind::video);
  file.staged = std::move(*staged);
  return file;
}

gui::Task<void> import_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async, fs::path bundle,
                            std::vector<ImportSource> sources, ImportMode mode) {
  auto work = async.background().run([bundle, sources = std::move(sources), mode] {
    std::vector<ImportedFile> out;
    out.reserve(sources.size());
    for (const ImportSource& source : sources) out.push_back(import_one(bundle, source, mode));
    return out;
  });
  std::vector<ImportedFile> done = co_await work;
  (void)async.update(self, [&](EditorView& v, Cx& cx) {
    if (!v.project || v.project->bundle_dir != bundle) return;  // another project meanwhile: the copies go
    // Listed here, where the library is kept: imports in flight at once
    // take their ids one after the other.
    std::size_t count = 0;
    bool onto_library = false;
    std::vector<std::string> errors, notes;
    std::vector<std::uint64_t> onto_lane;  // the movies and pictures, in order
    for (ImportedFile& file : done) {
      if (file.music_in_place) {
        v.apply_background_music(*file.music_in_place, cx);
        ++count;
        continue;
      }
      if (!file.staged) {
        errors.push_back(std::move(file.error));
        continue;
      }
      const asset::AssetKind kind = file.staged->kind;
      if (!file.note.empty()) notes.push_back(std::move(file.note));
      auto id = v.assets.add_staged(bundle, std::move(*file.staged));
      if (!id) {
        errors.push_back(std::move(id.error()));
        continue;
      }
      ++count;
      if (file.music) {
        if (auto copy = v.assets.absolute_path(bundle, *id)) v.apply_background_music(*copy, cx);
        continue;
      }
      onto_library = true;
      if ((mode == ImportMode::Media || mode == ImportMode::Drop) && kind != asset::AssetKind::audio)
        onto_lane.push_back(*id);
    }
    // The new movies and pictures on the b-roll lane from the playhead on,
    // one after the other.
    if (!onto_lane.empty()) v.place_brolls(onto_lane, v.playhead_ms, notes);
    if (onto_library) v.show_brolls = true;
    // The music chosen in its own panel shows in the Audio tab, without a count.
    report_imports(v, mode == ImportMode::Music ? 0 : count, errors, notes);
    cx.notify();
  });
}

}  // namespace

void report_imports(EditorView& v, std::size_t imported, const std::vector<std::string>& errors,
                    const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& e : errors) text += (text.empty() ? "" : "\n") + e;
  for (const std::string& n : notes) text += (text.empty() ? "" : "\n") + n;
  if (imported > 0) {
    v.ai_input_active = false;
    text += (text.empty() ? "" : "\n") + manager::t_with_size("editor-assets-imported", "count", imported);
  }
  if (text.empty()) return;
  // One toast for the whole import: a failure stays red with the count after it.
  v.show_toast_text(std::move(text), !errors.empty());
}

void import_sources(EditorView& v, std::vector<ImportSource> sources, ImportMode mode, Cx& cx) {
  if (sources.empty()) return;
  if (!v.project || !v.project->bundle_dir) {
    v.show_toast_text(manager::t("editor-no-open-project"), false);
    cx.notify();
    return;
  }
  // Probing and copying media can take long: both run off the UI thread.
  cx.spawn([bundle = *v.project->bundle_dir, sources = std::move(sources), mode](gui::WeakEntity<EditorView> self,
                                                                                gui::AsyncApp async) mutable {
      return import_task(std::move(self), std::move(async), std::move(bundle), std::move(sources), mode);
    }).detach();
}

void import_paths(EditorView& v, std::vector<fs::path> paths, ImportMode mode, Cx& cx) {
  std::vector<ImportSource> sources;
  sources.reserve(paths.size());
  for (fs::path& p : paths) sources.push_back({.file = std::move(p), .bytes = {}, .extension = {}});
  import_sources(v, std::move(sources), mode, cx);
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
  // The clipboard is read here (Qt's is the UI thread's); what it holds is
  // written or copied into the bundle by the import, off the UI thread.
  std::vector<gui::ClipboardEntry> entries = gui::read_clipboard();
  if (entries.empty()) {
    show_toast_text(manager::t("editor-clipboard-empty"), false);
    cx.notify();
    return;
  }
  std::vector<ImportSource> sources;
  bool attempted = false;
  for (gui::ClipboardEntry& e : entries) {
    if (e.mime.starts_with("image/")) {
      attempted = true;  // an SVG or TIFF picture is skipped without a word
      if (auto ext = pasted_image_extension(e.mime))
        sources.push_back({.file = {}, .bytes = std::move(e.bytes), .extension = std::string(*ext)});
    } else if (e.mime == gui::kMimeText || e.mime == gui::kMimeUriList) {
      for (fs::path& p : named_files(e.bytes)) {
        std::error_code ec;
        if (kind_of_name(p) != asset::AssetKind::image || !fs::is_regular_file(p, ec)) continue;
        attempted = true;
        sources.push_back({.file = std::move(p), .bytes = {}, .extension = {}});
      }
    }
  }
  if (!attempted) {
    show_toast_text(manager::t("editor-clipboard-not-image"), false);
    cx.notify();
    return;
  }
  import_sources(*this, std::move(sources), ImportMode::Paste, cx);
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
  std::error_code ec;
  if (!path || !fs::is_regular_file(*path, ec)) return apply_background_music(std::nullopt, cx);
  // The preview and the export hand it to ffmpeg as an absolute file: path.
  fs::path music = fs::absolute(*path, ec).lexically_normal();
  // A copy in the bundle travels with the project; it is made off the UI
  // thread, and the music set once it is listed.
  if (project && project->bundle_dir && !in_assets(*project->bundle_dir, music))
    return import_paths(*this, {std::move(music)}, ImportMode::Music, cx);
  apply_background_music(std::move(music), cx);
}

void EditorView::apply_background_music(std::optional<std::filesystem::path> music, Cx& cx) {
  snapshot_for_undo();
  if (project) {
    if (music) {
      project->edit.audio.background_music =
          project->bundle_dir ? asset::stored_path(*project->bundle_dir, *music) : music->string();
    }
    else project->edit.audio.background_music.reset();
  }
  inspector_tab = InspectorTab::Audio;
  save_edit();
  if (playing) start_preview(true, cx);
  cx.notify();
}

}  // namespace pivra::editor
