#include "model/library/library.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <functional>

#include <gtest/gtest.h>

#include "model/library/recovery.h"
#include "model/project/project.h"
#include "model/settings/credentials.h"
#include "model/settings/settings.h"
#include "store/events_db.h"
#include "fixture.h"

namespace pivra::library {
namespace {

namespace fs = std::filesystem;

class Library : public testing::TempDir {
 protected:
  fs::path bundle(std::string_view name, std::int64_t mtime_seconds) {
    fs::path b = dir_ / name;
    fs::create_directories(b);
    set_mtime(b, mtime_seconds);
    return b;
  }
  static void set_mtime(const fs::path& p, std::int64_t seconds) {
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::lutimes(p.c_str(), times), 0);
  }
  project::BundleRecordingStore store_;
};

TEST_F(Library, ListsThe32NewestBundles) {
  for (int i = 0; i < 40; ++i) bundle("take-" + std::to_string(i) + ".cobrune", 1000 + i);
  auto list = list_recordings_in(dir_, store_);
  ASSERT_EQ(list.size(), kMaxListed);
  EXPECT_EQ(list.front().path.filename(), "take-39.cobrune");
  EXPECT_EQ(list.back().path.filename(), "take-8.cobrune");
  EXPECT_EQ(list.front().title, "take-39");
  EXPECT_FALSE(list.front().duration_ms);
}

// A card tells a take by its own length and time: the pauses are left out,
// and a rename (name.json written into the folder) does not make it new.
TEST_F(Library, ATakesLengthLeavesOutItsPausesAndItsTimeIsNotTheFoldersAfterARename) {
  fs::path b = bundle("take.cobrune", 1000);
  {
    auto events = store::EventWriter::create(b);
    ASSERT_TRUE(events);
    // Frames for 32 s of media, paused from 10 s to 15 s.
    for (std::uint64_t i = 0; i <= 320; ++i)
      ASSERT_TRUE(events->append_video_sample(store::TrackKind::screen, i, i * 100'000'000));
    ASSERT_TRUE(events->set_pause(10'000, 15'000));
    ASSERT_TRUE(events->checkpoint());
  }
  project::SessionManifest manifest;
  manifest.pauses = {{10'000, 15'000}};
  write(b / "session.json", *manifest.serialize());
  set_mtime(b / "session.json", 1000);
  ASSERT_TRUE(project::write_project_title(b, "Demo"));
  set_mtime(b, 5000);  // the rename's time

  auto list = list_recordings_in(dir_, store_);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].title, "Demo");
  EXPECT_EQ(list[0].duration_ms, std::optional<std::uint64_t>(32'016 - 5'000));
  EXPECT_EQ(list[0].modified.seconds, 5000);
  EXPECT_EQ(list[0].recorded.seconds, 1000);

  // Without a manifest: the media's length and the folder's time.
  fs::remove(b / "session.json");
  list = list_recordings_in(dir_, store_);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].duration_ms, std::optional<std::uint64_t>(32'016));
  EXPECT_EQ(list[0].recorded, list[0].modified);
}

// The list runs in the order of the times its cards show: a take renamed
// after a later one was made stays behind it.
TEST_F(Library, TakesAreListedByWhenTheyWereMadeNotByTheirFoldersTime) {
  const struct {
    const char* name;
    std::int64_t made, folder;
  } takes[] = {{"first.cobrune", 1000, 9000}, {"second.cobrune", 2000, 2000}, {"third.cobrune", 3000, 3000}};
  for (const auto& t : takes) {
    fs::path b = bundle(t.name, t.folder);
    write(b / "session.json", *project::SessionManifest{}.serialize());
    set_mtime(b / "session.json", t.made);
    set_mtime(b, t.folder);
  }
  const auto list = list_recordings_in(dir_, store_);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].path.filename(), "third.cobrune");
  EXPECT_EQ(list[1].path.filename(), "second.cobrune");
  EXPECT_EQ(list[2].path.filename(), "first.cobrune");
}

