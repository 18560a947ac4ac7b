#include "model/project/bundle_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace pivra::project {

std::string system_message(const base::IoError& e) {
  // "failed to write /b/edit.json: No space left on device" says no more
  // than the system's text; a text of its own ("another save has held it for
  // more than 5000 ms", "is not this user's lock file") is kept whole.
  if (!e.code) return e.message();
  const std::string system = e.code.message();
  const std::string_view text = e.message();
  if (text.empty() || text.ends_with(": " + system)) return system;
  return e.message();
}

namespace {

// Writes `dir`/`file` with `replace` (one of base's atomic replacements),
// unless the file is one its owner made read-only: that stays as it is, even
// where the folder would let a new file be renamed over it (and for root).
template <class Replace>
std::expected<void, std::string> replace_bundle_file(const std::filesystem::path& dir, std::string_view file,
                                                     Replace&& replace) {
  struct stat st {};
  const std::filesystem::path target = dir / file;
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)
    return std::unexpected(std::error_code(EACCES, std::generic_category()).message());
  base::ReplaceOptions options;
  options.temp_name = "." + std::string(file) + ".tmp";
  options.keep_unreadable = true;
  if (auto r = replace(target, options); !r) return std::unexpected(system_message(r.error()));
  return {};
}

}  // namespace

std::expected<void, std::string> write_bundle_file(const std::filesystem::path& dir,
                                                   std::string_view file, std::string_view text) {
  return replace_bundle_file(dir, file, [text](const std::filesystem::path& target, const base::ReplaceOptions& o) {
    return base::replace_file(target, text, o);
  });
}

std::expected<void, std::string> write_bundle_file_with(const std::filesystem::path& dir, std::string_view file,
                                                        const base::BytesUnderLock& make) {
  return replace_bundle_file(dir, file, [&make](const std::filesystem::path& target, const base::ReplaceOptions& o) {
    return base::replace_file_with(target, make, o);
  });
}

}  // namespace pivra::project
