// The Camera tab's bubble panels in a window: the anchor grid (on the
// current clip, on a first whole-recording clip, or for the whole video),
// the dragged position's reset, the size and look sliders at their ends and
// steps, the shape and line-style chips, and which panels each stage shows.

#include <gtest/gtest.h>

#include "gui/window.h"
#include "ui/editor/inspector/camera.h"
#include "ui/editor/panels.h"
#include "ui/editor/tests/harness.h"

namespace pivra::editor::testing {
namespace {

using project::PipAnchor;
using project::PipAppearance;

struct CameraTab : ::testing::Test, EditorWindowHarness {
  CameraTab() {
    w = open_window({1280, 2000});
    change([](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 4000), clip(4000, 8000)});
      v.project->edit.clips.edit(0).id = 1;
      v.project->edit.clips.edit(1).id = 2;
      v.duration_ms = 8000;
      v.ui_ready = true;
      v.tracks_present.camera = true;
      v.inspector_tab = InspectorTab::CameraLayout;
      v.playhead_ms = 5000;
    });
    draw();
  }
  const project::EditDecision& edit() { return read().project->edit; }
  template <class F>
  void set(F&& fn) {
    change([&](EditorView& v, Cx&) { fn(v); });
    draw();
  }
};

TEST_F(CameraTab, AnAnchorGoesOnTheCurrentClipOrTheWholeVideo) {
  EXPECT_EQ(text("cam-clip-line"), "Clip 2 / 2");
  // The clip at the playhead had only a corner: it gets a placement instead and is selected.
  set([](EditorView& v) { v.project->edit.clips.edit(1).camera_corner = project::PipCorner::top_left; });
  click("cam-tc");
  EXPECT_EQ(edit().clips[1].camera_placement, (project::PipPlacement{PipAnchor::top_center, std::nullopt}));
  EXPECT_FALSE(edit().clips[1].camera_corner);
  EXPECT_EQ(read().selected_clip, 1u);
  EXPECT_EQ(node("cam-tc")->style.background, read().theme(app).accent_tint) << "drawn selected";

  // A dragged position: no cell is selected, the note and Reset appear; Reset keeps the anchor, drops the offset.
  set([](EditorView& v) { v.project->edit.clips.edit(1).camera_placement->offset = std::array{0.3f, 0.4f}; });
  EXPECT_NE(node("cam-tc")->style.background, read().theme(app).accent_tint);
  click("cam-pos-reset");
  EXPECT_EQ(edit().clips[1].camera_placement, (project::PipPlacement{PipAnchor::top_center, std::nullopt}));
  EXPECT_EQ(node("cam-pos-reset"), nullptr);

  // No clip at the playhead and none selected: the whole video's placement, and no clip selected.
  set([](EditorView& v) {
    v.project->edit.clips = {clip(0, 4000)};
    v.selected_clip.reset();
    v.playhead_ms = 6000;
  });
  EXPECT_EQ(text("cam-clip-line"), "Current clip");
  click("cam-ml");
  EXPECT_EQ(edit().camera_pip.placement, (project::PipPlacement{PipAnchor::middle_left, std::nullopt}));
  EXPECT_FALSE(read().selected_clip);
  EXPECT_FALSE(edit().clips[0].camera_placement);

  // No clips at all: one whole-recording clip takes the anchor, unless the playhead is at its very end.
  const struct {
    std::uint64_t playhead;
    bool on_clip;
  } empties[] = {{3000, true}, {8000, false}};
  for (const auto& c : empties) {
    set([&](EditorView& v) {
      v.project->edit.clips.clear();
      v.project->edit.camera_pip.placement.reset();
      v.selected_clip.reset();
      v.playhead_ms = c.playhead;
    });
    click("cam-br");
    ASSERT_EQ(edit().clips.size(), 1u) << c.playhead;
    EXPECT_EQ(edit().clips[0].end_ms, 8000u);
    EXPECT_EQ(edit().clips[0].camera_placement.has_value(), c.on_clip) << c.playhead;
    EXPECT_EQ(edit().camera_pip.placement.has_value(), !c.on_clip) << c.playhead;
  }
}