TEST_F(Library, OnlyBundleFoldersAreListed) {
  write(dir_ / "file.cobrune", "x");
  bundle("folder", 10);
  bundle("CAPS.COBRUNE", 20);
  auto list = list_recordings_in(dir_, store_);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path.filename(), "CAPS.COBRUNE");
  EXPECT_TRUE(list_recordings_in(dir_ / "missing", store_).empty());
}

TEST_F(Library, SizeCountsRegularFilesOnly) {
  fs::path b = bundle("s.cobrune", 10);
  write(b / "a.bin", std::string(100, 'a'));
  write(b / "sub" / "b.bin", std::string(20, 'b'));
  write(dir_ / "big", std::string(5000, 'c'));
  fs::create_symlink(dir_ / "big", b / "link");
  fs::create_directory_symlink(dir_, b / "loop");
  EXPECT_EQ(dir_size(b), 120u);
}

TEST_F(Library, ALinkNamedLikeABundleIsNotWalked) {
  write(dir_ / "elsewhere" / "big", std::string(5000, 'c'));
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "linked.cobrune");
  fs::path b = bundle("real.cobrune", 10);
  write(b / "a.bin", std::string(100, 'a'));
  EXPECT_EQ(dir_size(dir_ / "linked.cobrune"), 0u);
  for (const auto& s : list_recordings_in(dir_, store_))
    EXPECT_EQ(s.size_bytes, s.path.filename() == "real.cobrune" ? 100u : 0u) << s.path;
}

TEST_F(Library, DeleteRefusesOtherFolders) {
  fs::path plain = bundle("keep", 10);
  EXPECT_EQ(delete_recording(plain).error(), "can only delete Vantrel projects");
  EXPECT_TRUE(fs::exists(plain));
  fs::path b = bundle("gone.cobrune", 10);
  write(b / "screen.mov", "x");
  ASSERT_TRUE(delete_recording(b));
  EXPECT_FALSE(fs::exists(b));
}

// The windows' delete removes a real bundle folder of the recordings folder
// and nothing else: not a link named like one, not a bundle elsewhere.
TEST_F(Library, DeletingFromTheRecordingsFolderTouchesOnlyItsOwnBundles) {
  const fs::path recordings = dir_ / "recordings";
  write(dir_ / "outside" / "precious.txt", "keep me");
  struct Case {
    const char* name;
    std::function<fs::path()> make;  // the path handed to the delete
    const char* error;               // null: deleted
  };
  const Case cases[] = {
      {"a bundle of the folder", [&] { return bundle("recordings/take.cobrune", 10); }, nullptr},
      {"the same with a trailing slash", [&] { return fs::path(bundle("recordings/b.cobrune", 10).string() + "/"); },
       nullptr},
      {"a link named like a bundle",
       [&] {
         fs::create_directories(recordings);
         fs::create_directory_symlink(dir_ / "outside", recordings / "link.cobrune");
         return recordings / "link.cobrune";
       },
       "not a project folder"},
      {"a bundle of another folder", [&] { return bundle("elsewhere/other.cobrune", 10); },
       "not in the recordings folder"},
      {"a bundle reached by climbing out",
       [&] {
         bundle("elsewhere/climb.cobrune", 10);
         fs::create_directories(recordings);
         return recordings / ".." / "elsewhere" / "climb.cobrune";
       },
       "not in the recordings folder"},
      {"a bundle inside a bundle",
       [&] { return bundle("recordings/outer.cobrune/inner.cobrune", 10); }, "not in the recordings folder"},
      {"a plain folder", [&] { return bundle("recordings/plain", 10); }, "can only delete Vantrel projects"},
      {"a missing bundle", [&] { return recordings / "missing.cobrune"; }, "not a project folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = c.make();
    auto done = delete_recording_in(target, recordings);
    if (!c.error) {
      EXPECT_TRUE(done);
      EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    } else {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), c.error);
      // Whatever was there is still there.
      if (c.error != std::string("not a project folder") || fs::is_symlink(fs::symlink_status(target))) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(target)));
      }
    }
    EXPECT_EQ(read(dir_ / "outside" / "precious.txt"), "keep me");
  }
  // A recordings folder reached through a link is the same folder.
  fs::create_directory_symlink(recordings, dir_ / "via-link");
  const fs::path linked = bundle("recordings/linked.cobrune", 10);
  EXPECT_TRUE(delete_recording_in(dir_ / "via-link" / "linked.cobrune", dir_ / "via-link"));
  EXPECT_FALSE(fs::exists(linked));
}

