// The side panel as a user meets it: its tabs, the tool properties for each
// kind of layer and tool, the dropdowns, the step-marker sections, the
// transform tab, the crop size popover, the output size chips and the
// dashed samples, driven through the window's real tree.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "gui/tests/wheel_areas.h"
#include "i18n/manager.h"
#include "model/screenshot/shot_3d.h"
#include "render/annotate/dashes.h"
#include "ui/shot_annotate/events/prop_events.h"
#include "ui/shot_annotate/panels/panels.h"
#include "ui/shot_annotate/tests/annotate_window.h"

namespace pivra::shot_annotate {
namespace {

using S = PropSection;
using overlay::OverlayStrokeStyle;

// The top edge of each node, in the order of the ids given.
std::vector<float> tops(Window& w, std::initializer_list<std::string_view> ids) {
  std::vector<float> out;
  for (std::string_view id : ids) {
    const gui::Node* n = w.find(id);
    EXPECT_TRUE(n) << id;
    out.push_back(n ? n->bounds.origin.y : -1);
  }
  return out;
}

TEST(AnnotatePanelTabsTest, TheRailSwitchesTabsAndEndsTheThreeDTabsPicking) {
  Window w;
  const auto rail = tops(w, {"props-tab-1", "props-tab-0", "props-tab-4", "props-tab-3", "props-tab-2"});
  EXPECT_TRUE(std::ranges::is_sorted(rail));
  struct Tab {
    const char* button;
    const char* shows;
  };
  for (const Tab t : {Tab{"props-tab-0", "shot-bg-tab"}, Tab{"props-tab-4", "shot-3d-tab"}, Tab{"props-tab-3", "shot-wm-tab"},
                      Tab{"props-tab-2", "shot-xform-tab"}, Tab{"props-tab-1", "shot-tool-props"}}) {
    ASSERT_TRUE(w.click(t.button)) << t.button;
    EXPECT_TRUE(w.find(t.shows)) << t.button;
  }
  // A stored tab past the last one shows the 3D tab.
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.panel_tab = 7;
    cx.notify();
  });
  EXPECT_TRUE(w.find("shot-3d-tab"));
  // Choosing the 3D tab keeps focus picking; any other ends it.
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.focus_picking = true;
    select_props_tab(v, std::uint8_t(PanelTab::ThreeD), cx);
  });
  EXPECT_TRUE(w.view().focus_picking);
  w.run([](ShotAnnotateView& v, auto& cx) { select_props_tab(v, std::uint8_t(PanelTab::Background), cx); });
  EXPECT_FALSE(w.view().focus_picking);
}

// A shot of 6-px black and white stripes both ways: blur shows on it.
state::ShotRecord checkered_shot(std::uint32_t w, std::uint32_t h) {
  state::ShotRecord s = shot_of(w, h);
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 0xFF);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if ((x / 6 + y / 6) % 2) std::fill_n(px.begin() + std::ptrdiff_t((std::size_t(y) * w + x) * 4), 3, std::uint8_t(0));
  s.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
  return s;
}

// The ids among `ids` drawn on the background `chosen`.
std::vector<std::string> drawn_chosen(Window& w, std::initializer_list<const char*> ids, gui::Rgba chosen) {
  std::vector<std::string> out;
  for (const char* id : ids) {
    const gui::Node* n = w.find(id);
    EXPECT_TRUE(n) << id;
    if (n && n->style.background == chosen) out.emplace_back(id);
  }
  return out;
}

std::string label_of(Window& w, std::string_view id) {
  const gui::Node* n = w.find(id);
  return n && !n->children.empty() ? n->children.front()->text : std::string();
}

// The window point over a point of the shot (through the tilted card).
gui::Point window_point_of(Window& w, overlay::Point p) {
  const gui::Point stage = w.view().image_to_view(p);
  const gui::Point origin = w.view().read_canvas_bounds().value_or(gui::Bounds{}).origin;
  return {origin.x + stage.x, origin.y + stage.y};
}

// How sharp the shown frame is around a point of the shot: the summed
// difference of neighbouring pixels in a 24-px square there.
double sharpness_at(Window& w, overlay::Point p) {
  const ShotAnnotateView& v = w.view();
  const auto rect = v.canvas_image_rect();
  const auto bounds = v.read_canvas_bounds();
  if (!v.compose_frame || !v.compose_frame->image || !rect || !bounds) return -1;
  const QImage& img = v.compose_frame->image->image;
  const gui::Point at = v.image_to_view(p);
  const int cx = int((at.x + bounds->origin.x - rect->origin.x) / rect->size.width * float(img.width()));
  const int cy = int((at.y + bounds->origin.y - rect->origin.y) / rect->size.height * float(img.height()));
  double sum = 0;
  for (int y = std::max(cy - 12, 0); y < std::min(cy + 12, img.height()); ++y)
    for (int x = std::max(cx - 12, 1); x < std::min(cx + 12, img.width()); ++x)
      sum += std::abs(qGray(img.pixel(x, y)) - qGray(img.pixel(x - 1, y)));
  return sum;
}

