// The fixed-size preset windows with the real window operations: the name
// dialog of "Save as preset…" (the stored name, the default, the open
// pickers' editors, the pickers standing back while it is open, one dialog
// at a time) and the preset manager window.

#include <gtest/gtest.h>

#include "i18n/manager.h"
#include "ui/shot_picker/fixed_size/fixed_size.h"
#include "ui/shot_picker/fixed_size/manager_view.h"
#include "ui/shot_picker/fixed_size/save_name_view.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/windows/tests/windows_harness.h"
#include "ui/x11_win/monitors.h"

namespace pivra::windows {
namespace {

using shot_fixed_size::FixedSizePresetManagerView;
using shot_fixed_size::FixedSizeSaveNameView;
using shot_picker::ShotAreaPickerView;

settings::FixedSizePreset sized(std::string id, std::string name, std::uint32_t w, std::uint32_t h) {
  settings::FixedSizePreset p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.width = w;
  p.height = h;
  return p;
}

// The texts under an element, in order.
std::string all_text(gui::Window& w, std::string_view id) {
  w.draw();
  std::string out;
  std::function<void(const gui::Node&)> walk = [&](const gui::Node& n) {
    out += n.text;
    for (const auto& c : n.children) walk(*c);
  };
  if (const gui::Node* n = w.tree().find(id)) walk(*n);
  return out;
}

struct FixedSizeWindowsTest : ::testing::Test, WindowsHarness {
  void SetUp() override {
    manager::init("en-US");
    update([](state::AppState& st, auto&) {
      st.settings.screenshot.fixed_size_presets = {sized("thumb", "Thumb", 1280, 720), sized("sq", "Square", 800, 800)};
    });
  }
  void TearDown() override { x11_win::picker_mailbox().paused.store(false); }