TEST_F(Library, ClearingKeepsOnlyTheTitle) {
  fs::path b = bundle("t.cobrune", 10);
  ASSERT_TRUE(project::write_project_title(b, "Demo"));
  write(b / "screen.mov", "movie");
  write(b / "assets" / "1-a.png", "png");
  fs::path outside = dir_ / "outside";
  write(outside / "precious.txt", "keep me");
  fs::create_directory_symlink(outside, b / "link");
  ASSERT_TRUE(clear_recording_keep_title(b));

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(b)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"name.json"});
  EXPECT_EQ(read(outside / "precious.txt"), "keep me");
  auto list = list_recordings_in(dir_, store_);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].title, "Demo");
  EXPECT_EQ(list[0].size_bytes, fs::file_size(b / "name.json"));
}

TEST_F(Library, ClearingALinkedBundleTouchesNothing) {
  fs::path real = bundle("real", 10);
  write(real / "screen.mov", "movie");
  fs::create_directory_symlink(real, dir_ / "link.cobrune");
  ASSERT_TRUE(clear_recording_keep_title(dir_ / "link.cobrune"));
  EXPECT_TRUE(fs::exists(real / "screen.mov"));
}

TEST_F(Library, PosterVideoFromTheManifestElseTheDefaultNames) {
  const std::string rect = R"("capture_rect": {"x": 0, "y": 0, "width": 10, "height": 10})";
  auto manifest = [&](std::string_view tracks, std::string_view rect_text) {
    return std::string(R"({"format_version": 1, "canvas": {"width": 10, "height": 10}, )") + std::string(rect_text) +
           R"(, "tracks": )" + std::string(tracks) + "}";
  };
  struct Case {
    std::string_view name;
    std::string session;                // "" writes none
    std::vector<std::string> files;     // made in the bundle
    std::string_view poster;            // file name, "" for none
  } cases[] = {
      {"listed screen", manifest(R"([{"kind": "screen", "file": "take.mov"}])", rect), {"take.mov", "screen.mov"},
       "take.mov"},
      {"camera only", manifest(R"([{"kind": "camera", "file": "cam.mov"}])", rect), {"cam.mov"}, "cam.mov"},
      {"listed file missing", manifest(R"([{"kind": "screen", "file": "gone.mov"}])", rect), {"screen.mp4"},
       "screen.mp4"},
      {"capture_rect null", manifest(R"([{"kind": "screen", "file": "take.mov"}])", R"("capture_rect": null)"),
       {"take.mov", "camera.mov"}, "camera.mov"},
      {"no manifest", "", {"screen.mov"}, "screen.mov"},
      {"nothing", manifest("[]", rect), {"notes.txt"}, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path b = bundle("poster-" + std::to_string(n++) + ".cobrune", 1000);
    if (!c.session.empty()) write(b / "session.json", c.session);
    for (const auto& f : c.files) write(b / f, "movie");
    auto poster = poster_video_path(b, store_);
    if (c.poster.empty()) {
      EXPECT_FALSE(poster.has_value());
    } else {
      ASSERT_TRUE(poster.has_value());
      EXPECT_EQ(poster->filename(), c.poster);
    }
  }
}

TEST_F(Library, TheSettingsNameTheFolder) {
  fs::path recordings = dir_ / "recordings";
  fs::path b = recordings / "take.cobrune";
  fs::create_directories(b);
  write(b / "screen.mov", "x");
  ASSERT_TRUE(recovery::write_recording_lock(b));
  ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  settings::Settings s;
  s.advanced.recordings_folder = recordings;
  settings::MemoryCredentialStore store;
  ASSERT_TRUE(s.save_to(settings::config_dir(), store));

  auto list = list_recordings();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, b);
  auto found = recovery::find_incomplete_recordings();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, b);
}

}  // namespace
}  // namespace pivra::library