// The 3D tab's lens and bokeh chips and its focus button as a user clicks
// them: what each sets from a flat shot and over another look, that each is
// one undo step (the focus button none of its own), which chips then show
// chosen, and what the composed picture shows.
// At the window's default size every tab of the side panel, and every
// other scrolling area of the window, takes the wheel: the Background tab
// reaches its last fields.
TEST(AnnotatePanelTabsTest, EveryScrollingAreaOfTheWindowTakesTheWheel) {
  Window w(shot_of(1000, 500));
  bool panel_scrolled = false;
  for (const PropsTab& tab : props_tabs()) {
    SCOPED_TRACE(tab.label_id);
    w.run([&](ShotAnnotateView& v, auto& cx) { select_props_tab(v, tab.tab, cx); });
    // A backdrop fill, whose fields fill the tab beyond the window's height.
    if (tab.tab == std::uint8_t(PanelTab::Background)) {
      ASSERT_TRUE(w.click("chip-bg-fill-gradient"));
    }
    const auto turns = gui::testing::turn_the_wheel_over_every_scroll_area(w.win(), [&] { w.draw(); });
    EXPECT_EQ(gui::testing::unscrolled(turns), "");
    for (const auto& t : turns) panel_scrolled = panel_scrolled || (t.area == "shot-props-scroll" && t.scrolled);
  }
  EXPECT_TRUE(panel_scrolled) << "a tab taller than the window";
}

