#include "model/project/bundle_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace pivra::project {

std::string system_message(const base::IoError& e) {
  return e.code ? e.code.message() : e.message();
}

std::expected<void, std::string> write_bundle_file(const std::filesystem::path& dir,
                                                   std::string_view file, std::string_view text) {
  // A file its owner made read-only stays as it is, even where the folder
  // would let a new file be renamed over it (and for root).
  struct stat st {};
  const std::filesystem::path target = dir / file;
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)
    return std::unexpected(std::error_code(EACCES, std::generic_category()).message());
  base::ReplaceOptions options;
  options.temp_name = "." + std::string(file) + ".tmp";
  options.keep_unreadable = true;
  if (auto r = base::replace_file(target, text, options); !r)
    return std::unexpected(system_message(r.error()));
  return {};
}

}  // namespace pivra::project
