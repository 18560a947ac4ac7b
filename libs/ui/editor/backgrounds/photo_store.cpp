// The online photo library: requests, replies, the cache folder and the
// process-wide store (see photo_store.h).

#include "ui/editor/backgrounds/photo_store.h"

#include <fmt/format.h>

#include <QImage>

#include <fstream>
#include <thread>

#include "base/diag.h"
#include "base/user_folders.h"
#include "base/utf8.h"
#include "i18n/manager.h"
#include "json/record.h"
#include "json/value.h"
#include "net/http.h"
#include "ui/editor/editor_view.h"
#include "ui/state/app_state.h"
#include "ui/toolkit/thumbnails.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor::photos {

// The metadata file beside a photo: who took it, for the credit line.
struct PhotoMeta {
  std::string id;
  std::optional<std::string> author;
  std::optional<std::string> author_url;
  std::string color;
};
PIVRA_RECORD(PhotoMeta, "MetaFile", field("id", &PhotoMeta::id, defaulted), field("author", &PhotoMeta::author, optional),
             field("author_url", &PhotoMeta::author_url, optional), field("color", &PhotoMeta::color, defaulted));

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::chrono::seconds kSearchTimeout{20}, kThumbTimeout{20}, kPingTimeout{20}, kPhotoTimeout{60};
constexpr std::size_t kMinPhotoBytes = 128, kCachedPhotoBytes = 1024;
constexpr std::string_view kDefaultColor = "#1C1C1E";
// After a failed search the same category waits this long, doubling up to the last.
constexpr std::chrono::seconds kFirstBackoff{4}, kLastBackoff{120};

constexpr std::array<Category, 7> kCategories = {{
    {"featured", "editor-unsplash-featured", ""},
    {"gradients", "editor-unsplash-gradients", "soft gradient abstract background"},
    {"nature", "editor-unsplash-nature", "nature landscape"},
    {"abstract", "editor-unsplash-abstract", "abstract colorful"},
    {"dark", "editor-unsplash-dark", "dark moody background"},
    {"soft", "editor-unsplash-soft", "pastel soft background"},
    {"city", "editor-unsplash-city", "city night lights"},
}};

std::mutex& service_mutex() {
  static std::mutex m;
  return m;
}
Service& service_slot() {
  static Service s = library_service();
  return s;
}

// "https://host:port" of an address; empty for one that is not https.
std::string https_origin(std::string_view url) {
  if (!url.starts_with("https://")) return {};
  const auto end = url.find_first_of("/?#", 8);
  std::string origin(url.substr(0, end));
  for (char& c : origin) c = char(std::tolower(static_cast<unsigned char>(c)));
  return origin;
}

const std::string* string_at(const json::Value& v, std::string_view key) {
  const json::Value* m = v.get(key);
  return m ? m->as_string() : nullptr;
}

