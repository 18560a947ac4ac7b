#pragma once
// The online photo library behind the Background tab's photo pack: the
// process-wide store (the shown category, its photos, every finished
// search, the thumbnails, the loading flag and the last error), the
// requests to the library's API and the download of a chosen photo into
// the cache folder. Requests and files run on the background executor;
// the store is changed only on the UI thread, one short lock at a time.
//
// The user's access key travels only to the API host, over https; image
// and tracking addresses taken from a reply never get it unless they are on
// that host. Photo ids name cache files only when they are plain names.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/background_bake.h"
#include "ui/editor/editor_view.h"

namespace pivra::editor::photos {

struct Photo {
  std::string id;
  std::string thumb_url;
  std::string full_url;
  std::string download_location;
  std::string author;
  std::string author_url;
  std::string color;
  friend bool operator==(const Photo&, const Photo&) = default;
};

// One chip of the panel: the store's query, its label and the words searched
// (none: the library's popular photos).
struct Category {
  std::string_view query;
  std::string_view label;
  std::string_view terms;
};
std::span<const Category> categories();

// Where the library answers: its API (https), its web site (the
// photographers' pages) and, for tests with their own server, the
// certificates trusted instead of the system's.
struct Service {
  std::string api_base;
  std::string site_base;
  std::string ca_file;
};
Service library_service();
// The service the editor's requests go to from now on (tests: a local stub).
void set_service(Service service);
Service current_service();

inline constexpr std::size_t kMaxBody = 40 * 1024 * 1024;
inline constexpr std::uint32_t kThumbWidth = 108, kThumbHeight = 64;

// A GET through the application's HTTP agent (the settings' proxy, the time
// limit, error statuses as failures, https only), with "Accept-Version: v1"
// and, only when `url` is on the API host, "Authorization: Client-ID <key>".
// A body past 40 MiB is a failure rather than a cut picture.
std::expected<std::string, std::string> http_get(const Service& service, const std::string& url,
                                                 std::optional<std::string_view> key, std::chrono::seconds timeout);

// The request address of a category's page of 24 landscape photos.
std::string search_url(const Service& service, std::string_view query);
// The search words encoded for a query string: letters, digits and "-._~"
// kept, spaces as "+", every other byte as %XX.
std::string form_encode(std::string_view text);
// The photos of a reply (the popular list is a top-level array, a search an
// object with "results"); entries missing a required text are skipped.
std::expected<std::vector<Photo>, std::string> parse_photos(const Service& service, std::string_view body,
                                                            bool search);
// One category's photos: request, reply and parse (off the UI thread).
std::expected<std::vector<Photo>, std::string> fetch_photos(const Service& service, std::string_view query,
                                                            std::string_view key);
// The thumbnails that could be fetched and decoded, each 108 x 64.
std::vector<std::pair<std::string, bg_bake::Rgba>> fetch_thumbnails(const Service& service,
                                                                     std::span<const Photo> photos);

// The cache folder ($XDG_CACHE_HOME/cobrune/photos) and a photo's files in
// it; none for an id that is not a plain file name.
std::filesystem::path cache_dir();
bool valid_id(std::string_view id);
std::optional<std::filesystem::path> photo_path(std::string_view id);
std::optional<std::filesystem::path> meta_path(std::string_view id);
// A cached photo counts when it is a regular file of more than 1024 bytes.
bool photo_cached(std::string_view id);

struct Downloaded {
  std::filesystem::path path;
  std::optional<std::pair<std::string, std::string>> colors;  // at a quarter and three quarters
};
// The photo in the cache: fetched (written under a temporary name and
// renamed when whole) unless a copy is there, its metadata written beside
// it, and the library told of the download; then its two accent colours.
std::expected<Downloaded, std::string> download_photo(const Service& service, const Photo& photo, std::string_view key);

// The author named in a cached photo's metadata file ("Unsplash" when it
// names none); none when the file is missing or not valid.
std::optional<std::string> meta_author(std::string_view id);

// ---- the store (UI thread)

struct Snapshot {
  std::string query;
  std::vector<Photo> results;
  std::optional<std::string> error;
  bool loading = false;
};
Snapshot snapshot();
std::optional<Photo> find_photo(std::string_view id);
Image thumbnail(std::string_view id);
// Switches the shown category: a cached list shows at once; otherwise the
// photos on show stay until the new ones arrive.
void select_category(std::string_view query);

// Makes sure the shown category has photos or is being searched: at most one
// request at a time, none for a category already searched, and after a
// failure none until its back-off has passed (or a chip is chosen).
void search(EditorView& v, Cx& cx);
// Starts fetching the shown photos' missing thumbnails, one fetch at a time.
void spawn_thumbnail_fetch(Cx& cx);
// The photo made the background: the style points at it at once (its colour,
// its cached file when there is one) and saved; with a key, its download
// follows and points the background at the file.
void choose_photo(EditorView& v, std::string_view id, Cx& cx);

// The trimmed access key of the settings (from the credential store); empty: none.
std::string access_key(const EditorView& v);

// For tests: the store back to its first state.
void reset_store();

}  // namespace pivra::editor::photos
