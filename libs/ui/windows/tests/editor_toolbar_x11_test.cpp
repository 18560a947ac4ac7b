// The editor's toolbar, menus, popovers and dialogs on the test X server,
// opened on a recorded fixture bundle as the window flows open it: the
// split button cuts at the playhead (two chips), 2x in the rate menu plays
// the stage twice as fast with the sound's tempo following, Low quality
// decodes the preview 672 px wide, the tracks popover hides the zoom row
// (its row acts: nothing closes the popover first), a press beside an open
// menu only closes it, the toast's Copy button puts its text on the
// clipboard, the typed-word confirmation deletes a zoom only for the word of
// the interface language, Chinese chosen in the settings window redraws
// the editor in Chinese at once, and the command palette finds, runs and
// closes from the keyboard, a marker dropped at the playhead is edited
// in its dialog, its menu and the inspector's Markers tab and deleted, and the
// cutting tools cut a take with three pauses, a typing run and a
// transcript: smart clip's pauses gone from the
// timeline and skipped by the playing preview, the typing run at 3×, and a
// word deleted in the word editor cut from the timeline.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QProcess>
#include <QWidget>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/transcript/transcript.h"
#include "ui/editor/dialogs/cutting_state.h"
#include "ui/editor/dialogs/marker_state.h"
#include "ui/editor/markers.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/tests/fixture.h"
#include "ui/editor/toast_state.h"
#include "ui/preview/preview.h"
#include "ui/windows/app_windows.h"
#include "ui/windows/tests/editor_on_screen.h"
#include "ui/windows/tests/windows_harness.h"
#include "gui/tests/x11_input.h"

