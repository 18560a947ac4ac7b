#pragma once
// The three capture contracts the recording thread drives. They are checked at
// compile time; the screen capturer of the session's back end reaches the
// recording thread wrapped once (capture/backends/backend.h).
//
// Calling order the capturers rely on: screen warm-up, the screen stream
// opened ahead where that is slow (backends/backend.h), camera start, clock
// origin taken, camera begin, screen capturer built with that origin (events
// attached when logged), microphone then system audio started, audio sink set,
// screen start; at the end camera stop, one capture_rect read, screen stop,
// system audio stop, microphone stop.

#include <concepts>
#include <optional>
#include <utility>

#include "capture/error.h"
#include "capture/types.h"

namespace pivra::capture {

template <class T>
concept ScreenCapturer = requires(T& capturer, const T& view, CaptureSource source,
                                  FrameSink on_frame, EventSink on_event) {
  {
    capturer.start(std::move(source), std::move(on_frame), std::move(on_event))
    } -> std::same_as<CaptureResult<>>;
  { capturer.stop() } -> std::same_as<CaptureResult<>>;
  { view.capture_rect() } -> std::same_as<std::optional<CaptureRect>>;
};

template <class T>
concept CameraCapturer = requires(T& capturer, FrameSink on_frame) {
  { capturer.start(std::move(on_frame)) } -> std::same_as<CaptureResult<>>;
  { capturer.stop() } -> std::same_as<CaptureResult<>>;
};

// Both audio capturers finish their WAV file in stop and fail when nothing was captured.
template <class T>
concept AudioCapturer = requires(T& capturer) {
  { capturer.start() } -> std::same_as<CaptureResult<>>;
  { capturer.stop() } -> std::same_as<CaptureResult<>>;
};

}  // namespace pivra::capture
