// The editor's inspector on the test X server, opened on a recorded fixture
// bundle as the window flows open it: the rail shows its tabs with one
// selected and each click shows that tab's body; Tab walks the focus ring of
// the Audio tab in order and wraps, the focused chip drawn ringed; Right on
// a fade slider's plus step moves its knob on screen by a twentieth of the
// track; and a slider at 25 % has its fill and knob where the value puts
// them, in the dark and in the light palette. The custom colour opens the
// desktop's colour chooser, and a colour typed into it reaches the cursor
// while the chooser stays open. Typed times and colours reach their items,
// and the music volume slider and voice ducking change what the playing
// preview sends to the sound server.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QWidget>

#include <unistd.h>

#include <array>
#include <cmath>

#include "analysis/auto_zoom.h"
#include "base/replace_file.h"
#include "model/project/edit_decision.h"
#include "model/project/overlay_segment.h"
#include "model/project/project.h"
#include "store/manifest.h"
#include "ui/editor/inspector/presets_state.h"
#include "ui/editor/inspector/media.h"
#include "ui/editor/panels.h"
#include "ui/editor/tests/fixture.h"
#include "ui/windows/tests/editor_on_screen.h"
#include "ui/windows/tests/windows_harness.h"
#include "gui/tests/x11_input.h"

namespace pivra::windows {
namespace {

using editor::InspectorFocus;
using editor::InspectorTab;
using gui::testing::click_at;
using gui::testing::xdotool;

struct InspectorOnScreen : EditorOnScreen {
  fs::path bundle;
  // The stage's card on the screen, as the X server shows it.
  QImage card() {
    const gui::Bounds b = at("stage-card");
    const QPoint g = global(b.origin);
    return gui::testing::shown_at({g, QSize(int(b.size.width), int(b.size.height))});
  }
  // How many of a 40 x 40 grid of points differ by more than 24 in a channel.
  static int differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 1600;
    int n = 0;
    for (int i = 0; i < 40; ++i)
      for (int j = 0; j < 40; ++j) {
        const QRgb p = a.pixel(i * a.width() / 40, j * a.height() / 40), q = b.pixel(i * b.width() / 40, j * b.height() / 40);
        n += std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24 || std::abs(qBlue(p) - qBlue(q)) > 24;
      }
    return n;
  }
  // The card once it has stopped changing: the same in three grabs 50 ms
  // apart. The picture a change that follows is told against.
  QImage steady_card() {
    QImage last = card();
    auto grabbed = std::chrono::steady_clock::now();
    int same = 0;
    app.run_until([&] {
      if (std::chrono::steady_clock::now() - grabbed < 50ms) return false;
      QImage now = card();
      grabbed = std::chrono::steady_clock::now();
      same = differing(now, last) == 0 ? same + 1 : 0;
      last = std::move(now);
      return same >= 2;
    }, 30s);
    return last;
  }
  // A drag of the pointer from one window point to another, in steps.
  void drag(gui::Point from, gui::Point to) {
    ASSERT_EQ(xdotool(app, gui::testing::drag_words(global(from), global(to), 8)), 0);
  }

