#pragma once
// What recording control needs of a capture: start one, then talk to it over
// its command channel, read its telemetry and end it. The live session fills
// it in (live_backend.h); the state-machine tests script a fake one.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "record/live/live_session.h"

namespace pivra::state {

// A running capture. stop and cancel block until its thread has ended: call
// them off the UI thread.
class RecordingSession {
 public:
  virtual ~RecordingSession() = default;
  // Never blocks; dropped once the capture has ended.
  virtual void send(live::LiveCommand command) = 0;
  virtual live::LiveTelemetry telemetry() const = 0;
  // Where the capture leaves its newest camera frame (none without a
  // camera); the camera bubble takes the frames out of it.
  virtual std::shared_ptr<live::PreviewSlot> camera_preview_slot() const { return nullptr; }
  // Finishes the take and gives its summary.
  virtual live::LiveResult stop() = 0;
  // Finishes the take from any thread, beside the owner's own stop: returns
  // once its files are whole. None: nothing to finish.
  virtual std::function<void()> wind_up() const { return {}; }
  // Throws the take away: a new bundle goes, an existing project keeps its
  // media and title and loses only the take folder.
  virtual std::expected<void, std::string> cancel() = 0;
};

class RecordingBackend {
 public:
  virtual ~RecordingBackend() = default;
  // Blocks until the capture is up or has failed (the error's display text).
  virtual std::expected<std::shared_ptr<RecordingSession>, std::string> start(live::LiveRequest request) = 0;
  // Makes ahead what a start of `request` would wait for (the countdown runs
  // it); blocks while it runs. Nothing to do by default.
  virtual void prepare(const live::LiveRequest& /*request*/) {}
  // Lets go of what `prepare` holds for a start that will not come (a
  // countdown called off): the audio streams it opened. Blocks while they close.
  virtual void unprepare() {}
  // The bytes a second a take of `request` writes (see
  // live::recording_bytes_per_second); without the capture's size at hand,
  // that of the largest canvas.
  virtual std::uint64_t bytes_per_second(const live::LiveRequest& request) const {
    return live::recording_bytes_per_second(request, std::nullopt);
  }
};

// The live session of libs/record/live.
std::shared_ptr<RecordingBackend> live_recording_backend();

}  // namespace pivra::state
