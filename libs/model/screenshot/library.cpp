#include "model/screenshot/library.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/diag.h"
#include "base/replace_file.h"
#include "base/saturating.h"
#include "model/screenshot/naming.h"

namespace pivra::screenshot {

namespace fs = std::filesystem;

namespace {

bool status_ok(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

fs::path without_trailing_separator(const fs::path& p) {
  return p.has_filename() || !p.has_parent_path() ? p : p.parent_path();
}

// Inside `folder` after resolving links and "..": a relative path that does not climb out.
bool lies_inside(const fs::path& file, const fs::path& folder) {
  std::error_code ec;
  const auto dir = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  // The file itself may be a link: it is the link that goes, so resolve its folder only.
  const auto parent = fs::weakly_canonical(fs::absolute(file, ec).parent_path(), ec);
  if (ec) return false;
  const auto rel = parent.lexically_relative(dir);
  return !rel.empty() && (rel == "." || *rel.begin() != "..");
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) {
  return without_trailing_separator(a) == without_trailing_separator(b);
}

std::mutex& ScreenshotLibrary::process_mutex() {
  static std::mutex m;
  return m;
}

ScreenshotLibrary ScreenshotLibrary::read(const fs::path& folder, std::uint32_t retention_days) {
  ScreenshotLibrary lib;
  lib.folder = folder;
  lib.retention_days = retention_days;
  const auto path = lib.file();
  auto bytes = base::read_file(path);
  if (!bytes) {
    if (bytes.error().code != std::errc::no_such_file_or_directory) {
      // There but unreadable: writing now would replace what we could not read.
      lib.writable_ = false;
      lib.problem_ = bytes.error().message();
      diag::log(fmt::format("screenshot history: {}", bytes.error().message()));
    }
    return lib;
  }
  auto parsed = json::from_slice<std::vector<ShotEntry>>(*bytes);
  if (parsed) {
    lib.entries = std::move(*parsed);
    return lib;
  }
  // Keep the broken file for the user rather than writing a new history over it.
  const auto aside = free_path(folder, kHistoryName, "bad");
  std::error_code ec;
  fs::rename(path, aside, ec);
  if (ec) {
    lib.writable_ = false;
    lib.problem_ = fmt::format("{} does not read ({}) and cannot be moved aside: {}",
                               path.string(), parsed.error().message(), ec.message());
  } else {
    lib.problem_ = fmt::format("{} does not read ({}); kept as {}", path.string(),
                               parsed.error().message(), aside.string());
  }
  diag::log("screenshot history: " + *lib.problem_);
  return lib;
}

ScreenshotLibrary ScreenshotLibrary::open(const fs::path& folder, std::uint32_t retention_days) {
  auto lib = read(folder, retention_days);
  lib.prune();
  return lib;
}

std::uint64_t ScreenshotLibrary::cutoff() const {
  return base::sub_sat(unix_now(), std::uint64_t(retention_days) * 86400);
}

void ScreenshotLibrary::prune() {
  const auto cut = cutoff();
  const auto before = entries.size();
  std::erase_if(entries, [&](const ShotEntry& e) { return expired(e, cut) || !status_ok(e.path); });
  if (entries.size() != before) (void)write();
}

void ScreenshotLibrary::record(ShotEntry entry) {
  prune();
  entries.insert(entries.begin(), std::move(entry));
  (void)write();
}

void ScreenshotLibrary::update_entry(const fs::path& path, std::uint32_t width,
                                     std::uint32_t height, bool baked) {
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const ShotEntry& e) { return same_path(e.path, path); });
  if (it == entries.end()) return;
  it->width = width;
  it->height = height;
  it->baked = baked;
  it->capture_rect.reset();
  (void)write();
}

void ScreenshotLibrary::delete_shot_file(const fs::path& path) const {
  if (path.filename() == kHistoryName || !lies_inside(path, folder)) return;
  struct stat st {};
  // Shots are files (or links to them); a folder named by an entry stays.
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  std::error_code ec;
  fs::remove(path, ec);
}

std::size_t ScreenshotLibrary::delete_many(std::span<const fs::path> paths) {
  if (paths.empty()) return 0;
  auto named = [&](const ShotEntry& e) {
    return std::any_of(paths.begin(), paths.end(),
                       [&](const fs::path& p) { return same_path(e.path, p); });
  };
  // Each file once, and only files that this history holds.
  std::vector<fs::path> files;
  for (const auto& e : entries)
    if (named(e) && std::none_of(files.begin(), files.end(),
                                 [&](const fs::path& f) { return same_path(f, e.path); }))
      files.push_back(e.path);
  for (const auto& f : files) delete_shot_file(f);
  const std::size_t removed = std::erase_if(entries, named);
  if (removed > 0) (void)write();
  return removed;
}

void ScreenshotLibrary::clear() {
  if (entries.empty()) return;
  for (const auto& e : entries) delete_shot_file(e.path);
  entries.clear();
  (void)write();
}

std::vector<ShotEntry> ScreenshotLibrary::list() {
  prune();
  return entries;
}

std::vector<ShotEntry> ScreenshotLibrary::list_head_existing(std::size_t n) const {
  std::vector<ShotEntry> out;
  const auto cut = cutoff();
  for (const auto& e : entries) {
    if (out.size() >= n) break;
    if (!expired(e, cut) && status_ok(e.path)) out.push_back(e);
  }
  return out;
}

std::optional<ShotEntry> ScreenshotLibrary::restore_latest() {
  for (const auto& e : list())
    if (status_ok(e.path)) return e;
  return std::nullopt;
}

std::expected<void, std::string> ScreenshotLibrary::write() const {
  if (!writable_) return std::unexpected("the history file was not read, so it is left as it is");
  auto text = json::to_string_pretty(entries);
  if (!text) return std::unexpected(text.error().message());
  base::ReplaceOptions options;
  options.temp_name = std::string(kHistoryTempName);
  if (auto w = base::replace_file(file(), *text, options); !w)
    return std::unexpected(w.error().message());
  return {};
}

}  // namespace pivra::screenshot
