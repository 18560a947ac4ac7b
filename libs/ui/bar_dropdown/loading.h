#pragma once
// Where the dropdown's slow lists come from besides the state: the
// applications that play sound (system audio per application records one of
// them), the newest recordings and the screenshot history's newest entries.
// An App global, so that tests can script them; all run on the background
// executor.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "capture/x11/sources.h"
#include "gui/app.h"
#include "model/library/library.h"
#include "model/screenshot/records.h"

namespace pivra::bar_dropdown {

using RecordingLister = std::function<std::vector<library::RecordingSummary>(const std::filesystem::path& folder)>;
using ShotLister = std::function<std::vector<screenshot::ShotEntry>(const std::filesystem::path& folder,
                                                                    std::uint32_t retention_days)>;

// The sound server's playback streams as applications, without this
// process and the program's own, one per id, sorted by name; empty when the
// server does not answer.
std::vector<capture::sources::AppInfo> list_playing_apps();
// The five newest recordings of the folder.
std::vector<library::RecordingSummary> list_recent_recordings(const std::filesystem::path& folder);
// The five newest unexpired history entries of the folder whose file exists.
std::vector<screenshot::ShotEntry> list_recent_shots(const std::filesystem::path& folder, std::uint32_t days);

struct DropdownSources {
  std::function<std::vector<capture::sources::AppInfo>()> apps = &list_playing_apps;
  RecordingLister recordings = &list_recent_recordings;
  ShotLister shots = &list_recent_shots;
};
DropdownSources& dropdown_sources(gui::App& app);

}  // namespace pivra::bar_dropdown
