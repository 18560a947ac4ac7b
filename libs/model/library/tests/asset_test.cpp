#include "model/library/asset.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <string>
#include <vector>

#include "base/testing/scoped_env.h"
#include "fixture.h"
#include "i18n/manager.h"

namespace pivra::asset {
namespace {

namespace fs = std::filesystem;

Asset listed(std::uint64_t id, AssetKind kind, std::string file, std::string name) {
  Asset a;
  a.id = id;
  a.kind = kind;
  a.file = std::move(file);
  a.name = std::move(name);
  return a;
}

class Assets : public testing::TempDir {
 protected:
  void SetUp() override {
    testing::TempDir::SetUp();
    manager::init("en-US");
  }
  fs::path bundle() { return dir_ / "p.cobrune"; }
  fs::path source(std::string_view name, std::string_view bytes = "media") {
    fs::path p = dir_ / "src" / name;
    write(p, bytes);
    return p;
  }
};

TEST(AssetNames, KindsAndStems) {
  EXPECT_EQ(asset_kind_from_extension("MOV"), AssetKind::video);
  EXPECT_EQ(asset_kind_from_extension("Opus"), AssetKind::audio);
  EXPECT_EQ(asset_kind_from_extension("heic"), AssetKind::image);
  EXPECT_EQ(asset_kind_from_extension(""), std::nullopt);
  EXPECT_EQ(asset_kind_from_extension("txt"), std::nullopt);
  EXPECT_EQ(asset_file_stem("___"), "asset");
  EXPECT_EQ(asset_file_stem(std::string(100, 'a')), std::string(48, 'a'));
  EXPECT_EQ(asset_file_stem("été"), "t");
  for (auto bad : {"", ".", "..", "a/b.png", "../x.png", "x..png"}) EXPECT_FALSE(is_confined_file_name(bad)) << bad;
  EXPECT_TRUE(is_confined_file_name("1-My_Clip__final.MOV"));
}

TEST_F(Assets, ImportFile) {
  AssetLibrary lib;
  auto id = lib.import_file(bundle(), source("My Clip (final).MOV"));
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, 1u);
  const Asset& a = lib.assets[0];
  EXPECT_EQ(a.kind, AssetKind::video);
  EXPECT_EQ(a.file, "1-My_Clip__final.MOV");
  EXPECT_EQ(a.name, "My Clip (final).MOV");
  EXPECT_FALSE(a.duration_ms);
  EXPECT_GT(a.created_at, 0u);
  EXPECT_EQ(read(bundle() / "assets" / a.file), "media");
  auto loaded = AssetLibrary::load(bundle());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, lib);
  EXPECT_EQ(lib.absolute_path(bundle(), 1), bundle() / "assets" / a.file);
  fs::remove(bundle() / "assets" / a.file);
  EXPECT_FALSE(lib.absolute_path(bundle(), 1));
}

TEST_F(Assets, ImportTakesTheNextIdAndAnImageDuration) {
  AssetLibrary lib;
  lib.assets = {listed(3, AssetKind::audio, "3-a.wav", "a.wav"), listed(9, AssetKind::audio, "9-b.wav", "b.wav")};
  auto id = lib.import_file(bundle(), source("photo.jpeg"));
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, 10u);
  EXPECT_EQ(lib.assets.back().file, "10-photo.jpeg");
  EXPECT_EQ(lib.assets.back().duration_ms, 2000u);
}

TEST_F(Assets, UnsupportedTypes) {
  struct Case {
    std::string name, message;
  } cases[] = {
      {"notes.txt", "unsupported asset type: .txt"},
      {"README", "unsupported asset type: ."},
      {".mp4", "unsupported asset type: ."},
  };
  for (const auto& c : cases) {
    AssetLibrary lib;
    auto r = lib.import_file(bundle(), source(c.name));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
    EXPECT_TRUE(lib.assets.empty());
  }
}

