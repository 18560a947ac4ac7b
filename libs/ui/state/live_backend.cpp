#include "ui/state/recording_backend.h"

namespace pivra::state {
namespace {

class LiveRecordingSession final : public RecordingSession {
 public:
  explicit LiveRecordingSession(live::LiveSession session) : session_(std::move(session)) {}
  void send(live::LiveCommand command) override { session_.send(command); }
  live::LiveTelemetry telemetry() const override { return session_.telemetry(); }
  std::shared_ptr<live::PreviewSlot> camera_preview_slot() const override { return session_.camera_preview_slot(); }
  live::LiveResult stop() override { return session_.stop(); }
  std::function<void()> wind_up() const override { return session_.wind_up(); }
  std::expected<void, std::string> cancel() override { return session_.cancel(); }

 private:
  live::LiveSession session_;
};

class LiveRecordingBackend final : public RecordingBackend {
 public:
  std::expected<std::shared_ptr<RecordingSession>, std::string> start(live::LiveRequest request) override {
    auto session = live::LiveSession::start(std::move(request));
    if (!session) return std::unexpected(session.error());
    return std::make_shared<LiveRecordingSession>(std::move(*session));
  }
  void prepare(const live::LiveRequest& request) override { live::LiveSession::prepare(request); }
  void unprepare() override { live::LiveSession::unprepare(); }
};

}  // namespace

std::shared_ptr<RecordingBackend> live_recording_backend() { return std::make_shared<LiveRecordingBackend>(); }

}  // namespace pivra::state
