#include "render/desktop_pictures.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "base/utf8.h"

namespace pivra::desktop_pictures {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 7> kStemSuffixes = {".madesktop", ".heic", ".heif", ".jpg",
                                                           ".jpeg",      ".png",  ".webp"};
constexpr std::array<std::string_view, 4> kImageExtensions = {".heic", ".jpg", ".jpeg", ".png"};
constexpr std::array<std::string_view, 2> kThumbExtensions = {".heic", ".jpg"};

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string stem_of(std::string name) {
  for (std::string_view suffix : kStemSuffixes)
    while (name.size() >= suffix.size() && std::string_view(name).ends_with(suffix)) name.resize(name.size() - suffix.size());
  return name;
}

bool picture_extension(const fs::path& p) {
  const std::string ext = ascii_lower(p.extension().string());
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".heic" || ext == ".heif" || ext == ".webp";
}

// Light and dark variants stand beside their picture; hidden files are not pictures.
bool listable(std::string_view name) {
  return !name.starts_with('.') && name.find(" Light.") == std::string_view::npos &&
         name.find(" Dark.") == std::string_view::npos;
}

bool calibration(std::string_view stem) { return ascii_lower(stem) == "calibrate 5120x3200"; }

// Every string value of the list, in document order.
std::vector<std::string> plist_names(const std::string& text) {
  std::vector<std::string> names;
  constexpr std::string_view open = "<string>", close = "</string>";
  for (std::size_t at = text.find(open); at != std::string::npos;) {
    const std::size_t from = at + open.size();
    const std::size_t next = text.find(open, from);
    std::string_view piece = std::string_view(text).substr(from, next == std::string::npos ? std::string::npos : next - from);
    if (const auto end = piece.find(close); end != std::string_view::npos) piece = piece.substr(0, end);
    piece = base::trim_unicode_space(piece);
    if (!piece.empty()) names.emplace_back(piece);
    at = next;
  }
  return names;
}

// The entries of a folder that pass `keep`, sorted by bytes.
template <class Keep>
std::vector<fs::directory_entry> sorted_entries(const fs::path& dir, Keep keep) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (listable(it->path().filename().string()) && keep(*it)) entries.push_back(*it);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
  return entries;
}

std::optional<fs::path> first_file(const fs::path& dir, std::string_view stem, std::span<const std::string_view> exts) {
  for (std::string_view ext : exts)
    if (fs::path p = dir / (std::string(stem) + std::string(ext)); is_file(p)) return p;
  return std::nullopt;
}

// The picture a dynamic-wallpaper descriptor points at.
std::optional<fs::path> descriptor_picture(const fs::path& file) {
  const auto text = read_text(file);
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  const auto key = text->find("<key>thumbnailPath</key>");
  if (key == std::string::npos) return std::nullopt;
  const auto open = text->find("<string>", key);
  if (open == std::string::npos) return std::nullopt;
  const auto close = text->find("</string>", open);
  if (close == std::string::npos) return std::nullopt;
  const std::string_view path = base::trim_unicode_space(std::string_view(*text).substr(open + 8, close - open - 8));
  if (path.empty() || !is_file(fs::path(std::string(path)))) return std::nullopt;
  return fs::path(std::string(path));
}

std::optional<DesktopPicture> listed_picture(const fs::path& root, const std::string& listed) {
  const std::string stem = stem_of(listed);
  if (calibration(stem)) return std::nullopt;
  const fs::path thumbs = root / ".thumbnails";
  std::optional<fs::path> image = first_file(root, stem, kImageExtensions);
  if (!image) {
    const fs::path exact = root / listed;
    const std::string ext = ascii_lower(exact.extension().string());
    if (is_file(exact) && (ext == ".jpg" || ext == ".png" || ext == ".heic" || ext == ".jpeg")) image = exact;
  }
  if (!image) {
    const fs::path descriptor = std::string_view(listed).ends_with(".madesktop") ? root / listed : root / (stem + ".madesktop");
    if (is_file(descriptor)) image = descriptor_picture(descriptor);
  }
  if (!image) {
    if (auto thumb = first_file(thumbs, stem, kThumbExtensions)) return DesktopPicture{stem, *thumb, *thumb};
    return std::nullopt;
  }
  const auto thumb = first_file(thumbs, stem, kThumbExtensions);
  return DesktopPicture{stem, *image, thumb ? *thumb : *image};
}