TEST_F(Assets, PastedBytes) {
  AssetLibrary lib;
  lib.assets = {listed(4, AssetKind::image, "4-x.png", "x.png")};
  auto id = lib.import_bytes(bundle(), "PNGDATA", "png", "Pasted image");
  ASSERT_TRUE(id);
  EXPECT_EQ(lib.assets.back().file, "5-clipboard.png");
  EXPECT_EQ(read(bundle() / "assets" / "5-clipboard.png"), "PNGDATA");
}

TEST_F(Assets, LoadingTheIndex) {
  fs::path index = bundle() / "assets" / "index.json";
  EXPECT_TRUE(AssetLibrary::load(bundle())->assets.empty());
  write(index, R"({"assets": [[1, "image", "1-a.png", "a.png"]], "other": 1})");
  auto lib = AssetLibrary::load(bundle());
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->assets, (std::vector<Asset>{listed(1, AssetKind::image, "1-a.png", "a.png")}));
  ASSERT_TRUE(lib->save(bundle()));
  EXPECT_EQ(read(index), R"({
  "assets": [
    {
      "id": 1,
      "kind": "image",
      "file": "1-a.png",
      "name": "a.png",
      "duration_ms": null,
      "tags": [],
      "created_at": 0
    }
  ]
})");
  // A bad index is reported, so no import saves over it and reuses its ids.
  for (auto bad : {"not json", R"({"assets": [{"id": 1, "kind": "video", "name": "x"}]})",
                   R"({"assets": [{"id": -1, "kind": "video", "file": "f", "name": "x"}]})",
                   R"({"assets": [[1, "image", "1-a.png"]]})", R"({"assets": [{"id": 1, "kind": "film", "file": "f", "name": "x"}]})"}) {
    write(index, bad);
    EXPECT_FALSE(AssetLibrary::load(bundle())) << bad;
  }
}

TEST_F(Assets, CraftedNamesStayInside) {
  write(dir_ / "secret", "s");
  AssetLibrary lib;
  lib.assets = {listed(1, AssetKind::image, "../../secret", "x"), listed(2, AssetKind::image, "sub/x.png", "x")};
  fs::create_directories(bundle() / "assets" / "sub");
  write(bundle() / "assets" / "sub" / "x.png", "x");
  EXPECT_FALSE(lib.absolute_path(bundle(), 1));
  EXPECT_FALSE(lib.absolute_path(bundle(), 2));

  // A link planted where the copy goes is replaced, not written through.
  fs::path victim = dir_ / "victim.png";
  write(victim, "original");
  fs::create_symlink(victim, bundle() / "assets" / "1-a.png");
  AssetLibrary fresh;
  ASSERT_TRUE(fresh.import_file(bundle(), source("a.png", "new")));
  EXPECT_EQ(read(victim), "original");
  EXPECT_EQ(read(bundle() / "assets" / "1-a.png"), "new");
}

TEST_F(Assets, LinksResolveOnlyInsideTheBundle) {
  write(dir_ / "shadow", "secret");
  write(bundle() / "assets" / "2-plain.png", "x");
  write(bundle() / "cover.png", "x");
  fs::create_symlink(dir_ / "shadow", bundle() / "assets" / "1-x.png");
  fs::create_symlink("../cover.png", bundle() / "assets" / "3-inside.png");
  fs::create_symlink(dir_ / "gone", bundle() / "assets" / "4-dangling.png");
  fs::create_symlink("/dev/zero", bundle() / "assets" / "5-device.png");
  AssetLibrary lib;
  struct Case {
    std::uint64_t id;
    const char* file;
    bool resolves;
  } cases[] = {{1, "1-x.png", false}, {2, "2-plain.png", true}, {3, "3-inside.png", true},
               {4, "4-dangling.png", false}, {5, "5-device.png", false}};
  for (const Case& c : cases) lib.assets.push_back(listed(c.id, AssetKind::image, c.file, "x"));
  for (const Case& c : cases) EXPECT_EQ(lib.absolute_path(bundle(), c.id).has_value(), c.resolves) << c.file;
}