// The first of the keys present under `urls`; present but not a text: none.
std::optional<std::string> url_of(const json::Value& entry, std::string_view first, std::string_view second) {
  const json::Value* urls = entry.get("urls");
  if (!urls) return std::nullopt;
  for (std::string_view key : {first, second}) {
    if (const json::Value* m = urls->get(key)) {
      if (const std::string* s = m->as_string()) return *s;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string hex_text(const std::uint8_t* p) { return fmt::format("#{:02X}{:02X}{:02X}", p[0], p[1], p[2]); }

std::optional<std::pair<std::string, std::string>> accent_colors(const fs::path& file) {
  // Decoded as the JPEG its name says; another format gives no colours.
  const auto bytes = toolkit::read_picture_bytes(file);
  if (!bytes) return std::nullopt;
  QImage image = QImage::fromData(*bytes, "JPEG");
  if (image.isNull() || image.width() == 0 || image.height() == 0) return std::nullopt;
  image = image.convertToFormat(QImage::Format_RGBA8888);
  const int w = std::max(image.width(), 1), h = std::max(image.height(), 1);
  const auto at = [&](int x, int y) { return image.constScanLine(y) + x * 4; };
  return std::pair{hex_text(at(w / 4, h / 4)), hex_text(at(3 * w / 4, 3 * h / 4))};
}

void make_private_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
}

// The store: one per process, UI thread, each section under the lock only.
struct Store {
  std::mutex mutex;
  std::string query = "featured";
  std::vector<Photo> results;
  std::optional<std::string> error;
  std::map<std::string, std::vector<Photo>, std::less<>> cache;
  std::map<std::string, Image, std::less<>> thumbnails;
  bool loading = false;
  // The back-off of the last failed search.
  std::string failed_query;
  std::chrono::steady_clock::time_point retry_at{};
  std::chrono::seconds backoff{0};
};
Store& store() {
  static Store s;
  return s;
}
std::atomic<bool> thumbnail_fetch_running{false};

gui::Task<void> search_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async, std::string query, std::string key) {
  auto work = async.background().run([service = current_service(), query, key] { return fetch_photos(service, query, key); });
  auto found = co_await work;
  // Stored whether or not the view still stands: the store outlives it.
  Store& s = store();
  {
    std::lock_guard hold(s.mutex);
    s.loading = false;
    if (found) {
      s.cache[query] = *found;
      if (s.query == query) s.results = *found;
      s.error.reset();
      s.backoff = 0s;
      s.failed_query.clear();
    } else {
      s.error = found.error();
      s.backoff = s.failed_query == query ? std::min(s.backoff * 2, kLastBackoff) : kFirstBackoff;
      s.failed_query = query;
      s.retry_at = std::chrono::steady_clock::now() + s.backoff;
      diag::log(fmt::format("photos: search {} failed: {}", query, found.error()));
    }
  }
  (void)async.update(self, [&](EditorView&, Cx& cx) {
    if (found) spawn_thumbnail_fetch(cx);
    cx.notify();
  });
}

gui::Task<void> thumbnail_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async, std::vector<Photo> photos) {
  auto work = async.background().run([service = current_service(), photos] { return fetch_thumbnails(service, photos); });
  auto thumbs = co_await work;
  {
    Store& s = store();
    std::lock_guard hold(s.mutex);
    for (auto& [id, rgba] : thumbs)
      s.thumbnails[id] = toolkit::ui_image::render_rgba(int(rgba.width), int(rgba.height), rgba.pixels);
  }
  thumbnail_fetch_running.store(false, std::memory_order_release);
  (void)async.update(self, [&](EditorView&, Cx& cx) { cx.notify(); });
}

gui::Task<void> download_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async, Photo photo, std::string key) {
  auto work = async.background().run([service = current_service(), photo, key] { return download_photo(service, photo, key); });
  auto done = co_await work;
  if (!done) {
    diag::log(fmt::format("photos: download {} failed: {}", photo.id, done.error()));
    co_return;
  }
  (void)async.update(self, [&](EditorView& v, Cx& cx) {
    if (!v.project) return;
    project::BackgroundStyle& bg = v.project->edit.bg;
    // Only while the background still shows this photo: a later choice wins.
    if (bg.fill != project::BackgroundFill::wallpaper || bg.wallpaper_pack != project::WallpaperPack::unsplash ||
        bg.wallpaper_key != photo.id)
      return;
    bg.wallpaper = done->path.string();
    if (done->colors) {
      bg.color = done->colors->first;
      bg.color2 = done->colors->second;
    }
    v.save_edit();
    cx.notify();
  });
}

}  // namespace

std::span<const Category> categories() { return kCategories; }

Service library_service() { return {"https://api.unsplash.com", "https://unsplash.com", {}}; }

void set_service(Service service) {
  std::lock_guard hold(service_mutex());
  service_slot() = std::move(service);
}

Service current_service() {
  std::lock_guard hold(service_mutex());
  return service_slot();
}

