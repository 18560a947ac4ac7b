// The fixed-size editor: its fields' parsing, steps and aspect lock, the
// rectangle it makes, presets loaded and saved (with names kept apart), and
// in the picker: typed 1280 × 720 applied, the frame following the pointer
// and a click taking it; the preset manager's rows, and its panel over the
// picker opened from the editor, changing the settings it shows.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "model/settings/credentials.h"

#include "ui/shot_picker/fixed_size/fixed_size.h"
#include "ui/shot_picker/fixed_size/manager.h"
#include "ui/shot_picker/tests/picker_harness.h"

namespace pivra::shot_picker {
namespace {

namespace fs = shot_fixed_size;

FixedSizeEditor editor(std::uint32_t w, std::uint32_t h, bool lock = false) {
  FixedSizeEditor e;
  e.width = w;
  e.height = h;
  e.aspect = float(w) / float(h);
  e.aspect_lock = lock;
  return e;
}

void type(FixedSizeEditor& e, std::uint8_t field, std::string_view text) {
  fs::begin_field(e, field);
  e.typed = std::string(text);
  fs::commit_editor_field(e);
}

void click(PickerHarness& h, std::string_view id) {
  const gui::Node* n = h.node(id);
  ASSERT_TRUE(n) << id;
  h.window().dispatch_mouse_down({gui::MouseButton::Left, n->bounds.center()});
  h.window().dispatch_mouse_up({gui::MouseButton::Left, n->bounds.center()});
  h.window().draw();
}

TEST(FixedSizeEditorTest, TypedValuesAreParsedKeptInRangeOrRefused) {
  struct Row {
    std::uint8_t field;
    const char* text;
    std::int64_t want;  // x, width or the delay in tenths
  } rows[] = {
      {fs::kX, "-40", -40},    {fs::kX, " +12 ", 12},   {fs::kX, "1a", 0},       {fs::kX, "-", 0},
      {fs::kX, "99999999999", 0},                       {fs::kWidth, "1280", 1280}, {fs::kWidth, "0", 1},
      {fs::kWidth, "-5", 100}, {fs::kWidth, "", 100},   {fs::kDelay, "2.5", 25}, {fs::kDelay, ".5", 5},
      {fs::kDelay, "-1", 0},   {fs::kDelay, "75", 600}, {fs::kDelay, "x", 0},
  };
  for (const Row& r : rows) {
    FixedSizeEditor e = editor(100, 50);
    type(e, r.field, r.text);
    const std::int64_t got = r.field == fs::kX ? e.x : r.field == fs::kWidth ? std::int64_t(e.width) : std::llround(e.delay * 10);
    EXPECT_EQ(got, r.want) << int(r.field) << " " << r.text;
    EXPECT_EQ(e.field, fs::kNone);
  }
  // The lock keeps the aspect; steps keep a side at least 1; the delay steps by half a second.
  FixedSizeEditor e = editor(1600, 900, true);
  type(e, fs::kWidth, "1280");
  EXPECT_EQ(e.height, 720u);
  fs::nudge_editor_field(e, fs::kHeight, 1);
  EXPECT_EQ(e.width, 1282u);
  FixedSizeEditor one = editor(1, 1);
  fs::nudge_editor_field(one, fs::kWidth, -1);
  EXPECT_EQ(one.width, 1u);
  fs::nudge_editor_field(one, fs::kDelay, 1);
  EXPECT_FLOAT_EQ(one.delay, 0.5f);
  EXPECT_EQ(fs::text_form(one, fs::kDelay), "0.5");
}

TEST(FixedSizeEditorTest, KeysTypeDigitsOnlyAndEndTheEdit) {
  FixedSizeEditor e = editor(100, 100);
  fs::begin_field(e, fs::kWidth);
  EXPECT_EQ(e.typed, "100");
  for (const char* k : {"backspace", "backspace", "backspace", "1", "2", "8", "0"}) EXPECT_TRUE(fs::editor_key_down(e, k, {}));
  EXPECT_FALSE(fs::editor_key_down(e, "a", {}));
  EXPECT_FALSE(fs::editor_key_down(e, "5", {.control = true}));
  EXPECT_TRUE(fs::editor_key_down(e, "up", {}));
  EXPECT_EQ(e.width, 1281u);
  EXPECT_EQ(e.field, fs::kNone);
  EXPECT_FALSE(fs::editor_key_down(e, "1", {}));  // no field is being typed
}

TEST(FixedSizeEditorTest, PresetsLoadSaveAndKeepTheirNamesApart) {
  settings::FixedSizePreset p{"fs-1", "Thumb", 1280, 720, std::nullopt, std::nullopt, 75.0f, true};
  const FixedSizeEditor e = fs::region_from_preset(p, 10, 20);
  EXPECT_EQ(e.x, 10);
  EXPECT_FALSE(e.position_on);
  EXPECT_TRUE(e.delay_on);
  EXPECT_FLOAT_EQ(e.delay, 60);
  EXPECT_EQ(e.preset_id, "fs-1");
  // Centred on the selection without a position; the delay rounded into 1…60.
  const fs::Placement r = fs::placement(e, 100, 100, 400, 300);
  EXPECT_EQ(r.x, 100 + 200 - 640);
  EXPECT_EQ(r.y, 100 + 150 - 360);
  EXPECT_EQ(r.delay_secs, 60u);
  const std::vector<settings::FixedSizePreset> existing{p, {"fs-2", "Thumb 2", 1, 1}};
  EXPECT_EQ(fs::unique_preset_name("Thumb", existing), "Thumb 3");
  EXPECT_EQ(fs::unique_preset_name("Other", existing), "Other");
  const settings::FixedSizePreset saved = fs::preset_from_editor(e, "Thumb", existing, 0xabc);
  EXPECT_EQ(saved.id, "fs-abc");
  EXPECT_EQ(saved.name, "Thumb 3");
  EXPECT_FALSE(saved.x);
  EXPECT_EQ(saved.delay_secs, 60.0f);
}

TEST(FixedSizeEditorTest, ASavedPresetComesBackFromSettingsJson) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("pivra-fixed-presets-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  FixedSizeEditor e = editor(1280, 720, true);
  e.position_on = true;
  e.x = -40;
  e.y = 12;
  e.delay_on = true;
  e.delay = 2.5f;
  settings::Settings s;
  s.screenshot.fixed_size_presets.push_back(fs::preset_from_editor(e, "Thumb", {}, 0x1f));
  s.screenshot.fixed_size_presets.push_back(
      fs::preset_from_editor(e, "Thumb", s.screenshot.fixed_size_presets, 0x20));
  settings::MemoryCredentialStore store;
  ASSERT_TRUE(s.save_to(dir, store));
  const settings::Settings back = settings::Settings::load_from(dir, store);
  EXPECT_EQ(back.screenshot.fixed_size_presets, s.screenshot.fixed_size_presets);
  ASSERT_EQ(back.screenshot.fixed_size_presets.size(), 2u);
  EXPECT_EQ(back.screenshot.fixed_size_presets[1].name, "Thumb 2");
  EXPECT_EQ(back.screenshot.fixed_size_presets[0].x, -40);
  std::filesystem::remove_all(dir);
}

TEST(FixedSizeEditorTest, TypedSizeIsAppliedFollowsThePointerAndAClickTakesIt) {
  PickerHarness h;
  h.drag({100, 100}, {200, 160});
  h.edit([](ShotAreaPickerView& v, gui::Window& w, auto& cx) {
    v.apply_dwell(DwellAction{DwellCode::EditFixedSize}, w, cx);
  });
  ASSERT_TRUE(h.view().fixed_editor);
  ASSERT_TRUE(h.node("shot-fixed-editor"));
  // Click the width field, clear it, type 300; the height the same way.
  for (auto [id, value] : {std::pair{"fixed-num-w", "300"}, std::pair{"fixed-num-h", "200"}}) {
    click(h, id);
    h.key("backspace");
    // The rest as the picker monitors hand Backspace over.
    h.edit([](ShotAreaPickerView& v, gui::Window& w, auto& cx) {
      for (int i = 0; i < 3; ++i) v.handle_edit_key(EditKey::Backspace, false, w, cx);
    });
    for (char c : std::string(value)) h.key(std::string(1, c));
  }
  h.key("return");  // the field
  click(h, "fixed-apply");
  ASSERT_FALSE(h.view().fixed_editor);
  // In the display's points, centred on the selection.
  ASSERT_TRUE(h.selection());
  EXPECT_EQ(h.selection()->size, (gui::Size{300, 200}));
  h.window().dispatch_mouse_move({{170, 140}, std::nullopt, {}});
  const gui::Bounds before = *h.selection();
  h.window().dispatch_mouse_move({{190, 150}, std::nullopt, {}});
  EXPECT_EQ(h.selection()->origin, (gui::Point{before.origin.x + 20, before.origin.y + 10}));
  h.window().dispatch_mouse_down({gui::MouseButton::Left, {190, 150}});
  EXPECT_TRUE(h.view().hidden);  // taken, handed on
}

// Keys into a field of an editor on a 1920 × 1080 display: Ctrl+A ("^a")
// makes the next key replace the text, and a number past what the display
// takes becomes the limit as it is typed.
TEST(FixedSizeEditorTest, CtrlASelectsTheFieldAndTypedValuesStayOnTheDisplay) {
  struct Case {
    std::uint8_t field;
    std::vector<const char*> keys;
    const char* shown;    // the field's text before it ends
    std::int64_t value;   // x or the side, once ended
  } cases[] = {
      {fs::kWidth, {"^a", "2", "0", "0", "3", "2", "0"}, "1920", 1920},
      {fs::kHeight, {"^a", "1", "2", "0", "2", "0", "0"}, "1080", 1080},
      {fs::kWidth, {"1"}, "1920", 1920},              // no selection: "6401" appended, then cut
      {fs::kWidth, {"^a", "8", "0", "0"}, "800", 800},
      {fs::kWidth, {"^a", "backspace", "9"}, "9", 9},
      {fs::kX, {"^a", "9", "9", "9", "9", "9"}, "1280", 1280},  // 1920 − the width
      {fs::kX, {"^a", "-", "5"}, "0", 0},
      {fs::kX, {"backspace", "backspace", "backspace"}, "", 100},  // nothing left: the old value stays
  };
  for (const Case& c : cases) {
    FixedSizeEditor e = editor(640, 480);
    e.x = 100;
    e.bounds = settings::CaptureArea{0, 0, 1920, 1080};
    fs::begin_field(e, c.field);
    for (const char* k : c.keys) {
      const bool ctrl = k[0] == '^';
      EXPECT_TRUE(fs::editor_key_down(e, ctrl ? k + 1 : k, {.control = ctrl})) << k;
    }
    EXPECT_EQ(e.typed, c.shown) << int(c.field) << " " << c.keys.size();
    fs::commit_editor_field(e);
    EXPECT_EQ(c.field == fs::kX ? e.x : c.field == fs::kWidth ? std::int64_t(e.width) : std::int64_t(e.height), c.value)
        << int(c.field) << " " << c.keys.size();
  }
  // The lock follows in single precision: 1000 wide at 1920:1080 is 563 high
  // (562.5 exactly in floats); a side the lock pushes past the display holds both.
  FixedSizeEditor locked = editor(1920, 1080, true);
  locked.bounds = settings::CaptureArea{0, 0, 1920, 1080};
  type(locked, fs::kWidth, "1000");
  EXPECT_EQ(locked.height, 563u);
  type(locked, fs::kHeight, "5000");
  EXPECT_EQ(locked.height, 1080u);
  EXPECT_EQ(locked.width, 1920u);
  // A preset bigger than the display is fitted to it, and so is its placement.
  settings::FixedSizePreset huge{"fs-9", "Huge", 200320, 120200, -99733, -59854, std::nullopt, false};
  FixedSizeEditor loaded;
  loaded.bounds = settings::CaptureArea{1920, 0, 2560, 1440};
  fs::load_preset_into_editor(loaded, huge, 0, 0);
  const fs::Placement r = fs::placement(loaded, 0, 0, 10, 10);
  EXPECT_EQ((settings::CaptureArea{r.x, r.y, r.width, r.height}), (settings::CaptureArea{1920, 0, 2560, 1440}));
  // Without a position of its own, the Position fields (off) still show
  // where the fitted size can be: within their range, not the old place.
  settings::FixedSizePreset wide{"fs-10", "Wide", 4000, 300, std::nullopt, std::nullopt, std::nullopt, false};
  fs::load_preset_into_editor(loaded, wide, 3900, 1300);
  ASSERT_FALSE(loaded.position_on);
  EXPECT_EQ(loaded.width, 2560u);
  for (const std::uint8_t f : {fs::kX, fs::kY}) {
    const auto range = fs::field_range(loaded, f);
    ASSERT_TRUE(range);
    const std::int64_t v = f == fs::kX ? loaded.x : loaded.y;
    EXPECT_TRUE(v >= range->min && v <= range->max) << int(f) << ": " << v;
  }
  EXPECT_EQ(fs::text_form(loaded, fs::kX), "1920");
  EXPECT_EQ(fs::text_form(loaded, fs::kY), "1140");
}

// The steps in the picker: Ctrl+A and a size far past the display in
// both fields; Apply gives a box on the display (400 × 300 points here), and
// the fields show the limits.
TEST(FixedSizeEditorTest, ASizePastTheDisplayTypedInThePickerIsHeldToIt) {
  PickerHarness h;
  h.drag({100, 100}, {200, 160});
  h.edit([](ShotAreaPickerView& v, gui::Window& w, auto& cx) {
    v.apply_dwell(DwellAction{DwellCode::EditFixedSize}, w, cx);
  });
  ASSERT_TRUE(h.view().fixed_editor);
  ASSERT_TRUE(h.node("fixed-range-2"));
  EXPECT_EQ(h.node("fixed-range-2")->text, "(1\u2013400 \u00D7 1\u2013300)");
  for (auto [id, value] : {std::pair{"fixed-num-w", "200320"}, std::pair{"fixed-num-h", "120200"}}) {
    click(h, id);
    h.window().dispatch_key_down({"a", "", {.control = true}, false});
    EXPECT_TRUE(h.node(std::string("fixed-selected-") + (id[10] == 'w' ? "w" : "h"))) << id;
    for (char c : std::string(value)) h.key(std::string(1, c));
  }
  h.key("return");
  click(h, "fixed-apply");
  ASSERT_FALSE(h.view().fixed_editor);
  ASSERT_TRUE(h.selection());
  EXPECT_EQ(h.selection()->size, (gui::Size{400, 300}));
  EXPECT_EQ(h.selection()->origin, (gui::Point{0, 0}));
}

std::string all_text(const gui::Node* n) {
  if (!n) return {};
  std::string out = n->text;
  for (const auto& c : n->children) out += all_text(c.get());
  return out;
}

settings::FixedSizePreset sized(std::string id, std::string name, std::uint32_t w, std::uint32_t h) {
  settings::FixedSizePreset p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.width = w;
  p.height = h;
  return p;
}

// What each row offers for a default: the badge, or a "Set default" button.
TEST(FixedSizeManagerTest, TheDefaultIsMarkedOnceAndEveryOtherEntryCanBecomeIt) {
  struct Case {
    const char* label;
    std::optional<std::string> default_id;
    const char* badged;  // the row with the badge; none
  };
  const Case cases[] = {
      {"no default: None", std::nullopt, "fs-ov-none"},
      {"a preset", std::string("hd"), "fs-ov-hd"},
      {"an id of no preset", std::string("gone"), nullptr},
  };
  PickerHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    (void)h.state.update(h.app, [&](state::AppState& st, auto&) {
      st.settings.screenshot.fixed_size_presets = {sized("hd", "Full HD", 1920, 1080), sized("sq", "Square", 800, 800)};
      st.settings.screenshot.default_fixed_size_preset_id = c.default_id;
    });
    h.edit([](ShotAreaPickerView& v, gui::Window&, auto& cx) {
      v.fixed_manager_open = true;
      cx.notify();
    });
    ASSERT_TRUE(h.node("shot-fixed-mgr"));
    EXPECT_TRUE(all_text(h.node("fs-ov-hd")).starts_with("Full HD \u00B7 1920\u00D71080"));
    for (const auto& [row, button] : {std::pair{"fs-ov-none", "fs-ov-none-def"}, std::pair{"fs-ov-hd", "fs-ov-def-hd"},
                                      std::pair{"fs-ov-sq", "fs-ov-def-sq"}}) {
      const bool badged = c.badged && std::string_view(c.badged) == row;
      EXPECT_EQ(h.node(button) == nullptr, badged) << row;
    }
    EXPECT_TRUE(h.node("fs-ov-del-hd")) << "every preset can go";
    EXPECT_FALSE(h.node("fs-ov-del-none")) << "None cannot";
  }
}

TEST(FixedSizeManagerTest, ThePanelOverTheEditorChangesAndSavesTheSettings) {
  PickerHarness h;
  (void)h.state.update(h.app, [&](state::AppState& st, auto&) {
    st.settings.screenshot.fixed_size_presets = {sized("hd", "Full HD", 1920, 1080), sized("sq", "Square", 800, 800)};
  });
  h.drag({100, 100}, {200, 160});
  h.edit([](ShotAreaPickerView& v, gui::Window& w, auto& cx) {
    v.apply_dwell(DwellAction{DwellCode::EditFixedSize}, w, cx);
  });
  // "Manage presets…" from the editor's presets menu: the panel over the editor, which stays.
  click(h, "fixed-preset-btn");
  click(h, "fixed-pre-manage");
  EXPECT_TRUE(h.view().fixed_manager_open);
  EXPECT_TRUE(h.view().fixed_editor);
  EXPECT_FALSE(h.view().fixed_editor->presets_open);
  EXPECT_FALSE(h.view().is_idle()) << "no rest, no colour copying while it is up";

  const int saves = h.desktop->saves;
  click(h, "fs-ov-def-sq");
  EXPECT_EQ(h.read().settings.screenshot.default_fixed_size_preset_id, "sq");
  ASSERT_TRUE(h.until([&] { return h.desktop->saves > saves; })) << "written at once";
  EXPECT_EQ(h.desktop->stored.screenshot.default_fixed_size_preset_id, "sq");
  // Deleting the default clears it: None carries the badge again.
  click(h, "fs-ov-del-sq");
  ASSERT_EQ(h.read().settings.screenshot.fixed_size_presets.size(), 1u);
  EXPECT_FALSE(h.read().settings.screenshot.default_fixed_size_preset_id);
  EXPECT_FALSE(h.node("fs-ov-none-def"));
  EXPECT_FALSE(h.node("fs-ov-sq"));
  ASSERT_TRUE(h.until([&] { return h.desktop->stored.screenshot.fixed_size_presets.size() == 1; }));

  // A press on the scrim beside the panel neither closes it nor reaches the picker.
  const auto before = h.selection();
  h.window().dispatch_mouse_down({gui::MouseButton::Left, {5, 5}});
  h.window().dispatch_mouse_up({gui::MouseButton::Left, {5, 5}});
  EXPECT_TRUE(h.view().fixed_manager_open);
  EXPECT_EQ(h.selection(), before);
  // Escape closes the panel only; Close does the same.
  h.key("escape");
  EXPECT_FALSE(h.view().fixed_manager_open);
  EXPECT_TRUE(h.view().fixed_editor);
  h.edit([](ShotAreaPickerView& v, gui::Window&, auto& cx) {
    v.fixed_manager_open = true;
    cx.notify();
  });
  click(h, "fs-ov-done");
  EXPECT_FALSE(h.view().fixed_manager_open);
}

}  // namespace
}  // namespace pivra::shot_picker
