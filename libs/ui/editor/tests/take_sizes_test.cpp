// Takes of every size class, recorded as the recorder records a window
// take, through the editor as a user takes them: opened, played, scrubbed,
// exported and closed. The sizes whose rows the scaler's vector code does
// not write exactly once wrote past the editor's frame buffers, which the
// closing editor's decoders then found broken.

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "capture/types.h"
#include "gui/dialogs.h"
#include "media/recording/vt_mov_encoder.h"
#include "media/testing/media_probe.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/playback_state.h"
#include "ui/editor/tests/harness.h"
#include "ui/preview/closer.h"

namespace pivra::editor::testing {
namespace {

using F = FixtureFacts;

struct TakeSize {
  const char* name;
  std::uint32_t width, height;  // the captured window's
};

void PrintTo(const TakeSize& t, std::ostream* out) { *out << t.name; }

struct TakeSizesTest : ::testing::TestWithParam<TakeSize>, EditorWindowHarness {
  std::shared_ptr<gui::FakeFileDialogs> dialogs = std::make_shared<gui::FakeFileDialogs>(app);
  TakeSizesTest() {
    gui::set_file_dialogs(app, dialogs);
    w = open_window({1400, 900});
  }
};

// The fixture's take, frame for frame (10 s at 10 fps from 100 ms), at the
// window's size: a square moving over a gradient.
std::optional<std::pair<std::uint32_t, std::uint32_t>> record_take(const fs::path& movie, const TakeSize& t) {
  capture::VtMovEncoder encoder(movie, F::kFps, {PIVRA_VT_CODEC_H264, 1024});
  for (std::uint64_t i = 0; i < F::kSeconds * F::kFps; ++i) {
    capture::CapturedFrame frame;
    frame.bgra = media::testing::moving_square_frame(static_cast<int>(t.width), static_cast<int>(t.height),
                                                     static_cast<int>(i));
    frame.width = t.width;
    frame.height = t.height;
    frame.t_ns = (F::kFirstFrameMs + i * 1000 / F::kFps) * 1'000'000;
    if (!encoder.write_frame(frame)) return std::nullopt;
  }
  const auto canvas = encoder.dimensions();
  if (!encoder.finish()) return std::nullopt;
  return canvas;
}

TEST_P(TakeSizesTest, OpensPlaysScrubsExportsAndCloses) {
  const TakeSize& t = GetParam();
  const fs::path movie = dir.path() / "screen.mov";
  const auto canvas = record_take(movie, t);
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->first, t.width & ~1u);
  EXPECT_EQ(canvas->second, t.height & ~1u);
  const auto bundle = make_bundle(dir.path(), "Take.cobrune", std::nullopt, movie,
                                  {canvas->first, canvas->second, double(t.width), double(t.height)});
  ASSERT_TRUE(bundle);

  ASSERT_TRUE(open(*bundle));
  draw();
  EXPECT_EQ(read().preview_size(), *canvas) << "decoded at the take's own size";

  // Played: frames come and show.
  change([](EditorView& v, Cx& cx) { v.toggle_play(cx); });
  ASSERT_TRUE(read().playing);
  const std::uint64_t shown = read().playback_state->screen_frames_shown;
  for (int i = 0; i < 10; ++i) {
    clock += 100ms;
    ASSERT_TRUE(wait([&](const EditorView& v) { return v.playback_state->screen_frames_shown > shown + i; }))
        << "frame " << i;
    draw();
  }
  change([](EditorView& v, Cx& cx) { v.toggle_play(cx); });

  // Scrubbed: each step's still arrives.
  for (const std::uint64_t ms : {2000u, 7300u, 9999u}) {
    clock += 100ms;
    const auto before = read().screen_frame();
    change([&](EditorView& v, Cx& cx) { v.scrub_to(ms, cx); });
    EXPECT_TRUE(wait([&](const EditorView& v) { return v.screen_frame() != before; })) << ms;
    draw();
  }

  // Exported: a movie of every frame.
  change([&](EditorView& v, Cx& cx) {
    v.export_state->export_keep_pip = false;
    v.start_export(dir.path(), cx);
  });
  ASSERT_TRUE(wait([](const EditorView& v) { return !v.export_state->exporting; }, std::chrono::minutes(2)));
  const auto exported = media::testing::probe_video(dir.path() / "Take.mp4");
  ASSERT_TRUE(exported) << "the export wrote a movie";
  EXPECT_GT(exported->frames, 0);
  EXPECT_EQ(exported->width % 2, 0);
  EXPECT_EQ(exported->height % 2, 0);

  // Closed: the window goes, and the closer drops every decoder.
  change([](EditorView& v, Cx&) { v.close_editor(); });
  const auto editor_open = [&] {
    const auto windows = app.windows();
    return std::find(windows.begin(), windows.end(), w) != windows.end();
  };
  ASSERT_TRUE(app.run_until([&] { return !editor_open(); }, 20s));
  w = nullptr;
  view = {};
  settle(50ms);
  preview::shared_closer()->wait_closed();
  EXPECT_TRUE(fs::exists(*bundle / "edit.json")) << "the close saved the edit";
}

INSTANTIATE_TEST_SUITE_P(
    EverySizeClass, TakeSizesTest,
    ::testing::Values(TakeSize{"a_60x15_terminal_window", 364, 199}, TakeSize{"odd_and_under_64", 33, 17},
                      TakeSize{"a_multiple_of_no_power_of_two", 353, 197},
                      TakeSize{"even_not_a_multiple_of_4", 250, 142}, TakeSize{"a_multiple_of_8_not_16", 360, 200},
                      TakeSize{"a_multiple_of_16_not_32", 368, 208}),
    [](const ::testing::TestParamInfo<TakeSize>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pivra::editor::testing