  bool open_take(const std::optional<project::EditDecision>& edit = std::nullopt) {
    const auto take = editor::testing::make_bundle(dir.path(), "Inspector.cobrune", edit);
    if (!take) return false;
    bundle = *take;
    update([&](state::AppState& s, auto&) { s.last_project_path = *take; });
    open_editor(state, app);
    const bool shown = app.run_until([&] { return editor_view() && editor_view()->project && !editor_view()->loading; }, 30s) &&
                       app.run_until([&] { return window()->exposed(); }, 5s);
    settle(500ms);
    // The hint of the playback keys shows over the picture the tests read:
    // stepped past as a user would.
    return shown && (!node("editor-canvas-hint") || step_past_stage_hint());
  }
  // Where an element is now: in the window, and on the screen.
  gui::Bounds at(std::string_view id) {
    window()->draw();
    const gui::Node* n = window()->tree().find(id);
    return n ? n->bounds : gui::Bounds{};
  }
  // The colour the X server shows at a point of the window.
  QRgb pixel(gui::Point p) {
    const QPoint g = global(p);
    return QGuiApplication::primaryScreen()->grabWindow(0, g.x(), g.y(), 1, 1).toImage().pixel(0, 0);
  }
  // Waits until the screen shows `want` at `p` (within 10 a channel).
  bool shows(gui::Point p, gui::Rgba want) {
    const auto close = [&](QRgb c) {
      return std::abs(qRed(c) - int(want.r * 255)) <= 10 && std::abs(qGreen(c) - int(want.g * 255)) <= 10 &&
             std::abs(qBlue(c) - int(want.b * 255)) <= 10;
    };
    return app.run_until([&] { return close(pixel(p)); }, 5s);
  }
  std::string focus() {
    const auto& f = view().inspector_focus();
    if (!f) return "none";
    if (const auto* c = std::get_if<InspectorFocus::Chip>(&f->kind)) return c->id;
    if (const auto* s = std::get_if<InspectorFocus::SliderPart>(&f->kind))
      return fmt::format("s{}{}", s->slider, "-=+"[int(s->part)]);
    if (const auto* a = std::get_if<InspectorFocus::Action>(&f->kind)) return fmt::format("a{}", a->id);
    return "other";
  }
  void key(const char* k) { ASSERT_EQ(xdotool(app, {"key", "--clearmodifiers", k}), 0); }
  editor::EditorTheme theme() { return view().theme(app); }
};

TEST_F(InspectorOnScreen, TabsFocusRingAndSlidersOnScreen) {
  ASSERT_TRUE(open_take()) << "ffmpeg makes the fixture, the editor opens it";
  window()->activate();
  settle(200ms);

  // Every tab of the rail: a click shows its body and makes it the one selected.
  const struct {
    const char* id;
    InspectorTab tab;
    const char* body;  // the body's own element, where the tab has one
  } rail[] = {{"tab-bg", InspectorTab::Background, "background-inspector"},    {"tab-zoom", InspectorTab::AutoZoom, "az-inspector"},
              {"tab-xform3d", InspectorTab::Transform3d, "transform3d-inspector"}, {"tab-cam-layout", InspectorTab::CameraLayout, "camera-inspector"},
              {"tab-cursor", InspectorTab::Cursor, "cursor-inspector"}, {"tab-keys", InspectorTab::Shortcut, "ks-inspector"},
              {"tab-mask", InspectorTab::Mask, "mask-inspector"},     {"tab-cap", InspectorTab::Captions, "captions-panel"},
              {"tab-audio", InspectorTab::Audio, "audio-inspector"}};
  for (const auto& r : rail) {
    SCOPED_TRACE(r.id);
    reveal_tab(r.id);
    click_at(app, global(at(r.id).center()));
    ASSERT_TRUE(app.run_until([&] { return view().inspector_tab == r.tab; }, 30s));
    int selected = 0;
    for (const auto& other : rail) selected += node(other.id)->style.background == theme().accent_tint;
    EXPECT_EQ(selected, 1) << "exactly one tab is selected";
    EXPECT_TRUE(shows({at(r.id).left() + 1, at(r.id).center().y}, theme().accent)) << "its indicator bar on screen";
    const gui::Node* body = node("inspector");
    ASSERT_NE(body, nullptr);
    if (r.body) EXPECT_NE(node(r.body), nullptr);
    // (The Zoom tab holds the selected zoom's panel: with none selected, an empty one.)
    else EXPECT_TRUE(body->children.empty() || (body->children.size() == 1 && body->children[0]->children.empty()))
        << "a tab without its panel yet shows an empty body";
  }

  // Tab walks the Audio ring (no sound tracks of their own in this take,
  // so the fades and the music button follow the chips) and wraps.
  const std::vector<std::string> order = {"aud-mute", "aud-std", "aud-fade", "s0-", "s0=", "s0+",
                                          "s1-",      "s1=",     "s1+",      "a1",  "aud-mute"};
  for (const auto& want : order) {
    key("Tab");
    ASSERT_TRUE(app.run_until([&] { return focus() == want; }, 30s)) << "wanted " << want << ", focus " << focus();
  }
  // The focused chip is ringed on screen: its 2 px border in the accent colour.
  const gui::Bounds mute = at("aud-mute");
  EXPECT_TRUE(shows({mute.left() + 1, mute.center().y}, theme().accent));
  key("shift+Tab");
  ASSERT_TRUE(app.run_until([&] { return focus() == "a1"; }, 30s)) << "Shift-Tab wraps back";

  // Right on the Fade In plus step: the knob moves a twentieth of the track on screen.
  for (int i = 0; i < 5; ++i) key("Tab");  // a1 → aud-mute, aud-std, aud-fade, s0-, s0=, s0+
  key("Tab");
  ASSERT_TRUE(app.run_until([&] { return focus() == "s0+"; }, 30s)) << focus();
  const gui::Bounds track = at("fade-in");
  const float knob_before = at("fade-in-knob").center().x;
  EXPECT_NEAR(knob_before, track.left(), 0.5f);
  key("Right");
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.audio.fade_in_ms == 250; }, 30s))
      << "a twentieth of the 5 s range: " << view().project->edit.audio.fade_in_ms;
  const float step = track.size.width / 20;
  EXPECT_NEAR(at("fade-in-knob").center().x, track.left() + step, 0.5f);
  const float mid = track.center().y;
  EXPECT_TRUE(shows({track.left() + step, mid}, {1, 1, 1, 1})) << "the knob is drawn at its new place";
  key("Left");
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.audio.fade_in_ms == 0; }, 30s));
  EXPECT_TRUE(shows({track.left() + step + 9, mid}, theme().control_bg)) << "and back: the rail shows where it was";

  // A slider at 25 %: the fill ends and the knob centres at a quarter of
  // the track, in both palettes.
  for (const settings::Theme palette : {settings::Theme::dark, settings::Theme::light}) {
    SCOPED_TRACE(palette == settings::Theme::dark ? "dark" : "light");
    update([&](state::AppState& s, auto&) { s.settings.general.theme = palette; });
    (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) {
      v.project->edit.audio.fade_in_ms = 1250;
      cx.notify();
    });
    settle(100ms);
    const editor::EditorTheme t = theme();
    EXPECT_EQ(t.dark, palette == settings::Theme::dark);
    const gui::Bounds tr = at("fade-in");
    const float quarter = tr.left() + tr.size.width * 0.25f;
    EXPECT_NEAR(at("fade-in-fill").size.width, tr.size.width * 0.25f, 0.5f);
    EXPECT_TRUE(shows({quarter, mid}, {1, 1, 1, 1})) << "the knob's centre";
    EXPECT_TRUE(shows({quarter - 10, mid}, t.accent)) << "the fill left of the knob";
    EXPECT_TRUE(shows({tr.left() + 12, mid}, t.accent)) << "the fill from the track's start";
    EXPECT_TRUE(shows({quarter + 10, mid}, t.control_bg)) << "the rail right of the knob";
    EXPECT_TRUE(shows({quarter - 10, tr.top() + 2}, t.control_bg)) << "the rail above the 6 px fill";
  }
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  if (const char* out = std::getenv("PIVRA_SHOT_DIR")) shot.save(QString(out) + "/inspector.png");
}

