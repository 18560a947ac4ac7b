// The operations behind the window's panels and small fields: colour texts
// and swatch ids, the highlighter's widths, caret positions in wrapped text,
// the crop size field, step labels, the background's colours and the name a
// new background preset is offered, and the dialogs' small handlers.

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/testing/temp_dir.h"
#include "ui/shot_annotate/render/theme.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/state/tests/fakes.h"

namespace pivra::shot_annotate {
namespace {

class ConfigFolder : public ::testing::Environment {
 public:
  void SetUp() override { setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1); }
  pivra::testing::TempDir dir_;
};
const auto* const kConfig = ::testing::AddGlobalTestEnvironment(new ConfigFolder);

struct Window {
  state::fakes::Harness h;
  gui::WindowHandle<ShotAnnotateView> handle;
  Window() {
    h.build();
    state::ShotRecord s;
    s.width = 1000;
    s.height = 400;
    s.capture_rect = {0, 0, 1000, 400};
    s.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(1000) * 400 * 4, 0x60);
    auto opened = gui::open_window<ShotAnnotateView>(h.app, ShotAnnotateView::window_options(0), [&](gui::Window& w, gui::App& a) {
      return a.new_entity<ShotAnnotateView>([&](gui::Context<ShotAnnotateView>& cx) {
        return ShotAnnotateView(h.state, s, 1, true, false, w, cx);
      });
    });
    EXPECT_TRUE(opened);
    handle = *opened;
  }
  template <class F>
  void run(F&& fn) {
    ASSERT_TRUE(handle.update(h.app, [&](ShotAnnotateView& v, gui::Window&, gui::Context<ShotAnnotateView>& cx) { fn(v, cx); }));
  }
  const ShotAnnotateView& view() { return *handle.root(h.app)->read(h.app); }
};

TEST(PanelOpsTest, ColourTextsReadAsUpToSixHexDigits) {
  const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
      {"#FF8800", 0xFF8800}, {"  ##ff8800 ", 0xFF8800}, {"abc", 0xABC}, {"1234567", 0x123456}, {"+12", 0x12},
      {"", std::nullopt},    {"#", std::nullopt},       {"+", std::nullopt}, {"-1", std::nullopt}, {"#GG0000", std::nullopt},
      {"12345\xC3\xA9", std::nullopt}};
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_hex_rgb(text), value) << text;
  EXPECT_EQ(parse_hex_rgb_or_grey("nope"), 0x888888u);
}

TEST(PanelOpsTest, SwatchIdsNameTheirRowAndIndex) {
  EXPECT_EQ(element_id(0, 3, 0), "shot-color-3");
  EXPECT_EQ(element_id(3, 0, 0), "shot-wm-color-0");
  EXPECT_EQ(element_id(6, 2, 0), "shot-bg-c2-2");
  EXPECT_EQ(element_id(7, 4, 1), "shot-bg-st1-4");
}

TEST(PanelOpsTest, HighlighterWidthsSnapToTheirThreeSizes) {
  const std::pair<float, float> cases[] = {{4, 14}, {19, 24}, {18.9f, 14}, {32, 24}, {33, 40}, {200, 40}};
  for (const auto& [stroke, width] : cases) EXPECT_FLOAT_EQ(snap_highlighter_width(stroke), width) << stroke;
}

TEST(PanelOpsTest, CaretsStepOverSoftBreaksOnly) {
  EXPECT_EQ(wrapped_caret_index("hello world", "hello \nworld", 6), 6u);
  EXPECT_EQ(wrapped_caret_index("hello world", "hello \nworld", 7), 8u);
  EXPECT_EQ(wrapped_caret_index("a\nb", "a\nb", 2), 2u);       // a typed break is a character
  EXPECT_EQ(wrapped_caret_index("ab", "ab\n", 5), 3u);         // past the end: the wrapped end
  EXPECT_EQ(wrapped_caret_index("é x", "é \nx", 2), 3u);       // counted in characters, given in bytes
}

TEST(PanelOpsTest, TheCropSizeFieldSetsTheCropInPixelsOrPercent) {
  struct Case {
    std::string text;
    std::uint8_t unit;
    bool changes;
    float width;
  };
  const Case cases[] = {{"500", 0, true, 0.5f}, {"50", 1, true, 0.5f}, {"200", 1, true, 1}, {"5", 0, true, 0.02f},
                        {"0", 0, false, 1},     {"-3", 0, false, 1},   {"abc", 0, false, 1}};
  for (const Case& c : cases) {
    Window w;
    w.run([&](ShotAnnotateView& v, auto& cx) {
      v.crop_size_edit = c.text;
      v.crop_size_unit = c.unit;
      v.commit_crop_size_field(cx);
    });
    EXPECT_FALSE(w.view().crop_size_edit);
    EXPECT_EQ(bool(w.view().crop_pending), c.changes) << c.text;
    if (c.changes) {
      EXPECT_FLOAT_EQ(w.view().crop_rect.w, c.width) << c.text;
    }
  }
}

TEST(PanelOpsTest, AStepLabelThatCleansToNothingLeavesTheBadge) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    place_step_marker(v, {0.5f, 0.5f}, {0.5f, 0.5f});
    v.step_label_layer = 0;
    v.step_label_edit = "   ";
    v.commit_step_label(cx);
  });
  EXPECT_EQ(w.view().doc.layers()[0].layer.view().text, "1");
  EXPECT_TRUE(w.view().undo_stack.empty());
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.step_label_edit = "A";
    v.commit_step_label(cx);
  });
  EXPECT_EQ(w.view().doc.layers()[0].layer.view().text, "A");
  EXPECT_EQ(w.view().undo_stack.size(), 1u);
}