  // An area picker with its fixed-size editor open, in the state's list.
  gui::WindowHandle<ShotAreaPickerView> picker_with_editor() {
    gui::WindowOptions o;
    o.size = {400, 300};
    auto opened = gui::open_window<ShotAreaPickerView>(app, o, [&](gui::Window&, gui::App& a) {
      return a.new_entity<ShotAreaPickerView>([&](gui::Context<ShotAreaPickerView>& cx) {
        return ShotAreaPickerView(state, shot_picker::PickerPurpose::Area, 1, {}, std::nullopt, {0, 0}, cx);
      });
    });
    EXPECT_TRUE(opened);
    (void)opened->update(app, [](ShotAreaPickerView& v, gui::Window&, auto&) {
      shot_picker::FixedSizeEditor e;
      e.width = 640;
      e.height = 480;
      v.fixed_editor = e;
    });
    update([&](state::AppState& st, auto&) { st.window_slots.shot_area_pickers = {*opened}; });
    return *opened;
  }
  gui::Window* slot_window(Slot slot) {
    const gui::WindowHandleSlot held = read().window_slots.*slot;
    return held ? app.window(held.id().index, held.id().version) : nullptr;
  }
  template <class V>
  V* view_of(Slot slot) {
    const gui::WindowHandleSlot held = read().window_slots.*slot;
    auto handle = held.as<V>();
    if (!handle) return nullptr;
    auto root = handle->root(app);
    return root ? const_cast<V*>(root->read(app)) : nullptr;
  }
  void click(gui::Window& w, std::string_view id) {
    w.draw();
    const gui::Node* n = w.tree().find(id);
    ASSERT_TRUE(n) << id;
    w.dispatch_mouse_down({gui::MouseButton::Left, n->bounds.center()});
    w.dispatch_mouse_up({gui::MouseButton::Left, n->bounds.center()});
  }
  void key(gui::Window& w, std::string name) {
    w.draw();
    w.dispatch_key_down({std::move(name), "", {}});
  }
  void type_name(std::string text) {
    auto* v = view_of<FixedSizeSaveNameView>(&Slots::fixed_size_name);
    ASSERT_TRUE(v);
    v->name.text = std::move(text);
  }
  const std::vector<settings::FixedSizePreset>& presets() { return read().settings.screenshot.fixed_size_presets; }
};

TEST_F(FixedSizeWindowsTest, TheNameDialogStoresATrimmedUniqueNameAsTheDefault) {
  auto picker = picker_with_editor();
  const settings::FixedSizePreset pending = sized("fs-10", "Untitled", 640, 480);
  open_fixed_size_name(state, pending, app);
  gui::Window* w = slot_window(&Slots::fixed_size_name);
  ASSERT_TRUE(w);
  EXPECT_EQ(view_of<FixedSizeSaveNameView>(&Slots::fixed_size_name)->name.text, "Untitled");
  EXPECT_TRUE(x11_win::picker_mailbox().paused.load()) << "the pickers stand back while it is open";

  type_name("  Thumb  ");
  key(*w, "return");
  ASSERT_TRUE(app.run_until([&] { return !slot_window(&Slots::fixed_size_name) && !read().window_slots.fixed_size_name; }, 30s));
  ASSERT_EQ(presets().size(), 3u);
  EXPECT_EQ(presets()[2].id, "fs-10");
  EXPECT_EQ(presets()[2].name, "Thumb 2") << "trimmed, and kept apart from the Thumb there is";
  EXPECT_EQ(presets()[2].width, 640u);
  EXPECT_EQ(read().settings.screenshot.default_fixed_size_preset_id, "fs-10") << "a saved preset is the default";
  ASSERT_TRUE(app.run_until([&] { return desktop->stored.screenshot.fixed_size_presets.size() == 3; }, 30s));
  const ShotAreaPickerView* v = picker.root(app)->read(app);
  ASSERT_TRUE(v->fixed_editor);
  EXPECT_EQ(v->fixed_editor->preset_id, "fs-10") << "the open editor shows the saved preset";
  EXPECT_FALSE(x11_win::picker_mailbox().paused.load()) << "the pickers are back";
}

TEST_F(FixedSizeWindowsTest, AnEmptyNameIsRefusedAndCancellingOrReplacingStoresNothing) {
  open_fixed_size_name(state, sized("fs-1", "   ", 10, 10), app);
  gui::Window* first = slot_window(&Slots::fixed_size_name);
  ASSERT_TRUE(first);
  EXPECT_EQ(view_of<FixedSizeSaveNameView>(&Slots::fixed_size_name)->name.text, "Untitled") << "a blank name";

  type_name("   ");
  key(*first, "return");
  first->draw();
  EXPECT_EQ(all_text(*first, "fixed-save-empty"), "Enter a name to save.");
  click(*first, "fs-save-ok");
  EXPECT_EQ(presets().size(), 2u) << "Save takes no click without a name";
  EXPECT_TRUE(slot_window(&Slots::fixed_size_name));

  // A second save closes the first dialog unsaved; the pickers stay back behind the new one.
  const gui::WindowId first_id = first->id();
  open_fixed_size_name(state, sized("fs-2", "Wide", 10, 10), app);
  gui::Window* second = slot_window(&Slots::fixed_size_name);
  ASSERT_TRUE(second);
  EXPECT_NE(second->id(), first_id);
  ASSERT_TRUE(app.run_until([&] { return !app.window(first_id.index, first_id.version); }, 30s));
  EXPECT_TRUE(x11_win::picker_mailbox().paused.load());
  key(*second, "escape");
  ASSERT_TRUE(app.run_until([&] { return !slot_window(&Slots::fixed_size_name) && !read().window_slots.fixed_size_name; }, 30s));
  EXPECT_EQ(presets().size(), 2u) << "Escape stores nothing";
  EXPECT_FALSE(x11_win::picker_mailbox().paused.load());
}

TEST_F(FixedSizeWindowsTest, TheManagerWindowSetsTheDefaultAndDeletesPresets) {
  open_fixed_size_manager(state, app);
  gui::Window* w = slot_window(&Slots::fixed_size_manager);
  ASSERT_TRUE(w);
  EXPECT_TRUE(all_text(*w, "fs-mgr-thumb").starts_with("Thumb \u00B7 1280\u00D7720Set default"));
  EXPECT_FALSE(w->tree().find("fs-mgr-none-def")) << "None is the default";

  click(*w, "fs-def-sq");
  EXPECT_EQ(read().settings.screenshot.default_fixed_size_preset_id, "sq");
  ASSERT_TRUE(app.run_until([&] { return desktop->stored.screenshot.default_fixed_size_preset_id == "sq"; }, 30s));
  click(*w, "fs-del-sq");
  ASSERT_EQ(presets().size(), 1u);
  EXPECT_FALSE(read().settings.screenshot.default_fixed_size_preset_id) << "deleting the default clears it";
  w->draw();
  EXPECT_FALSE(w->tree().find("fs-mgr-sq"));
  EXPECT_FALSE(w->tree().find("fs-mgr-none-def"));

  // One manager at a time: opening again keeps the same window.
  const gui::WindowId id = w->id();
  open_fixed_size_manager(state, app);
  EXPECT_EQ(slot_window(&Slots::fixed_size_manager)->id(), id);
  key(*w, "escape");
  ASSERT_TRUE(app.run_until([&] { return !app.window(id.index, id.version); }, 30s));
}

}  // namespace
}  // namespace pivra::windows