// The Keyboard, Auto Zoom and presets as a user meets them on the take
// (four key presses from 9.0 s): the overlay shows on the stage at the
// keys' time and moves with its corner tile; Regenerate gives the zoom
// chips the settings ask for; a preset saved, the background changed and
// the preset applied brings the background back, and Ctrl+Z undoes it.
TEST_F(InspectorOnScreen, KeystrokesAutoZoomAndPresetsOnTheStage) {
  ASSERT_TRUE(open_take());
  window()->activate();
  settle(200ms);
  const auto edit = [&]() -> const project::EditDecision& { return view().project->edit; };
  // A click on an element, the inspector scrolled first to bring it into view.
  const auto clicked = [&](std::string_view id) {
    if (id.starts_with("tab-")) reveal_tab(id);
    const gui::Node* n = node(id);
    ASSERT_NE(n, nullptr) << id;
    const gui::Node* body = node("inspector-body");
    if (body && n->bounds.left() >= body->bounds.left() &&
        (n->bounds.top() < body->bounds.top() || n->bounds.bottom() > body->bounds.bottom())) {
      (void)editor()->root(app)->update(app, [&](EditorView& v, gui::Context<EditorView>& cx) {
        const gui::Point o = v.inspector_scroll().offset();
        v.inspector_scroll().set_offset(
            {o.x, std::max(0.0f, o.y + n->bounds.center().y - body->bounds.center().y)});
        cx.notify();
      });
      settle(150ms);
      n = node(id);
      ASSERT_NE(n, nullptr) << id;
    }
    click_at(app, global(n->bounds.center()));
  };
  const auto seek = [&](std::uint64_t ms) {
    (void)editor()->root(app)->update(app, [ms](EditorView& v, gui::Context<EditorView>& cx) {
      v.seek_to(ms, cx);
      cx.notify();
    });
  };
  // In the server's device pixels: on a scaled desktop the legends' strokes
  // are thinner than a point, and a grab brought down to points blurs them
  // into their caps.
  const auto grab = [&](gui::Bounds b) {
    const QPoint g = global(b.origin);
    return gui::testing::shown_in_device_pixels(
        gui::testing::device_pixels(QRect(g, QSize(int(b.size.width), int(b.size.height)))));
  };

  // The Keyboard tab: the overlay on, then at the keys' time it shows.
  clicked("tab-keys");
  ASSERT_TRUE(app.run_until([&] { return node("ks-inspector") != nullptr; }, 30s));
  // (The take's first opening may have turned it on from the settings: a click flips it either way.)
  for (const bool want : {!edit().keystroke.visible, true}) {
    if (edit().keystroke.visible == want) continue;
    clicked("ks-vis");
    ASSERT_TRUE(app.run_until([&] { return edit().keystroke.visible == want; }, 30s));
  }
  seek(4'000);
  settle(300ms);
  EXPECT_EQ(node("stage-keystrokes"), nullptr) << "no key is pressed at 4 s";
  seek(9'150);
  ASSERT_TRUE(app.run_until([&] { return node("stage-keystrokes") != nullptr; }, 30s));
  const gui::Bounds canvas = at("stage-canvas");
  const gui::Bounds hud = at("stage-keystrokes");
  EXPECT_GT(hud.top(), canvas.center().y) << "bottom centre by default";
  EXPECT_NEAR(hud.center().x, canvas.center().x, canvas.size.width * 0.05f);
  // Its caps are drawn there: the light face of the "A" cap.
  // Its panel and cap are greys over the colour bars of the take.
  const auto grey_share = [&](gui::Bounds b) {
    const QImage caps = grab(b);
    int grey = 0;
    for (int y = 0; y < caps.height(); ++y)
      for (int x = 0; x < caps.width(); ++x) {
        const QRgb c = caps.pixel(x, y);
        grey += std::abs(qRed(c) - qGreen(c)) < 14 && std::abs(qGreen(c) - qBlue(c)) < 14 && qGray(c) > 30;
      }
    return float(grey) / float(std::max(caps.width() * caps.height(), 1));
  };
  EXPECT_TRUE(app.run_until([&] { return grey_share(hud) > 0.3f; }, 30s)) << "the key cap on screen";

  // A text colour from the swatches: the legend in it, on the caps it reads
  // on, read once the caps have settled after the last key (popping in and
  // pressed, they are see-through).
  clicked("swatch-7-2");
  ASSERT_TRUE(app.run_until([&] { return edit().keystroke.color != "#FFFFFF"; }, 30s));
  seek(9'700);
  const QColor legend(QString::fromStdString(edit().keystroke.color));
  ASSERT_TRUE(legend.isValid()) << edit().keystroke.color;
  // The legend's glyphs, a few pixels tall on the stage, are never wholly
  // covered: a pixel of theirs is the dark cap face blended at least 40 %
  // of the way to the legend's colour, the same share in every channel.
  const std::array<int, 3> face{0x4A, 0x4A, 0x4C}, ink{legend.red(), legend.green(), legend.blue()};
  const auto legend_pixels = [&] {
    const QImage caps = grab(at("stage-keystrokes"));
    int n = 0;
    for (int y = 0; y < caps.height(); ++y)
      for (int x = 0; x < caps.width(); ++x) {
        const QRgb c = caps.pixel(x, y);
        const std::array<int, 3> got{qRed(c), qGreen(c), qBlue(c)};
        float lo = 1e9f, hi = -1e9f;
        for (std::size_t k = 0; k < 3; ++k) {
          if (std::abs(ink[k] - face[k]) < 40) continue;
          const float share = float(got[k] - face[k]) / float(ink[k] - face[k]);
          lo = std::min(lo, share), hi = std::max(hi, share);
        }
        n += lo >= 0.4f && hi - lo < 0.15f;
      }
    return n;
  };
  // Eight of them on caps 26 device pixels tall or more. A smaller stage (a
  // 1366 x 768 screen's draws the file's caps at a quarter of their size)
  // leaves the legend a glyph four pixels high, nearly all of it edge: one
  // pixel of it in the legend's colour there.
  const float caps_h = at("stage-keystrokes").size.height * float(gui::testing::screen_scale());
  const int legend_least = caps_h >= 26 ? 8 : 1;
  EXPECT_TRUE(app.run_until([&] { return legend_pixels() >= legend_least; }, 30s))
      << "the legend in " << edit().keystroke.color << " (" << legend_pixels() << " of " << legend_least
      << " pixels on caps " << caps_h << " tall)";
  if (const char* out = std::getenv("PIVRA_SHOT_DIR")) grab(at("stage-canvas")).save(QString(out) + "/keystroke-colour.png");

  // The top-right tile moves it there.
  clicked("ks-tr");
  ASSERT_TRUE(app.run_until([&] { return edit().keystroke.position == store::KeystrokePosition::top_right; }, 30s));
  ASSERT_TRUE(app.run_until([&] {
    const gui::Node* n = node("stage-keystrokes");
    return n && n->bounds.bottom() < canvas.center().y && n->bounds.left() > canvas.center().x;
  }, 30s));
  if (const char* out = std::getenv("PIVRA_SHOT_DIR"))
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(QString(out) + "/keyboard-tab.png");

  // Auto Zoom: a 15 s interval, then Regenerate: the chips the settings give, as one undo step.
  clicked("tab-zoom");
  ASSERT_TRUE(app.run_until([&] { return node("az-regen") != nullptr; }, 30s));
  clicked("az-i15");
  ASSERT_TRUE(app.run_until([&] { return edit().auto_zoom_style.min_interval_ms == 15'000; }, 30s));
  // A default zoom of 1.3, typed into its box.
  clicked("az-zoom-in");
  ASSERT_TRUE(app.run_until([&] { return view().inline_edit.has_value(); }, 30s));
  key("ctrl+a");
  ASSERT_EQ(xdotool(app, {"type", "--delay", "30", "1.3x"}), 0);
  key("Return");
  ASSERT_TRUE(app.run_until([&] { return std::abs(edit().auto_zoom_style.zoom - 1.3) < 1e-6; }, 30s))
      << edit().auto_zoom_style.zoom;
  const std::vector<project::ZoomSegment> before_zooms = edit().zooms;
  const std::size_t undo_before = view().undo_stack.size();
  const std::vector<project::ZoomSegment> wanted =
      editor::derive_zooms(*view().project, *view().interactions, view().cursor_path, view().media_epoch_ms(),
                           view().duration_ms)
          .segments;
  ASSERT_FALSE(wanted.empty());
  ASSERT_NE(wanted, before_zooms) << "the new default zoom gives other zooms";
  clicked("az-regen");
  ASSERT_TRUE(app.run_until([&] { return view().undo_stack.size() == undo_before + 1; }, 30s));
  EXPECT_EQ(edit().zooms, wanted);
  ASSERT_TRUE(app.run_until([&] { return node(fmt::format("zchip-{}", wanted.size() - 1)) != nullptr; }, 30s));
  EXPECT_EQ(node(fmt::format("zchip-{}", wanted.size())), nullptr) << "one chip per zoom";
  EXPECT_EQ(view().toast_text(),
            std::optional<std::string>(fmt::format("Updated {} · kept 0 (manual)", wanted.size())));
  if (const char* out = std::getenv("PIVRA_SHOT_DIR"))
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(QString(out) + "/auto-zoom-tab.png");

  // A preset of this look, named in the panel.
  clicked("ed-presets");
  ASSERT_TRUE(app.run_until([&] { return node("preset-drop") != nullptr; }, 30s));
  EXPECT_NE(node("preset-empty"), nullptr) << "no presets yet";
  clicked("preset-name");
  ASSERT_TRUE(app.run_until([&] { return view().presets_state->preset_naming; }, 30s));
  ASSERT_EQ(xdotool(app, {"type", "--delay", "30", "Calm"}), 0);
  ASSERT_TRUE(app.run_until([&] { return view().presets_state->preset_name_input == "Calm"; }, 30s))
      << view().presets_state->preset_name_input;
  key("Return");
  ASSERT_TRUE(app.run_until([&] { return view().presets.size() == 1; }, 30s));
  const std::string id = view().presets[0].id;
  const project::BackgroundStyle saved = edit().bg;
  if (const char* out = std::getenv("PIVRA_SHOT_DIR"))
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(QString(out) + "/presets-panel.png");
  clicked("dlg-close-preset");
  ASSERT_TRUE(app.run_until([&] { return !view().presets_state->presets_dialog_open; }, 30s));

  // Another background.
  clicked("tab-bg");
  ASSERT_TRUE(app.run_until([&] { return node("fill-g") != nullptr; }, 30s));
  clicked(saved.fill == project::BackgroundFill::gradient ? "fill-c" : "fill-g");
  ASSERT_TRUE(app.run_until([&] { return !(edit().bg == saved); }, 30s));

  // The preset brings it back on the stage; Ctrl+Z undoes the apply.
  clicked("ed-presets");
  ASSERT_TRUE(app.run_until([&] { return node("preset-apply-" + id) != nullptr; }, 30s));
  clicked("preset-apply-" + id);
  ASSERT_TRUE(app.run_until([&] { return edit().bg == saved; }, 30s));
  EXPECT_FALSE(view().presets_state->presets_dialog_open);
  key("ctrl+z");
  ASSERT_TRUE(app.run_until([&] { return !(edit().bg == saved); }, 30s)) << "Ctrl+Z undoes the preset";
}

// A take with a zoom from 2 s to 3 s, the next at 8 s, and an ffmpeg-made
// clip placed from 4 s to 7 s as b-roll.
project::EditDecision media_edit() {
  project::EditDecision e;
  e.view.media_epoch_ms = editor::testing::FixtureFacts::kFirstFrameMs;
  e.auto_zoom = false;
  e.clips = {project::TimelineClip{1, 0, 9900, 1, 1, {}, {}, false}};
  e.zooms = {project::ZoomSegment{1, 2000, 3000, 400, 400, {0.3, 0.3}, 2.0, false, true},
             project::ZoomSegment{2, 8000, 9000, 400, 400, {0.5, 0.5}, 1.5, false, true}};
  return e;
}

TEST_F(InspectorOnScreen, TheMediaInspectorsChangeTheStage) {
  ASSERT_TRUE(open_take(media_edit()));
  window()->activate();
  settle(200ms);

  // The Cursor tab's size slider: the cursor drawn on the stage follows.
  reveal_tab("tab-cursor");
  click_at(app, global(at("tab-cursor").center()));
  ASSERT_TRUE(app.run_until([&] { return node("cur-scale") != nullptr; }, 30s));
  change_view([](EditorView& v, auto& cx) { v.set_playhead(5000, cx); });
  ASSERT_TRUE(app.run_until([&] { return node("stage-cursor") != nullptr; }, 30s)) << "the fixture's pointer is on the card";
  // Sizes in pixels of the file (1920 wide), which the stage's picture draws smaller.
  const float scale = std::round(at("stage-picture").size.width) / editor::testing::FixtureFacts::kWidth;
  // The default 4x is past the slider's 3x end, so it draws as 3x of the 22-pixel cursor.
  EXPECT_NEAR(at("stage-cursor").size.width, 66 * scale, 0.5) << "the default size";
  const gui::Bounds track = at("cur-scale");
  // Dragged past the track's start: the slider's least size, 0.5x, which
  // the stage draws at half the 22-pixel cursor.
  drag(track.center(), {track.left() - 40, track.center().y});
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.cursor.scale == 0.5f; }, 30s))
      << view().project->edit.cursor.scale;
  EXPECT_TRUE(app.run_until([&] { return std::abs(at("stage-cursor").size.width - 11 * scale) < 0.5f; }, 30s));

  // A zoom chip on the timeline opens its panel; its hold reaches 5 s, where the picture is magnified now.
  change_view([](EditorView& v, auto& cx) { v.set_playhead(5000, cx); });
  settle(500ms);
  const QImage unzoomed = card();
  click_at(app, global(at("zchip-0").center()));
  ASSERT_TRUE(app.run_until([&] { return node("zoom-segment-panel") != nullptr; }, 30s)) << "the chip selects its zoom";
  const gui::Bounds hold = at("zoom-hold");
  drag(hold.center(), {hold.right() + 40, hold.center().y});
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.zooms[0].end_ms == 8000; }, 30s))
      << "the hold runs up to the next zoom: " << view().project->edit.zooms[0].end_ms;
  EXPECT_TRUE(view().project->edit.zooms[0].manual);
  change_view([](EditorView& v, auto& cx) { v.set_playhead(5000, cx); });
  EXPECT_TRUE(app.run_until([&] { return differing(card(), unzoomed) > 400; }, 30s)) << "the stage shows the zoom at 5 s";

  // A b-roll clip made by ffmpeg: its poster in the B-roll tab's card, its picture on the stage at its time.
  const fs::path clip = dir.path() / "insert.mp4";
  ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x240:d=2:r=10", "-pix_fmt",
                                         "yuv420p", QString::fromStdString(clip.string())}),
            0);
  change_view([&](EditorView& v, auto& cx) {
    auto id = v.assets.import_file(bundle, clip);
    ASSERT_TRUE(id);
    broll::BrollSegment b;
    b.id = 1;
    b.asset_id = *id;
    b.start_ms = 4000;
    b.end_ms = 7000;
    v.project->edit.brolls = {b};
    v.show_brolls = true;
    v.selected_broll = 0;
    v.inspector_tab = InspectorTab::Broll;
    v.set_playhead(5000, cx);
  });
  ASSERT_TRUE(app.run_until([&] { return node("broll-thumb") != nullptr; }, 30s)) << "the poster of the clip";
  EXPECT_TRUE(fs::is_regular_file(editor::poster_path(bundle, view().project->edit.brolls[0].asset_id)));
  EXPECT_GT(at("broll-thumb").size.width, 50);
  ASSERT_TRUE(app.run_until([&] { return node("broll-preview-0") != nullptr; }, 30s)) << "its movie's frame decoded";
  const float tile = at("broll-preview-0").size.width;
  for (int i = 0; i < 3; ++i) click_at(app, global(at("broll-size-minus").center()));
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.brolls[0].size < 0.45f; }, 30s));
  EXPECT_TRUE(app.run_until([&] { return at("broll-preview-0").size.width < tile - 10; }, 30s)) << "the picture shrinks";
  const QImage opaque = steady_card();
  // (Below the inspector's fold on a low window.)
  wheel_into_view("broll-opacity-minus", "inspector-body");
  for (int i = 0; i < 4; ++i) click_at(app, global(at("broll-opacity-minus").center()));
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.brolls[0].opacity < 0.85f; }, 30s));
  EXPECT_TRUE(app.run_until([&] { return differing(card(), opaque) > 10; }, 30s)) << "and fades";
  change_view([](EditorView& v, auto& cx) { v.set_playhead(8500, cx); });
  EXPECT_TRUE(app.run_until([&] { return node("broll-preview-0") == nullptr; }, 30s)) << "only at its time";

  // A crop, taken with Return: the stage shows the cropped frame.
  change_view([](EditorView& v, auto& cx) {
    v.set_playhead(1000, cx);
    v.crop_mode() = true;
  });
  const QImage whole = steady_card();
  change_view([](EditorView& v, auto&) {
    v.snapshot_for_undo();
    v.project->edit.source_crop = {0.25f, 0.25f, 0.25f, 0.25f};
  });
  key("Return");
  ASSERT_TRUE(app.run_until([&] { return !view().crop_mode(); }, 30s)) << "Return ends the crop";
  EXPECT_FALSE(view().undo_pending);
  EXPECT_EQ(node("crop-done"), nullptr);
  EXPECT_TRUE(app.run_until([&] { return differing(card(), whole) > 400; }, 30s)) << "the cropped frame on the stage";
  auto saved = project::Project::open(bundle);
  ASSERT_TRUE(saved);
  EXPECT_FLOAT_EQ(saved->edit.source_crop.left, 0.25f);
  if (const char* out = std::getenv("PIVRA_SHOT_DIR"))
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(QString(out) + "/media-inspectors.png");
}