std::expected<std::string, std::string> http_get(const Service& service, const std::string& url,
                                                 std::optional<std::string_view> key, std::chrono::seconds timeout) {
  http::Request request;
  request.url = url;
  request.https_only = true;
  request.ca_file = service.ca_file;
  request.headers.push_back({"Accept-Version", "v1"});
  // The key goes to the API host alone, never to an address a reply named elsewhere.
  const std::string api = https_origin(service.api_base);
  if (key && !key->empty() && !api.empty() && https_origin(url) == api)
    request.headers.push_back({"Authorization", "Client-ID " + std::string(*key)});
  http::CappedBody body;
  const auto sent = http::agent(timeout).stream(request, body.capped(kMaxBody));
  if (body.too_large) return std::unexpected(fmt::format("the reply is larger than {} MiB", kMaxBody >> 20));
  if (!sent) return std::unexpected(sent.error().message());
  return std::move(body.body);
}

std::string form_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) && c < 0x80) out += char(c);
    else if (c == '-' || c == '.' || c == '_' || c == '~') out += char(c);
    else if (c == ' ') out += '+';
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string search_url(const Service& service, std::string_view query) {
  for (const Category& c : kCategories)
    if (c.query == query && !c.terms.empty())
      return fmt::format("{}/search/photos?query={}&per_page=24&orientation=landscape", service.api_base, form_encode(c.terms));
  return service.api_base + "/photos?order_by=popular&per_page=24&orientation=landscape";
}

std::expected<std::vector<Photo>, std::string> parse_photos(const Service& service, std::string_view body, bool search) {
  auto root = json::parse_slice(body);
  if (!root) return std::unexpected(root.error().message());
  const json::Value* list = search ? root->get("results") : &*root;
  std::vector<Photo> photos;
  if (!list || !list->as_array()) return photos;
  for (const json::Value& entry : *list->as_array()) {
    if (!entry.as_object()) continue;
    const std::string* id = string_at(entry, "id");
    auto thumb = url_of(entry, "small", "thumb");
    auto full = url_of(entry, "regular", "full");
    if (!id || !thumb || !full) continue;
    Photo p{*id, std::move(*thumb), std::move(*full), {}, "Unsplash", {}, std::string(kDefaultColor)};
    if (const json::Value* links = entry.get("links"))
      if (const std::string* s = string_at(*links, "download_location")) p.download_location = *s;
    std::string username;
    if (const json::Value* user = entry.get("user")) {
      if (const std::string* s = string_at(*user, "name")) p.author = *s;
      if (const std::string* s = string_at(*user, "username")) username = *s;
    }
    // The user name from the reply is encoded: it cannot reshape the link.
    p.author_url = fmt::format("{}/@{}?utm_source=Pivra&utm_medium=referral", service.site_base, form_encode(username));
    if (const std::string* s = string_at(entry, "color")) p.color = *s;
    photos.push_back(std::move(p));
  }
  return photos;
}

std::expected<std::vector<Photo>, std::string> fetch_photos(const Service& service, std::string_view query,
                                                            std::string_view key) {
  const std::string url = search_url(service, query);
  auto body = http_get(service, url, key, kSearchTimeout);
  if (!body) return std::unexpected(std::move(body.error()));
  return parse_photos(service, *body, url.find("/search/photos?") != std::string::npos);
}

std::vector<std::pair<std::string, bg_bake::Rgba>> fetch_thumbnails(const Service& service, std::span<const Photo> photos) {
  std::vector<std::pair<std::string, bg_bake::Rgba>> out;
  for (const Photo& p : photos) {
    auto bytes = http_get(service, p.thumb_url, std::nullopt, kThumbTimeout);
    if (!bytes) continue;
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), int(bytes->size()));
    if (image.isNull()) continue;
    image = image.convertToFormat(QImage::Format_RGBA8888)
                .scaled(int(kThumbWidth), int(kThumbHeight), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    bg_bake::Rgba rgba{std::vector<std::uint8_t>(std::size_t{kThumbWidth} * kThumbHeight * 4), kThumbWidth, kThumbHeight};
    for (int y = 0; y < image.height(); ++y)
      std::copy_n(image.constScanLine(y), kThumbWidth * 4, rgba.pixels.data() + std::size_t(y) * kThumbWidth * 4);
    out.emplace_back(p.id, std::move(rgba));
  }
  return out;
}

