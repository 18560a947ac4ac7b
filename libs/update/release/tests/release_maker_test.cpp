// The maker's side against the updater's own checks: what pack makes, the
// updater unpacks and verifies; what it refuses, it refuses before writing.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "update/download.h"
#include "update/installer.h"
#include "update/release/release_maker.h"
#include "update/testing/update_peers.h"

namespace pivra::release {
namespace {

namespace fs = std::filesystem;
using pivra::testing::read_text;
using pivra::testing::TempDir;
using update::testing::release_entries;
using update::testing::write_release;

// A release folder 0.4.0 build 1300 with a module and a link beside the executable.
fs::path write_sample_release(const fs::path& parent) {
  write_release(parent, release_entries("R", "0.4.0", 1300));
  fs::create_directories(parent / "R" / "lib" / "cobrune");
  pivra::testing::write_text(parent / "R" / "lib" / "cobrune" / "cobrune-media.so", std::string(200000, 'm'));
  fs::create_symlink("../bin/cobrune", parent / "R" / "lib" / "cobrune" / "launcher");
  return parent / "R";
}

PackRequest request_in(const fs::path& dir, const fs::path& release) {
  PackRequest r;
  r.release = release;
  r.archive = dir / "Cobrune.zip";
  r.manifest = dir / "stable.json";
  r.url = "https://updates.example/releases/Cobrune.zip";
  r.any_key = true;
  return r;
}

TEST(Pack, TheUpdaterVerifiesAndUnpacksWhatItMakes) {
  TempDir dir;
  const fs::path release = write_sample_release(dir.path() / "src");
  const KeyPair key = new_key_pair();
  auto made = pack(request_in(dir.path(), release), key);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->version, "0.4.0");
  EXPECT_EQ(made->build, 1300u);
  EXPECT_EQ(made->channel, "stable");
  EXPECT_EQ(made->platform, "linux");
  EXPECT_EQ(made->artifact.size, fs::file_size(dir.path() / "Cobrune.zip"));

  // Read as an installed copy reads it: parsed, signed by the key, the archive's digest signed.
  auto read = update::UpdateManifest::from_json(read_text(dir.path() / "stable.json"));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_TRUE(signing::verify_manifest(*read, key.public_key));
  EXPECT_FALSE(signing::verify_manifest(*read, new_key_pair().public_key));
  EXPECT_TRUE(verify::verify_download(dir.path() / "Cobrune.zip", read->artifact, key.public_key));

