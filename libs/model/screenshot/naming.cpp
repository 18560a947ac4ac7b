#include "model/screenshot/naming.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>

#include "base/ascii.h"
#include "base/utf8.h"

namespace pivra::screenshot {

std::uint64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return s < 0 ? 0 : std::uint64_t(s);
}

std::string utc_stamp(std::uint64_t unix_seconds) {
  // Civil date from days since 1970-01-01, in 400-year eras starting in March.
  const std::int64_t z = std::int64_t(unix_seconds / 86400) + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const std::uint64_t rest = unix_seconds % 86400;
  return fmt::format("{:04}-{:02}-{:02}-{:02}-{:02}-{:02}", year, month, day, rest / 3600,
                     rest % 3600 / 60, rest % 60);
}

std::string date_stamp() {
  const std::uint64_t now = unix_now();
  const std::time_t t = std::time_t(now);
  std::tm local{};
  if (!localtime_r(&t, &local)) return utc_stamp(now);
  return fmt::format("{:04}-{:02}-{:02}-{:02}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::filesystem::path free_path(const std::filesystem::path& folder, std::string_view stem,
                                std::string_view extension) {
  while (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  for (std::uint64_t n = 1;; ++n) {
    auto candidate = folder / (n == 1 ? fmt::format("{}.{}", stem, extension)
                                      : fmt::format("{}-{}.{}", stem, n, extension));
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) return candidate;
  }
}

std::filesystem::path free_png_path(const std::filesystem::path& folder, std::string_view stem) {
  return free_path(folder, stem, "png");
}

std::filesystem::path next_shot_path(const std::filesystem::path& folder) {
  return free_png_path(folder, fmt::format("{}-{}", kBundleName, date_stamp()));
}

std::filesystem::path next_pin_drag_path(const std::filesystem::path& folder) {
  return free_png_path(folder, "pivra-" + date_stamp());
}

std::filesystem::path with_png_extension(const std::filesystem::path& path) {
  const auto name = path.filename();
  if (name.empty() || name == "." || name == "..") return path;
  const auto ext = name.extension().native();  // ".PNG"; empty for ".bashrc"
  if (ext.size() == 4 && base::is_valid_utf8(ext) && base::ascii_lower(ext) == ".png") return path;
  auto out = path;
  out.replace_extension("png");
  return out;
}

}  // namespace pivra::screenshot