namespace pivra::windows {
namespace {

using F = editor::testing::FixtureFacts;
using gui::testing::click_at;
using gui::testing::xdotool;

// The clipboard as another program on the display reads it (the loop runs
// meanwhile: this process owns the clipboard and answers the request).
std::string clipboard_from_outside(gui::App& app) {
  QProcess p;
  p.start("xclip", {"-o", "-selection", "clipboard"});
  if (!p.waitForStarted(3000)) return {};
  app.run_until([&] { return p.state() == QProcess::NotRunning; }, 5s);
  return p.readAllStandardOutput().toStdString();
}

struct ToolbarOnScreen : EditorOnScreen {
  ~ToolbarOnScreen() override { manager::init("en-US", {}); }
  // `prepare` adds what a test needs to the bundle before it opens.
  bool open_take(std::optional<project::EditDecision> edit = std::nullopt,
                 const std::function<bool(const fs::path&)>& prepare = {}) {
    if (!edit) {
      edit.emplace();
      edit->auto_zoom = false;
    }
    const auto take = editor::testing::make_bundle(dir.path(), "Toolbar.cobrune", edit);
    if (!take || (prepare && !prepare(*take))) return false;
    update([&](state::AppState& s, auto&) {
      s.last_project_path = *take;
      s.settings.general.locale = "en-US";
    });
    manager::init("en-US", {});
    open_editor(state, app);
    const bool shown = app.run_until([&] { return editor_view() && editor_view()->screen_frame() && !editor_view()->loading; }, 30s) &&
                       app.run_until([&] { return window()->exposed(); }, 5s);
    settle(500ms);
    window()->activate();
    settle(200ms);
    return shown;
  }
  gui::Bounds at(std::string_view id) {
    window()->draw();
    const gui::Node* n = window()->tree().find(id);
    return n ? n->bounds : gui::Bounds{};
  }
  bool shown(std::string_view id) { return at(id).size.width > 0; }
  QPoint global(gui::Point p) { return window()->qt_widget()->mapToGlobal(QPoint(int(p.x), int(p.y))); }
  void click(std::string_view id) {
    ASSERT_TRUE(shown(id)) << id;
    click_at(app, global(at(id).center()));
  }
  // The first text under an element (a button's label).
  std::string label_of(std::string_view id) {
    window()->draw();
    const gui::Node* n = window()->tree().find(id);
    std::vector<const gui::Node*> stack{n};
    while (!stack.empty()) {
      const gui::Node* c = stack.back();
      stack.pop_back();
      if (!c) continue;
      if (c->kind == gui::NodeKind::Text) return c->text;
      for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back(it->get());
    }
    return {};
  }
  // Every text under an element, in order.
  std::string texts_of(std::string_view id) {
    window()->draw();
    std::string out;
    std::function<void(const gui::Node*)> walk = [&](const gui::Node* n) {
      if (!n) return;
      if (n->kind == gui::NodeKind::Text) out += n->text + " ";
      for (const auto& c : n->children) walk(c.get());
    };
    walk(window()->tree().find(id));
    return out;
  }
  std::size_t clip_count() { return view().project ? view().project->edit.clips.size() : 0; }
  void type(const std::string& text) { ASSERT_EQ(xdotool(app, {"type", "--delay", "40", QString::fromStdString(text)}), 0); }
};

TEST_F(ToolbarOnScreen, SplitRateAndQualityActOnThePreview) {
  ASSERT_TRUE(open_take()) << "ffmpeg makes the fixture, the editor shows it";

  // The split button cuts at the playhead: two chips.
  change_view([](EditorView& v, auto& cx) { v.seek_to(4000, cx); });
  click("ed-split-keep");
  ASSERT_TRUE(app.run_until([&] { return clip_count() == 2 && shown("clip-1"); }, 30s));
  EXPECT_NEAR(at("clip-0").size.width / at("tl-clips").size.width, 0.4, 0.02);
  EXPECT_FALSE(view().playing) << "a cut leaves the preview paused at the playhead";

  // The toast's Copy button: another program reads its text from the clipboard.
  ASSERT_TRUE(app.run_until([&] { return shown("editor-toast-copy"); }, 30s));
  const std::string said = *view().toast_text();
  click("editor-toast-copy");
  ASSERT_TRUE(app.run_until([&] { return view().toast_state->toast_copied; }, 30s));
  std::string pasted;
  app.run_until([&] { return (pasted = clipboard_from_outside(app)) == said; }, 5s);
  EXPECT_EQ(pasted, said);

  // 2x from the rate menu: a row's click acts (the menu is not closed first).
  click("ed-rate");
  ASSERT_TRUE(app.run_until([&] { return shown("ed-rate-menu"); }, 30s));
  ASSERT_TRUE(shown("rate-2"));
  click("rate-2");
  ASSERT_TRUE(app.run_until([&] { return view().playback_rate == 2.0f && !view().rate_menu_open; }, 30s));
  EXPECT_EQ(label_of("ed-rate"), "2×");

  // Played at twice the speed: the playhead goes 2 s while the sound device
  // plays 1 s of the sound (at that tempo), never ahead of what was heard.
  // Read after the tick that set the playhead, the sound is a little on; at
  // some reading the playhead has just caught up, where 1x would fall 1 s behind.
  change_view([](EditorView& v, auto& cx) { v.seek_to(0, cx); });
  click("ed-play");
  ASSERT_TRUE(app.run_until([&] { return view().playing; }, 30s));
  const std::uint64_t at_start = view().playhead_ms;
  // Heard, not only reported: a picture that starts before its sound runs
  // on the clock while the stream's first report still says 0 ms.
  ASSERT_TRUE(app.run_until([&] { return heard_ms(view()).value_or(0) > 0 && view().playhead_ms > at_start; }, 30s))
      << "the sound plays and the playhead moves";
  // Read from the first tick that heard it: a picture started on the clock
  // before its sound is ahead of it until then (a loaded machine's sound
  // starts a little behind the picture, which then steps back to it).
  const std::uint64_t unheard = view().playhead_ms;
  ASSERT_TRUE(app.run_until([&] { return view().playhead_ms != unheard; }, 30s)) << "a tick after the sound was heard";
  const std::uint64_t anchor = view().play_start_ms;
  const std::uint64_t from = view().playhead_ms;
  double ahead = -1e9, behind_late = 1e9;
  ASSERT_TRUE(app.run_until([&] {
    const auto played = heard_ms(view());
    if (!played || view().play_start_ms != anchor) return true;
    const double lead = double(view().playhead_ms - anchor) - 2.0 * *played;
    ahead = std::max(ahead, lead);
    if (view().playhead_ms >= from + 1000) behind_late = std::min(behind_late, -lead);
    return view().playhead_ms >= from + 2000;
  }, 30s)) << "the playhead moved 2 s on";
  EXPECT_EQ(view().play_start_ms, anchor) << "the sound's clock was let go";
  EXPECT_LE(ahead, 1.0) << "ms the playhead ran ahead of twice the sound heard";
  EXPECT_LT(behind_late, 100.0) << "ms the playhead kept behind twice the sound heard";
  const auto sound = view().preview_audio_request(view().source_position_ms(), view().effective_rate());
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->rate, 2.0f) << "the sound plays at the picture's rate";
  click("ed-play");
  ASSERT_TRUE(app.run_until([&] { return !view().playing; }, 30s));

