// The inspector's keyboard model and shared rows on a view with a project
// held in memory: the focus ring of each tab (and of a stored tab that shows
// as another), Tab and Shift-Tab around it, the arrows on chips, colour
// groups and font items, the nudge table of the numeric fields and sliders
// with values at the ends and stored out of range, the option tiles, the
// audio presets, the 3D move's type; and a slider row laid out in a window,
// its fill and knob where the value puts them, dragged and stepped.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "gui/window.h"
#include "model/project/clip_ops.h"
#include "ui/editor/dialogs/cutting_state.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/inspector_state.h"
#include "ui/editor/inspector/transform3d_state.h"
#include "ui/editor/panels.h"
#include "ui/editor/tests/harness.h"

namespace pivra::editor::testing {
namespace {

using F = InspectorFocus;
using Ring = std::vector<InspectorFocus>;

F chip(const char* id) { return {F::Chip{id}}; }
F slider(std::uint8_t id, F::Part part) { return {F::SliderPart{part, id}}; }

// Ring entries as short names: the failures then read as a list.
std::string name(const InspectorFocus& f) {
  return std::visit(
      [](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, F::Chip>) return k.id;
        else if constexpr (std::is_same_v<K, F::SliderPart>)
          return fmt::format("s{}{}", k.slider, k.part == F::Part::Minus ? "-" : k.part == F::Part::Plus ? "+" : "=");
        else if constexpr (std::is_same_v<K, F::Field>) return fmt::format("f{}", int(k.field));
        else if constexpr (std::is_same_v<K, F::Toggle>) return fmt::format("t{}", k.id);
        else if constexpr (std::is_same_v<K, F::Action>) return fmt::format("a{}", k.id);
        else if constexpr (std::is_same_v<K, F::Cycle>) return fmt::format("c{}", k.id);
        else if constexpr (std::is_same_v<K, F::Swatch>) return fmt::format("w{}.{}", int(k.target), k.index);
        else if constexpr (std::is_same_v<K, F::PanelButton>) return fmt::format("p{}", int(k.target));
        else if constexpr (std::is_same_v<K, F::HexField>) return fmt::format("h{}", int(k.target));
        else if constexpr (std::is_same_v<K, F::Placement>) return k.keystroke ? "place-keys" : "place-cam";
        else if constexpr (std::is_same_v<K, F::FontItem>) return fmt::format("font{}", k.index);
        else if constexpr (std::is_same_v<K, F::FontMenu>) return "fonts";
        else return "export-name";
      },
      f.kind);
}
std::vector<std::string> names(const Ring& ring) {
  std::vector<std::string> out;
  for (const auto& f : ring) out.push_back(name(f));
  return out;
}

gui::KeyDownEvent key(std::string k, bool shift = false) {
  gui::KeyDownEvent e;
  e.key = std::move(k);
  e.modifiers.shift = shift;
  return e;
}

struct InspectorTest : ::testing::Test, EditorHarness {
  InspectorTest() {
    make();
    change([](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 2000), clip(3000, 5000)});
      v.duration_ms = 10'000;
    });
  }
  Ring ring(InspectorTab tab) {
    return change([&](EditorView& v, Cx&) {
      v.inspector_tab = tab;
      return v.focus_ring();
    });
  }
  bool press(const gui::KeyDownEvent& e) {
    return change([&](EditorView& v, Cx& cx) { return v.focus_ring_key(e, cx); });
  }
  std::string focused() {
    return read().inspector_focus() ? name(*read().inspector_focus()) : "none";
  }
};