// Typing into the inspector's fields as a user does: a double click opens
// a time field with its text selected, the typed time moves the zoom when
// Return commits it, a pasted time keeps only what a time field takes, and
// a hex colour typed into the swatch row recolours the stage's backdrop.
TEST_F(InspectorOnScreen, TimeAndHexFieldsTakeTypingOnScreen) {
  project::EditDecision edit = media_edit();
  edit.bg.fill = project::BackgroundFill::solid;
  edit.bg.padding = 12;
  ASSERT_TRUE(open_take(edit));
  window()->activate();
  settle(200ms);

  click_at(app, global(at("zchip-0").center()));
  ASSERT_TRUE(app.run_until([&] { return node("zoom-start-in") != nullptr; }, 30s)) << "the chip opens its panel";
  const QPoint field = global(at("zoom-start-in").center());
  gui::testing::double_click_at(app, field);
  ASSERT_TRUE(app.run_until(
      [&] {
        return view().inline_edit &&
               view().inline_edit->field == editor::FieldId::ZoomStart;
      },
      30s))
      << "the double click opens the field";
  ASSERT_EQ(xdotool(app, {"type", "--delay", "40", "0:01.5"}), 0);
  EXPECT_TRUE(app.run_until([&] { return node("zoom-start-in-text") && node("zoom-start-in-text")->text == "0:01.5"; }, 30s))
      << "the typed text replaces the selected one";
  key("Return");
  ASSERT_TRUE(app.run_until([&] { return !view().inline_edit; }, 30s));
  EXPECT_EQ(view().project->edit.zooms[0].start_ms, 1500u) << "the zoom moved to the typed time";
  EXPECT_TRUE(app.run_until([&] { return node("zoom-start-in-text")->text == "00:01.50"; }, 30s))
      << node("zoom-start-in-text")->text;

  // A pasted time with a stray letter: the field keeps the time.
  QGuiApplication::clipboard()->setText("0:01.2x");
  gui::testing::double_click_at(app, field);
  ASSERT_TRUE(app.run_until([&] { return view().inline_edit.has_value(); }, 30s));
  key("ctrl+v");
  EXPECT_TRUE(app.run_until(
      [&] { return view().inline_edit && view().inline_edit->text == "0:01.2"; },
      30s))
      << (view().inline_edit ? view().inline_edit->text : "closed");
  key("Return");
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.zooms[0].start_ms == 1200; }, 30s))
      << view().project->edit.zooms[0].start_ms;

  // The backdrop's hex field: typed, committed with Return, shown on the stage.
  reveal_tab("tab-bg");
  click_at(app, global(at("tab-bg").center()));
  const std::string hex = fmt::format("hex-{}", static_cast<int>(editor::ColorTarget::BackgroundColor));
  ASSERT_TRUE(app.run_until([&] { return node(hex) != nullptr; }, 30s)) << "the solid backdrop's swatch row";
  const gui::Bounds canvas = at("stage-canvas");
  const gui::Point corner{canvas.left() + 4, canvas.top() + 4};
  click_at(app, global(at(hex).center()));
  ASSERT_TRUE(app.run_until([&] { return view().hex_color_input.has_value(); }, 30s))
      << "the click opens the hex field";
  ASSERT_EQ(xdotool(app, {"key", "ctrl+a", "BackSpace"}), 0);
  ASSERT_EQ(xdotool(app, {"type", "--delay", "40", "2e8b57"}), 0);
  EXPECT_TRUE(app.run_until(
      [&] { return view().hex_color_input == std::optional<std::string>("#2E8B57"); }, 30s))
      << view().hex_color_input.value_or("closed");
  key("Return");
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.bg.color == "#2E8B57"; }, 30s)) << view().project->edit.bg.color;
  EXPECT_TRUE(shows(corner, gui::Rgba{0x2E / 255.0f, 0x8B / 255.0f, 0x57 / 255.0f, 1})) << "the stage's backdrop";
  if (const char* out = std::getenv("PIVRA_SHOT_DIR"))
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(QString(out) + "/typed-fields.png");
}

