#pragma once
// iPhone and iPad sources: the device list for the user interface, the
// background warm-up and the capturer the recording thread uses in place of
// the screen capturer for such a source. Over the native layer of this build,
// which finds no devices, the list is empty and a start fails with the reason.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/clock.h"
#include "capture/error.h"
#include "capture/iphone/ios_native.h"
#include "capture/types.h"

namespace pivra::capture {

struct IosDevice {
  std::string id;
  std::string name;
  bool operator==(const IosDevice&) const = default;
};

namespace ios_device {
CaptureResult<std::vector<IosDevice>> list_ios_devices();
// Lists once on the detached thread "pivra-ios-warmup", discarding the result.
void warmup_ios_devices();
}  // namespace ios_device

class IosDeviceCapturer {
 public:
  IosDeviceCapturer(std::string device_id, MonoInstant origin);
  IosDeviceCapturer(const IosDeviceCapturer&) = delete;
  IosDeviceCapturer& operator=(const IosDeviceCapturer&) = delete;
  ~IosDeviceCapturer();

  // Starts the device and waits up to 8 s for its first frame.
  CaptureResult<> start_frames(FrameSink sink);
  bool has_frame() const;
  std::optional<CaptureRect> capture_rect() const;
  CaptureResult<> stop();

  struct Shared;

 private:
  void release();

  PivraIosCapture* handle_ = nullptr;
  std::optional<CaptureRect> rect_;
  std::string device_id_;
  MonoInstant origin_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace pivra::capture
