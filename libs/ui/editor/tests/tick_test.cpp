// The editor's tick: the ticker runs while something moves and stops once
// the editor is idle; frames of a stopped preview never reach the stage;
// camera frames are cut to the picture's shape; toasts expire; finished
// jobs say so, and where their file went; only Copy to clipboard puts a
// GIF there.

#include <gtest/gtest.h>

#include <fstream>

#include "base/bounded_channel.h"
#include "gui/clipboard.h"
#include "i18n/manager.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/playback_state.h"
#include "ui/editor/tests/harness.h"
#include "ui/editor/toast_state.h"

namespace pivra::editor::testing {
namespace {

struct TickTest : ::testing::Test, EditorHarness {
  // A frame stream the test feeds, standing in for a preview process.
  using Sender = base::BoundedSender<preview::PreviewFrame>;
  static void feed(std::optional<preview::FrameStream>& slot, std::optional<Sender>& tx) {
    auto [sender, receiver] = base::bounded_channel<preview::PreviewFrame>(4);
    slot.emplace(std::move(receiver), "test");
    tx.emplace(std::move(sender));
  }
  static preview::PreviewFrame frame(std::uint32_t w, std::uint32_t h, std::uint64_t generation, std::uint32_t bgra = 0xFF336699) {
    preview::PreviewFrame f;
    f.width = w, f.height = h, f.generation = generation;
    f.pixels.resize(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < f.pixels.size(); i += 4) std::memcpy(&f.pixels[i], &bgra, 4);
    return f;
  }
  void tick() {
    change([](EditorView& v, Cx& cx) { v.on_tick(cx); });
  }
  // A new editor whose screen stream, fed by the test, was asked to start
  // `from_ms` into a 10-s take.
  std::optional<Sender> screen_stream_from(std::uint64_t from_ms) {
    make();
    std::optional<Sender> tx;
    change([&](EditorView& v, Cx&) {
      v.project = memory_project({});
      feed(v.playback_state->screen_frames, tx);
      v.timeline.screen = {0, 5'000'000'000, 10'000'000'000};
      v.playback_state->screen_stream_from_ms = from_ms;
    });
    return tx;
  }
};

TEST_F(TickTest, TheTickerStopsAfterOneIdleCycleAndRunsAgainForPlayback) {
  make();
  change([](EditorView& v, Cx&) {
    v.project = memory_project({clip(0, 10'000)});
    v.duration_ms = 10'000;
    v.ui_ready = true;
  });
  settle(100ms);  // the ui-ready task and the opening's ticker settle
  ASSERT_FALSE(read().ticker_running);
  change([](EditorView& v, Cx& cx) { v.ensure_ticker(cx); });
  EXPECT_TRUE(read().ticker_running);
  ASSERT_TRUE(wait([](const EditorView& v) { return !v.ticker_running; }, 2s));
  // Playing keeps it at 16 ms until playback ends.
  change([&](EditorView& v, Cx& cx) {
    v.playhead_ms = 9950;
    v.toggle_play(cx);
  });
  EXPECT_TRUE(read().ticker_running);
  settle(100ms);
  EXPECT_TRUE(read().ticker_running);
  clock += 100ms;  // playback reaches the end
  ASSERT_TRUE(wait([](const EditorView& v) { return !v.playing && !v.ticker_running; }, 3s));
}

TEST_F(TickTest, AViewWithoutAProjectOrAMessageKeepsTicking) {
  make();
  change([](EditorView& v, Cx& cx) { v.ensure_ticker(cx); });
  settle(200ms);
  EXPECT_TRUE(read().ticker_running);
  change([](EditorView& v, Cx&) { v.stage_message = "No recording to edit"; });
  ASSERT_TRUE(wait([](const EditorView& v) { return !v.ticker_running; }, 2s));
}

TEST_F(TickTest, KeepAliveConditions) {
  const struct {
    const char* name;
    std::function<void(EditorView&)> set;
  } cases[] = {
      {"playing", [](EditorView& v) { v.playing = true; }},
      {"loading", [](EditorView& v) { v.loading = true; }},
      {"exporting", [](EditorView& v) { v.exporting() = true; }},
      {"transcribing", [](EditorView& v) { v.transcribing = true; }},
      {"a toast", [](EditorView& v) { v.show_toast_text("hi", false); }},
      {"the colour panel", [](EditorView& v) { v.set_color_panel_target(ColorTarget::CursorColor); }},
      {"the canvas zooming", [](EditorView& v) { v.canvas_zoom_active() = true; }},
      {"a background removal", [](EditorView& v) { v.pip_cutout_busy = true; }},
      {"an active scrub", [](EditorView& v) { v.playback_state->scrub.emplace().active = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    change([&](EditorView& v, Cx&) {
      v.project = memory_project({});
      EXPECT_FALSE(v.tick_keeps_running());
      c.set(v);
      EXPECT_TRUE(v.tick_keeps_running());
    });
  }
}

TEST_F(TickTest, FramesOfAStoppedPreviewNeverReplaceTheStagePicture) {
  make();
  std::optional<base::BoundedSender<preview::PreviewFrame>> tx;
  change([&](EditorView& v, Cx&) {
    v.project = memory_project({});
    v.loading_text = "Decoding preview…";
    feed(v.playback_state->screen_frames, tx);
  });
  const std::uint64_t now_gen = read().preview_generation;
  ASSERT_TRUE(tx->send(frame(64, 36, now_gen - 1)));
  tick();
  EXPECT_FALSE(read().playback_state->screen_frame) << "an older generation's frame is dropped";
  preview::PreviewFrame short_frame = frame(64, 36, now_gen);
  short_frame.pixels.resize(100);
  ASSERT_TRUE(tx->send(std::move(short_frame)));
  tick();
  EXPECT_FALSE(read().playback_state->screen_frame) << "a frame with too few bytes is dropped";
  ASSERT_TRUE(tx->send(frame(64, 36, now_gen)));
  tick();
  ASSERT_TRUE(read().playback_state->screen_frame);
  EXPECT_EQ((*read().playback_state->screen_frame)->image.width(), 64);
  EXPECT_FALSE(read().loading_text);
  // The next one retires it.
  ASSERT_TRUE(tx->send(frame(64, 36, now_gen)));
  tick();
  EXPECT_EQ(read().playback_state->retired_screen_frames.size(), 1u);
}

TEST_F(TickTest, AScreenPreviewThatEndsWithoutAFrameSaysSo) {
  for (bool had_frame : {false, true}) {
    SCOPED_TRACE(had_frame);
    std::optional<Sender> tx = screen_stream_from(4'000);
    if (had_frame) {
      ASSERT_TRUE(tx->send(frame(8, 8, read().preview_generation)));
      tick();
    }
    tx.reset();  // the process ended
    tick();
    EXPECT_FALSE(read().playback_state->screen_frames);
    EXPECT_EQ(read().toast_text().has_value(), !had_frame);
    if (!had_frame) {
      EXPECT_EQ(*read().toast_text(),
                "No frames decoded (0 KB). The screen track may be damaged, or preview decoding failed.");
    }
  }
}

// A stream asked for a time past the movie's last frame (an edit whose times
// a damaged file had clamped to 30 days, on a 10-s take) names both times
// and the edit, not a damaged track.
TEST_F(TickTest, AStreamStartedPastTheMoviesEndSaysTheEditIsAtFault) {
  const struct {
    const char* language;
    std::uint64_t from_ms;
    const char* text;
  } cases[] = {
      {"en-US", project::kMaxEditTimeMs,
       "Nothing to show at 720:00:00.00: the recording ends at 00:10.00. The movie is sound; the edit asks for times "
       "past its end. Trim or delete the clip there."},
      {"zh-CN", 10'001, "00:10.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    manager::init(std::string_view(c.language));
    std::optional<Sender> tx = screen_stream_from(c.from_ms);
    tx.reset();
    tick();
    ASSERT_TRUE(read().toast_text());
    EXPECT_NE(read().toast_text()->find(c.text), std::string::npos) << *read().toast_text();
    EXPECT_EQ(read().toast_text()->find("KB"), std::string::npos) << *read().toast_text();
  }
  manager::init(std::string_view("en-US"));
}

TEST_F(TickTest, CameraFramesAreCutToThePicturesShape) {
  using project::PipAppearance;
  const struct {
    const char* name;
    PipAppearance appearance;
    bool mirror;
    int width, height;
  } cases[] = {
      {"square", PipAppearance::square, false, 720, 720},
      {"circle", PipAppearance::circle, false, 720, 720},
      {"widescreen keeps the frame", PipAppearance::widescreen, false, 1280, 720},
      {"portrait", PipAppearance::portrait, true, 540, 720},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    std::optional<base::BoundedSender<preview::PreviewFrame>> tx;
    change([&](EditorView& v, Cx&) {
      v.project = memory_project({});
      v.project->edit.camera_pip.appearance = c.appearance;
      v.project->edit.camera_pip.mirror = c.mirror;
      feed(v.playback_state->camera_frames, tx);
    });
    preview::PreviewFrame f = frame(1280, 720, read().preview_generation, 0xFF000000);
    // A white column at x = 280, the first one a square crop keeps.
    for (int y = 0; y < 720; ++y) std::memset(&f.pixels[(std::size_t(y) * 1280 + 280) * 4], 0xFF, 4);
    ASSERT_TRUE(tx->send(std::move(f)));
    tick();
    ASSERT_TRUE(read().playback_state->camera_frame);
    const QImage& img = (*read().playback_state->camera_frame)->image;
    EXPECT_EQ(img.width(), c.width);
    EXPECT_EQ(img.height(), c.height);
    // Opaque and as recorded: the compositor rounds and mirrors it, as the export's.
    EXPECT_FALSE(img.hasAlphaChannel());
    if (c.appearance == PipAppearance::square) {
      EXPECT_EQ(qRed(img.pixel(0, 360)), 255) << "cropped from x = 280";
    }
  }
}

TEST_F(TickTest, AFailedBackgroundRemovalKeysTheCameraOutLocally) {
  make();
  std::optional<base::BoundedSender<preview::PreviewFrame>> tx;
  change([&](EditorView& v, Cx&) {
    v.project = memory_project({});
    v.project->edit.camera_pip.appearance = project::PipAppearance::widescreen;
    v.project->edit.camera_pip.remove_bg = true;
    v.pip_cutout_failed = true;
    feed(v.playback_state->camera_frames, tx);
  });
  // A green backdrop with a red square in the middle.
  preview::PreviewFrame f = frame(160, 90, read().preview_generation, 0xFF00FF00);
  for (int y = 30; y < 60; ++y)
    for (int x = 60; x < 100; ++x) std::memcpy(&f.pixels[(std::size_t(y) * 160 + x) * 4], "\x00\x00\xFF\xFF", 4);
  ASSERT_TRUE(tx->send(std::move(f)));
  tick();
  const QImage& img = (*read().playback_state->camera_frame)->image;
  EXPECT_EQ(qAlpha(img.pixel(5, 5)), 0);
  EXPECT_EQ(qAlpha(img.pixel(80, 45)), 255);
}

TEST_F(TickTest, ToastsExpireAfterTheirTimeUnlessAnExportRuns) {
  make();
  change([](EditorView& v, Cx&) {
    v.project = memory_project({});
    v.show_toast_text("failed", true);
    v.show_toast_text("done", false);  // replaces it, and its time
  });
  EXPECT_EQ(read().toast_state->toast_duration, std::chrono::duration_cast<Clock::duration>(kToast));
  clock += 2900ms;
  tick();
  EXPECT_TRUE(read().toast_text());
  change([](EditorView& v, Cx&) { v.exporting() = true; });
  clock += 10s;
  tick();
  EXPECT_TRUE(read().toast_text()) << "stays while the export runs";
  change([](EditorView& v, Cx&) { v.exporting() = false; });
  tick();
  EXPECT_FALSE(read().toast_text());
}

// A long message stays long enough to be read (50 ms a character): the
// four keys an opened edit brought into range are not gone after 3 s.
TEST_F(TickTest, ALongToastStaysToBeRead) {
  make();
  const std::string keys = manager::translate(
      "editor-values-fitted", {{"keys", "background.padding, background.blur, camera.size, captions.size"}});
  ASSERT_GT(keys.size(), 100u);
  change([&](EditorView& v, Cx&) {
    v.project = memory_project({});
    v.show_toast_text(keys, false);
  });
  clock += 5s;
  tick();
  EXPECT_TRUE(read().toast_text()) << "still up at 5 s";
  clock += 8s;
  tick();
  EXPECT_FALSE(read().toast_text()) << "gone within 12 s";
}

TEST_F(TickTest, FinishedJobsReportThroughTheToast) {
  make();
  change([](EditorView& v, Cx&) { v.project = memory_project({}); });
  const struct {
    const char* kind;
    job::JobState state;
    std::optional<std::string> path;
    std::string toast;
  } cases[] = {
      {"export", job::JobState::done(), std::nullopt, "Exported Export"},
      {"export", job::JobState::failed("disk full"), std::nullopt, "disk full"},
      {"export", job::JobState::cancelled(), std::nullopt, "Export cancelled"},
      {"transcribe", job::JobState::failed("no model"), std::nullopt, "Transcription failed: no model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    change([&](EditorView& v, Cx&) {
      v.exporting() = true;
      auto handle = v.jobs.start(c.kind);
      ASSERT_TRUE(handle);
      handle->patch(c.state, "");
    });
    tick();
    EXPECT_EQ(read().toast_text(), c.toast);
    EXPECT_FALSE(read().exporting() && std::string(c.kind) == "export");
  }
}

// A GIF saved into a folder the user chose stays a file there, and the
// toast says where; only the dialog's Copy to clipboard puts it on the
// clipboard. Every saved export names its folder.
TEST_F(TickTest, OnlyCopyToClipboardPutsTheGifThereAndASavedExportSaysWhere) {
  make();
  change([](EditorView& v, Cx&) { v.project = memory_project({}); });
  const struct {
    const char* what;
    const char* name;
    bool copy;
    std::string toast;
    bool on_clipboard;
  } cases[] = {
      {"a GIF saved to a folder", "Demo.gif", false, fmt::format("Exported Demo.gif to {}", dir.path().string()), false},
      {"Copy to clipboard", "Clip.GIF", true, "Copied — paste it into a chat or on social media.", true},
      {"a movie", "Demo.mp4", false, fmt::format("Exported Demo.mp4 to {}", dir.path().string()), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gui::write_clipboard({gui::ClipboardEntry::text("before")});
    const fs::path file = dir.path() / c.name;
    std::ofstream(file, std::ios::binary) << "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
    change([&](EditorView& v, Cx&) {
      v.exporting() = true;
      v.export_state->copy_when_done = c.copy;
      auto handle = v.jobs.start("export");
      ASSERT_TRUE(handle);
      json::Object result;
      result.insert_or_assign("path", json::Value(file.string()));
      handle->patch(job::JobState::done(), "", json::Value(std::move(result)));
    });
    tick();
    EXPECT_EQ(read().toast_text(), c.toast);
    EXPECT_EQ(gui::read_clipboard_gif().has_value(), c.on_clipboard);
    EXPECT_EQ(gui::read_clipboard_text() == std::optional<std::string>("before"), !c.on_clipboard) << "the clipboard kept";
    EXPECT_FALSE(read().export_state->copy_when_done) << "the next export starts without it";
  }
}

// A finished export whose file lacks something of the edit (b-roll it could
// not read, or the compositor's look, the plain rendition having made it)
// shows its own words as a warning, in place of "Exported … to …": the
// plain rendition once passed for the export asked for.
TEST_F(TickTest, AnExportThatFallsShortSaysWhatAsAWarning) {
  make();
  change([](EditorView& v, Cx&) { v.project = memory_project({}); });
  const fs::path file = dir.path() / "Demo.mp4";
  std::ofstream(file, std::ios::binary) << "movie";
  const struct {
    const char* key;
    json::Value value;
    std::string message;
  } cases[] = {
      {"left_out", json::Value(json::Value::Array{json::Value("/gone.mp4")}),
       "Exported Demo.mp4 without b-roll it cannot read: gone.mp4"},
      {"plain", json::Value("no GPU device"),
       "Exported Demo.mp4 without its background, cursor and zooms: the compositor could not make it (no GPU "
       "device), so the plain converter did."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    change([&](EditorView& v, Cx&) {
      v.exporting() = true;
      auto handle = v.jobs.start("export");
      ASSERT_TRUE(handle);
      json::Object result;
      result.insert_or_assign("path", json::Value(file.string()));
      result.insert_or_assign(c.key, c.value);
      handle->patch(job::JobState::done(), c.message, json::Value(std::move(result)));
    });
    tick();
    EXPECT_EQ(read().toast_text(), c.message);
    EXPECT_TRUE(read().toast_is_error());
    EXPECT_FALSE(read().exporting());
  }
}

}  // namespace
}  // namespace pivra::editor::testing
