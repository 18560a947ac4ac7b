// Screenshot background presets on a real folder.
#include "model/screenshot/bg_preset.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/testing/temp_dir.h"

namespace pivra::shot_bg_preset {
namespace {

namespace fs = std::filesystem;
using pivra::testing::read_text;
using pivra::testing::TempDir;
using pivra::testing::write_text;

class BgPresets : public ::testing::Test {
 protected:
  fs::path dir() const { return temp.path() / "shot-bg-presets"; }
  fs::path index_file() const { return dir() / "index.json"; }
  ShotBgPreset make(std::string_view name, std::optional<BackgroundStyle> bg = {},
                    float radius = 0) {
    auto p = create_preset_in(dir(), name, std::move(bg), OutSize{1280, 720}, std::nullopt,
                              ShotTransform{90, true, false}, radius, Shot3d{.yaw_deg = 12});
    EXPECT_TRUE(p) << p.error().message();
    return p ? *p : ShotBgPreset{};
  }
  ino_t index_inode() const {
    struct stat st {};
    return ::stat(index_file().c_str(), &st) == 0 ? st.st_ino : 0;
  }
  TempDir temp;
};

TEST_F(BgPresets, MissingFolderHasNothing) {
  EXPECT_TRUE(list_presets_in(dir()).empty());
  EXPECT_EQ(load_index_in(dir()), ShotBgPresetIndex{});
  EXPECT_EQ(opening_background_in(dir()), ShotBgLast{});
  EXPECT_FALSE(load_preset_in(dir(), "s1"));
}

TEST_F(BgPresets, CreatedPresetReadsBackWithItsValues) {
  BackgroundStyle style;
  style.padding = 0.1f;
  const ShotBgPreset made = make("  Ocean\t", style, 12);
  EXPECT_EQ(made.name, "Ocean");
  EXPECT_TRUE(made.id.starts_with("s"));
  EXPECT_GT(made.created_ms, 0u);
  EXPECT_EQ(made.canvas_radius, 0);  // the style carries its own
  EXPECT_EQ(load_preset_in(dir(), made.id), made);
  ASSERT_EQ(list_presets_in(dir()).size(), 1u);
  EXPECT_EQ(list_presets_in(dir())[0], made);

  const ShotBgPreset plain = make("Plain", std::nullopt, 12);
  EXPECT_EQ(plain.canvas_radius, 12);
  const std::string with_style = read_text(dir() / (made.id + ".json"));
  const std::string without = read_text(dir() / (plain.id + ".json"));
  // Top-level keys stand two spaces in; the style's own radius stands deeper.
  EXPECT_EQ(with_style.find("\n  \"canvas_radius\""), std::string::npos) << with_style;
  EXPECT_NE(without.find("\n  \"canvas_radius\": 12"), std::string::npos) << without;
  EXPECT_NE(made.id, plain.id);
}

TEST_F(BgPresets, NamesAreNumberedPastTakenOnes) {
  struct Case {
    const char* label;
    std::vector<std::string> existing;
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"blank", {}, " \t ", "Preset"},
      {"unicode spaces trimmed", {}, "\u3000Sky\u00a0", "Sky"},
      {"free name kept", {"Other"}, "Sky", "Sky"},
      {"case ignored", {"Preset"}, "preset", "preset 2"},
      {"next number", {"Preset", "Preset 2"}, "preset", "preset 3"},
      {"blank after Preset", {"Preset"}, "", "Preset 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir());
    for (const std::string& n : c.existing) make(n);
    EXPECT_EQ(make(c.name).name, c.expected);
  }
}

TEST_F(BgPresets, ListingSkipsForeignFilesAndSortsNewestFirst) {
  fs::create_directories(dir());
  const auto preset = [](std::string id, std::string name, std::uint64_t ms) {
    return fmt::format(R"({{"id":"{}","name":"{}","created_ms":{}}})", id, name, ms);
  };
  write_text(dir() / "s1.json", preset("s1", "b", 5));
  write_text(dir() / "s2.json", preset("s2", "a", 5));
  write_text(dir() / "s3.json", preset("s3", "new", 9));
  write_text(dir() / "index.json", preset("s4", "index", 99));
  write_text(dir() / "s5.JSON", preset("s5", "capitals", 99));
  write_text(dir() / "s6.json", R"({"id":"s6","created_ms":99})");  // no name
  write_text(dir() / "s7.json", "{ not json");
  write_text(dir() / "s8.json.bak", preset("s8", "backup", 99));
  write_text(dir() / "\xff\xfe.json", preset("s9", "latin1", 99));
  std::vector<std::string> names;
  for (const ShotBgPreset& p : list_presets_in(dir())) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"new", "a", "b"}));
  EXPECT_FALSE(load_preset_in(dir(), "s6"));
  EXPECT_FALSE(load_preset_in(dir(), "../s1"));  // ids name files of the folder only
}

