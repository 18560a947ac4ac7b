// The export dialog's derived texts and opener, the export file name made
// safe, the snapshots the export workers get, the dialog's lists in a
// window, the progress panel's cancel, and the assistant's tool runs with
// their undo steps.

#include <gtest/gtest.h>

#include "export/ffmpeg_graph.h"
#include "gui/dialogs.h"
#include "ui/state/export_dialog.h"
#include "gui/window.h"
#include "i18n/manager.h"
#include "ui/editor/dialogs/export_dialog.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/export_jobs.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/tests/harness.h"
#include "ui/editor/toast_state.h"
#include "ui/preview/seek_frames.h"

namespace pivra::editor::testing {
namespace {

using settings::ExportFormat;

json::Value ms_arg(const char* key, std::uint64_t ms) {
  json::Object o;
  o.insert_or_assign(key, json::Value::unsigned_int(ms));
  return json::Value(std::move(o));
}

TEST(ExportTexts, OutputNameDurationAndResolution) {
  struct {
    std::string_view typed;
    ExportFormat format;
    std::string_view shown;
  } names[] = {{"", ExportFormat::mp4, "Cobrune.mp4"},
               {"   ", ExportFormat::fcp_xml, "Cobrune.fcpxml"},
               {"  Demo ", ExportFormat::mp4, "Demo.mp4"},
               {"Take", ExportFormat::mov_hevc, "Take.mov"},
               {"Loop", ExportFormat::gif, "Loop.gif"}};
  for (const auto& n : names) EXPECT_EQ(export_output_name(n.typed, n.format), n.shown) << n.typed;

  const std::pair<std::uint64_t, std::string_view> durations[] = {
      {0, "00:00"}, {187'000, "03:07"}, {3'599'999, "59:59"}, {3'600'000, "1:00:00"}, {36'000'000, "10:00:00"}};
  for (const auto& [ms, text] : durations) EXPECT_EQ(export_duration_text(ms), text) << ms;

  manager::init("en-US", {});
  EXPECT_EQ(export_resolution_label(settings::ExportResolution::original, {1920, 1080}), "Original 1920×1080");
  EXPECT_EQ(export_resolution_label(settings::ExportResolution::uhd4k, {1920, 1080}), "4K");
  EXPECT_EQ(export_format_label(ExportFormat::mov_pro_res), "MOV (ProRes 4444)");
}

TEST(ExportTexts, FileStemIsOneSafeComponent) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Demo", "Demo"},
      {"  Demo take  ", "Demo take"},
      {"../../etc/passwd", "_._etc_passwd"},
      {"a/b\\c:d", "a_b_c_d"},
      {"-rf", "rf"},
      {".hidden", "hidden"},
      {"bell\x07tab\tname", "belltabname"},
      {"Demo..", "Demo"},
      {"..", ""},
      {"演示 1", "演示 1"},
  };
  for (const auto& [typed, stem] : cases) EXPECT_EQ(safe_file_stem(typed), stem) << typed;
  EXPECT_EQ(safe_file_stem(std::string(300, 'x')).size(), 200u);
  EXPECT_EQ(safe_file_stem("x" + std::string(200, 'a') + "\u00e9").size(), 200u) << "cut before a character, not inside";
  EXPECT_EQ(safe_file_stem(std::string(199, 'a') + "\u00e9").size(), 199u);
  EXPECT_EQ(export_file_stem(" \t ", "My take"), "My take") << "nothing usable: the project's name";
  EXPECT_EQ(export_file_stem("", ".."), "Untitled");
}

struct ExportView : ::testing::Test, EditorWindowHarness {
  std::shared_ptr<gui::FakeFileDialogs> dialogs = std::make_shared<gui::FakeFileDialogs>(app);
  ExportView() {
    gui::set_file_dialogs(app, dialogs);
    w = open_window({1400, 900});
  }
  // A project of one 10-s clip in memory, the dialog open over it.
  void open_dialog_over_a_clip() {
    change([](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 10'000)});
      v.duration_ms = 10'000;
      v.ui_ready = true;
      v.toggle_export_dialog();
    });
    draw();
  }
  // The fixture bundle opened in the window.
  void open_fixture() {
    const auto bundle = make_bundle(dir.path(), "Take.cobrune");
    ASSERT_TRUE(bundle);
    ASSERT_TRUE(open(*bundle));
  }
};

TEST_F(ExportView, OpenerSnapsTheRateAndKeepsATypedName) {
  const std::pair<ExportFormat, std::uint32_t> saved[][2] = {
      {{ExportFormat::mp4, 24}, {ExportFormat::mp4, 30}},  {{ExportFormat::mp4, 45}, {ExportFormat::mp4, 30}},
      {{ExportFormat::mp4, 100}, {ExportFormat::mp4, 60}}, {{ExportFormat::gif, 25}, {ExportFormat::gif, 24}},
      {{ExportFormat::gif, 30}, {ExportFormat::gif, 15}},  {{ExportFormat::gif, 11}, {ExportFormat::gif, 10}},
      {{ExportFormat::gif, 18}, {ExportFormat::gif, 20}},
  };
  for (const auto& [stored, shown] : saved) {
    update([&](state::AppState& s, auto&) {
      s.settings.quick_export.format = stored.first;
      s.settings.quick_export.fps = stored.second;
    });
    change([](EditorView& v, Cx&) { v.toggle_export_dialog(); });
    EXPECT_TRUE(read().export_state->export_dialog_open);
    EXPECT_EQ(read().export_state->export_settings.fps, shown.second) << stored.second;
    change([](EditorView& v, Cx&) { v.toggle_export_dialog(); });
  }
  open_fixture();
  change([](EditorView& v, Cx&) { v.toggle_export_dialog(); });
  EXPECT_EQ(read().export_state->export_file_name, "Take") << "the project's title";
  EXPECT_FALSE(read().export_state->export_keep_pip) << "no camera track";
  change([](EditorView& v, Cx&) {
    v.export_state->export_file_name = "Mine";
    v.toggle_export_dialog();
    v.toggle_export_dialog();
  });
  EXPECT_EQ(read().export_state->export_file_name, "Mine");
  // Another project opened in the same window proposes its own title, not
  // the name proposed or typed for the first.
  change([](EditorView& v, Cx&) { v.toggle_export_dialog(); });
  const auto second = make_bundle(dir.path(), "Second.cobrune");
  ASSERT_TRUE(second);
  ASSERT_TRUE(open(*second));
  change([](EditorView& v, Cx&) { v.toggle_export_dialog(); });
  EXPECT_EQ(read().export_state->export_file_name, "Second");
  change([](EditorView& v, Cx&) {
    v.toggle_export_dialog();
    v.export_state->exporting = true;
    v.toggle_export_dialog();
  });
  EXPECT_FALSE(read().export_state->export_dialog_open) << "nothing opens while an export runs";
}

TEST_F(ExportView, ListsFollowTheirDropdownsAndTheFormatSnapsTheRate) {
  change([](EditorView& v, Cx&) {
    v.project = memory_project({clip(0, 187'000)});
    v.duration_ms = 187'000;
    v.ui_ready = true;
    v.toggle_export_dialog();
    v.export_state->export_file_name.clear();
  });
  draw();
  ASSERT_NE(node("export-dialog"), nullptr);
  EXPECT_NE(text("export-summary").find("03:07"), std::string::npos);
  EXPECT_NE(text("export-summary").find("Cobrune.mp4"), std::string::npos) << "an empty name";
  click("export-res");
  EXPECT_NE(node("export-res-menu"), nullptr);
  click("export-fmt");
  EXPECT_EQ(node("export-res-menu"), nullptr) << "one list at a time";
  click("ex-fmt-Gif");
  EXPECT_EQ(read().export_state->export_settings.fps, 15u) << "60 fps becomes 15 for a GIF";
  EXPECT_EQ(node("export-fmt-menu"), nullptr);
  EXPECT_NE(node("export-gif-copy"), nullptr);
  click("export-fps");
  for (int fps : {10, 12, 15, 20, 24}) EXPECT_NE(node(fmt::format("ex-fps-{}", fps)), nullptr) << fps;
  click("ex-fps-24");
  click("export-fmt");
  click("ex-fmt-FcpXml");
  EXPECT_EQ(read().export_state->export_settings.fps, 60u) << "the movie's rate from before the GIF";
  EXPECT_NE(text("export-summary").find("16.4 KB"), std::string::npos) << text("export-summary");
  // A press inside the panel keeps it; one beside it closes it.
  click("export-summary");
  EXPECT_TRUE(read().export_state->export_dialog_open);
  click("export-layer");
  EXPECT_FALSE(read().export_state->export_dialog_open);
}

// The dialog by keyboard alone: Tab walks all its controls (not only the
// file name) and wraps, Return on a dropdown opens its list, the arrows
// walk the options and Return takes one, Escape closes an open list and
// only then the dialog.
TEST_F(ExportView, TheDialogIsWorkedByKeyboardAlone) {
  open_dialog_over_a_clip();
  const auto press = [&](std::string k, gui::Modifiers m = {}) {
    w->dispatch_key_down({std::move(k), "", m, false});
    app.run_until([] { return false; }, 20ms);
    draw();
  };
  const auto reached = [&]() -> std::string {
    for (const gui::Node* n : w->tree().paint_order())
      if (n->key == w->keyboard_control()) return n->id;
    return "";
  };
  // Tab: every control of the dialog in turn, the dropdowns and the export button among them.
  std::vector<std::string> walked;
  for (int i = 0; i < 30; ++i) {
    press("tab");
    if (!walked.empty() && reached() == walked.front()) break;
    walked.push_back(reached());
  }
  for (const char* id : {"export-name", "export-fmt", "export-res", "export-fps", "export-quality", "export-go"})
    EXPECT_NE(std::find(walked.begin(), walked.end(), id), walked.end()) << id << " is not reached";
  EXPECT_EQ(std::count(walked.begin(), walked.end(), ""), 0) << "Tab left the dialog";
  press("tab", {.shift = true});
  EXPECT_EQ(reached(), walked.back()) << "Shift+Tab goes back";

  // The format list: opened by Return, walked by the arrows, an option taken by Return.
  while (reached() != "export-fmt") press("tab");
  press("enter");
  ASSERT_NE(node("export-fmt-menu"), nullptr);
  const std::string before = reached();
  press("down");
  EXPECT_NE(reached(), before);
  EXPECT_EQ(reached().rfind("ex-fmt-", 0), 0u) << reached();
  while (reached() != "ex-fmt-Gif") press("down");
  press("enter");
  EXPECT_EQ(read().export_state->export_settings.format, ExportFormat::gif);
  EXPECT_EQ(node("export-fmt-menu"), nullptr);

  // Escape: the open list, then the dialog.
  click("export-res");
  ASSERT_NE(node("export-res-menu"), nullptr);
  press("escape");
  EXPECT_EQ(node("export-res-menu"), nullptr);
  EXPECT_TRUE(read().export_state->export_dialog_open) << "Escape in a list closed the dialog";
  press("escape");
  EXPECT_FALSE(read().export_state->export_dialog_open);
}

// The Format list's hints wrap where a language needs the room (Chinese
// takes two lines for ProRes and FCPXML): each row grows to hold its
// text, rows keep clear of each other and of the label under the list, and
// the export button stays in a window as small as a 1366 × 768 screen's.
TEST_F(ExportView, TheFormatListHoldsItsWrappedHintsAndTheButtonStaysInTheWindow) {
  const auto inside = [](const gui::Bounds& inner, const gui::Bounds& outer) {
    return inner.top() >= outer.top() - 0.5f && inner.bottom() <= outer.bottom() + 0.5f;
  };
  // The lowest text under a node, laid out.
  const auto lowest_text = [](const gui::Node* n) {
    float bottom = 0;
    std::vector<const gui::Node*> stack{n};
    while (!stack.empty()) {
      const gui::Node* at = stack.back();
      stack.pop_back();
      if (at->text_layout) bottom = std::max(bottom, at->bounds.bottom());
      for (const auto& c : at->children) stack.push_back(c.get());
    }
    return bottom;
  };
  for (const char* locale : {"en-US", "zh-CN"}) {
    for (const gui::Size size : {gui::Size{1366, 700}, gui::Size{1400, 900}}) {
      SCOPED_TRACE(fmt::format("{} at {}x{}", locale, size.width, size.height));
      manager::init(locale, {});
      w->resize(size);
      change([](EditorView& v, Cx&) {
        v.project = memory_project({clip(0, 10'000)});
        v.duration_ms = 10'000;
        v.ui_ready = true;
        v.export_state->export_dialog_open = true;
        v.export_state->export_fmt_menu_open = true;
      });
      draw();
      const gui::Node* menu = node("export-fmt-menu");
      ASSERT_TRUE(menu);
      float previous_bottom = 0;
      for (const char* id : {"ex-fmt-Mp4", "ex-fmt-Mov", "ex-fmt-MovHevc", "ex-fmt-MovProRes", "ex-fmt-Gif", "ex-fmt-FcpXml"}) {
        const gui::Node* row = node(id);
        ASSERT_TRUE(row) << id;
        EXPECT_LE(lowest_text(row), row->bounds.bottom() + 0.5f) << id << "'s hint runs out of its row";
        EXPECT_GE(row->bounds.top(), previous_bottom - 0.5f) << id << " over the row above";
        EXPECT_TRUE(inside(row->bounds, menu->bounds)) << id << " out of the list";
        previous_bottom = row->bounds.bottom();
      }
      const gui::Node* next = node("export-res");
      ASSERT_TRUE(next);
      EXPECT_LE(menu->bounds.bottom(), next->bounds.top()) << "the list over the resolution field";
      const gui::Node* button = node("export-go");
      ASSERT_TRUE(button);
      EXPECT_LE(button->bounds.bottom(), w->viewport_size().height) << "the export button below the window";
    }
  }
  manager::init("en-US", {});
}

// A GIF has rates of its own (10 to 24): a movie's 60 comes back with the
// next movie format, in this dialog and after a GIF export (which leaves
// the settings at GIF, 15 fps).
TEST_F(ExportView, AMoviesFrameRateComesBackAfterAGif) {
  open_dialog_over_a_clip();
  const auto shown_fps = [&] { return read().export_state->export_settings.fps; };
  click("export-fps");
  click("ex-fps-60");
  click("export-fmt");
  click("ex-fmt-Gif");
  EXPECT_EQ(shown_fps(), 15u);
  click("export-fmt");
  click("ex-fmt-Mp4");
  EXPECT_EQ(shown_fps(), 60u) << "back in the same dialog";
  click("export-fmt");
  click("ex-fmt-Gif");
  // As a GIF export leaves the settings; the dialog opened anew.
  update([](state::AppState& s, auto&) { s.settings.quick_export = {ExportFormat::gif, 15}; });
  change([](EditorView& v, Cx&) {
    v.toggle_export_dialog();
    v.toggle_export_dialog();
  });
  draw();
  EXPECT_EQ(read().export_state->export_settings.format, ExportFormat::gif);
  click("export-fmt");
  click("ex-fmt-Mov");
  EXPECT_EQ(shown_fps(), 60u) << "after a GIF export";
}

// While an export runs the title bar's button and the progress box say the
// same: the box's title with the percent on the button, its phase (what the
// job reports: compositing, encoding) on the box's status line alone.
TEST_F(ExportView, TheExportButtonAndTheProgressBoxAgreeOnWhatRuns) {
  for (const char* locale : {"en-US", "zh-CN"}) {
    SCOPED_TRACE(locale);
    manager::init(locale, {});
    change([](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 10'000)});
      v.duration_ms = 10'000;
      v.ui_ready = true;
      v.export_state->exporting = true;
      auto job = v.jobs.start("export");
      ASSERT_TRUE(job);
      v.export_state->export_job = *job;
      v.export_state->export_percent = 16;
      v.export_state->export_status = manager::t_with_percent("export-compositing", 16);
    });
    draw();
    std::string running = manager::t("export-in-progress");  // "Exporting…"
    running.erase(running.rfind("…"));
    EXPECT_NE(text("export-progress-title").find(manager::t("export-in-progress")), std::string::npos);
    EXPECT_NE(text("export-progress").find(manager::t_with_percent("export-compositing", 16)), std::string::npos);
    const std::string button = text("ed-export");
    EXPECT_NE(button.find(running + " 16%"), std::string::npos) << button;
    for (const char* phase : {"export-compositing", "export-encoding-100"}) {
      const std::string words = manager::t_with_percent(phase, 16);
      const std::string name = words.substr(0, std::min(words.find(' '), words.find("…")));  // "Compositing", "正在合成"
      EXPECT_EQ(button.find(name), std::string::npos) << button << " names " << name;
    }
  }
  manager::init("en-US", {});
}

// What the summary states is what the export writes: clip speeds change
// the length, and the size formula (shown until a sample is in) takes that
// length too.
TEST_F(ExportView, SummaryLengthAndSizeFollowClipSpeeds) {
  change([](EditorView& v, Cx&) {
    v.project = memory_project({clip(0, 60'000, 2), clip(60'000, 120'000, 0.5f)});
    v.duration_ms = 120'000;
    v.ui_ready = true;
    v.toggle_export_dialog();
  });
  draw();
  const std::string summary = text("export-summary");
  EXPECT_NE(summary.find("02:30"), std::string::npos) << summary;
  const settings::QuickExportSettings& s = read().export_state->export_settings;
  const std::string size = state::format_bytes(render_export::estimate_bytes(
      150'000, 1920, 1080, {s.fps, s.format, s.resolution, s.compression}, project::CanvasAspect::original));
  EXPECT_NE(summary.find(size), std::string::npos) << summary << " wants " << size;
}

TEST_F(ExportView, ExportNeedsAScreenTrackAndRunsOnce) {
  change([](EditorView& v, Cx& cx) {
    v.project = memory_project({clip(0, 1000)});
    v.pick_export_path(cx);
  });
  EXPECT_EQ(read().toast_text(), "No screen track to export");
  EXPECT_TRUE(dialogs->requests.empty());

  open_fixture();
  // The folder chooser opens where the exports go (made when missing), not
  // on the chooser's last places.
  update([&](state::AppState& s, auto&) { s.settings.advanced.recordings_folder = dir.path() / "Recordings"; });
  change([](EditorView& v, Cx& cx) { v.pick_export_path(cx); });
  ASSERT_EQ(dialogs->requests.size(), 1u);
  EXPECT_EQ(dialogs->requests[0].kind, gui::FakeFileDialogs::Kind::Folder);
  EXPECT_EQ(dialogs->requests[0].directory, dir.path() / "Recordings");
  EXPECT_TRUE(fs::is_directory(dir.path() / "Recordings"));
  change([&](EditorView& v, Cx& cx) {
    v.export_state->export_keep_pip = false;
    v.export_state->export_settings.format = ExportFormat::fcp_xml;
    v.export_state->export_settings.fps = 45;
    v.start_export(dir.path(), cx);
    v.start_export(dir.path(), cx);  // a second start while the first runs does nothing
  });
  EXPECT_TRUE(read().export_state->exporting);
  EXPECT_EQ(read().export_state->export_settings.fps, 30u) << "the snapped rate is what the dialog shows";
  EXPECT_EQ(state.read(app)->settings.quick_export.fps, 30u) << "and what the settings hold";
  ASSERT_TRUE(wait([](const EditorView& v) { return !v.export_state->exporting; }));
  EXPECT_TRUE(fs::exists(dir.path() / "Take.fcpxml"));
  EXPECT_FALSE(fs::exists(dir.path() / "Take 2.fcpxml")) << "one job";
}

TEST_F(ExportView, SnapshotsRebaseTheSoundAndLeaveTheCameraOut) {
  open_fixture();
  const auto request = change([&](EditorView& v, Cx&) {
    v.export_state->export_keep_pip = false;
    v.export_state->export_file_name = "  ";
    v.duration_ms = 0;
    v.timeline.screen = {5'000'000'000};  // the first frame after the sound began
    return export_request(v, dir.path());
  });
  ASSERT_TRUE(request);
  EXPECT_FALSE(request->camera_movie);
  EXPECT_EQ(request->file_stem, "Take");
  EXPECT_EQ(request->source_duration_ms, 1u) << "a timeline of 0 ms goes as 1 ms";
  ASSERT_FALSE(request->audio.empty());
  for (const auto& s : request->audio) {
    EXPECT_EQ(s.offset_ns, 0u) << s.path;
    EXPECT_EQ(s.lead_ns, 0u) << "the screen movie's own sound starts with the timeline";
  }
}

// The recorded sound on the export's timeline, which starts at the first
// frame: a microphone that began later waits for its moment, a system
// sound that began before the first frame has that much of its head left
// out (it was once kept, and the sound came out late by it).
TEST_F(ExportView, RecordedSoundKeepsItsOwnMoment) {
  open_fixture();
  const auto request = change([&](EditorView& v, Cx&) {
    const fs::path bundle = *v.project->bundle_dir;
    EXPECT_TRUE(testing::write_tone_wav(bundle / "audio_mic.wav", 2000, {}));
    EXPECT_TRUE(testing::write_tone_wav(bundle / "audio_sys.wav", 2000, {}));
    v.project->manifest.tracks.push_back({store::TrackKind::mic_audio, "audio_mic.wav"});
    v.project->manifest.tracks.push_back({store::TrackKind::system_audio, "audio_sys.wav"});
    v.timeline.screen = {100'000'000};
    v.timeline.mic = {{150'000'000, 800, 16000, 1}};
    v.timeline.sys = {{40'000'000, 800, 16000, 1}};
    return export_request(v, dir.path());
  });
  ASSERT_TRUE(request);
  ASSERT_EQ(request->audio.size(), 2u);
  EXPECT_EQ(request->audio[0].offset_ns, 50'000'000u);
  EXPECT_EQ(request->audio[0].lead_ns, 0u);
  EXPECT_EQ(request->audio[1].offset_ns, 0u);
  EXPECT_EQ(request->audio[1].lead_ns, 60'000'000u);
}

// The size the dialog measured goes with the export, for its space check;
// a change of the choices leaves it behind until it is measured again.
TEST_F(ExportView, TheExportCarriesTheMeasuredSizeOfItsChoices) {
  open_fixture();
  change([](EditorView& v, Cx&) {
    v.export_state->export_keep_pip = false;
    v.ui_ready = true;
    v.toggle_export_dialog();
  });
  draw();
  // No figure until the sample is in: the bit-rate formula's is twice the file and more.
  EXPECT_NE(text("export-summary").find("Estimating…"), std::string::npos) << text("export-summary");
  ASSERT_TRUE(wait(
      [](const EditorView& v) { return v.export_state->export_size_sample && !v.export_state->export_size_sampling; },
      std::chrono::minutes(2)));
  const std::uint64_t measured = read().export_state->export_size_sample->bytes;
  ASSERT_GT(measured, 0u);
  draw();
  EXPECT_NE(text("export-summary").find(state::format_bytes(measured)), std::string::npos) << text("export-summary");
  auto request = change([&](EditorView& v, Cx&) { return export_request(v, dir.path()); });
  ASSERT_TRUE(request);
  EXPECT_EQ(request->measured_bytes, measured);
  request = change([&](EditorView& v, Cx&) {
    v.export_state->export_settings.compression = settings::ExportCompression::web_low;
    return export_request(v, dir.path());
  });
  ASSERT_TRUE(request);
  EXPECT_FALSE(request->measured_bytes) << "measured for other choices";
}

// The same choices show the same size: the dialog closed and opened again
// keeps its figure without measuring anew, and choices changed and changed
// back are measured again to the same bytes.
TEST_F(ExportView, TheSameChoicesShowTheSameSize) {
  open_fixture();
  const auto measured = [](const EditorView& v) {
    return !v.export_state->export_size_sampling && measured_export_bytes(v).has_value();
  };
  change([](EditorView& v, Cx&) {
    v.export_state->export_keep_pip = false;
    v.ui_ready = true;
    v.toggle_export_dialog();
  });
  draw();
  ASSERT_TRUE(wait(measured, std::chrono::minutes(2)));
  const std::uint64_t first = *measured_export_bytes(read());
  draw();
  const std::string shown = text("export-summary");
  EXPECT_NE(shown.find(state::format_bytes(first)), std::string::npos) << shown;

  change([](EditorView& v, Cx&) { v.toggle_export_dialog(); });
  draw();
  change([](EditorView& v, Cx&) { v.toggle_export_dialog(); });
  draw();
  EXPECT_FALSE(read().export_state->export_size_sampling) << "nothing measured anew";
  EXPECT_EQ(text("export-summary"), shown);

  for (const auto compression : {settings::ExportCompression::web_low, settings::ExportCompression::social}) {
    change([&](EditorView& v, Cx&) { v.export_state->export_settings.compression = compression; });
    draw();
    ASSERT_TRUE(wait(measured, std::chrono::minutes(2)));
  }
  EXPECT_EQ(*measured_export_bytes(read()), first) << "the same choices measured again";
  draw();
  EXPECT_EQ(text("export-summary"), shown);
}

// The dialog's size sample and the export run without the movies the
// stage's one-frame previews keep open (each a decoder with its frame
// threads and frame pools, some 17 MB of a 1080p take, held beside the
// export's own): they go when either starts, and the next seek opens them
// again.
TEST_F(ExportView, TheSampleAndTheExportRunWithoutTheSeekMovies) {
  open_fixture();
  change([](EditorView& v, Cx&) {
    v.export_state->export_keep_pip = false;
    v.ui_ready = true;
  });
  const auto seek_movies_open = [](const EditorView&) { return preview::open_seek_sources() > 0; };
  const auto no_seek_movie_open = [](const EditorView&) { return preview::open_seek_sources() == 0; };
  draw();
  ASSERT_TRUE(wait(seek_movies_open)) << "the stage's picture comes from a seek";
  change([](EditorView& v, Cx&) { v.toggle_export_dialog(); });
  draw();
  ASSERT_TRUE(read().export_state->export_size_sampling);
  EXPECT_TRUE(wait([&](const EditorView& v) { return no_seek_movie_open(v) && v.export_state->export_size_sampling; }))
      << "while the sample runs";
  ASSERT_TRUE(wait(
      [](const EditorView& v) { return v.export_state->export_size_sample && !v.export_state->export_size_sampling; },
      std::chrono::minutes(2)));
  EXPECT_EQ(preview::open_seek_sources(), 0u);

  // A seek between the two opens the movie again; the export lets it go.
  change([](EditorView& v, Cx& cx) { v.seek_to(v.duration_ms / 2, cx); });
  draw();
  ASSERT_TRUE(wait(seek_movies_open));
  change([&](EditorView& v, Cx& cx) { v.start_export(dir.path(), cx); });
  EXPECT_TRUE(wait([&](const EditorView& v) { return no_seek_movie_open(v) && v.export_state->exporting; }))
      << "while it runs";
  ASSERT_TRUE(wait([](const EditorView& v) { return !v.export_state->exporting; }, std::chrono::minutes(2)));
  EXPECT_TRUE(fs::exists(dir.path() / "Take.mp4"));
}

TEST_F(ExportView, CancelAsksTheJobAndKeepsThePanel) {
  change([](EditorView& v, Cx&) {
    v.project = memory_project({clip(0, 1000)});
    v.ui_ready = true;
    v.export_state->export_job = *v.jobs.start("export");
    v.export_state->exporting = true;
    v.export_state->export_percent = 0;
  });
  draw();
  EXPECT_FLOAT_EQ(export_bar_fraction(0), 0.02f);
  EXPECT_FLOAT_EQ(export_bar_fraction(140), 1.0f);
  for (int i = 0; i < 2; ++i) {
    click("export-cancel");
    EXPECT_EQ(read().export_state->export_status, "Cancelling…");
    EXPECT_TRUE(read().export_state->export_job->cancelled());
    EXPECT_NE(node("export-progress-panel"), nullptr) << "until the job's end is seen";
  }
  change([](EditorView& v, Cx&) { v.export_state->export_status.clear(); });
  draw();
  EXPECT_EQ(node("export-status"), nullptr) << "an empty status line is left out";
}

// An export into a read-only folder: the toast says so whole, inside the
// window, the reason not cut off by its box; it stays (past an error's 8 s)
// until "Choose Another Folder…" is pressed, which asks for another folder.
TEST_F(ExportView, AReadOnlyFoldersToastShowsItsWholeReasonAndWaitsForAnotherFolder) {
  open_fixture();
  const fs::path folder = dir.path() / "Screen recordings of the quarterly product review for the whole team";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  dialogs->queue_answer({folder});
  change([](EditorView& v, Cx& cx) {
    v.export_state->export_keep_pip = false;
    v.pick_export_path(cx);
  });
  ASSERT_TRUE(wait([](const EditorView& v) { return !v.export_state->exporting && v.toast_state->toast_action; }));
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(read().toast_text(), folder.string() + " is read-only: choose another folder");
  EXPECT_TRUE(read().toast_is_error());
  draw();
  const gui::Bounds toast = at("editor-toast"), message = at("editor-toast-msg");
  const gui::Size window = w->viewport_size();
  EXPECT_LE(toast.top() + toast.size.height, window.height) << "inside the window";
  EXPECT_LE(message.top() + message.size.height, toast.top() + toast.size.height) << "the whole reason in its box";
  EXPECT_GE(message.size.width, 200) << "a column wide enough to read";

  clock += std::chrono::seconds(30);
  settle(200ms);
  ASSERT_TRUE(read().toast_text()) << "still there to be acted on";
  click("editor-toast-action");
  EXPECT_EQ(dialogs->requests.size(), 2u) << "another folder is asked for";
  EXPECT_FALSE(read().toast_text());
}

TEST_F(ExportView, AssistantToolsAreOneUndoStepAndSeekingNone) {
  open_fixture();
  const std::size_t before = read().undo_stack.size();
  const std::string seek = change([](EditorView& v, Cx& cx) {
    return v.run_ai_tool("seek", ms_arg("ms", 2500), cx);
  });
  EXPECT_EQ(read().playhead_ms, 2500u);
  EXPECT_EQ(read().undo_stack.size(), before) << "seeking takes no undo step";
  const std::string failed = change([](EditorView& v, Cx& cx) {
    return v.run_ai_tool("timeline_split", json::Value(json::Object{}), cx);
  });
  EXPECT_NE(failed.find("at_ms"), std::string::npos);
  EXPECT_EQ(read().undo_stack.size(), before) << "a failing tool leaves no step";
  const std::uint64_t length = read().duration_ms;
  const std::string split = change([](EditorView& v, Cx& cx) {
    return v.run_ai_tool("timeline_trim_after", ms_arg("at_ms", 4000), cx);
  });
  EXPECT_EQ(read().project->edit.clips.size(), 1u) << split;
  EXPECT_EQ(read().undo_stack.size(), before + 1);
  EXPECT_EQ(read().duration_ms, length) << "the media keep their length";
  EXPECT_NE(split.find("\n  "), std::string::npos) << "indented with two spaces: " << split;
}

}  // namespace
}  // namespace pivra::editor::testing
