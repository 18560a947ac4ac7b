#pragma once
// The texts the export dialog derives from the editor's choices on every
// frame: the format's name, extension and hint, the resolution's label, the
// output file's name and the timeline's length.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "model/project/session_manifest.h"
#include "model/settings/settings.h"

namespace pivra::editor {

// "MP4 (H.264)" … "FCPXML" (not translated).
std::string_view export_format_label(settings::ExportFormat format);
// The hint message id under the format's name in its list.
std::string_view export_format_hint(settings::ExportFormat format);
// The variant as the option rows spell it in their ids: "Mp4" … "FcpXml".
std::string_view export_format_variant(settings::ExportFormat format);
// The size "Original" exports at: the recording's canvas, 1920×1080 without
// one (no project, or a stored width or height below 2).
std::pair<std::uint32_t, std::uint32_t> original_size(const project::CanvasSize* canvas);
// "Original 1920×1080" (translated), "720p", "1080p", "4K".
std::string export_resolution_label(settings::ExportResolution resolution, std::pair<std::uint32_t, std::uint32_t> source);
// The summary's Output row: the typed name trimmed, else "Cobrune", then
// "." and the format's extension.
std::string export_output_name(std::string_view typed, settings::ExportFormat format);
// 03:07, 59:59, 1:00:00.
std::string export_duration_text(std::uint64_t ms);

}  // namespace pivra::editor
