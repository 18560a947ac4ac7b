#include "capture/camera/camera_capturer.h"

#include <algorithm>

#include <fmt/format.h>

#include "capture/camera/frame_decode.h"

namespace pivra::capture {
namespace {

using namespace std::chrono_literals;
constexpr auto kSlice = 100ms;

struct ThreadArgs {
  std::shared_ptr<camera::CameraProvider> provider;
  std::uint32_t index;
  camera::FrameSize size;
  std::optional<MonoInstant> origin;
  ChannelPtr<MonoInstant> begin;
  FrameSink sink;
};

CaptureResult<> camera_thread_body(std::stop_token stop, ThreadArgs args, std::promise<CaptureResult<>> setup) {
  // Linux has no camera permission prompt: access is the device node's, and an
  // open that is refused says so in its error text.
  if (stop.stop_requested()) {
    setup.set_value({});
    return {};
  }
  std::unique_ptr<camera::CameraStream> stream;
  std::string last_error;
  const std::optional<camera::PixelFormat> attempts[] = {camera::PixelFormat::mjpeg, camera::PixelFormat::yuyv,
                                                         std::nullopt};
  for (const auto& format : attempts) {
    auto opened = args.provider->open(args.index, {format, args.size, 30});
    if (opened) {
      stream = std::move(*opened);
      break;
    }
    last_error = opened.error();
  }
  if (!stream) {
    setup.set_value(std::unexpected(CaptureError::target_unavailable(fmt::format(
        "no camera device is available: {} (check that the camera is connected and that your user may use it)",
        last_error))));
    return {};
  }
  if (stop.stop_requested()) {
    stream->stop();
    setup.set_value({});
    return {};
  }
  if (auto started = stream->start(); !started) {
    setup.set_value(std::unexpected(CaptureError::target_unavailable(fmt::format(
        "failed to open camera: {} (check that no other application is using the camera)", started.error()))));
    return {};
  }
  setup.set_value({});

  while (!args.origin) {
    if (stop.stop_requested()) {
      stream->stop();
      return {};
    }
    args.origin = args.begin->recv_for(kSlice);
  }
  const SessionClock clock{*args.origin};

  auto last_frame = MonoClock::now();
  while (!stop.stop_requested()) {
    auto raw = stream->next_frame(kSlice);
    if (!raw) {
      using Kind = camera::NextFrameError::Kind;
      if (raw.error().kind == Kind::disconnected) {
        stream->stop();
        return std::unexpected(CaptureError::target_unavailable("camera disconnected: " + raw.error().message()));
      }
      if (MonoClock::now() - last_frame > camera::kFrameWatchdog) {
        stream->stop();
        return std::unexpected(CaptureError::target_unavailable(
            fmt::format("the camera delivered no frame for {} s: {}",
                        std::chrono::duration_cast<std::chrono::seconds>(camera::kFrameWatchdog).count(),
                        raw.error().message())));
      }
      if (raw.error().kind == Kind::failed) std::this_thread::sleep_for(10ms);
      continue;
    }
    last_frame = MonoClock::now();
    auto bgra = camera::decode_to_bgra(*raw);
    if (!bgra) continue;  // a damaged frame is skipped
    CapturedFrame frame;
    frame.bgra = std::move(*bgra);
    frame.width = raw->size.width;
    frame.height = raw->size.height;
    frame.t_ns = clock.now_ns();
    args.sink(std::move(frame));
  }
  stream->stop();
  return {};
}

}  // namespace

CaptureResult<std::vector<CameraDevice>> camera::list_camera_devices(const std::shared_ptr<CameraProvider>& provider) {
  auto cameras = provider->list();
  if (!cameras) return std::unexpected(CaptureError::target_unavailable("could not enumerate cameras: " + cameras.error()));
  std::vector<CameraDevice> devices;
  for (std::size_t i = 0; i < cameras->size(); ++i) {
    const auto& camera = (*cameras)[i];
    const bool blank = std::all_of(camera.name.begin(), camera.name.end(),
                                   [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
    devices.push_back({std::to_string(camera.index), blank ? fmt::format("Camera {}", i + 1) : camera.name, camera.index});
  }
  return devices;
}

V4l2CameraCapturer::V4l2CameraCapturer(std::uint32_t device_index, std::uint32_t max_width, std::uint32_t max_height,
                                       std::optional<MonoInstant> start_at,
                                       std::shared_ptr<camera::CameraProvider> provider)
    : provider_(std::move(provider)),
      device_index_(device_index),
      max_width_(std::max(max_width, 2u)),
      max_height_(std::max(max_height, 2u)),
      start_at_(start_at) {}

V4l2CameraCapturer::~V4l2CameraCapturer() { (void)stop(); }

CaptureResult<> V4l2CameraCapturer::start(FrameSink on_frame) {
  if (thread_.joinable()) (void)stop();
  std::promise<CaptureResult<>> setup;
  setup_ = setup.get_future();
  begin_ = std::make_shared<Channel<MonoInstant>>();
  ThreadArgs args{provider_, device_index_, {max_width_, max_height_}, start_at_, begin_, std::move(on_frame)};
  std::packaged_task<CaptureResult<>(std::stop_token)> body(
      [args = std::move(args), setup = std::move(setup)](std::stop_token stop) mutable {
        try {
          return camera_thread_body(stop, std::move(args), std::move(setup));
        } catch (...) {
          return CaptureResult<>(std::unexpected(CaptureError::encoder("camera capture thread panicked")));
        }
      });
  result_ = body.get_future();
  try {
    thread_ = std::jthread(std::move(body));
  } catch (const std::system_error& error) {
    setup_.reset();
    result_.reset();
    return std::unexpected(CaptureError::encoder(fmt::format("could not start the camera thread: {}", error.what())));
  }
  return {};
}

std::optional<CaptureResult<>> V4l2CameraCapturer::take_setup_result() {
  if (!setup_ || setup_->wait_for(0s) != std::future_status::ready) return std::nullopt;
  auto future = std::move(*setup_);
  setup_.reset();
  try {
    return future.get();
  } catch (const std::future_error&) {
    return CaptureResult<>(std::unexpected(CaptureError::encoder("camera capture thread exited unexpectedly")));
  }
}

void V4l2CameraCapturer::begin(MonoInstant origin) {
  if (begin_ && !has_ended()) begin_->send(origin);
}

bool V4l2CameraCapturer::has_ended() const {
  return result_ && result_->wait_for(0s) == std::future_status::ready;
}

CaptureResult<> V4l2CameraCapturer::stop() {
  if (!thread_.joinable()) return {};
  thread_.request_stop();
  thread_.join();
  begin_.reset();
  auto result = std::move(*result_);
  result_.reset();
  return result.get();
}

}  // namespace pivra::capture
