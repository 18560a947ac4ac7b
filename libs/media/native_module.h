#pragma once
// The media module: the part of the media layer that runs on FFmpeg (the
// recording encoder, the export and still engines, movie decoding and the
// region MP4 writer) is a shared module of its own, cobrune-media.so, loaded
// the first time one of them is used (base/native_module.h). The application
// starts without FFmpeg's libraries and the hundred-odd libraries behind them.
//
// The module gives one table of functions per component (movie_native.h,
// recording/recording_native.h, export/export_native.h). The faces the
// rest of the application calls (FrameSeeker, VtMovEncoder, ExportEngine,
// the region writers) reach the module through these tables only.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/native_module.h"

namespace pivra::media::native {

using pivra::native::Host;

inline constexpr const char* kModuleFile = "cobrune-media.so";
inline constexpr const char* kAttachEntry = "pivra_media_module_attach_v1";
inline constexpr pivra::native::ModuleFile kMediaModule{kModuleFile, "the media module", kAttachEntry};

// The media module as the loader knows it.
const pivra::native::ModuleFile& module();

// The table that the module's entry `entry` gives; the reason when the
// module or the entry cannot be found.
std::expected<const void*, std::string> table(const char* entry);

// The path of the module, loaded when it was not yet; none when it cannot be.
std::optional<std::filesystem::path> loaded_path();

// One component's table, looked up once: `Table::kEntry` names its entry.
template <class Table>
std::expected<const Table*, std::string> get() {
  return pivra::native::get<Table>(module());
}

}  // namespace pivra::media::native
