// Style presets in a temporary configuration folder.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <thread>

#include "model/presets/preset.h"
#include "base/testing/tools_on_path.h"
#include "model/presets/tests/temp_config.h"

namespace pivra::preset {
namespace {

namespace fs = std::filesystem;
using Config = presets::testing::TempConfig;

EditDecision styled_edit() {
  EditDecision e;
  e.auto_zoom = false;
  e.camera_enabled = false;
  e.bg.padding = 0.2f;
  e.cursor.scale = 2.5f;
  e.captions.visible = true;
  e.audio.music_volume = 0.8f;
  e.clips.push_back({});
  return e;
}

class StylePresets : public Config {
 protected:
  fs::path dir() const { return config() / "presets"; }
};

TEST_F(StylePresets, CreateRoundTripsAndApplyTouchesOnlyTheStyle) {
  auto made = create_preset("  Bright \t", styled_edit());
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->name, "Bright");
  EXPECT_TRUE(made->id.starts_with("p"));
  EXPECT_TRUE(fs::exists(dir() / (made->id + ".json")));

  auto list = list_presets();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], *made);

  EditDecision target;
  target.markers.push_back({});
  EditDecision before = target;
  apply_style(list[0].style, target);
  EXPECT_EQ(capture_style(target), capture_style(styled_edit()));
  EXPECT_EQ(target.markers, before.markers);
  EXPECT_TRUE(target.clips.empty());
}

TEST_F(StylePresets, BlankNameIsRefusedAndWritesNothing) {
  auto made = create_preset(" \t ", styled_edit());
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind, PresetError::Kind::invalid_input);
  EXPECT_EQ(made.error().message(), "name cannot be empty");
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(StylePresets, TwoPresetsInOneMillisecondKeepBothFiles) {
  auto a = create_preset("A", {});
  auto b = create_preset("B", {});
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id, b->id);
  EXPECT_EQ(list_presets().size(), 2u);
}

TEST_F(StylePresets, ListSkipsWhatIsNotAPresetAndSortsNewestFirst) {
  put(dir() / "index.json", R"({"default_id": null})");
  put(dir() / "notes.txt", R"({"id": "p1", "name": "txt", "style": {}})");
  put(dir() / "old.JSON", R"({"id": "p2", "name": "upper", "style": {}})");
  put(dir() / "p1.json", R"({"id": "p1", "name": "broken", "style": )");
  put(dir() / "p3.json", R"({"id": "p3", "name": "no style"})");
  put(dir() / "p5.json", R"({"id": "p5", "name": "five", "created_ms": 5, "style": {}})");
  put(dir() / "p9.json", R"({"id": "p9", "name": "nine", "created_ms": 9, "style": []})");
  put(dir() / "pa.json", R"({"id": "pa", "name": "b", "created_ms": 7, "style": {}})");
  put(dir() / "pb.json", R"({"id": "pb", "name": "a", "created_ms": 7, "style": {}})");
  put(dir() / "p0.json", R"({"id": "p0", "name": "zero", "style": {"auto_zoom": false}})");
  std::vector<std::string> names;
  for (const auto& p : list_presets()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"nine", "a", "b", "five", "zero"}));
}

TEST_F(StylePresets, AbsentStyleKeysTakeTheirDefaults) {
  put(dir() / "p1.json", R"({"id": "p1", "name": "x", "style": {"bg": {}, "note": 1}})");
  auto p = read_preset_file(dir() / "p1.json");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->created_ms, 0u);
  EXPECT_EQ(p->style, PresetStyle{});
  EXPECT_TRUE(p->style.auto_zoom);
  EXPECT_FLOAT_EQ(p->style.audio.music_volume, 0.35f);
}

TEST_F(StylePresets, RenameKeepsTheFileAndRefusesWhatIsMissing) {
  auto made = create_preset("Old", {});
  ASSERT_TRUE(made);
  auto renamed = rename_preset(made->id, " New ");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "New");
  EXPECT_EQ(read_preset_file(dir() / (made->id + ".json"))->name, "New");

  put(dir() / "p7.json", "{");
  const std::pair<std::string, PresetError::Kind> refused[] = {
      {"p7", PresetError::Kind::not_found},
      {"p123", PresetError::Kind::not_found},
      {"../presets/" + made->id, PresetError::Kind::not_found},
  };
  for (const auto& [id, kind] : refused) {
    auto r = rename_preset(id, "x");
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().kind, kind);
    EXPECT_EQ(r.error().message(), "preset not found");
  }
  EXPECT_EQ(rename_preset(made->id, "  ").error().message(), "name cannot be empty");
}

TEST_F(StylePresets, DefaultPresetFollowsTheIndex) {
  EXPECT_FALSE(default_preset());
  auto made = create_preset("Default", styled_edit());
  ASSERT_TRUE(made);
  ASSERT_TRUE(set_default_preset(made->id));
  EXPECT_EQ(default_preset(), made);
  EXPECT_EQ(load_index().default_id, made->id);

  EXPECT_EQ(set_default_preset("p99").error().message(), "preset not found");
  EXPECT_EQ(load_index().default_id, made->id);

  ASSERT_TRUE(set_default_preset(std::nullopt));
  EXPECT_EQ(*base::read_file(dir() / "index.json"), "{\n  \"default_id\": null\n}");

  put(dir() / "index.json", "not json");
  EXPECT_EQ(load_index(), PresetIndex{});
}