  // Low quality: the preview decodes 672 px wide frames.
  click("ed-quality");
  ASSERT_TRUE(app.run_until([&] { return shown("quality-Low"); }, 30s));
  click("quality-Low");
  ASSERT_TRUE(app.run_until([&] { return view().preview_quality == project::PreviewQuality::low; }, 30s));
  EXPECT_EQ(view().preview_size(), (std::pair<std::uint32_t, std::uint32_t>{672, 378}));
  EXPECT_TRUE(app.run_until([&] { return view().screen_frame() && (*view().screen_frame())->image.width() == 672; }, 30s))
      << "the stage shows a 672 px frame";
  EXPECT_FALSE(shown("ed-quality-menu"));
}

TEST_F(ToolbarOnScreen, TheTracksPopoverHidesARowAndAPressBesideAMenuOnlyClosesIt) {
  ASSERT_TRUE(open_take());
  ASSERT_TRUE(shown("tl-zooms"));

  // A press beside an open menu closes it and reaches nothing beneath: the
  // ruler under the pointer does not seek.
  click("ed-quality");
  ASSERT_TRUE(app.run_until([&] { return shown("ed-quality-menu"); }, 30s));
  const std::uint64_t playhead = view().playhead_ms;
  const gui::Bounds ruler = at("tl-ruler");
  click_at(app, global({ruler.left() + 0.6f * ruler.size.width, ruler.center().y}));
  ASSERT_TRUE(app.run_until([&] { return !view().quality_menu_open; }, 30s));
  EXPECT_EQ(view().playhead_ms, playhead);

  click("ed-layers");
  ASSERT_TRUE(app.run_until([&] { return shown("ed-layers-menu"); }, 30s));
  click("Show zoom track");
  ASSERT_TRUE(app.run_until([&] { return !view().show_zoom_track; }, 30s)) << "the row acted";
  EXPECT_FALSE(shown("tl-zooms")) << "the zoom row left the timeline";
  EXPECT_FALSE(shown("ed-layers-menu")) << "and the popover closed after it";

  click("ed-layers");
  ASSERT_TRUE(app.run_until([&] { return shown("ed-layers-menu"); }, 30s));
  click("Show zoom track");
  ASSERT_TRUE(app.run_until([&] { return view().show_zoom_track && shown("tl-zooms"); }, 30s));
}

project::EditDecision two_zooms() {
  project::EditDecision e;
  e.auto_zoom = false;
  e.view.media_epoch_ms = F::kFirstFrameMs;
  e.clips = {project::TimelineClip{1, 0, 9900, 1, 1, {}, {}, false}};
  for (std::uint64_t i = 0; i < 2; ++i) {
    project::ZoomSegment z;
    z.id = i + 1;
    z.start_ms = 1000 + 4000 * i;
    z.end_ms = z.start_ms + 1500;
    z.manual = true;
    e.zooms.push_back(z);
  }
  return e;
}

TEST_F(ToolbarOnScreen, TheDeleteConfirmationTakesOnlyTheWordOfTheLanguage) {
  ASSERT_TRUE(open_take(two_zooms()));
  ASSERT_EQ(view().project->edit.zooms.size(), 2u);

  // The zoom inspector's Delete Segment opens it for the first zoom.
  change_view([](EditorView& v, auto&) { v.begin_delete_confirm(0, false); });
  ASSERT_TRUE(app.run_until([&] { return shown("delete-confirm-card"); }, 30s));
  EXPECT_TRUE(shown("delete-confirm-scrim"));
  type("delete");
  ASSERT_TRUE(app.run_until([&] { return view().delete_confirm && view().delete_confirm->typed == "delete"; }, 30s));
  click("delete-confirm-ok");
  settle(300ms);
  EXPECT_TRUE(view().delete_confirm) << "lower case is not the word: the button is inert";
  EXPECT_EQ(view().project->edit.zooms.size(), 2u);

  for (int i = 0; i < 6; ++i) ASSERT_EQ(xdotool(app, {"key", "BackSpace"}), 0);
  type(" DELETE ");
  ASSERT_TRUE(app.run_until([&] { return view().delete_confirm && view().delete_confirm->typed == " DELETE "; }, 30s));
  click("delete-confirm-ok");
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.zooms.size() == 1; }, 30s)) << "the word, blanks trimmed";
  EXPECT_FALSE(view().delete_confirm);
  EXPECT_EQ(view().project->edit.zooms[0].id, 2u) << "the zoom it was opened for went";
  EXPECT_FALSE(shown("delete-confirm-card"));
  EXPECT_FALSE(shown("zchip-1"));

  // A press on the scrim closes it and deletes nothing.
  change_view([](EditorView& v, auto&) { v.begin_delete_confirm(0, false); });
  ASSERT_TRUE(app.run_until([&] { return shown("delete-confirm-card"); }, 30s));
  const gui::Bounds card = at("delete-confirm-card");
  click_at(app, global({card.left() - 40, card.top() - 40}));
  ASSERT_TRUE(app.run_until([&] { return !view().delete_confirm; }, 30s));
  EXPECT_EQ(view().project->edit.zooms.size(), 1u);

  // In Chinese the word is 删除: typed through the input method path.
  manager::init("zh-CN", {});
  change_view([](EditorView& v, auto&) { v.begin_delete_confirm(0, false); });
  ASSERT_TRUE(app.run_until([&] { return shown("delete-confirm-card"); }, 30s));
  EXPECT_EQ(label_of("delete-confirm-cancel"), "取消");
  type("DELETE");
  ASSERT_TRUE(app.run_until([&] { return view().delete_confirm && view().delete_confirm->typed == "DELETE"; }, 30s));
  click("delete-confirm-ok");
  settle(300ms);
  EXPECT_EQ(view().project->edit.zooms.size(), 1u) << "the English word does not delete in Chinese";
  change_view([](EditorView& v, auto&) {
    v.delete_confirm->typed.clear();
    v.text_selection = {0, 0};
    v.ime_replace_text(std::nullopt, "删除", false);
  });
  ASSERT_TRUE(app.run_until([&] { return view().delete_confirm && view().delete_confirm->typed == "删除"; }, 30s));
  click("delete-confirm-ok");
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.zooms.empty(); }, 30s));
}

