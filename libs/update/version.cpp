#include "update/version.h"

#include <sys/utsname.h>

#include <algorithm>
#include <charconv>

#include "base/ascii.h"
#include "base/replace_file.h"
#include "base/utf8.h"
#include "json/record.h"

#ifndef PIVRA_VERSION
#define PIVRA_VERSION "0.0.0"
#endif

namespace pivra::version {

PIVRA_RECORD(ReleaseInfo, "ReleaseInfo",
             field("id", &ReleaseInfo::id, required),
             field("version", &ReleaseInfo::version, defaulted),
             field("build", &ReleaseInfo::build, optional));

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> to_number(std::string_view s) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A numeric core part: digits without a leading zero.
std::optional<std::uint64_t> core_number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  return to_number(s);
}

std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_without_zero) {
  std::vector<std::string> out;
  for (;;) {
    const auto dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty()) return std::nullopt;
    for (char c : id)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return std::nullopt;
    if (numeric_without_zero && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

int compare_numeric_text(std::string_view a, std::string_view b) {
  // Equal values: fewer leading zeros first.
  auto strip = [](std::string_view s) {
    while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
    return s;
  };
  std::string_view x = strip(a), y = strip(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  if (int c = x.compare(y)) return c < 0 ? -1 : 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

// Identifier lists: numeric ones as numbers below alphanumeric ones, those in
// ASCII order, a prefix below the longer list.
int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const bool na = all_digits(a[i]), nb = all_digits(b[i]);
    int c = 0;
    if (na && nb) c = compare_numeric_text(a[i], b[i]);
    else if (na != nb) c = na ? -1 : 1;
    else c = a[i].compare(b[i]) < 0 ? -1 : (a[i] == b[i] ? 0 : 1);
    if (c) return c;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

std::optional<std::uint64_t> os_part(std::string_view s) {
  s = base::trim_space(s);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  return to_number(s);
}

}  // namespace

std::string SemVer::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  auto join = [&](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      out += i == 0 ? lead : '.';
      out += ids[i];
    }
  };
  join('-', pre);
  join('+', build);
  return out;
}

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto ids = identifiers(rest.substr(plus + 1), false);
    if (!ids) return std::nullopt;
    v.build = std::move(*ids);
    rest = rest.substr(0, plus);
  }
  if (auto minus = rest.find('-'); minus != std::string_view::npos) {
    auto ids = identifiers(rest.substr(minus + 1), true);
    if (!ids) return std::nullopt;
    v.pre = std::move(*ids);
    rest = rest.substr(0, minus);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = core_number(rest.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return v;
}

int compare(const SemVer& a, const SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // A version without pre-release ranks above one with it.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre)) return c;
  return compare_identifiers(a.build, b.build);
}

std::optional<ReleaseInfo> read_release_info(const std::filesystem::path& release_folder) {
  auto text = base::read_file(release_folder / kReleaseFile, {.max_bytes = 1 << 20});
  if (!text) return std::nullopt;
  auto info = json::from_str<ReleaseInfo>(*text);
  if (!info) return std::nullopt;
  return std::move(*info);
}

CurrentVersion current_for(const std::filesystem::path& executable) {
  CurrentVersion c;
  c.version = parse_semver(PIVRA_VERSION).value_or(SemVer{});
  // <release>/bin/cobrune: two levels up.
  if (auto info = read_release_info(executable.parent_path().parent_path()); info && info->build)
    c.build = *info->build;
  return c;
}

CurrentVersion current() {
  // The running copy's release does not change while it runs: read once.
  static const CurrentVersion running = [] {
    std::error_code ec;
    return current_for(std::filesystem::read_symlink("/proc/self/exe", ec));
  }();
  return running;
}

bool is_newer(std::string_view release_version, std::uint64_t release_build, const CurrentVersion& current) {
  if (release_build != current.build) return release_build > current.build;
  auto v = parse_semver(release_version);
  return v && compare(*v, current.version) > 0;
}

std::optional<OsVersion> parse_os_version(std::string_view text) {
  text = base::trim_space(text);
  OsVersion out{0, 0, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    auto n = os_part(text.substr(0, dot));
    if (!n) return std::nullopt;
    out[i] = *n;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
    if (i == 2) break;
  }
  return out;
}

std::optional<OsVersion> os_version() {
  utsname u{};
  if (::uname(&u) != 0) return std::nullopt;
  // The release's leading dotted numbers: "6.1.0-13-amd64" is "6.1.0".
  std::string_view release = u.release;
  const auto end = release.find_first_not_of("0123456789.");
  return parse_os_version(release.substr(0, end));
}

}  // namespace pivra::version