TEST_F(Assets, TheLastIdIsNeverTakenTwice) {
  AssetLibrary lib;
  lib.assets = {listed(UINT64_MAX, AssetKind::image, "18446744073709551615-a.png", "a")};
  auto from_file = lib.import_file(bundle(), source("b.png"));
  auto from_bytes = lib.import_bytes(bundle(), "png", "png", "pasted");
  for (const auto& r : {from_file, from_bytes}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no asset id is left in this project");
  }
  EXPECT_EQ(lib.assets.size(), 1u);
  EXPECT_FALSE(fs::exists(bundle() / "assets" / "18446744073709551615-b.png"));
}

TEST_F(Assets, AFailedImportLeavesNoFileAndNoEntry) {
  // A disk that fills after 1000 bytes of the copy: a file-size limit makes
  // the write fail just as ENOSPC would.
  const fs::path big = source("big.png", std::string(5000, 'x'));
  AssetLibrary lib;
  {
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto imported = lib.import_file(bundle(), big);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(imported);
  }
  // An index that cannot be written: the copy made goes again.
  fs::remove_all(bundle() / "assets" / "index.json");
  fs::create_directories(bundle() / "assets" / "index.json");
  EXPECT_FALSE(lib.import_file(bundle(), source("good.png")));
  EXPECT_FALSE(lib.import_bytes(bundle(), "png", "png", "pasted"));
  EXPECT_TRUE(lib.assets.empty());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(bundle() / "assets")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"index.json"});
}

TEST_F(Assets, ExportMediaTakesVideoAndPicturesInOrder) {
  AssetLibrary lib;
  const auto clip = *lib.import_file(bundle(), source("clip.mp4"));
  const auto song = *lib.import_file(bundle(), source("song.mp3"));
  const auto photo = *lib.import_file(bundle(), source("photo.png"));
  const auto gone = *lib.import_file(bundle(), source("gone.mov"));
  fs::remove(bundle() / "assets" / lib.find(gone)->file);
  const std::vector<std::uint64_t> refs = {photo, song, clip, gone, 999, clip};
  const auto media = export_media(lib, bundle(), refs);
  ASSERT_EQ(media.size(), 3u);
  EXPECT_EQ(media[0].path, bundle() / "assets" / lib.find(photo)->file);
  EXPECT_TRUE(media[0].image);
  EXPECT_EQ(media[1].path, bundle() / "assets" / lib.find(clip)->file);
  EXPECT_FALSE(media[1].image);
  EXPECT_EQ(media[2].path, media[1].path);
  EXPECT_TRUE(export_media(lib, std::nullopt, refs).empty());
}

