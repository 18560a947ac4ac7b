#include "model/project/bundle_file.h"

#include <system_error>

namespace pivra::project {

std::string system_message(const base::IoError& e) {
  return e.code ? e.code.message() : e.message();
}

std::expected<void, std::string> write_bundle_file(const std::filesystem::path& dir,
                                                   std::string_view file, std::string_view text) {
  base::ReplaceOptions options;
  options.temp_name = "." + std::string(file) + ".tmp";
  options.keep_unreadable = true;
  if (auto r = base::replace_file(dir / file, text, options); !r)
    return std::unexpected(system_message(r.error()));
  return {};
}

}  // namespace pivra::project