TEST_F(CameraTab, SizeAndLookSlidersStepATwentiethOfTheirTrack) {
  EXPECT_EQ(text("cam-size-value"), "22%");
  const struct {
    std::function<void(project::CameraPipStyle&, float)> put;
    std::function<float(const project::CameraPipStyle&)> get;
    float from;
    const char* button;
    float want;
  } steps[] = {
      {[](auto& s, float x) { s.size = x; }, [](auto& s) { return s.size; }, 0.55f, "cam-size-plus", 0.55f},
      {[](auto& s, float x) { s.size = x; }, [](auto& s) { return s.size; }, 0.12f, "cam-size-minus", 0.12f},
      {[](auto& s, float x) { s.size = x; }, [](auto& s) { return s.size; }, 0.6f, "cam-size-minus", 0.5285f},
      {[](auto& s, float x) { s.corner_radius = x; }, [](auto& s) { return s.corner_radius; }, 10, "cam-corner-plus", 12},
      {[](auto& s, float x) { s.corner_radius = x; }, [](auto& s) { return s.corner_radius; }, 10, "cam-corner-minus", 8},
      {[](auto& s, float x) { s.corner_radius = x; }, [](auto& s) { return s.corner_radius; }, 0, "cam-corner-plus", 2},
      {[](auto& s, float x) { s.border_width = x; }, [](auto& s) { return s.border_width; }, 2.5f, "cam-stroke-w-plus", 3.3f},
      {[](auto& s, float x) { s.border_width = x; }, [](auto& s) { return s.border_width; }, 2.5f, "cam-stroke-w-minus", 1.7f},
      {[](auto& s, float x) { s.shadow = x; }, [](auto& s) { return s.shadow; }, 0.45f, "cam-shadow-plus", 0.5f},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.button);
    set([&](EditorView& v) { s.put(v.project->edit.camera_pip, s.from); });
    click(s.button);
    EXPECT_NEAR(s.get(edit().camera_pip), s.want, 1e-4f);
  }
  set([](EditorView& v) { v.project->edit.camera_pip.size = 0.6f; });
  EXPECT_EQ(text("cam-size-value"), "55%") << "shown clamped";
  set([](EditorView& v) { v.project->edit.camera_pip = project::CameraPipStyle{}; });
  EXPECT_EQ(text("cam-stroke-w-value"), "2.5 px");
  EXPECT_EQ(text("cam-corner-value"), "10 px");
  EXPECT_EQ(text("cam-shadow-value"), "45%");
}

TEST_F(CameraTab, ShapesStrokeAndWhatEachStageShows) {
  click("pip-ap-Circle");
  EXPECT_EQ(edit().camera_pip.appearance, PipAppearance::circle);
  EXPECT_TRUE(edit().camera_pip.round);
  EXPECT_EQ(node("cam-corner"), nullptr) << "a round picture has no corners";
  click("pip-ap-Square");
  EXPECT_FALSE(edit().camera_pip.round) << "another shape clears round";
  EXPECT_NE(node("cam-corner"), nullptr);
  EXPECT_EQ(read().inspector_focus(), (InspectorFocus{InspectorFocus::Chip{"pip-ap-Square"}}));

  click("pip-stroke-dotted");
  EXPECT_EQ(edit().camera_pip.border_style, overlay::OverlayStrokeStyle::dotted);
  click("cam-rmbg");
  EXPECT_TRUE(edit().camera_pip.remove_bg);
  EXPECT_EQ(read().toast_text().value_or(""), "Removing the background\u2026");
  EXPECT_EQ(read().inspector_focus(), (InspectorFocus{InspectorFocus::Toggle{4}}));
  click("cam-mirror");
  EXPECT_TRUE(edit().camera_pip.mirror);
  EXPECT_EQ(read().inspector_focus(), (InspectorFocus{InspectorFocus::Toggle{5}}));
  click("cam-stroke-on");
  EXPECT_FALSE(edit().camera_pip.border_enabled);
  EXPECT_EQ(node("cam-stroke-w"), nullptr) << "no colour, width or style without a stroke";
  EXPECT_EQ(node("pip-stroke-solid"), nullptr);

  // The stage shown picks the panels: a full camera has no place; the screen alone no look.
  const struct {
    camera_layout::CameraStage stage;
    bool place, look;
  } stages[] = {{camera_layout::CameraStage::pip, true, true},
                {camera_layout::CameraStage::full, false, true},
                {camera_layout::CameraStage::screen, false, false}};
  for (const auto& s : stages) {
    set([&](EditorView& v) { v.project->edit.camera_stage = s.stage; });
    EXPECT_EQ(node("cam-anchor-grid") != nullptr, s.place) << int(s.stage);
    EXPECT_EQ(node("cam-shadow") != nullptr, s.look) << int(s.stage);
  }
}

}  // namespace
}  // namespace pivra::editor::testing
