#pragma once
// Media brought into the open project: the open panel's imports, the files
// dropped on the window, pasted pictures and the background music share one
// import, run off the UI thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/editor/editor_view.h"

namespace pivra::editor {

// Media: any file a kind takes; Image: pictures only; Drop: sound files
// become the background music, the rest are assets; Music: the one sound
// file becomes the background music; Paste: the pictures of the clipboard.
// Media and Drop also put the movies and pictures on the b-roll lane, end
// to end from the playhead.
enum class ImportMode : std::uint8_t { Media, Image, Drop, Music, Paste };

// One thing an import brings in: a file by its name, or (with `file`
// empty) the bytes of a picture pasted, stored under `extension`.
struct ImportSource {
  std::filesystem::path file;
  std::string bytes;
  std::string extension;
};

// Copies the sources into the asset library off the UI thread (their
// lengths probed), lists them where the library is kept and says how it
// went in one toast.
void import_sources(EditorView& v, std::vector<ImportSource> sources, ImportMode mode, Cx& cx);
void import_paths(EditorView& v, std::vector<std::filesystem::path> paths, ImportMode mode, Cx& cx);

// The toast of an import: the failures in red with the count of the files
// imported after them, or the count alone.
void report_imports(EditorView& v, std::size_t imported, const std::vector<std::string>& errors,
                    const std::vector<std::string>& notes = {});

}  // namespace pivra::editor
