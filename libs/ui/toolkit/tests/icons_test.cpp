#include "ui/toolkit/icons.h"

#include <gtest/gtest.h>

#include <QImage>
#include <set>
#include <string>

#include "gui/tests/harness.h"
#include "ui/toolkit/glyphs.h"

namespace pivra::toolkit {
namespace {

using Form = IconSource::Form;

TEST(IconCatalogueTest, KindsKeepTheirDeclaredPositions) {
  ASSERT_EQ(all_icons().size(), kIconCount);
  struct Row {
    int position;
    Icon kind;
    std::string_view name;
  };
  for (const Row& row : {Row{0, Icon::X, "X"}, Row{7, Icon::CaretDown, "CaretDown"},
                         Row{51, Icon::SplitDropBefore, "SplitDropBefore"},
                         Row{78, Icon::Blur, "Blur"}, Row{115, Icon::Magnifier, "Magnifier"},
                         Row{121, Icon::VideoCameraSlashAlt, "VideoCameraSlashAlt"}}) {
    EXPECT_EQ(static_cast<int>(row.kind), row.position) << row.name;
    EXPECT_EQ(icon_name(row.kind), row.name);
    EXPECT_EQ(all_icons()[row.position], row.kind);
  }
}

TEST(IconCatalogueTest, SourcesFollowTheNameRuleWithItsExceptions) {
  struct Row {
    Icon kind;
    IconSource source;
  };
  const Row rows[] = {
      {Icon::X, {Form::Phosphor, "icons/phosphor/x.svg"}},
      {Icon::ArrowUUpLeft, {Form::Phosphor, "icons/phosphor/arrow-u-up-left.svg"}},
      {Icon::NumberCircleOne, {Form::Phosphor, "icons/phosphor/number-circle-one.svg"}},
      {Icon::CursorFill, {Form::Phosphor, "icons/phosphor/cursor-fill.svg"}},
      {Icon::RoundedCorner, {Form::Remix, "icons/remix/rounded-corner.svg"}},
      {Icon::ShadowLine, {Form::Remix, "icons/remix/shadow-line.svg"}},
      {Icon::Magnifier, {Form::Phosphor, "icons/phosphor/magnifying-glass.svg"}},
      {Icon::MagnifyingGlass, {Form::Phosphor, "icons/phosphor/magnifying-glass.svg"}},
      {Icon::VideoCameraAlt, {Form::Phosphor, "icons/phosphor/video-camera.svg"}},
      {Icon::VideoCamera, {Form::Phosphor, "icons/phosphor/video-camera.svg"}},
      {Icon::VideoCameraSlashAlt, {Form::Phosphor, "icons/phosphor/video-camera-slash.svg"}},
      {Icon::SplitDropBefore, {Form::Painted, {}}},
      {Icon::SplitKeep, {Form::Painted, {}}},
      {Icon::SplitDropAfter, {Form::Painted, {}}},
      {Icon::Scrub, {Form::Painted, {}}},
      {Icon::Blur, {Form::Painted, {}}},
  };
  for (const Row& row : rows) EXPECT_EQ(icon_source(row.kind), row.source) << icon_name(row.kind);
  int painted = 0;
  for (Icon kind : all_icons()) painted += icon_source(kind).form == Form::Painted;
  EXPECT_EQ(painted, 5);
}

TEST(IconCatalogueTest, EveryDocumentIsEmbeddedOnceAndLoadsByItsExactPath) {
  std::set<std::string_view> paths;
  for (Icon kind : all_icons()) {
    IconSource source = icon_source(kind);
    if (source.form == Form::Painted) continue;
    paths.insert(source.path);
    auto doc = IconAssets::load(source.path);
    ASSERT_TRUE(doc) << source.path;
    EXPECT_NE(doc->find("currentColor"), std::string_view::npos) << source.path;
    bool remix = source.path.starts_with("icons/remix/");
    EXPECT_EQ(remix, source.form == Form::Remix) << source.path;
    EXPECT_NE(doc->find(remix ? "viewBox=\"0 0 24 24\"" : "viewBox=\"0 0 256 256\""),
              std::string_view::npos)
        << source.path;
    // Borrowed from the table: the same bytes on every load.
    EXPECT_EQ(IconAssets::load(source.path)->data(), doc->data());
  }
  EXPECT_EQ(paths.size(), 114u);
  auto docs = icon_data::embedded_documents();
  EXPECT_EQ(docs.size(), 115u);
  for (std::size_t i = 1; i < docs.size(); ++i) EXPECT_LT(docs[i - 1].path, docs[i].path);
}

TEST(IconCatalogueTest, LoadTakesPathsByteForByte) {
  struct Row {
    std::string_view path;
    bool found;
  };
  for (const Row& row :
       {Row{"icons/phosphor/mouse.svg", true}, Row{"icons/phosphor/Mouse.svg", false},
        Row{"/icons/phosphor/mouse.svg", false}, Row{"icons//phosphor/mouse.svg", false},
        Row{"icons/phosphor/mouse.svg ", false}, Row{"ICONS/phosphor/x.svg", false},
        Row{"icons/phosphor/mouse", false}, Row{"icons/remix/shadow-line.svg", true},
        Row{"icons/phosphor/blur.svg", false}, Row{"", false}}) {
    EXPECT_EQ(IconAssets::load(row.path).has_value(), row.found) << row.path;
    EXPECT_EQ(IconAssets::source()(row.path).has_value(), row.found) << row.path;
  }
  EXPECT_TRUE(IconAssets::list("icons/").empty());
  EXPECT_TRUE(IconAssets::list("").empty());
}

TEST(IconCatalogueTest, TemplateImageIsBlackOnTransparentAtTheAskedSize) {
  struct Row {
    Icon kind;
    std::uint32_t size;
    int side;  // 0: no image
  };
  for (const Row& row :
       {Row{Icon::Record, 32, 32}, Row{Icon::Record, 0, 1}, Row{Icon::RoundedCorner, 16, 16},
        Row{Icon::Blur, 32, 0}, Row{Icon::SplitKeep, 16, 0}, Row{Icon::Gear, 600'000'000, 0}}) {
    auto picture = template_image(row.kind, row.size);
    ASSERT_EQ(picture.has_value(), row.side > 0) << icon_name(row.kind) << " " << row.size;
    if (!picture) continue;
    const QImage& image = *picture;
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), row.side);
    EXPECT_EQ(image.height(), row.side);
    if (row.side < 16) continue;
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        QColor c = image.pixelColor(x, y);
        if (c.alpha() == 0) continue;
        ++opaque;
        EXPECT_EQ(c.red() + c.green() + c.blue(), 0) << x << "," << y;
      }
    EXPECT_GT(opaque, row.side);  // the picture is there
  }
}