TEST_F(InspectorTest, EachTabHasItsRingAndAHiddenTabLendsNone) {
  using T = InspectorTab;
  const std::vector<std::string> audio = {"aud-mute", "aud-std", "aud-fade", "s0-", "s0=", "s0+", "s1-", "s1=", "s1+", "a1"};
  EXPECT_EQ(names(ring(T::Audio)), audio);

  change([](EditorView& v, Cx&) {
    v.tracks_present.system_audio = v.tracks_present.mic_audio = true;
    v.project->edit.audio.background_music = "/music.m4a";
  });
  EXPECT_EQ(names(ring(T::Audio)),
            (std::vector<std::string>{"aud-mute", "aud-std", "aud-fade", "s0-", "s0=", "s0+", "s1-", "s1=", "s1+", "s2-",
                                      "s2=", "s2+", "s3-", "s3=", "s3+", "a1", "s4-", "s4=", "s4+", "t7", "a2"}));

  EXPECT_EQ(names(ring(T::AutoZoom)),
            (std::vector<std::string>{"t0", "f12", "f13", "az-3d-none", "az-3d-auto", "az-3d-rl", "az-3d-rr", "az-3d-tu",
                                      "az-3d-td", "az-3d-persp", "az-i15", "az-i30", "az-i60", "f14", "f15", "a0"}));
  change([](EditorView& v, Cx&) { v.selected_zoom = 0; });
  EXPECT_EQ(names(ring(T::AutoZoom)).front(), "f4") << "a selected zoom's times come first";

  // A solid background offers its six swatches; a gradient its presets and both colours.
  const auto bg = names(ring(T::Background));
  EXPECT_EQ(bg, (std::vector<std::string>{"fill-w", "fill-g", "fill-c", "fill-i", "w9.0", "w9.1", "w9.2", "w9.3", "w9.4",
                                          "w9.5", "p9", "h9", "f20", "f16", "f17", "f18", "f19"}));
  change([](EditorView& v, Cx&) { v.project->edit.bg.fill = project::BackgroundFill::gradient; });
  EXPECT_EQ(ring(T::Background).size(), 4u + 8 + 8 + 8 + 5);

  // The transcript's tools show on their own tab and are worked with the pointer.
  change([](EditorView& v, Cx&) { v.selected_overlay = 0; v.selected_cut = 0; });
  EXPECT_TRUE(ring(T::Transcription).empty());
  EXPECT_TRUE(ring(T::Marker).empty()) << "the Markers tab shows its own list, which takes no keyboard focus";
  // The Transition tab shows its own panel: the kinds, the duration, the
  // removal; with no transition at the selected cut it shows none of them.
  EXPECT_TRUE(ring(T::Transition).empty());
  change([](EditorView& v, Cx&) { v.project->edit.transitions = {project::ClipTransition{0, {}, 300}}; });
  EXPECT_EQ(names(ring(T::Transition)), (std::vector<std::string>{"c12", "f21", "a9"}));
  // No camera recorded: the tab says so and holds no control; Captions before a transcript neither.
  EXPECT_TRUE(ring(T::Camera).empty());
  EXPECT_TRUE(ring(T::Captions).empty());
  change([](EditorView& v, Cx&) { v.tracks_present.camera = true; });
  EXPECT_EQ(ring(T::Camera), ring(T::CameraLayout));
  EXPECT_TRUE(ring(T::Broll).empty()) << "the b-roll rows take no keyboard focus";
  // The annotation inspector's stops come with the inspector: in the Mask
  // tab only for a cover; no selection, no stops.
  change([](EditorView& v, Cx&) {
    overlay::OverlaySegment arrow;
    arrow.mode = overlay::OverlayMode::arrow;
    v.project->edit.overlays = {arrow};
    v.selected_overlay = 0;
  });
  EXPECT_EQ(names(ring(T::Overlay)).front(), "f6");
  EXPECT_TRUE(ring(T::Mask).empty()) << "an arrow is no cover";
  change([](EditorView& v, Cx&) { v.project->edit.overlays.edit(0).mode = overlay::OverlayMode::blur; });
  EXPECT_EQ(names(ring(T::Mask)).front(), "f6");
  change([](EditorView& v, Cx&) { v.selected_overlay.reset(); });
  EXPECT_TRUE(ring(T::Overlay).empty());

  // A circle camera has no corner radius; no border, no border rows.
  const auto camera = names(ring(T::CameraLayout));
  EXPECT_NE(std::find(camera.begin(), camera.end(), "s7="), camera.end());
  change([](EditorView& v, Cx&) {
    v.project->edit.camera_pip.appearance = project::PipAppearance::circle;
    v.project->edit.camera_pip.border_enabled = false;
  });
  const auto circle = names(ring(T::CameraLayout));
  EXPECT_EQ(std::find(circle.begin(), circle.end(), "s7="), circle.end());
  EXPECT_EQ(std::find(circle.begin(), circle.end(), "s6="), circle.end());
  EXPECT_EQ(circle.back(), "s5+");

  // Dialogs: an empty ring, or the export name alone.
  change([](EditorView& v, Cx&) { v.palette_open = true; });
  EXPECT_TRUE(ring(T::Audio).empty());
  change([](EditorView& v, Cx&) {
    v.palette_open = false;
    v.export_dialog_open() = true;
  });
  EXPECT_EQ(names(ring(T::Audio)), (std::vector<std::string>{"export-name"}));
}

