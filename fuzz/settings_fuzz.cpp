// Random bytes as settings.json, read as a start reads it (members that do
// not read left at their defaults): whatever reads must write, and what was
// written must read back whole to the same settings, so that no save leaves
// a file the next start cannot read; a file that reads whole reads the same
// either way.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pivra::settings::Settings;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto read = Settings::from_json_bytes_salvaging(bytes);
  if (auto strict = Settings::from_json_bytes(bytes)) {
    if (!read || !read->reset_members.empty() || !(*read == *strict)) std::abort();
  }
  if (!read) return 0;
  auto written = read->serialize();
  if (!written) std::abort();
  auto again = Settings::from_json_bytes(*written);
  if (!again) std::abort();
  if (!(*again == *read)) std::abort();
  return 0;
}