  // One release folder, its modes and its link kept.
  const fs::path unpacked = dir.path() / "unpacked";
  ASSERT_TRUE(installer::extract(dir.path() / "Cobrune.zip", unpacked));
  std::vector<fs::path> top;
  for (const auto& e : fs::directory_iterator(unpacked)) top.push_back(e.path().filename());
  ASSERT_EQ(top, std::vector<fs::path>{"Cobrune"});
  const fs::path got = unpacked / "Cobrune";
  EXPECT_TRUE(installer::check_bundle(got));
  EXPECT_EQ(version::read_release_info(got).value().build, 1300u);
  EXPECT_EQ(fs::status(got / "bin" / "cobrune").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(read_text(got / "lib" / "cobrune" / "cobrune-media.so"), std::string(200000, 'm'));
  EXPECT_EQ(fs::read_symlink(got / "lib" / "cobrune" / "launcher"), "../bin/cobrune");
}

TEST(Pack, RefusesWhatNoInstalledCopyWouldTake) {
  const struct {
    const char* name;
    std::function<void(PackRequest&, const fs::path& release)> change;
    std::string error;  // the start of the message
  } cases[] = {
      {"a key other than the built-in one", [](PackRequest& r, const fs::path&) { r.any_key = false; },
       "the key's public half "},
      {"an address that is not https", [](PackRequest& r, const fs::path&) { r.url = "http://updates.example/a.zip"; },
       "the archive's address is not https: http://updates.example/a.zip"},
      {"a release without a build",
       [](PackRequest&, const fs::path& release) {
         pivra::testing::write_text(release / "cobrune-release.json", R"({"id": "app.vantrel.cobrune", "version": "0.4.0"})");
       },
       "cobrune-release.json names no build"},
      {"a version that is no folder name",
       [](PackRequest&, const fs::path& release) {
         pivra::testing::write_text(release / "cobrune-release.json",
                                    R"({"id": "app.vantrel.cobrune", "version": "../0.4.0", "build": 2})");
       },
       "manifest parse: "},
      {"a release of another product",
       [](PackRequest&, const fs::path& release) {
         pivra::testing::write_text(release / "cobrune-release.json", R"({"id": "com.example.tool", "version": "0.4.0", "build": 2})");
       },
       "invalid bundle: not a release id of this product: com.example.tool"},
      {"no executable", [](PackRequest&, const fs::path& release) { fs::remove(release / "bin" / "cobrune"); },
       "invalid bundle: no bin/cobrune"},
      // Links that leave the release, which every installer refuses.
      {"a link out of the system",
       [](PackRequest&, const fs::path& release) { fs::create_symlink("/etc/passwd", release / "bin" / "tool"); },
       "link bin/tool -> /etc/passwd leaves the release: no installed copy would take the release"},
      {"a link beside the release",
       [](PackRequest&, const fs::path& release) { fs::create_symlink("../../other", release / "lib" / "other"); },
       "link lib/other -> ../../other leaves the release"},
      {"a link out through another",
       [](PackRequest&, const fs::path& release) {
         fs::create_symlink("..", release / "lib" / "up");
         fs::create_symlink("../up/../x", release / "lib" / "cobrune" / "x");
       },
       "link lib/cobrune/x -> ../up/../x leaves the release"},
      {"a linked executable",
       [](PackRequest&, const fs::path& release) {
         fs::rename(release / "bin" / "cobrune", release / "bin" / "real");
         fs::create_symlink("real", release / "bin" / "cobrune");
       },
       "invalid bundle: R/bin/cobrune is a link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path release = write_sample_release(dir.path() / "src");
    PackRequest r = request_in(dir.path(), release);
    c.change(r, release);
    auto made = pack(r, new_key_pair());
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().starts_with(c.error)) << made.error();
    EXPECT_FALSE(fs::exists(r.archive));
    EXPECT_FALSE(fs::exists(r.manifest));
  }
}

TEST(ReleaseKey, ComesFromAFileOrTheEnvironmentAndIsNeverWrittenOver) {
  TempDir dir;
  const KeyPair key = new_key_pair();
  const fs::path file = dir.path() / "release.key";
  ASSERT_TRUE(write_secret_key(file, key));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, static_cast<fs::perms>(0600));
  const std::string written = read_text(file);
  auto again = write_secret_key(file, new_key_pair());
  ASSERT_FALSE(again);
  EXPECT_EQ(read_text(file), written);

  const struct {
    const char* name;
    const char* file;  // $PIVRA_RELEASE_KEY_FILE; null: unset
    const char* text;  // $PIVRA_RELEASE_KEY; null: unset
    std::string error;  // a part of the message; empty: the key of `file`
  } cases[] = {
      {"the file", "release.key", nullptr, ""},
      {"the file before the text", "release.key", "not a key", ""},
      {"an empty text", nullptr, "", "no release key: set PIVRA_RELEASE_KEY_FILE"},
      {"a file that is missing", "missing.key", nullptr, "missing.key: "},
      {"a text that is no key", nullptr, "c2hvcnQ=", "$PIVRA_RELEASE_KEY: the secret key is not 32 bytes"},
      {"neither", nullptr, nullptr, "no release key: set PIVRA_RELEASE_KEY_FILE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file) ::setenv("PIVRA_RELEASE_KEY_FILE", (dir.path() / c.file).c_str(), 1);
    else ::unsetenv("PIVRA_RELEASE_KEY_FILE");
    if (c.text) ::setenv("PIVRA_RELEASE_KEY", c.text, 1);
    else ::unsetenv("PIVRA_RELEASE_KEY");
    auto got = key_from_environment();
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->public_key, key.public_key);
    } else {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
      // The secret never shows in a message.
      EXPECT_EQ(got.error().find(pivra::base::trim_space(written)), std::string::npos);
    }
  }
  // The text alone, as a CI secret gives it.
  ::unsetenv("PIVRA_RELEASE_KEY_FILE");
  ::setenv("PIVRA_RELEASE_KEY", written.c_str(), 1);
  EXPECT_EQ(key_from_environment().value().public_key, key.public_key);
  ::unsetenv("PIVRA_RELEASE_KEY");
}

}  // namespace
}  // namespace pivra::release
