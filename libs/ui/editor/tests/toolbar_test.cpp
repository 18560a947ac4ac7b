// The timeline toolbar and the overlay layer without a screen: where menus
// open near the window's edges, the rate and quality rows and what choosing
// one changes, the time readouts, the tool switches, the tracks popover's
// rows, and the stacking of menus, popovers and dialogs in a laid-out
// window (later on top; a press on an open popover's row reaches the row,
// one beside it the click-away layer).

#include <gtest/gtest.h>

#include <algorithm>

#include "gui/window.h"
#include "i18n/manager.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/tests/harness.h"
#include "ui/editor/timeline/timeline_state.h"
#include "ui/editor/timeline/toolbar.h"

namespace pivra::editor::testing {
namespace {

TEST(MenuPlacementTest, AtThePointerKeptInsideTheWindow) {
  struct Case {
    gui::Point anchor;
    gui::Size window, menu;
    gui::Point want;
  };
  const Case cases[] = {
      {{1150, 750}, {1200, 800}, {200, 188}, {992, 562}},  // both edges: pulled in, opened upward
      {{100, 700}, {1200, 800}, {200, 188}, {100, 512}},   // opens upward
      {{60, 60}, {150, 150}, {200, 188}, {8, 8}},          // a window too small: the top left margin
      {{300, 3}, {1200, 800}, {200, 188}, {300, 3}},       // fits below: not raised to the margin
      {{40, 50}, {210, 500}, {200, 188}, {8, 50}},         // narrower than menu + 16: at x = 8
      {{100, 58}, {800, 108}, {200, 108}, {100, 8}},       // 50 px above the bottom: upward, at the margin
      {{100, 20}, {800, 100}, {200, 108}, {100, 8}},       // fits neither way: against the margin
  };
  for (const Case& c : cases) {
    const gui::Point at = menu_origin(c.anchor, c.window, c.menu);
    EXPECT_EQ(at.x, c.want.x) << c.anchor.x << "," << c.anchor.y;
    EXPECT_EQ(at.y, c.want.y) << c.anchor.x << "," << c.anchor.y;
  }
}

TEST(ToolbarTextsTest, TimeReadoutsAndRateRows) {
  struct Time {
    std::uint64_t ms;
    const char* text;
  };
  for (const Time& t : {Time{0, "0:00.00"}, Time{75'432, "1:15.43"}, Time{59'999, "0:59.99"},
                        Time{3'599'990, "59:59.99"}, Time{3'600'000, "1:00:00.00"}, Time{3'723'000, "1:02:03.00"}}) {
    EXPECT_EQ(toolbar_time_text(t.ms), t.text) << t.ms;
  }
  struct Rate {
    float rate;
    const char* text;
    const char* id;
  };
  for (const Rate& r : {Rate{0.5f, "0.5×", "rate-0.5"}, Rate{1.0f, "1×", "rate-1"}, Rate{1.5f, "1.5×", "rate-1.5"},
                        Rate{2.0f, "2×", "rate-2"}, Rate{1.25f, "1.25×", "rate-1.25"}}) {
    EXPECT_EQ(rate_text(r.rate), r.text);
    EXPECT_EQ(rate_row_id(r.rate), r.id);
  }
  manager::init("en-US", {});
  using Q = project::PreviewQuality;
  EXPECT_EQ(quality_row_id(Q::high) + quality_row_id(Q::medium) + quality_row_id(Q::low),
            "quality-Highquality-Mediumquality-Low");
  EXPECT_EQ(quality_label(Q::medium), "Medium");
}

struct ToolbarTest : ::testing::Test, EditorHarness {
  gui::Window* w = nullptr;
  ~ToolbarTest() override {
    if (w) w->close();
  }
  void show(project::Project p, std::uint64_t duration = 10'000) {
    w = open_window({1200, 800});
    ASSERT_NE(w, nullptr);
    change([&](EditorView& v, Cx&) {
      v.project = std::move(p);
      v.duration_ms = duration;
      v.ui_ready = true;
    });
    draw();
  }
  void draw() {
    change([](EditorView&, Cx& cx) { cx.notify(); });
    w->draw();
  }
  const gui::Node* node(std::string_view id) { return w->tree().find(id); }
  // Where `id` comes in the paint order (later is on top); -1 when absent.
  long paint_index(std::string_view id) {
    const auto& order = w->tree().paint_order();
    for (std::size_t i = 0; i < order.size(); ++i)
      if (order[i]->id == id) return long(i);
    return -1;
  }
  void click(gui::Point p) {
    w->dispatch_mouse_down({gui::MouseButton::Left, p, 1, {}});
    w->dispatch_mouse_up({gui::MouseButton::Left, p, 1, {}});
    w->draw();
  }
  void click(std::string_view id) {
    const gui::Node* n = node(id);
    ASSERT_NE(n, nullptr) << id;
    click(n->bounds.center());
  }
};

TEST_F(ToolbarTest, ChoosingARateOrAQuality) {
  project::Project p = memory_project({clip(0, 10'000)});
  p.manifest.canvas = {1366, 768};
  show(std::move(p));
  struct Case {
    project::PreviewQuality quality;
    std::pair<std::uint32_t, std::uint32_t> size;
  };
  for (const Case& c : {Case{project::PreviewQuality::medium, {1152, 646}}, Case{project::PreviewQuality::low, {672, 376}},
                        Case{project::PreviewQuality::high, {1366, 768}}}) {
    change([&](EditorView& v, Cx& cx) {
      toggle_quality_menu(v);
      choose_quality(v, c.quality, cx);
    });
    EXPECT_EQ(read().preview_size(), c.size);
    EXPECT_EQ(read().project->edit.view.preview_quality, c.quality) << "kept with the project's view";
    EXPECT_FALSE(read().quality_menu_open);
  }
  // The current quality again: only the menu closes.
  change([](EditorView& v, Cx& cx) {
    v.preview_size() = {10, 10};
    v.quality_menu_open = true;
    choose_quality(v, project::PreviewQuality::high, cx);
  });
  EXPECT_EQ(read().preview_size(), (std::pair<std::uint32_t, std::uint32_t>{10, 10}));
  EXPECT_FALSE(read().quality_menu_open);

  // One button's menu closes the other's; a second click closes its own.
  change([](EditorView& v, Cx&) {
    toggle_quality_menu(v);
    toggle_rate_menu(v);
  });
  EXPECT_TRUE(read().rate_menu_open);
  EXPECT_FALSE(read().quality_menu_open);
  change([](EditorView& v, Cx& cx) { choose_rate(v, 1.5f, cx); });
  EXPECT_EQ(read().playback_rate, 1.5f);
  EXPECT_EQ(read().project->edit.view.playback_rate, 1.5f);
  EXPECT_FALSE(read().rate_menu_open);
}

TEST_F(ToolbarTest, AtMostOneToolIsOnAndCropCommitsOnlyFromItsButton) {
  show(memory_project({clip(0, 10'000)}));
  using T = TimelineTool;
  const auto tools = [&] {
    const EditorView& v = read();
    return std::string(v.timeline_state->blade_tool ? "b" : "") + (v.timeline_state->scrub_tool ? "s" : "") +
           (v.crop_mode() ? "c" : "");
  };
  struct Step {
    TimelineTool click;
    const char* after;
  };
  for (const Step& s : {Step{T::Scrub, "s"}, Step{T::Blade, "b"}, Step{T::Blade, ""}, Step{T::Crop, "c"},
                        Step{T::Scrub, "s"}, Step{T::Select, ""}}) {
    change([&](EditorView& v, Cx&) { click_tool(v, s.click); });
    EXPECT_EQ(tools(), s.after);
  }
  // Scrub turned on while playing stops playback.
  change([](EditorView& v, Cx&) {
    v.playing = true;
    v.play_started_at = v.now();
    click_tool(v, TimelineTool::Scrub);
  });
  EXPECT_FALSE(read().playing);
  EXPECT_FALSE(read().play_started_at);

  // Leaving crop by its own button commits a pending crop step; by select it does not.
  for (const bool by_crop : {true, false}) {
    change([&](EditorView& v, Cx&) {
      click_tool(v, TimelineTool::Crop);
      v.snapshot_for_undo();
      v.project->edit.source_crop.left = by_crop ? 0.1f : 0.2f;
      click_tool(v, by_crop ? TimelineTool::Crop : TimelineTool::Select);
    });
    EXPECT_EQ(read().undo_pending, !by_crop) << by_crop;
    change([](EditorView& v, Cx&) { v.commit_undo_snapshot(); });
  }
}

TEST_F(ToolbarTest, TheTracksRowsFlipTheirSwitchesAndClose) {
  show(memory_project({clip(0, 10'000)}));
  const auto on = [&](TracksRow row) { return tracks_rows(read())[std::size_t(row)].on; };
  EXPECT_EQ(on(TracksRow::ZoomTrack), true);
  EXPECT_EQ(on(TracksRow::RecomputeZoom), std::nullopt);
  EXPECT_TRUE(tracks_rows(read())[std::size_t(TracksRow::RecomputeZoom)].separator_before);
  for (TracksRow row : {TracksRow::ZoomTrack, TracksRow::Transform3dTrack, TracksRow::OverlayTrack, TracksRow::Loop,
                        TracksRow::Qorm}) {
    const bool before = *on(row);
    change([&](EditorView& v, Cx&) {
      v.tracks_popover_open = true;
      click_tracks_row(v, row);
    });
    EXPECT_EQ(*on(row), !before);
    EXPECT_FALSE(read().tracks_popover_open);
  }
  // The kept switches reached the project's view state.
  EXPECT_EQ(read().project->edit.view.show_overlays, read().show_overlays);
  EXPECT_EQ(read().project->edit.view.loop_enabled, read().loop_enabled);
  // Recompute Zoom without a project only closes the popover.
  change([](EditorView& v, Cx&) {
    v.project.reset();
    v.tracks_popover_open = true;
    click_tracks_row(v, TracksRow::RecomputeZoom);
  });
  EXPECT_FALSE(read().tracks_popover_open);
  EXPECT_TRUE(read().undo_stack.empty());
}

TEST_F(ToolbarTest, MenusPopoversAndDialogsStackInTheirOrder) {
  project::Project p = memory_project({clip(0, 5'000), clip(5'000, 10'000)});
  project::ZoomSegment z;
  z.id = 1;
  z.start_ms = 1'000;
  z.end_ms = 3'000;
  p.edit.zooms = {z};
  show(std::move(p));

  // A popover's row acts: the press reaches the row, not the click-away layer beneath.
  click("ed-layers");
  ASSERT_TRUE(read().tracks_popover_open);
  ASSERT_NE(node("editor-click-away"), nullptr);
  EXPECT_LT(paint_index("editor-click-away"), paint_index("ed-layers-menu"));
  click("Show 3D track");
  EXPECT_FALSE(read().show_transform3d_track);
  EXPECT_FALSE(read().tracks_popover_open);
  EXPECT_EQ(node("editor-click-away"), nullptr) << "gone with the last popover";

  // A press beside an open menu closes it and reaches nothing else: the
  // clip under it is not selected.
  change([](EditorView& v, Cx&) {
    v.clip_menu = MenuAt{0, {300, 300}};
    v.selected_clip.reset();
  });
  draw();
  ASSERT_NE(node("clip-menu"), nullptr);
  click("clip-1");
  EXPECT_FALSE(read().clip_menu);
  EXPECT_FALSE(read().selected_clip);

  // Everything at once: the click-away layer under the toolbar's popover,
  // that under the context menus, the dialogs over all of them.
  change([](EditorView& v, Cx&) {
    v.tracks_popover_open = true;
    v.clip_menu = MenuAt{0, {300, 300}};
    v.zoom_menu = MenuAt{0, {900, 100}};  // beside the confirmation's card
    v.begin_delete_confirm(0, false);
  });
  draw();
  const char* bottom_to_top[] = {"editor-click-away", "ed-layers-menu", "clip-menu", "zoom-menu",
                                 "delete-confirm-scrim", "delete-confirm-card"};
  for (std::size_t i = 0; i + 1 < std::size(bottom_to_top); ++i) {
    EXPECT_GE(paint_index(bottom_to_top[i]), 0) << bottom_to_top[i];
    EXPECT_LT(paint_index(bottom_to_top[i]), paint_index(bottom_to_top[i + 1]))
        << bottom_to_top[i] << " under " << bottom_to_top[i + 1];
  }
  // Over the menus the scrim takes the press: the menu's row does not act.
  const gui::Point row = node("Delete Segment")->bounds.center();
  const std::vector<std::string> hit = w->element_ids_at(row);
  EXPECT_NE(std::find(hit.begin(), hit.end(), "delete-confirm-scrim"), hit.end());
  EXPECT_EQ(std::find(hit.begin(), hit.end(), "Delete Segment"), hit.end());
  click(row);
  EXPECT_FALSE(read().delete_confirm) << "the scrim closed the confirmation";
  EXPECT_EQ(read().project->edit.zooms.size(), 1u);
}

TEST_F(ToolbarTest, TheConfirmWordIsTheLanguagesOwnTrimmedCaseAndAll) {
  struct Case {
    const char* locale;
    const char* typed;
    bool matches;
  };
  for (const Case& c : {Case{"en-US", "DELETE", true}, Case{"en-US", "  DELETE\t", true}, Case{"en-US", "delete", false},
                        Case{"en-US", "Delete", false}, Case{"en-US", "", false}, Case{"zh-CN", "删除", true},
                        Case{"zh-CN", "\u3000删除 ", true}, Case{"zh-CN", "DELETE", false}}) {
    manager::init(c.locale, {});
    EXPECT_EQ(delete_word_matches(c.typed), c.matches) << c.locale << " '" << c.typed << "'";
  }
  manager::init("en-US", {});

  // Confirming deletes the zoom it was opened for; a vanished one leaves all as it was.
  project::Project p = memory_project({clip(0, 10'000)});
  for (std::uint64_t id : {1, 2}) {
    project::ZoomSegment z;
    z.id = id;
    z.start_ms = id * 2'000;
    z.end_ms = z.start_ms + 1'000;
    p.edit.zooms.push_back(z);
  }
  show(std::move(p));
  change([](EditorView& v, Cx& cx) {
    v.selected_zoom = 1;
    v.begin_delete_confirm(1, false);
    v.delete_confirm->typed = "DELETE";
    v.confirm_delete_word(cx);
  });
  ASSERT_EQ(read().project->edit.zooms.size(), 1u);
  EXPECT_EQ(read().project->edit.zooms[0].id, 1u);
  EXPECT_FALSE(read().selected_zoom);
  EXPECT_EQ(read().undo_stack.size(), 1u) << "one undo step";
  change([](EditorView& v, Cx& cx) {
    v.begin_delete_confirm(5, false);
    v.delete_confirm->typed = "DELETE";
    v.confirm_delete_word(cx);
  });
  EXPECT_FALSE(read().delete_confirm);
  EXPECT_EQ(read().project->edit.zooms.size(), 1u);
  EXPECT_EQ(read().undo_stack.size(), 1u);
}

}  // namespace
}  // namespace pivra::editor::testing
