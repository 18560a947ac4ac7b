#pragma once
// A scripted desktop, capture back end and window steps around a real
// AppState entity on a real (offscreen) UI application.

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "base/testing/temp_dir.h"
#include "model/settings/credentials.h"
#include "ui/state/app_state.h"
#include "ui/state/capture_consent.h"

namespace pivra::state::fakes {

using namespace std::chrono_literals;

// What happened, in order, across threads.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> read() {
    std::lock_guard lock(mutex);
    return lines;
  }
  bool has(std::string_view line) {
    auto all = read();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
};

class FakeDesktop final : public Desktop, public CaptureConsent {
 public:
  explicit FakeDesktop(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {
    stored.general.locale = "en-US";
    stored.recording.countdown_secs = 0;
  }

  Clock::time_point clock = Clock::time_point{} + 1000h;
  settings::Settings stored;  // what settings.json holds
  std::optional<std::string> save_error;  // set: every save fails with it
  std::atomic<int> saves = 0;
  std::atomic<int> saves_begun = 0;
  // Saves then run off the UI thread, as on the desktop; while `hold_saves`
  // is set each waits for it to be cleared.
  bool blocking_saves = false;
  capture::PermissionRoduzeda fast{capture::PermissionState::Granted, capture::PermissionState::Granted,
                                   capture::PermissionState::Granted, capture::PermissionState::Granted};
  capture::PermissionRoduzeda full = fast;
  std::atomic<int> full_probes = 0;
  std::optional<std::uint64_t> free = 100ull << 30;  // none: the query fails
  bool bluetooth = false;
  capture::audio::SoundSources sources{std::nullopt, true, true, false};
  int sound_queries = 0;
  std::vector<std::uint64_t> windows;
  std::optional<std::uint64_t> under_cursor;
  std::vector<capture::CameraDevice> cameras;

  void advance(std::chrono::milliseconds d) { clock += d; }

  Clock::time_point now() override { return clock; }
  settings::Settings load_settings() override { return stored; }
  std::expected<settings::SaveReport, std::string> save_settings(const settings::Settings& s) override {
    ++saves_begun;
    std::unique_lock lock(save_mutex_);
    save_released_.wait(lock, [&] { return !saves_held_; });
    if (save_error) return std::unexpected(*save_error);
    stored = s;
    ++saves;
    return settings::SaveReport{};
  }
  bool saves_block() const override { return blocking_saves; }
  // The desktop's keyring; while `hold_keyring` is set a read waits for it.
  settings::MemoryCredentialStore keyring;
  std::atomic<int> keyring_reads = 0;
  std::atomic<bool> hold_keyring = false;
  void read_credentials(settings::Settings& s) override {
    ++keyring_reads;
    while (hold_keyring.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.read_credentials_from({}, keyring);
  }
  void hold_saves(bool on) {
    {
      std::lock_guard lock(save_mutex_);
      saves_held_ = on;
    }
    save_released_.notify_all();
  }
  // A Wayland desktop: capture starts ask the user; a request grants.
  bool start_asks = false;
  std::atomic<int> screen_requests = 0;
  bool shows_own_windows = false;  // captures show our windows (a portal stream)
  bool capture_start_asks() const override { return start_asks; }
  bool leaves_own_windows_out() const override { return !shows_own_windows; }
  void request_screen_capture() override { ++screen_requests; }
  capture::PermissionRoduzeda probe_permissions_fast() override { return granted_by_request(fast); }
  capture::PermissionRoduzeda probe_permissions() override {
    ++full_probes;
    return granted_by_request(full);
  }
  std::expected<std::uint64_t, std::string> free_disk_space(const std::filesystem::path&) override {
    if (!free) return std::unexpected(std::string("no such volume"));
    return *free;
  }
  capture::audio::SoundSources sound_sources() override {
    ++sound_queries;
    auto found = sources;
    found.input_is_bluetooth = bluetooth;
    return found;
  }
  bool window_exists(std::uint64_t w) override { return std::find(windows.begin(), windows.end(), w) != windows.end(); }
  std::optional<std::uint64_t> window_under_cursor() override { return under_cursor; }
  std::vector<capture::CameraDevice> camera_devices() override { return cameras; }
  void apply_stage_in_background(settings::StageOptions) override { journal_->add("stage apply"); }
  void restore_stage_in_background() override { journal_->add("stage restore (background)"); }
  void restore_stage() override { journal_->add("stage restore"); }
  void set_desktop_icons(std::optional<bool> visible) override {
    journal_->add(visible ? (*visible ? "desktop icons shown" : "desktop icons hidden") : "desktop icons toggled");
  }
  void exclude_windows_from_capture() override {}

 private:
  capture::PermissionRoduzeda granted_by_request(capture::PermissionRoduzeda p) const {
    if (screen_requests.load() > 0) p.screen_recording = capture::PermissionState::Granted;
    return p;
  }
  std::shared_ptr<Journal> journal_;
  std::mutex save_mutex_;
  std::condition_variable save_released_;
  bool saves_held_ = false;
};

class FakeSession final : public RecordingSession {
 public:
  explicit FakeSession(live::LiveRequest r) : request(std::move(r)) {}
  const live::LiveRequest request;
  // The camera's preview frames, as a session with a camera leaves them.
  const std::shared_ptr<live::PreviewSlot> camera_frames = std::make_shared<live::PreviewSlot>();

  std::shared_ptr<live::PreviewSlot> camera_preview_slot() const override { return camera_frames; }

  void send(live::LiveCommand command) override {
    std::lock_guard lock(mutex_);
    commands_.push_back(command);
  }
  live::LiveTelemetry telemetry() const override {
    std::lock_guard lock(mutex_);
    return telemetry_;
  }
  live::LiveResult stop() override {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !stop_held_; });
    ++stops_;
    if (stop_error_) return std::unexpected(live::LiveError{*stop_error_});
    if (stopped_by_) return live::LiveOutcome{request.bundle, 19'400ms, 4096, 12, 1164, 0, stopped_by_};
    return live::LiveOutcome{request.bundle, 2500ms, 4096, 12, 150, 0, std::nullopt};
  }
  std::expected<void, std::string> cancel() override {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !stop_held_; });
    ++cancels_;
    return {};
  }

  void set_telemetry(live::LiveTelemetry t) {
    std::lock_guard lock(mutex_);
    telemetry_ = std::move(t);
  }
  // While held, stop() and cancel() wait (a save or a removal that takes its time).
  void hold_stop(bool on) {
    {
      std::lock_guard lock(mutex_);
      stop_held_ = on;
    }
    released_.notify_all();
  }
  void fail_stop(std::string text) {
    std::lock_guard lock(mutex_);
    stop_error_ = std::move(text);
  }
  // The take ends as one a failure stopped at 19.4 s: kept, with what ended it.
  void stop_early(live::TakeStop why) {
    std::lock_guard lock(mutex_);
    stopped_by_ = std::move(why);
  }
  std::vector<live::LiveCommandKind> command_kinds() const {
    std::lock_guard lock(mutex_);
    std::vector<live::LiveCommandKind> out;
    for (auto c : commands_) out.push_back(c.kind);
    return out;
  }
  std::vector<live::LiveCommand> commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  int stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
  }
  int cancels() const {
    std::lock_guard lock(mutex_);
    return cancels_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stop_held_ = false;
  std::vector<live::LiveCommand> commands_;
  live::LiveTelemetry telemetry_;
  std::optional<std::string> stop_error_;
  std::optional<live::TakeStop> stopped_by_;
  int stops_ = 0;
  int cancels_ = 0;
};