// What a media name may stand for: each kind of file is refused as what it
// is, a link only where it stays in the user's files and out of the
// project, and the probe's answer told with the file's name. Nothing is
// copied or listed for any of them.
TEST_F(Assets, ImportsRefuseWhatIsNotAMediaFileSayingWhatItIs) {
  const fs::path home = dir_ / "home";
  fs::create_directories(home / "Videos");
  pivra::testing::ScopedEnv home_env("HOME", home.string());
  write(bundle() / "edit.json", "{}");
  write(home / "Videos" / "real.mp4", "media");
  const fs::path outside = dir_ / "elsewhere.mp4";
  write(outside, "media");
  const fs::path in = dir_ / "in";
  fs::create_directories(in);
  ASSERT_EQ(::mkfifo((in / "pipe.mp4").c_str(), 0600), 0);
  fs::create_directories(in / "clips.mp4");
  fs::create_symlink("/dev/zero", in / "zero.mp4");
  fs::create_symlink(bundle() / "edit.json", home / "clip.mp4");
  fs::create_symlink(outside, home / "away.mp4");
  fs::create_symlink(home / "Videos" / "real.mp4", home / "linked.mp4");
  fs::create_symlink(dir_ / "nothing.mp4", home / "dangling.mp4");
  // Linked folders: out of the user's files, into the project, within them.
  fs::create_directories(dir_ / "outside-folder");
  write(dir_ / "outside-folder" / "far.mp4", "media");
  fs::create_symlink(dir_ / "outside-folder", home / "x");
  write(bundle() / "assets" / "1-own.mp4", "media");
  fs::create_symlink(bundle() / "assets", home / "project-assets");
  fs::create_symlink(home / "Videos", home / "v");
  write(in / "empty.mp4", "");
  const MediaProbe probe = [](const fs::path& file, AssetKind) -> std::expected<void, std::string> {
    if (fs::file_size(file) == 0) return std::unexpected(std::string("no picture in it decodes"));
    return {};
  };
  struct Case {
    fs::path source;
    std::string error;  // empty: imported
  } cases[] = {
      {in / "pipe.mp4", "pipe.mp4 is a named pipe (FIFO), not a media file"},
      {in / "clips.mp4", "clips.mp4 is a folder, not a media file"},
      {in / "zero.mp4", "zero.mp4 is a device, not a media file"},
      {home / "clip.mp4",
       "clip.mp4 leads through a link into this project (" + fs::canonical(bundle() / "edit.json").string() +
           "): it was not imported"},
      {home / "away.mp4",
       "away.mp4 leads through a link to " + fs::canonical(outside).string() + ", outside your files: it was not imported"},
      {home / "x" / "far.mp4", "far.mp4 leads through a link to " +
                                   fs::canonical(dir_ / "outside-folder" / "far.mp4").string() +
                                   ", outside your files: it was not imported"},
      {home / "project-assets" / "1-own.mp4",
       "1-own.mp4 leads through a link into this project (" + fs::canonical(bundle() / "assets" / "1-own.mp4").string() +
           "): it was not imported"},
      {home / "v" / "real.mp4", ""},
      {home / "dangling.mp4", "dangling.mp4 does not exist"},
      {in / "gone.mp4", "gone.mp4 does not exist"},
      {in / "empty.mp4", "empty.mp4 is not a movie that can be played: no picture in it decodes"},
      {home / "linked.mp4", ""},
      {outside, ""},  // named directly: no link to follow
  };
  AssetLibrary lib;
  std::size_t imported = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.string());
    auto id = lib.import_file(bundle(), c.source, probe);
    if (c.error.empty()) {
      ASSERT_TRUE(id) << id.error();
      ++imported;
      continue;
    }
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), c.error);
  }
  EXPECT_EQ(lib.assets.size(), imported);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(bundle() / "assets")) files += e.path().filename() != "index.json";
  EXPECT_EQ(files, imported + 1) << "nothing left of the refused ones (the project's own asset stays)";
}

// Imports staged at the same time take their ids where the library is
// kept, one after the other, whichever finishes first.
TEST_F(Assets, ImportsStagedTogetherTakeTheirIdsOneAtATime) {
  AssetLibrary lib;
  lib.assets = {listed(4, AssetKind::image, "4-x.png", "x.png")};
  auto first = stage_import(bundle(), source("first.mp4", "one"), {});
  auto second = stage_import(bundle(), source("second.mp4", "two"), {});
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path(), second->path());
  EXPECT_EQ(*lib.add_staged(bundle(), std::move(*second)), 5u);
  EXPECT_EQ(*lib.add_staged(bundle(), std::move(*first)), 6u);
  EXPECT_EQ(read(bundle() / "assets" / "5-second.mp4"), "two");
  EXPECT_EQ(read(bundle() / "assets" / "6-first.mp4"), "one");
  EXPECT_EQ(AssetLibrary::load(bundle())->assets.size(), 3u);
  // A staged copy that is never added leaves nothing behind.
  { auto dropped = stage_import(bundle(), source("dropped.mp4"), {}); ASSERT_TRUE(dropped); }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(bundle() / "assets")) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"5-second.mp4", "6-first.mp4", "index.json"}));
}

}  // namespace
}  // namespace pivra::asset
