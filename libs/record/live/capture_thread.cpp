// The body of "pivra-live": set-up of every capturer in a fixed order, the
// control loop, and the finish that leaves a complete project folder.

#include <fmt/format.h>

#include <future>
#include <thread>

#include "model/library/library.h"
#include "model/library/finish_room.h"
#include "model/library/recovery.h"
#include "record/stage/recording_stage.h"
#include "base/diag.h"
#include "base/bundle_files.h"
#include "base/folder_state.h"
#include "base/utf8.h"
#include "capture/audio/mic_capturer.h"
#include "capture/audio/system_audio_capturer.h"
#include "capture/camera/camera_capturer.h"
#include "capture/iphone/ios_device.h"
#include "capture/iphone/ios_native.h"
#include "capture/backends/backend.h"
#include "capture/x11/content_filter.h"
#include "record/live/live_session.h"
#include "record/live/screen_movie.h"
#include "store/path_exists.h"
#include "store/session_writer.h"
#include "base/saturating.h"
#include "i18n/manager.h"

namespace pivra::live {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using store::SessionManifest;
using store::SessionSource;
using store::SessionWriter;
using store::TrackKind;

constexpr std::string_view kCameraNotStarted = "the camera did not start (the other tracks go on): ";

std::uint64_t whole_ms(Clock::duration d) {
  return d.count() < 0 ? 0 : std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

class Recording {
 public:
  explicit Recording(ThreadHandoff h)
      : req_(std::move(h.request)),
        commands_(std::move(h.commands)),
        status_(std::move(h.status)),
        preview_(std::move(h.preview)),
        ready_(std::move(h.ready)),
        take_dir_(take_folder(req_.bundle, req_.keep_title)),
        ios_(std::holds_alternative<capture::IosDeviceSource>(req_.target)) {}

  ~Recording() {
    release_capturers();
    // Every exit, a failed start included, puts the desktop back.
    if (req_.stage) req_.stage->restore();
  }

  LiveResult run() {
    if (auto r = open(); !r) {
      backend_.close_opened_ahead();
      return fail_report(r.error());
    }
    if (auto r = start_capturers(); !r) {
      release_capturers();
      backend_.close_opened_ahead();  // the stream the countdown opened, when the start failed before it
      writer_.reset();
      discard_failed_recording(req_.keep_title, take_dir_);
      return fail_report(r.error());
    }
    report_ready();
    loop();
    return finish();
  }

 private:
  LiveResult fail_report(std::string text) {
    ready_->send({ReadyReport::Kind::failed, text});
    return std::unexpected(LiveError{std::move(text)});
  }

  std::expected<void, std::string> open() {
    if (req_.keep_title) {
      // A take left behind by a crash must not lend its events to this one.
      std::error_code ec;
      std::filesystem::remove_all(take_dir_, ec);
    }
    // A recordings folder that became read-only (or a disk mounted so, which
    // may also report no room) says where another one is chosen.
    const std::filesystem::path folder = take_dir_.parent_path();
    if (base::folder_state(folder).read_only())
      return std::unexpected(
          manager::t_with_str("error-recordings-folder-read-only", "folder", base::to_valid_utf8(folder.string())));
    auto writer =
        SessionWriter::create(take_dir_, needed_bytes(req_, req_.screen && !ios_ ? expected_canvas() : std::nullopt));
    if (!writer) return std::unexpected(writer.error().message());
    writer_.emplace(std::move(*writer));
    (void)recovery::write_recording_lock(take_dir_);
    watch_.mark("writer");
    return {};
  }

  // The codec of each movie is chosen and opened here, off the capturers'
  // threads and side by side, so that the first frames start the movies at once.
  void prepare_encoders() {
    ScreenNotices notices{samples_, frame_counter_, failure_sink()};
    const auto movie = take_dir_ / base::bundle::kScreen;
    if (req_.screen && !ios_) {
      screen_movie_ = open_screen_movie(backend_, movie, kScreenFps, std::move(notices));
    } else {
      auto in_process = std::make_unique<InProcessScreenMovie>(movie, kScreenFps, std::move(notices));
      // The sink holds the movie's encoder until the device's capturer lets it go.
      if (ios_) device_frames_ = in_process->frame_sink();
      screen_movie_ = std::move(in_process);
    }
    camera_slot_->encoder.emplace(take_dir_ / base::bundle::kCamera, kCameraFps);
    std::future<void> camera;
    if (req_.camera) {
      camera = std::async(std::launch::async, [this] {
        const auto [w, h] = req_.camera_max_resolution;
        if (auto r = camera_slot_->encoder->prepare_canvas(w, h); !r) diag::warn(r.error().message());
      });
    }
    screen_movie_->prepare(req_.screen ? expected_canvas() : std::nullopt);
    if (camera.valid()) camera.get();
    watch_.mark("encoders");
  }

  // The pixel size the screen stream will deliver, when it can be known before it starts.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> expected_canvas() const {
    return backend_.source_size(req_.target);
  }

  // Ends the take at once with the first failure's text; the finish keeps what was written.
  FailureSink failure_sink() {
    return [failure = failure_, status = status_, commands = commands_](TakeStop stop) {
      if (!failure->set(stop)) return;
      diag::warn(fmt::format("\trecording stopped: {}", stop.text));
      set_error_once(*status, std::move(stop.text));
      commands->send({LiveCommandKind::Stop});
    };
  }

  std::expected<void, std::string> start_capturers() {
    auto& events = writer_->events();
    (void)events.set_track_meta("screen", kScreenFps, std::nullopt, std::nullopt);
    // The take's clock starts on a stream that delivers, its movie's codec
    // opened for the size it delivers: the sound and the picture start
    // together, and the movie does not begin with one picture held while a
    // slow stream (the portal's) opens or the codec opens on its first frame.
    const bool mac_stream = !ios_ && (req_.screen || req_.sys_audio);
    if (mac_stream) {
      if (auto r = backend_.warmup(); !r) return std::unexpected(r.error().message());
      watch_.mark("screen warmup");
      if (req_.screen) {
        if (auto r = backend_.open_ahead(req_.target); !r) return std::unexpected(r.error().message());
        watch_.mark("screen stream open");
      }
    }
    prepare_encoders();

    if (req_.camera) {
      (void)events.set_track_meta("camera", kCameraFps, std::nullopt, std::nullopt);
      camera_ = std::make_unique<capture::V4l2CameraCapturer>(
          req_.camera_index, std::max(req_.camera_max_resolution.first, 2u),
          std::max(req_.camera_max_resolution.second, 2u));
      auto r = camera_->start(
          camera_frame_sink(samples_, camera_enabled_, preview_, camera_slot_, camera_counter_, failure_sink()));
      if (!r) {
        camera_failed(r.error().message());
        camera_.reset();
      }
    }
    watch_.mark("camera");

    if (mac_stream) {
      if (std::holds_alternative<capture::DisplaySource>(req_.target) && req_.stage) {
        req_.stage->apply({req_.hide_menu_bar_items, req_.hide_desktop_icons, req_.hide_dock, req_.hide_menu_bar,
                           req_.hide_other_apps});
        watch_.mark("stage apply");
      }
    } else if (ios_) {
      pivra_ios_allow_screen_capture_devices();
      pivra_ios_warmup_devices();
      watch_.mark("ios devices");
    }
    t0_ = Clock::now();
    const capture::SessionClock clock{t0_};
    if (camera_) camera_->begin(t0_);

    namespace sc = capture::screen;
    const auto* window = std::get_if<capture::WindowSource>(&req_.target);
    const std::uint32_t flags = (req_.include_menu_bar ? sc::kIncludeMenuBar : 0) |
                                (req_.exclude_own_windows ? sc::kExcludeOwnWindows : 0) |
                                (window ? sc::kWindowOnly : 0);
    std::optional<std::int32_t> pid;
    if (mac_stream) {
      if (window && req_.screen) {
        pid = backend_.window_owner(window->window);
      }
      screen_ = backend_.make_screen(clock, flags, pid);
      if (req_.screen) {
        if (auto r = screen_->attach_events(event_sink(events_, req_.capture_keystrokes)); !r) {
          return std::unexpected(r.error().message());
        }
        watch_.mark("attach events");
      }
    }

    capture::AudioOptions audio;
    audio.server = req_.sound_server;
    audio.notices = audio_notice_sink(samples_);
    audio.on_failure = [fail = failure_sink()](const capture::CaptureError& e) {
      fail(TakeStop::failed(e.message(), e.kind() == capture::CaptureError::Kind::DiskFull));
    };
    audio.on_interrupted = [away = sound_away_](bool interrupted) { away->fetch_add(interrupted ? 1 : -1); };
    if (req_.mic) {
      mic_ = std::make_unique<capture::MicCapturer>(take_dir_ / base::bundle::kMicAudio, clock, mic_muted_, audio);
      if (auto r = mic_->start(); !r) return std::unexpected(r.error().message());
      if (auto f = mic_->format()) (void)events.set_track_meta("mic", std::nullopt, f->sample_rate, f->channels);
    }
    watch_.mark("mic");

    if (req_.sys_audio && !ios_) {
      (void)events.set_track_meta("sys", std::nullopt, 48000, 2);
      sys_ = std::make_shared<capture::SystemAudioCapturer>(take_dir_ / base::bundle::kSystemAudio, clock, sys_muted_,
                                                            capture::SystemAudioCapturer::Options{audio, true});
      sys_->set_audio_app(req_.sys_audio_app);
      if (auto r = sys_->start(); !r) {
        stop_mic_quietly();
        return std::unexpected(r.error().message());
      }
    }
    watch_.mark("sys audio");

    if (screen_) {
      if (sys_) {
        screen_->set_audio_sink([sys = sys_](capture::PcmChunk chunk) { sys->submit(chunk); });
        screen_->set_audio_app(req_.sys_audio_app);
      }
      // System audio alone needs no stream here: the sound server feeds it.
      if (req_.screen) {
        auto r = screen_movie_->start({req_.target, clock, flags, pid, screen_.get()});
        if (!r) {
          stop_audio_quietly();
          return std::unexpected(r.error().message());
        }
      }
    } else if (ios_) {
      const auto& device = std::get<capture::IosDeviceSource>(req_.target);
      ios_capturer_ = std::make_unique<capture::IosDeviceCapturer>(device.device_id, t0_);
      if (auto r = ios_capturer_->start_frames(std::move(device_frames_)); !r) {
        stop_audio_quietly();
        return std::unexpected(r.error().message());
      }
    }
    watch_.mark("capture start");
    return {};
  }

  void report_ready() {
    std::optional<std::string> warning;
    if (screen_) {
      if (auto notice = screen_->events_notice()) warning = std::string(*notice);
    }
    if (warning) diag::warn(fmt::format("\twarning: {}", *warning));
    {
      std::lock_guard lock(status_->mutex);
      status_->value.warning = warning;
      if (req_.camera && !camera_) status_->value.camera_failed = true;
    }
    watch_.mark("ready");
    last_fps_at_ = last_size_at_ = Clock::now();
    ready_->send({ReadyReport::Kind::ready, {}});
  }

  void camera_failed(const std::string& error) {
    diag::warn(fmt::format("{}{}", kCameraNotStarted, error));
    std::lock_guard lock(status_->mutex);
    status_->value.camera_error = "camera did not open: " + error;
    status_->value.camera_failed = true;
  }

  std::uint64_t since_t0() const { return whole_ms(Clock::now() - t0_); }

  std::uint64_t recorded_ms(std::uint64_t now) const {
    std::uint64_t cut = 0;
    for (auto [a, b] : pauses_) cut += base::sub_sat(b, a);
    if (paused_) cut += base::sub_sat(now, pause_start_);
    return base::sub_sat(now, cut);
  }

  void drain() {
    drain_events(*events_, writer_->events(), fail_);
    drain_samples(*samples_, writer_->events(), &alignment_, fail_);
  }

  // Written as they happen, so that a recovery after a crash finds them.
  void journal_pause(std::uint64_t start, std::optional<std::uint64_t> end) {
    if (auto r = writer_->events().set_pause(start, end); !r) {
      diag::warn(fmt::format("writing a timeline sample failed: {}", r.error().message()));
    }
  }

  void loop() {
    for (;;) {
      auto command = commands_->recv_for(250ms);
      if (command) {
        switch (command->kind) {
          case LiveCommandKind::Stop: return;
          case LiveCommandKind::Cancel: cancelled_ = true; return;
          case LiveCommandKind::Pause:
            if (!paused_) {
              pause_start_ = since_t0(), paused_ = true;
              journal_pause(pause_start_, std::nullopt);
            }
            break;
          case LiveCommandKind::Resume:
            if (paused_) {
              pauses_.push_back({pause_start_, since_t0()}), paused_ = false;
              journal_pause(pauses_.back().first, pauses_.back().second);
            }
            break;
          case LiveCommandKind::SetMicMuted: mic_muted_->store(command->value); break;
          case LiveCommandKind::SetSystemAudioMuted: sys_muted_->store(command->value); break;
          case LiveCommandKind::SetCameraEnabled: camera_enabled_->store(command->value); break;
        }
      }
      drain();
      if (camera_) {
        if (auto setup = camera_->take_setup_result(); setup && !*setup) camera_failed(setup->error().message());
      }
      if (screen_ && !screen_ended_) watch_screen_end();
      const std::uint64_t frames = frame_counter_->load();
      const auto now = Clock::now();
      // The rate counts from the first frame: a stream that takes its time to
      // start is not a rate of none.
      if (frames == 0) {
        last_fps_at_ = now;
      } else if (now - last_fps_at_ >= 400ms) {
        const float secs = std::chrono::duration<float>(now - last_fps_at_).count();
        fps_ = shown_frame_rate(base::sub_sat(frames, last_fps_frames_), std::max(secs, 0.001f));
        last_fps_at_ = now;
        last_fps_frames_ = frames;
      }
      if (now - last_size_at_ >= 2s) {
        bytes_ = media_size(take_dir_);
        last_size_at_ = now;
      }
      if (ios_ && !paused_) watch_ios(frames, now);
      std::lock_guard lock(status_->mutex);
      auto& v = status_->value;
      v.recorded_ms = recorded_ms(since_t0());
      v.bytes = bytes_;
      v.fps = fps_;
      v.events = writer_->events().event_count();
      v.frames = frames;
      v.audio_inserted_ms = alignment_.inserted_ms();
      v.audio_silence_runs = alignment_.silence_runs();
      v.audio_resampled_ms = alignment_.resampled_ms();
      v.sound_interrupted = sound_away_->load() > 0;
    }
  }

  // A screen stream that ended by itself (the desktop's screen sharing
  // stopped, its PipeWire node went, the recorded window closed) sends no
  // more frames: the take stops there and is kept as far as it was
  // captured, the bar saying why.
  void watch_screen_end() {
    auto why = screen_movie_->ended();
    if (!why) return;
    screen_ended_ = true;
    diag::warn(fmt::format("\tthe screen stream ended: {}", *why));
    if (std::holds_alternative<capture::WindowSource>(req_.target)) {
      failure_sink()({manager::translate("error-window-closed"), TakeStop::Cause::window_closed});
      return;
    }
    failure_sink()({manager::translate("error-sharing-ended"), TakeStop::Cause::sharing_ended});
  }

  void watch_ios(std::uint64_t frames, Clock::time_point now) {
    static constexpr std::string_view kGone = "iOS device disconnected; saving captured video";
    if (frames > ios_last_frames_) {
      ios_last_frames_ = frames;
      ios_last_new_ = now;
      ios_armed_ = true;
    } else if (!ios_armed_) {
      return;
    } else if (now - ios_last_new_ >= 4s) {
      set_error_once(*status_, std::string(kGone));
    }
    if (!ios_capturer_ || !ios_capturer_->has_frame()) set_error_once(*status_, std::string(kGone));
  }

  void stop_mic_quietly() {
    if (mic_) (void)mic_->stop();
  }
  void stop_audio_quietly() {
    if (sys_) (void)sys_->stop();
    stop_mic_quietly();
  }

  void release_capturers() {
    camera_.reset();
    ios_capturer_.reset();
    // Before the take's folder may be removed: a movie in a process of its own ends with it.
    screen_movie_.reset();
    screen_.reset();
    sys_.reset();
    mic_.reset();
  }

  LiveResult finish() {
    // 1. Time accounting.
    const std::uint64_t end = since_t0();
    std::uint64_t duration = recorded_ms(end);
    if (paused_) {
      pauses_.push_back({pause_start_, end}), paused_ = false;
      journal_pause(pause_start_, end);
    }

    // 2-3. No more rectangle changes; collect what is still in flight.
    if (screen_) screen_movie_->stop_window_follow();
    const auto drain_until = Clock::now() + 220ms;
    while (Clock::now() < drain_until) {
      drain();
      std::this_thread::sleep_for(20ms);
    }

    // 4-10. Capturers, in order.
    if (camera_) {
      if (auto r = camera_->stop(); !r) diag::warn(fmt::format("stopping the camera failed: {}", r.error().message()));
    }
    std::optional<capture::CaptureRect> rect;
    if (ios_capturer_) rect = ios_capturer_->capture_rect();
    if (!rect && screen_) rect = screen_movie_->capture_rect();
    auto stop_into_status = [&](auto& capturer) {
      if (!capturer) return;
      if (auto r = capturer->stop(); !r) set_error_once(*status_, r.error().message());
    };
    stop_into_status(ios_capturer_);
    ios_capturer_.reset();
    stop_into_status(screen_movie_);
    stop_into_status(screen_);
    screen_.reset();
    drain();
    stop_into_status(sys_);
    sys_.reset();
    stop_into_status(mic_);
    mic_.reset();

    // 11. Camera movie.
    std::uint64_t camera_frames = 0;
    const bool camera_ran = camera_ != nullptr;
    camera_.reset();
    if (camera_ran) {
      auto taken = take_encoder(std::move(camera_slot_));
      if (!taken) {
        set_error_once(*status_, taken.error());
      } else if (*taken && (*taken)->dimensions()) {
        camera_frames = camera_counter_->load();
        if (auto r = (*taken)->finish(); !r) set_error_once(*status_, r.error().message());
      }
    } else {
      camera_slot_.reset();
    }

    // 12. Screen movie.
    std::uint64_t screen_frames = 0;
    store::CanvasSize canvas{1920, 1080};
    auto movie = screen_movie_->finish();
    screen_movie_.reset();
    if (!movie) {
      set_error_once(*status_, movie.error());
      return std::unexpected(LiveError{movie.error()});
    }
    if (movie->canvas) {
      auto [w, h] = *movie->canvas;
      canvas = {w, h};
      screen_frames = frame_counter_->load();
      diag::log(fmt::format("screen.mov: {} frames of {}, {} dropped while the encoder was busy", screen_frames,
                            movie->codec, movie->dropped));
      // A movie that failed keeps its complete fragments: the take is still written out, then reported.
      if (movie->failed) {
        set_error_once(*status_, movie->failed->text);
        failure_->set(*movie->failed);
      }
    } else {
      std::error_code ec;
      std::filesystem::remove(take_dir_ / base::bundle::kScreen, ec);
    }

    if (cancelled_) {
      writer_.reset();
      discard_failed_recording(req_.keep_title, take_dir_);
      return std::unexpected(LiveError::cancellation());
    }

    // 13. Tracks.
    SessionManifest manifest;
    if (screen_frames > 0) manifest.tracks.push_back({TrackKind::screen, std::string(base::bundle::kScreen)});
    if (camera_frames > 0) manifest.tracks.push_back({TrackKind::camera, std::string(base::bundle::kCamera)});
    if (req_.mic) manifest.tracks.push_back({TrackKind::mic_audio, std::string(base::bundle::kMicAudio)});
    if (req_.sys_audio && !ios_) manifest.tracks.push_back({TrackKind::system_audio, std::string(base::bundle::kSystemAudio)});

    // 14-15. Last rows, then the manifest, in the room the lock kept for
    // them: a take ended by a full disk has none left of its own.
    recovery::release_finish_room(take_dir_);
    drain();
    // The timeline keeps what the files hold and ends with the picture: the
    // sound goes on through the stop's drain after the movie's last frame, and
    // a take ended by a failure (a full disk) has rows for frames and sound
    // its files never got.
    if (auto end = recovery::trim_timeline_to_media(take_dir_, writer_->events()); !end) {
      diag::warn(fmt::format("时间轴样本写入失败：{}", end.error()));
    } else if (*end) {
      const std::uint64_t end_ms = **end / 1'000'000;
      std::erase_if(pauses_, [&](const store::Pause& p) { return p.first >= end_ms; });
      std::uint64_t paused_ms = 0;
      for (auto& p : pauses_) {
        p.second = std::min(p.second, end_ms);
        paused_ms += base::sub_sat(p.second, p.first);
      }
      // A take a failure ended holds what its files hold, up to a fragment
      // less than the time it ran.
      if (failure_->get()) duration = std::min(duration, base::sub_sat(end_ms, paused_ms));
    }
    const std::uint64_t events = writer_->events().event_count();
    manifest.canvas = canvas;
    manifest.capture_rect = rect.value_or(capture::CaptureRect{0, 0, double(canvas.width), double(canvas.height)});
    manifest.pauses = pauses_;
    manifest.source = ios_ ? SessionSource::ios_device : SessionSource::mac;
    SessionWriter writer = std::move(*writer_);
    writer_.reset();
    if (auto r = SessionWriter::finish(std::move(writer), manifest); !r) {
      if (!store::path_exists(take_dir_ / base::bundle::kSession)) return std::unexpected(LiveError{r.error().message()});
      // The database missed its last rows; the project still opens.
      failure_->set(TakeStop::failed(r.error().message(), r.error().kind == store::SessionError::Kind::InsufficientDisk));
    }

    // 16. Done.
    recovery::clear_recording_lock(take_dir_);
    if (req_.keep_title) {
      if (auto r = adopt_take(); !r) return std::unexpected(LiveError{r.error()});
    }
    std::uint64_t bytes = 0;
    bundle_size(req_.bundle, bytes);
    {
      std::lock_guard lock(status_->mutex);
      auto& v = status_->value;
      v.bytes = bytes;
      v.events = events;
      v.frames = screen_frames;
      v.finished = true;
    }
    // A take ended by a failure is complete on disk: kept, with what ended it.
    return LiveOutcome{req_.bundle, std::chrono::milliseconds(duration), bytes, events, screen_frames,
                       camera_frames, failure_->get()};
  }

  // The finished take replaces the project's media; its title (name.json) stays.
  std::expected<void, std::string> adopt_take() {
    namespace fs = std::filesystem;
    if (auto r = library::clear_recording_keep_title(req_.bundle); !r) return r;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(take_dir_, ec)) {
      if (entry.path().filename() == base::bundle::kName) continue;
      fs::rename(entry.path(), req_.bundle / entry.path().filename(), ec);
      if (ec) return std::unexpected(fmt::format("cannot move {}: {}", entry.path().string(), ec.message()));
    }
    fs::remove_all(take_dir_, ec);
    return {};
  }