TEST(Annotate3dTabTest, LensBokehAndFocusControlsSetTheSceneOneStepEach) {
  using screenshot::BokehShape;
  Window w(checkered_shot(1000, 500));
  w.h.update([](state::AppState& s, auto&) { s.settings.general.theme = settings::Theme::dark; });
  ASSERT_TRUE(w.click("props-tab-4"));
  const ThemeColors dark = ThemeColors::dark();
  const auto looks = {"chip-d3-preset-flat", "chip-d3-preset-hero", "chip-d3-preset-overhead", "chip-d3-preset-side",
                      "chip-d3-preset-corridor"};
  const auto lenses = {"chip-d3-focal-wide", "chip-d3-focal-std", "chip-d3-focal-tele"};
  const auto shapes = {"chip-d3-bokeh-circle", "chip-d3-bokeh-hex", "chip-d3-bokeh-ana"};
  using Ids = std::vector<std::string>;
  // Flat: only "Flat" chosen; the lens and bokeh rows show nothing chosen.
  EXPECT_EQ(drawn_chosen(w, looks, dark.accent), Ids{"chip-d3-preset-flat"});
  EXPECT_EQ(drawn_chosen(w, lenses, dark.accent_ring), Ids{});
  EXPECT_EQ(drawn_chosen(w, shapes, dark.accent_ring), Ids{});

  struct Control {
    const char* chip;
    float focal_mm;  // 0: unchanged
    std::optional<BokehShape> bokeh;
    const char* lens_shown;
    const char* look_shown;  // none: no look matches
  };
  const Control controls[] = {
      {"chip-d3-focal-wide", 24, {}, "chip-d3-focal-wide", nullptr},
      {"chip-d3-focal-std", 50, {}, "chip-d3-focal-std", "chip-d3-preset-hero"},
      {"chip-d3-focal-tele", 85, {}, "chip-d3-focal-tele", nullptr},
      {"chip-d3-bokeh-circle", 0, BokehShape::circle, "chip-d3-focal-std", "chip-d3-preset-hero"},
      {"chip-d3-bokeh-hex", 0, BokehShape::hexagon, "chip-d3-focal-std", "chip-d3-preset-hero"},
      {"chip-d3-bokeh-ana", 0, BokehShape::anamorphic, "chip-d3-focal-std", "chip-d3-preset-hero"},
  };
  const auto with = [](Shot3d s, const Control& c) {
    if (c.focal_mm) s.focal_mm = c.focal_mm;
    if (c.bokeh) s.bokeh = *c.bokeh;
    return s;
  };
  const auto start_from = [&](std::optional<Shot3d> scene) {
    w.run([&](ShotAnnotateView& v, auto&) {
      v.three_d = scene;
      v.undo_stack.clear();
      v.redo_stack.clear();
    });
  };
  for (const Control& c : controls) {
    // From a flat shot: the "Product" look with the chip's value, one step.
    start_from(std::nullopt);
    ASSERT_TRUE(w.click(c.chip)) << c.chip;
    EXPECT_EQ(w.view().three_d, with(shot_3d::hero_scene(), c)) << c.chip;
    EXPECT_EQ(w.view().undo_stack.size(), 1u) << c.chip;
    EXPECT_EQ(drawn_chosen(w, lenses, dark.accent_ring), Ids{c.lens_shown}) << c.chip;
    const char* shape = c.bokeh ? std::data(shapes)[std::size_t(*c.bokeh)] : "chip-d3-bokeh-circle";
    EXPECT_EQ(drawn_chosen(w, shapes, dark.accent_ring), Ids{shape}) << c.chip;
    EXPECT_EQ(drawn_chosen(w, looks, dark.accent), c.look_shown ? Ids{c.look_shown} : Ids{}) << c.chip;
    // Again: nothing changes, no step; undo goes back to flat.
    ASSERT_TRUE(w.click(c.chip));
    EXPECT_EQ(w.view().undo_stack.size(), 1u) << c.chip;
    w.run([](ShotAnnotateView& v, auto& cx) { v.undo(cx); });
    EXPECT_FALSE(w.view().three_d) << c.chip;
    // Over the "Side" look only the chip's own value changes (a step when it does).
    const Shot3d side = shot_3d::preset_scene(shot_3d::Shot3dPreset::side);
    start_from(side);
    ASSERT_TRUE(w.click(c.chip));
    EXPECT_EQ(w.view().three_d, with(side, c)) << c.chip;
    EXPECT_EQ(w.view().undo_stack.size(), with(side, c) == side ? 0u : 1u) << c.chip;
  }
  // A focal length a step off a lens shows no lens chosen but keeps its look.
  start_from(shot_3d::hero_scene());
  w.run([](ShotAnnotateView& v, auto&) { v.three_d->focal_mm = 51; });
  EXPECT_EQ(drawn_chosen(w, lenses, dark.accent_ring), Ids{});
  EXPECT_EQ(drawn_chosen(w, looks, dark.accent), Ids{"chip-d3-preset-hero"});

  // The focus button on a flat shot: the "Product" look to pick on, no step.
  start_from(std::nullopt);
  EXPECT_EQ(label_of(w, "d3-focus-pick"), manager::t("shot-3d-focus-pick"));
  ASSERT_TRUE(w.click("d3-focus-pick"));
  EXPECT_TRUE(w.view().focus_picking);
  EXPECT_EQ(w.view().three_d, shot_3d::hero_scene());
  EXPECT_TRUE(w.view().undo_stack.empty());
  EXPECT_EQ(label_of(w, "d3-focus-pick"), manager::t("shot-3d-focus-picking"));
  ASSERT_TRUE(compose_until_settled(w));
  ASSERT_TRUE(w.view().warp_quad);
  // The next click on the card sets the focus where it lands, as one step, and ends picking.
  const auto focus_on = [&](overlay::Point p) {
    if (!w.view().focus_picking) {
      ASSERT_TRUE(w.click("d3-focus-pick"));
    }
    const gui::Point at = window_point_of(w, p);
    w.press(at);
    w.release(at);
    ASSERT_TRUE(compose_until_settled(w));
  };
  focus_on({0.12f, 0.5f});
  ASSERT_TRUE(w.view().three_d);
  EXPECT_NEAR(w.view().three_d->focus_x, 0.12f, 0.01f);
  EXPECT_NEAR(w.view().three_d->focus_y, 0.5f, 0.01f);
  EXPECT_FALSE(w.view().focus_picking);
  EXPECT_EQ(w.view().undo_stack.size(), 1u);
  EXPECT_EQ(label_of(w, "d3-focus-pick"), manager::t("shot-3d-focus-pick"));
  // The sharp plane follows the focus: each side sharper while focused on than off.
  const overlay::Point left{0.12f, 0.5f}, right{0.88f, 0.5f};
  const double left_on = sharpness_at(w, left), right_off = sharpness_at(w, right);
  focus_on(right);
  EXPECT_GT(left_on, 1.2 * sharpness_at(w, left));
  EXPECT_GT(sharpness_at(w, right), 1.2 * right_off);
  EXPECT_EQ(w.view().undo_stack.size(), 2u);
  // A look chip ends picking too, as choosing another tab does.
  ASSERT_TRUE(w.click("d3-focus-pick"));
  ASSERT_TRUE(w.click("chip-d3-preset-side"));
  EXPECT_FALSE(w.view().focus_picking);

  // What the picture shows: a lens changes the card's perspective, a bokeh shape the blur.
  const auto composed_after = [&](const char* chip) {
    EXPECT_TRUE(w.click(chip)) << chip;
    EXPECT_TRUE(compose_until_settled(w)) << chip;
    return std::pair{w.view().warp_quad, w.view().compose_frame->image->image.copy()};
  };
  start_from(shot_3d::hero_scene());
  const auto wide = composed_after("chip-d3-focal-wide");
  const auto tele = composed_after("chip-d3-focal-tele");
  ASSERT_TRUE(wide.first && tele.first);
  EXPECT_NE(*wide.first, *tele.first);
  const auto round = composed_after("chip-d3-bokeh-circle");
  const auto anamorphic = composed_after("chip-d3-bokeh-ana");
  EXPECT_EQ(round.first, anamorphic.first) << "the shape leaves the card where it is";
  EXPECT_NE(round.second, anamorphic.second);
}

TEST(AnnotatePanelTabsTest, RotationAndFlipsAreUndoStepsThatDropTheBakedBackground) {
  Window w;
  // A stored 45° counts as 0°: clicking 0° changes nothing, 90° turns once.
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.transform.rotate = 45;
    set_rotation(v, 0, cx);
  });
  EXPECT_TRUE(w.view().undo_stack.empty());
  ASSERT_TRUE(w.click("props-tab-2"));
  ASSERT_TRUE(w.click("shot-xform-rot-90"));
  EXPECT_EQ(w.view().transform.rotate, 90);
  EXPECT_EQ(w.view().undo_stack.size(), 1u);
  ASSERT_TRUE(w.click("shot-xform-rot-90"));
  EXPECT_EQ(w.view().undo_stack.size(), 1u);
  // Mirror twice: back as it was, two steps; the bake and the preset are gone.
  w.run([](ShotAnnotateView& v, auto&) {
    v.bg_bake_key = "baked";
    v.active_preset_id = "preset-1";
  });
  ASSERT_TRUE(w.click("shot-xform-flip-h"));
  EXPECT_TRUE(w.view().transform.flip_h);
  EXPECT_TRUE(w.view().bg_bake_key.empty());
  EXPECT_FALSE(w.view().active_preset_id);
  ASSERT_TRUE(w.click("shot-xform-flip-h"));
  EXPECT_FALSE(w.view().transform.flip_h);
  EXPECT_EQ(w.view().undo_stack.size(), 3u);
}