// The overlay inspector's Start and End, stepped and typed, move the
// overlay within its clamp (at least 400 ms long, within the recording),
// each change one undo step.
TEST_F(InspectorOnScreen, TheOverlayStartAndEndFieldsMoveItWithinTheirClamp) {
  project::EditDecision edit = media_edit();
  edit.view.show_overlays = true;
  edit.overlays = {overlay::OverlaySegment::new_with_mode(1, 2000, 4000, overlay::OverlayMode::box)};
  ASSERT_TRUE(open_take(edit));
  window()->activate();
  settle(200ms);
  const auto& seg = [&]() -> const overlay::OverlaySegment& { return view().project->edit.overlays[0]; };

  click_at(app, global(at("ochip-0").center()));
  ASSERT_TRUE(app.run_until([&] { return node("overlay-end-in-plus") != nullptr; }, 5s)) << "the chip opens its panel";
  for (int i = 0; i < 3; ++i) click_at(app, global(at("overlay-end-in-plus").center()));
  ASSERT_TRUE(app.run_until([&] { return seg().end_ms == 4300; }, 5s)) << "three tenths later: " << seg().end_ms;
  click_at(app, global(at("overlay-start-in-minus").center()));
  ASSERT_TRUE(app.run_until([&] { return seg().start_ms == 1900; }, 5s)) << seg().start_ms;
  EXPECT_TRUE(app.run_until([&] { return node("overlay-start-in-text")->text == "00:01.90"; }, 5s));

  const auto type_into = [&](const char* field, const char* text) {
    const QPoint at_field = global(at(field).center());
    gui::testing::double_click_at(app, at_field);
    ASSERT_TRUE(app.run_until([&] { return view().inline_edit.has_value(); }, 5s));
    ASSERT_EQ(xdotool(app, {"type", "--delay", "40", text}), 0);
    key("Return");
    ASSERT_TRUE(app.run_until([&] { return !view().inline_edit; }, 5s));
  };
  const struct {
    const char* field;
    const char* typed;
    std::uint64_t start, end;
  } typed[] = {
      {"overlay-start-in", "0:04.2", 3900, 4300},  // past the end: 400 ms before it
      {"overlay-end-in", "0:01", 3900, 4300},      // before the start: 400 ms after it
      {"overlay-start-in", "0:00.5", 500, 4300},
      {"overlay-end-in", "0:59", 500, 0},          // past the timeline: its end
  };
  for (const auto& t : typed) {
    SCOPED_TRACE(fmt::format("{} {}", t.field, t.typed));
    type_into(t.field, t.typed);
    const std::uint64_t end = t.end ? t.end : view().project->edit.clips.back().end_ms;
    EXPECT_TRUE(app.run_until([&] { return seg().start_ms == t.start && seg().end_ms == end; }, 5s))
        << seg().start_ms << "–" << seg().end_ms;
  }
  auto saved = project::Project::open(bundle);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->edit.overlays[0].end_ms, 9900u) << "saved";

  // Undo steps back one change at a time.
  key("ctrl+z");
  EXPECT_TRUE(app.run_until([&] { return seg().start_ms == 500 && seg().end_ms == 4300; }, 5s));
  key("ctrl+z");
  EXPECT_TRUE(app.run_until([&] { return seg().start_ms == 3900 && seg().end_ms == 4300; }, 5s));
}