TEST(IconCatalogueTest, TheLicencesOfBothSetsAreEmbedded) {
  auto licences = icon_set_licences();
  ASSERT_EQ(licences.size(), 2u);
  EXPECT_NE(licences[0].text.find("MIT License"), std::string_view::npos);
  EXPECT_NE(licences[1].text.find("Remix Icon License"), std::string_view::npos);
}

TEST(IconCatalogueTest, IconElementsTakeTheGivenSize) {
  gui::App app;
  gui::set_asset_source(IconAssets::source());
  struct Row {
    Icon kind;
    float size;
    gui::NodeKind node;
  };
  for (const Row& row :
       {Row{Icon::Gear, 14, gui::NodeKind::Svg}, Row{Icon::Blur, 14, gui::NodeKind::Canvas},
        Row{Icon::RoundedCorner, 22, gui::NodeKind::Svg},
        Row{Icon::Scrub, 8, gui::NodeKind::Canvas}}) {
    gui::Window& w = gui::testing::open(app, [&](gui::Window&, auto&) {
      return gui::div().id("probe").child(icon(row.kind, gui::rgb(0xFF0000), row.size));
    });
    const gui::Node* n = w.tree().find("probe")->children.at(0).get();
    EXPECT_EQ(n->kind, row.node);
    EXPECT_EQ(n->bounds.size, (gui::Size{row.size, row.size})) << icon_name(row.kind);
    // Painted or tinted: the icon's colour reaches the pixels.
    QImage frame = w.grab();
    bool red = false;
    for (int y = 0; y < static_cast<int>(row.size) && !red; ++y)
      for (int x = 0; x < static_cast<int>(row.size) && !red; ++x) {
        QColor c = frame.pixelColor(x, y);
        red = c.red() > 200 && c.green() < 60 && c.blue() < 60;
      }
    EXPECT_TRUE(red) << icon_name(row.kind);
    w.close();
  }
}