TEST_F(ToolbarOnScreen, ChineseChosenInTheSettingsRedrawsTheEditorAtOnce) {
  ASSERT_TRUE(open_take());
  EXPECT_EQ(label_of("ed-layers"), "Zoom & Pan");
  open_settings_page(state, SettingsPage::General, app);
  gui::Window* settings = nullptr;
  ASSERT_TRUE(app.run_until([&] { return (settings = read().window_slots.settings.window(app)) && settings->exposed(); }, 30s));
  settle(300ms);
  settings->draw();
  const gui::Node* chinese = settings->tree().find("language-2");
  ASSERT_NE(chinese, nullptr);
  click_at(app, settings->qt_widget()->mapToGlobal(QPoint(int(chinese->bounds.center().x), int(chinese->bounds.center().y))));
  ASSERT_TRUE(app.run_until([&] { return label_of("ed-layers") == "缩放与平移"; }, 30s)) << label_of("ed-layers");
  EXPECT_EQ(label_of("ed-quality"), "高");
}

TEST_F(ToolbarOnScreen, ThePaletteFindsSplitRunsItWithReturnAndClosesWithEscape) {
  ASSERT_TRUE(open_take());
  change_view([](EditorView& v, auto& cx) { v.seek_to(6000, cx); });
  ASSERT_EQ(xdotool(app, {"key", "ctrl+shift+p"}), 0);
  ASSERT_TRUE(app.run_until([&] { return view().palette_open && shown("palette-card"); }, 30s));
  // By its search words: "keep" is Split's ("keep both sides"), and it
  // comes first of the matches in the palette's own order.
  type("keep");
  ASSERT_TRUE(app.run_until([&] { return view().palette_query == "keep"; }, 30s));
  window()->draw();
  const gui::Node* list = window()->tree().find("palette-list");
  ASSERT_TRUE(list && !list->children.empty());
  const std::string first = list->children.front()->id;
  EXPECT_EQ(label_of(first), "Split at playhead") << "the first match";
  EXPECT_EQ(window()->tree().find(first)->children.back()->text, "Ctrl+2") << "its chord as this desktop names it";
  for (const auto& row : list->children) EXPECT_NE(label_of(row->id), "Play / Pause");

  ASSERT_EQ(xdotool(app, {"key", "Return"}), 0);
  ASSERT_TRUE(app.run_until([&] { return clip_count() == 2 && shown("clip-1"); }, 30s)) << "Return split the clip";
  EXPECT_NEAR(at("clip-0").size.width / at("tl-clips").size.width, 0.6, 0.02);
  EXPECT_FALSE(view().palette_open);
  EXPECT_FALSE(shown("palette-card"));

  ASSERT_EQ(xdotool(app, {"key", "ctrl+shift+p"}), 0);
  ASSERT_TRUE(app.run_until([&] { return shown("palette-card"); }, 30s));
  EXPECT_TRUE(view().palette_query.empty());
  ASSERT_EQ(xdotool(app, {"key", "Escape"}), 0);
  ASSERT_TRUE(app.run_until([&] { return !view().palette_open && !shown("palette-card"); }, 30s));
  EXPECT_EQ(clip_count(), 2u) << "closing runs nothing";
}