TEST_F(BgPresets, DefaultPresetOpensNewWindows) {
  const ShotBgPreset p = make("Card");
  ASSERT_TRUE(set_default_preset_in(dir(), p.id));
  const ShotBgLast opening = opening_background_in(dir());
  EXPECT_EQ(opening, as_opening(p));
  EXPECT_EQ(opening.preset_id, p.id);
  EXPECT_EQ(opening.out_size, (OutSize{1280, 720}));
  EXPECT_EQ(opening.transform, (ShotTransform{90, true, false}));
  EXPECT_EQ(load_index_in(dir()).last, opening);

  // Cleared: no default, an empty remembered background (written as {}).
  ASSERT_TRUE(set_default_preset_in(dir(), std::nullopt));
  EXPECT_EQ(load_index_in(dir()), (ShotBgPresetIndex{std::nullopt, ShotBgLast{}}));
  EXPECT_NE(read_text(index_file()).find("\"last\": {}"), std::string::npos) << read_text(index_file());
  EXPECT_EQ(opening_background_in(dir()), ShotBgLast{});
}

TEST_F(BgPresets, UnknownDefaultIsRefusedAndChangesNothing) {
  const ShotBgPreset p = make("Card");
  ASSERT_TRUE(set_default_preset_in(dir(), p.id));
  const std::string before = read_text(index_file());
  for (const char* id : {"s999", "../index", ""}) {
    SCOPED_TRACE(id);
    auto r = set_default_preset_in(dir(), std::string(id));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "preset not found");
    EXPECT_EQ(read_text(index_file()), before);
  }
}

TEST_F(BgPresets, RemovingForgetsThePresetInTheIndex) {
  const ShotBgPreset a = make("A");
  const ShotBgPreset b = make("B");

  // The default: its file and default_id go, and the background it set.
  ASSERT_TRUE(set_default_preset_in(dir(), a.id));
  ASSERT_TRUE(remove_preset_in(dir(), a.id));
  EXPECT_FALSE(fs::exists(dir() / (a.id + ".json")));
  EXPECT_EQ(load_index_in(dir()), ShotBgPresetIndex{});
  EXPECT_NE(read_text(index_file()).find("\"default_id\": null"), std::string::npos);

  // Remembered without being the default; its file already gone.
  ShotBgLast last = as_opening(b);
  ASSERT_TRUE(remember_opening_in(dir(), last));
  fs::remove(dir() / (b.id + ".json"));
  ASSERT_TRUE(remove_preset_in(dir(), b.id));
  EXPECT_FALSE(load_index_in(dir()).last);

  // Another preset's removal leaves the index alone.
  const ShotBgPreset c = make("C");
  ASSERT_TRUE(set_default_preset_in(dir(), c.id));
  const ino_t inode = index_inode();
  ASSERT_TRUE(remove_preset_in(dir(), "s12345"));
  EXPECT_EQ(index_inode(), inode);
  EXPECT_EQ(load_index_in(dir()).default_id, c.id);
}

TEST_F(BgPresets, SameOpeningIsWrittenOnce) {
  ShotBgLast last;
  last.canvas_radius = 8;
  last.watermark = ShotWatermark{};
  ASSERT_TRUE(remember_opening_in(dir(), last));
  const ino_t first = index_inode();
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(remember_opening_in(dir(), last));
  EXPECT_EQ(index_inode(), first);
  last.canvas_radius = 9;
  ASSERT_TRUE(remember_opening_in(dir(), last));
  EXPECT_NE(index_inode(), first);
  EXPECT_EQ(load_index_in(dir()).last, last);
}

TEST_F(BgPresets, OddIndexFilesReadAsEmpty) {
  fs::create_directories(dir());
  for (const char* text : {"null", "[]", "", "{\"default_id\": 3}", "{} trailing"}) {
    SCOPED_TRACE(text);
    write_text(index_file(), text);
    EXPECT_EQ(load_index_in(dir()), ShotBgPresetIndex{});
  }
  // A default whose file is gone opens with the empty background.
  write_text(index_file(), R"({"default_id":"s77","last":{"canvas_radius":4}})");
  EXPECT_EQ(opening_background_in(dir()), ShotBgLast{});
}

}  // namespace
}  // namespace pivra::shot_bg_preset
