#include <gtest/gtest.h>

#include "gui/tests/harness.h"
#include "i18n/manager.h"
#include "model/project/broll.h"
#include "ui/toolkit/handlers.h"
#include "ui/toolkit/position_chips.h"
#include "ui/toolkit/tool_buttons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::toolkit::widgets {
namespace {

using gui::Window;

gui::MouseDownEvent press(gui::Point at, gui::MouseButton b = gui::MouseButton::Left) {
  return {b, at, 1, {}};
}
gui::MouseUpEvent release(gui::Point at) { return {gui::MouseButton::Left, at, 1, {}}; }
void click(Window& w, gui::Point at) {
  w.dispatch_mouse_down(press(at));
  w.dispatch_mouse_up(release(at));
  w.draw();
}

// A copy of the tip the element's tooltip closure builds.
std::optional<ChipTip> chip_tip_of(Window& w, gui::App& app, std::string_view id) {
  const gui::Node* n = w.tree().find(id);
  if (!n || !n->on || !n->on->tooltip) return std::nullopt;
  auto entity = n->on->tooltip(w, app).entity_as<ChipTip>();
  if (!entity || !entity->read(app)) return std::nullopt;
  return *entity->read(app);
}

TEST(ToolButtonTest, TipsNameTheToolWithItsKey) {
  manager::init("en-US", {});
  gui::App app;
  struct Row {
    std::uint8_t kind;
    std::string_view id, tooltip_id;
    std::optional<std::string> keys;
  };
  const Row rows[] = {
      {0, "shot-tool-select", "shot-tool-select", "V"},
      {1, "shot-tool-arrow", "overlay-mode-arrow", "A"},
      {4, "shot-tool-polygon", "shot-shape-polygon", "P"},
      {6, "shot-tool-spotlight", "overlay-mode-highlight", "O"},
      {7, "shot-tool-mosaic", "overlay-mode-mosaic", "G"},
      {8, "shot-tool-blur", "overlay-mode-blur", std::nullopt},
      {10, "shot-tool-step", "overlay-mode-step", "B"},
      {13, "shot-tool-crop", "shot-tool-crop", std::nullopt},
      {14, "shot-tool-select", "shot-tool-select", "V"},
      {200, "shot-tool-select", "shot-tool-select", "V"},
  };
  for (const Row& row : rows) {
    Window& w = gui::testing::open(app, [&](Window&, auto&) {
      return gui::div().child(tool_button(row.kind, {}, ThemeColors::dark(), {}));
    });
    std::optional<ChipTip> tip = chip_tip_of(w, app, row.id);
    ASSERT_TRUE(tip) << int(row.kind);
    EXPECT_EQ(tip->label, manager::t(row.tooltip_id));
    EXPECT_EQ(tip->keys, row.keys) << int(row.kind);
    const gui::Node* button = w.tree().find(row.id);
    EXPECT_EQ(button->bounds.size, (gui::Size{32, 32}));
    EXPECT_EQ(button->style.radius, (gui::Corners{8, 8, 8, 8}));
    w.close();
  }
}

TEST(RegionToolTest, TheBarsToolsInOrderWithIconsKeysAndIds) {
  struct Row {
    std::string_view name;
    Icon icon;
    char key;
  };
  const Row rows[] = {{"select", Icon::Cursor, 'V'},          {"arrow", Icon::ArrowUpRight, 'A'},
                      {"rectangle", Icon::Square, 'R'},       {"ellipse", Icon::Ellipse, 'E'},
                      {"polygon", Icon::Hexagon, 'P'},        {"highlighter", Icon::Highlighter, 'H'},
                      {"spotlight", Icon::Flashlight, 'O'},   {"magnifier", Icon::Magnifier, 'M'},
                      {"mosaic", Icon::SquaresFour, 'G'},     {"text", Icon::TextT, 'T'},
                      {"step", Icon::NumberCircleOne, 'B'},   {"pen", Icon::PencilSimple, 'D'}};
  const auto tools = region_record_tools();
  ASSERT_EQ(tools.size(), std::size(rows));
  for (std::size_t i = 0; i < tools.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const ToolInfo& info = tool_info(tools[i]);
    EXPECT_EQ(info.name, rows[i].name);
    EXPECT_EQ(info.icon, rows[i].icon);
    EXPECT_EQ(info.key, rows[i].key);
    EXPECT_EQ(region_tool_id(tools[i]), fmt::format("region-tool-{}", rows[i].name));
  }
  struct Colour {
    std::string_view text;
    gui::Rgba rgba;
  };
  const gui::Rgba red{0xEF / 255.f, 0x44 / 255.f, 0x44 / 255.f, 1};
  for (const Colour& c : {Colour{"#10B981", {0x10 / 255.f, 0xB9 / 255.f, 0x81 / 255.f, 1}},
                          Colour{"#ffffff", {1, 1, 1, 1}}, Colour{"red", red}, Colour{"#12345", red},
                          Colour{"#GG0000", red}, Colour{"#1234567", red}, Colour{"", red}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(annotation_swatch_color(c.text), c.rgba);
  }
}

TEST(ToolButtonTest, VariantIndexFollowsTheToolsSettings) {
  struct Row {
    std::uint8_t kind;
    ToolStyle style;
    std::uint8_t index;
  };
  auto with = [](auto set) {
    ToolStyle s;
    set(s);
    return s;
  };
  const Row rows[] = {
      {1, {}, 8},
      {1, with([](ToolStyle& s) { s.arrow_second = true; }), 9},
      {1, with([](ToolStyle& s) { s.arrow_first = s.arrow_second = true; }), 10},
      {2, {}, 11},
      {2, with([](ToolStyle& s) { s.fill = true; }), 12},
      {2, with([](ToolStyle& s) { s.corner = 0.06f; }), 13},
      {2, with([](ToolStyle& s) { s.corner = 0.05f; }), 11},
      {2, with([](ToolStyle& s) { s.shape_mode = s.fill = true; }), 14},
      {3, {}, 17},
      {3, with([](ToolStyle& s) { s.fill = true; }), 18},
      {3, with([](ToolStyle& s) { s.shape_mode = true; }), 15},
      {3, with([](ToolStyle& s) { s.shape_mode = s.fill = true; }), 16},
      {4, with([](ToolStyle& s) { s.fill = true; }), 20},
      {7, with([](ToolStyle& s) { s.mosaic_style = 5; }), 5},
      {9, with([](ToolStyle& s) { s.fill = true; }), 19},
  };
  for (const Row& row : rows)
    EXPECT_EQ(variant_style_index(row.kind, row.style), row.index) << int(row.kind);
  EXPECT_EQ(
      std::vector<std::uint8_t>(variant_style_choices(1).begin(), variant_style_choices(1).end()),
      (std::vector<std::uint8_t>{9, 10, 8}));
  EXPECT_EQ(variant_style_choices(7).size(), 8u);
  EXPECT_TRUE(variant_style_choices(11).empty());
}

TEST(ToolButtonTest, OnlyTheActiveToolIsHighlightedAndClicksMoveIt) {
  gui::App app;
  ThemeColors colors = ThemeColors::dark();
  ToolStrip strip;
  strip.active = 2;
  strip.variant_tool = 7;
  Window& w = gui::testing::open(
      app,
      [&](Window&, gui::Context<gui::testing::Harness>& cx) {
        auto self = cx.weak_entity();
        std::vector<gui::Element> buttons;
        for (std::uint8_t kind = 0; kind < 14; ++kind)
          buttons.push_back(tool_button(kind, strip, colors,
                                        [&strip, self](std::uint8_t k, Window&, gui::App& a) {
                                          strip.active = k;
                                          (void)self.update(a, [](auto&, auto& c) { c.notify(); });
                                        }));
        return gui::div().flex_row().children(std::move(buttons));
      },
      {600, 100});
  auto highlighted = [&] {
    std::vector<std::string> out;
    for (std::uint8_t kind = 0; kind < 14; ++kind) {
      std::string id = fmt::format("shot-tool-{}", tool_info(kind).name);
      const gui::Node* n = w.tree().find(id);
      if (n->style.background && n->style.background->visible()) out.push_back(id);
    }
    return out;
  };
  EXPECT_EQ(highlighted(), (std::vector<std::string>{"shot-tool-rectangle"}));
  EXPECT_TRUE(w.tree().find("shot-variant-mosaic"));
  EXPECT_FALSE(w.tree().find("shot-variant-rectangle"));
  click(w, w.tree().find("shot-tool-pen")->bounds.center());
  EXPECT_EQ(strip.active, 11);
  EXPECT_EQ(highlighted(), (std::vector<std::string>{"shot-tool-pen"}));
}

TEST(PositionChipTest, ChipsHaveTheirIdsTipsAndMarkers) {
  manager::init("en-US", {});
  gui::App app;
  ThemeColors colors = ThemeColors::dark();
  std::uint8_t selected = 2;
  bool neutral = false;
  std::vector<std::uint8_t> picked;
  Window& w = gui::testing::open(
      app,
      [&](Window&, auto&) {
        std::vector<gui::Element> pip, grad;
        for (std::uint8_t p = 0; p < kPipPositions; ++p)
          pip.push_back(pip_position_chip(
              p, selected, neutral, colors,
              [&](std::uint8_t at, Window&, gui::App&) { picked.push_back(at); }));
        for (std::uint8_t p = 0; p < kGradientPositions; ++p)
          grad.push_back(gradient_position_chip(p, 4, colors, {}));
        return gui::div()
            .flex_col()
            .gap(4)
            .child(gui::div().flex_row().gap(4).children(std::move(pip)))
            .child(gui::div().flex_row().gap(4).children(std::move(grad)));
      },
      {600, 100});
  struct Row {
    std::string_view id;
    gui::Point marker;
    std::string_view tip;
  };
  for (const Row& row :
       {Row{"cam-tl", {3, 3}, "Top left"}, Row{"cam-tc", {15.5f, 3}, "Top center"},
        Row{"cam-mr", {28, 10.5f}, "Middle right"}, Row{"cam-bc", {15.5f, 18}, "Bottom center"},
        Row{"cam-br", {28, 18}, "Bottom right"}}) {
    const gui::Node* chip = w.tree().find(row.id);
    ASSERT_TRUE(chip) << row.id;
    EXPECT_EQ(chip->bounds.size, (gui::Size{40, 28}));
    EXPECT_EQ(chip->style.radius, (gui::Corners{6, 6, 6, 6}));
    ASSERT_EQ(chip->children.size(), 1u);
    const gui::Node* marker = chip->children[0].get();
    EXPECT_EQ(marker->bounds.origin - chip->bounds.origin, row.marker) << row.id;
    EXPECT_EQ(marker->bounds.size, (gui::Size{9, 7}));
    auto tip = chip->on->tooltip(w, app);
    EXPECT_EQ(tip.entity_as<TabTip>()->read(app)->text, row.tip);
  }
  EXPECT_TRUE(w.tree().find("grad-pos-center"));
  EXPECT_TRUE(w.tree().find("grad-pos-bottom_right"));
  EXPECT_TRUE(w.tree().find("grad-pos-center")->children.empty());
  auto highlighted = [&](std::initializer_list<std::string_view> ids) {
    std::vector<std::string_view> out;
    for (auto id : ids)
      if (w.tree().find(id)->style.border_color == colors.chip_active_border) out.push_back(id);
    return out;
  };
  std::initializer_list<std::string_view> pip_ids = {"cam-tl", "cam-tc", "cam-tr", "cam-ml",
                                                     "cam-mr", "cam-bl", "cam-bc", "cam-br"};
  EXPECT_EQ(highlighted(pip_ids), (std::vector<std::string_view>{"cam-tr"}));
  EXPECT_EQ(highlighted({"grad-pos-top_left", "grad-pos-center", "grad-pos-bottom_right"}),
            (std::vector<std::string_view>{"grad-pos-center"}));
  click(w, w.tree().find("cam-bl")->bounds.center());
  EXPECT_EQ(picked, (std::vector<std::uint8_t>{5}));
  neutral = true;
  w.refresh();
  w.draw();
  // The window redraws on notify only: rebuild by hand.
  gui::Window& again =
      gui::testing::open(app,
                         [&](Window&, auto&) {
                           std::vector<gui::Element> pip;
                           for (std::uint8_t p = 0; p < kPipPositions; ++p)
                             pip.push_back(pip_position_chip(p, selected, true, colors, {}));
                           return gui::div().flex_row().children(std::move(pip));
                         },
                         {600, 100});
  for (auto id : pip_ids)
    EXPECT_NE(again.tree().find(id)->style.border_color, colors.chip_active_border) << id;
}

// A view with the export dialog's fields, as the annotation window keeps them.
struct ExportView {
  bool open = true;
  ShotExportFormat format = ShotExportFormat::Png;
  float quality_x = -1;
  int notified = 0;
  gui::Element render(Window&, gui::Context<ExportView>& cx) {
    auto self = cx.weak_entity();
    gui::Element scrim = on_left_press(gui::div().id("shot-export-scrim").size_full(), self,
                                       [](ExportView& v, auto&) { v.open = false; });
    gui::Element track = on_slider_drag(gui::div().id("shot-export-quality").w(100).h(10), self,
                                        [](ExportView& v, float x, auto&) { v.quality_x = x; });
    return gui::div()
        .size_full()
        .relative()
        .child(std::move(scrim))
        .child(gui::div().absolute().left(50).top(50).child(std::move(track)));
  }
};

TEST(HandlerTest, PressesMovesAndReleasedViews) {
  gui::App app;
  auto handle = gui::open_window<ExportView>(
      app, gui::testing::test_options(),
      [](Window&, gui::App& a) { return a.new_entity<ExportView>([] { return ExportView{}; }); });
  Window& w = *handle->window(app);
  w.draw();
  auto view = [&] { return *handle->root(app)->read(app); };
  w.dispatch_mouse_down(press({10, 150}, gui::MouseButton::Right));
  EXPECT_TRUE(view().open) << "a right press leaves the dialog open";
  w.dispatch_mouse_down(press({10, 150}));
  EXPECT_FALSE(view().open);
  // The quality slider: a move without the button does nothing; with it held it follows.
  w.dispatch_mouse_move({{70, 55}, std::nullopt, {}});
  EXPECT_EQ(view().quality_x, -1);
  w.dispatch_mouse_down(press({60, 55}));
  EXPECT_EQ(view().quality_x, 60);
  w.dispatch_mouse_move({{80, 55}, gui::MouseButton::Left, {}});
  EXPECT_EQ(view().quality_x, 80);
  // A handler whose view is gone does nothing.
  gui::WeakEntity<ExportView> gone;
  {
    auto temp = app.new_entity<ExportView>([] { return ExportView{}; });
    gone = temp.downgrade();
  }
  auto handler = view_handler<ExportView, gui::ClickEvent>(
      gone, any_event<gui::ClickEvent>,
      [](ExportView& v, auto&, Window&, auto&) { v.open = false; });
  handler({}, w, app);  // no crash, nothing to change
  EXPECT_TRUE(gone.released());
}

TEST(HandlerTest, ExportFormatChipsNeedFramesForGif) {
  struct Row {
    std::size_t chip;
    bool frames;
    ShotExportFormat format;
  };
  using F = ShotExportFormat;
  for (const Row& row : {Row{0, false, F::Png}, Row{1, false, F::Jpeg}, Row{2, false, F::WebP},
                         Row{3, false, F::Png}, Row{3, true, F::Gif}, Row{2, true, F::WebP},
                         Row{0, true, F::Png}, Row{4, true, F::Png}, Row{9, false, F::Png}})
    EXPECT_EQ(export_format_for_chip(row.chip, row.frames), row.format)
        << row.chip << " " << row.frames;
}

TEST(HandlerTest, OptionChipsSetTheZoomLookAndRestartAPlayingPreview) {
  struct Row {
    std::string_view id;
    bool loaded, playing;
    OptionChipEffect effect;
  };
  for (const Row& row : {Row{"az-fx-loupe", true, false, {ZoomLook::Loupe, false}},
                         Row{"az-fx-camera", true, true, {ZoomLook::Camera, false}},
                         Row{"az-fx-loupe", false, false, {std::nullopt, false}},
                         Row{"aud-mute", true, true, {std::nullopt, true}},
                         Row{"aud-fade", true, false, {std::nullopt, false}},
                         Row{"aud-std", false, true, {std::nullopt, true}},
                         Row{"cur-big", true, true, {std::nullopt, false}}})
    EXPECT_EQ(option_chip_effect(row.id, row.loaded, row.playing), row.effect) << row.id;
}

TEST(HandlerTest, FocusPickingCreatesTheDefaultSceneOnlyWhenThereIsNone) {
  bool picking = false;
  std::optional<screenshot::Shot3d> scene;
  toggle_focus_picking(picking, scene);
  EXPECT_TRUE(picking);
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->yaw_deg, 22);
  EXPECT_EQ(scene->pitch_deg, 12);
  EXPECT_FLOAT_EQ(scene->height, 0.42f);
  EXPECT_FLOAT_EQ(scene->aperture, 5.6f);
  EXPECT_FLOAT_EQ(scene->shadow, 0.48f);
  EXPECT_FLOAT_EQ(scene->reflection, 0.16f);
  toggle_focus_picking(picking, scene);
  EXPECT_FALSE(picking);
  // A scene of its own is kept as it is.
  screenshot::Shot3d own;
  own.yaw_deg = -10;
  scene = own;
  toggle_focus_picking(picking, scene);
  EXPECT_TRUE(picking);
  EXPECT_EQ(scene, own);
  // Switching off never makes a scene.
  picking = true;
  scene.reset();
  toggle_focus_picking(picking, scene);
  EXPECT_FALSE(scene);
}

// A stand-in for the editor: its project's b-roll list and its saves.
struct BrollEditor {
  std::optional<base::SharedList<broll::BrollSegment>> project;
  int saves = 0;
  base::SharedList<broll::BrollSegment>* brolls() { return project ? &*project : nullptr; }
  void save_edit(gui::Context<BrollEditor>&) { ++saves; }
  gui::Element render(Window&, gui::Context<BrollEditor>&) { return gui::div().size_full(); }
};

TEST(HandlerTest, BrollPositionSteppersMoveTheShownValueWithinTheFrame) {
  struct Row {
    const char* name;
    bool project;
    std::size_t index;  // of the segment the inspector showed
    BrollAxis axis;
    float shown, delta;
    std::array<float, 2> center_after;  // of segment 0, which starts at (0.98, 0.3)
  };
  const float step = kBrollPositionStep;
  const Row rows[] = {
      {"x plus near the edge", true, 0, BrollAxis::X, 0.98f, step, {1.0f, 0.3f}},
      {"x plus at the edge", true, 0, BrollAxis::X, 1.0f, step, {1.0f, 0.3f}},
      {"x plus from the middle", true, 0, BrollAxis::X, 0.5f, step, {0.5f + 0.05f, 0.3f}},
      {"x minus below zero", true, 0, BrollAxis::X, 0.02f, -step, {0.0f, 0.3f}},
      {"y plus moves y only", true, 0, BrollAxis::Y, 0.3f, step, {0.98f, 0.3f + 0.05f}},
      {"the shown value wins over the stored one", true, 0, BrollAxis::X, 0.2f, step, {0.2f + 0.05f, 0.3f}},
      {"segment deleted since the render", true, 1, BrollAxis::X, 0.5f, step, {0.98f, 0.3f}},
      {"no project", false, 0, BrollAxis::X, 0.5f, step, {0.98f, 0.3f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gui::App app;
    auto handle = gui::open_window<BrollEditor>(app, gui::testing::test_options(), [&](Window&, gui::App& a) {
      return a.new_entity<BrollEditor>([&] {
        BrollEditor e;
        broll::BrollSegment seg;
        seg.center = {0.98f, 0.3f};
        seg.size = 0.4f;
        if (row.project) e.project = std::vector<broll::BrollSegment>{seg};
        return e;
      });
    });
    Window& w = *handle->window(app);
    auto entity = *handle->root(app);
    broll_position_stepper(entity.downgrade(), row.index, row.axis, row.shown, row.delta)({}, w, app);
    const BrollEditor& e = *entity.read(app);
    EXPECT_EQ(e.saves, 1) << "the edit is saved in every case";
    if (row.project) {
      EXPECT_EQ(e.project->at(0).center, row.center_after);
      EXPECT_EQ(e.project->at(0).size, 0.4f) << "the other fields stay";
    }
  }
}

}  // namespace
}  // namespace pivra::toolkit::widgets
