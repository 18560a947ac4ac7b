// Random bytes as settings.json: whatever reads must write, and what was
// written must read back to the same settings, so that no save leaves a file
// the next start cannot read (which would put every setting back to its
// default).

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pivra::settings::Settings;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto read = Settings::from_json_bytes(bytes);
  if (!read) return 0;
  auto written = read->serialize();
  if (!written) std::abort();
  auto again = Settings::from_json_bytes(*written);
  if (!again) std::abort();
  if (!(*again == *read)) std::abort();
  return 0;
}