TEST(AnnotateToolPropsTest, EachKindAndToolShowsItsSectionsInOrder) {
  struct Case {
    const char* name;
    std::optional<OverlayMode> layer;  // selected; none: nothing selected
    AnnotateTool tool;
    std::vector<PropSection> sections;
    overlay::OverlayShape shape = overlay::OverlayShape::rectangle;
  };
  const Case cases[] = {
      {"select tool, nothing selected", std::nullopt, AnnotateTool::Select, {S::Colour, S::Stroke, S::EmptyHint}},
      {"step layer", OverlayMode::step, AnnotateTool::Select,
       {S::Colour, S::StepTextColour, S::Opacity, S::Step, S::Font, S::TextSize, S::LayerActions}},
      {"text layer", OverlayMode::text, AnnotateTool::Select,
       {S::TextBackground, S::Opacity, S::Font, S::TextSize, S::Text, S::LayerActions}},
      {"arrow", OverlayMode::arrow, AnnotateTool::Select, {S::Colour, S::Line, S::Stroke, S::Opacity, S::LayerActions}},
      {"outline rectangle", OverlayMode::outline, AnnotateTool::Select,
       {S::Colour, S::LineStyle, S::Fill, S::Stroke, S::Corner, S::Opacity, S::LayerActions}},
      {"outline ellipse has no corners", OverlayMode::outline, AnnotateTool::Select,
       {S::Colour, S::LineStyle, S::Fill, S::Stroke, S::Opacity, S::LayerActions}, overlay::OverlayShape::ellipse},
      {"magnifier", OverlayMode::magnifier, AnnotateTool::Select, {S::Magnify, S::Colour, S::Stroke, S::LayerActions}},
      {"blur layer", OverlayMode::blur, AnnotateTool::Select, {S::Stroke, S::Blur, S::LayerActions}},
      {"spotlight tool", std::nullopt, AnnotateTool::Spotlight, {S::Opacity, S::Blur}},
      {"step tool over another kind", OverlayMode::arrow, AnnotateTool::Step,
       {S::Colour, S::Line, S::Stroke, S::Opacity, S::Step, S::LayerActions}},
  };
  Window w;
  for (const Case& c : cases) {
    w.run([&](ShotAnnotateView& v, auto&) {
      v.doc.replace_layers({});
      v.selected_layer.reset();
      v.tool = std::uint8_t(c.tool);
      if (c.layer) {
        ShotLayer l = layer_of(*c.layer, {0.5f, 0.5f}, 0.2f);
        l.layer.shape = c.shape;
        v.doc.layers_mut().push_back(l);
        v.select_layer(0);
      }
    });
    EXPECT_EQ(tool_prop_sections(w.view()), c.sections) << c.name;
  }
  // The panel draws every section of a step layer with the step sections inside.
  EXPECT_TRUE(w.find("shot-tool-props"));
  w.run([](ShotAnnotateView& v, auto&) {
    v.doc.replace_layers({layer_of(OverlayMode::step, {0.5f, 0.5f}, 0.06f)});
    v.select_layer(0);
  });
  const auto order = tops(w, {"shot-step-dd", "shot-step-label", "chip-shot-size-m", "chip-step-fmt-dec", "chip-step-start-inc",
                              "shot-font-dd", "shot-slider-3", "shot-delete-layer"});
  EXPECT_TRUE(std::ranges::is_sorted(order));
}

TEST(AnnotateToolPropsTest, SliderTextsAndStrokePresets) {
  const std::tuple<PropSliderKind, float, std::string> texts[] = {
      {PropSliderKind::Stroke, 4.5f, "4.5"},          {PropSliderKind::Opacity, 0.55f, "55%"},
      {PropSliderKind::Corner, 0.25f, "25%"},         {PropSliderKind::TextBgRadius, 6, "6px"},
      {PropSliderKind::Magnify, 2, "2.0×"},           {PropSliderKind::BlockSize, 0, "Auto"},
      {PropSliderKind::BlurStrength, -1, "Auto"},     {PropSliderKind::TextSize, 18, "18"},
  };
  for (const auto& [kind, value, text] : texts) EXPECT_EQ(prop_slider_value_text(kind, value), text) << int(kind);
  // Automatic block size and blur stand at 14 and 10 on their tracks.
  EXPECT_FLOAT_EQ(prop_slider_thumb_fraction(PropSliderKind::BlockSize, 0), (14.0f - 4) / 28);
  EXPECT_FLOAT_EQ(prop_slider_thumb_fraction(PropSliderKind::BlurStrength, 0), (10.0f - 2) / 22);
  for (const auto& [width, preset] : {std::pair{19.0f, 24.0f}, {32.0f, 24.0f}, {33.0f, 40.0f}, {18.0f, 14.0f}, {19.5f, 24.0f}})
    EXPECT_FLOAT_EQ(nearest_stroke_preset(width), preset) << width;
}

