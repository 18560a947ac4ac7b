// Undo and redo over every kind of control of the editor's panels, each
// used as the user uses it (a drag of its track, typing and Enter, a click,
// a menu entry, a held key) on a take opened from its bundle: the change is
// one undo step, Undo gives back the edit as it was and Redo the changed
// one, both as edit.json holds them, and a change made after an Undo
// leaves nothing to redo.

#include <gtest/gtest.h>

#include <functional>

#include "i18n/manager.h"
#include "model/project/project.h"
#include "ui/editor/inspector/inspector_state.h"
#include "ui/editor/tests/harness.h"
#include "ui/editor/timeline/segment_chips.h"

namespace pivra::editor::testing {
namespace {

using overlay::OverlayMode;
using overlay::OverlaySegment;

// The edit as undo restores it: everything but the view record.
project::EditDecision content(project::EditDecision e) {
  e.view = {};
  return e;
}

struct UndoEveryControl : ::testing::Test, EditorWindowHarness {
  std::optional<fs::path> bundle;

  UndoEveryControl() {
    manager::init("en-US", {});
    project::EditDecision edit;
    edit.auto_zoom = true;
    edit.zooms = {project::ZoomSegment{1, 1000, 3000, 0, 0, {0.5, 0.5}, 1.5, true, true},
                  project::ZoomSegment{2, 5000, 7000, 0, 0, {0.5, 0.5}, 1.5, true, true}};
    edit.overlays = {OverlaySegment::new_with_mode(1, 0, 9000, OverlayMode::arrow)};
    edit.bg.fill = project::BackgroundFill::gradient;
    bundle = make_bundle(dir.path(), "Undo.cobrune", edit);
    EXPECT_TRUE(bundle);
    // Tall enough that every panel lies above the timeline.
    w = open_window({1280, 2000});
    EXPECT_NE(w, nullptr);
    EXPECT_TRUE(open(*bundle));
    draw();
  }
  project::EditDecision edit() { return content(read().project->edit); }
  // What edit.json holds now.
  project::EditDecision on_disk() {
    auto opened = project::Project::open(*bundle);
    EXPECT_TRUE(opened) << opened.error();
    return opened ? content(opened->edit) : project::EditDecision{};
  }
  void show(std::function<void(EditorView&)> how) {
    change([&](EditorView& v, Cx&) { how(v); });
    draw();
  }
  // A press on a track, moved through it to `fraction` in steps, released there.
  void drag(std::string_view id, float fraction) {
    scroll_into_view(id);
    const gui::Bounds b = at(id);
    const gui::Point from = b.center();
    const gui::Point to{b.left() + fraction * b.size.width, from.y};
    w->dispatch_mouse_down({gui::MouseButton::Left, from, 1, {}});
    for (int i = 1; i <= 6; ++i) {
      const float f = float(i) / 6;
      w->dispatch_mouse_move({{from.x + (to.x - from.x) * f, from.y}, gui::MouseButton::Left, {}});
      draw();
    }
    w->dispatch_mouse_up({gui::MouseButton::Left, to, 1, {}});
    draw();
  }
  void key(std::string name, std::string text = {}, bool repeat = false) {
    w->dispatch_key_down({std::move(name), std::move(text), {}, repeat});
    draw();
  }
  void type(std::string_view text) {
    for (char c : text) key(std::string(1, c), std::string(1, c));
  }
  // The entry labelled `label` of the zoom chip's menu, chosen.
  void choose_in_zoom_menu(std::size_t zoom, const std::string& label) {
    const auto menu = change([&](EditorView& v, Cx& cx) { return zoom_menu_for(v, zoom, cx.weak_entity()); });
    ASSERT_TRUE(menu);
    for (const auto& item : menu->items)
      if (item.label == label) return item.run(app);
    ADD_FAILURE() << "no entry " << label;
  }
};

void select_zoom(EditorView& v) {
  v.inspector_tab = InspectorTab::AutoZoom;
  v.selected_zoom = 0;
}
void auto_zoom_tab(EditorView& v) {
  v.inspector_tab = InspectorTab::AutoZoom;
  v.selected_zoom.reset();
}
void background_tab(EditorView& v) { v.inspector_tab = InspectorTab::Background; }
void select_arrow(EditorView& v) { v.select_overlay(0, false); }

TEST_F(UndoEveryControl, EachChangeIsOneStepThatUndoAndRedoRestoreAndALaterChangeEndsRedo) {
  ASSERT_TRUE(read().project);
  struct Case {
    const char* kind;
    const char* name;
    std::function<void(EditorView&)> panel;
    std::function<void(UndoEveryControl&)> use;
  };
  const Case cases[] = {
      {"slider", "Background Blur dragged", background_tab, [](auto& t) { t.drag("bg-blur", 0.74f); }},
      {"slider", "the zoom segment's level dragged", select_zoom, [](auto& t) { t.drag("zoom-scale", 0.9f); }},
      {"slider", "the automatic zoom level dragged", auto_zoom_tab, [](auto& t) { t.drag("az-zoom", 0.2f); }},
      {"field", "the zoom segment's level typed", select_zoom,
       [](auto& t) {
         t.click("zoom-scale-in");
         t.key("backspace");
         t.key("backspace");
         t.key("backspace");
         t.type("2.5");
         t.key("enter");
       }},
      {"field", "Background Blur typed", background_tab,
       [](auto& t) {
         t.click("bg-blur-in");
         t.key("backspace");
         t.key("backspace");
         t.type("40");
         t.key("enter");
       }},
      {"field", "a colour typed into the hex field, one run of keys", background_tab,
       [](auto& t) {
         t.click(fmt::format("hex-{}", int(ColorTarget::BackgroundColor)));
         for (int i = 0; i < 6; ++i) t.key("backspace");
         t.type("123456");
         t.key("enter");
       }},
      {"chip", "the automatic zooms' interval", auto_zoom_tab, [](auto& t) { t.click("az-i15"); }},
      {"chip", "the background's kind", background_tab, [](auto& t) { t.click("fill-c"); }},
      {"swatch", "a gradient", background_tab, [](auto& t) { t.click("grad-3"); }},
      {"switch", "the automatic zooms off", auto_zoom_tab, [](auto& t) { t.click("az-enable"); }},
      {"switch", "the zoom segment Off", select_zoom, [](auto& t) { t.click("zoom-enabled"); }},
      {"dropdown", "the arrow's head", select_arrow,
       [](auto& t) {
         t.click("ov-arrow-dd");
         t.click("ov-arrow-Diamond");
       }},
      {"preset", "the audio fade preset", [](EditorView& v) { v.inspector_tab = InspectorTab::Audio; },
       [](auto& t) { t.click("aud-fade"); }},
      {"menu", "the zoom chip's Disable (Keep)", auto_zoom_tab,
       [](auto& t) { t.choose_in_zoom_menu(1, "Disable (Keep)"); }},
      {"held key", "Right held on the fade-in slider's plus", [](EditorView& v) { v.inspector_tab = InspectorTab::Audio; },
       [](auto& t) {
         t.change([](EditorView& v, Cx&) {
           v.set_inspector_focus(InspectorFocus{InspectorFocus::SliderPart{InspectorFocus::Part::Plus, 0}});
         });
         t.key("right");
         for (int i = 0; i < 4; ++i) t.key("right", "", true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}: {}", c.kind, c.name));
    show(c.panel);
    const project::EditDecision before = edit();
    const std::size_t steps = read().undo_stack.size();
    c.use(*this);
    const project::EditDecision after = edit();
    ASSERT_NE(after, before) << "the control changed the edit";
    EXPECT_EQ(read().undo_stack.size(), steps + 1) << "one undo step";
    EXPECT_EQ(on_disk(), after);

    change([](EditorView& v, Cx&) { v.undo(); });
    EXPECT_EQ(edit(), before) << "Undo restores the edit as it was";
    EXPECT_EQ(on_disk(), before);
    change([](EditorView& v, Cx&) { v.redo(); });
    EXPECT_EQ(edit(), after) << "Redo gives the change back";
    EXPECT_EQ(on_disk(), after);

    // Undone, then changed again with the same control: nothing is left to redo.
    change([](EditorView& v, Cx&) { v.undo(); });
    draw();
    c.use(*this);
    EXPECT_TRUE(read().redo_stack.empty()) << "a change after an Undo empties Redo";
    const project::EditDecision again = edit();
    change([](EditorView& v, Cx&) { v.redo(); });
    EXPECT_EQ(edit(), again) << "Redo has nothing to bring back";
    // The next case starts from the take as it was.
    change([](EditorView& v, Cx&) { v.undo(); });
    EXPECT_EQ(edit(), before);
  }
}

// The sequence a user met: a cut, Undo, Background Blur dragged, Redo. The
// blur stays and the cut does not come back over it.
TEST_F(UndoEveryControl, ADragAfterAnUndoIsNotUndoneByRedo) {
  const std::size_t clips = read().project->edit.clips.size();
  change([](EditorView& v, Cx&) {
    v.playhead_ms = 4000;
    v.split_at_playhead();
  });
  ASSERT_EQ(read().project->edit.clips.size(), clips + 1);
  change([](EditorView& v, Cx&) { v.undo(); });
  show(background_tab);
  drag("bg-blur", 0.74f);
  EXPECT_FLOAT_EQ(read().project->edit.bg.blur, 0.74f);
  change([](EditorView& v, Cx&) { v.redo(); });
  EXPECT_FLOAT_EQ(read().project->edit.bg.blur, 0.74f);
  EXPECT_EQ(read().project->edit.clips.size(), clips) << "the undone cut stays undone";
  EXPECT_FLOAT_EQ(on_disk().bg.blur, 0.74f);
  // One Undo takes the whole drag back, not the cut before it.
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_FLOAT_EQ(read().project->edit.bg.blur, 0.0f);
  EXPECT_EQ(read().project->edit.clips.size(), clips);
}

// A drag brought back to where it began leaves no step; two drags are two.
TEST_F(UndoEveryControl, EachDragIsItsOwnStep) {
  show(background_tab);
  const std::size_t steps = read().undo_stack.size();
  drag("bg-blur", 0.3f);
  drag("bg-blur", 0.8f);
  EXPECT_EQ(read().undo_stack.size(), steps + 2);
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_FLOAT_EQ(read().project->edit.bg.blur, 0.3f);

  const float at_start = read().project->edit.bg.blur;
  const gui::Bounds b = at("bg-blur");
  const gui::Point from{b.left() + at_start * b.size.width, b.center().y};
  w->dispatch_mouse_down({gui::MouseButton::Left, from, 1, {}});
  w->dispatch_mouse_move({{from.x + 60, from.y}, gui::MouseButton::Left, {}});
  w->dispatch_mouse_move({from, gui::MouseButton::Left, {}});
  w->dispatch_mouse_up({gui::MouseButton::Left, from, 1, {}});
  EXPECT_FLOAT_EQ(read().project->edit.bg.blur, at_start);
  EXPECT_EQ(read().undo_stack.size(), steps + 1) << "a drag that ends where it began is no step";
}

}  // namespace
}  // namespace pivra::editor::testing
