#include "ui/toolkit/widgets.h"

#include <gtest/gtest.h>

#include <regex>

#include "gui/tests/harness.h"
#include "i18n/manager.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::toolkit::widgets {
namespace {

struct Locale {
  explicit Locale(std::string_view tag) { manager::init(tag, {}); }
  ~Locale() { manager::init("en-US", {}); }
};

TEST(ShortcutLabelTest, LinuxKeyNamesModifiersFirstThenTheLastKey) {
  struct Row {
    std::string_view binding, label;
  };
  for (const Row& row :
       {Row{"", ""}, Row{"cmd-shift-4", "Ctrl+Shift+4"}, Row{"shift-cmd-a", "Ctrl+Shift+A"},
        Row{"ctrl-alt-space", "Super+Alt+Space"}, Row{"double-shift", "Shift×2"}, Row{"double-ctrl", "Super×2"},
        Row{"DOUBLE-Alt", "Alt×2"}, Row{"cmd-left-right", "Ctrl+Right"}, Row{"CMD-Shift-Return", "Ctrl+Shift+Enter"},
        Row{"f12", "F12"}, Row{"a-cmd", "Ctrl+A"}, Row{"super-option-control-esc", "Super+Alt+Esc"},
        Row{"command--up", "Ctrl+Up"}, Row{"capslock", "CapsLock"}, Row{"caps_lock", "CapsLock"}, Row{"fn-f5", "F5"},
        Row{"fn", "Fn"}, Row{"shift", "Shift"}, Row{"cmd-e", "Ctrl+E"}, Row{"space", "Space"}}) {
    EXPECT_EQ(shortcut_label(row.binding), row.label) << row.binding;
  }
}

TEST(RelativeTimeTest, AgesFallIntoTheirSteps) {
  Locale en("en-US");
  constexpr std::int64_t kNow = 1'700'000'000;
  struct Row {
    std::int64_t age;
    std::string_view text;
  };
  for (const Row& row :
       {Row{0, "Just now"}, Row{59, "Just now"}, Row{60, "1 minute ago"},
        Row{3'599, "59 minutes ago"}, Row{3'600, "1 hour ago"}, Row{86'399, "23 hours ago"},
        Row{86'400, "Yesterday"}, Row{172'799, "Yesterday"}, Row{172'800, "2 days ago"},
        Row{1'209'599, "13 days ago"}, Row{-60, "Just now"}}) {
    EXPECT_EQ(relative_time_label({kNow - row.age, 0}, {kNow, 0}), row.text) << row.age;
  }
  // A part of a second does not make a whole one.
  EXPECT_EQ(relative_time_label({kNow - 60, 500'000'000}, {kNow, 0}), "Just now");
  EXPECT_EQ(relative_time_label({kNow, 1}, {kNow, 0}), "Just now");
  // Fourteen days and more: the date.
  std::string old = relative_time_label({kNow - 1'209'600, 0}, {kNow, 0});
  EXPECT_TRUE(std::regex_match(old, std::regex(R"(\d{4}-\d{2}-\d{2})"))) << old;
  EXPECT_EQ(relative_time_label(WallTime{0, 0}).size(), 10u);
}

TEST(RelativeTimeTest, TextsFollowTheLanguage) {
  Locale zh("zh-CN");
  EXPECT_EQ(relative_time_label({1000 - 120, 0}, {1000, 0}),
            manager::t_with_u64("time-minutes-ago", "count", 2));
  EXPECT_NE(relative_time_label({1000 - 120, 0}, {1000, 0}), "2 minutes ago");
}

// The texts of a tip, in order, from a window showing it.
std::vector<std::string> tip_texts(gui::App& app, const gui::AnyView& view) {
  gui::Window& w = gui::testing::open(
      app, [view](gui::Window&, auto&) { return gui::div().id("host").child(view); });
  std::vector<std::string> out;
  std::function<void(const gui::Node&)> walk = [&](const gui::Node& n) {
    if (n.kind == gui::NodeKind::Text) out.push_back(n.text);
    for (const auto& c : n.children) walk(*c);
  };
  walk(*w.tree().find("host"));
  w.close();
  return out;
}

TEST(TipTest, ChipTipShowsItsKeysOnlyWhenItHasThem) {
  gui::App app;
  ThemeColors colors = ThemeColors::dark();
  EXPECT_EQ(tip_texts(app, chip_hover_tip_keys(app, "Record", std::string("⌘⇧5"), colors)),
            (std::vector<std::string>{"Record", "⌘⇧5"}));
  EXPECT_EQ(tip_texts(app, chip_hover_tip_keys(app, "Camera", std::nullopt, colors)),
            (std::vector<std::string>{"Camera"}));
  gui::Window& w = gui::testing::open(app, [](gui::Window&, auto&) { return gui::div(); });
  auto with_keys = chip_tip("Pen", "D", colors)(w, app);
  auto without = chip_tip("Crop", colors)(w, app);
  auto* a = with_keys.entity_as<ChipTip>()->read(app);
  auto* b = without.entity_as<ChipTip>()->read(app);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->keys, std::optional<std::string>("D"));
  EXPECT_EQ(b->keys, std::nullopt);
}

TEST(TipTest, MessageTipsLookUpOnEveryCallAndTextTipsKeepTheirText) {
  gui::App app;
  ThemeColors colors = ThemeColors::dark();
  gui::Window& w = gui::testing::open(app, [](gui::Window&, auto&) { return gui::div(); });
  auto text_of = [&](const gui::AnyView& v) { return v.entity_as<TabTip>()->read(app)->text; };
  TooltipBuilder minus = fixed_tip(FixedTip::TimecodeNudgeMinus, colors);
  TooltipBuilder fixed_text = text_tip(manager::t("pip-top-left"), colors);
  std::string english = text_of(minus(w, app));
  EXPECT_EQ(english, "−0.1s · Shift −1s");
  {
    Locale zh("zh-CN");
    std::string chinese = text_of(minus(w, app));
    EXPECT_EQ(chinese, manager::t("editor-timecode-nudge-minus"));
    EXPECT_NE(chinese, english);
    EXPECT_EQ(text_of(fixed_text(w, app)), "Top left");
  }
  // A new entity on every call.
  EXPECT_NE(minus(w, app).id(), minus(w, app).id());
  struct Row {
    FixedTip tip;
    std::string_view text;
  };
  for (const Row& row : {Row{FixedTip::TimecodeEditHint, "Type MM:SS.CS, then press Enter"},
                         Row{FixedTip::TimecodeNudgePlus, "+0.1s · Shift +1s"},
                         Row{FixedTip::CloseAnnotateBar, "Close annotation bar"},
                         Row{FixedTip::CustomColor, "Custom color"}})
    EXPECT_EQ(text_of(fixed_tip(row.tip, colors)(w, app)), row.text);
  EXPECT_EQ(marker_kind_tip_id(0), "marker-kind-a-roll");
  EXPECT_EQ(marker_kind_tip_id(6), "marker-kind-cut");
  EXPECT_EQ(marker_kind_tip_id(7), "marker-kind-note");
  EXPECT_EQ(text_of(marker_kind_tip(1, colors)(w, app)), manager::t("marker-kind-b-roll"));

  // The step format tips: built once, translated when they open.
  const TooltipBuilder roman = step_format_tip(3, colors);
  EXPECT_EQ(text_of(roman(w, app)), "I, II, III");
  {
    Locale zh("zh-CN");
    EXPECT_EQ(text_of(roman(w, app)), manager::t("shot-step-format-upper-roman"));
  }
  EXPECT_EQ(text_of(step_format_tip(1, colors)(w, app)), "A, B, C");
  EXPECT_EQ(step_format_tip_id(9), "shot-step-format-decimal") << "an unknown format reads as decimal";
}

TEST(TipTest, EditorAndScreenshotTipsShowTheirTexts) {
  gui::App app;
  ThemeColors colors = ThemeColors::dark();
  gui::Window& w = gui::testing::open(app, [](gui::Window&, auto&) { return gui::div(); });
  auto text_of = [&](const TooltipBuilder& tip) {
    std::string text = tip(w, app).entity_as<TabTip>()->read(app)->text;
    for (std::string_view mark : {"\u2068", "\u2069"}) {
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.erase(at, mark.size());
    }
    return text;
  };
  struct Row {
    FixedTip tip;
    std::string_view text;
  };
  for (const Row& row : {Row{FixedTip::TimelineZoom, "Timeline zoom"},
                         Row{FixedTip::TimelineLayers, "Timeline tracks"},
                         Row{FixedTip::PlaybackSpeed, "Playback speed (preview only)"},
                         Row{FixedTip::PreviewQuality, "Preview quality (does not affect export)"},
                         Row{FixedTip::TimelineResize, "Drag to resize the timeline"},
                         Row{FixedTip::AddTransition, "Add Scene Transition"},
                         Row{FixedTip::AnnotateEmoji, "Emoji"}, Row{FixedTip::Delete, "Delete"},
                         Row{FixedTip::ChooseBackgroundMusic, "Choose an audio file for background music"},
                         Row{FixedTip::SmartClip, "Smart Clipping: find pauses and shorten them all at once"},
                         Row{FixedTip::LockAspect, "Lock aspect ratio"},
                         Row{FixedTip::LineBothEnds, "Arrows on both ends"},
                         Row{FixedTip::TransparentBackground, "Transparent"},
                         Row{FixedTip::AnnotationColor, "Color"}}) {
    EXPECT_EQ(text_of(fixed_tip(row.tip, colors)), row.text);
  }
  EXPECT_EQ(text_of(message_tip(std::string(play_tip_id(true)), colors)), "Pause");
  EXPECT_EQ(text_of(message_tip(std::string(play_tip_id(false)), colors)), "Play");
  EXPECT_EQ(text_of(message_tip(std::string(canvas_scale_tip_id(true)), colors)), "Show at actual size");
  EXPECT_EQ(text_of(message_tip(std::string(canvas_scale_tip_id(false)), colors)), "Fit canvas to window");
  EXPECT_EQ(text_of(export_button_tip(42, colors)), "Exporting 42%");
  EXPECT_EQ(text_of(export_button_tip(std::nullopt, colors)), "Export Video");
  const std::vector<std::string_view> modes = {"Mask", "Spotlight", "Arrow", "Box", "Outline", "Circle", "Text",
                                               "Mosaic", "Highlighter", "Step", "Blur", "Pen", "Magnifier"};
  for (std::size_t m = 0; m < modes.size(); ++m) {
    EXPECT_EQ(text_of(message_tip(std::string(overlay_mode_tip_id(static_cast<std::uint8_t>(m))), colors)), modes[m]);
  }
  EXPECT_EQ(overlay_mode_tip_id(200), "overlay-mode-mask");
}

TEST(EntranceTest, AnimationsFadeAndSlideOnlyWhenAsked) {
  struct Row {
    gui::Element element;
    std::string key;
    float from_y;
  };
  Row rows[] = {{fade_slide_in(gui::div(), "menu"), "menu", -8},
                {fade_slide_in_id(gui::div(), "row", 3), "row-3", -8},
                {fade_in_maybe_slide(gui::div(), "panel", false), "panel", 0},
                {fade_in_maybe_slide(gui::div(), "panel", true), "panel", -8}};
  for (Row& row : rows) {
    auto& animation = row.element.node().animation;
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->first, row.key);
    EXPECT_EQ(animation->second.duration, std::chrono::milliseconds(220));
    EXPECT_EQ(animation->second.from_opacity, 0);
    EXPECT_EQ(animation->second.from_offset.y, row.from_y);
    EXPECT_FLOAT_EQ(animation->second.easing(0.5f), 1 - 0.5f * 0.5f * 0.5f * 0.5f * 0.5f);
  }
}

TEST(EntranceTest, TheFrameStepFadesAndSlidesByTheEasedProgress) {
  struct Frame {
    float p, opacity, slide_y;
  };
  // Progress outside 0..1 counts as its end.
  const Frame frames[] = {{0, 0, -8}, {0.5f, 0.5f, -4}, {1, 1, 0}, {-0.5f, 0, -8}, {1.5f, 1, 0}};
  for (bool slide : {true, false}) {
    gui::Element e = fade_in_maybe_slide(gui::div().mt(6), "panel", slide);
    const gui::Animation& a = e.node().animation->second;
    for (const Frame& f : frames) {
      SCOPED_TRACE(fmt::format("slide={} p={}", slide, f.p));
      const gui::AnimationFrame step = gui::animation_frame(a, f.p);
      EXPECT_FLOAT_EQ(step.opacity, f.opacity);
      EXPECT_FLOAT_EQ(step.offset.y, slide ? f.slide_y : 0);
      EXPECT_FLOAT_EQ(step.offset.x, 0);
    }
    // The element's own margin is left as the panel set it.
    EXPECT_EQ(e.node().style.margin.top, gui::Length::px(6));
  }
}

TEST(ChipPartsTest, ChevronAndLabelStackKeepTheirSizes) {
  gui::App app;
  gui::Window& w = gui::testing::open(app, [](gui::Window&, auto&) {
    return gui::div()
        .id("root")
        .flex_row()
        .items_start()
        .child(gui::div().id("slot").h(28).child(chevron_slot(gui::white())))
        .child(gui::div().id("stack").child(
            chip_label_stack(Icon::Monitor, "Display", gui::white(), 56, 18, 11)));
  });
  const gui::Node* slot = w.tree().find("slot")->children[0].get();
  EXPECT_EQ(slot->bounds.size.width, 14);
  const gui::Node* caret = slot->children[0].get();
  EXPECT_EQ(caret->bounds.size, (gui::Size{10, 10}));
  EXPECT_FLOAT_EQ(caret->bounds.origin.y - slot->bounds.origin.y, 9);  // centred in 28
  const gui::Node* stack = w.tree().find("stack")->children[0].get();
  EXPECT_EQ(stack->bounds.size.width, 56);
  ASSERT_EQ(stack->children.size(), 2u);
  EXPECT_EQ(stack->children[0]->bounds.size, (gui::Size{18, 18}));
  EXPECT_FLOAT_EQ(stack->children[1]->bounds.origin.y - stack->children[0]->bounds.bottom(), 2);
  EXPECT_EQ(stack->children[1]->bounds.size.width, 56);
  EXPECT_EQ(stack->children[1]->text, "Display");
}

TEST(ImageTest, RgbaPixelsAreReorderedToBgra) {
  std::vector<std::uint8_t> pixels = {10, 20, 30, 255, 40, 50, 60, 128};
  auto image = ui_image::render_rgba(2, 1, pixels);
  EXPECT_EQ(pixels, (std::vector<std::uint8_t>{30, 20, 10, 255, 60, 50, 40, 128}));
  ASSERT_TRUE(image);
  QColor first = image->image.pixelColor(0, 0);
  EXPECT_EQ(first.red(), 10);
  EXPECT_EQ(first.blue(), 30);
  auto other = ui_image::render_bgra(2, 1, pixels);
  EXPECT_NE(image->id, other->id);
}

TEST(ImageDeathTest, ABufferTooSmallStopsTheProgram) {
  std::vector<std::uint8_t> pixels(7);
  EXPECT_DEATH(ui_image::render_rgba(2, 1, pixels), "");
}

}  // namespace
}  // namespace pivra::toolkit::widgets