// Fails the reads of index.json alone, as a device error would.
ssize_t index_does_not_read(int fd, void* data, size_t size) {
  std::error_code ec;
  auto name = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (!ec && name.filename() == "index.json") {
    errno = EIO;
    return -1;
  }
  return ::read(fd, data, size);
}

TEST_F(StylePresets, AnIndexThatCannotBeReadIsNotReplaced) {
  auto first = create_preset("First", styled_edit());
  auto second = create_preset("Second", styled_edit());
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(set_default_preset(first->id));
  const std::string before = *base::read_file(dir() / "index.json");
  base::testing::set_read_function(&index_does_not_read);
  EXPECT_FALSE(default_preset());
  auto set = set_default_preset(second->id);
  base::testing::set_read_function(nullptr);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().kind, PresetError::Kind::io);
  EXPECT_EQ(*base::read_file(dir() / "index.json"), before);
}

TEST_F(StylePresets, RemovingTheDefaultClearsIt) {
  auto made = create_preset("Gone", {});
  ASSERT_TRUE(made);
  ASSERT_TRUE(set_default_preset(made->id));
  ASSERT_TRUE(remove_preset(made->id));
  EXPECT_FALSE(fs::exists(dir() / (made->id + ".json")));
  EXPECT_FALSE(load_index().default_id);

  // A default whose file is gone is still cleared; a missing file is no error.
  ASSERT_TRUE(save_index(PresetIndex{"p42"}));
  ASSERT_TRUE(remove_preset("p42"));
  EXPECT_FALSE(load_index().default_id);

  // A broken file can be removed.
  put(dir() / "p8.json", "{");
  ASSERT_TRUE(remove_preset("p8"));
  EXPECT_FALSE(fs::exists(dir() / "p8.json"));
}

TEST_F(StylePresets, RevealAsksTheFileManagerToSelectTheFile) {
  // Stand-ins on PATH that write down their arguments, one per line.
  const auto stand_in = [&](const char* tool) {
    return pivra::testing::tools_on_path.put(tool, fmt::format("printf '%s\\n' \"$@\" > {}/{}.args\n", root_.string(), tool));
  };
  const auto gdbus = stand_in("gdbus");
  const auto xdg_open = stand_in("xdg-open");

  auto made = create_preset("Show 'me'", {});
  ASSERT_TRUE(made);
  ASSERT_TRUE(reveal_preset(made->id));
  const fs::path args = root_ / "gdbus.args";
  for (int i = 0; i < 500 && !fs::exists(args); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto text = base::read_file(args);
  ASSERT_TRUE(text);
  const std::string uri = "file://" + (dir() / (made->id + ".json")).string();
  EXPECT_NE(text->find("org.freedesktop.FileManager1.ShowItems\n['" + uri + "']\n\n"),
            std::string::npos)
      << *text;
  // The stand-in succeeded, so the folder was not opened as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(root_ / "xdg-open.args"));

  EXPECT_EQ(reveal_preset("p1").error().message(), "preset not found");
}

// A preset shared as a file comes back whole under an id of its own; what
// is not a preset is refused and adds nothing.
TEST_F(StylePresets, ExportAndImportRoundTrip) {
  auto made = create_preset("Shared", styled_edit());
  ASSERT_TRUE(made);
  const fs::path shared = root_ / "elsewhere" / "Shared look.json";
  ASSERT_TRUE(export_preset(made->id, shared));
  EXPECT_EQ(read_preset_file(shared), made);

  auto back = import_preset(shared);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_NE(back->id, made->id);
  EXPECT_EQ(back->name, "Shared");
  EXPECT_EQ(back->style, made->style);
  EXPECT_TRUE(fs::exists(shared));
  EXPECT_EQ(list_presets().size(), 2u);
  EXPECT_EQ(read_preset_file(*preset_file(back->id)), back);

  // A blank name takes the file's.
  put(root_ / "Night mode.json", R"({"id": "p1", "name": "  ", "style": {}})");
  auto named = import_preset(root_ / "Night mode.json");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "Night mode");

  const std::pair<const char*, std::string_view> refused[] = {
      {R"({"id": "p1", "name": "no style"})", "not a Pivra style preset"},
      {"{", "not a Pivra style preset"},
  };
  for (const auto& [bytes, why] : refused) {
    put(root_ / "bad.json", bytes);
    auto r = import_preset(root_ / "bad.json");
    ASSERT_FALSE(r) << bytes;
    EXPECT_EQ(r.error().message(), why);
  }
  EXPECT_FALSE(import_preset(root_ / "missing.json"));
  EXPECT_EQ(export_preset("p123", root_ / "x.json").error().message(), "preset not found");
  EXPECT_EQ(list_presets().size(), 3u);
}

TEST_F(StylePresets, IdsOutsideTheFolderNameNoFile) {
  put(config() / "victim.json", R"({"id": "p1", "name": "x", "style": {}})");
  for (const char* id : {"../victim", "../x", "/etc/passwd", "p1/../../victim", "", "p", ".."}) {
    EXPECT_FALSE(preset_file(id)) << id;
    EXPECT_FALSE(export_preset(id, root_ / "out.json")) << id;
    EXPECT_TRUE(remove_preset(id)) << id;
    EXPECT_FALSE(set_default_preset(std::string(id))) << id;
    EXPECT_FALSE(reveal_preset(id)) << id;
  }
  EXPECT_TRUE(fs::exists(config() / "victim.json"));
}

}  // namespace
}  // namespace pivra::preset
