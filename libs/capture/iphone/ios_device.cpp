#include "capture/iphone/ios_device.h"

#include <chrono>
#include <cstring>
#include <utility>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/thread_name.h"
#include "base/utf8.h"

namespace pivra::capture {
namespace {

using namespace std::chrono_literals;
constexpr int kMaxDevices = 16;
constexpr int kErrorBytes = 512;

// Bytes up to the first NUL within `limit`, invalid UTF-8 replaced by U+FFFD.
std::string field_text(const char* bytes, std::size_t limit) {
  std::string_view rest(bytes, ::strnlen(bytes, limit));
  std::string out;
  for (std::size_t bad; (bad = base::first_invalid_utf8(rest)) != std::string_view::npos;) {
    out.append(rest.substr(0, bad)).append("\xEF\xBF\xBD");
    rest.remove_prefix(bad + 1);
  }
  return out.append(rest);
}

}  // namespace

struct IosDeviceCapturer::Shared {
  std::mutex sink_mutex;
  FrameSink sink;
  mutable std::mutex size_mutex;
  std::uint32_t width = 0, height = 0;
  MonoInstant origin;
};

CaptureResult<std::vector<IosDevice>> ios_device::list_ios_devices() {
  pivra_ios_allow_screen_capture_devices();
  pivra_ios_warmup_devices();
  std::vector<std::uint8_t> entries(kMaxDevices * PIVRA_IOS_ENTRY_BYTES, 0);
  const int32_t found = pivra_ios_list_devices(entries.data(), kMaxDevices);
  if (found < 0) return std::unexpected(CaptureError::target_unavailable("failed to enumerate iOS devices"));
  std::vector<IosDevice> devices;
  for (int32_t i = 0; i < std::min(found, kMaxDevices); ++i) {
    const char* entry = reinterpret_cast<const char*>(entries.data()) + i * PIVRA_IOS_ENTRY_BYTES;
    std::string id = field_text(entry, PIVRA_IOS_FIELD_BYTES);
    if (id.empty()) continue;
    devices.push_back({std::move(id), field_text(entry + PIVRA_IOS_FIELD_BYTES, PIVRA_IOS_FIELD_BYTES)});
  }
  return devices;
}

void ios_device::warmup_ios_devices() {
  try {
    std::thread([] {
      base::set_current_thread_name("pivra-ios-warmup");
      pivra_ios_allow_screen_capture_devices();
      pivra_ios_warmup_devices();
      (void)list_ios_devices();
    }).detach();
  } catch (const std::system_error&) {
    // Only a warm-up: the listing works without it.
  }
}

IosDeviceCapturer::IosDeviceCapturer(std::string device_id, MonoInstant origin)
    : device_id_(std::move(device_id)), origin_(origin) {}

IosDeviceCapturer::~IosDeviceCapturer() { (void)stop(); }

CaptureResult<> IosDeviceCapturer::start_frames(FrameSink sink) {
  if (handle_ != nullptr) return {};
  pivra_ios_allow_screen_capture_devices();
  pivra_ios_warmup_devices();
  auto shared = std::make_shared<Shared>();
  shared->sink = std::move(sink);
  shared->origin = origin_;
  if (device_id_.find('\0') != std::string::npos) {
    return std::unexpected(CaptureError::target_unavailable("device id contains invalid characters"));
  }
  char err[kErrorBytes] = {};
  const auto on_frame = [](void* ctx, void* pixel_buffer, int32_t width, int32_t height) {
    auto* state = static_cast<Shared*>(ctx);
    auto* buffer = static_cast<PixelBuffer*>(pixel_buffer);
    if (state == nullptr || buffer == nullptr || width <= 0 || height <= 0) return;
    {
      std::lock_guard lock(state->size_mutex);
      state->width = static_cast<std::uint32_t>(width);
      state->height = static_cast<std::uint32_t>(height);
    }
    CapturedFrame frame;
    frame.t_ns = elapsed_ns(state->origin, MonoClock::now());
    frame.pixel_buffer = buffer;
    frame.width = static_cast<std::uint32_t>(width);
    frame.height = static_cast<std::uint32_t>(height);
    std::lock_guard lock(state->sink_mutex);
    if (state->sink) state->sink(std::move(frame));
  };
  handle_ = pivra_ios_capture_start(device_id_.c_str(), on_frame, shared.get(), err, kErrorBytes);
  if (handle_ == nullptr) {
    std::string text = field_text(err, kErrorBytes);
    return std::unexpected(
        CaptureError::target_unavailable(text.empty() ? "could not start iOS device capture" : std::move(text)));
  }
  shared_ = std::move(shared);
  rect_ = CaptureRect{0, 0, 1170, 2532};
  const auto deadline = MonoClock::now() + 8s;
  while (MonoClock::now() < deadline) {
    if (has_frame()) return {};
    if (!pivra_ios_capture_is_running(handle_)) {
      release();
      return std::unexpected(CaptureError::target_unavailable("iOS device disconnected before the first frame arrived"));
    }
    std::this_thread::sleep_for(50ms);
  }
  if (has_frame()) return {};
  release();
  return std::unexpected(CaptureError::target_unavailable(
      "no video from the iOS device. Unlock it, tap Trust This Computer, then try again"));
}

bool IosDeviceCapturer::has_frame() const {
  if (!shared_) return false;
  std::lock_guard lock(shared_->size_mutex);
  return shared_->width > 0 && shared_->height > 0;
}

std::optional<CaptureRect> IosDeviceCapturer::capture_rect() const {
  if (shared_) {
    std::lock_guard lock(shared_->size_mutex);
    if (shared_->width > 0 && shared_->height > 0) {
      return CaptureRect{0, 0, static_cast<double>(shared_->width), static_cast<double>(shared_->height)};
    }
  }
  return rect_;
}

void IosDeviceCapturer::release() {
  if (handle_ != nullptr) pivra_ios_capture_stop(std::exchange(handle_, nullptr));
  shared_.reset();
}

CaptureResult<> IosDeviceCapturer::stop() {
  release();
  return {};
}

}  // namespace pivra::capture