TEST_F(InspectorTest, TabWalksTheRingBothWaysAndWraps) {
  change([](EditorView& v, Cx&) { v.inspector_tab = InspectorTab::Audio; });
  EXPECT_TRUE(press(key("tab", true)));
  EXPECT_EQ(focused(), "a1") << "Shift-Tab with no focus takes the last control";
  EXPECT_TRUE(press(key("tab")));
  EXPECT_EQ(focused(), "aud-mute") << "Tab from the last returns to the first";
  const std::vector<std::string> walk = {"aud-std", "aud-fade", "s0-", "s0=", "s0+", "s1-", "s1=", "s1+", "a1", "aud-mute"};
  for (const auto& want : walk) {
    press(key("tab"));
    EXPECT_EQ(focused(), want);
  }
  // A focus the ring does not hold starts again from the first (or last).
  change([](EditorView& v, Cx&) { v.set_inspector_focus(InspectorFocus{F::Toggle{9}}); });
  press(key("tab"));
  EXPECT_EQ(focused(), "aud-mute");

  // The export dialog: Tab selects the whole file name and leaves the inspector unfocused.
  change([](EditorView& v, Cx&) {
    v.export_dialog_open() = true;
    v.export_file_name() = "Take \u00e9.mp4";
  });
  press(key("tab"));
  EXPECT_FALSE(read().inspector_focus());
  EXPECT_TRUE(read().export_name_editing());
  EXPECT_EQ(read().text_selection, (TextSelection{0, 10}));
  // Ctrl-Tab is not the ring's.
  gui::KeyDownEvent ctrl = key("tab");
  ctrl.modifiers.control = true;
  EXPECT_FALSE(press(ctrl));
}

TEST_F(InspectorTest, ArrowsMoveAmongChipsColourStopsAndFonts) {
  change([](EditorView& v, Cx&) {
    v.inspector_tab = InspectorTab::AutoZoom;
    v.set_inspector_focus(chip("az-3d-persp"));
  });
  press(key("right"));
  EXPECT_EQ(focused(), "az-i15") << "chips of two rows form one list";
  press(key("right"));
  press(key("right"));
  press(key("right"));
  EXPECT_EQ(focused(), "az-3d-none") << "the last chip wraps to the first";
  press(key("left"));
  EXPECT_EQ(focused(), "az-i60");

  const int cursor = int(ColorTarget::CursorColor);
  change([](EditorView& v, Cx&) {
    v.inspector_tab = InspectorTab::Cursor;
    v.set_inspector_focus(InspectorFocus{F::HexField{ColorTarget::CursorColor}});
  });
  press(key("right"));
  EXPECT_EQ(focused(), fmt::format("w{}.0", cursor));
  press(key("left"));
  EXPECT_EQ(focused(), fmt::format("h{}", cursor));
  press(key("left"));
  EXPECT_EQ(focused(), fmt::format("p{}", cursor));

  change([](EditorView& v, Cx&) {
    v.inspector_tab = InspectorTab::Shortcut;
    v.inspector_state->font_list_open = true;
    v.inspector_state->system_font_count = 3;
    v.set_inspector_focus(InspectorFocus{F::FontItem{0}});
  });
  press(key("left"));
  EXPECT_EQ(focused(), "font2");

  // A slider's value part takes no arrows; a field being typed into takes them for its caret.
  change([](EditorView& v, Cx&) { v.set_inspector_focus(slider(0, F::Part::Value)); });
  EXPECT_FALSE(press(key("right")));
  change([](EditorView& v, Cx&) {
    v.set_inspector_focus(slider(0, F::Part::Plus));
    v.inline_edit = InlineEdit{FieldId::CursorSize, "1.5", {}};
    v.text_selection = {2, 2};
  });
  EXPECT_TRUE(press(key("left")));
  EXPECT_EQ(read().text_selection, (TextSelection{1, 1}));
  EXPECT_EQ(read().project->edit.audio.fade_in_ms, 0u) << "the slider did not step";
}