TEST(PanelOpsTest, BackgroundColoursChangeOnceAndAsUndoSteps) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.set_background_color(0, "#123456", cx);  // no background: nothing
    v.background = BackgroundStyle{};
    v.background->color = "#1C1C1E";
    v.set_background_color(0, "#1c1c1e", cx);  // the same colour
  });
  EXPECT_TRUE(w.view().undo_stack.empty());
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.background->gradient_id = 3;
    v.set_background_color(1, "#00FF00", cx);
    v.set_gradient_stop_color(5, "#FF0000", cx);  // past the stops: selected, nothing changed
  });
  const ShotAnnotateView& v = w.view();
  EXPECT_EQ(v.background->color2, "#00FF00");
  EXPECT_FALSE(v.background->gradient_id);
  EXPECT_EQ(v.selected_gradient_stop, 5u);
  ASSERT_TRUE(v.background->custom_gradient);
  EXPECT_EQ(v.background->custom_gradient->stops.size(), 2u);
  EXPECT_EQ(v.undo_stack.size(), 2u);
}

TEST(PanelOpsTest, ANewPresetIsNamedAfterTheLookAndKeptUnique) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.background = BackgroundStyle{};
    v.out_size = screenshot::OutSize{1080, 1920};
    EXPECT_EQ(v.background_label(), "Solid color 1080p");
    v.out_size = screenshot::OutSize{1000, 1000};
    EXPECT_EQ(v.background_label(), "Solid color 1000×1000");
    v.bg_presets = {ShotBgPreset{.id = "a", .name = "solid color 1000×1000"}, ShotBgPreset{.id = "b", .name = "SOLID COLOR 1000×1000 2"}};
    v.begin_preset_name_edit(cx);
  });
  EXPECT_EQ(w.view().preset_name_input, "Solid color 1000×1000 3");
  EXPECT_TRUE(w.view().preset_name_editing);
  w.run([](ShotAnnotateView& v, auto&) {
    v.background.reset();
    v.out_size.reset();
    EXPECT_EQ(v.background_label(), "None");
    v.transform.flip_v = true;
    EXPECT_EQ(v.background_label(), "Transform");
  });
}

TEST(PanelOpsTest, DialogHandlersChangeOnlyTheirChoice) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.export_dialog_open = true;
    v.export_scale_pct = 75;
    on_export_close(v, cx);
    on_export_size_mode(v, 1, cx);
    on_export_size_mode(v, 0, cx);
    on_mosaic_erase(v, true, cx);
    v.preset_default_list_open = true;
    on_default_preset_pick(v, "s123", cx);  // no such preset on disk: still shown as the default
  });
  const ShotAnnotateView& v = w.view();
  EXPECT_FALSE(v.export_dialog_open);
  EXPECT_EQ(v.export_scale_pct, 75);
  EXPECT_FALSE(v.export_scaled);
  EXPECT_TRUE(v.mosaic_erase);
  EXPECT_EQ(v.default_bg_preset_id, "s123");
  EXPECT_FALSE(v.preset_default_list_open);
}

}  // namespace
}  // namespace pivra::shot_annotate

namespace pivra::shot_annotate {
namespace {

TEST(ToolStripTest, EveryToolButBlurHasAButtonAndTheCurrentOneIsHighlighted) {
  for (const auto theme : {settings::Theme::dark, settings::Theme::light}) {
    Window w;
    w.h.update([&](state::AppState& s, auto&) { s.settings.general.theme = theme; });
    w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(10, cx); });
    gui::Window& win = *w.handle.window(w.h.app);
    win.draw();
    const ThemeColors colors = theme == settings::Theme::dark ? ThemeColors::dark() : ThemeColors::light();
    const gui::Node* root = win.tree().find("shot-annotate-root");
    ASSERT_TRUE(root);
    EXPECT_EQ(*root->style.background, colors.window_bg);
    std::vector<std::string> highlighted;
    for (const char* name : {"select", "arrow", "rectangle", "ellipse", "polygon", "highlighter", "spotlight",
                             "magnifier", "mosaic", "text", "step", "pen", "crop"}) {
      const gui::Node* button = win.tree().find(std::string("shot-tool-") + name);
      ASSERT_TRUE(button) << name;
      if (button->style.background && button->style.background->visible()) {
        highlighted.push_back(name);
        EXPECT_EQ(*button->style.background, colors.accent_ring);
      }
    }
    EXPECT_EQ(highlighted, (std::vector<std::string>{"step"}));
    EXPECT_FALSE(win.tree().find("shot-tool-blur"));
  }
  // The two sets are the table's: light window #F5F5F7 with #1D1D1F text; dark #08080B, #F4F4F6, accent #9B8CFF.
  EXPECT_EQ(ThemeColors::light().window_bg, gui::rgba(0xF5F5F7FF));
  EXPECT_EQ(ThemeColors::dark().accent, gui::rgba(0x9B8CFFFF));
  EXPECT_EQ(ThemeColors::dark().danger, ThemeColors::dark().error);
  EXPECT_EQ(ThemeColors::of(settings::Theme::system, gui::Appearance::Light).window_bg, ThemeColors::light().window_bg);
  EXPECT_EQ(ThemeColors::of(settings::Theme::light, gui::Appearance::Dark).window_bg, ThemeColors::light().window_bg);
}

}  // namespace
}  // namespace pivra::shot_annotate
