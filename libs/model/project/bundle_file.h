#pragma once
// Whole files of a project bundle: written under a hidden temporary name
// (".edit.json.tmp") and renamed over the old one, so a crash mid-save keeps
// the previous content. Failures carry the system's own text.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/replace_file.h"

namespace pivra::project {

// The system's text for a failed read or write ("No such file or directory"),
// or the error's whole text where it says more (a save lock held too long).
std::string system_message(const base::IoError& e);

using base::is_missing;

// Writes `text` as `dir`/`file` through "." + `file` + ".tmp". A file that is
// there but cannot be read is not overwritten: its reader fell back to
// defaults, and it still holds what the user had. Nor is one without write
// permission for anyone (chmod a-w): it fails as "Permission denied".
std::expected<void, std::string> write_bundle_file(const std::filesystem::path& dir,
                                                   std::string_view file, std::string_view text);
// The same, the text made by `make` under the folder's save lock (a save that
// first checks what the file holds, with no other save between); its error
// ends the save with nothing written.
std::expected<void, std::string> write_bundle_file_with(const std::filesystem::path& dir, std::string_view file,
                                                        const base::BytesUnderLock& make);

}  // namespace pivra::project
