#pragma once
// The screen track of a take: the screen's stream and the movie it is
// written into (screen.mov), as the recording thread drives them. Either
// both run here, on the stream's grab thread and the encoder's threads, or
// both run in a process of their own session (screen_movie_process.h),
// which with the kernel's autogroup stands beside a CPU hog started from
// the application's session as an equal rather than a sliver of it. What
// the recording thread learns is the same either way: each frame appended
// as a notice (index, time) with the frame count, and the first failure.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "capture/backends/backend.h"
#include "capture/clock.h"
#include "capture/error.h"
#include "capture/types.h"
#include "record/live/sinks.h"

namespace pivra::live {

// Where a screen movie's appended frames and first failure go.
struct ScreenNotices {
  SampleQueue samples;
  std::shared_ptr<std::atomic<std::uint64_t>> frame_counter;
  FailureSink fail;
};

// What the finished movie holds.
struct MovieSummary {
  // None when no frame ever set the movie up: the file is then removed.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas;
  std::string codec;
  std::uint64_t dropped = 0;
  // The movie's finish failed; its complete fragments are kept.
  std::optional<TakeStop> failed;
};

// How the stream is asked for, as the recording thread starts it.
struct ScreenStart {
  capture::CaptureSource source;
  capture::SessionClock clock;
  std::uint32_t filter_flags = 0;
  std::optional<std::int32_t> target_pid;
  // The stream of this process the movie is written from, when it runs
  // here; none for a device whose frames come through its own sink.
  capture::backend::ScreenStream* stream = nullptr;
};

class ScreenMovie {
 public:
  virtual ~ScreenMovie() = default;
  // Opens the movie's codec for the size the stream is expected to have,
  // ahead of the take's clock.
  virtual void prepare(std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas) = 0;
  virtual capture::CaptureResult<> start(const ScreenStart& start) = 0;
  virtual std::optional<capture::CaptureRect> capture_rect() const = 0;
  // Why the stream ended by itself (see backend::ScreenStream::ended).
  virtual std::optional<std::string> ended() const = 0;
  virtual void stop_window_follow() = 0;
  // Stops the grab; no frame is appended afterwards.
  virtual capture::CaptureResult<> stop() = 0;
  // Finishes the movie once stopped. The error is a movie that cannot be
  // finished at all: one still held by its sink.
  virtual std::expected<MovieSummary, std::string> finish() = 0;
};

// The frames of the start's stream (X11 or Wayland), or of a device through
// frame_sink(), encoded on the thread that delivers them.
class InProcessScreenMovie final : public ScreenMovie {
 public:
  InProcessScreenMovie(std::filesystem::path movie, std::uint32_t fps, ScreenNotices notices);
  void prepare(std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas) override;
  capture::CaptureResult<> start(const ScreenStart& start) override;
  std::optional<capture::CaptureRect> capture_rect() const override;
  std::optional<std::string> ended() const override;
  void stop_window_follow() override;
  capture::CaptureResult<> stop() override;
  std::expected<MovieSummary, std::string> finish() override;
  capture::FrameSink frame_sink() const;
  std::weak_ptr<EncoderSlot> slot() const { return slot_; }

 private:
  capture::backend::ScreenStream* stream_ = nullptr;
  EncoderSlotPtr slot_ = std::make_shared<EncoderSlot>();
  ScreenNotices notices_;
};

// The take's screen movie: in a process of its own session where the back
// end's stream can move there and that process starts, else here.
std::unique_ptr<ScreenMovie> open_screen_movie(const capture::backend::Backend& backend,
                                               const std::filesystem::path& movie, std::uint32_t fps,
                                               ScreenNotices notices);

}  // namespace pivra::live