TEST(AnnotateToolPropsTest, TheLineStyleDropdownRestylesTheSelectedLayerAsOneStep) {
  Window w;
  w.run([](ShotAnnotateView& v, auto&) { v.tool = std::uint8_t(AnnotateTool::Rectangle); });
  // No layer: the style of the next one, nothing to undo.
  ASSERT_TRUE(w.click("shot-stroke-dd"));
  const auto rows = tops(w, {"shot-stroke-0", "shot-stroke-1", "shot-stroke-4", "shot-stroke-5", "shot-stroke-2",
                             "shot-stroke-3", "shot-stroke-6"});
  EXPECT_TRUE(std::ranges::is_sorted(rows));
  // Seven rows: the list is 196 px high and scrolls.
  EXPECT_FLOAT_EQ(w.find("shot-stroke-dd-menu")->bounds.size.height, 196);
  ASSERT_TRUE(w.click("shot-stroke-1"));
  EXPECT_EQ(w.view().stroke_style, 1);
  EXPECT_EQ(w.view().open_popover, 9);
  EXPECT_TRUE(w.view().undo_stack.empty());

  w.run([](ShotAnnotateView& v, auto&) {
    v.doc.replace_layers({layer_of(OverlayMode::outline, {0.5f, 0.5f}, 0.2f)});
    v.select_layer(0);
  });
  for (const auto& [row, dashed] : {std::pair{"shot-stroke-2", true}, {"shot-stroke-0", false}, {"shot-stroke-0", false}}) {
    const std::size_t steps = w.view().undo_stack.size();
    ASSERT_TRUE(w.click("shot-stroke-dd"));
    ASSERT_TRUE(w.click(row)) << row;
    EXPECT_EQ(w.view().doc.layers()[0].layer.dashed, dashed) << row;
    EXPECT_EQ(w.view().undo_stack.size(), steps + 1) << "the same style again is a step too";
    EXPECT_FALSE(w.find("shot-stroke-dd-menu"));
  }
  // Opening another dropdown switches straight to it.
  w.run([](ShotAnnotateView& v, auto&) {
    v.doc.replace_layers({layer_of(OverlayMode::arrow, {0.5f, 0.5f}, 0.2f)});
    v.select_layer(0);
  });
  ASSERT_TRUE(w.click("shot-head-dd"));
  ASSERT_TRUE(w.click("shot-stroke-dd"));
  EXPECT_EQ(w.view().open_popover, std::uint8_t(OpenMenu::LineStyle));
  EXPECT_FALSE(w.find("shot-head-dd-menu"));
  ASSERT_TRUE(w.click("shot-stroke-dd"));  // closed again: the head's trigger is uncovered
  EXPECT_EQ(w.view().open_popover, 9);
  ASSERT_TRUE(w.click("shot-head-dd"));
  EXPECT_FALSE(w.find("shot-head-Both")) << "both ends are the button's";
  ASSERT_TRUE(w.click("shot-head-Diamond"));
  EXPECT_EQ(w.view().doc.layers()[0].layer.arrow_head, overlay::ArrowHead::diamond);
}

TEST(AnnotateToolPropsTest, ArrowEndsPathAndHighlighterChoices) {
  Window w;
  w.run([](ShotAnnotateView& v, auto&) {
    ShotLayer a = layer_of(OverlayMode::arrow, {0.5f, 0.5f}, 0.2f);
    a.layer.arrow_head = overlay::ArrowHead::both;
    v.doc.replace_layers({a});
    v.select_layer(0);
  });
  EXPECT_EQ(arrow_head_shown(w.view()), overlay::ArrowHead::filled);
  EXPECT_TRUE(both_ends_shown(w.view()));
  ASSERT_TRUE(w.click("shot-both-ends"));
  EXPECT_FALSE(w.view().doc.layers()[0].layer.both_ends);
  EXPECT_EQ(w.view().doc.layers()[0].layer.arrow_head, overlay::ArrowHead::filled);
  EXPECT_FALSE(both_ends_shown(w.view()));
  // Curved computes the bend's control points, straight clears them.
  ASSERT_TRUE(w.click("shot-path-dd"));
  ASSERT_TRUE(w.click("shot-path-Curved"));
  EXPECT_EQ(w.view().doc.layers()[0].layer.path_kind, overlay::PathKind::curved);
  EXPECT_FALSE(w.view().doc.layers()[0].layer.view().points.empty());
  ASSERT_TRUE(w.click("shot-path-dd"));
  ASSERT_TRUE(w.click("shot-path-Straight"));
  EXPECT_TRUE(w.view().doc.layers()[0].layer.view().points.empty());
  // The highlighter's presets: 14, 24 and 40 px.
  w.run([](ShotAnnotateView& v, auto&) {
    v.doc.replace_layers({layer_of(OverlayMode::highlighter, {0.5f, 0.5f}, 0.2f)});
    v.select_layer(0);
  });
  ASSERT_TRUE(w.click("shot-stroke-thick"));
  EXPECT_FLOAT_EQ(w.view().doc.layers()[0].layer.stroke_px, 40);
  ASSERT_TRUE(w.click("shot-hl-dd"));
  ASSERT_TRUE(w.click("shot-hl-Chisel"));
  EXPECT_EQ(w.view().doc.layers()[0].layer.view().highlight_style, overlay::HighlightStyle::chisel);
}