// Starts succeed at once unless an error is queued or starts are held.
class FakeBackend final : public RecordingBackend {
 public:
  std::expected<std::shared_ptr<RecordingSession>, std::string> start(live::LiveRequest request) override {
    std::unique_lock lock(mutex_);
    requests_.push_back(request);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_; });
    --waiting_;
    if (!errors_.empty()) {
      auto e = errors_.front();
      errors_.pop_front();
      return std::unexpected(e);
    }
    auto s = std::make_shared<FakeSession>(std::move(request));
    sessions_.push_back(s);
    return s;
  }

  void prepare(const live::LiveRequest& request) override {
    std::lock_guard lock(mutex_);
    prepared_.push_back(request);
    changed_.notify_all();
  }
  std::vector<live::LiveRequest> prepared() {
    std::lock_guard lock(mutex_);
    return prepared_;
  }
  void unprepare() override {
    std::lock_guard lock(mutex_);
    ++unprepared_;
    changed_.notify_all();
  }
  int unprepared() {
    std::lock_guard lock(mutex_);
    return unprepared_;
  }

  void fail_next(std::string error) {
    std::lock_guard lock(mutex_);
    errors_.push_back(std::move(error));
  }
  void hold(bool on) {
    std::lock_guard lock(mutex_);
    hold_ = on;
    changed_.notify_all();
  }
  bool held_start_waiting() {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
  }
  std::vector<live::LiveRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::shared_ptr<FakeSession>> sessions() {
    std::lock_guard lock(mutex_);
    return sessions_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
  int waiting_ = 0;
  std::deque<std::string> errors_;
  std::vector<live::LiveRequest> requests_;
  std::vector<live::LiveRequest> prepared_;
  int unprepared_ = 0;
  std::vector<std::shared_ptr<FakeSession>> sessions_;
};

class FakeWindows final : public WindowSteps {
 public:
  std::vector<WindowStep> steps;
  int menus = 0;
  void run(WindowStep step, const gui::Entity<AppState>&, gui::App&) override { steps.push_back(step); }
  void install_menus(gui::App&) override { ++menus; }
  bool saw(WindowStep step) const { return std::find(steps.begin(), steps.end(), step) != steps.end(); }
};

// One application, one state, scripted surroundings. Tweak `desktop->stored`
// before build().
struct Harness {
  gui::App app;
  pivra::testing::TempDir dir;
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>(journal);
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
  gui::Entity<AppState> state;

  Harness() { desktop->stored.advanced.recordings_folder = dir.path(); }

  void build() {
    state = app.new_entity<AppState>([&] { return AppState::create({desktop, backend, windows}); });
  }
  const AppState& read() { return *state.read(app); }
  template <class F>
  auto update(F&& fn) {
    return *state.update(app, [&](AppState& s, gui::Context<AppState>& cx) { return fn(s, cx); });
  }
  bool wait(const std::function<bool(const AppState&)>& done, std::chrono::milliseconds timeout = 30s) {
    return app.run_until([&] {
      const AppState* s = state.read(app);
      return s && done(*s);
    }, timeout);
  }
  // Builds, starts at once (no countdown) and waits for the capture.
  std::shared_ptr<FakeSession> record() {
    if (!state) build();
    update([](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); });
    EXPECT_TRUE(wait([](const AppState& s) { return s.phase == RecordingPhase::Recording; }));
    auto sessions = backend->sessions();
    return sessions.empty() ? nullptr : sessions.back();
  }
};

}  // namespace pivra::state::fakes
