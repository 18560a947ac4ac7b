#include "gui/window.h"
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
  // Sized without asking the capture (a question to the display server): the
  // screens the application knows for a display, the area's own size, the
  // largest canvas for a window.
  std::uint64_t bytes_per_second(const live::LiveRequest& request) const override {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas;
    if (const auto* area = std::get_if<capture::AreaSource>(&request.target)) {
      canvas = std::pair{area->width, area->height};
    } else if (const auto* display = std::get_if<capture::DisplaySource>(&request.target)) {
      const auto screens = gui::displays();
      if (display->index < screens.size()) {
        const gui::DisplayInfo& d = screens[display->index];
        canvas = std::pair{std::uint32_t(d.bounds.size.width * d.scale), std::uint32_t(d.bounds.size.height * d.scale)};
      }
    }
    return live::recording_bytes_per_second(request, canvas);
  }
};

}  // namespace

std::shared_ptr<RecordingBackend> live_recording_backend() { return std::make_shared<LiveRecordingBackend>(); }

}  // namespace pivra::state
