// The look of the annotation window driven as a user drives it: the
// background tab's sections and their controls, the fill choices and
// sliders, the custom gradient's stops, the presets menu (save, apply,
// clear, delete, the default), and the watermark tab.

#include <gtest/gtest.h>

#include <QImage>

#include <fstream>

#include "base/testing/fifo.h"
#include "base/testing/temp_dir.h"

#include "i18n/manager.h"
#include "model/screenshot/bg_preset.h"
#include "ui/shot_annotate/background/background.h"
#include "ui/shot_annotate/tests/annotate_window.h"

namespace pivra::shot_annotate {
namespace {

namespace bg = background;
using project::BackgroundFill;

// A window with its side panel on a tab, drawn.
struct Panel : Window {
  explicit Panel(PanelTab tab) {
    // Tall enough for the whole tab, so that every control can be clicked where it is drawn.
    win().resize({1432, 1600});
    run([tab](ShotAnnotateView& v, auto&) { v.panel_tab = std::uint8_t(tab); });
    draw();
  }
  // Removes every saved preset, so that each test starts from an empty store.
  static void clear_store() {
    std::error_code ec;
    std::filesystem::remove_all(shot_bg_preset::presets_dir(), ec);
  }
};

BackgroundStyle style_of(BackgroundFill fill) {
  BackgroundStyle s;
  s.fill = fill;
  return s;
}

TEST(AnnotateBackgroundTest, EachLookShowsItsSectionsUnderTheirIds) {
  struct Case {
    const char* what;
    std::function<void(ShotAnnotateView&)> setup;
    std::vector<std::string> shown, hidden;
  };
  const Case cases[] = {
      {"no background",
       [](ShotAnnotateView& v) { v.background.reset(); },
       {"chip-bg-fill-none", "bg-fill-transparent", "chip-bg-fill-gradient", "chip-bg-fill-solid", "chip-bg-fill-image",
        "shot-bg-slider-2"},
       {"shot-bg-slider-0", "shot-bg-slider-1", "shot-bg-slider-3", "bg-align-center", "shot-out-swap"}},
      {"gradient",
       [](ShotAnnotateView& v) { v.background = style_of(BackgroundFill::gradient); },
       {"shot-grad-toggle", "shot-mesh-0", "shot-mesh-4", "shot-grad-advanced", "shot-bg-slider-0", "shot-bg-slider-3",
        "bg-align-top_left", "bg-align-bottom_right", "shot-out-tab-0", "shot-out-tab-4", "chip-shot-bg-size-auto",
        "chip-shot-bg-size-8k", "shot-out-swap"},
       {"shot-mesh-5", "chip-g-lin", "bg-blur-None", "chip-pack-star"}},
      {"all gradients and the editor",
       [](ShotAnnotateView& v) {
         v.background = style_of(BackgroundFill::gradient);
         v.background->custom_gradient = project::CustomGradient::from_pair("#000000", "#FFFFFF");
         v.gradients_expanded = v.gradient_advanced_open = true;
       },
       {"shot-mesh-19", "chip-g-lin", "chip-g-rad", "grad-dir-gdir-up", "grad-dir-none", "grad-dir-gdir-ul", "shot-gstop-0",
        "shot-gstop-1", "shot-gstop-add", "shot-gstop-at", "shot-gstop-knob-1", "shot-bg-st0-#FFFFFF", "shot-bg-st0-transparent",
        "shot-bg-st0-custom"},
       {"shot-gstop-del", "grad-pos-center"}},
      {"radial gradient",
       [](ShotAnnotateView& v) {
         v.background = style_of(BackgroundFill::gradient);
         v.background->custom_gradient = project::CustomGradient::from_pair("#000000", "#FFFFFF");
         v.background->custom_gradient->spread = project::GradientSpread::radial;
         v.gradient_advanced_open = true;
       },
       {"grad-pos-top_left", "grad-pos-center", "chip-gsz-tight", "chip-gsz-wide"},
       {"grad-dir-gdir-up"}},
      {"solid",
       [](ShotAnnotateView& v) { v.background = style_of(BackgroundFill::solid); },
       {"shot-bg-sc-#FFFFFF", "shot-bg-sc-#D8B4FE", "shot-bg-sc-transparent", "shot-bg-sc-custom"},
       {"shot-grad-toggle"}},
      {"wallpaper",
       [](ShotAnnotateView& v) { v.background = style_of(BackgroundFill::wallpaper); },
       {"chip-pack-star", "chip-pack-unsplash", "bg-blur-None", "bg-blur-Heavy"},
       {"shot-grad-toggle", "shot-bg-img-preview"}},
      {"image",
       [](ShotAnnotateView& v) { v.background = style_of(BackgroundFill::image); },
       {"shot-bg-img-preview", "chip-fit-cover", "chip-fit-contain", "bg-blur-Medium"},
       {"shot-bg-remove-img", "chip-pack-star"}},
      {"blurred",
       [](ShotAnnotateView& v) { v.background = style_of(BackgroundFill::blur); },
       {"shot-bg-slider-0"},
       {"chip-pack-star", "bg-blur-None"}},
  };
  Panel p(PanelTab::Background);
  for (const Case& c : cases) {
    p.run([&](ShotAnnotateView& v, auto&) { c.setup(v); });
    p.draw();
    for (const std::string& id : c.shown) EXPECT_TRUE(p.find(id)) << c.what << ": " << id;
    for (const std::string& id : c.hidden) EXPECT_FALSE(p.find(id)) << c.what << ": " << id;
  }
}

// The picture card's preview is decoded off the UI thread: a wallpaper that
// is a FIFO leaves the tab drawn with an empty card (the draw never waits on
// it), and a real picture shows in the card once it is decoded.
TEST(AnnotateBackgroundTest, ThePictureCardNeverWaitsForItsPicture) {
  pivra::testing::TempDir dir;
  pivra::testing::Fifo fifo(dir.path() / "wallpaper.png");
  ASSERT_TRUE(fifo.made());
  Panel p(PanelTab::Background);
  ASSERT_TRUE(fifo.returns_within([&] {
    p.run([&](ShotAnnotateView& v, auto&) {
      v.background = style_of(BackgroundFill::image);
      v.background->wallpaper = fifo.path().string();
    });
    p.draw();
  })) << "the draw blocked on the FIFO";
  EXPECT_TRUE(p.find("shot-bg-img-preview"));
  EXPECT_FALSE(p.find("shot-bg-remove-img"));

  const auto png = dir.path() / "sea.png";
  QImage sea(64, 32, QImage::Format_RGBA8888);
  sea.fill(QColor(0, 90, 200));
  ASSERT_TRUE(sea.save(QString::fromStdString(png.string())));
  p.run([&](ShotAnnotateView& v, auto&) { v.background->wallpaper = png.string(); });
  EXPECT_TRUE(p.h.app.run_until([&] { return p.find("shot-bg-remove-img") != nullptr; }, std::chrono::seconds(30)));
}

TEST(AnnotateBackgroundTest, FillChoicesCarryTheCornerAndKeepEarlierChoices) {
  Panel p(PanelTab::Background);
  p.run([](ShotAnnotateView& v, auto& cx) {
    v.background = style_of(BackgroundFill::solid);
    v.background->canvas_radius = 20;
    v.pick_background_fill(6, cx);  // none: the corner stays with the window
  });
  EXPECT_FALSE(p.view().background);
  EXPECT_FLOAT_EQ(p.view().canvas_radius, 20);
  p.click("chip-bg-fill-solid");
  ASSERT_TRUE(p.view().background);
  EXPECT_EQ(p.view().background->color, "#1C1C1E");
  EXPECT_EQ(p.view().background->color2, "#3A2A6A");
  EXPECT_FLOAT_EQ(p.view().background->canvas_radius, 20);
  EXPECT_FLOAT_EQ(p.view().background->padding, 0.05f);
  // A solid background without a built-in gradient takes the first one.
  p.click("chip-bg-fill-gradient");
  EXPECT_EQ(p.view().background->gradient_id, 0);
  EXPECT_EQ(p.view().background->color, "#FF4D6D");
  EXPECT_EQ(p.view().background->color2, "#1D2B6B");
  p.run([](ShotAnnotateView& v, auto& cx) {
    v.background->fill = BackgroundFill::image;
    v.background->wallpaper = "/pictures/sea.png";
    v.background->image_fit = project::ImageFit::contain;
    v.pick_background_fill(0, cx);
    v.pick_background_fill(3, cx);
  });
  EXPECT_EQ(p.view().background->wallpaper, "/pictures/sea.png");
  EXPECT_EQ(p.view().background->image_fit, project::ImageFit::contain);
  p.run([](ShotAnnotateView& v, auto& cx) { v.pick_background_fill(2, cx); });
  EXPECT_EQ(p.view().background->wallpaper_key, "0");
  EXPECT_EQ(p.view().background->color, "#0B1026");
  // Without a background the other sliders' controls change nothing.
  p.run([](ShotAnnotateView& v, auto& cx) {
    v.background.reset();
    bg::set_blur_level(v, 3, cx);
    bg::set_alignment(v, 0, cx);
    bg::pick_wallpaper_pack(v, 1, cx);
  });
  EXPECT_FALSE(p.view().background);
}

TEST(AnnotateBackgroundTest, SlidersRoundToTheirStepsAndCommitOnRelease) {
  struct Case {
    BgSliderKind kind;
    float t, value;
  };
  const Case cases[] = {{BgSliderKind::Padding, 0.5f, 0.2f},      {BgSliderKind::Padding, 1.0f, 0.4f},
                        {BgSliderKind::Padding, 0.25f, 0.1f},     {BgSliderKind::Shadow, 0.333f, 0.33f},
                        {BgSliderKind::CornerRadius, 0.5f, 24},   {BgSliderKind::CornerRadius, 0.52f, 25},
                        {BgSliderKind::CanvasCorners, -1.0f, 0},  {BgSliderKind::CanvasCorners, 2.0f, 48}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(bg::bg_slider_value(c.kind, c.t), c.value) << int(c.kind) << " at " << c.t;

  Panel p(PanelTab::Background);
  p.run([](ShotAnnotateView& v, auto&) {
    v.background = style_of(BackgroundFill::solid);
    v.active_preset_id = "s1";
  });
  p.draw();
  // A drag over the padding track previews; the preset stays until the release.
  p.press(p.point_of("shot-bg-slider-0", 0.0f));
  p.move(p.point_of("shot-bg-slider-0", 0.5f));
  EXPECT_NEAR(p.view().background->padding, 0.2f, 0.011f);
  EXPECT_EQ(p.view().active_preset_id, "s1");
  p.release(p.point_of("shot-bg-slider-0", 0.5f));
  EXPECT_FALSE(p.view().active_preset_id);
  EXPECT_EQ(p.view().bg_slider_drag, BgSliderKind::None);
  EXPECT_EQ(p.view().undo_stack.size(), 1u) << "the drag is one undo step";
  p.run([](ShotAnnotateView& v, auto& cx) { v.undo(cx); });
  EXPECT_FLOAT_EQ(p.view().background->padding, style_of(BackgroundFill::solid).padding);
  EXPECT_FALSE(p.view().look_drag_before);
  // Without a background only the canvas corners move.
  p.run([](ShotAnnotateView& v, auto&) { v.background.reset(); });
  p.draw();
  p.press(p.point_of("shot-bg-slider-2", 0.999f));
  p.release(p.point_of("shot-bg-slider-2", 0.999f));
  EXPECT_NEAR(p.view().canvas_radius, 48, 1);
}

TEST(AnnotateBackgroundTest, ChipsHighlightTheNearestChoice) {
  const std::pair<float, std::size_t> blurs[] = {{0.45f, 2}, {0.5f, 3}, {0.48f, 2}, {3.0f, 4}, {-1.0f, 0}};
  for (const auto& [blur, level] : blurs) EXPECT_EQ(bg::nearest_blur_level(blur), level) << blur;
  const std::pair<float, std::size_t> angles[] = {{22.5f, 0}, {23, 1}, {350, 0}, {200, 4}, {-90, 6}};
  for (const auto& [angle, dir] : angles) EXPECT_EQ(bg::nearest_direction(angle), dir) << angle;
  EXPECT_EQ(bg::nearest_position(0.25f, 0.25f), 0u);
  EXPECT_EQ(bg::nearest_position(0.3f, 0.3f), 4u);
  EXPECT_EQ(bg::nearest_gradient_size(1.2f), 3u);
  EXPECT_EQ(bg::nearest_gradient_size(0.1f), 0u);

  Panel p(PanelTab::Background);
  p.run([](ShotAnnotateView& v, auto&) { v.background = style_of(BackgroundFill::solid); });
  EXPECT_FALSE(p.find("chip-shot-bg-size-ipad-11"));  // a chip of another group is on a tab of its own
  // Under the size fields, the hint that empty fields mean the automatic size.
  const auto holds_text = [](const auto& self, const gui::Node& n, const std::string& text) -> bool {
    if (n.text == text) return true;
    for (const auto& c : n.children)
      if (self(self, *c, text)) return true;
    return false;
  };
  ASSERT_TRUE(p.find("shot-out-size"));
  EXPECT_TRUE(holds_text(holds_text, *p.find("shot-out-size"), manager::t("shot-bg-output-auto")));
  p.click("shot-out-tab-2");
  p.click("chip-shot-bg-size-ipad-11");
  EXPECT_EQ(p.view().out_size, (OutSize{1668, 2420}));
  EXPECT_EQ(p.view().out_size_class, 2);
  p.click("shot-out-swap");
  EXPECT_EQ(p.view().out_size, (OutSize{2420, 1668}));
  EXPECT_EQ(p.view().out_size_class, 2);
  // A typed width of no group leaves the group shown; text that is no number is automatic.
  p.click("shot-out-w");
  for (int i = 0; i < 4; ++i) p.key("backspace");
  p.key("7", "7");
  p.key("enter");
  EXPECT_EQ(p.view().out_size, (OutSize{7, 1668}));
  EXPECT_EQ(p.view().out_size_class, 2);
  p.run([](ShotAnnotateView& v, auto& cx) {
    v.out_size.reset();
    v.out_size_axis = 0;
    v.number_field = "-3";
    v.commit_number_field(cx);
  });
  EXPECT_FALSE(p.view().out_size);
}

TEST(AnnotateBackgroundTest, GradientStopsAreAddedPressedAndRemoved) {
  Panel p(PanelTab::Background);
  p.run([](ShotAnnotateView& v, auto&) {
    v.background = style_of(BackgroundFill::gradient);
    v.background->gradient_id = 3;
    v.background->custom_gradient = project::CustomGradient{};
    v.background->custom_gradient->stops = {{"#000000", 0}, {"#FF0000", 0.2f}, {"#0000FF", 1}};
    v.gradient_advanced_open = true;
  });
  p.click("shot-gstop-add");
  const auto& stops = p.view().background->custom_gradient->stops;
  ASSERT_EQ(stops.size(), 4u);
  EXPECT_FLOAT_EQ(stops[3].at, 0.6f);
  EXPECT_EQ(stops[3].color, project::mix_hex("#FF0000", "#0000FF", 0.5f));
  EXPECT_EQ(p.view().selected_gradient_stop, 3u);
  EXPECT_FALSE(p.view().background->gradient_id);  // the custom gradient is drawn now
  EXPECT_EQ(p.view().background->color, "#000000");
  EXPECT_EQ(p.view().background->color2, "#0000FF");

  // On the bar: within reach of a stop picks it; away from all inserts one.
  p.click_at("shot-gstop-at", 0.21f);
  EXPECT_EQ(p.view().selected_gradient_stop, 1u);
  EXPECT_EQ(p.view().background->custom_gradient->stops.size(), 4u);
  p.click_at("shot-gstop-at", 0.4f);
  EXPECT_EQ(p.view().background->custom_gradient->stops.size(), 5u);
  EXPECT_EQ(p.view().selected_gradient_stop, 4u);
  // Dragging the first stop past the last swaps the end colours.
  p.run([](ShotAnnotateView& v, auto&) { v.selected_gradient_stop = 0; });
  p.draw();
  p.press(p.point_of("shot-gstop-at", 0.0f));
  p.move(p.point_of("shot-gstop-at", 0.9f));
  p.release(p.point_of("shot-gstop-at", 0.9f));
  EXPECT_NEAR(p.view().background->custom_gradient->stops[0].at, 0.9f, 0.02f);
  EXPECT_EQ(p.view().background->color, "#FF0000");  // the stop at 0.2 is the first now
  p.click("shot-gstop-del");
  EXPECT_EQ(p.view().background->custom_gradient->stops.size(), 4u);
  // A two-stop gradient keeps both.
  p.run([](ShotAnnotateView& v, auto& cx) {
    v.background->custom_gradient->stops.resize(2);
    bg::remove_gradient_stop(v, 0, cx);
  });
  EXPECT_EQ(p.view().background->custom_gradient->stops.size(), 2u);
}

// Every change of the look is one undo step of its own, which undo takes
// back to the look before it and redo brings again; a change that changes
// nothing takes none. A run of changes undoes one at a time, to the shot
// with no background at last.
TEST(AnnotateBackgroundTest, EachChangeOfTheLookIsOneUndoStep) {
  using Op = void (*)(ShotAnnotateView&, AnnotateContext&);
  const struct {
    const char* name;
    Op change;
    bool changes = true;
  } cases[] = {
      {"fill", [](ShotAnnotateView& v, AnnotateContext& cx) { v.pick_background_fill(std::uint8_t(BackgroundFill::solid), cx); }},
      {"no background", [](ShotAnnotateView& v, AnnotateContext& cx) { v.pick_background_fill(6, cx); }},
      {"colour", [](ShotAnnotateView& v, AnnotateContext& cx) { v.set_background_color_text(0, "#123456", cx); }},
      {"radial", [](ShotAnnotateView& v, AnnotateContext& cx) { v.set_gradient_kind(GradientSpread::Radial, cx); }},
      {"blur", [](ShotAnnotateView& v, AnnotateContext& cx) { bg::set_blur_level(v, 2, cx); }},
      {"fit", [](ShotAnnotateView& v, AnnotateContext& cx) { bg::set_image_fit(v, project::ImageFit::contain, cx); }},
      {"alignment", [](ShotAnnotateView& v, AnnotateContext& cx) { bg::set_alignment(v, 0, cx); }},
      {"built-in gradient", [](ShotAnnotateView& v, AnnotateContext& cx) { bg::apply_mesh_gradient(v, 4, cx); }},
      {"stop added", [](ShotAnnotateView& v, AnnotateContext& cx) { bg::add_gradient_stop(v, cx); }},
      {"angle", [](ShotAnnotateView& v, AnnotateContext& cx) { bg::set_gradient_angle(v, 45, cx); }},
      {"the same alignment again", [](ShotAnnotateView& v, AnnotateContext& cx) { bg::set_alignment(v, 4, cx); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Panel p(PanelTab::Background);
    p.run([](ShotAnnotateView& v, auto&) {
      v.background = style_of(BackgroundFill::gradient);
      v.background->align = project::BackgroundAlign(4);
    });
    const std::optional<BackgroundStyle> before = p.view().background;
    p.run([&](ShotAnnotateView& v, auto& cx) { c.change(v, cx); });
    const std::optional<BackgroundStyle> after = p.view().background;
    EXPECT_EQ(p.view().undo_stack.size(), c.changes ? 1u : 0u);
    if (!c.changes) continue;
    EXPECT_NE(after, before);
    p.run([](ShotAnnotateView& v, auto& cx) { v.undo(cx); });
    EXPECT_EQ(p.view().background, before);
    p.run([](ShotAnnotateView& v, auto& cx) { v.redo(cx); });
    EXPECT_EQ(p.view().background, after);
  }

  Panel p(PanelTab::Background);
  p.run([](ShotAnnotateView& v, auto& cx) {
    v.pick_background_fill(std::uint8_t(BackgroundFill::gradient), cx);
    bg::set_blur_level(v, 3, cx);
    v.set_background_color_text(1, "#00FF00", cx);
  });
  EXPECT_EQ(p.view().undo_stack.size(), 3u);
  p.run([](ShotAnnotateView& v, auto& cx) { v.undo(cx); });
  ASSERT_TRUE(p.view().background);
  EXPECT_NE(p.view().background->color2, "#00FF00");
  EXPECT_EQ(p.view().background->blur, bg::kBlurLevels[3].blur) << "one step back, not three";
  p.run([](ShotAnnotateView& v, auto& cx) {
    v.undo(cx);
    v.undo(cx);
  });
  EXPECT_FALSE(p.view().background);
}

TEST(AnnotateBackgroundTest, PresetsSavedUnderOneNameAreNumbered) {
  Panel::clear_store();
  Panel p(PanelTab::Background);
  p.run([](ShotAnnotateView& v, auto&) { v.background = style_of(BackgroundFill::solid); });
  p.click("shot-bg-preset");
  ASSERT_TRUE(p.find("shot-bg-preset-menu"));
  EXPECT_EQ(p.view().preset_name_input, "Solid color");  // the look's description is offered
  for (int i = 0; i < 2; ++i) {
    if (!p.view().preset_menu_open) p.click("shot-bg-preset");
    p.run([](ShotAnnotateView& v, auto&) { v.preset_name_input = "  Name "; });
    p.click("shot-bg-preset-add");
    p.run([](ShotAnnotateView& v, auto&) { v.preset_name_input = "  Name "; });
    p.draw();
    p.click("shot-bg-preset-save");
  }
  std::vector<std::string> names;
  for (const ShotBgPreset& preset : p.view().bg_presets) names.push_back(preset.name);
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Name 2"}));
  EXPECT_FALSE(p.view().preset_menu_open);  // a save closes the menu
  EXPECT_EQ(p.view().preset_name_input, "Name 2");
  // The button names the preset the look came from; a change of the look detaches it.
  p.draw();
  EXPECT_EQ(bg::presets_button_label(p.view()), "Name 2");
  p.click("chip-bg-fill-gradient");
  EXPECT_EQ(bg::presets_button_label(p.view()), "Presets…");
}

TEST(AnnotateBackgroundTest, PresetsApplyClearAndDelete) {
  Panel::clear_store();
  Panel p(PanelTab::Background);
  std::string id;
  p.run([&](ShotAnnotateView& v, auto& cx) {
    v.background.reset();
    v.canvas_radius = 14;
    v.watermark = ShotWatermark{.text = "mine"};
    v.preset_name_input = "bare";
    v.save_background_preset(cx);
    id = *v.active_preset_id;
    // A rotated, watermarked, posed look on a background.
    v.background = style_of(BackgroundFill::gradient);
    v.transform.rotate = 90;
    v.three_d = Shot3d{};
    v.out_size = OutSize{1920, 1080};
  });
  p.click("shot-bg-preset");
  p.click("shot-bg-pre-" + id);
  const ShotAnnotateView& v = p.view();
  EXPECT_FALSE(v.background);
  EXPECT_FLOAT_EQ(v.canvas_radius, 14);
  ASSERT_TRUE(v.watermark);
  EXPECT_EQ(v.watermark->text, "mine");
  EXPECT_EQ(v.transform.rotate, 0);
  EXPECT_FALSE(v.out_size);
  EXPECT_EQ(v.active_preset_id, id);
  EXPECT_FALSE(v.preset_menu_open);
  EXPECT_EQ(shot_bg_preset::load_index().last->preset_id, id);  // the next window opens with it

  p.run([](ShotAnnotateView& w, auto&) {
    w.background = style_of(BackgroundFill::solid);
    w.three_d = Shot3d{};
  });
  p.click("shot-bg-preset");
  p.click("shot-bg-pre-none");
  EXPECT_FALSE(p.view().background);
  EXPECT_FALSE(p.view().watermark);
  EXPECT_FALSE(p.view().three_d);
  EXPECT_FALSE(p.view().active_preset_id);

  // Deleting the active preset leaves the look; an id that is a path removes nothing.
  const auto outside = shot_bg_preset::presets_dir().parent_path() / "outside.json";
  std::ofstream(outside) << "{}";
  p.run([&](ShotAnnotateView& w, auto& cx) {
    bg::apply_preset(w, id, cx);
    bg::delete_preset(w, "../outside", cx);
  });
  EXPECT_TRUE(std::filesystem::exists(outside));
  p.click("shot-bg-preset");
  p.click("shot-bg-pre-del-" + id);
  EXPECT_TRUE(p.view().bg_presets.empty());
  EXPECT_FALSE(p.view().active_preset_id);
  ASSERT_TRUE(p.view().watermark);
  EXPECT_TRUE(p.view().preset_menu_open);
}

TEST(AnnotateBackgroundTest, TheDefaultListSetsAndClearsTheDefault) {
  Panel::clear_store();
  Panel p(PanelTab::Background);
  std::string id;
  p.run([&](ShotAnnotateView& v, auto& cx) {
    v.background = style_of(BackgroundFill::solid);
    v.save_background_preset(cx);
    id = *v.active_preset_id;
  });
  p.click("shot-bg-preset");
  p.click("shot-bg-preset-default");
  p.click("shot-bg-pre-def-" + id);
  EXPECT_EQ(p.view().default_bg_preset_id, id);
  EXPECT_EQ(shot_bg_preset::load_index().default_id, id);
  EXPECT_FALSE(p.view().preset_default_list_open);
  p.click("shot-bg-preset-default");
  p.click("shot-bg-pre-def-none");
  EXPECT_FALSE(p.view().default_bg_preset_id);
  EXPECT_FALSE(shot_bg_preset::load_index().default_id);
  EXPECT_FALSE(p.view().preset_default_list_open);
  EXPECT_TRUE(p.view().preset_menu_open);
}

TEST(AnnotateWatermarkTest, SlidersPreviewAndCommitOnReleaseInOneUndoStep) {
  Panel p(PanelTab::Watermark);
  p.run([](ShotAnnotateView& v, auto&) { v.watermark = ShotWatermark{.text = "draft"}; });
  p.draw();
  for (const char* id : {"shot-watermark-field", "shot-wm-vis", "shot-wm-dig", "shot-wm-Tile", "shot-wm-BottomRight",
                         "shot-wm-slider-0", "shot-wm-slider-3", "shot-wm-bold", "shot-wm-color-#FFFFFF"})
    EXPECT_TRUE(p.find(id)) << id;
  p.press(p.point_of("shot-wm-slider-0", 0.0f));
  p.move(p.point_of("shot-wm-slider-0", 0.0f));
  EXPECT_TRUE(p.view().undo_stack.empty());
  EXPECT_FLOAT_EQ(p.view().watermark_settings()->opacity, 0.05f);  // shown before it is let go
  EXPECT_FLOAT_EQ(p.view().watermark->opacity, 0.22f);
  p.release(p.point_of("shot-wm-slider-0", 0.0f));
  EXPECT_FLOAT_EQ(p.view().watermark->opacity, 0.05f);
  EXPECT_EQ(p.view().undo_stack.size(), 1u);
  p.press(p.point_of("shot-wm-slider-3", 0.999f));
  p.release(p.point_of("shot-wm-slider-3", 0.999f));
  EXPECT_FLOAT_EQ(p.view().watermark->angle, 60);
  EXPECT_EQ(p.view().undo_stack.size(), 2u);
  p.run([](ShotAnnotateView& v, auto& cx) { v.undo(cx); });
  EXPECT_FLOAT_EQ(p.view().watermark->angle, -28);

  // Invisible hides the visible watermark's controls.
  p.click("shot-wm-dig");
  EXPECT_TRUE(p.view().watermark->digital);
  EXPECT_TRUE(p.find("shot-wm-digital-chip"));
  EXPECT_FALSE(p.find("shot-wm-slider-0"));
}

TEST(AnnotateWatermarkTest, TheFirstControlMakesTheWatermarkAndTextIsTyped) {
  Panel p(PanelTab::Watermark);
  EXPECT_FALSE(p.view().watermark);
  p.click("shot-wm-TopLeft");
  ASSERT_TRUE(p.view().watermark);
  EXPECT_EQ(p.view().watermark->anchor, settings::WatermarkAnchor::top_left);
  p.run([](ShotAnnotateView& v, auto& cx) { v.undo(cx); });
  EXPECT_FALSE(p.view().watermark);  // undo takes the new watermark away again

  p.click("shot-watermark-field");
  EXPECT_TRUE(p.view().watermark_editing);
  for (const char* c : {"A", "c", "m", "e"}) p.key(c, c);
  p.key("backspace");
  p.key("enter");
  EXPECT_FALSE(p.view().watermark_editing);
  EXPECT_EQ(p.view().watermark->text, "Acm");
}

}  // namespace
}  // namespace pivra::shot_annotate