// A picture's pixel count from a "1920x1080.jpg" name; 0 when it says none.
std::uint64_t named_area(const fs::path& p) {
  const std::string stem = p.stem().string();
  const auto x = stem.find('x');
  if (x == std::string::npos) return 0;
  char* end = nullptr;
  const unsigned long long w = std::strtoull(stem.c_str(), &end, 10);
  if (end != stem.c_str() + x) return 0;
  const unsigned long long h = std::strtoull(stem.c_str() + x + 1, &end, 10);
  if (*end != '\0') return 0;
  return w * h;
}

// A desktop theme folder: "<theme>/contents/images/<W>x<H>.<ext>" and a
// "contents/screenshot" preview.
std::optional<DesktopPicture> theme_picture(const fs::path& dir) {
  const fs::path images = dir / "contents" / "images";
  std::optional<fs::path> best;
  std::uint64_t best_area = 0;
  for (const auto& e : sorted_entries(images, [](const auto& e) { return is_file(e.path()) && picture_extension(e.path()); })) {
    const std::uint64_t area = named_area(e.path());
    if (!best || area > best_area) best = e.path(), best_area = area;
  }
  if (!best) return std::nullopt;
  const std::string name = dir.filename().string();
  if (calibration(name)) return std::nullopt;
  fs::path thumb = *best;
  for (std::string_view ext : {".png", ".jpg", ".jpeg"})
    if (fs::path s = dir / "contents" / (std::string("screenshot") + std::string(ext)); is_file(s)) {
      thumb = s;
      break;
    }
  return DesktopPicture{name, *best, thumb};
}

// The pictures lying in a folder itself, with the thumbnails of `thumbs`.
void add_loose_pictures(const fs::path& dir, const fs::path& thumbs, std::vector<DesktopPicture>& out) {
  for (const auto& e : sorted_entries(dir, [](const auto& e) { return is_file(e.path()) && picture_extension(e.path()); })) {
    const std::string stem = stem_of(e.path().filename().string());
    if (calibration(stem)) continue;
    const auto thumb = first_file(thumbs, stem, kThumbExtensions);
    out.push_back({stem, e.path(), thumb ? *thumb : e.path()});
  }
}

void scan_folder(const fs::path& root, std::vector<DesktopPicture>& out) {
  if (!is_dir(root)) return;
  std::vector<std::string> names;
  if (const auto plist = read_text(root / ".orderedPictures.plist"); plist && base::is_valid_utf8(*plist))
    names = plist_names(*plist);
  if (names.empty()) {
    for (const auto& e : sorted_entries(root / ".thumbnails", [](const auto&) { return true; }))
      names.push_back(e.path().filename().string());
  }
  if (!names.empty()) {
    for (const std::string& name : names)
      if (auto picture = listed_picture(root, name)) out.push_back(std::move(*picture));
    return;
  }
  // The usual layout here: pictures in the folder, in theme folders, or in
  // one level of sub-folders.
  add_loose_pictures(root, root / ".thumbnails", out);
  for (const auto& e : sorted_entries(root, [](const auto& e) { return is_dir(e.path()); })) {
    if (auto theme = theme_picture(e.path())) out.push_back(std::move(*theme));
    else add_loose_pictures(e.path(), e.path() / ".thumbnails", out);
  }
}

}  // namespace

std::vector<fs::path> folders() {
  std::vector<fs::path> out = {"/usr/share/backgrounds", "/usr/share/wallpapers"};
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') out.push_back(fs::path(data) / "backgrounds");
  else if (const char* home = std::getenv("HOME"); home && *home) out.push_back(fs::path(home) / ".local/share/backgrounds");
  return out;
}

std::vector<DesktopPicture> scan(std::span<const fs::path> roots) {
  std::vector<DesktopPicture> out;
  for (const fs::path& root : roots) scan_folder(root, out);
  return out;
}

const std::vector<DesktopPicture>& list() {
  static const std::vector<DesktopPicture> pictures = [] {
    const auto roots = folders();
    return scan(roots);
  }();
  return pictures;
}

const DesktopPicture* find(std::string_view name) {
  for (const DesktopPicture& p : list())
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace pivra::desktop_pictures