  LiveRequest req_;
  capture::ChannelPtr<LiveCommand> commands_;
  std::shared_ptr<SharedStatus> status_;
  std::shared_ptr<PreviewSlot> preview_;
  capture::ChannelPtr<ReadyReport> ready_;
  std::filesystem::path take_dir_;
  bool ios_;
  diag::Stopwatch watch_{"live::start"};

  std::optional<SessionWriter> writer_;
  EventQueue events_ = std::make_shared<capture::Channel<store::CaptureEvent>>();
  SampleQueue samples_ = std::make_shared<capture::Channel<SampleNotice>>();
  std::unique_ptr<ScreenMovie> screen_movie_;
  capture::FrameSink device_frames_;  // into the screen movie, for an iOS device's frames
  EncoderSlotPtr camera_slot_ = std::make_shared<EncoderSlot>();
  std::shared_ptr<std::atomic<std::uint64_t>> frame_counter_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<std::uint64_t>> camera_counter_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> camera_enabled_ = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<bool>> mic_muted_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> sys_muted_ = std::make_shared<std::atomic<bool>>(false);
  // Sound tracks whose stream is lost now.
  std::shared_ptr<std::atomic<int>> sound_away_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<TakeFailure> failure_ = std::make_shared<TakeFailure>();
  FailureSink fail_ = failure_sink();
  AudioAlignment alignment_;

