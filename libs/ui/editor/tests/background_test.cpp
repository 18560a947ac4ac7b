// The Background tab on a view with a project held in memory: what each
// chip, swatch and tile does to the style and to the shown pack (with and
// without a project), the thumbnails painted once per key; and the panel
// laid out in a window: the kind content each fill shows, the selected
// swatches, and the frame sliders dragged, typed into and shown clamped.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QImage>

#include <fstream>
#include <functional>
#include <optional>

#include "gui/dialogs.h"

#include "gui/window.h"
#include "ui/editor/inspector/background.h"
#include "ui/editor/panels.h"
#include "ui/editor/tests/harness.h"

namespace pivra::editor::testing {
namespace {

using project::BackgroundFill;
using project::WallpaperPack;

struct BackgroundChoices : ::testing::Test, EditorHarness {
  BackgroundChoices() {
    make();
    change([](EditorView& v, Cx&) { v.project = memory_project({clip(0, 2000)}); });
  }
  bool apply(std::string_view id) { return change([&](EditorView& v, Cx&) { return background::apply_chip(v, id); }); }
};

TEST_F(BackgroundChoices, EachChipPointsTheStyleAtItsChoice) {
  struct Case {
    const char* name;
    std::function<void(project::BackgroundStyle&)> before;
    const char* chip;
    BackgroundFill fill;
    WallpaperPack pack;
    std::optional<std::string> key;
    const char* color;
    const char* color2;
    bool random;
    WallpaperPack tab;
  };
  const auto fresh = [](project::BackgroundStyle&) {};
  const Case cases[] = {
      {"wallpaper fill on a fresh style: the first Featured one", fresh, "fill-w", BackgroundFill::wallpaper,
       WallpaperPack::star, "0", "#0B1026", "#6C5CE7", false, WallpaperPack::star},
      {"wallpaper fill keeps an earlier choice and shows its pack",
       [](auto& s) {
         background::set_image_source(s, WallpaperPack::sunset, "4", false);
         s.fill = BackgroundFill::solid;
       },
       "fill-w", BackgroundFill::wallpaper, WallpaperPack::sunset, "4", "#881337", "#FB7185", false, WallpaperPack::sunset},
      {"a gradient preset changes the two colours only",
       [](auto& s) { s.fill = BackgroundFill::gradient; }, "grad-3", BackgroundFill::gradient, WallpaperPack::star,
       std::nullopt, "#0F172A", "#38BDF8", false, WallpaperPack::star},
      {"a Spring swatch", [](auto& s) { s.wallpaper = "/pictures/a.png"; }, "wp-Spring-2", BackgroundFill::wallpaper,
       WallpaperPack::spring, "2", "#DCE35B", "#45B649", false, WallpaperPack::spring},
      {"a macOS stand-in takes its colours", fresh, "wp-macos-sonoma", BackgroundFill::wallpaper, WallpaperPack::macos,
       "sonoma", "#1B3A4B", "#F4A261", false, WallpaperPack::macos},
      {"a key outside the tables keeps the colours", fresh, "wp-macos-/usr/share/backgrounds/x.png",
       BackgroundFill::wallpaper, WallpaperPack::macos, "/usr/share/backgrounds/x.png", "#1C1C1E", "#3A2A6A", false,
       WallpaperPack::macos},
      {"colour, gradient and image fills leave the wallpaper for later",
       [](auto& s) { background::set_image_source(s, WallpaperPack::radial, "5", false); }, "fill-i",
       BackgroundFill::image, WallpaperPack::radial, "5", "#DCE35B", "#45B649", false, WallpaperPack::star},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    change([&](EditorView& v, Cx&) {
      v.project->edit.bg = {};
      v.show_wallpaper_pack(WallpaperPack::star);
      c.before(v.project->edit.bg);
    });
    ASSERT_TRUE(apply(c.chip));
    const project::BackgroundStyle& s = read().project->edit.bg;
    EXPECT_EQ(s.fill, c.fill);
    EXPECT_EQ(s.wallpaper_pack, c.pack);
    EXPECT_EQ(s.wallpaper_key, c.key);
    EXPECT_EQ(s.color, c.color);
    EXPECT_EQ(s.color2, c.color2);
    EXPECT_EQ(s.wallpaper_random, c.random);
    EXPECT_EQ(read().wallpaper_tab(), c.tab);
  }
  // The Spring swatch kept the user's picture and fit.
  change([](EditorView& v, Cx&) {
    v.project->edit.bg = {};
    v.project->edit.bg.wallpaper = "/pictures/a.png";
    v.project->edit.bg.image_fit = project::ImageFit::contain;
  });
  apply("wp-Spring-2");
  EXPECT_EQ(read().project->edit.bg.wallpaper, "/pictures/a.png");
  EXPECT_EQ(read().project->edit.bg.image_fit, project::ImageFit::contain);
  EXPECT_FALSE(apply("wp-Nowhere-1"));
  EXPECT_FALSE(apply("grad-8"));
}

TEST_F(BackgroundChoices, PacksAndTheRandomTileAndNoProject) {
  const project::BackgroundStyle before = read().project->edit.bg;
  ASSERT_TRUE(apply("wpack-Unsplash"));
  EXPECT_EQ(read().wallpaper_tab(), WallpaperPack::unsplash);
  EXPECT_EQ(read().project->edit.bg, before) << "a pack chip only browses";

  ASSERT_TRUE(apply("wp-macos-random"));
  const auto& s = read().project->edit.bg;
  EXPECT_TRUE(s.wallpaper_random);
  EXPECT_EQ(s.wallpaper_pack, WallpaperPack::macos);
  ASSERT_TRUE(s.wallpaper_key);
  EXPECT_TRUE(project::builtin_wallpaper(WallpaperPack::macos, *s.wallpaper_key)) << *s.wallpaper_key;
  for (std::uint64_t t = 0; t < 8; ++t)
    EXPECT_EQ(background::random_wallpaper_key(t), project::builtin_wallpapers(WallpaperPack::macos)[t].key);
  EXPECT_EQ(background::random_wallpaper_key(13), "mojave") << "13 mod 8";

  // Without a project the tiles still move the shown pack and the chips the focus.
  change([](EditorView& v, Cx&) {
    v.project.reset();
    v.show_wallpaper_pack(WallpaperPack::star);
  });
  ASSERT_TRUE(apply("wp-macos-ventura"));
  EXPECT_EQ(read().wallpaper_tab(), WallpaperPack::macos);
  ASSERT_TRUE(apply("fill-g"));
  EXPECT_EQ(read().inspector_focus(), (InspectorFocus{InspectorFocus::Chip{"fill-g"}}));
}

// The picture chooser: a picture becomes the image fill with its two
// colours; a file that is no picture is refused in an error toast and the
// background stays; a cancelled dialog changes nothing.
TEST_F(BackgroundChoices, AChosenPictureBecomesTheFillAndAnUnreadableOneIsRefused) {
  auto dialogs = std::make_shared<gui::FakeFileDialogs>(app);
  gui::set_file_dialogs(app, dialogs);
  const fs::path png = dir.path() / "sky.png", text = dir.path() / "notes.png";
  QImage sky(64, 40, QImage::Format_RGB32);
  sky.fill(QColor("#3366CC"));
  for (int y = 20; y < 40; ++y)
    for (int x = 0; x < 64; ++x) sky.setPixel(x, y, qRgb(0xCC, 0x99, 0x33));
  ASSERT_TRUE(sky.save(QString::fromStdString(png.string())));
  std::ofstream(text) << "not a picture";
  const auto choose = [&](std::vector<fs::path> answer) {
    dialogs->queue_answer(std::move(answer));
    change([](EditorView& v, Cx& cx) { background::choose_image(v, cx); });
  };

  choose({png});
  ASSERT_TRUE(wait([&](const EditorView& v) { return v.project->edit.bg.wallpaper == png.string(); }));
  EXPECT_EQ(dialogs->requests.back().title, "Choose Image");
  const project::BackgroundStyle chosen = read().project->edit.bg;
  EXPECT_EQ(chosen.fill, BackgroundFill::image);
  EXPECT_EQ(chosen.color, "#3366CC");
  EXPECT_EQ(chosen.color2, "#CC9933");

  choose({text});
  ASSERT_TRUE(wait([](const EditorView& v) { return v.toast_text().has_value(); }));
  EXPECT_TRUE(read().toast_is_error());
  EXPECT_NE(read().toast_text()->find("notes.png"), std::string::npos) << *read().toast_text();
  EXPECT_EQ(read().project->edit.bg, chosen) << "the background stays as it was";

  choose({});
  settle(100ms);
  EXPECT_EQ(read().project->edit.bg, chosen);
}

TEST(BackgroundThumbnails, OnePicturePerPackAndKey) {
  const Image a = background::thumbnail(WallpaperPack::spring, "3", "#A8E6CF", "#3DCCC7", project::WallpaperStyle::radial);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->image.width(), 108);
  EXPECT_EQ(a->image.height(), 64);
  EXPECT_EQ(background::thumbnail(WallpaperPack::spring, "3", "#000000", "#FFFFFF", project::WallpaperStyle::linear), a)
      << "other colours under the same key get the first picture";
  EXPECT_NE(background::thumbnail(WallpaperPack::sunset, "3", "#A8E6CF", "#3DCCC7", project::WallpaperStyle::radial), a);
  const QColor centre = a->image.pixelColor(54, 32), corner = a->image.pixelColor(0, 0);
  EXPECT_EQ(centre.name(), "#a8e6cf");
  EXPECT_EQ(corner.name(), "#3dccc7");
}

// ---------------------------------------------------------------- the panel in a window

struct BackgroundPanel : ::testing::Test, EditorWindowHarness {
  void show(std::function<void(project::BackgroundStyle&)> style) {
    if (!w) {
      w = open_window({1280, 1400});  // tall enough for the whole tab
      ASSERT_NE(w, nullptr);
    }
    change([&](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 10'000)});
      v.duration_ms = 10'000;
      v.ui_ready = true;
      v.inspector_tab = InspectorTab::Background;
      style(v.project->edit.bg);
      v.show_wallpaper_pack(v.project->edit.bg.wallpaper_pack);
    });
    draw();
  }
  void drag(std::string_view track, float fraction) {
    scroll_into_view(track);
    const gui::Bounds b = at(track);
    const gui::Point from = b.center();
    const gui::Point to{b.left() + fraction * b.size.width, from.y};
    w->dispatch_mouse_down({gui::MouseButton::Left, from, 1, {}});
    w->dispatch_mouse_move({{from.x + 10, from.y}, gui::MouseButton::Left, {}});
    w->dispatch_mouse_move({to, gui::MouseButton::Left, {}});
    w->dispatch_mouse_up({gui::MouseButton::Left, to, 1, {}});
    draw();
  }
  EditorTheme theme() { return read().theme(app); }
};

TEST_F(BackgroundPanel, EachFillShowsItsKindAndMarksWhatIsChosen) {
  struct Case {
    BackgroundFill fill;
    const char* selected_chip;  // none: no kind chip
    std::vector<const char*> shown, absent;
  };
  const Case cases[] = {
      {BackgroundFill::blur, "fill-c", {"bg-sliders"}, {"bg-gradients", "bg-wallpapers", "bg-fit"}},
      {BackgroundFill::transparent, nullptr, {"bg-sliders"}, {"bg-gradients", "bg-wallpapers", "bg-fit", "bg-choose-img"}},
      {BackgroundFill::image, "fill-i", {"bg-choose-img", "bg-fit"}, {"bg-img-preview"}},
      {BackgroundFill::gradient, "fill-g", {"bg-gradients", "grad-7"}, {"bg-fit"}},
      {BackgroundFill::wallpaper, "fill-w", {"bg-packs", "bg-wallpapers", "bg-fit", "wp-Star-7"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.fill));
    show([&](auto& s) { s.fill = c.fill; });
    for (const char* chip : {"fill-w", "fill-g", "fill-c", "fill-i"}) {
      ASSERT_NE(node(chip), nullptr);
      const bool on = c.selected_chip && std::string_view(chip) == c.selected_chip;
      EXPECT_EQ(node(chip)->style.background, on ? theme().accent_tint : theme().control_bg) << chip;
    }
    for (const char* id : c.shown) EXPECT_NE(node(id), nullptr) << id;
    for (const char* id : c.absent) EXPECT_EQ(node(id), nullptr) << id;
  }

  // A Sunset wallpaper browsed from the Spring pack: no Spring swatch is marked.
  show([](auto& s) { background::set_image_source(s, WallpaperPack::sunset, "2", false); });
  EXPECT_EQ(node("wp-Sunset-2")->style.border_color, (gui::Rgba{1, 1, 1, 1}));
  change([](EditorView& v, Cx&) { background::apply_chip(v, "wpack-Spring"); });
  draw();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(node(fmt::format("wp-Spring-{}", i))->style.border_color, theme().border) << i;
  EXPECT_EQ(node("wpack-Spring")->style.border_color, theme().accent);

  // The first gradient preset written in lower case is still the one selected.
  show([](auto& s) {
    s.fill = BackgroundFill::gradient;
    s.color = "#7c3aed";
    s.color2 = "#f472b6";
  });
  EXPECT_EQ(node("grad-0")->style.border_color, (gui::Rgba{1, 1, 1, 1}));
  EXPECT_EQ(node("grad-1")->style.border_color, theme().border);
}

// The colour row of a solid backdrop: the current colour's swatch ringed in
// white (its case ignored), else the custom button, which is also ringed
// while a colour is typed into the row's field; a focused stop is ringed in
// the accent whatever is current. The custom button is the seven stripes.
TEST_F(BackgroundPanel, TheColourRowRingsTheCurrentSwatchOrTheCustomButton) {
  const std::string tag = std::to_string(int(ColorTarget::BackgroundColor));
  const auto swatch = [&](int i) { return fmt::format("swatch-{}-{}", tag, i); };
  const std::string custom = "swatch-custom-" + tag;
  enum class Ring { border, white, accent };
  const auto colour_of = [&](Ring r) {
    return r == Ring::accent ? theme().accent : r == Ring::white ? gui::Rgba{1, 1, 1, 1} : theme().border;
  };
  struct Case {
    const char* name;
    const char* colour;
    std::function<void(EditorView&)> also;
    std::optional<int> white_swatch, accent_swatch;
    Ring custom;
  };
  const Case cases[] = {
      {"a palette colour in lower case", "#f5f5f7", {}, 2, {}, Ring::border},
      {"a colour of none of them", "#123456", {}, {}, {}, Ring::white},
      {"typed into the field", "#1C1C1E",
       [](EditorView& v) {
         v.hex_color_target = ColorTarget::BackgroundColor;
         v.hex_color_input = "#12";
       },
       0, {}, Ring::white},
      {"a swatch focused", "#1C1C1E",
       [](EditorView& v) { v.set_inspector_focus(InspectorFocus{InspectorFocus::Swatch{3, ColorTarget::BackgroundColor}}); },
       0, 3, Ring::border},
      {"the custom button focused", "#123456",
       [](EditorView& v) { v.set_inspector_focus(InspectorFocus{InspectorFocus::PanelButton{ColorTarget::BackgroundColor}}); },
       {}, {}, Ring::accent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show([&](auto& s) {
      s.fill = BackgroundFill::solid;
      s.color = c.colour;
    });
    change([&](EditorView& v, Cx&) {
      v.hex_color_target.reset();
      v.hex_color_input.reset();
      v.set_inspector_focus(std::nullopt);
      if (c.also) c.also(v);
    });
    draw();
    for (int i = 0; i < 6; ++i) {
      ASSERT_NE(node(swatch(i)), nullptr) << i;
      // The current colour's white border; the focus's accent ring outside the swatch.
      const Ring want = c.white_swatch == i ? Ring::white : Ring::border;
      EXPECT_EQ(node(swatch(i))->style.border_color, colour_of(want)) << swatch(i);
      const auto& shadows = node(swatch(i))->style.shadows;
      EXPECT_EQ(!shadows.empty() && shadows.front().color == theme().accent, c.accent_swatch == i) << swatch(i);
    }
    ASSERT_NE(node(custom), nullptr);
    EXPECT_EQ(node(custom)->style.border_color, colour_of(c.custom));
  }
  // The button without the focus (which adds its mark inside): the wheel's seven stripes.
  change([](EditorView& v, Cx&) { v.set_inspector_focus(std::nullopt); });
  draw();
  const gui::Node* button = node(custom);
  EXPECT_EQ(button->bounds.size, (gui::Size{28, 22}));
  ASSERT_EQ(button->children.size(), 7u);
  EXPECT_EQ(button->children.front()->style.background, gui::rgb(0xEF4444));
  EXPECT_EQ(button->children.back()->style.background, gui::rgb(0xA855F7));
}

TEST_F(BackgroundPanel, APictureThatCouldNotBeReadIsTriedAgain) {
  const fs::path late = dir.path() / "late.png";
  show([&](project::BackgroundStyle& s) {
    s.fill = BackgroundFill::image;
    s.wallpaper = late.string();
  });
  settle(300ms);  // the first read has failed meanwhile
  draw();
  EXPECT_EQ(node("bg-img-picture"), nullptr) << "nothing to show yet";
  // The file arrives after the first read failed: the section asks for a redraw and shows it.
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(QColor("#20A060"));
  ASSERT_TRUE(picture.save(QString::fromStdString(late.string())));
  EXPECT_TRUE(app.run_until([&] {
    draw();
    return node("bg-img-picture") != nullptr;
  }, 30s));
}

TEST_F(BackgroundPanel, FrameSlidersDragTypeAndShowClamped) {
  show([](auto& s) {
    s.fill = BackgroundFill::solid;
    s.inset = 0.7f;   // from an older file: shown at the end of its range
    s.blur = 0.004f;  // shows as 0
  });
  EXPECT_EQ(text("bg-inset-in"), "50%");
  EXPECT_NEAR(at("bg-inset-fill").size.width, at("bg-inset").size.width, 0.5f);
  EXPECT_EQ(text("bg-blur-in"), "0");
  EXPECT_FLOAT_EQ(read().project->edit.bg.inset, 0.7f) << "stored unchanged until used";

  drag("bg-padding", 1.5f);
  EXPECT_FLOAT_EQ(read().project->edit.bg.padding, 0.4f);
  EXPECT_EQ(text("bg-padding-in"), "40%");
  drag("bg-radius", 0.5f);
  EXPECT_FLOAT_EQ(read().project->edit.bg.radius, 24);
  EXPECT_EQ(text("bg-radius-in"), "24");
  drag("bg-blur", 0.337f);
  EXPECT_FLOAT_EQ(read().project->edit.bg.blur, 0.34f) << "a drag stores hundredths";

  // Typed values: the unit stripped, the row's range applied.
  const struct {
    FieldId field;
    const char* typed;
    float project::BackgroundStyle::*value;
    float want;
  } typed[] = {{FieldId::BackgroundInset, "30%", &project::BackgroundStyle::inset, 0.3f},
               {FieldId::BackgroundRadius, "60", &project::BackgroundStyle::radius, 48},
               {FieldId::BackgroundShadow, "-5", &project::BackgroundStyle::shadow, 0}};
  for (const auto& t : typed) {
    SCOPED_TRACE(t.typed);
    change([&](EditorView& v, Cx&) {
      v.begin_inline_edit(t.field);
      v.inline_edit->text = t.typed;
      v.commit_inline_edit();
    });
    EXPECT_FLOAT_EQ(read().project->edit.bg.*t.value, t.want);
  }

  // A click on a value box types into it; a drag on that row drops the typing.
  w->dispatch_mouse_down({gui::MouseButton::Left, at("bg-shadow-in").center(), 1, {}});
  w->dispatch_mouse_up({gui::MouseButton::Left, at("bg-shadow-in").center(), 1, {}});
  ASSERT_TRUE(read().inline_edit);
  EXPECT_EQ(read().inline_edit->field, FieldId::BackgroundShadow);
  change([](EditorView& v, Cx&) { v.inline_edit->text = "7"; });
  draw();
  EXPECT_EQ(node("bg-shadow-in")->style.border_color, theme().accent);
  drag("bg-shadow", 0.25f);
  EXPECT_FALSE(read().inline_edit);
  EXPECT_FLOAT_EQ(read().project->edit.bg.shadow, 0.25f);
  EXPECT_EQ(text("bg-shadow-in"), "25");
}

}  // namespace
}  // namespace pivra::editor::testing