TEST_F(ToolbarOnScreen, AMarkerIsDroppedEditedInItsDialogAndDeleted) {
  ASSERT_TRUE(open_take());
  change_view([](EditorView& v, auto& cx) { v.seek_to(3000, cx); });
  click("tl-add-marker");
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.markers.size() == 1 && shown("mk-flag-0"); }, 30s));
  const auto& m = view().project->edit.markers[0];
  EXPECT_EQ(m.start_ms, 3000u);
  EXPECT_EQ(m.end_ms, 4000u);
  EXPECT_EQ(label_of("mk-flag-0"), "Note 1");
  const gui::Bounds ruler = at("tl-ruler");
  std::uint64_t total = 0;
  for (const auto& c : view().project->edit.clips) total += c.end_ms - c.start_ms;
  EXPECT_NEAR(at("mk-flag-0").left(), ruler.left() + ruler.size.width * 3000.0f / float(total), 3) << "at its start on the ruler";

  // A double click opens its dialog; a label typed and a kind chosen show on the flag.
  const QPoint flag = global(at("mk-flag-0").center());
  gui::testing::double_click_at(app, flag);
  ASSERT_TRUE(app.run_until([&] { return view().marker_ui->marker_dialog == 0u && shown("marker-edit-card"); }, 30s));
  click("mk-sheet-label");
  ASSERT_TRUE(app.run_until([&] { return view().marker_text_input.has_value(); }, 30s));
  ASSERT_EQ(xdotool(app, {"key", "ctrl+a"}), 0);
  type("Intro");
  ASSERT_TRUE(app.run_until([&] { return view().marker_text_input && view().marker_text_input->text == "Intro"; }, 30s));
  click("mk-sheet-kind");
  ASSERT_TRUE(app.run_until([&] { return shown("mk-sheet-kind-opt-cut"); }, 30s));
  click("mk-sheet-kind-opt-cut");
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.markers[0].kind == marker::MarkerKind::cut; }, 30s));
  EXPECT_EQ(view().project->edit.markers[0].label, "Intro") << "choosing a kind wrote the typed label first";
  click("mk-done");
  ASSERT_TRUE(app.run_until([&] { return !view().marker_ui->marker_dialog && !shown("marker-edit-card"); }, 30s));
  EXPECT_EQ(label_of("mk-flag-0"), "Intro");
  window()->draw();
  const gui::Node* shown_flag = window()->tree().find("mk-flag-0");
  ASSERT_TRUE(shown_flag && shown_flag->style.background);
  EXPECT_EQ(shown_flag->style.background->r, editor::marker_kind_color(marker::MarkerKind::cut).r) << "in the cut's colour";

  // A right click on the flag opens its menu where the pointer is; its Edit opens the dialog again.
  const QPoint right_at = global(at("mk-flag-0").center());
  gui::testing::click_at(app, right_at, 3);
  ASSERT_TRUE(app.run_until([&] { return shown("marker-menu") && shown("Jump to Start") && shown("Remove"); }, 30s));
  EXPECT_NEAR(at("marker-menu").left(), at("mk-flag-0").center().x, 2) << "at the pointer";
  if (const char* out = std::getenv("PIVRA_STAGE_SHOTS"))
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(
        QString::fromStdString(fmt::format("{}/marker-menu.png", out)));
  click("Edit");
  ASSERT_TRUE(app.run_until([&] { return !shown("marker-menu") && shown("marker-edit-card"); }, 30s));
  EXPECT_EQ(view().marker_ui->marker_dialog, 0u);
  click("mk-done");
  ASSERT_TRUE(app.run_until([&] { return !shown("marker-edit-card"); }, 30s));

  // The inspector's Markers tab edits the same marker: its row, and a label typed there.
  ASSERT_TRUE(app.run_until([&] { return shown("mk-row-0") && shown("mk-insp-label"); }, 30s));
  EXPECT_EQ(label_of("mk-row-0"), "Intro");
  click("mk-insp-label");
  ASSERT_TRUE(app.run_until([&] { return view().marker_text_input.has_value(); }, 30s));
  ASSERT_EQ(xdotool(app, {"key", "ctrl+a"}), 0);
  type("Opening");
  ASSERT_EQ(xdotool(app, {"key", "Return"}), 0);
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.markers[0].label == "Opening"; }, 30s));
  ASSERT_TRUE(app.run_until([&] { return label_of("mk-flag-0") == "Opening"; }, 30s)) << "the flag follows";

  // Backspace deletes the selected marker: the flag goes.
  ASSERT_EQ(xdotool(app, {"key", "BackSpace"}), 0);
  ASSERT_TRUE(app.run_until([&] { return view().project->edit.markers.empty(); }, 30s));
  EXPECT_FALSE(shown("mk-flag-0"));
}