fs::path cache_dir() {
  if (auto cache = base::xdg_folder("XDG_CACHE_HOME", ".cache")) return *cache / "cobrune" / "photos";
  return fs::temp_directory_path() / "cobrune" / "photos";
}

bool valid_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (unsigned char c : id)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

std::optional<fs::path> photo_path(std::string_view id) {
  if (!valid_id(id)) return std::nullopt;
  return cache_dir() / (std::string(id) + ".jpg");
}

std::optional<fs::path> meta_path(std::string_view id) {
  if (!valid_id(id)) return std::nullopt;
  return cache_dir() / (std::string(id) + ".json");
}

bool photo_cached(std::string_view id) {
  const auto path = photo_path(id);
  std::error_code ec;
  return path && fs::is_regular_file(*path, ec) && fs::file_size(*path, ec) > kCachedPhotoBytes && !ec;
}

std::expected<Downloaded, std::string> download_photo(const Service& service, const Photo& photo, std::string_view key) {
  const auto path = photo_path(photo.id);
  if (!path) return std::unexpected(fmt::format("the photo id {:?} is not a file name", photo.id));
  if (!photo_cached(photo.id)) {
    make_private_dir(cache_dir());
    if (!photo.download_location.empty()) {
      // Tells the library of the download; the answer does not matter.
      std::thread([service, url = photo.download_location, key = std::string(key)] {
        (void)http_get(service, url, key, kPingTimeout);
      }).detach();
    }
    auto body = http_get(service, photo.full_url, std::nullopt, kPhotoTimeout);
    if (!body) return std::unexpected(std::move(body.error()));
    if (body->size() < kMinPhotoBytes) return std::unexpected(std::string("empty image"));
    // Whole or not at all: a photo cut short never takes the cached name.
    const fs::path partial = fs::path(*path).concat(".part");
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out.write(body->data(), std::streamsize(body->size()));
      out.close();
      if (!out) {
        std::error_code ec;
        fs::remove(partial, ec);
        return std::unexpected(fmt::format("cannot write {}", partial.string()));
      }
    }
    std::error_code ec;
    fs::rename(partial, *path, ec);
    if (ec) {
      fs::remove(partial, ec);
      return std::unexpected(ec.message());
    }
    if (auto text = json::to_string_pretty(PhotoMeta{photo.id, photo.author, photo.author_url, photo.color})) {
      std::ofstream meta(*meta_path(photo.id), std::ios::binary | std::ios::trunc);
      meta << *text;
    }
  }
  return Downloaded{*path, accent_colors(*path)};
}

std::optional<std::string> meta_author(std::string_view id) {
  const auto path = meta_path(id);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto meta = json::from_slice<PhotoMeta>(text);
  if (!meta) return std::nullopt;
  return meta->author.value_or("Unsplash");
}

Snapshot snapshot() {
  Store& s = store();
  std::lock_guard hold(s.mutex);
  return {s.query, s.results, s.error, s.loading};
}

std::optional<Photo> find_photo(std::string_view id) {
  Store& s = store();
  std::lock_guard hold(s.mutex);
  for (const Photo& p : s.results)
    if (p.id == id) return p;
  for (const auto& [query, list] : s.cache)
    for (const Photo& p : list)
      if (p.id == id) return p;
  return std::nullopt;
}

Image thumbnail(std::string_view id) {
  Store& s = store();
  std::lock_guard hold(s.mutex);
  const auto at = s.thumbnails.find(id);
  return at == s.thumbnails.end() ? nullptr : at->second;
}

