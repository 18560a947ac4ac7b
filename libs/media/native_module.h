#pragma once
// The media module: the part of the media layer that runs on FFmpeg (the
// recording encoder, the export and still engines, movie decoding and the
// region MP4 writer) is a shared module of its own, cobrune-media.so, loaded
// the first time one of them is used. The application starts without
// FFmpeg's libraries and the hundred-odd libraries behind them.
//
// The module gives one table of functions per component (movie_native.h,
// recording/recording_native.h, export/export_native.h); each table names
// its module entry, whose name carries the table's version. The faces the
// rest of the application calls (FrameSeeker, VtMovEncoder, ExportEngine,
// the region writers) reach the module through these tables only.
//
// Where the module is looked for, first found wins:
//   1. <folder of the executable>/../lib/cobrune/cobrune-media.so, the
//      layout of the build folder (bin/cobrune) and of an installed or
//      unpacked release;
//   2. the module this build made, for the tests and benchmarks that run
//      from other folders of the build.
// It is loaded once per process and stays loaded.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pivra::media::native {

inline constexpr const char* kModuleFile = "cobrune-media.so";
inline constexpr const char* kModuleFolderFromBin = "../lib/cobrune";

// What the loader hands the module once it is loaded, so that its lines
// land in the process's log.
struct Host {
  void (*log)(std::string_view line, bool warning);
};
inline constexpr const char* kAttachEntry = "pivra_media_module_attach_v1";
using AttachFn = void (*)(const Host* host);

// The places looked at, in order, for an executable in `exe_folder`.
std::vector<std::filesystem::path> module_candidates(const std::filesystem::path& exe_folder,
                                                     const std::optional<std::filesystem::path>& built);

// The table that the module's entry `entry` gives, the module loaded on the
// first call; the reason when the module or the entry cannot be found.
std::expected<const void*, std::string> table(const char* entry);

// The path of the module, loaded when it was not yet; none when it cannot be.
std::optional<std::filesystem::path> loaded_path();

// One component's table, looked up once: `Table::kEntry` names its entry.
template <class Table>
std::expected<const Table*, std::string> get() {
  static const std::expected<const void*, std::string> found = table(Table::kEntry);
  if (!found) return std::unexpected(found.error());
  return static_cast<const Table*>(*found);
}

}  // namespace pivra::media::native