// The take: its microphone pauses at 2–3 s, 5–5.6 s and 7–8.5 s, ten keys
// typed from 3 s, and a transcript of four words.
bool add_cutting_material(const fs::path& take) {
  std::vector<std::uint64_t> keys;
  for (std::uint64_t i = 0; i < 10; ++i) keys.push_back(3000 + 150 * i);
  transcribe::Transcript t;
  t.engine = "whisper";
  t.words = {{600, 900, "hello", {}, {}}, {1000, 1400, "there", {}, {}}, {1500, 1900, "um", {}, {}}, {6000, 6400, "world", {}, {}}};
  t.segments = transcribe::group_segments(t.words);
  return editor::testing::write_tone_wav(take / "audio_mic.wav", 10'000, {{2000, 3000}, {5000, 5600}, {7000, 8500}}) &&
         editor::testing::append_key_presses(take, keys) && transcribe::save_transcript(take, t).has_value();
}

// In a short window the cutting dialogs keep their buttons in view at
// their bottom (their lists scroll instead), and the buttons take clicks.
TEST_F(ToolbarOnScreen, TheCuttingDialogsKeepTheirButtonsInAShortWindow) {
  ASSERT_TRUE(open_take(std::nullopt, &add_cutting_material));
  window()->qt_widget()->resize(1024, 640);  // the editor's smallest
  ASSERT_TRUE(app.run_until([&] { return window()->viewport_size().height <= 640; }, 5s));
  settle(300ms);
  const float window_height = window()->viewport_size().height;
  const struct {
    const char* opener;
    const char* panel;
    std::vector<const char*> buttons;
    const char* apply;
  } dialogs[] = {
      {"ed-smart-clip", "smart-clip-dialog", {"sc-reanalyze", "sc-cancel", "sc-apply"}, "sc-apply"},
      {"ed-typing-speed", "typing-speed-panel", {"ts-cancel", "ts-apply"}, "ts-apply"},
  };
  std::size_t clips = clip_count();
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.panel);
    click(d.opener);
    ASSERT_TRUE(app.run_until([&] { return shown(d.panel) && shown(d.apply); }, 5s));
    const gui::Bounds panel = at(d.panel);
    EXPECT_LE(panel.bottom(), window_height) << "the panel within the window";
    for (const char* button : d.buttons) {
      const gui::Bounds b = at(button);
      EXPECT_GE(b.size.height, 31.5f) << button << " whole";
      EXPECT_LE(b.bottom(), panel.bottom() - 8) << button << " inside the panel";
    }
    if (const char* out = std::getenv("PIVRA_STAGE_SHOTS"))
      QGuiApplication::primaryScreen()
          ->grabWindow(0)
          .toImage()
          .save(QString::fromStdString(fmt::format("{}/{}-short-window.png", out, d.panel)));
    click(d.apply);
    EXPECT_TRUE(app.run_until([&] { return !shown(d.panel) && clip_count() > clips; }, 5s)) << "the click reached it";
    clips = clip_count();
  }
}