void select_category(std::string_view query) {
  Store& s = store();
  std::lock_guard hold(s.mutex);
  s.query = std::string(query);
  if (const auto at = s.cache.find(query); at != s.cache.end()) {
    s.results = at->second;
    s.error.reset();
  }
  // A chip is the user asking again: a failed category may be searched at once.
  s.retry_at = {};
}

std::string access_key(const EditorView& v) {
  const state::AppState* st = v.app ? v.app_state.read(*v.app) : nullptr;
  if (!st) return {};
  return std::string(base::trim_unicode_space(st->settings.advanced.unsplash_access_key));
}

void search(EditorView& v, Cx& cx) {
  Store& s = store();
  state::wait_for_credentials(v.app_state, cx.app());
  const std::string key = access_key(v);
  std::string query;
  {
    std::lock_guard hold(s.mutex);
    if (key.empty()) {
      s.loading = false;
      s.error = manager::t("editor-unsplash-need-key");
      s.results.clear();
      return;
    }
    if (s.error && s.error == manager::t("editor-unsplash-need-key")) s.error.reset();
    const bool backing_off = s.failed_query == s.query && std::chrono::steady_clock::now() < s.retry_at;
    if (s.cache.contains(s.query) || s.loading || backing_off) query.clear();
    else {
      s.loading = true;
      s.error.reset();
      query = s.query;
    }
  }
  if (query.empty()) {
    spawn_thumbnail_fetch(cx);
    return;
  }
  cx.spawn([query, key](gui::WeakEntity<EditorView> self, gui::AsyncApp async) {
      return search_task(std::move(self), std::move(async), query, key);
    }).detach();
  cx.notify();
}

void spawn_thumbnail_fetch(Cx& cx) {
  if (thumbnail_fetch_running.exchange(true)) return;
  std::vector<Photo> missing;
  {
    Store& s = store();
    std::lock_guard hold(s.mutex);
    for (const Photo& p : s.results)
      if (!s.thumbnails.contains(p.id)) missing.push_back(p);
  }
  if (missing.empty()) {
    thumbnail_fetch_running.store(false, std::memory_order_release);
    return;
  }
  cx.spawn([missing = std::move(missing)](gui::WeakEntity<EditorView> self, gui::AsyncApp async) {
      return thumbnail_task(std::move(self), std::move(async), missing);
    }).detach();
}

void choose_photo(EditorView& v, std::string_view id, Cx& cx) {
  const auto photo = find_photo(id);
  v.show_wallpaper_pack(project::WallpaperPack::unsplash);
  if (!photo) return;
  if (v.project) {
    project::BackgroundStyle& bg = v.project->edit.bg;
    bg.fill = project::BackgroundFill::wallpaper;
    bg.wallpaper_pack = project::WallpaperPack::unsplash;
    bg.wallpaper_key = photo->id;
    bg.wallpaper_random = false;
    bg.color = photo->color;
    bg.color2 = photo->color;
    if (photo_cached(photo->id)) bg.wallpaper = photo_path(photo->id)->string();
    else bg.wallpaper.reset();
  }
  v.save_edit();
  const std::string key = access_key(v);
  if (key.empty() || !valid_id(photo->id)) return;
  cx.spawn([photo = *photo, key](gui::WeakEntity<EditorView> self, gui::AsyncApp async) {
      return download_task(std::move(self), std::move(async), photo, key);
    }).detach();
}

void reset_store() {
  Store& s = store();
  {
    std::lock_guard hold(s.mutex);
    s.query = "featured";
    s.results.clear();
    s.error.reset();
    s.cache.clear();
    s.thumbnails.clear();
    s.loading = false;
    s.failed_query.clear();
    s.retry_at = {};
    s.backoff = std::chrono::seconds{0};
  }
  thumbnail_fetch_running.store(false);
}

}  // namespace pivra::editor::photos
