#pragma once
// Names of screenshot files: the date stamp that shots, pinned-shot drags,
// packages, area recordings and recording bundles are named by, and the
// search for the first free name in a folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace pivra::screenshot {

inline constexpr std::string_view kBundleName = "Cobrune";

// Whole seconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t unix_now();

// The local time as year, month, day, hour, minute and second joined by
// hyphens (2026-12-14-22-35-15); the UTC stamp when the local time cannot be read.
std::string date_stamp();
// The stamp of a time in UTC (proleptic Gregorian calendar).
std::string utc_stamp(std::uint64_t unix_seconds);

// folder/stem.ext, else folder/stem-2.ext, stem-3.ext, ...: the first name
// that no entry of the folder has (anything that cannot be queried counts as free).
std::filesystem::path free_path(const std::filesystem::path& folder, std::string_view stem,
                                std::string_view extension);
std::filesystem::path free_png_path(const std::filesystem::path& folder, std::string_view stem);

// "Cobrune-<stamp>.png", free in the folder.
std::filesystem::path next_shot_path(const std::filesystem::path& folder);
// "pivra-<stamp>.png", free in the folder.
std::filesystem::path next_pin_drag_path(const std::filesystem::path& folder);

// The path with its extension made "png" (Shot.PNG stays; a.jpg becomes a.png,
// a.tar.gz a.tar.png); a path without a file name stays as it is.
std::filesystem::path with_png_extension(const std::filesystem::path& path);

}  // namespace pivra::screenshot