// The sound the playing preview sends out, heard on a sink of the test's
// own: how strong the music's and the voice's tones are in one second of it.
struct Heard {
  double music_db = -200, voice_db = -200;
};
class PrivateSink {
 public:
  PrivateSink() : name_(fmt::format("pivra_mix_{}", ::getpid())) {
    QProcess load;
    load.start("pactl", {"load-module", "module-null-sink", QString::fromStdString("sink_name=" + name_)});
    if (load.waitForFinished(10000) && load.exitCode() == 0) module_ = load.readAllStandardOutput().trimmed();
    // The preview's converter is a child of this process and plays on the default sink it is told.
    if (!module_.isEmpty()) ::setenv("PULSE_SINK", name_.c_str(), 1);
  }
  ~PrivateSink() {
    ::unsetenv("PULSE_SINK");
    if (!module_.isEmpty()) QProcess::execute("pactl", {"unload-module", module_});
  }
  bool ready() const { return !module_.isEmpty(); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  QString module_;
};

// The strength of one frequency in 16-bit mono samples (Goertzel), in dB of full scale.
double tone_db(const QByteArray& pcm, double rate, double frequency) {
  const auto* samples = reinterpret_cast<const std::int16_t*>(pcm.constData());
  const std::size_t n = static_cast<std::size_t>(pcm.size()) / 2;
  if (n == 0) return -200;
  const double k = 2 * std::cos(2 * M_PI * frequency / rate);
  double s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double s0 = samples[i] / 32768.0 + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  return 10 * std::log10(std::max(power, 1e-20) / (double(n) * n / 4));
}

constexpr double kMusicHz = 300, kVoiceHz = 1000;

// The levels over the tenths of a second in which the voice is heard, their
// powers averaged: on a loaded machine the sound may start late into the
// recording, and the silence before it would count as a quieter mix. Fewer
// than five such tenths are nothing heard.
Heard heard_while_voiced(const QByteArray& pcm, double rate) {
  const qsizetype tenth = qsizetype(rate / 10) * 2;
  double music = 0, voice = 0;
  int voiced = 0;
  for (qsizetype at = 0; at + tenth <= pcm.size(); at += tenth) {
    const QByteArray part = pcm.mid(at, tenth);
    const double v = tone_db(part, rate, kVoiceHz);
    if (v < -40) continue;
    voice += std::pow(10.0, v / 10);
    music += std::pow(10.0, tone_db(part, rate, kMusicHz) / 10);
    ++voiced;
  }
  if (voiced < 5) return {};
  return {10 * std::log10(music / voiced), 10 * std::log10(voice / voiced)};
}

TEST_F(InspectorOnScreen, TheMusicVolumeAndDuckingChangeWhatThePreviewPlays) {
  PrivateSink sink;
  if (!sink.ready()) GTEST_SKIP() << "no sound server to load a sink on";
  // A voice track (a steady 1 kHz tone) beside the screen, and music at 300 Hz.
  const auto tone = [&](const char* name, double hz, const char* gain) {
    const fs::path out = dir.path() / name;
    const int status = QProcess::execute(
        "ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", QString("sine=frequency=%1:sample_rate=48000:duration=12").arg(hz),
                   "-af", QString("volume=%1").arg(gain), QString::fromStdString(out.string())});
    return status == 0 ? out : fs::path();
  };
  const fs::path music = tone("music.wav", kMusicHz, "2");
  project::EditDecision edit = media_edit();
  edit.audio.background_music = music.string();
  edit.audio.music_volume = 1.0f;
  edit.audio.sys_volume = 0.0f;
  const auto take = editor::testing::make_bundle(dir.path(), "Mix.cobrune", edit);
  ASSERT_TRUE(take && !music.empty());
  ASSERT_FALSE(tone("Mix.cobrune/mic.wav", kVoiceHz, "4").empty());
  {
    auto text = base::read_file(*take / "session.json");
    ASSERT_TRUE(text);
    auto manifest = store::SessionManifest::deserialize_from_str(*text);
    ASSERT_TRUE(manifest);
    manifest->tracks.push_back({store::TrackKind::mic_audio, "mic.wav"});
    auto out = manifest->serialize();
    ASSERT_TRUE(out && base::replace_file(*take / "session.json", *out));
  }
  bundle = *take;
  update([&](state::AppState& st, auto&) { st.last_project_path = *take; });
  open_editor(state, app);
  ASSERT_TRUE(app.run_until([&] { return editor_view() && editor_view()->project && !editor_view()->loading; }, 30s));
  ASSERT_TRUE(app.run_until([&] { return window()->exposed(); }, 30s));
  window()->activate();
  reveal_tab("tab-audio");
  click_at(app, global(at("tab-audio").center()));
  ASSERT_TRUE(app.run_until([&] { return node("mus-vol") != nullptr; }, 30s)) << "the music's mix panel";