TEST_F(ToolbarOnScreen, CuttingToolsCutPausesTypingAndWordsFromTheTimeline) {
  ASSERT_TRUE(open_take(std::nullopt, &add_cutting_material));
  ASSERT_TRUE(view().transcript) << "the transcript opened with the take";

  // Smart clip from the toolbar lists the three pauses.
  click("ed-smart-clip");
  ASSERT_TRUE(app.run_until([&] { return shown("smart-clip-dialog"); }, 30s));
  EXPECT_EQ(label_of("sc-thresh-value"), "-30.0 dB");
  EXPECT_EQ(label_of("sc-hit-0"), "00:02.00 \u2013 00:03.00  1.0s");
  EXPECT_EQ(label_of("sc-hit-1"), "00:05.00 \u2013 00:05.60  0.6s");
  EXPECT_EQ(label_of("sc-hit-2"), "00:07.00 \u2013 00:08.50  1.5s");
  EXPECT_FALSE(shown("sc-hit-3"));
  EXPECT_EQ(label_of("sc-result"), "3 pauses · 2.8s shorter (28%)");

  // Apply: four chips on screen, the dialog closed, the cut middles gone.
  click("sc-apply");
  ASSERT_TRUE(app.run_until([&] { return clip_count() == 4 && shown("clip-3"); }, 30s));
  EXPECT_FALSE(shown("smart-clip-dialog"));
  EXPECT_EQ(*view().toast_text(), "Shortened 3 pauses · 2.8s off the timeline");
  EXPECT_EQ(view().project->edit.clips[1].start_ms, 2950u);

  // The playing preview skips a cut: the playhead never stands inside it.
  change_view([](EditorView& v, auto& cx) { v.seek_to(1500, cx); });
  click("ed-play");
  ASSERT_TRUE(app.run_until([&] { return view().playing; }, 30s));
  std::vector<std::uint64_t> seen;
  app.run_until([&] {
    seen.push_back(view().playhead_ms);
    return view().playhead_ms > 3300 || !view().playing;
  }, 10s);
  click("ed-play");
  EXPECT_GT(seen.back(), 3300u) << "playback went on past the cut";
  EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](std::uint64_t t) { return t > 2150 && t < 2850; }));

  // The typing run, inside the second clip now, plays at 3×.
  click("ed-typing-speed");
  ASSERT_TRUE(app.run_until([&] { return shown("typing-speed-panel") && shown("ts-hit-0"); }, 30s));
  click("ts-apply");
  ASSERT_TRUE(app.run_until([&] { return !view().cutting->typing_speed_open; }, 30s));
  EXPECT_EQ(*view().toast_text(), "Speeded up 1 typing run to 3× · about 00:01.00 shorter");
  std::size_t fast = 0;
  for (std::size_t i = 0; i < clip_count(); ++i) {
    if (view().project->edit.clips[i].speed == 3.0f) {
      ++fast;
      EXPECT_NE(texts_of(fmt::format("clip-{}", i)).find("3x"), std::string::npos) << "the chip says its speed";
    }
  }
  EXPECT_EQ(fast, 1u);

  // The word editor: "um" clicked and deleted leaves the timeline.
  change_view([](EditorView& v, auto&) {
    v.inspector_tab = editor::InspectorTab::Captions;
    v.transcript_editor_open = true;
  });
  ASSERT_TRUE(app.run_until([&] { return shown("tx-w-2"); }, 30s));
  click("tx-w-2");
  ASSERT_TRUE(app.run_until([&] { return view().transcript_selection.contains(2); }, 30s));
  EXPECT_EQ(view().playhead_ms, 1500u) << "the playhead on the word";
  click("tx-del");
  ASSERT_TRUE(app.run_until([&] { return view().transcript_selection.empty(); }, 30s));
  EXPECT_EQ(*view().toast_text(), "Cut 1 word from the timeline");
  for (const auto& c : view().project->edit.clips) EXPECT_FALSE(c.start_ms < 1900 && 1500 < c.end_ms) << c.start_ms;
  EXPECT_FALSE(shown("tx-w-2")) << "the cut word left the editor";
  click("tx-back");
  ASSERT_TRUE(app.run_until([&] { return !view().transcript_editor_open && !shown("tx-editor"); }, 30s));
}

}  // namespace
}  // namespace pivra::windows