  std::unique_ptr<capture::V4l2CameraCapturer> camera_;
  const capture::backend::Backend& backend_ = capture::backend::current();
  std::unique_ptr<capture::backend::ScreenStream> screen_;
  std::unique_ptr<capture::MicCapturer> mic_;
  std::shared_ptr<capture::SystemAudioCapturer> sys_;
  std::unique_ptr<capture::IosDeviceCapturer> ios_capturer_;

  Clock::time_point t0_ = Clock::now();
  bool paused_ = false;
  bool cancelled_ = false;
  bool screen_ended_ = false;  // said once
  std::uint64_t pause_start_ = 0;
  std::vector<store::Pause> pauses_;
  std::optional<float> fps_;
  Clock::time_point last_fps_at_;
  std::uint64_t last_fps_frames_ = 0;
  std::uint64_t bytes_ = 0;
  Clock::time_point last_size_at_;
  bool ios_armed_ = false;
  std::uint64_t ios_last_frames_ = 0;
  Clock::time_point ios_last_new_;
};

}  // namespace

void prepare_codecs(const LiveRequest& request) {
  std::future<void> camera;
  if (request.camera) {
    camera = std::async(std::launch::async, [size = request.camera_max_resolution] {
      (void)capture::VtMovEncoder::prepare(size.first, size.second, kCameraFps);
    });
  }
  if (request.screen) {
    if (const auto size = capture::backend::current().source_size(request.target))
      (void)capture::VtMovEncoder::prepare(size->first, size->second, kScreenFps);
  }
  if (camera.valid()) camera.get();
}

LiveResult run_capture_thread(ThreadHandoff handoff) {
  Recording recording(std::move(handoff));
  return recording.run();
}

}  // namespace pivra::live
