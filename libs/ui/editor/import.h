#pragma once
// Files brought into the open project: the open panel's imports and the
// files dropped on the window share one import, run off the UI thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/editor/editor_view.h"

namespace pivra::editor {

// Media: any file a kind takes; Image: pictures only; Drop: sound files
// become the background music, the rest are assets. Media and Drop also
// put the movies and pictures on the b-roll lane, end to end from the
// playhead.
enum class ImportMode : std::uint8_t { Media, Image, Drop };

// Copies the files into the asset library (their lengths probed) and says
// how it went in one toast.
void import_paths(EditorView& v, std::vector<std::filesystem::path> paths, ImportMode mode, Cx& cx);

// The toast of an import: the failures in red with the count of the files
// imported after them, or the count alone.
void report_imports(EditorView& v, std::size_t imported, const std::vector<std::string>& errors);

}  // namespace pivra::editor
