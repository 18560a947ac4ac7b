#include "record/live/live_session.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "base/large_buffer.h"
#include "base/saturating.h"
#include "base/thread_name.h"
#include "capture/audio/mic_capturer.h"
#include "capture/audio/stream_preroll.h"
#include "capture/audio/system_audio_capturer.h"
#include "capture/backends/backend.h"
#include "base/diag.h"
#include "media/recording/encoder_settings.h"
#include "model/screenshot/naming.h"
#include "record/region/recording_export.h"

namespace pivra::live {

namespace {

// How long streams opened as a countdown starts wait for the take's start:
// the longest countdown the settings offer (5 s), and then some; a start
// after it opens its own.
constexpr std::chrono::milliseconds kPreopenedKeep{20'000};
// How long a take waits for its sound streams to deliver before it starts
// all the same (their files then begin with silence).
constexpr std::chrono::milliseconds kFlowingWait{3'000};

// The take's sound streams opened on threads of their own (the start takes them over).
void preopen_audio(const LiveRequest& request) {
  const bool ios = std::holds_alternative<capture::IosDeviceSource>(request.target);
  capture::AudioOptions audio;
  audio.server = request.sound_server;
  if (request.mic) capture::audio::preopen_stream(capture::MicCapturer::stream_request(audio), kPreopenedKeep);
  if (request.sys_audio && !ios) {
    capture::audio::preopen_stream(capture::SystemAudioCapturer::stream_request(audio, request.sys_audio_app),
                                   kPreopenedKeep);
  }
}

}  // namespace

std::expected<LiveSession, std::string> LiveSession::start(LiveRequest request) {
  // A take's frames go back to the system with it, not into arenas kept for the next.
  base::map_large_blocks();
  // The take starts once its sound flows: a stream delivers nothing until
  // its sink renders again, up to a second or two after it connects. Those
  // a countdown opened flow by now; without one they open here.
  preopen_audio(request);
  if (!capture::audio::await_preopened_flowing(kFlowingWait))
    diag::log("a sound stream delivered nothing before the take started");
  LiveSession s;
  s.commands_ = std::make_shared<capture::Channel<LiveCommand>>();
  s.status_ = std::make_shared<SharedStatus>();
  s.preview_ = std::make_shared<PreviewSlot>();
  s.result_ = std::make_shared<std::optional<LiveResult>>();
  auto ready = std::make_shared<capture::Channel<ReadyReport>>();
  ThreadHandoff handoff{std::move(request), s.commands_, s.status_, s.preview_, ready};
  try {
    s.thread_ = std::thread([handoff = std::move(handoff), result = s.result_, ready, status = s.status_]() mutable {
      base::set_current_thread_name("pivra-live");
      try {
        *result = run_capture_thread(std::move(handoff));
      } catch (...) {
        *result = std::unexpected(LiveError{"capture thread panicked"});
      }
      {
        std::lock_guard lock(status->mutex);
        status->value.ended = true;
      }
      ready->send({ReadyReport::Kind::ended, {}});  // read only when the thread died before its report
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  std::optional<ReadyReport> report;
  while (!report) report = ready->recv_for(std::chrono::hours(1));
  if (report->kind == ReadyReport::Kind::ready) return s;
  s.thread_.join();
  s.thread_ = {};
  if (report->kind == ReadyReport::Kind::failed) return std::unexpected(report->error);
  return std::unexpected(std::string("failed to start capture thread"));
}

void LiveSession::prepare(const LiveRequest& request) {
  // The audio streams first: they open on threads of their own and are what
  // the countdown's time is for (stream_preroll.h).
  preopen_audio(request);
  const bool ios = std::holds_alternative<capture::IosDeviceSource>(request.target);
  // The screen's stream before the codecs: on Wayland the portal's stream
  // takes a while to open and deliver (the start takes it over), and only
  // then is the size known that the screen movie's codec is chosen for.
  if (request.screen && !ios) {
    if (auto r = capture::backend::current().open_ahead(request.target); !r)
      diag::log("the screen stream did not open ahead: " + r.error().message());
  }
  prepare_codecs(request);
}

void LiveSession::unprepare() {
  capture::audio::close_preopened_streams();
  capture::backend::current().close_opened_ahead();
}

LiveSession::~LiveSession() {
  if (thread_.joinable()) (void)stop();
}

LiveSession& LiveSession::operator=(LiveSession&& other) noexcept {
  if (this == &other) return *this;
  if (thread_.joinable()) (void)stop();
  commands_ = std::move(other.commands_);
  status_ = std::move(other.status_);
  preview_ = std::move(other.preview_);
  result_ = std::move(other.result_);
  thread_ = std::move(other.thread_);
  return *this;
}

void LiveSession::send(LiveCommand command) const {
  if (commands_) commands_->send(command);
}

LiveTelemetry LiveSession::telemetry() const {
  if (!status_) return {};
  std::lock_guard lock(status_->mutex);
  return status_->value;
}

std::optional<CameraPreview> LiveSession::take_camera_preview() const {
  if (!preview_) return std::nullopt;
  std::lock_guard lock(preview_->mutex);
  return std::exchange(preview_->preview, std::nullopt);
}

LiveResult LiveSession::join() {
  if (!thread_.joinable()) return std::unexpected(LiveError{"session already ended"});
  thread_.join();
  LiveResult r = result_->has_value() ? std::move(**result_) : std::unexpected(LiveError{"capture thread panicked"});
  commands_.reset();
  status_.reset();
  preview_.reset();
  return r;
}

LiveResult LiveSession::stop() {
  send({LiveCommandKind::Stop});
  return join();
}

std::function<void()> LiveSession::wind_up() const {
  if (!commands_ || !status_) return {};
  return [commands = commands_, status = status_] {
    commands->send({LiveCommandKind::Stop});
    // The thread ends once the files are written; nothing else tells this
    // thread so (the owner joins it).
    for (;;) {
      {
        std::lock_guard lock(status->mutex);
        if (status->value.ended) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
}

std::expected<void, std::string> LiveSession::cancel() {
  send({LiveCommandKind::Cancel});
  auto r = join();
  if (!r && !r.error().cancelled) return std::unexpected(r.error().text);
  return {};
}

namespace {

// The events database grows by a row for each screen and camera frame, each
// sound delivery (about 105 a second a track: the sound server hands over
// some 10 ms at a time) and each input event (the pointer's moves, up to
// 125 a second while it moves), 64 bytes a row with its indexes (a minute
// of 1080p60 with both sound tracks: 16,143 rows in 877 KB); its
// write-ahead log grows to some 4 MB before it is folded back.
constexpr std::uint64_t kEventsRowBytes = 64;
constexpr std::uint64_t kSoundDeliveries = 105, kInputEvents = 125;
constexpr std::uint64_t kEventsLogBytes = 4ull << 20;

}  // namespace

std::uint64_t recording_bytes_per_second(const LiveRequest& request,
                                         std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas) {
  namespace rec = media::recording;
  constexpr std::uint64_t kWavTrack = 192'000;
  const auto movie = [](std::optional<std::pair<std::uint32_t, std::uint32_t>> size, std::uint32_t fps) {
    if (!size) return rec::kMostBitRate / 8;
    const auto side = [](std::uint32_t v) { return int(std::min<std::uint32_t>(v, 1u << 16)); };
    return rec::bit_rate(side(size->first), side(size->second), int(fps)) / 8;
  };
  const bool device = std::holds_alternative<capture::IosDeviceSource>(request.target);
  std::uint64_t bytes = 0, rows = 0;
  if (request.screen || device) bytes += movie(canvas, kScreenFps), rows += kScreenFps + kInputEvents;
  if (request.camera) bytes += movie(request.camera_max_resolution, kCameraFps), rows += kCameraFps;
  if (request.mic) bytes += kWavTrack, rows += kSoundDeliveries;
  if (request.sys_audio && !device) bytes += kWavTrack, rows += kSoundDeliveries;
  return bytes + rows * kEventsRowBytes;
}

std::uint64_t needed_bytes(const LiveRequest& request, std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas) {
  const std::uint64_t seconds =
      request.max_duration ? std::uint64_t(std::max<std::int64_t>(request.max_duration->count(), 0)) : 600;
  return base::add_sat(base::mul_sat(recording_bytes_per_second(request, canvas), seconds), kEventsLogBytes);
}

float shown_frame_rate(std::uint64_t frames, float seconds) {
  if (!(seconds > 0)) return 0;
  return std::min(float(frames) / seconds, float(kScreenFps));
}

std::filesystem::path next_bundle_path_in(const std::filesystem::path& recordings) {
  return screenshot::free_path(recordings, "Cobrune-" + screenshot::date_stamp(), "cobrune");
}

std::filesystem::path take_folder(const std::filesystem::path& bundle, bool keep_title) {
  if (!keep_title) return bundle;
  return bundle.parent_path() / fmt::format(".{}.take", bundle.filename().string());
}

void discard_failed_recording(bool keep_title, const std::filesystem::path& take_dir) {
  (void)keep_title;  // either way the take folder holds only this take
  std::error_code ec;
  std::filesystem::remove_all(take_dir, ec);
}

void set_error_once(SharedStatus& status, std::string text) {
  std::lock_guard lock(status.mutex);
  if (!status.value.error) status.value.error = std::move(text);
}

}  // namespace pivra::live