TEST(GlyphTest, TheBoxIsInsetAndNeverBelowEightPixels) {
  struct Row {
    float x, width;
    float origin, side;
  };
  for (const Row& row : {Row{0, 16, 2.24f, 11.52f}, Row{5, 10, 5 + 1.4f, 8}, Row{0, 8, 1.12f, 8},
                         Row{0, 32, 4.48f, 23.04f}}) {
    GlyphBox box = glyph_box({{row.x, row.x}, {row.width, row.width}});
    EXPECT_FLOAT_EQ(box.origin.x, row.origin) << row.width;
    EXPECT_FLOAT_EQ(box.origin.y, row.origin) << row.width;
    EXPECT_FLOAT_EQ(box.side, row.side) << row.width;
  }
  auto keep = glyph_paths(Icon::SplitKeep, {{0, 0}, {16, 16}});
  ASSERT_EQ(keep.size(), 2u);
  EXPECT_FLOAT_EQ(keep[0].points[0].x, 2.24f + 0.22f * 11.52f);
  EXPECT_FLOAT_EQ(keep[0].points[1].x, 2.24f + 0.40f * 11.52f);
  EXPECT_FLOAT_EQ(keep[1].points[1].x, 2.24f + 0.60f * 11.52f);
  auto small = glyph_paths(Icon::SplitKeep, {{0, 0}, {10, 10}});
  EXPECT_FLOAT_EQ(small[0].points[0].x, 1.4f + 0.22f * 8);
}

TEST(GlyphTest, EachKindHasItsSubPaths) {
  struct Row {
    Icon kind;
    std::size_t paths;
    std::optional<float> dash_u;  // where the dashed line runs
  };
  for (const Row& row : {Row{Icon::SplitKeep, 2, {}}, Row{Icon::SplitDropBefore, 6, 0.06f},
                         Row{Icon::SplitDropAfter, 6, 0.94f}, Row{Icon::Scrub, 3, {}},
                         Row{Icon::Blur, 4, {}}, Row{Icon::Gear, 0, {}}, Row{Icon::X, 0, {}}}) {
    auto paths = glyph_paths(row.kind, {{0, 0}, {100, 100}});
    ASSERT_EQ(paths.size(), row.paths) << icon_name(row.kind);
    if (!row.dash_u) continue;
    // Brackets first, then four dashes 0.10 long every 0.18 (box 14..86, side 72).
    for (std::size_t i = 2; i < 6; ++i) {
      EXPECT_FLOAT_EQ(paths[i].points[0].x, 14 + *row.dash_u * 72);
      EXPECT_NEAR(paths[i].points[0].y, 14 + (0.16f + 0.18f * (i - 2)) * 72, 1e-3);
      EXPECT_NEAR(paths[i].points[1].y - paths[i].points[0].y, 7.2f, 1e-3);
    }
  }
  auto scrub = glyph_paths(Icon::Scrub, {{0, 0}, {100, 100}});
  EXPECT_FLOAT_EQ(scrub[1].points[1].x, 14 + 0.14f * 72);  // left chevron's tip
  EXPECT_FLOAT_EQ(scrub[2].points[1].x, 14 + 0.86f * 72);
}

TEST(GlyphTest, TheBlurDotKeepsItsSizeWhileTheLinesScale) {
  auto at12 = glyph_paths(Icon::Blur, {{0, 0}, {12, 12}});
  auto at16 = glyph_paths(Icon::Blur, {{0, 0}, {16, 16}});
  auto span = [](const gui::Path& p) { return p.points[0].x - p.points[2].x; };
  EXPECT_TRUE(at12[0].closed);
  EXPECT_NEAR(span(at12[0]), 0.68f, 1e-5);
  EXPECT_NEAR(span(at16[0]), 0.68f, 1e-5);
  auto length = [](const gui::Path& p) { return p.points[1].x - p.points[0].x; };
  EXPECT_FLOAT_EQ(length(at12[1]), 0.44f * 8.64f);
  EXPECT_FLOAT_EQ(length(at16[1]), 0.44f * 11.52f);
}

}  // namespace
}  // namespace pivra::toolkit
