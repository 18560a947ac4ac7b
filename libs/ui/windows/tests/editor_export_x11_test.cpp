// What leaves and enters the editor on the test X server, on the recorded
// fixture bundle: the Export button's dialog with its four lists, an MP4 at
// 1080p and 30 fps exported through the progress panel (ffprobe reads the
// size, rate and length chosen), a GIF, HEVC and ProRes cancelled without a
// file left, FCPXML, the composed sound as WAV, files imported with one
// failing, and the
// assistant's chat against a loopback chat server: its tool calls change
// the timeline on screen, and its export waits for the user's yes.

#include <gtest/gtest.h>

#include <QWidget>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "base/child_process.h"
#include "i18n/manager.h"
#include "model/ai/tests/chat_server.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/tests/fixture.h"
#include "ui/windows/tests/editor_on_screen.h"
#include "ui/windows/tests/windows_harness.h"
#include "gui/tests/x11_input.h"

namespace pivra::windows {
namespace {

using gui::testing::click_at;
using gui::testing::xdotool;

// ffprobe's answer for the first stream of a kind: the entries asked for, one a line.
std::vector<std::string> probe(const fs::path& file, const char* stream, const char* entries) {
  auto run = base::run_to_end({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", entries, "-of",
                               "default=noprint_wrappers=1:nokey=1", file.string()},
                              {base::Stdio::null, base::Stdio::pipe, base::Stdio::null});
  std::vector<std::string> lines;
  if (!run || !run->status.success()) return lines;
  std::size_t start = 0;
  while (start < run->out.size()) {
    const std::size_t end = std::min(run->out.find('\n', start), run->out.size());
    if (end > start) lines.push_back(run->out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The screen as it is now, into $PIVRA_SCREENSHOT_DIR when that is set.
void keep_screenshot(const char* name) {
  const char* folder = std::getenv("PIVRA_SCREENSHOT_DIR");
  if (!folder || !*folder) return;
  (void)base::run_to_end({"import", "-window", "root", (fs::path(folder) / name).string()},
                         {base::Stdio::null, base::Stdio::null, base::Stdio::null});
}

double probed_seconds(const fs::path& file) {
  auto d = probe(file, "v:0", "format=duration");
  return d.empty() ? 0 : std::stod(d.back());
}

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
  return out;
}

struct ExportOnScreen : EditorOnScreen {
  bool open_take() {
    project::EditDecision edit;
    edit.auto_zoom = false;
    const auto take = editor::testing::make_bundle(dir.path(), "Export.cobrune", edit);
    if (!take) return false;
    update([&](state::AppState& s, auto&) {
      s.last_project_path = *take;
      s.settings.general.locale = "en-US";
    });
    manager::init("en-US", {});
    open_editor(state, app);
    const bool shown = app.run_until([&] { return editor_view() && editor_view()->screen_frame() && !editor_view()->loading; }, 30s) &&
                       app.run_until([&] { return window()->exposed(); }, 5s);
    settle(300ms);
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
  // A click on an element of the dialog, its choices scrolled to it first
  // where an open list has pushed it below their fold.
  void click(std::string_view id) {
    ASSERT_TRUE(app.run_until([&] { return shown(id); }, 30s)) << id;
    wheel_into_view(id, "export-choices");
    const gui::Point c = at(id).center();
    click_at(app, window()->qt_widget()->mapToGlobal(QPoint(int(c.x), int(c.y))));
  }
  void choose(std::string_view list, std::string_view row) {
    click(list);
    click(row);
    ASSERT_TRUE(app.run_until([&] { return !shown(fmt::format("{}-menu", list)); }, 30s)) << row;
  }
  // The dialog's choices, then Export (or Save to folder) into `folder`.
  void export_as(std::string_view format, std::string_view fps, const fs::path& folder, std::string_view res = "") {
    click("ed-export");
    ASSERT_TRUE(app.run_until([&] { return shown("export-dialog"); }, 30s));
    choose("export-fmt", format);
    if (!res.empty()) choose("export-res", res);
    choose("export-fps", fps);
    // The size in the summary is measured from a sample of these choices
    // (six short exports: minutes on a machine whose every core is busy).
    ASSERT_TRUE(app.run_until([&] {
      const auto& m = view().export_state->export_size_sample;
      return m && m->choices == fmt::format("{}/{}/{}/{}/{}", int(view().export_state->export_settings.format),
                                            int(view().export_state->export_settings.resolution),
                                            view().export_state->export_settings.fps,
                                            int(view().export_state->export_settings.compression),
                                            view().export_state->export_keep_pip);
    }, 240s)) << "a sample measured for the choices";
    estimated = view().export_state->export_size_sample->bytes;
    keep_screenshot(fmt::format("export-estimate-{}.png", format).c_str());
    dialogs->queue_answer({folder});
    click(format == "ex-fmt-Gif" ? "export-gif-save" : "export-go");
    ASSERT_TRUE(app.run_until([&] { return view().export_state->exporting; }, 30s));
  }
  std::uint64_t estimated = 0;  // the summary's size when the export started
  bool wait_export_end(std::chrono::seconds limit) {
    return app.run_until([&] { return !view().export_state->exporting; }, limit);
  }
};

TEST_F(ExportOnScreen, DialogListsThenAnMp4AndAGifAsChosen) {
  ASSERT_TRUE(open_take()) << "ffmpeg makes the fixture, the editor shows it";
  click("ed-export");
  ASSERT_TRUE(app.run_until([&] { return shown("export-dialog"); }, 30s));
  // Every list opens under its dropdown with its rows; another dropdown closes it.
  const std::vector<std::pair<std::string, std::vector<std::string>>> lists = {
      {"export-fmt", {"ex-fmt-Mp4", "ex-fmt-Mov", "ex-fmt-MovHevc", "ex-fmt-MovProRes", "ex-fmt-Gif", "ex-fmt-FcpXml"}},
      {"export-res", {"ex-res-Original", "ex-res-720p", "ex-res-1080p", "ex-res-4K"}},
      {"export-fps", {"ex-fps-30", "ex-fps-60"}},
      {"export-quality", {"ex-q-Studio", "ex-q-Social", "ex-q-Web", "ex-q-WebLow"}},
  };
  for (const auto& [list, rows] : lists) {
    click(list);
    ASSERT_TRUE(app.run_until([&] { return shown(list + "-menu"); }, 30s)) << list;
    for (const auto& row : rows) EXPECT_TRUE(shown(row)) << row;
  }
  EXPECT_FALSE(shown("export-res-menu")) << "one list at a time";
  click("export-quality");
  ASSERT_TRUE(app.run_until([&] { return !shown("export-quality-menu"); }, 30s)) << "its own dropdown closes it";
  keep_screenshot("export-dialog.png");
  click("dlg-close-export");
  ASSERT_TRUE(app.run_until([&] { return !shown("export-dialog"); }, 30s));

  // MP4 at 1080p and 30 fps: the panel advances to the end, the toast names the file.
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  export_as("ex-fmt-Mp4", "ex-fps-30", out, "ex-res-1080p");
  EXPECT_FALSE(shown("export-dialog")) << "starting closes the dialog";
  ASSERT_TRUE(app.run_until([&] { return shown("export-progress-panel"); }, 30s));
  std::uint8_t seen = 0;
  ASSERT_TRUE(app.run_until(
      [&] {
        seen = std::max(seen, view().export_state->export_percent);
        return !view().export_state->exporting;
      },
      240s));
  EXPECT_GT(seen, 0);
  EXPECT_FALSE(shown("export-progress-panel"));
  const fs::path mp4 = out / "Export.mp4";
  ASSERT_TRUE(fs::exists(mp4)) << (view().toast_text() ? *view().toast_text() : "");
  ASSERT_TRUE(view().toast_text());
  EXPECT_NE(view().toast_text()->find("Export.mp4"), std::string::npos) << *view().toast_text();
  EXPECT_EQ(probe(mp4, "v:0", "stream=width,height,r_frame_rate"), (std::vector<std::string>{"1920", "1080", "30/1"}));
  EXPECT_NEAR(probed_seconds(mp4), 10.0, 0.25);
  EXPECT_NEAR(double(estimated) / double(fs::file_size(mp4)), 1.0, 0.25) << estimated << " estimated";
  EXPECT_EQ(state.read(app)->settings.quick_export.fps, 30u) << "the choices are saved";

  // A GIF at 720p and 10 fps, saved to the folder.
  export_as("ex-fmt-Gif", "ex-fps-10", out, "ex-res-720p");
  ASSERT_TRUE(wait_export_end(240s));
  const fs::path gif = out / "Export.gif";
  ASSERT_TRUE(fs::exists(gif)) << (view().toast_text() ? *view().toast_text() : "");
  EXPECT_EQ(probe(gif, "v:0", "stream=codec_name,width,height"), (std::vector<std::string>{"gif", "1280", "720"}));
  EXPECT_NEAR(probed_seconds(gif), 10.0, 0.3);
  EXPECT_NEAR(double(estimated) / double(fs::file_size(gif)), 1.0, 0.25) << estimated << " estimated";
}

// An export into a folder that takes no file says what is wrong, and its
// toast's button asks for another folder, where the export is written. A
// failed save of the export's choices is told in the editor itself.
TEST_F(ExportOnScreen, AReadOnlyFolderIsToldAndAnotherIsOffered) {
  ASSERT_TRUE(open_take());
  const fs::path locked = dir.path() / "locked", open = dir.path() / "open";
  fs::create_directories(locked);
  fs::create_directories(open);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  // The export's choices are saved as it starts: a save that fails is told in the editor.
  desktop->save_error = "Read-only file system";
  click("ed-export");
  ASSERT_TRUE(app.run_until([&] { return shown("export-dialog"); }, 5s));
  dialogs->queue_answer({locked});
  click("export-go");
  const std::string refused = fmt::format("{} is read-only: choose another folder", locked.string());
  ASSERT_TRUE(app.run_until(
      [&] { return !view().export_state->exporting && view().toast_text() == std::optional(refused); }, 60s))
      << (view().toast_text() ? *view().toast_text() : "no toast");
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_TRUE(view().toast_is_error());
  EXPECT_TRUE(shown("save-failure")) << "the failed save of the choices told in the editor's own window";
  EXPECT_FALSE(read().notice) << "not in the capture bar's row";
  desktop->save_error.reset();
  ASSERT_TRUE(shown("editor-toast-action"));
  keep_screenshot("export-folder-refused.png");

  dialogs->queue_answer({open});
  click("editor-toast-action");
  ASSERT_TRUE(app.run_until([&] { return view().export_state->exporting; }, 5s))
      << "the chosen folder's export started";
  ASSERT_TRUE(wait_export_end(240s));
  EXPECT_TRUE(fs::exists(open / "Export.mp4"))
      << (view().toast_text() ? *view().toast_text() : "");
  EXPECT_TRUE(fs::is_empty(locked));
}

TEST_F(ExportOnScreen, HevcAndProResCancelWithoutAFileAndFcpxmlIsWritten) {
  ASSERT_TRUE(open_take());
  for (const char* format : {"ex-fmt-MovHevc", "ex-fmt-MovProRes"}) {
    SCOPED_TRACE(format);
    const fs::path out = dir.path() / format;
    fs::create_directories(out);
    export_as(format, "ex-fps-30", out);
    ASSERT_TRUE(view().export_state->export_job);
    EXPECT_EQ(view().export_state->export_job->kind(), "export");
    click("export-cancel");
    EXPECT_TRUE(app.run_until([&] { return view().export_state->export_status == "Cancelling…"; }, 30s));
    ASSERT_TRUE(wait_export_end(120s));
    EXPECT_EQ(*view().toast_text(), "Export cancelled");
    EXPECT_TRUE(files_in(out).empty()) << "a cancelled export leaves nothing behind";
  }
  const fs::path out = dir.path() / "xml";
  fs::create_directories(out);
  export_as("ex-fmt-FcpXml", "ex-fps-60", out);
  ASSERT_TRUE(wait_export_end(60s));
  ASSERT_TRUE(fs::exists(out / "Export.fcpxml"));
  EXPECT_EQ(estimated, fs::file_size(out / "Export.fcpxml")) << "the estimate is the document's size";
}

TEST_F(ExportOnScreen, AudioExportImportsAndTheAssistant) {
  ASSERT_TRUE(open_take());
  // The composed sound as WAV from the Audio tab.
  change_view([](EditorView& v, auto&) { v.inspector_tab = editor::InspectorTab::Audio; });
  const fs::path wav = dir.path() / "mix.wav";
  dialogs->queue_answer({wav});
  // The tab's buttons sit below its fold; the button's own operation.
  ASSERT_TRUE(app.run_until([&] { return shown("aud-export-wav"); }, 30s));
  change_view([](EditorView& v, auto& cx) { v.start_audio_export(true, cx); });
  ASSERT_TRUE(app.run_until(
      [&] {
        return view().toast_text() && view().toast_text()->find("mix.wav") != std::string::npos;
      },
      60s))
      << (view().toast_text() ? *view().toast_text() : "");
  EXPECT_FALSE(view().export_state->exporting);
  EXPECT_EQ(probe(wav, "a:0", "stream=codec_name"), (std::vector<std::string>{"pcm_s16le"}));

  // Three files, one of them refused: one red toast ending in the count.
  const fs::path png = dir.path() / "still.png", movie = *editor::testing::fixture_movie(), notes = dir.path() / "notes.txt";
  ASSERT_EQ(base::run_to_end({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=320x200", "-frames:v", "1", png.string()},
                             {base::Stdio::null, base::Stdio::null, base::Stdio::null})->status.success(), true);
  { std::ofstream(notes) << "text"; }
  dialogs->queue_answer({png, notes, movie});
  change_view([](EditorView& v, auto& cx) { v.import_files(editor::EditorView::Import::Media, "Import media", cx); });
  ASSERT_TRUE(app.run_until([&] { return view().assets.assets.size() == 2; }, 60s));
  ASSERT_TRUE(view().toast_text());
  EXPECT_TRUE(view().toast_is_error());
  EXPECT_TRUE(view().toast_text()->ends_with("Imported 2 files")) << *view().toast_text();
  EXPECT_EQ(view().assets.assets[0].duration_ms, 2000u);
  EXPECT_NEAR(double(view().assets.assets[1].duration_ms.value_or(0)), 10'000, 200) << "the movie's length is probed";

  // The assistant against a loopback server: a split shows on the timeline,
  // then an export that waits for the user's answer (no here).
  ai_chat_testing::ChatServer server(
      {R"({"choices":[{"message":{"tool_calls":[{"id":"a","type":"function","function":{"name":"timeline_split","arguments":"{\"at_ms\":4000}"}}]}}]})",
       R"({"choices":[{"message":{"tool_calls":[{"id":"b","type":"function","function":{"name":"export_start","arguments":"{\"format\":\"gif\"}"}}]}}]})",
       R"({"choices":[{"message":{"content":"Done."}}]})"});
  update([&](state::AppState& s, auto&) {
    s.settings.ai_chat.provider = settings::AiProvider::open_ai;
    s.settings.ai_chat.api_key = "sk-local";
    s.settings.ai_chat.base_url = server.url("/v1");
  });
  click("ed-assistant");
  ASSERT_TRUE(app.run_until([&] { return shown("ai-panel"); }, 30s));
  ASSERT_EQ(xdotool(app, {"type", "--delay", "30", "split at four"}), 0);
  ASSERT_TRUE(app.run_until([&] { return view().ai_input == "split at four"; }, 30s));
  ASSERT_EQ(xdotool(app, {"key", "Return"}), 0);
  ASSERT_TRUE(app.run_until([&] { return shown("clip-1"); }, 30s)) << "the timeline follows the tool's split";
  ASSERT_TRUE(app.run_until([&] { return dialogs->requests.size() == 3; }, 30s)) << "the export asks first";
  EXPECT_EQ(dialogs->requests.back().kind, gui::FakeFileDialogs::Kind::Confirm);
  EXPECT_NE(dialogs->requests.back().suggested_name.find("GIF"), std::string::npos);
  ASSERT_TRUE(app.run_until([&] { return !view().ai_chat.busy(); }, 30s));
  EXPECT_FALSE(view().export_state->exporting) << "declined: nothing exported";
  EXPECT_EQ(view().ai_chat.lines().back().text, "Done.");
  keep_screenshot("assistant.png");
}

}  // namespace
}  // namespace pivra::windows