TEST_F(InspectorTest, NudgesStepATwentiethAndNeverLeaveTheRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    FieldId field;
    std::function<void(project::EditDecision&, double)> set;
    std::function<double(const project::EditDecision&)> get;
    double from;
    int direction;
    double want;
  };
  const auto cursor_set = [](project::EditDecision& e, double v) { e.cursor.scale = float(v); };
  const auto cursor_get = [](const project::EditDecision& e) { return double(e.cursor.scale); };
  const auto idle_set = [](project::EditDecision& e, double v) { e.auto_zoom_style.idle_ms = std::uint64_t(v); };
  const auto idle_get = [](const project::EditDecision& e) { return double(e.auto_zoom_style.idle_ms); };
  const auto level_set = [](project::EditDecision& e, double v) { e.auto_zoom_style.zoom = v; };
  const auto level_get = [](const project::EditDecision& e) { return e.auto_zoom_style.zoom; };
  const auto radius_set = [](project::EditDecision& e, double v) { e.bg.radius = float(v); };
  const auto radius_get = [](const project::EditDecision& e) { return double(e.bg.radius); };
  const auto hold_set = [](project::EditDecision& e, double v) { e.keystroke.hold_ms = std::uint32_t(v); };
  const auto hold_get = [](const project::EditDecision& e) { return double(e.keystroke.hold_ms); };
  const Case cases[] = {
      {"cursor 1x steps a twentieth of 0.5-3x, in hundredths", FieldId::CursorSize, cursor_set, cursor_get, 1.0, 1, 1.13},
      {"cursor at its top stays", FieldId::CursorSize, cursor_set, cursor_get, 3.0, 1, 3.0},
      {"cursor at its bottom stays", FieldId::CursorSize, cursor_set, cursor_get, 0.5, -1, 0.5},
      {"a stored scale above the range comes back to it", FieldId::CursorSize, cursor_set, cursor_get, 4.0, 1, 3.0},
      {"a scale that is no number starts at the bottom", FieldId::CursorSize, cursor_set, cursor_get, nan, 1, 0.63},
      {"a typed idle time above the arrows' range", FieldId::AutoZoomIdle, idle_set, idle_get, 3000, 1, 2000},
      {"idle time at its bottom stays", FieldId::AutoZoomIdle, idle_set, idle_get, 100, -1, 100},
      {"zoom level", FieldId::AutoZoomLevel, level_set, level_get, 1.5, 1, 1.6},
      {"zoom level of no number", FieldId::AutoZoomLevel, level_set, level_get, nan, -1, 1.0},
      {"corner radius", FieldId::BackgroundRadius, radius_set, radius_get, 24, -1, 21.6},
      {"a negative radius", FieldId::BackgroundRadius, radius_set, radius_get, -500, -1, 0},
      {"keystroke hold", FieldId::KeystrokeHold, hold_set, hold_get, 2000, 1, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    change([&](EditorView& v, Cx&) {
      c.set(v.project->edit, c.from);
      v.nudge_field(c.field, c.direction);
    });
    EXPECT_NEAR(c.get(read().project->edit), c.want, 1e-4);
  }

  // The selected zoom's scale: 1.50 → 1.55, 2.00 stays; none selected, nothing moves.
  change([](EditorView& v, Cx&) {
    project::ZoomSegment z;
    z.start_ms = 1000;
    z.end_ms = 3000;
    z.scale = 1.5;
    v.project->edit.zooms = {z};
    v.selected_zoom = 0;
    v.nudge_field(FieldId::ZoomScale, 1);
  });
  // Worked out in single precision, as the drag does.
  EXPECT_DOUBLE_EQ(read().project->edit.zooms[0].scale, double(1.55f));
  EXPECT_TRUE(read().project->edit.zooms[0].manual);
  change([](EditorView& v, Cx&) {
    v.project->edit.zooms.edit(0).scale = 2.0;
    v.nudge_field(FieldId::ZoomScale, 1);
    v.selected_zoom.reset();
    v.nudge_field(FieldId::ZoomScale, -1);
  });
  EXPECT_DOUBLE_EQ(read().project->edit.zooms[0].scale, 2.0);

  // A transition never leaves 120 ms .. its boundary's limit.
  change([](EditorView& v, Cx&) {
    v.project->edit.transitions = {project::ClipTransition{0, project::TransitionKind::crossfade, 90'000}};
    v.selected_cut = 0;
    v.nudge_field(FieldId::TransitionDuration, 1);
  });
  const auto& e = read().project->edit;
  const std::uint64_t limit = std::max<std::uint64_t>(project::max_transition_ms(e.clips, 0, e.transitions), 120);
  EXPECT_LE(e.transitions[0].duration_ms, limit);
  EXPECT_GE(e.transitions[0].duration_ms, 120u);
}

TEST_F(InspectorTest, SliderStepsFollowTheirMappings) {
  // 4 s of clips: a fade step is 5 % of 4000 ms, never above it.
  change([](EditorView& v, Cx&) { v.nudge_slider(0, 1); });
  EXPECT_EQ(read().project->edit.audio.fade_in_ms, 200u);
  change([](EditorView& v, Cx&) {
    v.project->edit.audio.fade_in_ms = 9000;  // stored beyond the clips
    v.project->edit.audio.fade_out_ms = 9000;
    v.nudge_slider(0, 1);
  });
  EXPECT_EQ(read().project->edit.audio.fade_in_ms, 4000u);
  EXPECT_EQ(read().project->edit.audio.fade_out_ms, 4000u) << "the other fade is capped too";

  change([](EditorView& v, Cx&) {
    v.project->edit.audio.sys_volume = 1.7f;
    v.nudge_slider(2, 1);
    v.project->edit.audio.mic_volume = float(std::numeric_limits<double>::quiet_NaN());
    v.nudge_slider(3, -1);
  });
  EXPECT_FLOAT_EQ(read().project->edit.audio.sys_volume, 1.0f);
  EXPECT_FLOAT_EQ(read().project->edit.audio.mic_volume, 0.0f);

  // A camera layout of 4 s on the 10 s recording steps a twentieth of its
  // room (9.6 s past the shortest 0.4 s): 4.48 s, never past the next layout.
  change([](EditorView& v, Cx&) {
    camera_layout::CameraLayoutSegment a, b;
    a.start_ms = 0;
    a.end_ms = 4000;
    b.start_ms = 4300;
    b.end_ms = 6000;
    v.project->edit.camera_layouts = {a};
    v.selected_camera_layout = 0;
    v.nudge_slider(9, 1);
  });
  EXPECT_EQ(read().project->edit.camera_layouts[0].end_ms, 4480u);
  change([](EditorView& v, Cx&) {
    camera_layout::CameraLayoutSegment b;
    b.start_ms = 4300;
    b.end_ms = 6000;
    v.project->edit.camera_layouts.edit(0).end_ms = 4250;
    v.project->edit.camera_layouts.push_back(b);
    v.nudge_slider(9, 1);
  });
  EXPECT_EQ(read().project->edit.camera_layouts[0].end_ms, 4300u);

  // Overlay sliders need a selected overlay; without one they have no value.
  EXPECT_EQ(change([](EditorView& v, Cx&) { return v.slider_value(15); }), std::nullopt);
  change([](EditorView& v, Cx&) { v.project.reset(); });
  EXPECT_EQ(change([](EditorView& v, Cx&) { return v.slider_value(2); }), std::nullopt);
}

TEST_F(InspectorTest, PresetsTilesAndTheMoveTypeSetTheirValues) {
  const struct {
    std::uint64_t clips_ms, fade_ms;
  } fades[] = {{3000, 750}, {10'000, 1000}, {0, 0}};
  for (const auto& f : fades) {
    change([&](EditorView& v, Cx&) {
      v.project->edit.clips = f.clips_ms ? std::vector{clip(0, f.clips_ms)} : std::vector<project::TimelineClip>{};
      v.apply_audio_preset("aud-fade");
    });
    EXPECT_EQ(read().project->edit.audio.fade_out_ms, f.fade_ms) << f.clips_ms;
  }
  change([](EditorView& v, Cx&) { v.apply_audio_preset("aud-mute"); });
  EXPECT_EQ(read().project->edit.audio.music_volume, 0.0f);
  EXPECT_EQ(read().project->edit.audio.fade_in_ms, 0u) << "mute keeps the fades";

  const struct {
    const char* id;
    std::uint64_t interval;
    float speed;
    bool slide;
  } tiles[] = {{"az-i15", 15000, 3, false}, {"az-i60", 60000, 3, false}, {"az-i99", 30000, 3, false},
               {"ts-2", 30000, 2, false},    {"ts-5", 30000, 3, false},    {"x3d-pad-slide", 30000, 3, true}};
  for (const auto& t : tiles) {
    change([&](EditorView& v, Cx&) { controls::apply_option_tile(v, t.id); });
    EXPECT_EQ(read().project->edit.auto_zoom_style.min_interval_ms, t.interval) << t.id;
    EXPECT_EQ(read().cutting->typing_speedup, t.speed) << t.id;
    EXPECT_EQ(read().transform3d_state->xform3d_pad_slide, t.slide) << t.id;
  }

  using A = transform3d::Transform3dAction;
  change([](EditorView& v, Cx&) {
    v.project->edit.transform3d = {transform3d::Transform3dSegment::make(1, 0, 2000, A::push_in)};
    v.selected_transform3d = 0;
    v.apply_transform3d_action(A::push_in);
  });
  EXPECT_TRUE(read().undo_stack.empty()) << "the same move changes nothing";
  change([](EditorView& v, Cx&) { v.apply_transform3d_action(A::orbit); });
  EXPECT_EQ(read().project->edit.transform3d[0].action, A::orbit);
  EXPECT_EQ(read().project->edit.transform3d[0].ease, transform3d::MotionEase::smooth);
  EXPECT_EQ(read().undo_stack.size(), 1u) << "one undo step";
  // The move cycles through the ten types, wrapping.
  change([](EditorView& v, Cx&) { v.cycle_option(6, -6); });
  EXPECT_EQ(read().project->edit.transform3d[0].action, A::reset);

  // The keystroke position wraps from the sixth to the first.
  change([](EditorView& v, Cx&) {
    v.project->edit.keystroke.position = store::KeystrokePosition::bottom_right;
    v.cycle_placement(true, 1);
  });
  EXPECT_EQ(read().project->edit.keystroke.position, store::KeystrokePosition::top_left);
}

TEST(SliderRow, TrackFractionsAndFillAreClampedAndSafe) {
  const gui::Bounds track{{100, 0}, {200, 18}};
  EXPECT_FLOAT_EQ(controls::track_fraction(150, track), 0.25f);
  EXPECT_FLOAT_EQ(controls::track_fraction(400, track), 1.0f);
  EXPECT_FLOAT_EQ(controls::track_fraction(20, track), 0.0f);
  EXPECT_FLOAT_EQ(controls::track_fraction(100.5f, gui::Bounds{{100, 0}, {0.2f, 18}}), 0.5f) << "a 0.2 px track counts as 1 px";
  EXPECT_FLOAT_EQ(controls::fill_width(1.5f, 200), 200.0f) << "a value stored above the range fills the track";
  EXPECT_FLOAT_EQ(controls::fill_width(std::nanf(""), 200), 0.0f);
}

struct SliderRowInWindow : ::testing::Test, EditorHarness {
  gui::Window* w = nullptr;
  ~SliderRowInWindow() override {
    if (w) w->close();
  }
  void show(gui::Size size = {1280, 720}) {
    gui::WindowOptions options;
    options.size = size;
    auto opened = gui::open_window<EditorView>(app, options, [&](gui::Window&, gui::App& a) {
      return a.new_entity<EditorView>([&](Cx& cx) { return EditorView::assemble(state, std::nullopt, cx); });
    });
    ASSERT_TRUE(opened);
    view = *opened->root(app);
    w = opened->window(app);
    change([&](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 10'000)});
      v.duration_ms = 10'000;
      v.ui_ready = true;
      v.inspector_tab = InspectorTab::Audio;
      v.project->edit.audio.fade_in_ms = 1250;  // 25 % of the 5 s range
    });
    draw();
  }
  void draw() {
    change([](EditorView&, Cx& cx) { cx.notify(); });
    w->draw();
    w->draw();
  }
  gui::Bounds at(std::string_view id) {
    const gui::Node* n = w->tree().find(id);
    EXPECT_NE(n, nullptr) << id;
    return n ? n->bounds : gui::Bounds{};
  }
  void click(gui::Point p) {
    w->dispatch_mouse_down({gui::MouseButton::Left, p, 1, {}});
    w->dispatch_mouse_up({gui::MouseButton::Left, p, 1, {}});
  }
};

// A slider row in a window: the fill ends and the knob centres at the value,
// the steps land on the value shown plus a twentieth, a drag past the end
// gives the end.
TEST_F(SliderRowInWindow, FillKnobStepsAndDragFollowTheValue) {
  show();
  const gui::Bounds track = at("fade-in");
  ASSERT_GT(track.size.width, 100);
  EXPECT_NEAR(at("fade-in-fill").size.width, track.size.width * 0.25f, 0.5f);
  EXPECT_NEAR(at("fade-in-fill").size.height, 6, 0.01f);
  EXPECT_NEAR(at("fade-in-knob").center().x, track.left() + track.size.width * 0.25f, 0.5f);
  EXPECT_NEAR(at("fade-in-knob").size.width, 14, 0.01f);
  EXPECT_NEAR(track.size.height, 18, 0.01f);
  EXPECT_EQ(w->tree().find("fade-in-value")->text, "1.2s") << "a half rounds to the even tenth";
  // The header: the label at the left, the steps with the value between them at the right.
  const gui::Bounds label = at("fade-in-label"), minus = at("fade-in-minus"), value = at("fade-in-value"),
                    plus = at("fade-in-plus");
  EXPECT_NEAR(label.left(), track.left(), 0.5f);
  EXPECT_LT(label.size.height, 16) << "one line";
  EXPECT_LT(label.right(), minus.left());
  EXPECT_NEAR(minus.right() + 6, value.left(), 0.5f);
  EXPECT_GE(value.size.width, 36 - 0.01f);
  EXPECT_NEAR(value.right() + 6, plus.left(), 0.5f);
  EXPECT_NEAR(plus.right(), track.right(), 0.5f);
  EXPECT_NEAR(minus.size.width, 20, 0.01f);

  // Each step is a twentieth of the range, from the value shown.
  click(at("fade-in-plus").center());
  EXPECT_EQ(read().project->edit.audio.fade_in_ms, 1500u);
  EXPECT_EQ(read().inspector_focus(), std::nullopt) << "a slider's steps set no focus";
  draw();
  EXPECT_EQ(w->tree().find("fade-in-value")->text, "1.5s");
  click(at("fade-in-minus").center());
  click(at("fade-in-minus").center());
  EXPECT_EQ(read().project->edit.audio.fade_in_ms, 1000u);
  draw();
  EXPECT_EQ(w->tree().find("fade-in-value")->text, "1s");

  // A drag past the right end gives the whole range, and comes back with the pointer.
  const gui::Point from = at("fade-in-knob").center();
  w->dispatch_mouse_down({gui::MouseButton::Left, from, 1, {}});
  w->dispatch_mouse_move({{from.x + 20, from.y}, gui::MouseButton::Left, {}});
  w->dispatch_mouse_move({{track.right() + 300, from.y}, gui::MouseButton::Left, {}});
  EXPECT_EQ(read().project->edit.audio.fade_in_ms, 5000u);
  w->dispatch_mouse_move({{track.left() + track.size.width * 0.5f, from.y}, gui::MouseButton::Left, {}});
  EXPECT_EQ(read().project->edit.audio.fade_in_ms, 2500u);
  w->dispatch_mouse_up({gui::MouseButton::Left, {track.left() + track.size.width * 0.5f, from.y}, 1, {}});

  // A preset chip takes the focus and draws the ring, in the text's colour
  // on the chosen chip's accent border; the others draw their plain border.
  click(at("aud-std").center());
  draw();
  EXPECT_EQ(read().inspector_focus(), chip("aud-std"));
  const EditorTheme theme = read().theme(app);
  EXPECT_EQ(w->tree().find("aud-std")->style.border_color, theme.text);
  EXPECT_EQ(w->tree().find("aud-mute")->style.border_color, theme.border);
  EXPECT_EQ(read().project->edit.audio.fade_in_ms, 0u);
}

// Every control of every tab's ring shows that it has the keyboard: the
// frame with the focus on it differs from the frame without it, in pixels
// that stand out (an accent ring on a switch that is on, filled with the
// accent, does not; nor does a row that draws no mark at all).
TEST_F(SliderRowInWindow, EveryControlOfEveryRingShowsItsFocusMark) {
  show({1280, 720});
  const auto marked_pixels = [](const QImage& first, const QImage& second) {
    const QImage a = first.convertToFormat(QImage::Format_RGB32), b = second.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
      const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
      const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
      for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
        const QRgb p = pa[x], q = pb[x];
        const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        if (d >= 64) ++n;
      }
    }
    return n;
  };
  const auto focus_on = [&](std::optional<InspectorFocus> f, float scroll) {
    change([&](EditorView& v, Cx& cx) {
      v.set_inspector_focus(f);
      v.inspector_scroll().set_offset({0, scroll});
      cx.notify();
    });
    draw();
    return w->grab();
  };
  // A take with a camera, and a cut with a transition: their tabs show their controls.
  change([](EditorView& v, Cx&) {
    v.tracks_present.camera = true;
    v.project = memory_project({clip(0, 4000), clip(5000, 10'000)});
    v.project->edit.transitions = {project::ClipTransition{0, {}, 300}};
    v.selected_cut = 0;
  });
  std::size_t checked = 0;
  for (std::size_t t = 0; t < kInspectorTabCount; ++t) {
    const Ring ring = change([&](EditorView& v, Cx& cx) {
      v.inspector_tab = InspectorTab(t);
      cx.notify();
      return v.focus_ring();
    });
    if (ring.empty()) continue;
    ASSERT_EQ(marked_pixels(focus_on(std::nullopt, 0), focus_on(std::nullopt, 0)), 0) << "tab " << t << " does not hold still";
    // The focus comes from the top of the tab: the inspector scrolls the
    // control into sight, and the frame there without the focus differs
    // from it by the mark.
    for (const InspectorFocus& f : ring) {
      const QImage marked = focus_on(f, 0);
      const float scrolled = read().inspector_state->inspector_scroll.offset().y;
      EXPECT_GE(marked_pixels(focus_on(std::nullopt, scrolled), marked), 12)
          << "tab " << t << ": " << name(f) << " shows no focus";
      ++checked;
    }
    (void)focus_on(std::nullopt, 0);
  }
  EXPECT_GT(checked, 40u);
}

// The platform's text input reaches the text inputs in UTF-16 units, but
// never the number and hex fields, which type through their own keys.
TEST_F(SliderRowInWindow, TheInputMethodServesTextInputsButNotTheFields) {
  show();
  change([&](EditorView& v, Cx& cx) {
    v.begin_inline_edit(FieldId::CursorSize);
    EXPECT_FALSE(v.selected_text_range(*w, cx)) << "the number field alone is not served";
    EXPECT_FALSE(v.character_index_for_point({0, 0}, *w, cx));
    v.inline_edit.reset();
    v.marker_text_input = MarkerTextInput{0, 0, ""};
    v.text_selection = {0, 0};
    v.replace_and_mark_text_in_range(std::nullopt, "ni", gui::Utf16Range{2, 2}, *w, cx);
    EXPECT_EQ(v.marked_text_range(*w, cx), (gui::Utf16Range{0, 2}));
    v.replace_text_in_range(std::nullopt, "\u4f60", *w, cx);  // the composition commits
    EXPECT_EQ(v.marker_text_input->text, "\u4f60");
    EXPECT_FALSE(v.marked_text_range(*w, cx));
    v.replace_text_in_range(std::nullopt, "a\U0001F600", *w, cx);
    EXPECT_EQ(v.character_index_for_point({0, 0}, *w, cx), 4u) << "one, one and two units";
    std::optional<gui::Utf16Range> adjusted;
    EXPECT_EQ(v.text_for_range({1, 3}, adjusted, *w, cx), "a\U0001F600") << "a range ending inside the pair takes all of it";
    EXPECT_EQ(adjusted, (gui::Utf16Range{1, 4}));
    const auto sel = v.selected_text_range(*w, cx);
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->range, (gui::Utf16Range{4, 4}));
  });
}


// With a number or time field focused (by Tab, nothing typed yet), Left and
// Right are the field's, through the whole key path: they nudge its value
// and the playhead stays; with no control focused they step a frame.
TEST_F(InspectorTest, AFocusedFieldTakesTheArrowsFromTheFrameStep) {
  gui::Window* w = open_window({1280, 720});
  ASSERT_TRUE(w);
  change([](EditorView& v, Cx&) {
    v.project = memory_project({clip(0, 2000), clip(3000, 5000)});
    v.duration_ms = 10'000;
    v.playhead_ms = 1000;
    v.project->edit.bg.radius = 24;
  });
  const auto key_down = [&](const char* k) { change([&](EditorView& v, Cx& cx) { v.on_key_down(key(k), *w, cx); }); };
  struct Case {
    const char* what;
    std::optional<InspectorFocus> focus;
    bool nudges;
  };
  const Case cases[] = {
      {"a number field", InspectorFocus{F::Field{FieldId::BackgroundRadius}}, true},
      {"a hex colour field", InspectorFocus{F::HexField{ColorTarget::CursorColor}}, false},
      {"nothing focused", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    change([&](EditorView& v, Cx&) {
      v.playhead_ms = 1000;
      v.project->edit.bg.radius = 24;
      v.set_inspector_focus(c.focus);
    });
    key_down("right");
    EXPECT_EQ(read().playhead_ms == 1000, c.focus.has_value()) << "the frame step is the focused control's";
    EXPECT_EQ(read().project->edit.bg.radius != 24, c.nudges);
  }
  w->close();
}

}  // namespace
}  // namespace pivra::editor::testing
