// The Background tab's picture sources against real peers: the online photo
// library as a loopback HTTPS service with its own certificate (searches,
// thumbnails, downloads, the cache folder, the key kept to the API host),
// and the desktop's wallpapers from a backgrounds folder of the test's own.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QBuffer>
#include <QImage>

#include <condition_variable>
#include <fstream>

#include "i18n/manager.h"
#include "render/background_bake.h"
#include "render/desktop_pictures.h"
#include "ui/editor/backgrounds/backgrounds.h"
#include "ui/editor/backgrounds/photo_store.h"
#include "ui/editor/inspector/background.h"
#include "ui/editor/stage/stage.h"
#include "ui/editor/tests/harness.h"
#include "update/testing/update_peers.h"

namespace pivra::editor::testing {
namespace {

using update::testing::SeenRequest;
using update::testing::TlsServer;

std::string image_bytes(int w, int h, QColor color, const char* format) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(color);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, format, 95);
  return out.toStdString();
}

std::string json_reply(int status, std::string_view body) {
  return TlsServer::reply(status, body, "Content-Type: application/json\r\n");
}

// The desktop's wallpapers of this test binary: one picture, top half
// blue and bottom half orange.
const bool desktop_installed = [] {
  QImage picture(320, 200, QImage::Format_RGB32);
  picture.fill(QColor("#3060A0"));
  for (int y = 100; y < 200; ++y)
    for (int x = 0; x < 320; ++x) picture.setPixel(x, y, qRgb(0xD0, 0x80, 0x20));
  install_desktop_picture("Lagoon", picture);
  return true;
}();

// The library: the popular list and the category searches, each photo's
// thumbnail and picture, and the download notices. A category can be held
// back until the test lets it answer; any path can be given a status.
struct Library {
  std::mutex mutex;
  std::condition_variable released;
  std::set<std::string> held;
  std::map<std::string, int> statuses;  // path prefix -> status
  TlsServer server{[this](const SeenRequest& r, const TlsServer::Send& send) { send(answer(r)); }};

  std::string photo(std::string_view id, std::string_view color, bool with_download = true) const {
    return fmt::format(
        R"({{"id":"{0}","color":"{1}","urls":{{"small":"{2}","regular":"{3}"}},"links":{{"download_location":"{4}"}},)"
        R"("user":{{"name":"Ana {0}","username":"ana_{0}"}}}})",
        id, color, server.url(fmt::format("/img/thumb-{}.png", id)), server.url(fmt::format("/img/full-{}.jpg", id)),
        with_download ? server.url(fmt::format("/photos/{}/download", id)) : "");
  }
  std::string list_of(std::string_view prefix) const {
    return fmt::format("[{},{}]", photo(fmt::format("{}1", prefix), "#A1B2C3"), photo(fmt::format("{}2", prefix), "#102030"));
  }

  std::string answer(const SeenRequest& r) {
    {
      std::unique_lock lock(mutex);
      for (const auto& [prefix, status] : statuses)
        if (r.path.starts_with(prefix)) return json_reply(status, R"({"errors":["no"]})");
      // A copy: `release` changes the set while this request waits.
      const std::vector<std::string> holding(held.begin(), held.end());
      for (const std::string& query : holding)
        if (r.path.find("query=" + query) != std::string::npos)
          released.wait_for(lock, 20s, [&] { return !held.contains(query); });
    }
    if (r.path.starts_with("/photos?")) return json_reply(200, list_of("pop"));
    if (r.path.starts_with("/search/photos?query=soft+gradient"))
      return json_reply(200, fmt::format(R"({{"total":2,"results":{}}})", list_of("grad")));
    if (r.path.starts_with("/search/photos?query=city"))
      return json_reply(200, fmt::format(R"({{"results":{}}})", list_of("city")));
    if (r.path.starts_with("/img/thumb-")) return TlsServer::reply(200, image_bytes(216, 100, QColor("#20C040"), "PNG"));
    if (r.path.starts_with("/img/full-")) return TlsServer::reply(200, image_bytes(400, 200, QColor("#C03020"), "JPEG"));
    if (r.path.find("/download") != std::string::npos) return json_reply(200, "{}");
    return json_reply(404, "{}");
  }
  void hold(std::string query) {
    std::lock_guard lock(mutex);
    held.insert(std::move(query));
  }
  void release(const std::string& query) {
    {
      std::lock_guard lock(mutex);
      held.erase(query);
    }
    released.notify_all();
  }
  void answer_status(std::string prefix, int status) {
    std::lock_guard lock(mutex);
    statuses[std::move(prefix)] = status;
  }
  std::vector<SeenRequest> seen(std::string_view prefix) const {
    std::vector<SeenRequest> out;
    for (const SeenRequest& r : server.requests())
      if (r.path.starts_with(prefix)) out.push_back(r);
    return out;
  }
  photos::Service service() const { return {server.url(""), "https://site.example", server.ca_file()}; }
};

