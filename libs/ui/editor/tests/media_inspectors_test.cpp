// The media inspectors: the Cursor tab's size and click-zoom mappings, its
// swatch rings and shape tiles; the selected zoom's hold, factor, times,
// neighbours, Off and delete; the B-roll tab's rows and steps, its panel by
// media kind and its delete, the library's filter and orders; the Overlay and Mask tabs with the cover
// buttons and the emoji; shortcut matching and leaving the crop; and the
// media pictures (cover crop, the pixel cap told in a toast).

#include <gtest/gtest.h>

#include <QImage>

#include <fstream>

#include <fmt/format.h>

#include "ui/editor/inspector/media.h"
#include "ui/editor/inspector/values.h"
#include "ui/editor/keys.h"
#include "ui/editor/panels.h"
#include "ui/editor/tests/harness.h"

namespace pivra::editor::testing {
namespace {

using overlay::OverlayMode;

// ---------------------------------------------------------------- headless

TEST(CursorValues, SizeAndClickZoomMappings) {
  namespace cv = cursor_values;
  const struct {
    float scale;
    const char* text;
    float fraction;
  } sizes[] = {
      {4.0f, "4.00x", 1.0f},         // the default lies past the slider: shown as it is, the slider at its end
      {9.0f, "4.00x", 1.0f},         // past what an edit may hold
      {3.0f, "3.00x", 1.0f},
      {0.5f, "0.50x", 0.0f},
      {1.75f, "1.75x", 0.5f},
      {0.1f, "0.50x", 0.0f},
      {std::nanf(""), "0.50x", 0.0f},
  };
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.scale);
    EXPECT_EQ(cv::size_text(s.scale), s.text);
    EXPECT_NEAR(cv::size_fraction(s.scale), s.fraction, 1e-5);
  }
  // The slider's and the typed box's ends are the table's.
  constexpr project::NumberRange range = project::edit_range::kCursorSliderScale;
  EXPECT_FLOAT_EQ(cv::scale_at(0), float(range.min));
  EXPECT_FLOAT_EQ(cv::scale_at(0.2f), 1.0f);
  EXPECT_FLOAT_EQ(cv::scale_at(0.123f), 0.81f) << "hundredths";
  EXPECT_FLOAT_EQ(cv::scale_at(1), float(range.max));
  EXPECT_FLOAT_EQ(cv::scale_at(7), float(range.max));
  EXPECT_FLOAT_EQ(cv::scale_at(std::nanf("")), float(range.min));
  EXPECT_FLOAT_EQ(cv::typed_scale(range.max + 0.01, 1), float(range.max));
  EXPECT_FLOAT_EQ(cv::typed_scale(range.min - 0.01, 1), float(range.min));
  EXPECT_FLOAT_EQ(cv::typed_scale(1e39, 1), float(range.max));
  EXPECT_FLOAT_EQ(cv::typed_scale(std::nan(""), 1.25f), 1.25f) << "not a number keeps the held size";

  EXPECT_FLOAT_EQ(cv::click_zoom_at(0.004f), 0);
  EXPECT_FLOAT_EQ(cv::click_zoom_at(0.006f), 0.01f);
  EXPECT_EQ(cv::click_zoom_text(0.35f), "35%");
  EXPECT_EQ(cv::click_zoom_text(0.125f), "12%") << "12.5 goes to the even neighbour";
  EXPECT_EQ(cv::click_zoom_text(3), "100%");
}

TEST(CursorValues, SwatchRings) {
  namespace cv = cursor_values;
  using M = cv::Mark;
  const struct {
    const char* colour;
    std::size_t swatch;
    bool focused;
    M want;
  } rings[] = {
      {"#8B7CF6", 6, false, M::White}, {"#8b7cf6", 6, false, M::White}, {"#f5c518", 2, false, M::Dark},
      {"#FFFFFF", 1, false, M::Dark},  {"#000000", 0, false, M::White}, {"#F5C51", 2, false, M::Plain},
      {"#8B7CF6", 0, false, M::Plain}, {"#8B7CF6", 3, true, M::Focus},
  };
  for (const auto& r : rings) EXPECT_EQ(cv::swatch_mark(r.colour, r.swatch, r.focused), r.want) << r.colour << " " << r.swatch;
  EXPECT_EQ(cv::custom_mark("#8b7cf6", false), M::Plain);
  EXPECT_EQ(cv::custom_mark("#F5C51", false), M::White) << "a colour from the chooser";
  EXPECT_EQ(cv::custom_mark("#123456", true), M::Focus);
}

project::ZoomSegment zoom(std::uint64_t id, std::uint64_t start, std::uint64_t end, std::uint32_t ramp = 400) {
  project::ZoomSegment z;
  z.id = id;
  z.start_ms = start;
  z.end_ms = end;
  z.feather_in_ms = z.feather_out_ms = ramp;
  z.scale = 1.5;
  return z;
}

