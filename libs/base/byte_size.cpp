#include "base/byte_size.h"

#include <fmt/format.h>

namespace pivra::base {

std::string format_bytes(std::uint64_t n) {
  constexpr std::uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
  if (n < kKiB) return fmt::format("{} B", n);
  if (n < kMiB) return fmt::format("{:.1f} KB", double(n) / double(kKiB));
  if (n < kGiB) return fmt::format("{:.1f} MB", double(n) / double(kMiB));
  return fmt::format("{:.1f} GB", double(n) / double(kGiB));
}

}  // namespace pivra::base