// The Background tab of a window showing wallpaper pack `pack`.
void show_wallpaper_pack(EditorWindowHarness& h, project::WallpaperPack pack) {
  h.w = h.open_window({1280, 1400});
  h.change([pack](EditorView& v, Cx&) {
    v.project = memory_project({clip(0, 10'000)});
    v.duration_ms = 10'000;
    v.ui_ready = true;
    v.inspector_tab = InspectorTab::Background;
    v.project->edit.bg.fill = project::BackgroundFill::wallpaper;
    v.show_wallpaper_pack(pack);
  });
}

struct PhotoLibrary : ::testing::Test, EditorWindowHarness {
  Library library;
  PhotoLibrary() {
    photos::reset_store();
    photos::set_service(library.service());
    update([](state::AppState& s, auto&) { s.settings.advanced.unsplash_access_key = "  key-123 "; });
    show_wallpaper_pack(*this, project::WallpaperPack::unsplash);
  }
  ~PhotoLibrary() override { photos::set_service(photos::library_service()); }
  bool shows(std::string_view id) { return node(id) != nullptr; }
  bool wait_drawn(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    return app.run_until([&] {
      draw();
      return done();
    }, timeout);
  }
};

TEST_F(PhotoLibrary, TheFirstDrawSearchesFeaturedOnceAndTheTilesGetTheirThumbnails) {
  draw();
  EXPECT_TRUE(shows("unsplash-loading")) << "Loading photos…";
  for (const photos::Category& c : photos::categories()) EXPECT_TRUE(shows(fmt::format("unsplash-topic-{}", c.query)));
  ASSERT_TRUE(wait_drawn([&] { return shows("unsplash-pop1") && shows("unsplash-pop2"); }));
  for (int i = 0; i < 5; ++i) draw();
  const auto searches = library.seen("/photos?");
  ASSERT_EQ(searches.size(), 1u) << "one search, however often the panel draws";
  EXPECT_EQ(searches[0].path, "/photos?order_by=popular&per_page=24&orientation=landscape");
  EXPECT_EQ(searches[0].headers.at("accept-version"), "v1");
  EXPECT_EQ(searches[0].headers.at("authorization"), "Client-ID key-123") << "the key, trimmed";
  EXPECT_FLOAT_EQ(at("unsplash-pop1").size.width, 108);
  EXPECT_FLOAT_EQ(at("unsplash-pop1").size.height, 64);

  ASSERT_TRUE(app.run_until([] { return photos::thumbnail("pop1") && photos::thumbnail("pop2"); }, 30s));
  const QImage thumb = photos::thumbnail("pop1")->image;
  EXPECT_EQ(thumb.width(), 108);
  EXPECT_EQ(thumb.height(), 64);
  EXPECT_EQ(QColor(thumb.pixel(50, 30)).name(), "#20c040");
  for (const SeenRequest& r : library.seen("/img/thumb-")) EXPECT_FALSE(r.headers.contains("authorization")) << r.path;
  EXPECT_EQ(library.seen("/img/thumb-").size(), 2u);
  draw();
  draw();
  EXPECT_EQ(library.seen("/img/thumb-").size(), 2u) << "a thumbnail is fetched once";
}

TEST_F(PhotoLibrary, ALateAnswerForAnotherCategoryIsCachedButNotShown) {
  ASSERT_TRUE(wait_drawn([&] { return shows("unsplash-pop1"); }));
  library.hold("soft+gradient");
  click("unsplash-topic-gradients");
  ASSERT_TRUE(app.run_until([&] { return library.seen("/search/photos?query=soft+gradient").size() == 1; }, 30s));
  EXPECT_EQ(library.seen("/search/photos?")[0].path,
            "/search/photos?query=soft+gradient+abstract+background&per_page=24&orientation=landscape");
  // Switched again while the first search runs: the photos on show stay.
  click("unsplash-topic-city");
  EXPECT_TRUE(shows("unsplash-pop1"));
  EXPECT_EQ(photos::snapshot().query, "city");
  library.release("soft+gradient");
  ASSERT_TRUE(app.run_until([] { return photos::find_photo("grad1").has_value(); }, 30s)) << "cached";
  draw();
  EXPECT_FALSE(shows("unsplash-grad1")) << "not shown under City";
  ASSERT_TRUE(wait_drawn([&] { return shows("unsplash-city1"); }));
  EXPECT_FALSE(shows("unsplash-grad1"));
  // Back to a cached category: at once, no second request.
  click("unsplash-topic-gradients");
  EXPECT_TRUE(shows("unsplash-grad1"));
  for (int i = 0; i < 3; ++i) draw();
  EXPECT_EQ(library.seen("/search/photos?query=soft+gradient").size(), 1u);
}

TEST_F(PhotoLibrary, AFailedSearchShowsItsTextAndBacksOffInsteadOfLooping) {
  library.answer_status("/photos?", 401);
  ASSERT_TRUE(wait_drawn([&] { return shows("unsplash-error"); }));
  EXPECT_EQ(text("unsplash-error"), "HTTP status 401");
  for (int i = 0; i < 20; ++i) draw();
  settle(200ms);
  draw();
  EXPECT_EQ(library.seen("/photos?").size(), 1u) << "no request on every draw";
  // A chip is the user asking again.
  {
    std::lock_guard lock(library.mutex);
    library.statuses.clear();
  }
  click("unsplash-topic-featured");
  ASSERT_TRUE(wait_drawn([&] { return shows("unsplash-pop1"); }));
  EXPECT_FALSE(shows("unsplash-error"));
}

TEST_F(PhotoLibrary, ChoosingAPhotoSetsItAtOnceThenDownloadsItBehindTheCard) {
  ASSERT_TRUE(wait_drawn([&] { return shows("unsplash-pop1"); }));
  click("unsplash-pop1");
  {
    const project::BackgroundStyle& bg = read().project->edit.bg;
    EXPECT_EQ(bg.fill, project::BackgroundFill::wallpaper);
    EXPECT_EQ(bg.wallpaper_pack, project::WallpaperPack::unsplash);
    EXPECT_EQ(bg.wallpaper_key, "pop1");
    EXPECT_EQ(bg.color, "#A1B2C3");
    EXPECT_EQ(bg.color2, "#A1B2C3");
  }
  const fs::path cached = *photos::photo_path("pop1");
  ASSERT_TRUE(wait([&](const EditorView& v) { return v.project->edit.bg.wallpaper == cached.string(); }));
  EXPECT_NE(read().project->edit.bg.color, "#A1B2C3") << "the photo's own colours once downloaded";
  EXPECT_NEAR(QColor(QString::fromStdString(read().project->edit.bg.color)).red(), 0xC0, 6);
  EXPECT_TRUE(fs::is_regular_file(*photos::meta_path("pop1")));
  EXPECT_EQ(photos::meta_author("pop1"), "Ana pop1");
  EXPECT_EQ(fs::status(photos::cache_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
  ASSERT_TRUE(app.run_until([&] { return library.seen("/photos/pop1/download").size() == 1; }, 30s));
  EXPECT_EQ(library.seen("/photos/pop1/download")[0].headers.at("authorization"), "Client-ID key-123")
      << "the notice goes to the API host";
  EXPECT_FALSE(library.seen("/img/full-pop1")[0].headers.contains("authorization"));
  draw();
  EXPECT_EQ(text("unsplash-credit"), manager::t_with_str("editor-unsplash-credit", "name", "Ana pop1"));
  EXPECT_NE(text("unsplash-credit").find("Ana pop1"), std::string::npos);
  // Behind the card: the stage bakes the photo, as the export does.
  const auto baked = bg_bake::bake_background_rgba(read().project->edit.bg, 64, 36);
  ASSERT_TRUE(baked);
  EXPECT_NEAR(baked->pixels[(18 * 64 + 32) * 4], 0xC0, 6);
  ASSERT_TRUE(app.run_until([&] {
    draw();
    const auto& key = read().stage_state().picture.background_key();
    return key && key->inputs.wallpaper == cached.string() && read().stage_state().picture.holds_background();
  }, 30s));
}

TEST_F(PhotoLibrary, DownloadsUseOnlyWholeCachedPhotosAndPlainIds) {
  const fs::path dir = photos::cache_dir();
  fs::create_directories(dir);
  const auto photo = [&](std::string id) {
    photos::Photo p{id, library.server.url("/img/thumb-x.png"), library.server.url(fmt::format("/img/full-{}.jpg", id)),
                    library.server.url(fmt::format("/photos/{}/download", id)), "A", "", "#000000"};
    return p;
  };
  const struct {
    const char* id;
    std::size_t cached_bytes;  // 0: no file
    bool fetched;
  } cases[] = {{"short", 1024, true}, {"whole", 1025, false}, {"fresh", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.cached_bytes) std::ofstream(dir / fmt::format("{}.jpg", c.id), std::ios::binary) << std::string(c.cached_bytes, 'x');
    const auto got = photos::download_photo(library.service(), photo(c.id), "key-123");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(library.seen(fmt::format("/img/full-{}", c.id)).size(), c.fetched ? 1u : 0u);
    EXPECT_EQ(got->colors.has_value(), c.fetched) << "colours from a JPEG only";
    if (c.fetched) {
      EXPECT_GT(fs::file_size(got->path), 1024u);
    }
  }
  // Ids that are not plain names are refused before any request or file.
  const std::size_t before = library.server.requests().size();
  for (const char* id : {"..", ".", "", "a/b", "..\\x"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(photos::download_photo(library.service(), photo(id), "key-123"));
    EXPECT_FALSE(photos::photo_path(id));
  }
  EXPECT_EQ(library.server.requests().size(), before);
  EXPECT_FALSE(fs::exists(dir.parent_path() / ".jpg"));
  // No partial file is left behind.
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".part") << e.path();
}

TEST(PhotoReplies, RepliesBecomePhotosOrTheClientsText) {
  Library library;
  const photos::Service service = library.service();
  // Statuses come back as the HTTP client's text.
  for (int status : {401, 403, 404, 500}) {
    library.answer_status("/photos?", status);
    const auto got = photos::fetch_photos(service, "featured", "k");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), fmt::format("HTTP status {}", status));
  }
  const std::string_view site = "https://site.example";
  const auto parsed = photos::parse_photos(service,
      R"({"results":[{"id":"a","urls":{"small":7,"thumb":"t","regular":"r"}},)"
      R"({"id":"b","urls":{"thumb":"t","full":"f"}},)"
      R"({"id":"c","urls":{"small":"s","regular":"r"},"user":{"name":"Cy","username":"x y&z/"},"color":"#ABCDEF"},)"
      R"(7,{"urls":{"small":"s","regular":"r"}}]})", true);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 2u) << "a number for small skips the entry; so does a missing id";
  EXPECT_EQ((*parsed)[0].id, "b");
  EXPECT_EQ((*parsed)[0].thumb_url, "t");
  EXPECT_EQ((*parsed)[0].full_url, "f");
  EXPECT_EQ((*parsed)[0].author, "Unsplash");
  EXPECT_EQ((*parsed)[0].color, "#1C1C1E");
  EXPECT_EQ((*parsed)[0].author_url, fmt::format("{}/@?utm_source=Pivra&utm_medium=referral", site));
  EXPECT_EQ((*parsed)[1].author, "Cy");
  EXPECT_EQ((*parsed)[1].author_url, fmt::format("{}/@x+y%26z%2F?utm_source=Pivra&utm_medium=referral", site))
      << "the user name cannot reshape the link";
  EXPECT_TRUE(photos::parse_photos(service, R"({"total":0})", true)->empty()) << "no results: none";
  EXPECT_FALSE(photos::parse_photos(service, "{oops", false));
  EXPECT_EQ(photos::form_encode("a b~é"), "a+b~%C3%A9");
}

TEST(PhotoReplies, TheKeyGoesOnlyToTheApiHost) {
  Library api, elsewhere;
  // One file trusting both servers' certificates.
  pivra::testing::TempDir dir;
  const fs::path both = dir.path() / "both.pem";
  {
    std::ofstream out(both);
    for (const Library* l : {&api, &elsewhere}) out << std::ifstream(l->server.ca_file()).rdbuf();
  }
  photos::Service service = api.service();
  service.ca_file = both.string();
  ASSERT_TRUE(photos::http_get(service, api.server.url("/photos/x/download"), "k", std::chrono::seconds(20)));
  ASSERT_TRUE(photos::http_get(service, elsewhere.server.url("/photos/x/download"), "k", std::chrono::seconds(20)));
  EXPECT_EQ(api.seen("/photos/x")[0].headers.at("authorization"), "Client-ID k");
  EXPECT_FALSE(elsewhere.seen("/photos/x")[0].headers.contains("authorization"));
  EXPECT_EQ(elsewhere.seen("/photos/x")[0].headers.at("accept-version"), "v1");
  // Never over plain http.
  EXPECT_FALSE(photos::http_get(service, "http://127.0.0.1:9/x", "k", std::chrono::seconds(5)));
}

// The desktop pack lists the picture of the user's backgrounds folder with
// its thumbnail; choosing it takes its colours and the bake paints it.
struct DesktopPack : ::testing::Test, EditorWindowHarness {
  DesktopPack() {
    backgrounds::reset_loading();
    show_wallpaper_pack(*this, project::WallpaperPack::macos);
  }
};

TEST_F(DesktopPack, TheDesktopsPictureIsListedWithItsThumbnailAndBakes) {
  ASSERT_EQ(desktop_pictures::list().size(), 1u);
  draw();
  ASSERT_TRUE(node("wp-macos-Lagoon"));
  EXPECT_FALSE(node("wp-macos-sonoma")) << "the stand-ins only where the desktop has no pictures";
  ASSERT_TRUE(app.run_until([&] {
    draw();
    return node("wp-macos-Lagoon-img") != nullptr;
  }, 30s)) << "the thumbnail arrives";
  const Image thumb = backgrounds::desktop_thumbnail("Lagoon");
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->image.width(), 108);
  EXPECT_EQ(QColor(thumb->image.pixel(54, 10)).name(), "#3060a0");
  click("wp-macos-Lagoon");
  const project::BackgroundStyle& bg = read().project->edit.bg;
  EXPECT_EQ(bg.wallpaper_pack, project::WallpaperPack::macos);
  EXPECT_EQ(bg.wallpaper_key, "Lagoon");
  EXPECT_EQ(bg.color, "#3060A0");
  EXPECT_EQ(bg.color2, "#D08020");
  const auto baked = bg_bake::bake_background_rgba(bg, 160, 100);
  ASSERT_TRUE(baked);
  EXPECT_EQ(baked->pixels[(10 * 160 + 80) * 4 + 2], 0xA0);
  EXPECT_EQ(baked->pixels[(90 * 160 + 80) * 4 + 0], 0xD0);
}

}  // namespace
}  // namespace pivra::editor::testing
