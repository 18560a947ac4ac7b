#pragma once
// A recording bundle as the recorder leaves one: a 10-s 1920×1080 testsrc
// screen movie at 10 fps with a sine sound track (made by ffmpeg once per
// test process and copied per test), session.json, and events.sqlite with
// the screen's frame times (from 100 ms, every 100 ms), 400 clicks, a few
// key presses and 9000 cursor samples of which every tenth lies left of
// the captured rectangle.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QImage>

#include "model/project/edit_decision.h"
#include "model/project/transform3d.h"

namespace pivra::editor::testing {

struct FixtureFacts {
  static constexpr std::uint32_t kWidth = 1920, kHeight = 1080, kFps = 10;
  static constexpr std::uint64_t kSeconds = 10;
  static constexpr std::uint64_t kFirstFrameMs = 100;  // the media epoch
  static constexpr std::size_t kClicks = 400, kKeys = 4, kCursorSamples = 9000;
};

// The screen movie of the fixture (made on first use); nullopt without ffmpeg.
std::optional<std::filesystem::path> fixture_movie();
// The same movie of one flat grey (128, 128, 128) instead of the test
// pattern, for tests that find what is drawn over the screen by its colour.
std::optional<std::filesystem::path> plain_movie();

// What a take's manifest says of its picture: the movie's canvas and the
// captured rectangle, which the recorder fitted into it.
struct TakeGeometry {
  std::uint32_t canvas_width = FixtureFacts::kWidth, canvas_height = FixtureFacts::kHeight;
  double capture_width = FixtureFacts::kWidth, capture_height = FixtureFacts::kHeight;
};

// A new bundle `name` in `folder`; an edit.json is written when `edit` is
// given. Its screen is `movie`, else the fixture's movie.
std::optional<std::filesystem::path> make_bundle(const std::filesystem::path& folder, const std::string& name,
                                                 const std::optional<project::EditDecision>& edit = std::nullopt,
                                                 const std::optional<std::filesystem::path>& movie = std::nullopt,
                                                 const TakeGeometry& geometry = {});

// A 16-bit mono 16 kHz WAV `ms` long: a 440 Hz tone at a third of full
// scale, silent within each of the `quiet` ranges [start, end).
bool write_tone_wav(const std::filesystem::path& file, std::uint64_t ms,
                    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& quiet);
// Presses of the key "a" at each of `times_ms` added to the bundle's events.
bool append_key_presses(const std::filesystem::path& bundle, const std::vector<std::uint64_t>& times_ms);

// A 3D move from 0 to `end_ms` that holds `pose` throughout (after its first
// settling in): a card that stays tilted.
transform3d::Transform3dSegment steady_move(std::uint64_t end_ms, const transform3d::Transform3dPose& pose);

// The configuration and data folders of the process pointed at folders of
// their own, new at each call, so that no test reads the user's presets or
// settings, nor those an earlier test saved.
void isolate_config_dirs();

// The desktop's wallpapers of this test process: `picture` saved as
// "<name>.png" in the backgrounds folder of a data folder of the process's
// own, and the process-wide list read at once (it is read once per
// process), so that it holds that one picture whatever a test sets later.
// Call before any test runs.
void install_desktop_picture(const std::string& name, const QImage& picture);

}  // namespace pivra::editor::testing