TEST(ZoomValues, HoldAndItsLimit) {
  namespace zv = zoom_values;
  const struct {
    const char* what;
    std::vector<project::ZoomSegment> zooms;
    std::uint64_t duration;
    const char* hold, *longest;
    float fraction;
    std::uint64_t end_at_left, end_at_right;
  } cases[] = {
      {"room up to the next zoom", {zoom(1, 2000, 6000), zoom(2, 10'000, 11'000)}, 20'000, "3.2s", "7.2s", 0.444f, 2800, 10'000},
      {"ramps fill it", {zoom(1, 1000, 1500)}, 20'000, "0.0s", "18.2s", 0, 1800, 20'000},
      {"the last zoom ends the timeline", {zoom(1, 7000, 8000)}, 8000, "0.2s", "0.2s", 1, 7800, 8000},
      {"no room: at least 400 ms", {zoom(1, 10'000, 10'300, 0), zoom(2, 10'300, 11'000)}, 20'000, "0.3s", "0.3s", 1, 10'300, 10'300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const zv::Hold h = zv::hold_of(c.zooms, 0, c.duration);
    EXPECT_EQ(seconds_label(h.hold_ms), c.hold);
    EXPECT_EQ(seconds_label(h.longest_ms), c.longest);
    EXPECT_NEAR(zv::hold_fraction(h), c.fraction, 1e-3);
    EXPECT_EQ(zv::end_for_hold(c.zooms[0], h, 0), c.end_at_left);
    EXPECT_EQ(zv::end_for_hold(c.zooms[0], h, h.longest_ms), c.end_at_right);
  }
  // Feathers of 300 and the next zoom at 20 s: half the room holds 4.7 s.
  const std::vector<project::ZoomSegment> two = {zoom(1, 10'000, 12'000, 300), zoom(2, 20'000, 21'000)};
  const zv::Hold h = zv::hold_of(two, 0, 30'000);
  EXPECT_EQ(zv::end_for_hold(two[0], h, h.longest_ms / 2), 15'300u);
  EXPECT_EQ(zv::end_for_hold(zoom(1, 10'000, 12'000, 0), zv::hold_of({zoom(1, 10'000, 12'000, 0)}, 0, 30'000), 0), 10'400u);

  EXPECT_DOUBLE_EQ(zv::scale_at(0.125f), double(1.13f));
  EXPECT_DOUBLE_EQ(zv::scale_at(0.333f), double(1.33f));
  EXPECT_DOUBLE_EQ(zv::scale_at(-1), 1.0);
  EXPECT_DOUBLE_EQ(zv::scale_at(3), 2.0);
  EXPECT_EQ(zv::scale_text(1.5), "1.50x");
}

gui::KeyDownEvent press(std::string key, gui::Modifiers m = {}) {
  gui::KeyDownEvent e;
  e.key = std::move(key);
  e.modifiers = m;
  return e;
}

TEST(KeyMatching, BindingsAgainstPressedKeys) {
  gui::Modifiers ctrl, shift, super, ctrl_shift;
  ctrl.control = true;
  shift.shift = true;
  super.super = true;
  ctrl_shift.control = ctrl_shift.shift = true;
  const struct {
    const char* binding;
    gui::KeyDownEvent pressed;
    bool want;
  } cases[] = {
      {"z", press("z", shift), false},        // Shift-Z is not z
      {"cmd-z", press("z", super), false},    // Command is Ctrl here, not Super
      {"cmd-z", press("z", ctrl), true},
      {"fn-cmd-z", press("z", ctrl), true},   // the function key is not told apart
      {"cmd-shift-z", press("Z", ctrl_shift), true},
      {"ctrl-z", press("z", super), true},
      {"hyper-q", press("hyper-q", ctrl), true},  // does not parse: a bare name, whatever is held
      {"hyper-q", press("hyper-w"), false},
      {"", press("z"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(keystroke_matches(c.pressed, c.binding), c.want) << c.binding << " / " << c.pressed.key;
}

// A PNG whose header names `w` × `h` pixels but holds no picture data.
void write_png_header(const fs::path& path, std::uint32_t w, std::uint32_t h) {
  const auto be = [](std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xFF));
  };
  std::string out("\x89PNG\r\n\x1a\n", 8);
  const auto chunk = [&](std::string body) {  // type and data
    be(out, std::uint32_t(body.size() - 4));
    out += body;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : body) {
      crc ^= c;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    be(out, ~crc);
  };
  std::string ihdr = "IHDR";
  be(ihdr, w);
  be(ihdr, h);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  chunk(ihdr);
  chunk(std::string("IDAT\x78\x9c\x03\x00\x00\x00\x00\x01", 12));
  chunk("IEND");
  std::ofstream(path, std::ios::binary) << out;
}

TEST(MediaPictures, CoverCropAndThePixelCap) {
  pivra::testing::TempDir dir;
  const struct {
    int w, h;
  } sizes[] = {{1920, 1080}, {100, 1000}, {236, 144}, {5, 5}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.w);
    QImage image(s.w, s.h, QImage::Format_RGB32);
    image.fill(Qt::red);
    const fs::path path = dir.path() / fmt::format("{}x{}.png", s.w, s.h);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
    const auto thumb = load_thumbnail(path);
    ASSERT_TRUE(thumb && *thumb);
    EXPECT_EQ((*thumb)->image.size(), QSize(236, 144));
  }
  // The middle is what is kept: a tall picture's rows 1108 to 1251 of 2360.
  QImage tall(100, 1000, QImage::Format_RGB32);
  tall.fill(Qt::black);
  for (int y = 490; y < 510; ++y)
    for (int x = 0; x < 100; ++x) tall.setPixel(x, y, qRgb(255, 255, 255));
  const QImage cut = toolkit::fit_thumbnail(tall, 236, 144, toolkit::ThumbnailFit::cover);
  EXPECT_EQ(cut.size(), QSize(236, 144));
  EXPECT_GT(qRed(cut.pixel(118, 72)), 200) << "the white band sits in the middle";
  EXPECT_LT(qRed(cut.pixel(118, 2)), 60);

  const fs::path text = dir.path() / "notes.png";
  std::ofstream(text) << "not a picture";
  EXPECT_EQ(load_thumbnail(text).error(), toolkit::ThumbnailError::unreadable);
  EXPECT_EQ(load_thumbnail(dir.path() / "gone.png").error(), toolkit::ThumbnailError::unreadable);
  const fs::path huge = dir.path() / "huge.png";
  write_png_header(huge, 9000, 9000);
  EXPECT_EQ(load_thumbnail(huge).error(), toolkit::ThumbnailError::too_large) << "refused from its header alone";
}

// ---------------------------------------------------------------- in a window

struct MediaInspectors : ::testing::Test, EditorWindowHarness {
  MediaInspectors() {
    w = open_window({1280, 1600});  // tall enough for a whole tab
    change([](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 60'000)});
      v.duration_ms = 60'000;
      v.ui_ready = true;
    });
    draw();
  }
  void tab(InspectorTab t) {
    change([&](EditorView& v, Cx&) { v.inspector_tab = t; });
    draw();
  }
  const project::EditDecision& edit() { return read().project->edit; }
  // A drag along a track from its middle to the fraction `at` of it (beyond the ends too).
  void drag(std::string_view track, float at) {
    scroll_into_view(track);
    const gui::Bounds b = this->at(track);
    const gui::Point from = b.center();
    const gui::Point to{b.left() + b.size.width * at, from.y};
    w->dispatch_mouse_down({gui::MouseButton::Left, from, 1, {}});
    w->dispatch_mouse_move({{from.x + 20, from.y}, gui::MouseButton::Left, {}});
    w->dispatch_mouse_move({to, gui::MouseButton::Left, {}});
    w->dispatch_mouse_up({gui::MouseButton::Left, to, 1, {}});
    draw();
  }
  void type_into(FieldId field, std::string text) {
    change([&](EditorView& v, Cx&) {
      v.begin_inline_edit(field);
      v.inline_edit->text = std::move(text);
      v.commit_inline_edit();
    });
    draw();
  }
};

TEST_F(MediaInspectors, CursorTabShowsClampedValuesAndWritesTheStyle) {
  tab(InspectorTab::Cursor);
  EXPECT_EQ(text("cur-scale-in"), "4.00x") << "the default scale 4 shows as it is";
  EXPECT_EQ(text("cur-click-zoom-in"), "35%");
  EXPECT_EQ(edit().cursor.scale, 4.0f) << "and is not rewritten by being shown";
  EXPECT_EQ(node("ck-Arrow")->style.border_color, read().theme(app).accent) << "the system pointer shows as the arrow";
  EXPECT_EQ(node("cc-cursor-6")->style.border_color, (gui::Rgba{1, 1, 1, 1}));

  drag("cur-scale", -0.5f);
  EXPECT_FLOAT_EQ(edit().cursor.scale, 0.5f);
  EXPECT_EQ(text("cur-scale-in"), "0.50x");
  drag("cur-scale", 1.5f);
  EXPECT_FLOAT_EQ(edit().cursor.scale, 3.0f);
  EXPECT_EQ(text("cur-scale-in"), "3.00x");
  drag("cur-click-zoom", 0.004f);
  EXPECT_FLOAT_EQ(edit().cursor.click_zoom, 0);
  EXPECT_FALSE(edit().cursor.click_ripple);

  // Typed values, in the box's units.
  const struct {
    FieldId field;
    const char* typed;
    float scale, click_zoom;
    bool ripple;
  } typed[] = {{FieldId::CursorSize, "100", 3, 0, false},   {FieldId::CursorSize, "0.2x", 0.5f, 0, false},
               {FieldId::CursorSize, "2.5", 2.5f, 0, false}, {FieldId::ClickZoom, "200", 2.5f, 1, true},
               {FieldId::ClickZoom, "0.3", 2.5f, 0.003f, false}, {FieldId::ClickZoom, "abc", 2.5f, 0.003f, false}};
  for (const auto& t : typed) {
    SCOPED_TRACE(t.typed);
    type_into(t.field, t.typed);
    EXPECT_FLOAT_EQ(edit().cursor.scale, t.scale);
    EXPECT_FLOAT_EQ(edit().cursor.click_zoom, t.click_zoom);
    EXPECT_EQ(edit().cursor.click_ripple, t.ripple);
  }

  // The switch hides the cursor and every control stays.
  click("cur-vis");
  EXPECT_FALSE(edit().cursor.visible);
  EXPECT_EQ(read().inspector_focus(), (InspectorFocus{InspectorFocus::Toggle{1}}));
  for (const char* id : {"ck-Hand", "cur-scale", "cc-cursor-0", "cc-cursor-wheel", "cur-sm", "cur-click-zoom"})
    EXPECT_NE(node(id), nullptr) << id;
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_TRUE(edit().cursor.visible) << "the switch is one undo step";

  // Right on the focused zoom at 0.98 stops at 1.
  change([](EditorView& v, Cx&) {
    v.project->edit.cursor.click_zoom = 0.98f;
    v.nudge_field(FieldId::ClickZoom, 1);
    v.nudge_field(FieldId::ClickZoom, 1);
  });
  EXPECT_FLOAT_EQ(edit().cursor.click_zoom, 1);
}

TEST_F(MediaInspectors, CursorTilesAndSwatches) {
  tab(InspectorTab::Cursor);
  // A kind without a tile marks none; a tile replaces it.
  change([](EditorView& v, Cx&) { v.project->edit.cursor.kind = project::CursorKind::dot; });
  draw();
  for (const CursorOption& o : kCursorOptions) EXPECT_EQ(node(o.id)->style.background, read().theme(app).control_bg) << o.id;
  for (const CursorOption& o : kCursorOptions) {
    SCOPED_TRACE(o.id);
    click(o.id);
    EXPECT_EQ(edit().cursor.kind, o.kind);
    EXPECT_EQ(read().inspector_focus(), (InspectorFocus{InspectorFocus::Chip{std::string(o.id)}}));
    EXPECT_EQ(node(o.id)->style.background, read().theme(app).accent_tint);
  }
  // The focused tile is ringed beside the selected one.
  change(
      [](EditorView& v, Cx&) { v.set_inspector_focus(InspectorFocus{InspectorFocus::Chip{"ck-Hand"}}); });
  draw();
  EXPECT_EQ(node("ck-Hand")->style.border_color, read().theme(app).accent);
  EXPECT_EQ(node("ck-Crosshair")->style.border_color, read().theme(app).accent);

  click("cc-cursor-2");
  EXPECT_EQ(edit().cursor.color, "#F5C518");
  EXPECT_EQ(read().inspector_focus(),
            (InspectorFocus{InspectorFocus::Swatch{2, ColorTarget::CursorColor}}));
  change([](EditorView& v, Cx&) { v.set_inspector_focus(std::nullopt); });
  draw();
  EXPECT_EQ(node("cc-cursor-2")->style.border_color, (gui::Rgba{28 / 255.0f, 28 / 255.0f, 30 / 255.0f, 1}));
  EXPECT_EQ(node("cc-cursor-wheel")->style.border_color, read().theme(app).border);
}

struct ZoomPanel : MediaInspectors {
  ZoomPanel() {
    change([](EditorView& v, Cx&) {
      v.project->edit.zooms = {zoom(1, 2000, 6000), zoom(2, 10'000, 12'000), zoom(3, 70'000, 71'000)};
      v.selected_zoom = 0;
      v.inspector_tab = InspectorTab::AutoZoom;
    });
    draw();
  }
  const project::ZoomSegment& z(std::size_t i) { return edit().zooms[i]; }
};

TEST_F(ZoomPanel, ShowsTheSegmentAndMovesBetweenNeighbours) {
  EXPECT_EQ(text("zoom-title"), "Segment #1");
  EXPECT_EQ(text("zoom-scale-in"), "1.50x");
  EXPECT_EQ(text("zoom-hold-in"), "3.2s");
  EXPECT_EQ(text("zoom-start-in"), "00:02.00");
  EXPECT_NE(text("zoom-segment-panel").find("Up to 7.2s"), std::string::npos);
  EXPECT_NE(text("zoom-status").find("Auto"), std::string::npos);

  click("z-prev");
  EXPECT_EQ(read().selected_zoom, 0u) << "the first stays selected";
  EXPECT_EQ(read().playhead_ms, 2000u);
  click("z-next");
  EXPECT_EQ(read().selected_zoom, 1u);
  EXPECT_EQ(read().playhead_ms, 10'000u);
  click("z-next");
  click("z-next");
  EXPECT_EQ(read().selected_zoom, 2u) << "the last stays selected";
  EXPECT_EQ(read().playhead_ms, 60'000u) << "its start lies past the timeline's end";
  EXPECT_FALSE(read().playing);
  EXPECT_TRUE(read().undo_stack.empty()) << "moving between segments edits nothing";
}

TEST_F(ZoomPanel, FactorHoldAndTimesMarkTheSegmentManual) {
  change([](EditorView& v, Cx&) { v.project->edit.zooms.edit(0).center = {0.1, 0.9}; });
  drag("zoom-scale", 2);
  EXPECT_DOUBLE_EQ(z(0).scale, 2.0);
  // Each move keeps the magnified view inside the frame: the centre only moves inwards.
  EXPECT_GE(z(0).center[0], 0.25);
  EXPECT_DOUBLE_EQ(z(0).center[0] + z(0).center[1], 1.0);
  EXPECT_TRUE(z(0).manual);
  EXPECT_EQ(z(0).end_ms, 6000u) << "the factor leaves the hold alone";

  drag("zoom-hold", 1.5f);
  EXPECT_EQ(z(0).end_ms, 10'000u) << "up to the next zoom";
  drag("zoom-hold", -1);
  EXPECT_EQ(z(0).end_ms, 2800u);
  EXPECT_DOUBLE_EQ(z(0).scale, 2.0) << "the hold leaves the factor alone";
  EXPECT_EQ(z(0).feather_in_ms, 400u);

  change([](EditorView& v, Cx&) { v.toast_text().reset(); });
  type_into(FieldId::ZoomScale, "1.234");
  EXPECT_DOUBLE_EQ(z(0).scale, double(1.234f));
  EXPECT_EQ(text("zoom-scale-in"), "1.23x");
  EXPECT_FALSE(read().toast_text()) << "a number in range says nothing";
  type_into(FieldId::ZoomScale, "3x");
  EXPECT_DOUBLE_EQ(z(0).scale, 2.0);
  ASSERT_TRUE(read().toast_text()) << "a number past the range says the range";
  EXPECT_EQ(*read().toast_text(), fmt::format("This field takes {} to {}: the nearest value was used",
                                              plain_number(float(project::edit_range::kZoomSliderScale.min)), "2"));
  type_into(FieldId::ZoomHold, "1.5");
  EXPECT_EQ(z(0).end_ms, 4300u);

  // Start and end: kept between the neighbours, one undo step each, none at a limit.
  const std::size_t undo_before = read().undo_stack.size();
  change([](EditorView& v, Cx&) { v.set_segment_time(FieldId::ZoomStart, 0); });
  EXPECT_EQ(z(0).start_ms, 0u);
  change([](EditorView& v, Cx&) { v.nudge_time_field(FieldId::ZoomStart, -100); });
  EXPECT_EQ(read().undo_stack.size(), undo_before + 1) << "a step that changes nothing makes no undo entry";
  type_into(FieldId::ZoomEnd, "75");
  EXPECT_EQ(z(0).end_ms, 10'000u) << "no further than the next zoom's start";
  type_into(FieldId::ZoomEnd, "0:00.1");
  EXPECT_EQ(z(0).end_ms, 400u) << "at least 400 ms after the start";
  type_into(FieldId::ZoomStart, "1:02.5");
  EXPECT_EQ(z(0).start_ms, 0u) << "a start past the end's limit is held at end − 400";
}

TEST_F(ZoomPanel, OffAndTheConfirmedDelete) {
  const std::string off = "zoom-enabled";
  EXPECT_EQ(text(off), "On") << "the switch reads the segment's state";
  click(off);
  EXPECT_FALSE(z(0).enabled);
  EXPECT_EQ(text(off), "Off");
  EXPECT_TRUE(z(0).manual);
  EXPECT_NE(text("zoom-status").find("Manually locked"), std::string::npos);
  click(off);
  EXPECT_TRUE(z(0).enabled);
  EXPECT_EQ(text(off), "On");
  EXPECT_TRUE(z(0).manual) << "switching it on again keeps it manual";

  click("zoom-delete");
  ASSERT_TRUE(read().delete_confirm.has_value());
  EXPECT_EQ(edit().zooms.size(), 3u) << "nothing removed before the word is typed";
  change([](EditorView& v, Cx& cx) {
    v.delete_confirm->typed = "delete";
    v.confirm_delete_word(cx);
  });
  EXPECT_EQ(edit().zooms.size(), 3u) << "the word matches with its case";
  change([](EditorView& v, Cx& cx) {
    v.delete_confirm->typed = "DELETE";
    v.confirm_delete_word(cx);
  });
  EXPECT_EQ(edit().zooms.size(), 2u);
  draw();
  EXPECT_EQ(node("zoom-segment-panel"), nullptr);
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(edit().zooms.size(), 3u);
}

TEST(LibraryItems, TheFilterNarrowsByNameAndEachOrderHoldsTies) {
  using asset::AssetKind;
  asset::AssetLibrary lib;
  lib.assets = {asset::Asset{1, AssetKind::image, "1-b.png", "beach.png", 2000, {}, 300},
                asset::Asset{2, AssetKind::video, "2-a.mov", "Alps.mov", 4000, {}, 100},
                asset::Asset{3, AssetKind::audio, "3-c.mp3", "city beat.mp3", 9000, {}, 300},
                asset::Asset{4, AssetKind::video, "4-z.mov", "zoo.MOV", 1000, {}, 200}};
  const struct {
    const char* name;
    std::string_view filter;
    LibrarySort sort;
    std::vector<std::uint64_t> want;
  } cases[] = {
      {"newest first, the later import first on a tie", "", LibrarySort::Newest, {3, 1, 4, 2}},
      {"by name in any case", "", LibrarySort::Name, {2, 1, 3, 4}},
      {"by kind: movies, pictures, sounds, each by name", "", LibrarySort::Kind, {2, 4, 1, 3}},
      {"the filter in any case, blanks around it ignored", "  .MOV ", LibrarySort::Name, {2, 4}},
      {"a filter inside a name", "it", LibrarySort::Newest, {3}},
      {"a filter nothing holds", "xyz", LibrarySort::Newest, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint64_t> got;
    for (const asset::Asset* a : library_items(lib, c.filter, c.sort)) got.push_back(a->id);
    EXPECT_EQ(got, c.want);
  }
}

struct BrollTab : MediaInspectors {
  BrollTab() {
    change([](EditorView& v, Cx&) {
      broll::BrollSegment b;
      b.asset_id = 42;
      b.start_ms = 2000;
      b.end_ms = 7500;
      v.project->edit.brolls = {b};
      v.selected_broll = 0;
      v.inspector_tab = InspectorTab::Broll;
    });
    draw();
  }
  broll::BrollSegment& seg(EditorView& v) { return v.project->edit.brolls.edit(0); }
};

TEST_F(BrollTab, StepsMoveTheShownFractionByATwentieth) {
  using B = broll::BrollSegment;
  const struct {
    const char* button;
    void (*from)(B&);
    float (*got)(const B&);
    float want;
    const char* shown;  // the value text after the step
  } steps[] = {
      {"broll-pos-x-plus", [](B& b) { b.center[0] = 0.5f; }, [](const B& b) { return b.center[0]; }, 0.55f, "55%"},
      {"broll-pos-x-plus", [](B& b) { b.center[0] = 0.98f; }, [](const B& b) { return b.center[0]; }, 1, "100%"},
      {"broll-pos-y-minus", [](B& b) { b.center[1] = 0.5f; }, [](const B& b) { return b.center[1]; }, 0.45f, "45%"},
      {"broll-rot-plus", [](B& b) { b.rotation = 0; }, [](const B& b) { return b.rotation; }, 18, "18\u00B0"},
      {"broll-rot-minus", [](B& b) { b.rotation = 0; }, [](const B& b) { return b.rotation; }, -18, "-18\u00B0"},
      {"broll-rot-plus", [](B& b) { b.rotation = 170; }, [](const B& b) { return b.rotation; }, 180, "180\u00B0"},
      {"broll-rot-minus", [](B& b) { b.rotation = -170; }, [](const B& b) { return b.rotation; }, -180, "-180\u00B0"},
      {"broll-size-minus", [](B& b) { b.size = 0.55f; }, [](const B& b) { return b.size; }, 0.505f, "51%"},
      {"broll-size-plus", [](B& b) { b.size = 0.55f; }, [](const B& b) { return b.size; }, 0.595f, "60%"},
      {"broll-size-plus", [](B& b) { b.size = 1; }, [](const B& b) { return b.size; }, 1, "100%"},
      {"broll-size-plus", [](B& b) { b.size = 0.05f; }, [](const B& b) { return b.size; }, 0.145f, "14%"},
      {"broll-size-minus", [](B& b) { b.size = 0.05f; }, [](const B& b) { return b.size; }, 0.1f, "10%"},
      {"broll-opacity-minus", [](B& b) { b.opacity = 1; }, [](const B& b) { return b.opacity; }, 0.95f, "95%"},
      {"broll-vol-minus", [](B& b) { b.volume = 1.5f; }, [](const B& b) { return b.volume; }, 0.95f, "95%"},
      {"broll-vol-plus", [](B& b) { b.volume = 1.5f; }, [](const B& b) { return b.volume; }, 1, "100%"},
      {"broll-vol-plus", [](B& b) { b.volume = 0.5f; }, [](const B& b) { return b.volume; }, 0.55f, "55%"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.button);
    change([&](EditorView& v, Cx&) {
      s.from(seg(v));
      v.settle_undo_base();
    });
    draw();
    const float was = s.got(edit().brolls[0]);
    const std::size_t undo = read().undo_stack.size();
    click(s.button);
    EXPECT_FLOAT_EQ(s.got(edit().brolls[0]), s.want);
    const std::string row(std::string_view(s.button).substr(0, std::string_view(s.button).rfind('-')));
    EXPECT_EQ(text(row + "-value"), s.shown);
    EXPECT_EQ(read().undo_stack.size(), undo + (was == s.want ? 0 : 1)) << "a step that changes the value is one undo step";
  }
  EXPECT_EQ(read().inspector_focus(), std::nullopt);

  // Drags past the ends store the ends; the fit chips set the fit.
  const struct {
    const char* track;
    float at;
    float (*got)(const B&);
    float want;
  } drags[] = {{"broll-pos-x", -1, [](const B& b) { return b.center[0]; }, 0},
               {"broll-size", 2, [](const B& b) { return b.size; }, 1},
               {"broll-size", -1, [](const B& b) { return b.size; }, 0.1f},
               {"broll-rot", -1, [](const B& b) { return b.rotation; }, -180},
               {"broll-opacity", 2, [](const B& b) { return b.opacity; }, 1}};
  for (const auto& d : drags) {
    SCOPED_TRACE(d.track);
    drag(d.track, d.at);
    EXPECT_FLOAT_EQ(d.got(edit().brolls[0]), d.want);
  }
  click("broll-fit-Cover");
  EXPECT_EQ(edit().brolls[0].fit, broll::BrollFit::cover);
  EXPECT_EQ(node("broll-fit-Cover")->style.border_color, read().theme(app).accent);
}

TEST_F(BrollTab, ThePanelFollowsTheMediaKindAndTheDeleteToastsOnce) {
  // No such asset: its id, a video's rows.
  EXPECT_EQ(text("broll-name"), "#42");
  EXPECT_EQ(text("broll-meta"), "Video \u00B7 00:02.00\u201300:07.50");
  EXPECT_EQ(text("broll-title"), "Segment 1 / 1");
  const struct {
    asset::AssetKind kind;
    bool transform, volume;
  } kinds[] = {{asset::AssetKind::video, true, true}, {asset::AssetKind::image, true, false}, {asset::AssetKind::audio, false, true}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(int(k.kind));
    change([&](EditorView& v, Cx&) { v.assets.assets = {asset::Asset{42, k.kind, "clip.bin", "Clip", {}, {}, 0}}; });
    draw();
    EXPECT_EQ(text("broll-name"), "Clip");
    EXPECT_EQ(node("broll-pos-x") != nullptr, k.transform);
    EXPECT_EQ(node("broll-fit-Contain") != nullptr, k.transform);
    EXPECT_EQ(node("broll-vol") != nullptr, k.volume);
  }

  click("broll-delete");
  EXPECT_TRUE(edit().brolls.empty());
  EXPECT_EQ(read().selected_broll, std::nullopt);
  ASSERT_TRUE(read().toast_text().has_value());
  EXPECT_EQ(*read().toast_text(), "B-roll removed");
  EXPECT_FALSE(read().toast_is_error());
  EXPECT_EQ(text("broll-hint").substr(0, 4), "Drag");
  // A click that names an insert no longer there removes nothing and says nothing.
  change([](EditorView& v, Cx&) {
    v.toast_text().reset();
    v.remove_broll(3);
  });
  EXPECT_FALSE(read().toast_text().has_value());
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(edit().brolls.size(), 1u) << "the delete is undone";
  change([](EditorView& v, Cx&) {
    v.selected_broll = 0;
    v.remove_broll(3);
  });
  EXPECT_EQ(read().selected_broll, 0u) << "a removal that did not happen moves no selection";
}

TEST_F(MediaInspectors, ATooLargePictureIsToldInAToast) {
  const fs::path bundle = dir.path() / "Pictures.cobrune";
  fs::create_directories(bundle / "assets");
  write_png_header(bundle / "assets" / "huge.png", 9000, 9000);
  change([&](EditorView& v, Cx&) {
    v.project->bundle_dir = bundle;
    v.assets.assets = {asset::Asset{5, asset::AssetKind::image, "huge.png", "Huge", {}, {}, 0}};
    broll::BrollSegment b;
    b.asset_id = 5;
    b.end_ms = 3000;
    v.project->edit.brolls = {b};
    v.selected_broll = 0;
    v.inspector_tab = InspectorTab::Broll;
  });
  draw();
  ASSERT_TRUE(wait([](const EditorView& v) { return v.toast_text().has_value(); }));
  EXPECT_NE(read().toast_text()->find("Huge is too large"), std::string::npos)
      << *read().toast_text();
  EXPECT_EQ(node("broll-thumb"), nullptr);
  change([](EditorView& v, Cx&) { v.toast_text().reset(); });
  draw();
  settle(100ms);
  EXPECT_FALSE(read().toast_text().has_value()) << "told once";
}

struct OverlayTabs : MediaInspectors {
  static overlay::OverlaySegment of(OverlayMode mode, std::uint64_t id, std::uint64_t start, std::uint64_t end) {
    overlay::OverlaySegment s = overlay::OverlaySegment::new_with_mode(id, start, end, mode);
    return s;
  }
};

TEST_F(OverlayTabs, EmptyTabsAndCounts) {
  tab(InspectorTab::Overlay);
  EXPECT_NE(node("ov-tools"), nullptr);
  EXPECT_NE(node("ov-tool-arrow"), nullptr);
  EXPECT_NE(node("ov-tool-emoji"), nullptr);
  EXPECT_EQ(text("mask-length"), "Full length 01:00.00");
  EXPECT_EQ(text("mask-hint").substr(0, 13), "Open Annotate");
  tab(InspectorTab::Mask);
  EXPECT_EQ(node("ov-tools"), nullptr);
  EXPECT_EQ(text("mask-hint").substr(0, 11), "Cover names");
  EXPECT_EQ(node("mask-tool-blur")->style.background, read().theme(app).accent) << "blur stands marked";
  for (const char* b : {"Cover sensitive area", "Pixelate area", "Solid cover"}) EXPECT_NE(node(b), nullptr) << b;

  change([](EditorView& v, Cx&) {
    v.project->edit.overlays = {of(OverlayMode::arrow, 1, 0, 1000), of(OverlayMode::blur, 2, 0, 1000),
                                of(OverlayMode::text, 3, 0, 1000)};
    v.selected_overlay = 0;
  });
  draw();
  EXPECT_EQ(text("mask-hint"), "1 cover · select one to resize or change style") << "an arrow is no cover";
  EXPECT_EQ(node("overlay-inspector"), nullptr);
  tab(InspectorTab::Overlay);
  EXPECT_NE(node("overlay-inspector"), nullptr) << "the Overlay tab takes any overlay";
  EXPECT_EQ(node("ov-tool-arrow")->style.background, read().theme(app).accent) << "the selected overlay's mode is marked";
  change([](EditorView& v, Cx&) { v.selected_overlay.reset(); });
  draw();
  EXPECT_EQ(text("mask-hint"), "3 segments · select a clip to edit");
}

// A start or end typed for the selected overlay, as the inspector's fields
// and nudges set it: at least 400 ms long and within the recording, the list
// sorted again with the selection on the moved overlay, one undo step when it
// changes and none when it does not.
TEST_F(OverlayTabs, TypedTimesKeepTheirLimitsAndTheSelectionFollows) {
  struct Seg {
    std::uint64_t id, start, end;
    bool operator==(const Seg&) const = default;
  };
  const struct {
    const char* what;
    std::uint64_t duration;
    std::vector<Seg> list;
    std::size_t selected;
    FieldId field;
    std::uint64_t ms;
    std::vector<Seg> want;
    std::size_t want_selected;
    bool undo_step;
  } cases[] = {
      {"an end past the recording gives its length", 10'000, {{1, 1000, 3000}}, 0, FieldId::OverlayEnd, 50'000,
       {{1, 1000, 10'000}}, 0, true},
      {"an end below start + 400 gives start + 400", 10'000, {{1, 1000, 3000}}, 0, FieldId::OverlayEnd, 0,
       {{1, 1000, 1400}}, 0, true},
      {"a recording shorter than start + 400 leaves the end alone", 10'000, {{1, 9700, 9900}}, 0, FieldId::OverlayEnd,
       9950, {{1, 9700, 9900}}, 0, false},
      {"a start is held to end − 400", 10'000, {{1, 1000, 3000}}, 0, FieldId::OverlayStart, 2900, {{1, 2600, 3000}}, 0,
       true},
      {"a start is held to the length − 400", 10'000, {{1, 9000, 15'000}}, 0, FieldId::OverlayStart, 9900,
       {{1, 9600, 15'000}}, 0, true},
      {"a recording under 400 ms holds the start at 0", 300, {{1, 100, 300}}, 0, FieldId::OverlayStart, 200,
       {{1, 0, 300}}, 0, true},
      {"the current value records no undo step", 10'000, {{1, 1000, 3000}}, 0, FieldId::OverlayStart, 1000,
       {{1, 1000, 3000}}, 0, false},
      {"a start moved before another overlay sorts the list, the selection with it", 10'000,
       {{1, 1000, 3000}, {2, 2000, 5000}}, 1, FieldId::OverlayStart, 500, {{2, 500, 5000}, {1, 1000, 3000}}, 0, true},
      {"an equal start sorts by id", 10'000, {{1, 1000, 3000}, {2, 2000, 5000}, {3, 4000, 6000}}, 2,
       FieldId::OverlayStart, 1000, {{1, 1000, 3000}, {3, 1000, 6000}, {2, 2000, 5000}}, 1, true},
      {"overlays may overlap: an end runs over the next one", 10'000, {{1, 1000, 3000}, {2, 2000, 5000}}, 0,
       FieldId::OverlayEnd, 8000, {{1, 1000, 8000}, {2, 2000, 5000}}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    change([&](EditorView& v, Cx&) {
      v.duration_ms = c.duration;
      v.project->edit.overlays.clear();
      for (const Seg& s : c.list) v.project->edit.overlays.push_back(of(OverlayMode::blur, s.id, s.start, s.end));
      v.selected_overlay = c.selected;
      v.selected_overlays = {c.selected};
      v.undo_stack.clear();
      v.settle_undo_base();
    });
    const std::size_t undo_before = read().undo_stack.size();
    change([&](EditorView& v, Cx&) {
      v.set_segment_time(c.field, c.ms);
      v.save_edit();
    });
    std::vector<Seg> got;
    for (const auto& o : edit().overlays) got.push_back({o.id, o.start_ms, o.end_ms});
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(read().selected_overlay, c.want_selected);
    EXPECT_EQ(read().selected_overlays, std::set<std::size_t>{c.want_selected});
    EXPECT_EQ(read().undo_stack.size(), undo_before + (c.undo_step ? 1 : 0));
  }
}

TEST_F(OverlayTabs, CoverButtonsAddAtThePlayhead) {
  tab(InspectorTab::Mask);
  const struct {
    const char* button;
    std::uint64_t playhead;
    OverlayMode mode;
    std::uint64_t start, end;
  } adds[] = {{"Cover sensitive area", 10'000, OverlayMode::blur, 10'000, 11'500},
              {"Pixelate area", 59'800, OverlayMode::mosaic, 58'500, 60'000}};
  for (const auto& a : adds) {
    SCOPED_TRACE(a.button);
    change([&](EditorView& v, Cx&) {
      v.selected_overlay.reset();
      v.playhead_ms = a.playhead;
    });
    draw();
    click(a.button);
    ASSERT_TRUE(read().selected_overlay.has_value());
    const auto& o = edit().overlays[*read().selected_overlay];
    EXPECT_EQ(o.mode, a.mode);
    EXPECT_EQ(o.start_ms, a.start);
    EXPECT_EQ(o.end_ms, a.end);
    EXPECT_EQ(read().playhead_ms, a.start);
    EXPECT_EQ(read().inspector_tab, InspectorTab::Mask);
    EXPECT_NE(node("overlay-inspector"), nullptr) << "the new cover's inspector";
  }
  // Too short a project: the toast, nothing added.
  change([](EditorView& v, Cx&) {
    v.duration_ms = 300;
    v.selected_overlay.reset();
    v.inspector_tab = InspectorTab::Mask;
  });
  draw();
  const std::size_t before = edit().overlays.size();
  click("Solid cover");
  EXPECT_EQ(edit().overlays.size(), before);
  EXPECT_EQ(*read().toast_text(), "This clip is too short for a mask");
}

TEST_F(OverlayTabs, AnEmojiGoesOnlyWhereItWasMeant) {
  change([](EditorView& v, Cx&) {
    v.project->edit.overlays = {of(OverlayMode::text, 1, 0, 2000), of(OverlayMode::arrow, 2, 0, 2000)};
    v.selected_overlay = 0;
    v.inspector_tab = InspectorTab::Overlay;
  });
  draw();
  click("ov-tool-emoji");
  ASSERT_NE(node("emoji-palette"), nullptr);
  click("emoji-\U0001F525");
  EXPECT_EQ(edit().overlays.size(), 2u) << "the selected text takes it";
  EXPECT_EQ(edit().overlays[0].active().view().text, "\U0001F525");
  EXPECT_FALSE(read().annotate_emoji_open());

  // An arrow selected: a new text overlay, the arrow untouched.
  const overlay::OverlaySegment arrow = edit().overlays[1];
  change([](EditorView& v, Cx& cx) {
    v.selected_overlay = 1;
    v.playhead_ms = 5000;
    apply_emoji(v, "\u2728", cx);
  });
  ASSERT_EQ(edit().overlays.size(), 3u);
  EXPECT_EQ(edit().overlays[*read().selected_overlay].active().view().text, "\u2728");
  EXPECT_FLOAT_EQ(edit().overlays[*read().selected_overlay].active().size, 0.16f);
  EXPECT_EQ(edit().overlays[1], arrow);

  // When no overlay fits, the one still selected is not written either.
  change([](EditorView& v, Cx& cx) {
    v.duration_ms = 300;
    v.selected_overlay = 1;
    apply_emoji(v, "\u2B50", cx);
  });
  EXPECT_EQ(edit().overlays.size(), 3u);
  EXPECT_EQ(edit().overlays[1], arrow);
}

TEST_F(MediaInspectors, EscapeAndReturnLeaveTheCrop) {
  for (const char* key : {"escape", "return"}) {
    SCOPED_TRACE(key);
    change([](EditorView& v, Cx&) {
      v.crop_mode() = true;
      v.snapshot_for_undo();
      v.project->edit.source_crop.left += 0.1f;
    });
    const std::size_t undo = read().undo_stack.size();
    change([&](EditorView& v, Cx& cx) { v.on_key_down(press(key), *w, cx); });
    EXPECT_FALSE(read().crop_mode());
    EXPECT_FALSE(read().undo_pending) << "the pending step settled";
    EXPECT_EQ(read().undo_stack.size(), undo);
  }
  // With nothing changed since the step was taken, no step is kept.
  change([](EditorView& v, Cx&) {
    v.crop_mode() = true;
    v.snapshot_for_undo();
  });
  const std::size_t undo = read().undo_stack.size();
  change([&](EditorView& v, Cx& cx) { v.on_key_down(press("escape"), *w, cx); });
  EXPECT_EQ(read().undo_stack.size(), undo - 1);
}

}  // namespace
}  // namespace pivra::editor::testing
