#include "base/byte_size.h"

#include <fmt/format.h>

namespace pivra::base {

std::string format_bytes(std::uint64_t n) {
  constexpr double kKB = 1e3, kMB = 1e6, kGB = 1e9;
  // With one decimal a size just under a unit reads as the unit ("1.0 MB", not "1000.0 KB").
  if (n < 1000) return fmt::format("{} B", n);
  if (n < 999'950) return fmt::format("{:.1f} KB", double(n) / kKB);
  if (n < 999'950'000) return fmt::format("{:.1f} MB", double(n) / kMB);
  return fmt::format("{:.1f} GB", double(n) / kGB);
}

}  // namespace pivra::base