TEST(AnnotateStepPropsTest, StyleSizeNumberingAndStartNumber) {
  using overlay::StepStyle;
  Window w;
  // Fill and shape keep each other: an outline square fills as a square; Circle keeps the outline.
  struct Style {
    StepStyle from;
    bool fill_toggle;
    std::uint8_t shape;
    StepStyle to;
  };
  for (const Style c : {Style{StepStyle::square_outline, true, 0, StepStyle::square},
                        Style{StepStyle::square_outline, false, 0, StepStyle::outline},
                        Style{StepStyle::filled, false, 1, StepStyle::square}}) {
    w.run([&](ShotAnnotateView& v, auto& cx) {
      v.selected_layer.reset();
      v.step_style = std::uint8_t(c.from);
      if (c.fill_toggle) on_step_fill_toggle(v, cx);
      else on_step_shape_pick(v, c.shape, cx);
    });
    EXPECT_EQ(w.view().step_style, std::uint8_t(c.to));
  }
  EXPECT_TRUE(w.view().undo_stack.empty());
  // Three markers, one selected: L resizes all three in one step.
  w.run([](ShotAnnotateView& v, auto&) {
    v.tool = std::uint8_t(AnnotateTool::Step);
    v.doc.replace_layers({layer_of(OverlayMode::step, {0.2f, 0.5f}, 0.06f), layer_of(OverlayMode::step, {0.5f, 0.5f}, 0.06f),
                          layer_of(OverlayMode::step, {0.8f, 0.5f}, 0.06f)});
    v.select_layer(1);
  });
  ASSERT_TRUE(w.click("chip-shot-size-l"));
  for (const ShotLayer& l : w.view().doc.layers()) EXPECT_FLOAT_EQ(l.layer.size, 0.084f);
  EXPECT_EQ(w.view().undo_stack.size(), 1u);
  EXPECT_EQ(step_size_chip(0.0445f), 0u);
  EXPECT_FALSE(step_size_chip(0.05f));
  // Start number: minus at 1 and plus at 99 do nothing.
  ASSERT_TRUE(w.click("chip-step-start-dec"));
  EXPECT_EQ(w.view().undo_stack.size(), 1u);
  w.run([](ShotAnnotateView& v, auto&) { v.doc.step_start = 99; });
  ASSERT_TRUE(w.click("chip-step-start-inc"));
  EXPECT_EQ(w.view().doc.step_start, 99u);
  EXPECT_EQ(w.view().undo_stack.size(), 1u);
  // Start 3 in upper Roman reads III; lower alpha relabels the markers c, d, e.
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.doc.step_start = 3;
    on_step_format_pick(v, overlay::StepNumberFormat::upper_roman, cx);
  });
  EXPECT_EQ(step_panel_context(w.view()).start_text, "III");
  ASSERT_TRUE(w.click("chip-step-fmt-la"));
  EXPECT_EQ(step_panel_context(w.view()).start_text, "c");
  EXPECT_EQ(w.view().doc.layers()[0].layer.view().text, "c");
  const std::size_t steps = w.view().undo_stack.size();
  ASSERT_TRUE(w.click("chip-step-fmt-la"));
  EXPECT_EQ(w.view().undo_stack.size(), steps);
  // A press in the number field loads the marker's label; a double press selects it all.
  ASSERT_TRUE(w.click("shot-step-label"));
  ASSERT_TRUE(w.view().step_label_edit);
  EXPECT_EQ(*w.view().step_label_edit, "d");
  ASSERT_TRUE(w.click("shot-step-label", 2));
  EXPECT_EQ(w.view().field_selection.anchor, 0u);
  EXPECT_EQ(w.view().field_selection.caret, 1u);
}

