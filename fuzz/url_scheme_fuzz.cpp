// Random text as a URL handed over by another program: the parser must never
// crash, and whatever it makes of a file must be an absolute path without a
// NUL in valid UTF-8 (what open(2) then sees is what was checked).

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "base/utf8.h"
#include "model/url_scheme/url_scheme.h"

namespace {

void check_path(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos ||
      !pivra::base::is_valid_utf8(path))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace url_scheme = pivra::url_scheme;
  if (auto path = url_scheme::file_url_path(text)) check_path(*path);
  auto action = url_scheme::parse(text);
  if (!action) return 0;
  (void)url_scheme::describe(*action);
  if (const auto* file = std::get_if<url_scheme::action::OpenFile>(&*action)) check_path(file->path);
  return 0;
}