  // Two seconds of what plays from the start of the take, a moment after it began.
  const auto listen = [&]() -> Heard {
    change_view([](EditorView& v, auto& cx) {
      v.playing = false;
      v.set_playhead(0, cx);
      v.toggle_play(cx);
    });
    settle(700ms);
    QProcess rec;
    rec.start("ffmpeg", {"-v", "error", "-f", "pulse", "-i", QString::fromStdString(sink.name() + ".monitor"), "-t", "2",
                         "-ac", "1", "-ar", "16000", "-f", "s16le", "-"});
    app.run_until([&] { return rec.state() == QProcess::NotRunning; }, 15s);
    rec.waitForFinished(1000);
    const QByteArray pcm = rec.readAllStandardOutput();
    change_view([](EditorView& v, auto& cx) {
      if (v.playing) v.toggle_play(cx);
    });
    return heard_while_voiced(pcm, 16000);
  };
  const Heard loud = listen();
  ASSERT_GT(loud.music_db, -40) << "the music plays";
  ASSERT_GT(loud.voice_db, -40) << "and the voice";

  // The volume slider dragged most of the way down: the music is quieter, the
  // voice is not. The mix panel sits below the music row: the wheel brings it up.
  const gui::Bounds pane = at("inspector-body");
  for (int i = 0; i < 20 && at("mus-vol").bottom() > pane.bottom() - 8; ++i) {
    const QPoint over = global(pane.center());
    ASSERT_EQ(gui::testing::wheel_at(app, over, true), 0);
    settle(50ms);
  }
  const gui::Bounds track = at("mus-vol");
  ASSERT_LT(track.bottom(), pane.bottom()) << "the slider is in view";
  drag(track.center(), {track.left() + track.size.width * 0.1f, track.center().y});
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.audio.music_volume < 0.3f; }, 30s))
      << view().project->edit.audio.music_volume;
  const Heard soft = listen();
  EXPECT_LT(soft.music_db, loud.music_db - 10) << loud.music_db << " -> " << soft.music_db;
  EXPECT_NEAR(soft.voice_db, loud.voice_db, 3);

  // Back to full, with ducking switched on: the voice pushes the music down.
  change_view([](EditorView& v, auto&) { v.project->edit.audio.music_volume = 1.0f; });
  click_at(app, global(at("voice-ducking").center()));
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.audio.voice_ducking; }, 30s));
  const Heard ducked = listen();
  EXPECT_LT(ducked.music_db, loud.music_db - 4) << loud.music_db << " -> " << ducked.music_db;
  EXPECT_GT(ducked.voice_db, -40);
}