TEST(AnnotateCropSizeTest, TheSizeReadsThePendingCropAndTypedSizesFitTheShot) {
  Window w;  // 1000 × 500
  w.run([](ShotAnnotateView& v, auto&) {
    v.crop_pending = 1;
    v.crop_rect = {0, 0, 0.5f, 0.5f};
  });
  EXPECT_EQ(crop_size_text(w.view()), "500 × 250 pixels");
  w.run([](ShotAnnotateView& v, auto&) { v.crop_size_unit = 1; });
  EXPECT_EQ(crop_size_text(w.view()), "50 × 50 percent");
  w.run([](ShotAnnotateView& v, auto&) { v.crop_pending = 0; });
  EXPECT_EQ(crop_size_text(w.view()), "100 × 100 percent");

  struct Case {
    const char* name;
    overlay::Rect crop;
    bool percent, lock;
    std::uint8_t axis;
    const char* typed;
    overlay::Rect after;
  };
  const Case cases[] = {
      {"wider than the shot", {0, 0, 0.5f, 0.5f}, false, false, 0, "5000", {0, 0, 1, 0.5f}},
      {"150 percent", {0, 0, 0.5f, 0.5f}, true, false, 0, "150", {0, 0, 1, 0.5f}},
      {"one pixel is the minimum", {0, 0, 0.5f, 0.5f}, false, false, 0, "1", {0, 0, 0.02f, 0.5f}},
      {"locked width", {0, 0, 0.4f, 0.4f}, false, true, 0, "300", {0, 0, 0.3f, 0.3f}},
      {"locked height", {0, 0, 0.4f, 0.4f}, false, true, 1, "300", {0, 0, 0.6f, 0.6f}},
      {"kept inside", {0.8f, 0, 0.1f, 0.5f}, true, false, 0, "50", {0.5f, 0, 0.5f, 0.5f}},
      {"not a number", {0.1f, 0.1f, 0.5f, 0.5f}, false, false, 0, ".", {0.1f, 0.1f, 0.5f, 0.5f}},
      {"zero", {0.1f, 0.1f, 0.5f, 0.5f}, false, false, 0, "0", {0.1f, 0.1f, 0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    w.run([&](ShotAnnotateView& v, auto& cx) {
      v.crop_pending = 1;
      v.crop_rect = c.crop;
      v.crop_size_unit = c.percent ? 1 : 0;
      v.lock_aspect = c.lock;
      v.crop_size_axis = c.axis;
      v.crop_size_edit = c.typed;
      apply_crop_size_popover(v, cx);
    });
    const overlay::Rect r = w.view().crop_rect;
    EXPECT_NEAR(r.x, c.after.x, 1e-5) << c.name;
    EXPECT_NEAR(r.w, c.after.w, 1e-5) << c.name;
    EXPECT_NEAR(r.h, c.after.h, 1e-5) << c.name;
    EXPECT_EQ(w.view().open_popover, 9) << c.name;
  }
  // Clicking the chip while a value is half typed drops it; switching the unit applies it first.
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.crop_rect = {0, 0, 0.5f, 0.5f};
    v.crop_size_unit = 0;
    v.open_popover = std::uint8_t(OpenMenu::ImageSize);
    v.crop_size_edit = "100";
    toggle_crop_size_popover(v, cx);
  });
  EXPECT_FLOAT_EQ(w.view().crop_rect.w, 0.5f);
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.crop_size_axis = 0;
    v.crop_size_edit = "100";
    set_crop_size_unit(v, true, cx);
  });
  EXPECT_FLOAT_EQ(w.view().crop_rect.w, 0.1f);
  EXPECT_EQ(w.view().crop_size_unit, 1);
}

TEST(AnnotateCropSizeTest, TypingFourHundredIntoTheWidthCropsFourHundredPixelsWide) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.select_tool(std::uint8_t(AnnotateTool::Crop), cx);
    v.crop_pending = 1;
    v.crop_rect = {0.1f, 0.1f, 0.8f, 0.8f};
    cx.notify();
  });
  ASSERT_TRUE(w.click("shot-crop-size"));
  ASSERT_TRUE(w.click("shot-crop-dim-w"));
  ASSERT_TRUE(w.view().crop_size_edit);
  w.key("a", "");  // no digit: ignored
  for (int i = 0; i < 3; ++i) w.key("backspace");
  for (const char* d : {"4", "0", "0"}) w.key(d, d);
  ASSERT_TRUE(w.click("shot-crop-pop-apply"));
  EXPECT_NEAR(w.view().crop_rect.w * 1000, 400, 1e-3);
  w.run([](ShotAnnotateView& v, auto& cx) { v.apply_crop(cx); });
  EXPECT_EQ(w.view().shot.width, 400u);
}

TEST(AnnotateOutputSizeTest, PresetsMatchEitherOrientationAndTypedSizesCommit) {
  const auto display = output_size_presets(0);
  EXPECT_TRUE(output_size_chip_selected(display[1], OutSize{1080, 1920}));
  EXPECT_TRUE(output_size_chip_selected(display[1], OutSize{1920, 1080}));
  EXPECT_FALSE(output_size_chip_selected(display[2], OutSize{1080, 1920}));
  EXPECT_TRUE(output_size_chip_selected(display[0], std::nullopt));
  EXPECT_FALSE(output_size_chip_selected(display[0], OutSize{1080, 1920}));

  Window w;
  // The output size sits below the background tab's other sections: tall enough to be on screen.
  w.win().resize({1432, 1600});
  w.run([](ShotAnnotateView& v, auto& cx) {
    default_background_fill(v.background.emplace(), 0);
    v.active_preset_id = "preset";
    select_props_tab(v, std::uint8_t(PanelTab::Background), cx);
  });
  ASSERT_TRUE(w.click("shot-out-tab-2"));
  ASSERT_TRUE(w.click("chip-shot-bg-size-ipad-11"));
  EXPECT_EQ(w.view().out_size, (OutSize{1668, 2420}));
  EXPECT_EQ(w.view().out_size_class, 2);
  EXPECT_FALSE(w.view().active_preset_id);
  ASSERT_TRUE(w.click("shot-out-swap"));
  EXPECT_EQ(w.view().out_size, (OutSize{2420, 1668}));
  struct Typed {
    std::uint8_t axis;
    const char* text;
    std::optional<OutSize> after;
  };
  for (const Typed& t : {Typed{0, "+300", OutSize{300, 1668}}, Typed{1, "99999", OutSize{300, 32768}},
                        Typed{0, "abc", OutSize{0, 32768}}, Typed{1, "", std::nullopt}}) {
    w.run([&](ShotAnnotateView& v, auto& cx) {
      begin_output_size_edit(v, t.axis, cx);
      v.number_field = t.text;
      v.commit_number_field(cx);
    });
    EXPECT_EQ(w.view().out_size, t.after) << t.text;
  }
  // The chip shows Auto without a size, and its value while typed into.
  ASSERT_TRUE(w.click("shot-out-w"));
  EXPECT_EQ(w.view().number_field, "");
}

