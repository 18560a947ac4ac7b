#include "media/error_buffer.h"

#include <algorithm>
#include <cstring>

#include "media/region_writers.h"

namespace pivra::media {

void write_error(char* buffer, std::int32_t len, std::string_view message) {
  if (buffer == nullptr || len <= 0) {
    return;
  }
  const auto n = std::min(message.size(), static_cast<std::size_t>(len - 1));
  std::memcpy(buffer, message.data(), n);
  buffer[n] = '\0';
}

}  // namespace pivra::media