QColorDialog* shown_chooser() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QColorDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

TEST_F(InspectorOnScreen, TheColourChooserDrivesItsTargetWhileOpen) {
  ASSERT_TRUE(open_take());
  (void)editor()->root(app)->update(app, [](EditorView& v, gui::Context<EditorView>& cx) {
    v.open_color_panel(editor::ColorTarget::CursorColor, cx);
    cx.notify();
  });
  QColorDialog* chooser = nullptr;
  ASSERT_TRUE(app.run_until([&] { return (chooser = shown_chooser()) != nullptr; }, 30s)) << "the chooser is on screen";
  EXPECT_EQ(*view().hex_color_input, "#8B7CF6") << "the hex field shows the target's colour";
  settle(300ms);  // placed by the window manager
  QLineEdit* html = nullptr;
  for (QLineEdit* e : chooser->findChildren<QLineEdit*>())
    if (e->text().startsWith('#')) html = e;
  ASSERT_NE(html, nullptr);
  click_at(app, html->mapToGlobal(html->rect().center()));
  ASSERT_EQ(xdotool(app, {"key", "ctrl+a", "type", "--delay", "30", "#12ab34"}), 0);
  ASSERT_EQ(xdotool(app, {"key", "Tab"}), 0);
  EXPECT_TRUE(app.run_until([&] { return view().project->edit.cursor.color == "#12AB34"; }, 30s))
      << "the cursor takes the chosen colour while the chooser is open: " << view().project->edit.cursor.color;
  EXPECT_EQ(*view().hex_color_input, "#12AB34");
  EXPECT_EQ(view().color_panel_target(), editor::ColorTarget::CursorColor);
  chooser->hide();
  EXPECT_TRUE(app.run_until(
      [&] { return !view().color_panel_target() && !view().hex_color_input; }, 30s))
      << "closing the chooser lets the target go and closes the hex field";
  EXPECT_EQ(view().project->edit.cursor.color, "#12AB34");
}

}  // namespace
}  // namespace pivra::windows