TEST(AnnotateFontDropdownTest, TheListShowsTheSystemFontFirstAndAChoiceSetsTheTextLayersFamily) {
  Window w;
  w.run([](ShotAnnotateView& v, auto&) {
    v.doc.replace_layers({layer_of(OverlayMode::text, {0.5f, 0.5f}, 0.1f)});
    v.select_layer(0);
  });
  ASSERT_TRUE(w.click("shot-font-dd"));
  ASSERT_TRUE(w.find("shot-font-dd-menu"));
  EXPECT_TRUE(w.find("shot-font-0-")) << "the system font, selected while none is chosen";
  ASSERT_FALSE(w.view().font_list.empty()) << "the installed families are listed";
  const std::string family = w.view().font_list.front();
  ASSERT_TRUE(w.click(fmt::format("shot-font-1-{}", family)));
  EXPECT_EQ(w.view().doc.layers()[0].layer.view().font, family);
  EXPECT_EQ(w.view().open_popover, 9);
  EXPECT_EQ(font_shown(w.view()), family);
  // Opening again keeps the highlight on the chosen row (1); the keys move it
  // down the list, and the list scrolls along with it.
  ASSERT_TRUE(w.click("shot-font-dd"));
  if (w.view().font_list.size() < 13) GTEST_SKIP() << "too few fonts installed to scroll";
  for (int i = 0; i < 12; ++i) w.key("down");
  EXPECT_EQ(w.view().font_menu_row, 13u);
  EXPECT_GT(w.view().font_menu_scroll.offset().y, 0);
  const gui::Node* menu = w.find("shot-font-dd-menu");
  const gui::Node* lit = w.find(fmt::format("shot-font-13-{}", w.view().font_list[12]));
  ASSERT_TRUE(menu && lit);
  EXPECT_GE(lit->bounds.origin.y, menu->bounds.origin.y);
  EXPECT_LE(lit->bounds.bottom(), menu->bounds.bottom());
}

// The watermark's font row is the same list: a choice sets the watermark's
// family, not the selected text layer's.
TEST(AnnotateFontDropdownTest, TheWatermarkFontRowOpensTheListAndSetsTheWatermarksFamily) {
  Window w;
  w.run([](ShotAnnotateView& v, auto&) { v.doc.replace_layers({layer_of(OverlayMode::text, {0.5f, 0.5f}, 0.1f)}); });
  ASSERT_TRUE(w.click("props-tab-3"));
  ASSERT_TRUE(w.click("shot-wm-font"));
  ASSERT_TRUE(w.find("shot-wm-font-menu")) << "the row opens the font list";
  ASSERT_FALSE(w.view().font_list.empty());
  const std::string family = w.view().font_list.front();
  ASSERT_TRUE(w.click(fmt::format("shot-font-1-{}", family)));
  ASSERT_TRUE(w.view().watermark);
  EXPECT_EQ(w.view().watermark->font, family);
  EXPECT_EQ(w.view().doc.layers()[0].layer.view().font, "") << "the text layer keeps its own";
  EXPECT_FALSE(w.find("shot-wm-font-menu")) << "a choice closes the list";
}

// The samples' dashes on chosen pixels: at 2.2 px dashes of 8 and gaps of
// 5.2 from the start, nothing past 512 px, nothing for a line of no length.
TEST(AnnotateDashesTest, TheSamplePaintsThePatternOnChosenPixels) {
  QImage img(700, 10, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    QPainter qp(&img);
    gui::CanvasPainter p(qp);
    paint_dashed_stroke(p, gui::rgba(0x000000FF), 1, {10, 5}, {660, 5}, 2.2f);
    paint_dashed_stroke(p, gui::rgba(0x000000FF), 1, {5, 1}, {5.01f, 1}, 2.2f);
  }
  auto drawn = [&](int x, int y) { return qAlpha(img.pixel(x, y)) > 100; };
  for (const auto& [x, on] : {std::pair{14, true}, {19, false}, {22, false}, {27, true}, {32, false}, {400, drawn(400, 5)},
                              {521, false}, {600, false}})
    EXPECT_EQ(drawn(x, 5), on) << x;
  EXPECT_FALSE(drawn(5, 1));

  // The walk itself: the phase carries a polyline's pattern over its corners, the steps are bounded.
  const auto pieces = annotate::dash_pieces(OverlayStrokeStyle::dashed, {0, 0}, {100, 0}, 1, {.phase = 4});
  ASSERT_FALSE(pieces.empty());
  EXPECT_FLOAT_EQ(pieces[0].to[0], 4);  // the rest of the first 8 px dash
  EXPECT_FLOAT_EQ(pieces[1].from[0], 4 + 5.2f);
  EXPECT_EQ(annotate::dash_pieces(OverlayStrokeStyle::dotted, {0, 0}, {1000, 0}, 1, {.max_steps = 10}).size(), 5u);
  EXPECT_EQ(annotate::dash_pieces(OverlayStrokeStyle::solid, {3, 3}, {3, 3}, 1).size(), 1u);
}

}  // namespace
}  // namespace pivra::shot_annotate
